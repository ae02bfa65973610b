// SPDX-License-Identifier: MIT
// Saves the settings of a program folder over and over, alternating between
// two sets, and reports each finished save with one character on its output.
#include "SettingsFile.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    const SettingsFile file(args[1]);
    const SlideSettings sets[] = {{args[2], true, false, 7}, {args[3], false, true, 999}};
    for (unsigned count = 1;; ++count) {
        file.save(sets[count % 2]);
        std::fputc('s', stdout);
        std::fflush(stdout);
    }
}
