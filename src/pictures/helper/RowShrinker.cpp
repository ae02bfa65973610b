// SPDX-License-Identifier: MIT
#include "RowShrinker.h"

#include "PictureMemory.h"

#include <algorithm>
#include <limits>

namespace {

// The weight of a whole stored row. As a power of two it lets accumulate() shift instead of
// multiply.
constexpr quint32 fullRow = 256;

int channelsOf(RowShrinker::Samples samples) {
    switch (samples) {
    case RowShrinker::Samples::Grey:
        return 1;
    case RowShrinker::Samples::Rgb:
        return 3;
    case RowShrinker::Samples::Rgba:
        break;
    }
    return 4;
}

// c * a / 255, rounded.
inline uchar times(uchar c, uchar a) {
    // For c = 200 and a = 128, t is 25728 and the result (25728 + 100) >> 8 = 100, without a
    // division. An alpha of 255 leaves the colour unchanged.
    const quint32 t = quint32(c) * a + 128;
    return uchar((t + (t >> 8)) >> 8);
}

// Expects a value that is not negative; the upper cap catches a mean that floating point lifts
// past 255.
inline quint32 toByte(double value) {
    return value >= 255 ? 255u : quint32(value + 0.5);
}

// One output pixel from its channel values: grey, red-green-blue, or
// premultiplied red-green-blue-alpha.
template <int C> QRgb pixel(const quint32* v) {
    if constexpr (C == 1) {
        return 0xff000000u | v[0] << 16 | v[0] << 8 | v[0];
    } else if constexpr (C == 3) {
        return 0xff000000u | v[0] << 16 | v[1] << 8 | v[2];
    } else {
        const quint32 a = v[3];
        // The premultiplied format requires that no colour exceeds its alpha.
        return a << 24 | std::min(v[0], a) << 16 | std::min(v[1], a) << 8 | std::min(v[2], a);
    }
}

} // namespace

RowShrinker::RowShrinker(const QSize& stored, const QSize& shrunk, Samples samples, QRgb fill,
                         Output output)
    : m_stored(stored), m_channels(channelsOf(samples)), m_fill(fill) {
    if (stored.isEmpty() || shrunk.isEmpty() || (output == Output::Grey && m_channels != 1))
        return;
    // Neither side is ever enlarged. An output pixel therefore covers at least one stored column
    // and row, which the spans and addPieces() rely on.
    const QSize size = shrunk.boundedTo(stored);
    m_picture =
        PictureMemory::image(size, output == Output::Grey ? QImage::Format_Grayscale8
                                                          : QImage::Format_ARGB32_Premultiplied);
    // The null picture is what valid() reports, and the later methods check it before they touch
    // the vectors left empty here.
    if (m_picture.isNull())
        return;

    // Column j covers [j w, (j + 1) w) and output column x covers
    // [x W, (x + 1) W), in units of 1/w of a stored column.
    const qint64 W = stored.width(), w = size.width();
    m_spans.resize(size_t(w));
    for (qint64 x = 0; x < w; ++x) {
        // Shrinking 5 columns to 2, output column 0 covers units 0 to 5: first = 0, end = 3,
        // firstShare = 2, lastShare = 1. With the whole column between them that is 2 + 2 + 1 = 5.
        // Output column 1 takes the other unit of stored column 2 as its firstShare.
        Span& span = m_spans[size_t(x)];
        const qint64 from = x * W, to = (x + 1) * W;
        span.first = int(from / w);
        span.end = int((to + w - 1) / w);
        span.firstShare = quint32(std::min((span.first + 1) * w, to) - from);
        span.lastShare = quint32(to - (span.end - 1) * w);
    }
    const size_t values = size_t(stored.width()) * size_t(m_channels);
    if (m_channels == 4)
        m_premultiplied.resize(values);
    // The most rows one output row takes, each weighing at most a full row
    // of 255s.
    const double rows = double(stored.height()) / size.height() + 2;
    // A row adds at most 256 * 255 = 65280 to a sum, so 32 bits hold 65793 rows. Exactly one of
    // the two vectors is filled, and an empty m_sums later means that the wide one is in use.
    if (rows * fullRow * 255 < double(std::numeric_limits<quint32>::max()))
        m_sums.resize(values);
    else
        m_wideSums.resize(values);
}

RowShrinker::Pieces RowShrinker::premultiplied(const Pieces& row) {
    if (m_channels != 4)
        return row;
    uchar* out = m_premultiplied.data();
    const int width = m_stored.width();
    // Each turn handles one piece; the inner limit cuts the last one at the picture's edge, so the
    // tile's padding is not read.
    for (int x = 0; x < width; x += row.width) {
        const uchar* in = row.first + size_t(x / row.width) * row.stride;
        for (int i = 0; i < std::min(row.width, width - x); ++i, in += 4, out += 4) {
            const uchar a = in[3];
            out[0] = times(in[0], a);
            out[1] = times(in[1], a);
            out[2] = times(in[2], a);
            out[3] = a;
        }
    }
    return Pieces{m_premultiplied.data(), 0, width};
}

template <typename Sum>
void RowShrinker::accumulate(std::vector<Sum>& sums, const Pieces& row, quint32 weight) {
    // The sums lie in one run without gaps, while the input jumps by the stride at every piece.
    const size_t pieceValues = size_t(row.width) * size_t(m_channels);
    for (size_t from = 0, k = 0; from < sums.size(); from += pieceValues, ++k) {
        Sum* sum = sums.data() + from;
        const uchar* in = row.first + k * row.stride;
        const size_t count = std::min(pieceValues, sums.size() - from);
        // The first row of an output row overwrites the sums, so they need no clearing in between.
        if (m_rowWeight == 0) {
            for (size_t i = 0; i < count; ++i)
                sum[i] = Sum(in[i]) * weight;
        } else if (weight == fullRow) {
            for (size_t i = 0; i < count; ++i)
                sum[i] += Sum(in[i]) << 8;
        } else {
            for (size_t i = 0; i < count; ++i)
                sum[i] += Sum(in[i]) * weight;
        }
    }
    // Raised only after the last piece, because the test above has to give the same answer for all
    // pieces of a row.
    m_rowWeight += weight;
}

