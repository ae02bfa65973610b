// SPDX-License-Identifier: MIT
#include "GifDecoder.h"

#include "RowShrinker.h"

#include <array>
#include <vector>

#include <gif_lib.h>
#include <unistd.h>

namespace {

// The file read from its start through pread, so the job's descriptor is
// neither moved nor closed.
struct Source {
    int fd;
    qint64 offset = 0;
};

// Loops because pread may return less than asked; a count below `size` tells giflib that the data
// ended or failed.
int readSource(GifFileType* gif, GifByteType* data, int size) {
    auto* source = static_cast<Source*>(gif->UserData);
    int done = 0;
    while (done < size) {
        const ssize_t got = ::pread(source->fd, data + done, size_t(size - done), source->offset);
        if (got <= 0)
            break;
        source->offset += got;
        done += int(got);
    }
    return done;
}

struct GifClose {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

// The first frame's indices inside the picture, row by row.
struct Frame {
    // In screen coordinates, already clipped to the screen; the row numbers of the two vectors
    // below count from its top.
    QRect shown;
    std::vector<uchar> indices;
    std::vector<bool> rowRead;
    std::array<QRgb, 256> colours{};
};

// Reads up to the first frame: its graphic control's transparent index, its
// palette and its rows inside `canvas`.
DecodeOutcome readFrame(GifFileType* gif, const DecodeJob& job, Frame& frame) {
    // -1 while no graphic control has named a transparent index.
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE)
            return DecodeOutcome::Undecodable;
        if (type == IMAGE_DESC_RECORD_TYPE)
            break;
        if (type != EXTENSION_RECORD_TYPE)
            continue;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
            return DecodeOutcome::Undecodable;
        // block[0] is the length of the data after it, so at least 4 must be there before block[4]
        // is read; the low bit of block[1] says whether that index counts.
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1))
            transparent = block[4];
        // The remaining sub-blocks must be read off, or the next record type would be taken from
        // the middle of this extension.
        while (block)
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                return DecodeOutcome::Undecodable;
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR)
        return DecodeOutcome::Undecodable;
    const GifImageDesc& desc = gif->Image;
    const QRect placed(desc.Left, desc.Top, desc.Width, desc.Height);
    // A frame 100 wide at left 750 on a screen 800 wide keeps 50 columns.
    frame.shown = placed.intersected(QRect(QPoint(0, 0), job.stored));
    if (frame.shown.isEmpty())
        return DecodeOutcome::Undecodable;
    // One byte for each visible pixel, plus 16 for each screen column: a 500 x 400 frame on a
    // screen 800 wide needs 200000 + 12800 bytes.
    const qint64 needed = DecodeJob::pixelBytes(frame.shown.width(), frame.shown.height(), 1) +
                          DecodeJob::pixelBytes(job.stored.width(), 1, 16);
    if (needed > job.workingLimit)
        return DecodeOutcome::TooLarge;

    // The frame's own palette goes before the screen's; with neither, the colours stay black.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    frame.colours.fill(qRgb(0, 0, 0));
    for (int i = 0; map && i < std::min(map->ColorCount, 256); ++i)
        frame.colours[size_t(i)] =
            qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
    // Set after the palette, which would otherwise overwrite it with an opaque colour.
    if (transparent >= 0)
        frame.colours[size_t(transparent)] = 0;

    frame.indices.resize(size_t(frame.shown.width()) * size_t(frame.shown.height()));
    frame.rowRead.assign(size_t(frame.shown.height()), false);
    // giflib hands out lines of the frame's full width, even where only part of them is on the
    // screen.
    std::vector<GifPixelType> line(size_t(desc.Width));
    // Interlaced rows come in four passes: every 8th from 0, every 8th from
    // 4, every 4th from 2, every 2nd from 1.
    static constexpr int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int step = desc.Interlace ? steps[pass] : 1;
        // Ten interlaced rows arrive as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        for (int y = desc.Interlace ? starts[pass] : 0; y < desc.Height; y += step) {
            if (job.stopped())
                return DecodeOutcome::Cancelled;
            // Rows already copied stay in `frame`, marked in rowRead, so the caller can still show
            // them.
            if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR)
                return DecodeOutcome::PartlyDecoded;
            // A row off the screen is skipped only after it is decoded: the lines are one
            // compressed stream, and a later interlace pass may return to visible rows.
            const int row = desc.Top + y - frame.shown.top();
            if (row < 0 || row >= frame.shown.height())
                continue;
            std::copy_n(line.data() + (frame.shown.left() - desc.Left), frame.shown.width(),
                        frame.indices.data() + size_t(row) * frame.shown.width());
            frame.rowRead[size_t(row)] = true;
        }
    }
    return DecodeOutcome::Decoded;
}

} // namespace

