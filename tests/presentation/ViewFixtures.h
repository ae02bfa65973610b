#pragma once

#include "SlideShowView.h"

#include <QString>

// Helpers for the tests that show folders in a view.

// Replaces the view's slides by every file of `folder`.
inline void load(SlideShowView& view, const QString& folder) {
    view.BeginUpdate();
    view.Items().Clear();
    view.AddItemsFromFolder(folder + QStringLiteral("/*.*"), SlideItemKind::ikImage, true, true,
                            true);
    view.EndUpdate();
}
