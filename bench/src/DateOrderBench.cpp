// SPDX-License-Identifier: MIT
#include "DateOrderBench.h"

#include "ExifFiles.h"
#include "Figures.h"
#include "HelperDecoding.h"

#include <SlideLoading.h>
#include <SlideShowView.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cstdio>
#include <cstdlib>

namespace DateOrderBench {

// Makes a folder whose dates run against its names, then times how long a view takes to put it in
// date order. File i is dated 97 seconds times i before the start of 2024, so file 2 is 3 minutes
// 14 seconds earlier than file 0. settle() relies on this to check the result, so it fits only
// folders filled this way.
bool make(const QString& to, int count) {
    for (int i = 0; i < count; ++i) {
        const QString folder = to + QStringLiteral("/d%1").arg(i / 1000, 3, 10, QChar(u'0'));
        if (i % 1000 == 0 && !QDir().mkpath(folder))
            return false;
        // A second per file, from the newest down.
        const QDateTime taken =
            QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).addSecs(-qint64(i) * 97);
        QFile file(folder + QStringLiteral("/p%1.jpg").arg(i, 5, 10, QChar(u'0')));
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(ExifFiles::jpeg(
                taken.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toLatin1())) < 0) {
            std::fprintf(stderr, "kalvora_bench: cannot write %s\n", qPrintable(file.fileName()));
            return false;
        }
    }
    return true;
}

void settle(const QString& folder, const QSize& size, const QByteArray& name) {
    SlideShowView view;
    view.resize(size);
    view.setPictureDecoder(HelperDecoding::decode());
    view.show();
    QElapsedTimer clock;
    clock.start();
    SlideLoading::fillFromFolder(view, folder, 6000, SlideOrder::Date, true);
    // Waits with the event loop running, so the view can go on working meanwhile. A timeout ends
    // the whole program.
    if (!QTest::qWaitFor([&] { return view.orderIsSettled(); }, 120000)) {
        std::fprintf(stderr, "kalvora_bench: timed out waiting for the order\n");
        std::exit(1);
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    // The files were dated against their names: the settled order runs
    // from the last name to the first.
    const int count = view.Items().Count();
    // Checks the two ends only: with 3 files the order has to start with 2 and end with 0. An
    // empty folder is caught first, before at(0).
    if (count == 0 || view.showOrder().at(0) != count - 1 || view.showOrder().at(count - 1) != 0) {
        std::fprintf(stderr, "kalvora_bench: the order of %d files is not by date\n", count);
        std::exit(1);
    }
    Figures::print((name + "_ms").constData(), ms, "ms");
}

} // namespace DateOrderBench
