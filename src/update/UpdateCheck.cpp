// SPDX-License-Identifier: MIT
#include "UpdateCheck.h"

#include "IniFile.h"
#include "ProgramFolder.h"
#include "typy.h"

QString DescriptorPath(const QString& systemDirectory) {
    return ProgramFolder::userFile(systemDirectory, QStringLiteral("UpDate.dat"));
}

bool SameVersion(const QString& offered, const QString& programVersion) {
    return offered == programVersion;
}

void RunUpdateCheck(const QString& systemDirectory, const QString& programVersion) {
    const QString url = DescriptorUrl();
    if (!url.isEmpty())
        RunUpdateCheck(url, systemDirectory, programVersion);
}

bool RunUpdateCheck(const QString& url, const QString& systemDirectory,
                    const QString& programVersion) {
    const QString descriptor = DescriptorPath(systemDirectory);
    // Must come before the file is read: it replaces the previous descriptor, and when it throws
    // no comparison takes place.
    DownloadToFile(url, descriptor);
    const IniFile ini(descriptor);
    // The program's own version is also passed as the fallback, so a descriptor without the entry
    // compares as equal instead of as a different version.
    return SameVersion(
        ini.readString(QStringLiteral("Global"), QStringLiteral("Ver"), programVersion),
        programVersion);
}
