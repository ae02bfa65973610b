// SPDX-License-Identifier: MIT
#include "HelperDecoder.h"

#include "HelperProcess.h"
#include "HelperProtocol.h"
#include "PictureFormats.h"
#include "SharedPicture.h"

#include <QElapsedTimer>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace HelperProtocol;

namespace {

// How often a running decode looks at its cancel check, and for final rows.
constexpr int CancelPollMs = 5;
constexpr int RowPollMs = 1;
// A helper past its deadline that takes no processor time this long is hung.
constexpr qint64 IdleHangMs = 1000;
// A helper that is still short of its deadline's processor time this many
// deadlines after its request is hung all the same.
constexpr qint64 WaitingDeadlines = 4;
// The deadline of any decode: starting it, reading the header, the smallest
// picture; also the time a helper that was cancelled before it began is
// given to begin.
constexpr qint64 BaseDeadlineMs = 2000;
// The longest a decode may take, whatever its file and size.
constexpr qint64 MaxDeadlineMs = 5 * 60 * 1000;
// The pixels a byte of file is counted to give: about the most deflate
// makes of a byte. A picture that expands further is nearly flat, and it
// shows transparent if its decode runs past the deadline.
constexpr qint64 PixelsPerFileByte = 1024;

// The slide of a picture whose decode ended without a reply: transparent at
// the declared size where the header was read and declared a size a decode
// would take on, empty otherwise.
DecodedPicture failedSlide(const QString& path, const QString& format, const QSize& declared,
                           const DrawTarget& target, const QString& what) {
    DecodedPicture slide;
    slide.format = format;
    slide.reason = QStringLiteral("the decode helper ") + what;
    if (declared.isValid() &&
        qint64(declared.width()) * declared.height() <= PictureLimits::pixelLimit) {
        slide.ownSize = declared;
        slide.decodedFor = target.pictureSize(declared);
        slide.outcome = DecodeOutcome::Undecodable;
    } else if (declared.isValid()) {
        slide.outcome = DecodeOutcome::TooLarge;
    }
    qCWarning(lcPictures, "%s: %s; %s", qPrintable(path), qPrintable(slide.reason),
              slide.transparent() ? "transparent" : "empty slide");
    return slide;
}

void writeLog(qint64 pid, const QList<LogLine>& lines) {
    for (const LogLine& line : lines) {
        const QString text = helperText(pid, line.text);
        switch (line.type) {
        case QtDebugMsg:
            qCDebug(lcPictures, "%s", qPrintable(text));
            break;
        case QtInfoMsg:
            qCInfo(lcPictures, "%s", qPrintable(text));
            break;
        default:
            qCWarning(lcPictures, "%s", qPrintable(text));
            break;
        }
    }
}

// The bytes of `fd` where it is a regular file, the only kind a slide
// reads; -1 otherwise.
qint64 regularFileBytes(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? qint64(info.st_size) : -1;
}

} // namespace

HelperDecoder::HelperDecoder(QString program, QStringList arguments, qint64 addressCap)
    : m_program(std::move(program)), m_arguments(std::move(arguments)) {
    m_arguments << QStringLiteral("--limit") << QString::number(addressCap)
                << QStringLiteral("--parent") << QString::number(::getpid());
    ready();
}

HelperDecoder::~HelperDecoder() = default;

qint64 HelperDecoder::deadlineMs(const PictureFormat* format, qint64 fileBytes,
                                 const DrawTarget& target) {
    // A decode reads at most the file and makes at most the pixel limit of
    // it, then at most the drawn size: ten times the format's time for those
    // megapixels.
    const double read =
        double(qMin(PictureLimits::pixelLimit, qMax<qint64>(0, fileBytes) * PixelsPerFileByte));
    const double drawn = double(capacityFor(target) - PixelsOffset) / 4;
    const int perMegapixel = format ? format->msPerMegapixel : PictureFormat().msPerMegapixel;
    const double ms = BaseDeadlineMs + 10.0 * perMegapixel * (read + drawn) / 1e6;
    return qint64(qMin(ms, double(MaxDeadlineMs)));
}

std::unique_ptr<HelperProcess> HelperDecoder::start() {
    QString error;
    std::unique_ptr<HelperProcess> helper = HelperProcess::start(m_program, m_arguments, &error);
    if (!helper)
        qCWarning(lcPictures, "the decode helper cannot be started: %s", qPrintable(error));
    return helper;
}

void HelperDecoder::noteProcesses() {
    m_currentPid = m_current ? m_current->pid() : 0;
    m_sparePid = m_spare ? m_spare->pid() : 0;
}

