// SPDX-License-Identifier: MIT
#pragma once

#include "SlideShowTypes.h"

#include <QString>

// The four settings of the settings window, and the keys of the file that
// no control shows.
struct SlideSettings {
    QString slideDirectory;
    bool fullScreen = false;
    bool logoVisible = false;
    int rotateInterval = 6;
};

// The keys that only the file holds; the save leaves them as they stand.
struct FileOnlySettings {
    SlideOrder order = SlideOrder::Name;
    bool subfolders = false;
    bool autoStart = false;
};

// SlideShow.cfg of the user folder (the program folder unless installed):
// the settings load and save.
class SettingsFile {
public:
    explicit SettingsFile(const QString& systemDirectory);

    QString fileName() const;
    // The slide folder when the file names none: "Slides" in the program folder.
    QString defaultSlideDirectory() const;

    // Reads the four keys of "Global"; the interval comes set by the setting
    // rule. Missing or unreadable values give the defaults; writes nothing.
    SlideSettings load() const;
    // "Order" (Name, Date or Random, of any case), "Subfolders" and
    // "AutoStart" of "Global"; a value not understood gives the default.
    FileOnlySettings loadFileOnly() const;

    // Creates a missing slide folder, then writes the four keys one by one.
    // Throws AppError on the first failure; the keys written before it stay.
    void save(const SlideSettings& settings) const;

private:
    QString m_systemDirectory;
};
