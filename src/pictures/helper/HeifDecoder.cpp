// SPDX-License-Identifier: MIT
#include "HeifDecoder.h"

#include "ColourProfile.h"
#include "RowShrinker.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <libheif/heif.h>

namespace {

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;

// libheif reads through the device: only the boxes it needs, coded data
// only when it decodes, never more than the file holds.
const heif_reader deviceReader{
    1,
    [](void* device) -> int64_t { return static_cast<QIODevice*>(device)->pos(); },
    [](void* data, size_t size, void* device) -> int {
        const qint64 want = qint64(size);
        return static_cast<QIODevice*>(device)->read(static_cast<char*>(data), want) == want ? 0
                                                                                             : -1;
    },
    [](int64_t position, void* device) -> int {
        return static_cast<QIODevice*>(device)->seek(position) ? 0 : -1;
    },
    [](int64_t size, void* device) -> heif_reader_grow_status {
        return size <= static_cast<QIODevice*>(device)->size()
                   ? heif_reader_grow_status_size_reached
                   : heif_reader_grow_status_size_beyond_eof;
    },
};

// The picture of the file on `device` that is shown: its primary picture,
// unless that is only the thumbnail or the alpha of another, when the first
// picture of the file is shown, as libvips shows it. heif_init() is not
// called: the decoders built into libheif serve without it, and it would
// search a plugin folder on disk.
struct Primary {
    Context context;
    Handle handle;
    QString error;
    // Coded in AV1, whose alpha says its range in every file.
    bool av1 = false;
};

Primary open(QIODevice& device) {
    Primary primary{Context(heif_context_alloc()), nullptr, {}};
    if (!primary.context)
        return primary;
    // None from a file of a brand libheif does not know, which heif-convert
    // and libvips refuse too: libheif would decode a predicted picture without
    // the one it is predicted from (brand mif2).
    const QByteArray brand = device.read(12);
    if (!device.seek(0) || heif_check_filetype(reinterpret_cast<const uint8_t*>(brand.constData()),
                                               int(brand.size())) == heif_filetype_no) {
        primary.error = QStringLiteral("not a brand libheif knows");
        return primary;
    }
    const heif_brand major =
        heif_main_brand(reinterpret_cast<const uint8_t*>(brand.constData()), int(brand.size()));
    primary.av1 = major == heif_avif || major == heif_avis;
    heif_context* context = primary.context.get();
    // Tiles of a grid decoded at once, each with a decoder of its own.
    heif_context_set_max_decoding_threads(context, DecodeJob::libraryThreads);
    heif_error error = heif_context_read_from_reader(context, &deviceReader, &device, nullptr);
    heif_item_id id = 0;
    if (error.code == heif_error_Ok)
        error = heif_context_get_primary_image_ID(context, &id);
    if (error.code == heif_error_Ok && !heif_context_is_top_level_image_ID(context, id)) {
        heif_item_id first = 0;
        if (heif_context_get_list_of_top_level_image_IDs(context, &first, 1) == 1)
            id = first;
    }
    heif_image_handle* handle = nullptr;
    if (error.code == heif_error_Ok)
        error = heif_context_get_image_handle(context, id, &handle);
    primary.handle.reset(handle);
    if (error.code != heif_error_Ok)
        primary.error = QString::fromUtf8(error.message);
    return primary;
}

QSize sizeOf(const heif_image_handle* handle) {
    return QSize(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle));
}

QByteArray iccProfile(const heif_image_handle* handle) {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return {};
    QByteArray profile(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)),
                       Qt::Uninitialized);
    if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
        return {};
    return profile;
}

