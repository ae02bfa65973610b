// SPDX-License-Identifier: MIT
#include "LinkedFolder.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace LinkedFolder {

// Stops at the first link that fails and leaves those already made in place. A name that exists
// already makes link() fail, and so does a `to` on another file system than `from`.
bool make(const QString& from, const QString& to, int count) {
    const QStringList pictures = QDir(from).entryList({QStringLiteral("*.jpg")}, QDir::Files);
    if (pictures.isEmpty() || !QDir().mkpath(to)) {
        std::fprintf(stderr, "kalvora_bench: no JPEG in %s or no folder %s\n", qPrintable(from),
                     qPrintable(to));
        return false;
    }
    for (int i = 0; i < count; ++i) {
        // The pictures repeat in turn: with three of them, i = 4 links the second one as
        // s00004.jpg. The zero padding keeps the order of names equal to the order of numbers.
        const QByteArray source = QFile::encodeName(from + u'/' + pictures[i % pictures.size()]);
        const QByteArray target =
            QFile::encodeName(to + QStringLiteral("/s%1.jpg").arg(i, 5, 10, QChar(u'0')));
        if (::link(source.constData(), target.constData()) != 0) {
            std::fprintf(stderr, "kalvora_bench: link %s: %s\n", target.constData(),
                         std::strerror(errno));
            return false;
        }
    }
    return true;
}

} // namespace LinkedFolder
