#include "HelperDecoding.h"

#include "Figures.h"
#include "FitGeometry.h"

#include <HelperDecoder.h>

#include <QElapsedTimer>

#include <vector>

namespace HelperDecoding {

HelperDecoder& decoder() {
    static HelperDecoder helper(QStringLiteral(BENCH_DECODE_HELPER));
    return helper;
}

PictureLoader::Decode decode() {
    return [](const QString& path, const DrawTarget& target, qint64 limit,
              const CancelCheck& cancelled) {
        return decoder().decode(path, target, limit, cancelled);
    };
}

void overhead(const QString& photo, const QSize& view) {
    const DrawTarget target{{}, QSizeF(view), 1};
    const qint64 limit = PictureDecoder::defaultWorkingLimit();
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
    const double local = timed([&] { PictureDecoder::decode(photo, target, limit); });
    const double helped = timed([&] { decoder().decode(photo, target, limit, {}); });
    Figures::print("helper_decode_ms", helped, "ms");
    Figures::print("helper_overhead_ms", helped - local, "ms");
}

} // namespace HelperDecoding
