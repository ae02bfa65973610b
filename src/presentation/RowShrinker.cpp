/*
 * Averages blocks of pixels while rows stream in. addRow() picks the sumRow() for the sample
 * layout, which adds one input row to the per-column sums in m_sums; flush() turns the sums of a
 * finished block into one output line and clears them. Rows come top to bottom, and take() must
 * follow the last one because it writes the final block.
 */
#include "RowShrinker.h"

#include <algorithm>

int RowShrinker::factorFor(const QSize& stored, const QSize& want) {
    if (want.isEmpty())
        return 1;
    // Integer division rounds both ratios down and the smaller wins: 4000×3000 for 1000×1000 gives
    // min(4, 3) = 3, a 1333×1000 picture. A ratio of 0, when more is wanted than stored, becomes
    // 1.
    return std::clamp(std::min(stored.width() / want.width(), stored.height() / want.height()), 1,
                      65536);
}

RowShrinker::RowShrinker(const QSize& stored, int factor)
    : m_stored(stored), m_factor(std::max(1, factor)) {
    const QSize shrunk(std::max(1, stored.width() / m_factor),
                       std::max(1, stored.height() / m_factor));
    m_picture = QImage(shrunk, QImage::Format_ARGB32);
    if (m_picture.isNull())
        return;
    m_picture.fill(Qt::transparent);
    m_sums.assign(size_t(shrunk.width()) * 4, 0);
}

template <RowShrinker::Samples kind> void RowShrinker::sumRow(const uchar* row) {
    constexpr int step = kind == Samples::Grey ? 1 : kind == Samples::Rgb ? 3 : 4;
    const int width = m_picture.width();
    for (int x = 0; x < width; ++x) {
        // The last output pixel also takes the leftover columns: width 10 by factor 3 gives 3
        // pixels, the last from 10 - 6 = 4 columns.
        const int columns = x == width - 1 ? m_stored.width() - x * m_factor : m_factor;
        quint32 blue = 0, green = 0, red = 0, alpha = 0;
        for (int i = 0; i < columns; ++i, row += step) {
            if constexpr (kind == Samples::Grey) {
                // Opaque samples get weight 255, so flush() can divide by the alpha sum for every
                // layout.
                blue += row[0] * 255u;
                alpha += 255;
            } else if constexpr (kind == Samples::Rgb) {
                red += row[0] * 255u;
                green += row[1] * 255u;
                blue += row[2] * 255u;
                alpha += 255;
            } else {
                const quint32 a = row[3];
                // Red is byte 0 in Rgba and byte 2 in Bgra; blue is at 2 - r, the other one.
                const int r = kind == Samples::Rgba ? 0 : 2;
                red += row[r] * a;
                green += row[1] * a;
                blue += row[2 - r] * a;
                alpha += a;
            }
        }
        if constexpr (kind == Samples::Grey)
            red = green = blue;
        quint64* sum = &m_sums[size_t(x) * 4];
        sum[0] += blue;
        sum[1] += green;
        sum[2] += red;
        sum[3] += alpha;
    }
}

void RowShrinker::addRow(const uchar* row, Samples samples) {
    switch (samples) {
    case Samples::Grey:
        sumRow<Samples::Grey>(row);
        break;
    case Samples::Rgb:
        sumRow<Samples::Rgb>(row);
        break;
    case Samples::Rgba:
        sumRow<Samples::Rgba>(row);
        break;
    case Samples::Bgra:
        sumRow<Samples::Bgra>(row);
        break;
    }
    ++m_row;
    ++m_rowsInBlock;
    // The last block of rows also takes the rows left over at the bottom.
    const bool lastBlock = (m_row - 1) / m_factor >= m_picture.height() - 1;
    // With 10 rows and factor 3, rows 7 to 10 stay in the sums until take().
    if (!lastBlock && m_rowsInBlock == m_factor)
        flush();
}

QImage RowShrinker::take() {
    if (m_rowsInBlock > 0)
        flush();
    return m_picture;
}

void RowShrinker::flush() {
    const int y = std::min((m_row - 1) / m_factor, m_picture.height() - 1);
    auto* line = reinterpret_cast<QRgb*>(m_picture.scanLine(y));
    const int width = m_picture.width();
    for (int x = 0; x < width; ++x) {
        quint64* sum = &m_sums[size_t(x) * 4];
        const int columns = x == width - 1 ? m_stored.width() - x * m_factor : m_factor;
        const quint64 pixels = quint64(columns) * quint64(m_rowsInBlock);
        // With no alpha there is nothing to divide by, and the pixel keeps the transparent fill
        // from the constructor.
        if (sum[3] > 0) {
            const quint64 half = sum[3] / 2;
            // Colours divide by the alpha sum, alpha by the pixel count, both rounded to nearest.
            // One opaque pixel of red 255 beside a transparent one gives red 65025 / 255 = 255 and
            // alpha (255 + 1) / 2 = 128.
            line[x] = qRgba(int((sum[2] + half) / sum[3]), int((sum[1] + half) / sum[3]),
                            int((sum[0] + half) / sum[3]), int((sum[3] + pixels / 2) / pixels));
        }
        std::fill(sum, sum + 4, 0);
    }
    m_rowsInBlock = 0;
}
