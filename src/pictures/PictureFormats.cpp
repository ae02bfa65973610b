#include "PictureFormats.h"

#include "BmpDecoder.h"
#include "CameraRawDecoder.h"
#include "GifDecoder.h"
#include "Jpeg2000Decoder.h"
#include "JpegDecoder.h"
#include "JpegXlDecoder.h"
#include "PictureHeader.h"
#include "PngDecoder.h"
#include "TiffDecoder.h"
#include "VipsDecoder.h"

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

} // namespace

namespace PictureFormats {

const std::vector<PictureFormat>& all() {
    static const std::vector<PictureFormat> formats{
        {"JPEG", {"jpg", "jpeg"}, PictureHeader::jpeg, {&libjpeg}},
        {"PNG", {"png"}, PictureHeader::png, {&libpng, &vipsPng}},
        {"BMP", {"bmp"}, PictureHeader::bmp, {&bmp}},
        {"TIFF", {"tif", "tiff"}, PictureHeader::tiff, {&libtiff, &vipsTiff}},
        {"GIF", {"gif"}, PictureHeader::gif, {&giflib}},
        {"JPEG XL", {"jxl"}, JpegXlDecoder::declaredSize, {&libjxl}},
        {"JPEG 2000", {"jp2", "j2k", "jpf"}, Jpeg2000Decoder::declaredSize, {&openjp2}},
        {"camera RAW",
         {"dng", "cr2", "cr3", "nef", "nrw", "arw", "orf", "rw2", "raf", "pef", "srw"},
         CameraRawDecoder::declaredSize,
         {&libraw}},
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
