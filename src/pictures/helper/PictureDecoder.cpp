// SPDX-License-Identifier: MIT
#include "PictureDecoder.h"

#include "DecodeJob.h"
#include "PictureBackend.h"
#include "PictureBackends.h"
#include "PictureFormats.h"

#include <QElapsedTimer>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The division is done in double to keep the fraction: 1572864 bytes give 1.5.
double mebibytes(qint64 bytes) {
    return double(bytes) / (1 << 20);
}

// What the slide shows for a backend's result, and its one log line.
DecodedPicture toSlide(const QString& name, const DecodeJob& job, const PictureFormat& format,
                       const PictureBackend& backend, BackendResult&& result, qint64 ms) {
    DecodedPicture slide;
    slide.format = format.name;
    slide.backend = QString::fromLatin1(backend.name());
    // A backend that turns the picture reports the turned size: one stored as 4000x3000 may come
    // back as 3000x4000. The drawn size below has to be worked out from that one, or the picture
    // would be fitted to the wrong shape.
    slide.ownSize = result.ownSize.isValid() ? result.ownSize : job.stored;
    slide.decodedFor = job.target.pictureSize(slide.ownSize);
    const QString what = QStringLiteral("%1: %2 %3x%4 by %5")
                             .arg(name, format.name)
                             .arg(slide.ownSize.width())
                             .arg(slide.ownSize.height())
                             .arg(slide.backend);
    slide.outcome = result.outcome;
    slide.reason = result.detail;
    const QString detail = result.detail.isEmpty() ? QString() : " (" + result.detail + ")";
    switch (result.outcome) {
    case DecodeOutcome::Decoded:
    case DecodeOutcome::PartlyDecoded:
        // A picture is kept as far as it decodes; one of which no row came
        // out does not decode.
        if (!result.picture.isNull()) {
            // The backend's picture may be only near the drawn size and in any format, so it goes
            // through finish() first; the log line below then gives the size of the finished
            // picture.
            slide.picture = job.finish(std::move(result.picture), slide.decodedFor);
            qCInfo(lcPictures, "%s: %s at %dx%d in %lld ms%s", qPrintable(what),
                   result.outcome == DecodeOutcome::Decoded ? "decoded" : "decoded up to damage",
                   slide.picture.width(), slide.picture.height(), ms, qPrintable(detail));
            return slide;
        }
        [[fallthrough]];
    case DecodeOutcome::NoPicture:
    case DecodeOutcome::Undecodable:
    case DecodeOutcome::NotMine:
        // Overwrites the outcome copied above, so that a decode without a picture, and a NotMine
        // from the last backend, both reach the slide as Undecodable. The reason from the backend
        // is kept.
        slide.outcome = DecodeOutcome::Undecodable;
        qCInfo(lcPictures, "%s: does not decode, transparent (%lld ms)%s", qPrintable(what), ms,
               qPrintable(detail));
        return slide;
    case DecodeOutcome::NotDrawn:
        // Nothing was drawn, so no drawn size is claimed, though the picture's own size stays
        // known.
        slide.decodedFor = {};
        qCInfo(lcPictures, "%s: not drawn", qPrintable(what));
        return slide;
    case DecodeOutcome::TooLarge:
        qCWarning(lcPictures,
                  "%s: needs %.1f MiB to decode, over the %.1f MiB allowed; empty slide",
                  qPrintable(what), mebibytes(result.needed), mebibytes(job.workingLimit));
        // A fresh value rather than `slide`, which leaves picture and sizes empty while still
        // naming format, backend and reason. The values are given by position and must follow the
        // member order of DecodedPicture.
        return DecodedPicture{
            {}, {}, {}, DecodeOutcome::TooLarge, result.detail, slide.format, slide.backend};
    case DecodeOutcome::Cancelled:
        qCInfo(lcPictures, "%s: stopped after %lld ms", qPrintable(what), ms);
        return slide;
    }
    return slide;
}

} // namespace

namespace PictureDecoder {

// Owns the descriptor: it opens the file, lends it to decodeOpened(), which leaves it open, and
// closes it afterwards. The whole path serves as the name there, for finding the format and for
// the log.
DecodedPicture decode(const QString& path, const DrawTarget& target, qint64 workingLimit,
                      const CancelCheck& cancelled) {
    const int fd = PictureFormats::open(path);
    if (fd < 0)
        return {};
    DecodedPicture result = decodeOpened(fd, path, target, workingLimit, cancelled);
    ::close(fd);
    return result;
}

QSize declaredSize(int fd, const QString& name) {
    const PictureFormat* format = PictureFormats::forName(name);
    QFile file;
    // DontCloseHandle keeps `fd` open when `file` goes out of scope; decodeOpened() hands the same
    // descriptor to the backends afterwards.
    if (!format || !file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    return PictureBackends::declaredSize(*format, file);
}

// The checks go from cheap to costly: the name, the kind of file, the declared size, the pixel
// limit. Only a file that passes them all reaches a backend, so a huge declared picture is turned
// away from its header alone.
DecodedPicture decodeOpened(int fd, const QString& name, const DrawTarget& target,
                            qint64 workingLimit, const CancelCheck& cancelled) {
    QElapsedTimer clock;
    clock.start();
    const PictureFormat* format = PictureFormats::forName(name);
    if (!format) {
        qCInfo(lcPictures, "%s: not a picture name", qPrintable(name));
        return {};
    }
    struct stat info {};
    // Asks the descriptor and not the path, so the file checked is the one that is read even if
    // the path has since been replaced. The seek puts the offset at the start for the header
    // reader.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::lseek(fd, 0, SEEK_SET) != 0) {
        qCInfo(lcPictures, "%s: not a readable regular file", qPrintable(name));
        return {};
    }
    const QSize stored = declaredSize(fd, name);
    if (stored.isEmpty()) {
        qCInfo(lcPictures, "%s: the %s header declares no size", qPrintable(name),
               qPrintable(format->name));
        return {};
    }
    // Widened before multiplying, as 70000x70000 is 4900000000 pixels and would overflow an int.
    if (qint64(stored.width()) * stored.height() > PictureLimits::pixelLimit) {
        qCWarning(lcPictures, "%s: declares %dx%d, over the %lld pixels allowed; empty slide",
                  qPrintable(name), stored.width(), stored.height(), PictureLimits::pixelLimit);
        // The backend name stays empty because none has been chosen yet.
        return DecodedPicture{{}, {}, {}, DecodeOutcome::TooLarge, {}, format->name, {}};
    }
    const DecodeJob job{fd, qint64(info.st_size), stored, target, workingLimit, cancelled};
    const std::vector<const PictureBackend*> backends = PictureBackends::of(*format);
    for (const PictureBackend* backend : backends) {
        BackendResult result = backend->decode(job);
        // NotMine hands the file on to the next backend; any other outcome, failures included,
        // ends the search. The last backend's answer is taken as it is, so with two backends that
        // both say NotMine the second one's result becomes the slide. The time covers the header
        // and the earlier tries too.
        if (result.outcome != DecodeOutcome::NotMine || backend == backends.back())
            return toSlide(name, job, *format, *backend, std::move(result), clock.elapsed());
    }
    return {};
}

} // namespace PictureDecoder
