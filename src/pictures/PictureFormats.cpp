// SPDX-License-Identifier: MIT
#include "PictureFormats.h"

#include "DecodedPicture.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>

namespace PictureFormats {

const std::vector<PictureFormat>& all() {
    static const std::vector<PictureFormat> formats{
        {"JPEG", {"jpg", "jpeg"}, {"libjpeg-turbo"}, 20},
        // libvips for the interlaced files and those with an Exif chunk.
        {"PNG", {"png"}, {"libpng", "libvips PNG"}, 40},
        // libvips reads BMP only through ImageMagick, and Qt's reader draws
        // bit fields and alpha with wrong colours.
        {"BMP", {"bmp"}, {"BmpDecoder"}, 10},
        {"TIFF", {"tif", "tiff"}, {"libtiff", "libvips TIFF"}, 40},
        // libvips' GIF loader keeps whole frames at four bytes a pixel.
        {"GIF", {"gif"}, {"giflib"}, 40},
        {"JPEG XL", {"jxl"}, {"libjxl"}},
        {"JPEG 2000", {"jp2", "j2k", "j2c", "jpc", "jpf", "jph", "jhc"}, {"openjp2"}},
        {"camera RAW",
         {"dng", "cr2", "cr3", "nef", "nrw", "arw", "orf", "rw2", "raf", "pef", "srw", "gpr"},
         {"LibRaw"}},
        {"WebP", {"webp"}, {"libwebp"}},
        // libheif and libavif offer no way to stop a decode.
        {"HEIF", {"heic", "heif", "hif"}, {"libheif"}, 200, false},
        {"AVIF", {"avif", "avifs"}, {"libavif", "libheif"}, 200, false},
    };
    return formats;
}

const PictureFormat* forName(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    for (const PictureFormat& format : all())
        if (format.extensions.contains(suffix))
            return &format;
    return nullptr;
}

int open(const QString& path) {
    if (!forName(path)) {
        qCInfo(lcPictures, "%s: not a picture name", qPrintable(path));
        return -1;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        qCInfo(lcPictures, "%s: cannot be opened", qPrintable(path));
    return fd;
}

} // namespace PictureFormats