HelperProcess* HelperDecoder::current() {
    std::erase_if(m_ending, [](const auto& helper) { return helper->finished(); });
    // A helper that ended while it waited (with the thread that started it)
    // is let go quietly: it had no picture.
    for (std::unique_ptr<HelperProcess>* helper : {&m_current, &m_spare}) {
        if (*helper)
            (*helper)->readLog();
        if (*helper && (*helper)->finished())
            helper->reset();
    }
    if (!m_current) {
        m_current = m_spare ? std::move(m_spare) : start();
        m_handed = 0;
    }
    noteProcesses();
    return m_current.get();
}

HelperProcess* HelperDecoder::ready() {
    HelperProcess* helper = current();
    if (!m_spare)
        m_spare = start();
    noteProcesses();
    return helper;
}

void HelperDecoder::retireCurrent() {
    // A helper that is ended may still be writing for a moment: its memory
    // goes with it.
    m_memory.reset();
    if (m_current) {
        m_current->kill();
        m_ending.push_back(std::move(m_current));
    }
    current();
}

void HelperDecoder::replaceCurrent() {
    retireCurrent();
    ready();
}

DecodedPicture HelperDecoder::decode(const QString& path, const DrawTarget& target,
                                     qint64 workingLimit, const CancelCheck& cancelled) {
    const int file = PictureFormats::open(path);
    if (file < 0)
        return {};
    DecodedPicture slide;
    const qint64 fileBytes = regularFileBytes(file);
    if (fileBytes < 0) {
        qCInfo(lcPictures, "%s: not a readable regular file", qPrintable(path));
    } else {
        // Whatever took a helper over sees no more than its share of the
        // show: the spare, started long ago, takes over.
        if (m_handed >= PicturesPerHelper)
            retireCurrent();
        // A helper that ended while it waited takes no request: the spare
        // gets it.
        for (int attempt = 0; attempt < 2; ++attempt) {
            HelperProcess* helper = current();
            if (!helper) {
                qCWarning(lcPictures, "%s: no decode helper; empty slide", qPrintable(path));
                break;
            }
            bool unsent = false;
            slide =
                decodeIn(*helper, file, fileBytes, path, target, workingLimit, cancelled, unsent);
            if (!unsent)
                break;
            replaceCurrent();
        }
    }
    ::close(file);
    return slide;
}

SharedPicture* HelperDecoder::memoryFor(const DrawTarget& target) {
    if (!m_memory || m_memory->capacity() != capacityFor(target))
        m_memory = std::make_unique<SharedPicture>(capacityFor(target));
    if (!m_memory->usable())
        m_memory.reset();
    return m_memory.get();
}

void HelperDecoder::warm(const DrawTarget& target) {
    if (target.area.isEmpty())
        return;
    SharedPicture* memory = memoryFor(target);
    HelperProcess* helper = current();
    if (!memory || !helper)
        return;
    memory->allocate();
    const int fds[1] = {memory->fd()};
    send(helper->socket(), encodeMemory(memory->capacity()), fds, 1);
}

