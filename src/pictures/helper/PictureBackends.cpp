// SPDX-License-Identifier: MIT
#include "PictureBackends.h"

#include "AvifDecoder.h"
#include "BmpDecoder.h"
#include "CameraRawDecoder.h"
#include "GifDecoder.h"
#include "HeifDecoder.h"
#include "Jpeg2000Decoder.h"
#include "JpegDecoder.h"
#include "JpegXlDecoder.h"
#include "PictureFormats.h"
#include "PictureHeader.h"
#include "PngDecoder.h"
#include "TiffDecoder.h"
#include "VipsDecoder.h"
#include "WebpDecoder.h"

#include <QIODevice>

namespace {

// One of each backend, shared by the formats that use it.
const JpegDecoder libjpeg;
const PngDecoder libpng;
const VipsDecoder vipsPng("pngload_source", VipsDecoder::interlacedPngBytes);
const TiffDecoder libtiff;
const VipsDecoder vipsTiff("tiffload_source");
const BmpDecoder bmp;
const GifDecoder giflib;
const JpegXlDecoder libjxl;
const Jpeg2000Decoder openjp2;
const CameraRawDecoder libraw;
const WebpDecoder libwebp;
const HeifDecoder libheif;
const AvifDecoder libavif;

// A key has to equal the name in a format's row to the letter, or of() drops that backend without
// a word. The pointers lead to the constants above, so users of an entry do not own its backend.
// Backends for the same format share a header reader where both are listed with it, as the two for
// PNG are.
const PictureBackends::Entry entries[]{
    {"libjpeg-turbo", &libjpeg, PictureHeader::jpeg},
    {"libpng", &libpng, PictureHeader::png},
    {"libvips PNG", &vipsPng, PictureHeader::png},
    {"BmpDecoder", &bmp, PictureHeader::bmp},
    {"libtiff", &libtiff, PictureHeader::tiff},
    {"libvips TIFF", &vipsTiff, PictureHeader::tiff},
    {"giflib", &giflib, PictureHeader::gif},
    {"libjxl", &libjxl, JpegXlDecoder::declaredSize},
    {"openjp2", &openjp2, Jpeg2000Decoder::declaredSize},
    {"LibRaw", &libraw, CameraRawDecoder::declaredSize},
    {"libwebp", &libwebp, WebpDecoder::declaredSize},
    {"libheif", &libheif, HeifDecoder::declaredSize},
    {"libavif", &libavif, AvifDecoder::declaredSize},
};

} // namespace

namespace PictureBackends {

const Entry* named(const QString& key) {
    for (const Entry& entry : entries)
        if (key == QLatin1String(entry.key))
            return &entry;
    return nullptr;
}

// The order matters to decodeOpened(), which tries the backends one after another and stops at the
// first that takes the file.
std::vector<const PictureBackend*> of(const PictureFormat& format) {
    std::vector<const PictureBackend*> backends;
    for (const QString& key : format.backends)
        if (const Entry* entry = named(key))
            backends.push_back(entry->backend);
    return backends;
}

// Looks up only the first name of the row. If that one is unknown the result is empty, even where
// of() would still find a later backend.
QSize declaredSize(const PictureFormat& format, QIODevice& device) {
    const Entry* first = format.backends.isEmpty() ? nullptr : named(format.backends.first());
    if (!first)
        return {};
    const QSize size = first->declaredSize(device);
    // The reader has moved the device, by a different distance for each format, so it is rewound
    // whether or not a size was found.
    device.seek(0);
    // A size with a zero side, such as the 640x0 that jpeg() returns for a frame header with
    // height 0, becomes an invalid one.
    return size.width() > 0 && size.height() > 0 ? size : QSize();
}

} // namespace PictureBackends
