// SPDX-License-Identifier: MIT
#include "PictureFormats.h"

#include "AvifDecoder.h"
#include "BmpDecoder.h"
#include "CameraRawDecoder.h"
#include "GifDecoder.h"
#include "HeifDecoder.h"
#include "Jpeg2000Decoder.h"
#include "JpegDecoder.h"
#include "JpegXlDecoder.h"
#include "PictureHeader.h"
#include "PngDecoder.h"
#include "TiffDecoder.h"
#include "VipsDecoder.h"
#include "WebpDecoder.h"

#include <QFileInfo>
#include <QIODevice>

namespace {

// One of each backend, shared by the formats that use it.
const JpegDecoder libjpeg;
const PngDecoder libpng;
const VipsDecoder vipsPng("pngload_source", VipsDecoder::interlacedPngBytes);
const TiffDecoder libtiff;
const VipsDecoder vipsTiff("tiffload_source");
// libvips reads BMP only through ImageMagick, and Qt's reader draws bit
// fields and alpha with wrong colours.
const BmpDecoder bmp;
// libvips' GIF loader keeps whole frames at four bytes a pixel.
const GifDecoder giflib;
const JpegXlDecoder libjxl;
const Jpeg2000Decoder openjp2;
const CameraRawDecoder libraw;
const WebpDecoder libwebp;
const HeifDecoder libheif;
const AvifDecoder libavif;

} // namespace

namespace PictureFormats {

const std::vector<PictureFormat>& all() {
    static const std::vector<PictureFormat> formats{
        {"JPEG", {"jpg", "jpeg"}, PictureHeader::jpeg, {&libjpeg}, 20},
        {"PNG", {"png"}, PictureHeader::png, {&libpng, &vipsPng}, 40},
        {"BMP", {"bmp"}, PictureHeader::bmp, {&bmp}, 10},
        {"TIFF", {"tif", "tiff"}, PictureHeader::tiff, {&libtiff, &vipsTiff}, 40},
        {"GIF", {"gif"}, PictureHeader::gif, {&giflib}, 40},
        {"JPEG XL", {"jxl"}, JpegXlDecoder::declaredSize, {&libjxl}},
        {"JPEG 2000",
         {"jp2", "j2k", "j2c", "jpc", "jpf", "jph", "jhc"},
         Jpeg2000Decoder::declaredSize,
         {&openjp2}},
        {"camera RAW",
         {"dng", "cr2", "cr3", "nef", "nrw", "arw", "orf", "rw2", "raf", "pef", "srw", "gpr"},
         CameraRawDecoder::declaredSize,
         {&libraw}},
        {"WebP", {"webp"}, WebpDecoder::declaredSize, {&libwebp}},
        // libheif and libavif offer no way to stop a decode.
        {"HEIF", {"heic", "heif", "hif"}, HeifDecoder::declaredSize, {&libheif}, 200, false},
        {"AVIF", {"avif", "avifs"}, AvifDecoder::declaredSize, {&libavif, &libheif}, 200, false},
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

QSize declaredSize(const PictureFormat& format, QIODevice& device) {
    const QSize size = format.declaredSize(device);
    device.seek(0);
    return size.width() > 0 && size.height() > 0 ? size : QSize();
}

} // namespace PictureFormats