DecodedPicture HelperDecoder::decodeIn(HelperProcess& helper, int file, qint64 fileBytes,
                                       const QString& path, const DrawTarget& target,
                                       qint64 workingLimit, const CancelCheck& cancelled,
                                       bool& unsent) {
    const PictureFormat* known = PictureFormats::forName(path);
    const QString format = known ? known->name : QString();
    if (!memoryFor(target)) {
        qCWarning(lcPictures, "%s: no shared memory for the picture; empty slide",
                  qPrintable(path));
        return {};
    }
    SharedPicture& memory = *m_memory;
    memory.begin();
    const quint64 number = ++m_lastRequest;
    const int fds[2] = {file, memory.fd()};
    if (!send(helper.socket(),
              encode(Request{number, path, target, workingLimit, memory.capacity()}), fds, 2)) {
        unsent = true;
        return {};
    }
    ++m_handed;
    // Started now, not before: the decode need not wait for it.
    ready();
    const qint64 pid = helper.pid();
    QElapsedTimer clock;
    clock.start();
    const qint64 cpuAtStart = helper.cpuMs();
    const qint64 deadline = deadlineMs(known, fileBytes, target);
    QSize declared;
    // The grace after a cancel runs from when the helper has begun the
    // decode: one that is still starting is not ended for its start, unless
    // it is still starting a start's time after the cancel.
    bool begun = false, stopSent = false;
    qint64 stoppedAt = 0, giveUpAt = -1, cpuAtStop = 0;
    const int grace = !known || known->stopsWhenCancelled ? CancelGraceMs : 0;
    // Once the grace is over: time the helper spent waiting for a processor
    // is not its own, so on a busy machine a helper that is ready to run
    // keeps its chance to stop until it has run for the grace.
    const auto stillStopping = [&](qint64 cpuBefore) {
        return grace > 0 && helper.working() && helper.cpuMs() - cpuBefore < grace;
    };
    // Past the deadline a helper counts as hung once it has had the
    // deadline's processor time, or has taken none for a second and has no
    // thread ready to run; one that only waits for a processor is not, until
    // it has waited WaitingDeadlines deadlines.
    qint64 lastCpu = -1, lastCpuAt = 0;
    const auto hung = [&] {
        const qint64 cpu = helper.cpuMs();
        if (cpu != lastCpu) {
            lastCpu = cpu;
            lastCpuAt = clock.elapsed();
        }
        return cpu - cpuAtStart >= deadline ||
               (clock.elapsed() - lastCpuAt >= IdleHangMs && !helper.working()) ||
               clock.elapsed() >= WaitingDeadlines * deadline;
    };
    // The helper is killed before it is waited for, and waited for only so
    // long.
    const auto fail = [&](const QString& what) {
        helper.end();
        replaceCurrent();
        return failedSlide(path, format, declared, target, what);
    };
    for (;;) {
        if (!stopSent && cancelled && cancelled()) {
            memory.stop();
            stopSent = true;
            stoppedAt = clock.elapsed();
        }
        if (stopSent && giveUpAt < 0 && (begun || clock.elapsed() - stoppedAt >= BaseDeadlineMs)) {
            giveUpAt = clock.elapsed() + grace;
            cpuAtStop = helper.cpuMs();
        }
        if (giveUpAt >= 0 && clock.elapsed() >= giveUpAt && !stillStopping(cpuAtStop)) {
            replaceCurrent();
            qCInfo(lcPictures, "%s: stopped by ending its decode helper", qPrintable(path));
            DecodedPicture stopped;
            stopped.format = format;
            stopped.outcome = DecodeOutcome::Cancelled;
            stopped.reason = QStringLiteral("stopped by ending its decode helper");
            return stopped;
        }
        if (clock.elapsed() >= deadline && hung())
            return fail(QStringLiteral("did not finish within %1 s").arg(deadline / 1000.0));
        pollfd wait{helper.socket(), POLLIN, 0};
        // Past the grace or the deadline, the helper is looked at again in a
        // moment; while final rows may come, sooner, so that few are left to
        // copy once it replies.
        const qint64 left = (giveUpAt >= 0 ? giveUpAt : deadline) - clock.elapsed();
        const bool working = giveUpAt < 0 && (memory.prepare() || memory.copyFinalRows());
        const int pollMs = giveUpAt < 0 && memory.awaitingRows() ? RowPollMs : CancelPollMs;
        if (::poll(&wait, 1, working ? 0 : int(left > 0 ? qMin(left, qint64(pollMs)) : pollMs)) <=
            0)
            continue;
        Received received = receive(helper.socket());
        for (int fd : received.fds)
            ::close(fd);
        if (received.status == Received::Closed) {
            // It crashed, was ended, or closed its socket and lives on.
            const QString ending = helper.end();
            return fail(ending.isEmpty() ? QStringLiteral("closed its socket") : ending);
        }
        if (received.status == Received::Broken)
            return fail(QStringLiteral("sent a message that is broken or over %1 KiB")
                            .arg(MaxMessage / 1024));
        const Message message =
            received.fds.isEmpty() ? parseMessage(received.bytes, number, target, memory.capacity())
                                   : Message{};
        if (message.status == Message::Refused)
            return fail(QStringLiteral("sent a message that does not check out"));
        // A message of an earlier request, or a second size, is nothing the
        // decode waits for.
        if (message.status == Message::Stale || (message.kind == Kind::Size && begun)) {
            qCDebug(lcPictures, "%s: dropped a stale or repeated message of decode helper %lld",
                    qPrintable(path), pid);
            continue;
        }
        if (message.kind == Kind::Size) {
            begun = true;
            declared = message.declared;
            if (declared.isValid())
                memory.expect(target.pictureSize(declared));
            continue;
        }
        const Reply& reply = message.reply;
        DecodedPicture slide = reply.slide;
        if (reply.pixels.isValid()) {
            slide.picture = memory.picture(reply.pixels, target.devicePixelRatio);
            if (slide.picture.isNull())
                return failedSlide(path, format, declared, target,
                                   QStringLiteral("sent a picture there is no memory for"));
        }
        writeLog(pid, reply.log);
        // Beside its slide, and before the pipe can fill in a long show.
        helper.readLog();
        return slide;
    }
}
