// SPDX-License-Identifier: MIT
#include "DecodeJob.h"

#include "PictureMemory.h"

#include <limits>

#include <QPainter>

#include <fcntl.h>
#include <unistd.h>

// Gives decoders their file and finishes their pictures: byte counts for memory checks, ways to
// read one descriptor, and scaling to the drawn size. Reads go either by offset, leaving the file
// position alone, or through a duplicate made after a rewind. Duplicates share that position with
// the original, so reading through one moves the other.
qint64 DecodeJob::pixelBytes(qint64 width, qint64 height, int bytesPerPixel) {
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    if (width <= 0 || height <= 0)
        return 0;
    // Dividing first keeps the test itself from overflowing; height is above zero here, and
    // bytesPerPixel must be too.
    if (width > most / height || width * height > most / bytesPerPixel)
        return most;
    return width * height * bytesPerPixel;
}

qint64 DecodeJob::readAt(int fd, qint64 offset, void* into, qint64 bytes) {
    qint64 done = 0;
    while (done < bytes) {
        const ssize_t got = ::pread(fd, static_cast<char*>(into) + done, size_t(bytes - done),
                                    off_t(offset + done));
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

bool DecodeJob::rewind() const {
    return ::lseek(fd, 0, SEEK_SET) == 0;
}

int DecodeJob::reopen() const {
    return rewind() ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
}

DecodeJob::Stream DecodeJob::stream() const {
    const int own = reopen();
    if (own < 0)
        return nullptr;
    Stream file(::fdopen(own, "rb"));
    // fdopen owns the descriptor only once it succeeds.
    if (!file)
        ::close(own);
    return file;
}

QImage DecodeJob::scaledTo(const QImage& image, const QSize& size) {
    if (image.size() == size)
        return image;
    // A width of 1000 shrunk to 400 takes this path, as 800 < 1000; shrunk to 500 it does not.
    if (size.width() * 2 < image.width() || size.height() * 2 < image.height())
        return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Within a factor of two each new pixel spans at most two old ones a
    // side: bilinear filtering loses nothing visible there and is several
    // times faster than Qt's area averaging.
    QImage scaled = PictureMemory::image(size, QImage::Format_ARGB32_Premultiplied);
    if (scaled.isNull())
        return scaled;
    QPainter painter(&scaled);
    // Source replaces pixels, alpha included, instead of blending with what the new image holds.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), image);
    return scaled;
}

QImage DecodeJob::finish(QImage image, const QSize& size) const {
    image = scaledTo(image, size);
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(target.devicePixelRatio);
    return image;
}
