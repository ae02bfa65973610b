#include "PictureDecoder.h"

#include "PictureHeader.h"

#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 bytesPerPixel = 4;

qint64 pixels(const QSize& size) {
    return qint64(size.width()) * size.height();
}

// Opens a regular file without blocking: a FIFO or a device is never read.
bool openRegularFile(const QString& path, QFile& file, qint64 maxSize) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxSize) {
        ::close(fd);
        return false;
    }
    return file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
}

// The memory a decode at full size needs before it is scaled. JPEG decodes
// scaled by down to 1/8 per side.
qint64 decodePeak(PictureHeader::Kind kind, const QSize& stored) {
    if (kind == PictureHeader::Kind::Jpeg) {
        const QSize eighth((stored.width() + 7) / 8, (stored.height() + 7) / 8);
        return pixels(eighth) * bytesPerPixel;
    }
    return pixels(stored) * bytesPerPixel;
}

QSize fitInto(const QSize& size, qint64 maxBytes) {
    const qint64 bytes = pixels(size) * bytesPerPixel;
    if (bytes <= maxBytes)
        return size;
    const double k = std::sqrt(double(maxBytes) / double(bytes));
    return QSize(std::max(1, int(size.width() * k)), std::max(1, int(size.height() * k)));
}

} // namespace

QSize DrawTarget::pictureSize(const QSize& own) const {
    const QSizeF drawn = layout.drawnSize(own, layout.pictureArea(view).size());
    const QSize device(qRound(drawn.width() * devicePixelRatio),
                       qRound(drawn.height() * devicePixelRatio));
    if (device.width() <= 0 || device.height() <= 0)
        return {};
    if (device.width() > own.width() || device.height() > own.height())
        return own;
    return device;
}

namespace PictureDecoder {

DecodedPicture decode(const QString& path, const DrawTarget& target, qint64 memoryLimit) {
    DecodedPicture result;
    const PictureHeader::Kind kind = PictureHeader::kindForName(path);
    if (kind == PictureHeader::Kind::None)
        return result;
    QFile file;
    if (!openRegularFile(path, file, memoryLimit))
        return result;
    const QSize stored = PictureHeader::declaredSize(file, kind);
    if (stored.isEmpty() || decodePeak(kind, stored) > memoryLimit)
        return result;

    QImageReader reader(&file, PictureHeader::readerFormat(kind));
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    result.ownSize = turned ? stored.transposed() : stored;

    result.decodedFor = target.pictureSize(result.ownSize);
    const QSize size = fitInto(result.decodedFor, memoryLimit);
    if (size.isEmpty())
        return result;
    if (size != result.ownSize)
        reader.setScaledSize(turned ? size.transposed() : size);
    QImage image = reader.read();
    if (image.isNull()) {
        result.transparent = true;
        return result;
    }
    if (image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(target.devicePixelRatio);
    result.picture = image;
    return result;
}

} // namespace PictureDecoder
