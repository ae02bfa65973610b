#include "HeifDecoder.h"

#include "ColourProfile.h"
#include "RowShrinker.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>

#include <memory>
#include <optional>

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

// The primary picture of the file on `device`; `sideLimit` bounds the width
// and height libheif accepts of every picture in the file. heif_init() is
// not called: the decoders built into libheif serve without it, and it would
// search a plugin folder on disk.
struct Primary {
    Context context;
    Handle handle;
    QString error;
};

Primary open(QIODevice& device, int sideLimit) {
    Primary primary{Context(heif_context_alloc()), nullptr, {}};
    if (!primary.context)
        return primary;
    if (sideLimit > 0)
        heif_context_set_maximum_image_size_limit(primary.context.get(), sideLimit);
    // Tiles of a grid decoded at once, each with a decoder of its own.
    heif_context_set_max_decoding_threads(primary.context.get(), DecodeJob::libraryThreads);
    heif_error error =
        heif_context_read_from_reader(primary.context.get(), &deviceReader, &device, nullptr);
    heif_image_handle* handle = nullptr;
    if (error.code == heif_error_Ok)
        error = heif_context_get_primary_image_handle(primary.context.get(), &handle);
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

} // namespace

QSize HeifDecoder::declaredSize(QIODevice& device) {
    const Primary primary = open(device, 0);
    return primary.handle ? sizeOf(primary.handle.get()) : QSize();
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
    // No picture in the file (tile, alpha, thumbnail) is larger than the
    // primary picture whose memory was checked; libheif refuses a side equal
    // to its limit.
    const Primary primary = open(file, std::max(job.stored.width(), job.stored.height()) + 1);
    if (!primary.handle)
        return BackendResult::of(DecodeOutcome::Undecodable, primary.error);
    const heif_image_handle* handle = primary.handle.get();
    const QSize own = sizeOf(handle);
    if (own != job.stored)
        return BackendResult::of(DecodeOutcome::Undecodable, "the size differs from the header");
    const QSize drawn = job.target.pictureSize(own);
    if (drawn.isEmpty())
        return BackendResult::of(DecodeOutcome::NotDrawn);
    const bool alpha = heif_image_handle_has_alpha_channel(handle);
    const int planes = heif_image_handle_get_luma_bits_per_pixel(handle) > 8 ? 6 : 3;
    const qint64 needed = job.storedBytes(planes + (alpha ? 4 : 3));
    if (needed > job.workingLimit)
        return BackendResult::tooLarge(needed);
    if (job.stopped())
        return BackendResult::of(DecodeOutcome::Cancelled);

    const std::unique_ptr<heif_decoding_options, OptionsFree> options(
        heif_decoding_options_alloc());
    options->convert_hdr_to_8bit = 1;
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
    for (int y = 0; y < size.height(); ++y) {
        if (y % 64 == 0 && job.stopped())
            return BackendResult::of(DecodeOutcome::Cancelled);
        shrinker.addRow(rows + qsizetype(y) * stride);
    }
    BackendResult result;
    result.outcome = DecodeOutcome::Decoded;
    result.ownSize = own;
    result.picture = shrinker.take();
    ColourProfile::toSrgb(result.picture, iccProfile(handle));
    return result;
}
