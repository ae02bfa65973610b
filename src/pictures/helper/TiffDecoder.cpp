// SPDX-License-Identifier: MIT
#include "TiffDecoder.h"

#include "ColourProfile.h"
#include "PictureMemory.h"
#include "RowShrinker.h"

#include <future>
#include <memory>
#include <optional>
#include <vector>

#include <tiffio.h>
#include <unistd.h>

namespace {

// A band of tile rows larger than this goes to libvips.
constexpr qint64 maxBandBytes = qint64(64) << 20;

// Damaged files are reported through the result, not on the terminal.
int quiet(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TiffClose {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// The file as one handle of libtiff's reads it: at an offset of its own, so
// that two handles on the file read side by side, and never mapped, so that
// a file cut meanwhile cannot fault.
struct Reader {
    int fd;
    qint64 size;
    qint64 at = 0;
};

tmsize_t readFile(thandle_t handle, void* into, tmsize_t bytes) {
    auto& reader = *static_cast<Reader*>(handle);
    const qint64 done = DecodeJob::readAt(reader.fd, reader.at, into, bytes);
    reader.at += done;
    return tmsize_t(done);
}

tmsize_t writeNothing(thandle_t, void*, tmsize_t) {
    return -1;
}

toff_t seekFile(thandle_t handle, toff_t offset, int whence) {
    auto& reader = *static_cast<Reader*>(handle);
    const qint64 base = whence == SEEK_CUR ? reader.at : whence == SEEK_END ? reader.size : 0;
    const qint64 to = base + qint64(offset);
    if (to < 0)
        return toff_t(-1);
    reader.at = to;
    return toff_t(to);
}

int keepOpen(thandle_t) {
    return 0;
}

toff_t fileSize(thandle_t handle) {
    return toff_t(static_cast<Reader*>(handle)->size);
}

int mapNothing(thandle_t, void**, toff_t*) {
    return 0;
}

void unmapNothing(thandle_t, void*, toff_t) {}

// libtiff's handle on the job's file, which stays open after it.
struct Handle {
    explicit Handle(const DecodeJob& job) : reader{job.fd, job.fileSize} {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
        tiff.reset(TIFFClientOpenExt("picture", "rm", &reader, readFile, writeNothing, seekFile,
                                     keepOpen, fileSize, mapNothing, unmapNothing, options));
        TIFFOpenOptionsFree(options);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    Reader reader;
    std::unique_ptr<TIFF, TiffClose> tiff;
};

using Samples = RowShrinker::Samples;

struct Layout {
    Samples samples;
    // One bit a pixel, expanded to grey; black is 1 where `inverted`.
    bool bilevel = false;
    bool inverted = false;
};

std::optional<Layout> layoutOf(TIFF* tiff) {
    uint16_t bits = 0, samples = 0, planar = 0, photometric = 0, format = 0, orientation = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    const bool hasPhotometric = TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    if (format != SAMPLEFORMAT_UINT || orientation != ORIENTATION_TOPLEFT ||
        (planar != PLANARCONFIG_CONTIG && samples > 1))
        return std::nullopt;
    // Faxes, in strips; fax software often leaves out the photometric tag,
    // and a fax is white on 0.
    if (bits == 1 && samples == 1 && !TIFFIsTiled(tiff)) {
        if (!hasPhotometric || photometric == PHOTOMETRIC_MINISWHITE)
            return Layout{Samples::Grey, true, true};
        if (photometric == PHOTOMETRIC_MINISBLACK)
            return Layout{Samples::Grey, true, false};
        return std::nullopt;
    }
    if (!hasPhotometric || bits != 8)
        return std::nullopt;
    if (photometric == PHOTOMETRIC_MINISBLACK && samples == 1)
        return Layout{Samples::Grey};
    if (photometric != PHOTOMETRIC_RGB)
        return std::nullopt;
    if (samples == 3)
        return Layout{Samples::Rgb};
    uint16_t extras = 0;
    uint16_t* kinds = nullptr;
    if (samples == 4 && TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extras, &kinds) && extras == 1 &&
        kinds[0] == EXTRASAMPLE_UNASSALPHA)
        return Layout{Samples::Rgba};
    return std::nullopt;
}

// The same tiling: tiles of the same size in pixels and in bytes.
bool sameTiles(TIFF* one, TIFF* other) {
    uint32_t width[2] = {}, height[2] = {};
    TIFF* const handles[2] = {one, other};
    for (int i = 0; i < 2; ++i) {
        TIFFGetField(handles[i], TIFFTAG_TILEWIDTH, &width[i]);
        TIFFGetField(handles[i], TIFFTAG_TILELENGTH, &height[i]);
    }
    return width[0] == width[1] && height[0] == height[1] &&
           TIFFTileSize(one) == TIFFTileSize(other);
}

// Feeds every row of the picture to `shrinker`, strip by strip or one row of
// tiles at a time; `other`, where there is one, is a second handle on the
// file for decoding tiles beside `tiff`.
DecodeOutcome readRows(TIFF* tiff, TIFF* other, const DecodeJob& job, Layout layout,
                       RowShrinker& shrinker) {
    const int width = job.stored.width(), height = job.stored.height();
    const int samples = layout.samples == Samples::Grey  ? 1
                        : layout.samples == Samples::Rgb ? 3
                                                         : 4;
    if (!TIFFIsTiled(tiff)) {
        std::vector<uchar> row(size_t(TIFFScanlineSize(tiff)));
        const size_t stored = layout.bilevel ? (size_t(width) + 7) / 8 : size_t(width) * samples;
        if (row.size() < stored)
            return DecodeOutcome::Undecodable;
        std::vector<uchar> grey(layout.bilevel ? size_t(width) : 0);
        const uchar one = layout.inverted ? 0 : 255;
        for (int y = 0; y < height; ++y) {
            if (job.stopped())
                return DecodeOutcome::Cancelled;
            if (TIFFReadScanline(tiff, row.data(), uint32_t(y), 0) < 0)
                return DecodeOutcome::Undecodable;
            if (layout.bilevel) {
                for (int x = 0; x < width; ++x)
                    grey[size_t(x)] = (row[size_t(x) / 8] >> (7 - x % 8)) & 1 ? one : 255 - one;
                shrinker.addRow(grey.data());
            } else {
                shrinker.addRow(row.data());
            }
        }
        return DecodeOutcome::Decoded;
    }
    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    const size_t tileBytes = size_t(TIFFTileSize(tiff));
    if (tileWidth == 0 || tileHeight == 0 || tileBytes < size_t(tileWidth) * tileHeight * samples)
        return DecodeOutcome::Undecodable;
    // The tiles of one row of tiles side by side; each row of pixels is then
    // read across them, with no copy. libtiff fills the next band on threads
    // of its own while this band's rows go to the shrinker, so that the
    // shrink costs no time beside the decode; with a second handle on the
    // file, two threads decode a half of the band each.
    const uint32_t across = (uint32_t(width) + tileWidth - 1) / tileWidth;
    const PictureMemory::Block first(tileBytes * across), second(tileBytes * across);
    if (!first.valid() || !second.valid())
        return DecodeOutcome::Undecodable;
    if (other && !sameTiles(tiff, other))
        other = nullptr;
    // On a thread where one can start, else when it is wanted.
    constexpr std::launch aside = std::launch::async | std::launch::deferred;
    const auto readBand = [&](uint32_t top, uchar* band) {
        const auto readTiles = [&](TIFF* handle, uint32_t from, uint32_t to) {
            for (uint32_t k = from; k < to; ++k) {
                if (job.stopped())
                    return DecodeOutcome::Cancelled;
                if (TIFFReadEncodedTile(handle, TIFFComputeTile(handle, k * tileWidth, top, 0, 0),
                                        band + k * tileBytes, tmsize_t(tileBytes)) < 0)
                    return DecodeOutcome::Undecodable;
            }
            return DecodeOutcome::Decoded;
        };
        if (!other)
            return readTiles(tiff, 0, across);
        std::future<DecodeOutcome> right = std::async(aside, readTiles, other, across / 2, across);
        const DecodeOutcome left = readTiles(tiff, 0, across / 2);
        const DecodeOutcome rest = right.get();
        return left != DecodeOutcome::Decoded ? left : rest;
    };
    std::future<DecodeOutcome> next = std::async(std::launch::deferred, readBand, 0, first.data());
    for (uint32_t top = 0, k = 0; top < uint32_t(height); top += tileHeight, ++k) {
        const DecodeOutcome read = next.get();
        if (read != DecodeOutcome::Decoded)
            return read;
        uchar* band = k % 2 ? second.data() : first.data();
        if (top + tileHeight < uint32_t(height))
            next =
                std::async(aside, readBand, top + tileHeight, k % 2 ? first.data() : second.data());
        const uint32_t rows = std::min<uint32_t>(tileHeight, uint32_t(height) - top);
        for (uint32_t y = 0; y < rows; ++y)
            shrinker.addTiledRow(band + size_t(y) * tileWidth * samples, tileBytes, int(tileWidth));
    }
    return DecodeOutcome::Decoded;
}

} // namespace

BackendResult TiffDecoder::decode(const DecodeJob& job) const {
    const Handle handle(job);
    const auto& tiff = handle.tiff;
    if (!tiff)
        return BackendResult::of(DecodeOutcome::NotMine);
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    const std::optional<Layout> layout = layoutOf(tiff.get());
    if (!layout || QSize(int(width), int(height)) != job.stored)
        return BackendResult::of(DecodeOutcome::NotMine);
    if (TIFFIsTiled(tiff.get())) {
        uint32_t tileWidth = 0, tileHeight = 0;
        TIFFGetField(tiff.get(), TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff.get(), TIFFTAG_TILELENGTH, &tileHeight);
        // Whole tiles across the picture: wider than it by up to one tile.
        const qint64 across = tileWidth == 0 ? 0 : (qint64(width) + tileWidth - 1) / tileWidth;
        if (DecodeJob::pixelBytes(across * tileWidth, tileHeight, 4) > maxBandBytes)
            return BackendResult::of(DecodeOutcome::NotMine);
    }

    const QSize drawn = job.target.pictureSize(job.stored);
    if (drawn.isEmpty())
        return BackendResult::of(DecodeOutcome::NotDrawn);
    RowShrinker shrinker(job.stored, drawn, layout->samples);
    if (!shrinker.valid())
        return BackendResult::tooLarge(0);
    const std::optional<Handle> other =
        TIFFIsTiled(tiff.get()) ? std::optional<Handle>(std::in_place, job) : std::nullopt;
    const DecodeOutcome outcome =
        readRows(tiff.get(), other ? other->tiff.get() : nullptr, job, *layout, shrinker);
    if (outcome == DecodeOutcome::Cancelled)
        return BackendResult::of(DecodeOutcome::Cancelled);
    // Rows read before any damage show; the rest stay transparent.
    if (shrinker.rowsAdded() == 0)
        return BackendResult::of(DecodeOutcome::Undecodable);
    QByteArray profile;
    uint32_t profileSize = 0;
    void* profileData = nullptr;
    if (TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &profileSize, &profileData))
        profile = QByteArray(static_cast<const char*>(profileData), int(profileSize));
    BackendResult result;
    result.outcome =
        outcome == DecodeOutcome::Decoded ? DecodeOutcome::Decoded : DecodeOutcome::PartlyDecoded;
    result.picture = shrinker.take();
    ColourProfile::toSrgb(result.picture, profile);
    return result;
}
