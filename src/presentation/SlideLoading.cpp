// SPDX-License-Identifier: MIT
#include "SlideLoading.h"

#include "SlideShowView.h"

namespace SlideLoading {

void fillFromFolder(SlideShowView& view, const QString& folder, int rotationIntervalMs,
                    SlideOrder order, bool subfolders) {
    // Turned off first, so that turning it on at the end is a real change and starts a whole
    // interval once the list is filled.
    view.setRotation(false);
    view.BeginUpdate();
    view.Items().Clear();
    // The order and the subfolder choice come before the files are added: the listing reads the
    // subfolder setting, and a new order resets an empty list instead of a full one.
    view.setOrder(order);
    view.setIncludeSubfolders(subfolders);
    view.AddItemsFromFolder(folder + QStringLiteral("/*.*"), SlideItemKind::ikImage, true, true,
                            true);
    view.setTransitions(SlideTransitions(stFade) | stPlaceHolder);
    view.setAspectRatio(true);
    view.setItemMode(SlideItemMode::imNormal);
    view.setRotationInterval(rotationIntervalMs);
    view.setFadeAnimationFactor(10);
    view.setAnimations(saBottomToTop);
    view.setThumbNails(false);
    view.setLoadEffect(true);
    SlideFill description = view.DescriptionFill();
    description.Opacity = 50;
    view.setDescriptionFill(description);
    view.EndUpdate();
    view.setRotation(true);
}

} // namespace SlideLoading
