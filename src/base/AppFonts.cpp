// SPDX-License-Identifier: MIT
#include "AppFonts.h"

#include <QFile>
#include <QFontDatabase>

namespace AppFonts {

void registerTahoma() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // Only the regular face: Debian's tahomabd.ttf is drawn wider rather than
    // heavier, while Qt's emboldening of the regular face looks like Tahoma Bold.
    const QString regular = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
    if (QFile::exists(regular))
        QFontDatabase::addApplicationFont(regular);
}

QFont tahoma(int pixelSize, bool bold) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

} // namespace AppFonts
