// SPDX-License-Identifier: MIT
#pragma once

#include "SlideShowView.h"

#include <QImage>
#include <QTest>

// Fills `view` with one slide per file of `folder`, as the presentation does.
inline void loadFolder(SlideShowView& view, const QString& folder) {
    view.BeginUpdate();
    view.Items().Clear();
    view.AddItemsFromFolder(folder + QStringLiteral("/*.*"), SlideItemKind::ikImage, true, true,
                            true);
    view.EndUpdate();
}

// Shows the one file in `folder` in `view` at 1280 x 800 and waits until its
// slide is loaded; false when the folder holds another number of slides or
// the slide does not load within `timeoutMs`.
inline bool showAlone(SlideShowView& view, const QString& folder, int timeoutMs) {
    view.resize(1280, 800);
    view.show();
    loadFolder(view, folder);
    if (view.Items().Count() != 1)
        return false;
    return QTest::qWaitFor(
        [&] { return view.Items().Item(0).state == SlideItem::LoadState::Loaded; }, timeoutMs);
}

// The part of a frame of `view` where the slide's picture lies, in device
// pixels; null when the slide shows no picture.
inline QImage shownPicture(SlideShowView& view, const SlideItem& slide) {
    const QImage frame = view.renderFrame();
    const double ratio = frame.devicePixelRatio();
    const QSize drawn = (slide.pictureRect.size() * ratio).toSize();
    if (slide.decoded.picture.isNull() || drawn.isEmpty())
        return {};
    const QPoint corner(qRound(slide.pictureRect.left() * ratio),
                        qRound(slide.pictureRect.top() * ratio));
    return frame.copy(QRect(corner, drawn));
}
