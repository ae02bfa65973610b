// SPDX-License-Identifier: MIT
#pragma once

#include "SlideShowTypes.h"

class QString;
class SlideShowView;

namespace SlideLoading {

// Sets `view` up as the presentation shows it: empties it, adds one slide per
// file of `folder`, fades and glides between pictures kept at their own size
// where they fit, and starts the rotation every `rotationIntervalMs`. The
// show goes in `order`, over the pictures of subfolders too with `subfolders`.
void fillFromFolder(SlideShowView& view, const QString& folder, int rotationIntervalMs,
                    SlideOrder order = SlideOrder::Name, bool subfolders = false);

} // namespace SlideLoading
