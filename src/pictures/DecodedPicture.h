// SPDX-License-Identifier: MIT
#pragma once

#include "DecodeOutcome.h"
#include "PictureFit.h"

#include <QImage>
#include <QLoggingCategory>
#include <QSize>
#include <QString>

#include <functional>

// One line per slide: what was decoded, by which library, at what size, how
// long it took, and why a slide stayed empty; off by default
// (QT_LOGGING_RULES="slideshow.pictures=true"). Pictures too large to decode
// are warnings, shown always.
Q_DECLARE_LOGGING_CATEGORY(lcPictures)

// A picture read from a file.
struct DecodedPicture {
    // The size for the layout: the header's size, after the picture's own
    // orientation; empty for an empty slide.
    QSize ownSize;
    // Premultiplied ARGB at `decodedFor`; there for a decoded or partly
    // decoded picture only.
    QImage picture;
    // The device-pixel size the picture was decoded for.
    QSize decodedFor;
    DecodeOutcome outcome = DecodeOutcome::NoPicture;
    // Why it came out so, for the log; may be empty.
    QString reason;
    // The format of the file's name and the backend that gave the result;
    // empty where none did.
    QString format;
    QString backend;

    // The header declared a size but the content did not decode: the slide
    // keeps a fully transparent picture of that size.
    bool transparent() const { return outcome == DecodeOutcome::Undecodable; }
    // The decode was stopped before it ended: nothing of it is to be kept.
    bool cancelled() const { return outcome == DecodeOutcome::Cancelled; }
};

// Asked now and then while a picture decodes, possibly from a decoding
// library's own worker threads; true stops the decode.
using CancelCheck = std::function<bool()>;

namespace PictureLimits {

// The working memory one decode may take by default: a quarter of the
// machine's memory.
qint64 defaultWorkingLimit();

// The most pixels a picture may declare. Rows are shrunk as they arrive, so
// memory does not bound a decode; past a gigapixel (a few KB of file can
// declare 50) a decode would hold a helper for many minutes of every turn.
constexpr qint64 pixelLimit = qint64(1) << 30;

} // namespace PictureLimits