// Whether the alpha of the picture of `handle` is coded from 16 to 235, as
// early AVIF files code it. libheif 1.15 gives such alpha as it is coded,
// the background a grey veil; only the alpha decoded alone tells its range.
bool alphaOfLimitedRange(const heif_image_handle* handle, const heif_decoding_options* options) {
    const int count = heif_image_handle_get_number_of_auxiliary_images(handle, 0);
    std::vector<heif_item_id> ids(size_t(std::max(count, 0)));
    heif_image_handle_get_list_of_auxiliary_image_IDs(handle, 0, ids.data(), count);
    for (const heif_item_id id : ids) {
        heif_image_handle* found = nullptr;
        if (heif_image_handle_get_auxiliary_image_handle(handle, id, &found).code != heif_error_Ok)
            continue;
        const Handle auxiliary(found);
        const char* type = nullptr;
        if (heif_image_handle_get_auxiliary_type(found, &type).code != heif_error_Ok)
            continue;
        const bool isAlpha = type && std::strstr(type, "auxiliary:alpha");
        heif_image_handle_free_auxiliary_types(found, &type);
        if (!isAlpha)
            continue;
        heif_image* decoded = nullptr;
        heif_decode_image(found, &decoded, heif_colorspace_monochrome, heif_chroma_monochrome,
                          options);
        const std::unique_ptr<heif_image, ImageRelease> alpha(decoded);
        heif_color_profile_nclx* nclx = nullptr;
        if (!alpha || heif_image_get_nclx_color_profile(alpha.get(), &nclx).code != heif_error_Ok)
            return false;
        const bool limited = !nclx->full_range_flag;
        heif_nclx_color_profile_free(nclx);
        return limited;
    }
    return false;
}

// RGBA pixels with straight colours and full-range alpha: colours stored
// multiplied by alpha divided again, alpha of limited range stretched.
void straighten(const uint8_t* from, uint8_t* to, int width, bool premultiplied,
                bool limitedAlpha) {
    for (int x = 0; x < width * 4; x += 4) {
        const unsigned alpha = from[x + 3];
        for (int c = 0; c < 3; ++c)
            to[x + c] = !premultiplied ? from[x + c]
                        : alpha ? uint8_t(std::min(255u, (from[x + c] * 255u + alpha / 2) / alpha))
                                : 0;
        to[x + 3] = limitedAlpha
                        ? uint8_t(std::clamp((int(alpha) - 16) * 255 + 109, 0, 219 * 255) / 219)
                        : uint8_t(alpha);
    }
}

} // namespace

HeifDecoder::Layout HeifDecoder::declaredLayout(QIODevice& device) {
    const Primary primary = open(device);
    if (!primary.handle)
        return {};
    return {sizeOf(primary.handle.get()),
            heif_image_handle_has_alpha_channel(primary.handle.get()) != 0};
}

QSize HeifDecoder::declaredSize(QIODevice& device) {
    return declaredLayout(device).size;
}