void RowShrinker::addRow(const uchar* row) {
    addPieces(Pieces{row, 0, m_stored.width()});
}

void RowShrinker::addTiledRow(const uchar* first, size_t tileStride, int tileWidth) {
    // A width below one would keep the loops over the pieces from advancing.
    addPieces(Pieces{first, tileStride, std::max(1, tileWidth)});
}

void RowShrinker::addPieces(const Pieces& row) {
    // Rows beyond the stored height, or after take(), are ignored and not counted.
    if (!valid() || m_outputRow >= m_picture.height())
        return;
    const Pieces values = premultiplied(row);
    // Stored row i covers [i h, (i + 1) h) and output row y covers
    // [y H, (y + 1) H), in units of 1/h of a stored row.
    const qint64 H = m_stored.height(), h = m_picture.height();
    // Shrinking 5 rows to 2, rows 0 and 1 end at 2 and 4, before the boundary at 5, and count in
    // full. Row 2 ends at 6 and is split: its share is (256 * 1 + 1) / 2 = 128, and the other 128
    // goes to the next output row. As h is at most H, a stored row crosses no more than one
    // boundary.
    const qint64 end = (m_row + 1) * h, boundary = (m_outputRow + 1) * H;
    const auto add = [&](quint32 weight) {
        if (m_sums.empty())
            accumulate(m_wideSums, values, weight);
        else
            accumulate(m_sums, values, weight);
    };
    ++m_row;
    if (end < boundary) {
        add(fullRow);
        return;
    }
    // The share of this row that belongs to the output row it completes.
    const quint32 share = quint32((fullRow * (boundary - (end - h)) + h / 2) / h);
    add(share);
    // Has to come between the two add() calls: it writes the sums out and resets the weight, so
    // that the rest of this row starts the next output row afresh.
    finishRow();
    if (share < fullRow && m_outputRow < h)
        add(fullRow - share);
}

void RowShrinker::finishRow() {
    // writeRow() divides by this weight.
    if (m_rowWeight > 0) {
        switch (m_channels) {
        case 1:
            m_sums.empty() ? writeRow<1>(m_wideSums) : writeRow<1>(m_sums);
            break;
        case 3:
            m_sums.empty() ? writeRow<3>(m_wideSums) : writeRow<3>(m_sums);
            break;
        default:
            m_sums.empty() ? writeRow<4>(m_wideSums) : writeRow<4>(m_sums);
            break;
        }
    }
    m_rowWeight = 0;
    ++m_outputRow;
    // Reported after the count is raised, so the number passed is that of the finished rows,
    // counted from the top.
    if (m_report)
        m_report->rowsFinal(m_picture, m_outputRow);
}

template <int C, typename Sum> void RowShrinker::writeRow(const std::vector<Sum>& sums) {
    uchar* bytes = m_picture.scanLine(m_outputRow);
    auto* line = reinterpret_cast<QRgb*>(bytes);
    const bool grey = m_picture.format() == QImage::Format_Grayscale8;
    // Every output pixel covers W units across and m_rowWeight down; a whole
    // stored column is w units.
    const double scale = 1.0 / (double(m_stored.width()) * double(m_rowWeight));
    const quint64 whole = quint64(m_picture.width());
    for (const Span& span : m_spans) {
        const Sum* first = sums.data() + size_t(span.first) * C;
        const Sum* last = sums.data() + size_t(span.end - 1) * C;
        // Whole numbers below 2^53, summed exactly; one conversion each.
        quint64 total[C];
        for (int c = 0; c < C; ++c)
            total[c] = quint64(first[c]) * span.firstShare;
        // When the span is a single column, firstShare already covers it and adding the last would
        // count it twice.
        if (last != first) {
            for (const Sum* column = first + C; column < last; column += C)
                for (int c = 0; c < C; ++c)
                    total[c] += quint64(column[c]) * whole;
            for (int c = 0; c < C; ++c)
                total[c] += quint64(last[c]) * span.lastShare;
        }
        quint32 value[C];
        for (int c = 0; c < C; ++c)
            value[c] = toByte(double(total[c]) * scale);
        if constexpr (C == 1) {
            if (grey) {
                *bytes++ = uchar(value[0]);
                continue;
            }
        }
        *line++ = pixel<C>(value);
    }
}

QImage RowShrinker::take() {
    if (!valid())
        return m_picture;
    // The rows stopped inside an output row. Its sums are divided by the weight that did arrive,
    // so it does not come out darker.
    if (m_rowWeight > 0 && m_outputRow < m_picture.height())
        finishRow();
    // The rows that never arrived, filled only now: a picture that arrives
    // whole is written once.
    const bool grey = m_picture.format() == QImage::Format_Grayscale8;
    for (int y = m_outputRow; y < m_picture.height(); ++y) {
        if (grey) {
            std::fill_n(m_picture.scanLine(y), m_picture.width(), uchar(qGray(m_fill)));
            continue;
        }
        auto* line = reinterpret_cast<QRgb*>(m_picture.scanLine(y));
        std::fill(line, line + m_picture.width(), m_fill);
    }
    // Marks the picture as complete: later rows are ignored, and a second call returns the same
    // picture.
    m_outputRow = m_picture.height();
    return m_picture;
}
