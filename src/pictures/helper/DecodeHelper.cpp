// SPDX-License-Identifier: MIT
#include "DecodeHelper.h"

#include "HelperProcess.h"
#include "HelperProtocol.h"
#include "PictureMemory.h"
#include "Sandbox.h"
#include "VipsDecoder.h"

#include <QMutex>

#include <atomic>
#include <cstring>
#include <new>
#include <thread>

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace HelperProtocol;

namespace {

// The log lines written since the last reply, from any thread; they go back
// to the program with the next reply.
QMutex logLock;
QList<LogLine> pendingLog;

void keepMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    const QMutexLocker lock(&logLock);
    if (pendingLog.size() < MaxLogLines)
        pendingLog.append({type, text});
}

QList<LogLine> takeLog() {
    const QMutexLocker lock(&logLock);
    return std::exchange(pendingLog, {});
}

// What the libraries set up once, done while files can still be opened:
// libvips starts, Qt reads its logging rules. Little CMS needs nothing: its
// profiles are made from memory.
void initialise() {
    qInstallMessageHandler(keepMessage);
    // libvips serves only its built-in PNG and TIFF loaders here. Its
    // loadable modules (ImageMagick, poppler, OpenSlide and more) would add
    // 50 ms and 4 MB to each helper's start and code no slide uses: under a
    // prefix that cannot hold a folder it finds none.
    qputenv("VIPSHOME", "/dev/null");
    VipsDecoder::initialise();
    // It looks only as it starts; the helper keeps the empty environment it
    // was started with.
    qunsetenv("VIPSHOME");
    QLoggingCategory::setFilterRules(QStringLiteral("slideshow.pictures.info=true"));
    // What the libraries said as they started is no slide's.
    takeLog();
    // An allocation that fails at the address-space limit ends the helper
    // with a code the program reads as such.
    std::set_new_handler([] { ::_exit(OutOfMemoryExit); });
    // A thread that has ended leaves its stack for the next one, its pages
    // touched: the first decode's shrink thread then starts on it instead
    // of faulting in a fresh one.
    std::thread([] {}).join();
}

// The kernel ignores a signal the first process of a pid namespace sends
// itself unless it has a handler: an abort() would end in a fault instead,
// and the processor limit would wait for its SIGKILL. The handler ends the
// helper with a code the program reads as that signal.
void endBySignal(int signal) {
    ::_exit(HelperProcess::SignalExit + signal);
}

qint64 argument(int argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return QByteArray(argv[i + 1]).toLongLong();
    return 0;
}

