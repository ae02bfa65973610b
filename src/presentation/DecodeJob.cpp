/*
 * Rewinds a picture's file for its decoder, logs a decode over the memory limit, and gives the
 * decoded image the asked size, format and pixel ratio.
 */
#include "DecodeJob.h"

#include <unistd.h>

bool DecodeJob::rewind() const {
    return ::lseek(fd, 0, SEEK_SET) == 0;
}

void DecodeJob::logTooLarge(const char* kind, qint64 needed) const {
    // 1 << 20 bytes are one MiB: 3145728 bytes print as 3.0.
    qCWarning(lcPictures, "a %dx%d %s needs %.1f MiB to decode, over the %.1f MiB allowed",
              stored.width(), stored.height(), kind, double(needed) / (1 << 20),
              double(workingLimit) / (1 << 20));
}

QImage DecodeJob::finish(QImage image, const QSize& size) const {
    if (image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(target.devicePixelRatio);
    return image;
}
