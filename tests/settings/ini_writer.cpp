// SPDX-License-Identifier: MIT
// Writes one key of an INI file over and over, alternating two values, and
// reports each finished write with one character on its output.
#include "IniFile.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    IniFile ini(args[1]);
    for (unsigned count = 0;; ++count) {
        ini.writeString("Global", "Counter", args[2 + count % 2]);
        std::fputc('w', stdout);
        std::fflush(stdout);
    }
}
