#pragma once

#include "PictureDecoder.h"

#include <QImage>
#include <QSize>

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

    bool stopped() const { return cancelled && cancelled(); }
    // The bytes of `width` x `height` pixels of `bytesPerPixel` each; a header
    // may declare sizes whose product overflows, so it saturates.
    static qint64 pixelBytes(qint64 width, qint64 height, int bytesPerPixel);
    qint64 storedBytes(int bytesPerPixel) const {
        return pixelBytes(stored.width(), stored.height(), bytesPerPixel);
    }
    // Rewinds the file for a decoder.
    bool rewind() const;
    // Logs why the picture stays empty: its decode needs `needed` bytes.
    void logTooLarge(const char* kind, qint64 needed) const;
    // `image` at `size`, scaled smoothly if it differs.
    static QImage scaledTo(const QImage& image, const QSize& size);
    // Scales `image` to `size` if it differs and gives the view's format.
    QImage finish(QImage image, const QSize& size) const;
};
