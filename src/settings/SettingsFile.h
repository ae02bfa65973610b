// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The four settings as the settings file holds them.
struct SlideSettings {
    QString slideDirectory;
    bool fullScreen = false;
    bool logoVisible = false;
    int rotateInterval = 6;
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

    // Creates a missing slide folder, then writes the four keys one by one.
    // Throws AppError on the first failure; the keys written before it stay.
    void save(const SlideSettings& settings) const;

private:
    QString m_systemDirectory;
};
