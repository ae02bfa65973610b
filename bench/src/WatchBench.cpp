// SPDX-License-Identifier: MIT
#include "WatchBench.h"

#include "Figures.h"
#include "HelperDecoding.h"
#include "ProcessStats.h"
#include "StallMeter.h"

#include <FolderWatch.h>
#include <SlideLoading.h>
#include <SlideShowView.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

QStringList picturesIn(const QString& folder) {
    QStringList pictures;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files))
        pictures << folder + u'/' + name;
    if (pictures.isEmpty()) {
        std::fprintf(stderr, "kalvora_bench: no pictures in %s\n", qPrintable(folder));
        std::exit(1);
    }
    return pictures;
}

void waitFor(const std::function<bool()>& done, int timeoutMs, const char* what) {
    if (!QTest::qWaitFor(done, timeoutMs)) {
        std::fprintf(stderr, "kalvora_bench: timed out waiting for %s\n", what);
        std::exit(1);
    }
}

} // namespace

namespace WatchBench {

void join(const QString& photos, const QSize& size) {
    const QStringList pictures = picturesIn(photos);
    QTemporaryDir shown, staging;
    for (int i = 0; i < 5; ++i)
        QFile::copy(pictures[i % pictures.size()],
                    shown.filePath(QStringLiteral("a%1.jpg").arg(i)));
    SlideShowView view;
    view.resize(size);
    view.setPictureDecoder(HelperDecoding::decode());
    SlideLoading::fillFromFolder(view, shown.path(), 1000);
    view.show();
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
        const QString name = QStringLiteral("new%1.jpg").arg(i);
        QFile::copy(pictures[i % pictures.size()], staging.filePath(name));
        const int before = view.Items().Count();
        QElapsedTimer clock;
        clock.start();
        QDir().rename(staging.filePath(name), shown.filePath(name));
        waitFor([&] { return view.Items().Count() > before; }, 10000, "a new slide");
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    Figures::print("join_ms", Figures::median(times), "ms");
}

void burst(const QString& photos, const QSize& size) {
    const QStringList pictures = picturesIn(photos);
    QTemporaryDir shown;
    for (int i = 0; i < pictures.size(); ++i)
        QFile::copy(pictures[i],
                    shown.filePath(QStringLiteral("a%1.jpg").arg(i, 3, 10, QChar(u'0'))));
    SlideShowView view;
    view.resize(size);
    view.setPictureDecoder(HelperDecoding::decode());
    SlideLoading::fillFromFolder(view, shown.path(), 1000);
    view.show();
    waitFor([&] { return view.Items().Item(0).state == SlideItem::LoadState::Loaded; }, 30000,
            "the first picture");
    constexpr int Files = 2000;
    StallMeter stalls;
    QObject::connect(&view, &SlideShowView::changeStarted, &view, [&] { stalls.setArmed(true); });
    QObject::connect(&view, &SlideShowView::changeFinished, &view, [&] { stalls.setArmed(false); });
    // A card's worth of small pictures, so that the copy is not held up by the disk.
    QTemporaryDir card;
    const QString cardPicture = card.filePath(QStringLiteral("card.jpg"));
    QImage(pictures.first()).scaled(640, 480, Qt::KeepAspectRatio).save(cardPicture);
    std::atomic<bool> copied{false};
    std::thread copier([&] {
        for (int i = 0; i < Files; ++i)
            QFile::copy(cardPicture,
                        shown.filePath(QStringLiteral("b%1.jpg").arg(i, 4, 10, QChar(u'0'))));
        copied = true;
    });
    const int before = int(pictures.size());
    waitFor([&] { return copied && view.Items().Count() == before + Files; }, 120000,
            "the copied files");
    copier.join();
    Figures::print("burst_stall_max_ms", stalls.maxMs(), "ms");
}

void memory(const QString& folder) {
    const FolderListing listing(QStringLiteral("*.*"));
    // The listing's own memory is the slide list's, not the watch's.
    listing.names(folder);
    QCoreApplication::processEvents();
    const double before = ProcessStats::rssMb();
    {
        FolderWatch watch(folder, listing, [](FolderWatch::Report) {});
        QTest::qWait(1000);
        Figures::print("watch_rss_50000_mb", ProcessStats::rssMb() - before, "MB");
    }
}

} // namespace WatchBench
