/*
 * Turns a picture file into an image at the size it will be drawn. decode() takes the kind from
 * the name, opens the file once, reads the declared size from its header and passes both on in a
 * DecodeJob to decodeFile(), which chooses a decoder by kind. That one descriptor serves the whole
 * decode, a second decoder included, so decodeWithQt() reads through a duplicate and decode()
 * closes the original last. Failures come back as flags or as an empty result, and logOutcome()
 * reports them.
 */
#include "PictureDecoder.h"

#include "DecodeJob.h"
#include "JpegDecoder.h"
#include "PictureHeader.h"
#include "PngDecoder.h"
#include "TiffDecoder.h"
#include "VipsDecoder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcPictures, "slideshow.pictures", QtWarningMsg)

namespace {

// A file whose reads fail once the decode is no longer wanted, so that Qt's
// readers stop at their next read.
class CancellableFile : public QFile {
public:
    // Keeps a reference to the job, which must outlive the file.
    explicit CancellableFile(const DecodeJob& job) : m_job(job) {}
    bool cancelled() const { return m_cancelled; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // The flag tells a stop apart from a real read error, since the reader sees -1 for both.
        if (m_job.stopped()) {
            m_cancelled = true;
            return -1;
        }
        return QFile::readData(data, maxSize);
    }

private:
    const DecodeJob& m_job;
    bool m_cancelled = false;
};

// BMP and GIF through Qt's readers. libvips reads BMP only through
// ImageMagick and its GIF loader keeps whole frames, several times the
// memory of Qt's, which also builds the whole picture before it is scaled:
// that picture counts as working memory (twice for GIF, whose reader keeps
// a second frame).
DecodedPicture decodeWithQt(const DecodeJob& job, PictureHeader::Kind kind) {
    DecodedPicture result;
    result.ownSize = job.stored;
    result.decodedFor = job.target.pictureSize(job.stored);
    // Nothing to draw, yet the own size is still returned for the layout.
    if (result.decodedFor.isEmpty())
        return result;
    const qint64 needed = job.storedBytes(kind == PictureHeader::Kind::Gif ? 8 : 4);
    if (needed > job.workingLimit) {
        job.logTooLarge(kind == PictureHeader::Kind::Gif ? "GIF" : "BMP", needed);
        // Too large gives a wholly empty result, without even the own size, unlike undecodable
        // content below, which keeps it and is marked transparent.
        return DecodedPicture{};
    }
    CancellableFile file(job);
    // dup() shares the file offset with job.fd, hence the rewind first. After a successful open
    // the file closes the duplicate itself; otherwise it is closed here.
    const int fd = job.rewind() ? ::dup(job.fd) : -1;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        result.transparent = true;
        return result;
    }
    QImageReader reader(&file, PictureHeader::readerFormat(kind));
    reader.setDecideFormatFromContent(false);
    // Qt counts this limit in megabytes and reads 0 as no limit, so the bytes are rounded down and
    // one is added: 10 MiB gives 11, and a tiny picture gives 1.
    reader.setAllocationLimit(
        int(std::min<qint64>((needed >> 20) + 1, std::numeric_limits<int>::max())));
    const QImage image = reader.read();
    // Tested before the null check, because a stopped read can also leave a null image, which
    // would then pass for damaged content.
    if (file.cancelled()) {
        result.cancelled = true;
        return result;
    }
    if (image.isNull()) {
        result.transparent = true;
        return result;
    }
    result.picture = job.finish(image, result.decodedFor);
    return result;
}

DecodedPicture decodeFile(const DecodeJob& job, PictureHeader::Kind kind) {
    switch (kind) {
    case PictureHeader::Kind::Jpeg:
        return JpegDecoder::decode(job);
    case PictureHeader::Kind::Png:
        // Only an empty optional leads on to libvips; a failed or cancelled decode comes back as a
        // value and is not tried again.
        if (auto picture = PngDecoder::decode(job))
            return *picture;
        return VipsDecoder::decode(job, VipsDecoder::Format::Png);
    case PictureHeader::Kind::Tiff:
        if (auto picture = TiffDecoder::decode(job))
            return *picture;
        return VipsDecoder::decode(job, VipsDecoder::Format::Tiff);
    case PictureHeader::Kind::Bmp:
    case PictureHeader::Kind::Gif:
        return decodeWithQt(job, kind);
    case PictureHeader::Kind::None:
        break;
    }
    return {};
}

void logOutcome(const QString& path, const DecodedPicture& result, qint64 ms) {
    // The flags come before the size: a cancelled or transparent result can still carry its own
    // size and would otherwise be logged as decoded.
    if (result.cancelled)
        qCInfo(lcPictures, "%s: stopped after %lld ms", qPrintable(path), ms);
    else if (result.transparent)
        qCInfo(lcPictures, "%s: declares %dx%d but does not decode (%lld ms)", qPrintable(path),
               result.ownSize.width(), result.ownSize.height(), ms);
    else if (result.ownSize.isEmpty())
        qCInfo(lcPictures, "%s: empty slide", qPrintable(path));
    else
        qCInfo(lcPictures, "%s: %dx%d decoded at %dx%d in %lld ms", qPrintable(path),
               result.ownSize.width(), result.ownSize.height(), result.picture.width(),
               result.picture.height(), ms);
}

} // namespace

QSize DrawTarget::pictureSize(const QSize& own) const {
    const QSizeF drawn = layout.drawnSize(own, layout.pictureArea(view).size());
    const QSize device(qRound(drawn.width() * devicePixelRatio),
                       qRound(drawn.height() * devicePixelRatio));
    // A side under half a device pixel rounds to 0, which means not drawn.
    if (device.width() <= 0 || device.height() <= 0)
        return {};
    // If either side would be enlarged, the stored size is used: 1000 x 800 drawn at 800 x 640
    // with ratio 2 would need 1600 x 1280, so 1000 x 800 is returned.
    if (device.width() > own.width() || device.height() > own.height())
        return own;
    return device;
}

namespace PictureDecoder {

qint64 defaultWorkingLimit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return qint64(512) << 20;
    // Widened before multiplying, as the product may not fit a 32-bit long: 4194304 pages of 4096
    // bytes are 16 GiB, which gives a limit of 4 GiB.
    return qint64(pages) * pageSize / 4;
}

DecodedPicture decode(const QString& path, const DrawTarget& target, qint64 workingLimit,
                      const CancelCheck& cancelled) {
    QElapsedTimer clock;
    clock.start();
    const PictureHeader::Kind kind = PictureHeader::kindForName(path);
    if (kind == PictureHeader::Kind::None) {
        qCInfo(lcPictures, "%s: not a picture name", qPrintable(path));
        return {};
    }
    // Opened without blocking, so a FIFO or a device is never waited on.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    // fstat() on the open descriptor checks the very file that is then read, even if the path is
    // replaced meanwhile.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        qCInfo(lcPictures, "%s: not a readable regular file", qPrintable(path));
        return {};
    }
    QSize stored;
    {
        // Only borrows the descriptor: DontCloseHandle keeps it open for the decoders when this
        // QFile goes out of scope.
        QFile file;
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            stored = PictureHeader::declaredSize(file, kind);
    }
    DecodedPicture result;
    if (stored.isEmpty())
        qCInfo(lcPictures, "%s: the header declares no size", qPrintable(path));
    else
        result = decodeFile(
            DecodeJob{fd, qint64(info.st_size), stored, target, workingLimit, cancelled}, kind);
    ::close(fd);
    logOutcome(path, result, clock.elapsed());
    return result;
}

} // namespace PictureDecoder
