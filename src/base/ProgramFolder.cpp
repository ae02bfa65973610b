// SPDX-License-Identifier: MIT
#include "ProgramFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace ProgramFolder {

QString of(const QString& executablePath) {
    // Keep the text up to the last separator; drop that separator unless it
    // is the root's (nothing before it, or another separator).
    const qsizetype last = executablePath.lastIndexOf(u'/');
    QString folder = executablePath.left(last + 1);
    if (last > 0 && executablePath.at(last - 1) != u'/')
        folder.chop(1);
    return QDir::cleanPath(QDir::current().absoluteFilePath(folder));
}

QString file(const QString& folder, const QString& name) {
    return folder + u'/' + name;
}

QString userFolder(const QString& programFolder) {
    if (!QFileInfo(file(programFolder, QString::fromLatin1(installedMarker))).isFile())
        return programFolder;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/" SLIDESHOW_NAME);
}

QString userFile(const QString& programFolder, const QString& name) {
    return file(userFolder(programFolder), name);
}

void prepareUserFolder(const QString& programFolder) {
    QDir().mkpath(userFolder(programFolder));
}

} // namespace ProgramFolder