// The shared memory the program hands over with each request: the control
// page, then the pixels. The program hands over the same memory until it
// ends this helper, so it stays mapped from one request to the next and the
// pages written once are not faulted in again.
class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory() { unmap(); }
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Maps `memory` of `capacity` bytes, unless it is what is mapped already.
    bool map(int memory, qint64 capacity) {
        struct stat file {};
        if (::fstat(memory, &file) != 0 || capacity < PixelsOffset || file.st_size != capacity)
            return false;
        if (m_base != MAP_FAILED && file.st_dev == m_device && file.st_ino == m_inode)
            return true;
        unmap();
        m_base = ::mmap(nullptr, size_t(capacity), PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
        if (m_base == MAP_FAILED)
            return false;
        m_bytes = size_t(capacity);
        m_device = file.st_dev;
        m_inode = file.st_ino;
        return true;
    }
    bool stopped() const { return control()[StopWord].load(std::memory_order_relaxed); }
    // Where the rows written for good are counted, for the program to copy
    // them early; cleared by the program before each request.
    std::atomic<quint32>* finalRows() const {
        static_assert(FinalRowsWord == FinalWidthWord + 1, "the landing takes the two in turn");
        return control() + FinalWidthWord;
    }
    uchar* pixels() const {
        return m_bytes > size_t(PixelsOffset) ? static_cast<uchar*>(m_base) + PixelsOffset
                                              : nullptr;
    }
    size_t pixelBytes() const { return pixels() ? m_bytes - size_t(PixelsOffset) : 0; }
    // Writes each page of the pixels once, as they are, while no decode
    // waits: a page's first write costs a fault, under virtualisation one
    // of many µs, which populating the mapping ahead does not spare.
    void touch() const {
        volatile uchar* pixels = this->pixels();
        for (size_t at = 0; at < pixelBytes(); at += PictureMemory::SmallestPage)
            pixels[at] = pixels[at];
    }

private:
    std::atomic<quint32>* control() const { return static_cast<std::atomic<quint32>*>(m_base); }
    void unmap() {
        if (m_base != MAP_FAILED)
            ::munmap(m_base, m_bytes);
        m_base = MAP_FAILED;
    }

    void* m_base = MAP_FAILED;
    size_t m_bytes = 0;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

// Leaves the picture's rows in the shared memory, where the picture was not
// made there; false when it does not fit.
bool handOver(const PictureMemory::Landing& landing, const QImage& picture) {
    if (landing.made(picture))
        return true;
    const qint64 row = qint64(picture.width()) * 4;
    if (!landing.data() || picture.format() != QImage::Format_ARGB32_Premultiplied ||
        row * picture.height() > qint64(landing.bytes()))
        return false;
    // A picture made from the landed one may lie in the same memory, but
    // never before its start and never with shorter rows: each row moves
    // down or stays, and rows moved in order are read before they are
    // overwritten.
    for (int y = 0; y < picture.height(); ++y)
        std::memmove(landing.data() + y * row, picture.constScanLine(y), size_t(row));
    return true;
}

Reply answer(const Request& request, int file, int memory, SharedMemory& shared,
             const DecodeHelper::Options& options, const QString& unconfined) {
    Reply reply;
    if (!unconfined.isEmpty()) {
        qCWarning(lcPictures, "%s: not decoded: the decode helper cannot confine itself (%s)",
                  qPrintable(request.name), qPrintable(unconfined));
        return reply;
    }
    if (!shared.map(memory, request.capacity))
        return reply;
    // Sent even without a size: it tells the program the decode has begun.
    const QSize declared = options.declaredSize(file, request.name);
    send(SocketFd, encodeSize(request.number, declared.isEmpty() ? QSize() : declared));
    const PictureMemory::Landing landing(shared.pixels(), shared.pixelBytes(), shared.finalRows());
    Sandbox::limitAddressSpace(request.workingLimit);
    reply.slide = options.decode(file, request, [&shared] { return shared.stopped(); });
    const QImage picture = std::exchange(reply.slide.picture, {});
    const bool decoded = reply.slide.outcome == DecodeOutcome::Decoded ||
                         reply.slide.outcome == DecodeOutcome::PartlyDecoded;
    if (!decoded)
        return reply;
    if (!picture.isNull() && handOver(landing, picture)) {
        reply.pixels = picture.size();
    } else {
        reply.slide.outcome = DecodeOutcome::Undecodable;
        reply.slide.reason = picture.isNull()
                                 ? QStringLiteral("no memory for the picture")
                                 : QStringLiteral("the picture does not fit the shared memory");
        qCWarning(lcPictures, "%s: %s", qPrintable(request.name), qPrintable(reply.slide.reason));
    }
    return reply;
}

} // namespace

namespace DecodeHelper {

int run(int argc, char** argv, const Options& options) {
    // Nothing of the program's but the socket and the standard descriptors;
    // before the libraries open their own, which must stay.
    ::close_range(SocketFd + 1, ~0U, 0);
    // Before anything starts threads, which inherit it.
    ::setpriority(PRIO_PROCESS, 0, 19);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const qint64 cap = argument(argc, argv, "--limit");
    // Outside its pid namespace the parent has no pid (getppid() is 0);
    // the program set the death signal before execve() then.
    const pid_t parent = pid_t(argument(argc, argv, "--parent"));
    if (parent != 0 && ::getppid() != 0 && ::getppid() != parent)
        return 0;
    if (::getpid() == 1)
        for (int signal : {SIGABRT, SIGXCPU})
            ::signal(signal, endBySignal);
    initialise();
    QString unconfined;
    if (options.confine) {
        QString notes;
        unconfined = Sandbox::confine(SocketFd, cap, &notes);
        if (!notes.isEmpty())
            qCInfo(lcPictures, "decode helper: confined; %s", qPrintable(notes));
    }
    SharedMemory shared;
    for (;;) {
        Received received = receive(SocketFd);
        if (received.status != Received::Message)
            break;
        const std::optional<Request> request = parseRequest(received.bytes);
        const std::optional<qint64> memory = request ? std::nullopt : parseMemory(received.bytes);
        const bool asked = request && received.fds.size() == 2;
        const bool handed = memory && received.fds.size() == 1;
        if (asked) {
            Reply reply =
                answer(*request, received.fds[0], received.fds[1], shared, options, unconfined);
            reply.log = takeLog();
            send(SocketFd, encode(request->number, reply));
        } else if (handed && shared.map(received.fds[0], *memory)) {
            shared.touch();
        }
        for (int fd : received.fds)
            ::close(fd);
        if (!asked && !handed)
            break;
    }
    // No exit handlers: nothing of the process is worth tearing down.
    ::_exit(0);
}

} // namespace DecodeHelper
