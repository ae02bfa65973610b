// SPDX-License-Identifier: MIT
#include "SlideFolder.h"

#include "AppError.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>

namespace SlideFolder {

// Creates the slide folder with mkdir and reports a failure as an AppError, whose code errorCode
// derives from errno and whose text message picks by that code. An errno value without a case is
// passed through as its own code.
int errorCode(int errnoValue) {
    switch (errnoValue) {
    case ENOENT:
    case ENOTDIR:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
        return 5;
    case EEXIST:
        return 183;
    default:
        return errnoValue;
    }
}

QString message(int code, const QString& folder) {
    switch (code) {
    case 2:
        return QStringLiteral("The specified file was not found");
    case 3:
        return QStringLiteral("Invalid file name - %1").arg(folder);
    case 4:
        return QStringLiteral("Too many open files");
    case 5:
        return QStringLiteral("File access denied");
    default:
        return QStringLiteral("I/O error %1").arg(code);
    }
}

void ensureExists(const QString& folder) {
    // A NUL would end the name early, and another folder than the text names would be made.
    if (folder.contains(QChar(0)))
        throw AppError(message(3, folder), 3);
    // A link to a folder passes here too. A regular file of that name does not: mkdir then fails
    // with EEXIST, which becomes "I/O error 183".
    if (QFileInfo(folder).isDir())
        return;
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) == 0)
        return;
    // errno is taken before the message is built, as later calls may overwrite it.
    const int code = errorCode(errno);
    throw AppError(message(code, folder), code);
}

} // namespace SlideFolder
