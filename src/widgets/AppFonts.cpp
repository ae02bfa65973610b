/*
 * Adds Wine's regular and bold Tahoma files, where they exist, to Qt's application fonts, at most
 * once per process.
 */
#include "AppFonts.h"

#include <QFile>
#include <QFontDatabase>

namespace AppFonts {

void registerTahoma() {
    static bool done = false;
    if (done)
        return;
    done = true;
    for (const char* path : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"}) {
        if (QFile::exists(QString::fromLatin1(path)))
            QFontDatabase::addApplicationFont(QString::fromLatin1(path));
    }
}

} // namespace AppFonts