BackendResult HeifDecoder::decode(const DecodeJob& job) const {
    QFile file;
    if (!job.rewind() || !file.open(job.fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                                    QFileDevice::DontCloseHandle))
        return BackendResult::unreadable();
    // libheif holds the decoded planes (three bytes a pixel at most, twice
    // that above 8 bits) and their conversion to interleaved RGB(A) at once.
    if (job.storedBytes(3 + 3) > job.workingLimit)
        return BackendResult::tooLarge(job.storedBytes(3 + 3));
    const Primary primary = open(file);
    if (!primary.handle)
        return BackendResult::of(DecodeOutcome::Undecodable, primary.error);
    const heif_image_handle* handle = primary.handle.get();
    const QSize own = sizeOf(handle);
    if (own != job.stored)
        return BackendResult::of(DecodeOutcome::Undecodable, "the size differs from the header");
    const QSize drawn = job.target.pictureSize(own);
    if (drawn.isEmpty())
        return BackendResult::of(DecodeOutcome::NotDrawn);
    // The coded picture, before the crop and turn of the one shown; larger
    // where it is cropped.
    QSize coded(heif_image_handle_get_ispe_width(handle),
                heif_image_handle_get_ispe_height(handle));
    if (DecodeJob::pixelBytes(coded.width(), coded.height(), 1) < job.storedBytes(1))
        coded = own;
    // No more pixels than libavif and libvips decode, whatever the memory.
    constexpr qint64 mostPixels = qint64(16384) * 16384;
    if (DecodeJob::pixelBytes(coded.width(), coded.height(), 1) > mostPixels)
        return BackendResult::of(DecodeOutcome::Undecodable, "more pixels than decoded anywhere");
    const bool alpha = heif_image_handle_has_alpha_channel(handle);
    const int planes = heif_image_handle_get_luma_bits_per_pixel(handle) > 8 ? 6 : 3;
    // The RGB(A) picture is at most the size checked above: no overflow.
    const qint64 codedBytes = DecodeJob::pixelBytes(coded.width(), coded.height(), planes);
    const qint64 needed =
        codedBytes > job.workingLimit ? codedBytes : codedBytes + job.storedBytes(alpha ? 4 : 3);
    if (needed > job.workingLimit)
        return BackendResult::tooLarge(needed);
    // No picture libheif decodes for this one (tile, alpha, overlaid
    // picture) has a side beyond the coded picture's, give or take the
    // codec's padding to whole blocks; libheif refuses a side equal to its
    // limit. Other pictures of the file, never decoded, may be larger.
    constexpr int block = 64;
    const int side = std::max({coded.width(), coded.height(), own.width(), own.height()});
    heif_context_set_maximum_image_size_limit(primary.context.get(),
                                              (side + block - 1) / block * block + 1);
    if (job.stopped())
        return BackendResult::of(DecodeOutcome::Cancelled);

    const std::unique_ptr<heif_decoding_options, OptionsFree> options(
        heif_decoding_options_alloc());
    options->convert_hdr_to_8bit = 1;
    const bool limitedAlpha = alpha && primary.av1 && alphaOfLimitedRange(handle, options.get());
    if (job.stopped())
        return BackendResult::of(DecodeOutcome::Cancelled);
    heif_image* decoded = nullptr;
    const heif_error error = heif_decode_image(
        handle, &decoded, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    const std::unique_ptr<heif_image, ImageRelease> image(decoded);
    if (job.stopped())
        return BackendResult::of(DecodeOutcome::Cancelled);
    if (error.code != heif_error_Ok || !image)
        return BackendResult::of(DecodeOutcome::Undecodable, QString::fromUtf8(error.message));
    int stride = 0;
    const uint8_t* rows =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const QSize size(heif_image_get_width(image.get(), heif_channel_interleaved),
                     heif_image_get_height(image.get(), heif_channel_interleaved));
    if (!rows || size != own)
        return BackendResult::of(DecodeOutcome::Undecodable, "no picture");

    RowShrinker shrinker(size, drawn,
                         alpha ? RowShrinker::Samples::Rgba : RowShrinker::Samples::Rgb);
    if (!shrinker.valid())
        return BackendResult::tooLarge(needed);
    // libheif leaves colours premultiplied where the file stores them so;
    // the shrinker takes straight ones.
    const bool premultiplied = alpha && heif_image_is_premultiplied_alpha(image.get());
    std::vector<uint8_t> straight(premultiplied || limitedAlpha ? size_t(size.width()) * 4 : 0);
    for (int y = 0; y < size.height(); ++y) {
        if (y % 64 == 0 && job.stopped())
            return BackendResult::of(DecodeOutcome::Cancelled);
        const uint8_t* row = rows + qsizetype(y) * stride;
        if (!straight.empty()) {
            straighten(row, straight.data(), size.width(), premultiplied, limitedAlpha);
            row = straight.data();
        }
        shrinker.addRow(row);
    }
    BackendResult result;
    result.outcome = DecodeOutcome::Decoded;
    result.ownSize = own;
    result.picture = shrinker.take();
    ColourProfile::toSrgb(result.picture, iccProfile(handle));
    return result;
}
