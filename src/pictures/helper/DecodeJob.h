// SPDX-License-Identifier: MIT
#pragma once

#include "PictureDecoder.h"

#include <QImage>
#include <QSize>

#include <cstdio>
#include <memory>

// One opened picture file handed to a format's decoder.
struct DecodeJob {
    // A regular file, read by the decoder from its start; it stays open
    // while the decoder runs.
    int fd = -1;
    qint64 fileSize = 0;
    // The size the header declares, before any orientation is applied.
    QSize stored;
    DrawTarget target;
    qint64 workingLimit = 0;
    CancelCheck cancelled;

    // The worker threads a decoding library may start for one decode: the
    // program decodes one picture at a time in the background, and two keep
    // both cores of a small machine busy.
    static constexpr int libraryThreads = 2;

    bool stopped() const { return cancelled && cancelled(); }
    // The bytes of `width` x `height` pixels of `bytesPerPixel` each; a header
    // may declare sizes whose product overflows, so it saturates.
    static qint64 pixelBytes(qint64 width, qint64 height, int bytesPerPixel);
    qint64 storedBytes(int bytesPerPixel) const {
        return pixelBytes(stored.width(), stored.height(), bytesPerPixel);
    }
    // Reads up to `bytes` of `fd` at `offset`, leaving the descriptor's own
    // offset alone, so that readers on several handles or threads need not
    // share one; the bytes read, fewer where the file ends first or fails.
    static qint64 readAt(int fd, qint64 offset, void* into, qint64 bytes);
    // Rewinds the file for a decoder.
    bool rewind() const;
    // A descriptor of its own on the file, at its start, for a library that
    // closes what it is given; -1 when there is none.
    int reopen() const;
    struct StreamClose {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    using Stream = std::unique_ptr<std::FILE, StreamClose>;
    // The file as a stdio stream at its start; null when it cannot be had.
    Stream stream() const;
    // `image` at `size`, scaled smoothly if it differs.
    static QImage scaledTo(const QImage& image, const QSize& size);
    // Scales `image` to `size` if it differs and gives the view's format.
    QImage finish(QImage image, const QSize& size) const;
};
