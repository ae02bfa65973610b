#pragma once

#include <QImage>
#include <QSize>

#include <vector>

// Shrinks a picture that arrives row by row, as grey, RGB or straight-alpha
// BGRA bytes, by a whole factor (at most 65536): every `factor` × `factor` block of pixels becomes
// one pixel, its colours weighted by their alpha. Only one row of sums is kept, so a picture of any
// height passes through in little memory. Rows and columns left over at the right and bottom edges
// join the last block.
class RowShrinker {
public:
    // The factor that keeps `stored` at least `want` in both directions.
    static int factorFor(const QSize& stored, const QSize& want);

    enum class Samples { Grey, Rgb, Rgba, Bgra };

    RowShrinker(const QSize& stored, int factor);
    bool valid() const { return !m_picture.isNull(); }
    // Adds the next row of `stored.width()` pixels.
    void addRow(const uchar* row, Samples samples = Samples::Bgra);
    int rowsAdded() const { return m_row; }
    // The shrunk picture in Format_ARGB32 (straight alpha); rows never added
    // stay transparent.
    QImage take();

private:
    template <Samples kind> void sumRow(const uchar* row);
    void flush();

    QSize m_stored;
    int m_factor;
    int m_row = 0;
    int m_rowsInBlock = 0;
    // Per output pixel: alpha-weighted blue, green, red, and alpha.
    std::vector<quint64> m_sums;
    QImage m_picture;
};
