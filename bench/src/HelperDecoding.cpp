// SPDX-License-Identifier: MIT
#include "HelperDecoding.h"

#include "Figures.h"
#include "FitGeometry.h"

#include <HelperDecoder.h>
#include <HelperProcess.h>
#include <PictureDecoder.h>

#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace HelperDecoding {

// Built at the first call and then shared by decode(), warm() and overhead(); start() makes
// helpers of its own. C++ guards the initialisation of a local static, so the first call may come
// from any thread.
HelperDecoder& decoder() {
    static HelperDecoder helper(QStringLiteral(BENCH_DECODE_HELPER));
    return helper;
}

PictureLoader::Decode decode() {
    // Started now, as the program starts its helpers at its start, not at the
    // first picture.
    decoder();
    return [](const QString& path, const DrawTarget& target, qint64 limit,
              const CancelCheck& cancelled) {
        return decoder().decode(path, target, limit, cancelled);
    };
}

PictureLoader::Warm warm() {
    return [](const DrawTarget& target) { decoder().warm(target); };
}

// The thread below works on this function's locals by reference, the temporary folder included.
// They stay valid because wait() returns only when the thread has ended. If the picture cannot be
// written, no figure is printed.
void overhead(const QSize& view) {
    QTemporaryDir folder;
    const QString photo = folder.filePath(QStringLiteral("small.jpg"));
    QImage picture(800, 600, QImage::Format_RGB32);
    picture.fill(QColor(90, 140, 200));
    if (!picture.save(photo, "JPEG", 90)) {
        std::fprintf(stderr, "kalvora_bench: cannot write the small picture\n");
        return;
    }
    const DrawTarget target{{}, QSizeF(view), 1};
    const qint64 limit = PictureLimits::defaultWorkingLimit();
    // Runs the decode 21 times and gives the median of the last 20, in milliseconds.
    const auto timed = [&](const auto& decodeOnce) {
        std::vector<double> times;
        for (int i = 0; i < 21; ++i) {
            QElapsedTimer clock;
            clock.start();
            decodeOnce();
            // The first of each warms the caches.
            if (i > 0)
                times.push_back(clock.nsecsElapsed() / 1e6);
        }
        return Figures::median(times);
    };
    // Both from a thread at the picture loader's nice 19, as in the program.
    double local = 0, helped = 0;
    // On Linux, setpriority with a thread id changes that thread alone, so the calling thread
    // keeps its own priority. The two series run one after the other and do not compete for the
    // processor.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        ::setpriority(PRIO_PROCESS, id_t(::gettid()), 19);
        local = timed([&] { PictureDecoder::decode(photo, target, limit); });
        helped = timed([&] { decoder().decode(photo, target, limit, {}); });
    }));
    thread->start();
    thread->wait();
    Figures::print("helper_decode_ms", helped, "ms");
    // With a median of 9 ms through the helper and 7 ms in this process, this prints 2.
    Figures::print("helper_overhead_ms", helped - local, "ms");
}

// Runs the same measurement twice, first with the start options in force and then with namespaces
// off. If the tiny picture cannot be written, neither figure is printed.
void start() {
    QTemporaryDir folder;
    const QString tiny = folder.filePath(QStringLiteral("tiny.png"));
    QImage picture(1, 1, QImage::Format_RGB32);
    picture.fill(Qt::white);
    if (!picture.save(tiny)) {
        std::fprintf(stderr, "kalvora_bench: cannot write the tiny picture\n");
        return;
    }
    const DrawTarget target{{}, QSizeF(64, 64), 1};
    const qint64 limit = PictureLimits::defaultWorkingLimit();
    const auto median = [&] {
        std::vector<double> times;
        for (int i = 0; i < 11; ++i) {
            QElapsedTimer clock;
            clock.start();
            // A new helper each round, gone at the end of the round, so that each first decode
            // includes a start. Reusing decoder() here would measure a helper that runs already.
            HelperDecoder helper(QStringLiteral(BENCH_DECODE_HELPER));
            helper.decode(tiny, target, limit, {});
            const double first = clock.nsecsElapsed() / 1e6;
            // The second decode goes to the helper that has just answered. Taking its time off
            // leaves the start: 40 ms for the first and 1 ms for the second give 39.
            clock.restart();
            helper.decode(tiny, target, limit, {});
            // The first warms the caches.
            if (i > 0)
                times.push_back(first - clock.nsecsElapsed() / 1e6);
        }
        return Figures::median(times);
    };
    Figures::print("helper_start_ms", median(), "ms");
    // The same start where the kernel refuses the namespaces: what they cost.
    HelperProcess::StartOptions without;
    // The options have to be set before median() runs, since it builds its helpers inside.
    without.namespaces = false;
    HelperProcess::setStartOptions(without);
    Figures::print("helper_start_without_namespaces_ms", median(), "ms");
    // Back to the default options, so that helpers started after this figure are not affected by
    // it.
    HelperProcess::setStartOptions({});
}

} // namespace HelperDecoding
