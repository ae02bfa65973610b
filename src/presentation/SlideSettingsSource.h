// SPDX-License-Identifier: MIT
#pragma once

#include "SlideShowTypes.h"

#include <QString>

// The settings the presentation reads at the moment it acts. The settings
// window implements it: its controls are the settings.
class SlideSettingsSource {
public:
    virtual ~SlideSettingsSource() = default;
    // The slide folder text, unchanged.
    virtual QString slideDirectoryText() const = 0;
    // The rotation interval in seconds by the field's reading rule (0 when empty).
    virtual int rotateIntervalValue() const = 0;
    virtual bool fullScreenChecked() const = 0;
    // Settings of the file that no control shows.
    virtual SlideOrder slideOrder() const { return SlideOrder::Name; }
    virtual bool subfoldersIncluded() const { return false; }
};
