// SPDX-License-Identifier: MIT
// libvips pulls in GLib, whose headers must come before Qt's "signals".
#include <vips/vips.h>

#include "VipsDecoder.h"

#include <unistd.h>

namespace {

void logVips(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
    qCInfo(lcPictures, "libvips: %s", message);
}

} // namespace

// Once per process, on the first decode: no cache of decoded images, and
// every loader blocked but those the decoders call.
void VipsDecoder::initialise() {
    // Threads that arrive while the first call is still at work wait for it. A failed start is not
    // tried again, since the lambda then returns normally and uses up the flag.
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("slideshow") != 0)
            return;
        vips_cache_set_max(0);
        vips_cache_set_max_mem(0);
        vips_cache_set_max_files(0);
        // Blocking the base class blocks every loader derived from it. decode() lifts the block
        // for its own loader afterwards, so this must have run first.
        vips_operation_block_set("VipsForeignLoad", TRUE);
        g_log_set_handler("VIPS", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                          logVips, nullptr);
    });
}

namespace {

// The text is copied before the clear, because the buffer belongs to libvips. Errors pile up in
// it, so without the clear the next failure would repeat this one.
QString takeError() {
    const QString text = QString::fromUtf8(vips_error_buffer()).trimmed();
    vips_error_clear();
    return text;
}

// Lives on decode()'s stack, and `cancelled` tells a stopped job from a damaged file.
struct Watch {
    const DecodeJob* job;
    bool cancelled = false;
};

void onEval(VipsImage* image, VipsProgress*, Watch* watch) {
    if (watch->job->stopped()) {
        watch->cancelled = true;
        // The kill makes the running evaluation fail at its next check.
        vips_image_set_kill(image, TRUE);
    }
}

// Makes 8-bit sRGB with alpha of whatever the loader gave: grey, 16-bit,
// CMYK, with or without alpha.
int toRgba(VipsImage* in, VipsImage** t, VipsImage** out) {
    // Needs four free slots in `t`, which own the steps' results; `out` only borrows the last.
    // CMYK, for example, becomes three bands of sRGB and then gains an opaque alpha as the fourth.
    VipsImage* image = in;
    if (image->Type != VIPS_INTERPRETATION_sRGB) {
        if (vips_colourspace(image, &t[0], VIPS_INTERPRETATION_sRGB, nullptr))
            return -1;
        image = t[0];
    }
    if (image->BandFmt != VIPS_FORMAT_UCHAR) {
        if (vips_cast_uchar(image, &t[1], nullptr))
            return -1;
        image = t[1];
    }
    if (image->Bands > 4) {
        if (vips_extract_band(image, &t[2], 0, "n", 4, nullptr))
            return -1;
        image = t[2];
    }
    if (image->Bands == 3) {
        if (vips_bandjoin_const1(image, &t[3], 255, nullptr))
            return -1;
        image = t[3];
    }
    if (image->Bands != 4)
        return -1;
    *out = image;
    return 0;
}

} // namespace

// An interlaced PNG is decoded whole before it can shrink: its full size,
// at up to eight bytes a pixel, counts as working memory.
qint64 VipsDecoder::interlacedPngBytes(const DecodeJob& job) {
    // The PNG signature (8 bytes), the chunk's length and type (8) and IHDR's 13 bytes make 29,
    // the last being the interlace method. pread leaves the file position alone.
    uchar head[29];
    if (::pread(job.fd, head, sizeof head, 0) != qint64(sizeof head) || head[28] == 0)
        return 0;
    return job.storedBytes(8);
}

BackendResult VipsDecoder::decode(const DecodeJob& job) const {
    initialise();
    // Blocking goes by the loader's class name, not its nickname.
    std::call_once(m_unblocked, [this] {
        // An unknown loader name gives type 0 and unblocks nothing.
        if (const GType type = vips_type_find("VipsOperation", m_loader))
            vips_operation_block_set(g_type_name(type), FALSE);
    });
    const qint64 needed = m_wholeBytes ? m_wholeBytes(job) : 0;
    if (needed > job.workingLimit)
        return BackendResult::tooLarge(needed);
    if (!job.rewind())
        return BackendResult::unreadable();
    VipsSource* source = vips_source_new_from_descriptor(job.fd);
    if (!source)
        return BackendResult::of(DecodeOutcome::Undecodable, takeError());
    // Owns the images in `t`: one unref releases them all, and every way out from here needs it.
    VipsObject* context = VIPS_OBJECT(vips_image_new());
    VipsImage** t = reinterpret_cast<VipsImage**>(vips_object_local_array(context, 8));
    const int loaded =
        vips_call(m_loader, source, &t[0], "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    // The loaded image keeps a reference of its own.
    g_object_unref(source);
    Watch watch{&job};
    BackendResult result;
    VipsImage* rgba = nullptr;
    void* pixels = nullptr;
    size_t bytes = 0;
    if (loaded == 0 && QSize(t[0]->Xsize, t[0]->Ysize) == job.stored) {
        // The thumbnailer turns the picture upright, so the drawn size must come from the turned
        // one: 4000 × 3000 stored on its side counts as 3000 × 4000.
        result.ownSize =
            vips_image_get_orientation_swap(t[0]) ? job.stored.transposed() : job.stored;
        const QSize drawn = job.target.pictureSize(result.ownSize);
        if (drawn.isEmpty()) {
            g_object_unref(context);
            result.outcome = DecodeOutcome::NotDrawn;
            return result;
        }
        // Pictures with an embedded profile are brought to sRGB.
        const bool profiled = vips_image_get_typeof(t[0], VIPS_META_ICC_NAME) != 0;
        const int thumbnailed =
            profiled
                ? vips_thumbnail_image(t[0], &t[1], drawn.width(), "height", drawn.height(), "size",
                                       VIPS_SIZE_FORCE, "export_profile", "srgb", nullptr)
                : vips_thumbnail_image(t[0], &t[1], drawn.width(), "height", drawn.height(), "size",
                                       VIPS_SIZE_FORCE, nullptr);
        // Slots 0 and 1 are taken, so toRgba() gets those from 2 on.
        if (thumbnailed == 0 && toRgba(t[1], t + 2, &rgba) == 0) {
            vips_image_set_progress(rgba, TRUE);
            g_signal_connect(rgba, "eval", G_CALLBACK(onEval), &watch);
            // The pixels are computed only here, with onEval() called along the way.
            pixels = vips_image_write_to_memory(rgba, &bytes);
        }
    }
    // Read before the unref, which may free `rgba`.
    const QSize size = rgba ? QSize(rgba->Xsize, rgba->Ysize) : QSize();
    g_object_unref(context);
    if (watch.cancelled) {
        g_free(pixels);
        vips_error_clear();
        result.outcome = DecodeOutcome::Cancelled;
        return result;
    }
    if (!pixels || bytes != size_t(size.width()) * size.height() * 4) {
        g_free(pixels);
        result.outcome = DecodeOutcome::Undecodable;
        result.detail = "libvips: " + takeError();
        return result;
    }
    result.outcome = DecodeOutcome::Decoded;
    // The image adopts the buffer without a copy and calls g_free when its last user is gone.
    result.picture = QImage(static_cast<const uchar*>(pixels), size.width(), size.height(),
                            size.width() * 4, QImage::Format_RGBA8888, g_free, pixels);
    return result;
}
