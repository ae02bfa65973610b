// SPDX-License-Identifier: MIT
#include "PngDecoder.h"

#include "ColourProfile.h"
#include "RowShrinker.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <png.h>
#include <unistd.h>

namespace {

// Everything the decode touches lives here, outside the frame that
// setjmp() guards, so that a jump out of libpng skips no destructor.
struct State {
    explicit State(const DecodeJob& decodeJob) : job(decodeJob) {}
    // Held by reference, so the job has to outlive the State.
    const DecodeJob& job;
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_byte> row;
    // Empty until the header has been accepted, which is how decode() tells a failure before the
    // first row from one after it.
    std::optional<RowShrinker> shrinker;
    QByteArray profile;
    QSize drawn;
};

// libpng requires that its error handler does not return, so this jumps back to the setjmp() in
// run().
[[noreturn]] void leave(png_structp png, png_const_charp) {
    std::longjmp(png_jmpbuf(png), 1);
}

// Damaged files warn; libpng goes on.
void quiet(png_structp, png_const_charp) {}

DecodeOutcome run(State& s) {
    png_structp png = s.png;
    png_infop info = s.info;
    // An error in a later libpng call lands here. No local is read after the jump; what was
    // decoded so far stays in `s` for decode() to pick up.
    if (setjmp(png_jmpbuf(png)))
        return DecodeOutcome::Undecodable;
    png_init_io(png, s.file);
    // The header's size is already known and checked: libpng's own cap of a
    // million pixels a side does not apply.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    const QSize size(int(png_get_image_width(png, info)), int(png_get_image_height(png, info)));
    // The row buffer and the shrinker are sized from this header, so it has to agree with the size
    // the job was made for.
    if (size != s.job.stored)
        return DecodeOutcome::Undecodable;
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE ||
        png_get_valid(png, info, PNG_INFO_eXIf))
        return DecodeOutcome::NotMine;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep icc = nullptr;
    png_uint_32 iccSize = 0;
    // libpng owns the profile bytes and frees them with the info struct, so they are copied for
    // use after that.
    if (png_get_iCCP(png, info, &name, &compression, &icc, &iccSize))
        s.profile = QByteArray(reinterpret_cast<const char*>(icc), int(iccSize));
    s.drawn = s.job.target.pictureSize(size);
    if (s.drawn.isEmpty())
        return DecodeOutcome::NotDrawn;

    // Rows of 8-bit grey, RGB or RGBA, whatever the stored depth and palette.
    const int type = png_get_color_type(png, info);
    // Expansion turns a tRNS chunk into a full alpha channel, so it counts as alpha even for
    // palette and plain grey pictures.
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    // Palette pictures carry the colour bit and so become RGB even if their entries are all grey;
    // grey with alpha becomes RGBA.
    const bool grey = !(type & PNG_COLOR_MASK_COLOR) && !alpha;
    png_set_expand(png);
    png_set_strip_16(png);
    if (!grey)
        png_set_gray_to_rgb(png);
    // Has to follow the png_set_ calls: it applies them to the info, so that the row size checked
    // below is that of the converted rows.
    png_read_update_info(png, info);
    const RowShrinker::Samples samples = grey    ? RowShrinker::Samples::Grey
                                         : alpha ? RowShrinker::Samples::Rgba
                                                 : RowShrinker::Samples::Rgb;
    const size_t rowBytes = size_t(size.width()) * (grey ? 1 : alpha ? 4 : 3);
    // png_read_row() writes this many bytes into the buffer without knowing its length. A row of
    // 100 RGBA pixels has to give 400.
    if (png_get_rowbytes(png, info) != rowBytes)
        return DecodeOutcome::Undecodable;
    s.shrinker.emplace(size, s.drawn, samples);
    if (!s.shrinker->valid())
        return DecodeOutcome::TooLarge;
    s.row.resize(rowBytes);
    for (int y = 0; y < size.height(); ++y) {
        if (s.job.stopped())
            return DecodeOutcome::Cancelled;
        // On damage this jumps out before addRow(), so the shrinker holds only rows that were read
        // to their end.
        png_read_row(png, s.row.data(), nullptr);
        s.shrinker->addRow(s.row.data());
    }
    return DecodeOutcome::Decoded;
}

} // namespace

BackendResult PngDecoder::decode(const DecodeJob& job) const {
    const DecodeJob::Stream file = job.stream();
    if (!file)
        return BackendResult::unreadable();
    State s(job);
    s.file = file.get();
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, leave, quiet);
    s.info = s.png ? png_create_info_struct(s.png) : nullptr;
    BackendResult result;
    result.outcome = s.info ? run(s) : DecodeOutcome::TooLarge;
    // Accepts null pointers, so it also serves when creating either struct failed. The shrinker
    // and the profile copy are not libpng's and remain usable.
    png_destroy_read_struct(&s.png, &s.info, nullptr);

    switch (result.outcome) {
    case DecodeOutcome::Undecodable:
        // Rows read before the damage show; the rest stay transparent.
        if (!s.shrinker || s.shrinker->rowsAdded() == 0)
            return result;
        result.outcome = DecodeOutcome::PartlyDecoded;
        break;
    case DecodeOutcome::Decoded:
        break;
    default:
        return result;
    }
    result.picture = s.shrinker->take();
    // Converted after shrinking, so only the pixels of the drawn size are touched.
    ColourProfile::toSrgb(result.picture, s.profile);
    return result;
}
