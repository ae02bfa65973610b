// SPDX-License-Identifier: MIT
#include "UpdaterLaunch.h"

#include "AppError.h"
#include "ProgramFolder.h"
#include "UpdateCheck.h"
#include "typy.h"

#include <QFileInfo>
#include <QProcess>

namespace {

QString updaterPath(const QString& systemDirectory) {
#ifdef Q_OS_WIN
    return ProgramFolder::file(systemDirectory, QStringLiteral("UpDate.exe"));
#else
    return ProgramFolder::file(systemDirectory, QStringLiteral("UpDate"));
#endif
}

} // namespace

void RunUpdaterLaunch(const QString& systemDirectory,
                      const std::function<void()>& closeMainWindow) {
    const QString url = DescriptorUrl();
    // Unlike the update check, which returns silently without a server, this throws, so the user
    // who asked for the update gets an answer.
    if (url.isEmpty())
        throw AppError(
            QStringLiteral("This installation is updated through the system's packages."));
    RunUpdaterLaunch(url, systemDirectory, closeMainWindow);
}

void RunUpdaterLaunch(const QString& url, const QString& systemDirectory,
                      const std::function<void()>& closeMainWindow) {
    // Fetched first because a throw here must leave the updater unstarted and the main window
    // open.
    DownloadToFile(url, DescriptorPath(systemDirectory));
    const QString updater = updaterPath(systemDirectory);
    // False for a missing path and for a folder alike; the window then stays open, although the
    // descriptor has already been replaced.
    if (!QFileInfo(updater).isFile())
        return;
    // Started directly, without a shell or arguments, in the current folder;
    // the program ends whether or not the start worked.
    QProcess::startDetached(updater, {});
    closeMainWindow();
}