// Reads the whole visible frame first, since interlaced rows come out of order, then feeds the
// screen's rows from top to bottom to the shrinker.
BackendResult GifDecoder::decode(const DecodeJob& job) const {
    const QSize drawn = job.target.pictureSize(job.stored);
    if (drawn.isEmpty())
        return BackendResult::of(DecodeOutcome::NotDrawn);
    // Declared before `gif`, which keeps a pointer to it, and so destroyed after it.
    Source source{job.fd};
    int error = 0;
    const std::unique_ptr<GifFileType, GifClose> gif(DGifOpen(&source, readSource, &error));
    if (!gif)
        return BackendResult::of(DecodeOutcome::Undecodable,
                                 QString::fromLatin1(GifErrorString(error)));
    Frame frame;
    DecodeOutcome outcome = readFrame(gif.get(), job, frame);
    // readFrame sets `shown` before it can return TooLarge, so the size is known here; the figure
    // counts the indices alone.
    if (outcome == DecodeOutcome::TooLarge)
        return BackendResult::tooLarge(
            DecodeJob::pixelBytes(frame.shown.width(), frame.shown.height(), 1));
    // A frame that broke off before its first visible row has nothing to show.
    if (outcome == DecodeOutcome::PartlyDecoded &&
        std::find(frame.rowRead.begin(), frame.rowRead.end(), true) == frame.rowRead.end())
        outcome = DecodeOutcome::Undecodable;
    if (outcome != DecodeOutcome::Decoded && outcome != DecodeOutcome::PartlyDecoded)
        return BackendResult::of(outcome, QString::fromLatin1(GifErrorString(gif->Error)));

    RowShrinker shrinker(job.stored, drawn, RowShrinker::Samples::Rgba);
    if (!shrinker.valid())
        return BackendResult::tooLarge(0);
    std::vector<uchar> row(size_t(job.stored.width()) * 4);
    for (int y = 0; y < job.stored.height(); ++y) {
        if (job.stopped())
            return BackendResult::of(DecodeOutcome::Cancelled);
        // The buffer is reused, so it is cleared for each row; zero alpha leaves rows outside the
        // frame, rows never read and the margins beside the frame transparent.
        std::fill(row.begin(), row.end(), 0);
        const int inFrame = y - frame.shown.top();
        if (inFrame >= 0 && inFrame < frame.shown.height() && frame.rowRead[size_t(inFrame)]) {
            const uchar* indices = frame.indices.data() + size_t(inFrame) * frame.shown.width();
            uchar* out = row.data() + size_t(frame.shown.left()) * 4;
            for (int x = 0; x < frame.shown.width(); ++x, out += 4) {
                // The table has 256 entries, so no index byte can fall outside it.
                const QRgb colour = frame.colours[indices[x]];
                out[0] = uchar(qRed(colour));
                out[1] = uchar(qGreen(colour));
                out[2] = uchar(qBlue(colour));
                out[3] = uchar(qAlpha(colour));
            }
        }
        // Blank rows are added too, as the shrinker was set up for the full screen height.
        shrinker.addRow(row.data());
    }
    BackendResult result;
    // Still PartlyDecoded where the file broke off, so the caller can tell it from a complete
    // picture.
    result.outcome = outcome;
    result.picture = shrinker.take();
    return result;
}
