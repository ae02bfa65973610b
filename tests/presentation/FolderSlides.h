// SPDX-License-Identifier: MIT
#pragma once

#include "SlideShowView.h"

// Fills `view` with one slide per file of `folder`, as the presentation does.
inline void loadFolder(SlideShowView& view, const QString& folder) {
    view.BeginUpdate();
    view.Items().Clear();
    view.AddItemsFromFolder(folder + QStringLiteral("/*.*"), SlideItemKind::ikImage, true, true,
                            true);
    view.EndUpdate();
}
