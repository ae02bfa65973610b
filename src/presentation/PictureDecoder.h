#pragma once

#include "SlideLayout.h"

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

// Where and how large a picture will be drawn: the decoder sizes it for that.
struct DrawTarget {
    SlideLayout layout;
    QSizeF view;
    double devicePixelRatio = 1;

    // The device-pixel size at which a picture of `own` pixels is drawn, never
    // above `own`; empty when it is not drawn.
    QSize pictureSize(const QSize& own) const;

    friend bool operator==(const DrawTarget&, const DrawTarget&) = default;
};

// A picture read from a file.
struct DecodedPicture {
    // The size for the layout: the header's size, after the EXIF orientation;
    // empty for an empty slide.
    QSize ownSize;
    // Premultiplied ARGB at `decodedFor`; null for an empty slide, for a
    // picture that is not drawn, and for content that does not decode.
    QImage picture;
    // The device-pixel size the picture was decoded for.
    QSize decodedFor;
    // The header declared a size but the content did not decode: the slide
    // keeps a fully transparent picture of that size.
    bool transparent = false;
};

namespace PictureDecoder {

// Reads the file at `path` as the kind its extension names. Only regular
// files are read, and nothing whose decoding would need more than
// `memoryLimit` bytes: such a file gives an empty slide, and a picture larger
// than the limit is decoded scaled down to fit it.
DecodedPicture decode(const QString& path, const DrawTarget& target, qint64 memoryLimit);

} // namespace PictureDecoder
