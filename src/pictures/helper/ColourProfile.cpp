// SPDX-License-Identifier: MIT
#include "ColourProfile.h"

#include <lcms2.h>

#include <memory>

namespace {

// Brings pixels into sRGB with Little CMS. The RGB, grey and CMYK paths each open the embedded
// profile through one check of its colour space, then build a transform to sRGB; a grey picture is
// converted through a 256-entry table instead of a transform over its pixels. Without a usable
// profile the in-place conversions leave the picture as it was, while CMYK falls back to plain
// arithmetic. No state is kept between calls.
struct ProfileClose {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TransformDelete {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Profile = std::unique_ptr<void, ProfileClose>;
using Transform = std::unique_ptr<void, TransformDelete>;

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
// Qt holds a 32-bit pixel as one 0xAARRGGBB word, so its bytes in memory run B, G, R, A here and
// A, R, G, B on a big-endian machine.
constexpr cmsUInt32Number qtPixels = TYPE_BGRA_8;
#else
constexpr cmsUInt32Number qtPixels = TYPE_ARGB_8;
#endif

// Null for empty data, data Little CMS cannot open, or a profile of another colour space, whose
// channels would not match the pixel layout the caller names.
Profile open(const QByteArray& data, cmsColorSpaceSignature space) {
    if (data.isEmpty())
        return {};
    Profile profile(cmsOpenProfileFromMem(data.constData(), cmsUInt32Number(data.size())));
    if (profile && cmsGetColorSpace(profile.get()) != space)
        profile.reset();
    return profile;
}

// Goes row by row because scan lines may be padded. Both arguments may be the same picture when
// input and output pixels are equally wide.
void apply(void* transform, const QImage& from, QImage& to) {
    for (int y = 0; y < from.height(); ++y)
        cmsDoTransform(transform, from.constScanLine(y), to.scanLine(y),
                       cmsUInt32Number(from.width()));
}

// Runs `convert` on `image` with straight colours: Little CMS's optimised
// transforms take premultiplied colours as straight ones, which turns
// translucent pixels to noise.
template <typename Convert> void straight(QImage& image, Convert convert) {
    const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;
    if (premultiplied)
        image.convertTo(QImage::Format_ARGB32);
    // `convert` must fetch its scan lines itself: the conversion above may have replaced the pixel
    // buffer.
    convert();
    if (premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

namespace ColourProfile {

void toSrgb(QImage& image, const QByteArray& profile) {
    const Profile source = open(profile, cmsSigRgbData);
    if (!source)
        return;
    const Profile srgb(cmsCreate_sRGBProfile());
    const Transform transform(cmsCreateTransform(source.get(), qtPixels, srgb.get(), qtPixels,
                                                 INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA));
    if (transform)
        straight(image, [&] { apply(transform.get(), image, image); });
}

std::optional<std::array<QRgb, 256>> greyLevels(const QByteArray& profile) {
    const Profile source = open(profile, cmsSigGrayData);
    if (!source)
        return std::nullopt;
    const Profile srgb(cmsCreate_sRGBProfile());
    const Transform transform(cmsCreateTransform(source.get(), TYPE_GRAY_8, srgb.get(), TYPE_RGB_8,
                                                 INTENT_PERCEPTUAL, 0));
    if (!transform)
        return std::nullopt;
    uchar levels[256];
    for (int level = 0; level < 256; ++level)
        levels[level] = uchar(level);
    uchar colours[256][3];
    cmsDoTransform(transform.get(), levels, colours, 256);
    std::array<QRgb, 256> rgb;
    for (int level = 0; level < 256; ++level)
        rgb[size_t(level)] = qRgb(colours[level][0], colours[level][1], colours[level][2]);
    return rgb;
}

void greyToSrgb(QImage& image, const QByteArray& profile) {
    const auto levels = greyLevels(profile);
    // The loop below reads each row as QRgb words, so any other depth would run past the row's
    // end.
    if (!levels || image.depth() != 32)
        return;
    const std::array<QRgb, 256>& colours = *levels;
    straight(image, [&] {
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            // Each channel is looked up by its own value: if level 128 maps to (120, 120, 120), a
            // pixel of 128s becomes 120s, its alpha unchanged.
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgba(qRed(colours[qRed(line[x])]), qGreen(colours[qGreen(line[x])]),
                                qBlue(colours[qBlue(line[x])]), qAlpha(line[x]));
        }
    });
}

QImage fromCmyk(const QImage& cmyk, const QByteArray& profile, bool inverted) {
    QImage rgb(cmyk.size(), QImage::Format_RGB32);
    if (rgb.isNull())
        return rgb;
    if (const Profile source = open(profile, cmsSigCmykData)) {
        const Profile srgb(cmsCreate_sRGBProfile());
        const Transform transform(cmsCreateTransform(source.get(),
                                                     inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8,
                                                     srgb.get(), qtPixels, INTENT_PERCEPTUAL, 0));
        if (transform) {
            // This transform does not copy alpha, so the opaque byte RGB32 expects is set
            // beforehand.
            rgb.fill(0xff000000);
            apply(transform.get(), cmyk, rgb);
            return rgb;
        }
    }
    for (int y = 0; y < cmyk.height(); ++y) {
        const uchar* in = cmyk.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(rgb.scanLine(y));
        for (int x = 0; x < cmyk.width(); ++x, in += 4) {
            // From here 255 means no ink, so the values multiply as light: an inverted cyan sample
            // of 200 with black at 128 gives red 200 * 128 / 255 = 100.
            const int c = inverted ? in[0] : 255 - in[0];
            const int m = inverted ? in[1] : 255 - in[1];
            const int yellow = inverted ? in[2] : 255 - in[2];
            const int k = inverted ? in[3] : 255 - in[3];
            out[x] = qRgb(c * k / 255, m * k / 255, yellow * k / 255);
        }
    }
    return rgb;
}

} // namespace ColourProfile
