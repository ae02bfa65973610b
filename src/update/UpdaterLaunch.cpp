#include "UpdaterLaunch.h"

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
    RunUpdaterLaunch(DescriptorUrl(), systemDirectory, closeMainWindow);
}

void RunUpdaterLaunch(const QString& url, const QString& systemDirectory,
                      const std::function<void()>& closeMainWindow) {
    DownloadToFile(url, DescriptorPath(systemDirectory));
    const QString updater = updaterPath(systemDirectory);
    if (!QFileInfo(updater).isFile())
        return;
    // Started directly, without a shell or arguments, in the current folder;
    // the program ends whether or not the start worked.
    QProcess::startDetached(updater, {});
    closeMainWindow();
}
