// SPDX-License-Identifier: MIT
#pragma once

#include "PictureMemory.h"

#include <QImage>
#include <QSize>

#include <vector>

// Shrinks a picture that arrives row by row to a smaller size by area
// averaging: every output pixel is the mean of the stored pixels it covers,
// partly covered pixels weighted by their share, colours weighted by alpha.
// Only one row of sums at the stored width is kept, so a picture of any
// height passes through in little memory, and the full-size picture is
// never built.
class RowShrinker {
public:
    // How the bytes of a stored row are laid out; alpha is straight.
    enum class Samples { Grey, Rgb, Rgba };

    // What take() gives: premultiplied ARGB, or for grey rows one byte a
    // pixel (Format_Grayscale8), for a plane that is not yet a picture.
    enum class Output { Argb, Grey };

    // `shrunk` is kept within `stored`. Where no row arrives the picture
    // shows `fill`, a premultiplied colour (its grey, for grey output).
    RowShrinker(const QSize& stored, const QSize& shrunk, Samples samples, QRgb fill = 0,
                Output output = Output::Argb);
    bool valid() const { return !m_picture.isNull(); }
    // Adds the next row of `stored.width()` pixels.
    void addRow(const uchar* row);
    // Adds the next row as a tiled picture holds it: pieces of `tileWidth`
    // pixels (the last may be cut by the picture's edge), each `tileStride`
    // bytes after the one before.
    void addTiledRow(const uchar* first, size_t tileStride, int tileWidth);
    int rowsAdded() const { return m_row; }
    // Tells `landing` of each output row as it is written: for a decoder
    // whose picture is the shrinker's, with nothing done to it afterwards.
    void reportRowsTo(const PictureMemory::Landing* landing) { m_report = landing; }
    // The picture in Format_ARGB32_Premultiplied, or Format_Grayscale8 for
    // grey output; a row only partly covered when the rows stopped is
    // averaged over what arrived.
    QImage take();

private:
    // Per output column: the stored columns it covers, and the share of
    // the first and the last of them, in 1/shrunk-width of a column.
    struct Span {
        int first = 0;
        int end = 0;
        quint32 firstShare = 0;
        quint32 lastShare = 0;
    };

    // A stored row in pieces of `width` pixels, `stride` bytes apart.
    struct Pieces {
        const uchar* first;
        size_t stride;
        int width;
    };

    void addPieces(const Pieces& row);
    // The row as one piece with its colours premultiplied, for the alpha
    // layouts; other rows as they are.
    Pieces premultiplied(const Pieces& row);
    template <typename Sum>
    void accumulate(std::vector<Sum>& sums, const Pieces& row, quint32 weight);
    template <int C, typename Sum> void writeRow(const std::vector<Sum>& sums);
    // Writes the output row being built and starts the next.
    void finishRow();

    QSize m_stored;
    int m_channels;
    QRgb m_fill;
    QImage m_picture;
    std::vector<Span> m_spans;
    // A stored row with its colours premultiplied, for the alpha layouts.
    std::vector<uchar> m_premultiplied;
    // Column sums of the rows of the output row being built, each row weighed
    // in 1/256 of a row; wide sums only where that many rows could overflow.
    std::vector<quint32> m_sums;
    std::vector<quint64> m_wideSums;
    quint64 m_rowWeight = 0;
    int m_row = 0;
    int m_outputRow = 0;
    const PictureMemory::Landing* m_report = nullptr;
};
