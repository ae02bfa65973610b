// SPDX-License-Identifier: MIT
#include "ProcessStats.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

namespace {

double statusKb(const char* key, const QString& process = QStringLiteral("self")) {
    std::FILE* file = std::fopen(qPrintable("/proc/" + process + "/status"), "r");
    if (!file)
        return 0;
    char line[256];
    double kb = 0;
    const std::size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, key, length) == 0 && line[length] == ':') {
            kb = std::strtod(line + length + 1, nullptr);
            break;
        }
    }
    std::fclose(file);
    return kb;
}

double seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

} // namespace

namespace ProcessStats {

double peakRssMb() {
    double kb = statusKb("VmHWM");
    // The children of every thread: the helpers are started from the loader's.
    // A helper's file pages are the libraries the program maps too, and its
    // shared memory is the picture memory the program maps to copy out of:
    // both are in memory once and already in the program's count; the rest
    // of its peak is its own. (This comes to a little more than the
    // processes' proportional set sizes.)
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& pid : children.readAll().split(' '))
            if (!pid.trimmed().isEmpty()) {
                const QString helper = QString::fromLatin1(pid.trimmed());
                kb += statusKb("VmHWM", helper) - statusKb("RssFile", helper) -
                      statusKb("RssShmem", helper);
            }
    }
    return kb / 1024;
}

double rssMb() {
    return statusKb("VmRSS") / 1024;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double cpuPercentOfEventLoop(int seconds) {
    const double before = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    return 100 * (cpuSeconds() - before) / (clock.nsecsElapsed() / 1e9);
}

} // namespace ProcessStats
