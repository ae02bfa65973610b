/*
 * Decodes a PNG row by row into a shrinker, then converts the shrunken picture to sRGB and
 * finishes it for drawing. decode() owns the file, the libpng structures and the State they share;
 * run() reads the header and the rows and reports an Outcome, which decode() turns into a result
 * once libpng is released. An empty optional sends the caller to another decoder.
 */
#include "PngDecoder.h"

#include "ColourProfile.h"
#include "RowShrinker.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <png.h>
#include <unistd.h>

namespace {

enum class Outcome { Decoded, Damaged, NotDrawn, TooLarge, Cancelled, OtherDecoder };

// Everything the decode touches lives here, outside the frame that
// setjmp() guards, so that a jump out of libpng skips no destructor.
struct State {
    explicit State(const DecodeJob& decodeJob) : job(decodeJob) {}
    const DecodeJob& job;
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_byte> row;
    std::optional<RowShrinker> shrinker;
    QByteArray profile;
    QSize drawn;
};

// libpng forbids its error handler to return, so this jumps back to the setjmp() in run(), whose
// frame must still be on the stack.
[[noreturn]] void leave(png_structp png, png_const_charp) {
    std::longjmp(png_jmpbuf(png), 1);
}

// Damaged files warn; libpng goes on.
void quiet(png_structp, png_const_charp) {}

Outcome run(State& s) {
    png_structp png = s.png;
    png_infop info = s.info;
    // An error in a libpng call below returns here with 1. The State belongs to the caller's frame
    // and keeps its values over the jump, so rows already added can still be used.
    if (setjmp(png_jmpbuf(png)))
        return Outcome::Damaged;
    png_init_io(png, s.file);
    // The header's size is already known and checked: libpng's own cap of a
    // million pixels a side does not apply.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    const QSize size(int(png_get_image_width(png, info)), int(png_get_image_height(png, info)));
    // The job was set up for the stored size; a header that disagrees counts as damaged before a
    // row is read.
    if (size != s.job.stored)
        return Outcome::Damaged;
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE ||
        png_get_valid(png, info, PNG_INFO_eXIf))
        return Outcome::OtherDecoder;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep icc = nullptr;
    png_uint_32 iccSize = 0;
    // The profile's bytes belong to libpng and go with its structures, so they are copied for the
    // colour conversion that follows.
    if (png_get_iCCP(png, info, &name, &compression, &icc, &iccSize))
        s.profile = QByteArray(reinterpret_cast<const char*>(icc), int(iccSize));
    s.drawn = s.job.target.pictureSize(size);
    if (s.drawn.isEmpty())
        return Outcome::NotDrawn;

    // Rows of 8-bit grey, RGB or RGBA, whatever the stored depth and palette.
    const int type = png_get_color_type(png, info);
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    // Grey with transparency does not count as grey: it is widened to RGBA. A palette has the
    // colour bit set, so it becomes RGB, or RGBA with a tRNS chunk.
    const bool grey = !(type & PNG_COLOR_MASK_COLOR) && !alpha;
    png_set_expand(png);
    png_set_strip_16(png);
    if (!grey)
        png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    const RowShrinker::Samples samples = grey    ? RowShrinker::Samples::Grey
                                         : alpha ? RowShrinker::Samples::Rgba
                                                 : RowShrinker::Samples::Rgb;
    const size_t rowBytes = size_t(size.width()) * (grey ? 1 : alpha ? 4 : 3);
    // The row buffer gets this size, so libpng must agree before it writes there: 1000 pixels of
    // RGBA take 4000 bytes.
    if (png_get_rowbytes(png, info) != rowBytes)
        return Outcome::Damaged;
    s.shrinker.emplace(size, s.drawn, samples);
    if (!s.shrinker->valid())
        return Outcome::TooLarge;
    s.row.resize(rowBytes);
    for (int y = 0; y < size.height(); ++y) {
        if (s.job.stopped())
            return Outcome::Cancelled;
        png_read_row(png, s.row.data(), nullptr);
        s.shrinker->addRow(s.row.data());
    }
    return Outcome::Decoded;
}

} // namespace

namespace PngDecoder {

std::optional<DecodedPicture> decode(const DecodeJob& job) {
    DecodedPicture result;
    result.ownSize = job.stored;
    const int fd = job.rewind() ? ::dup(job.fd) : -1;
    State s(job);
    s.file = fd < 0 ? nullptr : ::fdopen(fd, "rb");
    if (!s.file) {
        if (fd >= 0)
            ::close(fd);
        result.transparent = true;
        return result;
    }
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, leave, quiet);
    s.info = s.png ? png_create_info_struct(s.png) : nullptr;
    const Outcome outcome = s.info ? run(s) : Outcome::TooLarge;
    png_destroy_read_struct(&s.png, &s.info, nullptr);
    // Closes the duplicate descriptor; job.fd stays open for a decoder tried next.
    std::fclose(s.file);

    // Still empty if the decode ended before the drawn size was worked out.
    result.decodedFor = s.drawn;
    switch (outcome) {
    case Outcome::OtherDecoder:
        return std::nullopt;
    case Outcome::NotDrawn:
        return result;
    case Outcome::Cancelled:
        result.cancelled = true;
        return result;
    case Outcome::TooLarge:
        result.transparent = true;
        return result;
    case Outcome::Damaged:
        // Rows read before the damage show; the rest stay transparent.
        if (!s.shrinker || s.shrinker->rowsAdded() == 0) {
            result.transparent = true;
            return result;
        }
        break;
    case Outcome::Decoded:
        break;
    }
    QImage image = s.shrinker->take();
    ColourProfile::toSrgb(image, s.profile);
    result.picture = job.finish(image, s.drawn);
    return result;
}

} // namespace PngDecoder
