#pragma once

#include "SlideLayout.h"

#include <QImage>
#include <QLoggingCategory>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>

// What was decoded per slide, at what size, how long it took and why a slide
// stayed empty; off by default (QT_LOGGING_RULES="slideshow.pictures=true").
Q_DECLARE_LOGGING_CATEGORY(lcPictures)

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
    // The decode was stopped before it ended: nothing of it is to be kept.
    bool cancelled = false;
};

// Asked now and then while a picture decodes, possibly from a decoding
// library's own worker threads; true stops the decode.
using CancelCheck = std::function<bool()>;

namespace PictureDecoder {

// The working memory one decode may take by default: a quarter of the
// machine's memory.
qint64 defaultWorkingLimit();

// Reads the file at `path` as the kind its extension names and returns the
// picture at the size `target` draws it. Only regular files are read. A
// picture whose decode would need more than `workingLimit` bytes of working
// memory gives an empty slide without that memory being taken.
DecodedPicture decode(const QString& path, const DrawTarget& target, qint64 workingLimit,
                      const CancelCheck& cancelled = {});

} // namespace PictureDecoder
