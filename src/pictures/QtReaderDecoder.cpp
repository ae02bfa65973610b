/*
 * Decodes a whole picture through QImageReader, after ruling out pictures that are not drawn or
 * need too much memory. The reader pulls its bytes through a file that asks the job before each
 * read whether to go on, so a stop surfaces as a read error that decode() reports as cancelled.
 * The picture comes back unscaled, with no size of its own set.
 */
#include "QtReaderDecoder.h"

#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <limits>

#include <unistd.h>

namespace {

// A file whose reads fail once the decode is no longer wanted, so that Qt's
// readers stop at their next read.
class CancellableFile : public QFile {
public:
    explicit CancellableFile(const DecodeJob& job) : m_job(job) {}
    bool cancelled() const { return m_cancelled; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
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

} // namespace

BackendResult QtReaderDecoder::decode(const DecodeJob& job) const {
    if (job.target.pictureSize(job.stored).isEmpty())
        return BackendResult::of(DecodeOutcome::NotDrawn);
    const qint64 needed = job.storedBytes(4 * m_framesHeld);
    if (needed > job.workingLimit)
        return BackendResult::tooLarge(needed);
    CancellableFile file(job);
    const int fd = job.reopen();
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // The file owns the descriptor only once open() succeeds.
        if (fd >= 0)
            ::close(fd);
        return BackendResult::of(DecodeOutcome::Undecodable, "cannot read the file again");
    }
    QImageReader reader(&file, m_format);
    reader.setDecideFormatFromContent(false);
    // The limit is in MiB and zero would mean none: 10 MiB needed gives 11.
    reader.setAllocationLimit(
        int(std::min<qint64>((needed >> 20) + 1, std::numeric_limits<int>::max())));
    BackendResult result;
    result.picture = reader.read();
    // Asked before the picture, since a reader may return a partial one after a failed read.
    if (file.cancelled())
        return BackendResult::of(DecodeOutcome::Cancelled);
    if (result.picture.isNull())
        return BackendResult::of(DecodeOutcome::Undecodable, reader.errorString());
    result.outcome = DecodeOutcome::Decoded;
    return result;
}
