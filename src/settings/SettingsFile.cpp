// SPDX-License-Identifier: MIT
#include "SettingsFile.h"

#include "IniFile.h"
#include "IntervalValue.h"
#include "ProgramFolder.h"
#include "SlideFolder.h"

namespace {
// Carries the settings between their structs and the "Global" section of SlideShow.cfg, one
// IniFile call per key. load and loadFileOnly read separate sets of keys, and save writes only the
// set that load reads. The file name is worked out again from the system directory on each call.
const QString global = QStringLiteral("Global");
const QString slideDirectoryKey = QStringLiteral("SlideDirectory");
const QString fullScreenKey = QStringLiteral("FullScreen");
const QString logoVisibleKey = QStringLiteral("LogoVisible");
const QString rotateIntervalKey = QStringLiteral("RotateInterval");
const QString orderKey = QStringLiteral("Order");
const QString subfoldersKey = QStringLiteral("Subfolders");
const QString autoStartKey = QStringLiteral("AutoStart");

QString yesNo(bool value) {
    // Digits are needed because readBool parses an integer; a word such as "true" would read as
    // the default.
    return value ? QStringLiteral("1") : QStringLiteral("0");
}
} // namespace

SettingsFile::SettingsFile(const QString& systemDirectory) : m_systemDirectory(systemDirectory) {}

QString SettingsFile::fileName() const {
    return ProgramFolder::userFile(m_systemDirectory, QStringLiteral("SlideShow.cfg"));
}

QString SettingsFile::defaultSlideDirectory() const {
    return ProgramFolder::file(m_systemDirectory, QStringLiteral("Slides"));
}

SlideSettings SettingsFile::load() const {
    const IniFile ini(fileName());
    SlideSettings settings;
    settings.slideDirectory = ini.readString(global, slideDirectoryKey, defaultSlideDirectory());
    settings.fullScreen = ini.readBool(global, fullScreenKey, false);
    settings.logoVisible = ini.readBool(global, logoVisibleKey, false);
    // A number outside the range is limited, so 0 gives 1 and 5000 gives 999, while text that is
    // no number gives 6.
    settings.rotateInterval = IntervalValue::settled(ini.readInteger(global, rotateIntervalKey, 6));
    return settings;
}

FileOnlySettings SettingsFile::loadFileOnly() const {
    const IniFile ini(fileName());
    FileOnlySettings settings;
    const QString order = ini.readString(global, orderKey, QString()).trimmed();
    // Any other text, "Name" included, keeps the struct's initial SlideOrder::Name.
    if (order.compare(u"Date", Qt::CaseInsensitive) == 0)
        settings.order = SlideOrder::Date;
    else if (order.compare(u"Random", Qt::CaseInsensitive) == 0)
        settings.order = SlideOrder::Random;
    settings.subfolders = ini.readBool(global, subfoldersKey, false);
    settings.autoStart = ini.readBool(global, autoStartKey, false);
    return settings;
}

void SettingsFile::save(const SlideSettings& settings) const {
    // This comes first so that a folder that cannot be created stops the save before any key is
    // changed.
    SlideFolder::ensureExists(settings.slideDirectory);
    IniFile ini(fileName());
    ini.writeString(global, slideDirectoryKey, settings.slideDirectory);
    ini.writeString(global, fullScreenKey, yesNo(settings.fullScreen));
    ini.writeString(global, logoVisibleKey, yesNo(settings.logoVisible));
    // The number is written without limiting: a 0 from an empty field is stored as "0" and comes
    // back from load as 1.
    ini.writeString(global, rotateIntervalKey, QString::number(settings.rotateInterval));
}
