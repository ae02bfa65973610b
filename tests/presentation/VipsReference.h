// SPDX-License-Identifier: MIT
#pragma once

// libvips first: its GLib headers must come before Qt's "signals".
#include <vips/vips.h>

#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>

// The picture libvips makes of `path` at `size`, flattened on white, as
// 8-bit RGB; null when it cannot.
inline QImage vipsReference(const QString& path, const QSize& size) {
    const QByteArray name = QFile::encodeName(path);
    // Converting a picture without a profile "to sRGB" moves its colours.
    VipsImage* header = vips_image_new_from_file(name.constData(), nullptr);
    const bool profiled = header && vips_image_get_typeof(header, VIPS_META_ICC_NAME) != 0;
    if (header)
        g_object_unref(header);
    VipsImage* thumbnail = nullptr;
    const int failed =
        profiled
            ? vips_thumbnail(name.constData(), &thumbnail, size.width(), "height", size.height(),
                             "size", VIPS_SIZE_FORCE, "export_profile", "srgb", nullptr)
            : vips_thumbnail(name.constData(), &thumbnail, size.width(), "height", size.height(),
                             "size", VIPS_SIZE_FORCE, nullptr);
    if (failed) {
        vips_error_clear();
        return {};
    }
    VipsObject* context = VIPS_OBJECT(vips_image_new());
    VipsImage** t = reinterpret_cast<VipsImage**>(vips_object_local_array(context, 4));
    t[0] = thumbnail;
    VipsImage* image = thumbnail;
    if (vips_image_hasalpha(image)) {
        const double white[3] = {255, 255, 255};
        VipsArrayDouble* background = vips_array_double_new(white, 3);
        image = vips_flatten(image, &t[1], "background", background, nullptr) ? nullptr : t[1];
        vips_area_unref(VIPS_AREA(background));
    }
    if (image && image->Type != VIPS_INTERPRETATION_sRGB) {
        image = vips_colourspace(image, &t[2], VIPS_INTERPRETATION_sRGB, nullptr) ? nullptr : t[2];
    }
    if (image && image->BandFmt != VIPS_FORMAT_UCHAR)
        image = vips_cast_uchar(image, &t[3], nullptr) ? nullptr : t[3];
    QImage result;
    size_t bytes = 0;
    void* pixels = image && image->Bands == 3 ? vips_image_write_to_memory(image, &bytes) : nullptr;
    if (pixels && image->Xsize == size.width() && image->Ysize == size.height() &&
        bytes == size_t(size.width()) * size.height() * 3)
        result = QImage(static_cast<const uchar*>(pixels), size.width(), size.height(),
                        size.width() * 3, QImage::Format_RGB888)
                     .copy();
    g_free(pixels);
    vips_error_clear();
    g_object_unref(context);
    return result;
}

// With SLIDESHOW_SWEEP_KEEP naming a folder, a sweep keeps the two pictures
// it compared of each file that differs too much there, to be looked at.
inline void keepForInspection(const QString& file, const QImage& drawn, const QImage& expected) {
    const QString folder = qEnvironmentVariable("SLIDESHOW_SWEEP_KEEP");
    if (folder.isEmpty())
        return;
    QString name = file;
    name.replace(u'/', u'_');
    drawn.save(folder + u'/' + name + QStringLiteral(".drawn.png"));
    expected.save(folder + u'/' + name + QStringLiteral(".expected.png"));
}
