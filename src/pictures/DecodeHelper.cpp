#include "DecodeHelper.h"

#include "HelperProtocol.h"
#include "PictureMemory.h"
#include "Sandbox.h"
#include "VipsDecoder.h"

#include <QMutex>

#include <atomic>
#include <cstring>
#include <new>

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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
    QLoggingCategory::setFilterRules(QStringLiteral("slideshow.pictures.info=true"));
    // What the libraries said as they started is no slide's.
    takeLog();
    // An allocation that fails at the address-space limit ends the helper
    // with a code the program reads as such.
    std::set_new_handler([] { ::_exit(OutOfMemoryExit); });
}

qint64 argument(int argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return QByteArray(argv[i + 1]).toLongLong();
    return 0;
}

// The control page of a request's shared memory, mapped while it decodes.
class ControlPage {
public:
    explicit ControlPage(int memory)
        : m_page(::mmap(nullptr, PixelsOffset, PROT_READ, MAP_SHARED, memory, 0)) {}
    ~ControlPage() {
        if (m_page != MAP_FAILED)
            ::munmap(m_page, PixelsOffset);
    }
    ControlPage(const ControlPage&) = delete;
    ControlPage& operator=(const ControlPage&) = delete;
    bool mapped() const { return m_page != MAP_FAILED; }
    // The program sets the first word to stop the decode.
    bool stopped() const {
        return static_cast<const std::atomic<quint32>*>(m_page)->load(std::memory_order_relaxed);
    }

private:
    void* m_page;
};

// The pixels of a request's shared memory, mapped writable while it decodes:
// the picture is made or copied there.
class SharedPixels {
public:
    SharedPixels(int memory, qint64 capacity)
        : m_bytes(size_t(qMax(qint64(0), capacity - PixelsOffset))),
          m_mapped(m_bytes == 0 ? MAP_FAILED
                                : ::mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_SHARED,
                                         memory, off_t(PixelsOffset))) {}
    // Unmapped before the reply: the program seals the memory against writes.
    ~SharedPixels() {
        if (m_mapped != MAP_FAILED)
            ::munmap(m_mapped, m_bytes);
    }
    SharedPixels(const SharedPixels&) = delete;
    SharedPixels& operator=(const SharedPixels&) = delete;

    uchar* data() const { return m_mapped == MAP_FAILED ? nullptr : static_cast<uchar*>(m_mapped); }
    size_t bytes() const { return m_mapped == MAP_FAILED ? 0 : m_bytes; }

private:
    size_t m_bytes;
    void* m_mapped;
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

Reply answer(const Request& request, int file, int memory, const DecodeHelper::Options& options,
             const QString& unconfined) {
    Reply reply;
    if (!unconfined.isEmpty()) {
        qCWarning(lcPictures, "%s: not decoded: the decode helper cannot confine itself (%s)",
                  qPrintable(request.name), qPrintable(unconfined));
        return reply;
    }
    const ControlPage control(memory);
    if (!control.mapped())
        return reply;
    // Sent even without a size: it tells the program the decode has begun.
    const QSize declared = options.declaredSize(file, request.name);
    send(SocketFd, encodeSize(declared.isEmpty() ? QSize() : declared));
    const SharedPixels pixels(memory, request.capacity);
    const PictureMemory::Landing landing(pixels.data(), pixels.bytes());
    Sandbox::limitAddressSpace(request.workingLimit);
    reply.slide = options.decode(file, request.name, request.target, request.workingLimit,
                                 [&control] { return control.stopped(); });
    const QImage picture = std::exchange(reply.slide.picture, {});
    if (picture.isNull())
        return reply;
    if (handOver(landing, picture))
        reply.pixels = picture.size();
    else
        qCWarning(lcPictures, "%s: the picture does not fit the shared memory",
                  qPrintable(request.name));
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
    const pid_t parent = pid_t(argument(argc, argv, "--parent"));
    if (parent != 0 && ::getppid() != parent)
        return 0;
    initialise();
    QString unconfined;
    if (options.confine) {
        QString notes;
        unconfined = Sandbox::confine(SocketFd, cap, &notes);
        if (!notes.isEmpty())
            qCInfo(lcPictures, "decode helper: confined; %s", qPrintable(notes));
    }
    for (;;) {
        Received received = receive(SocketFd);
        if (received.status != Received::Message)
            break;
        const std::optional<Request> request = parseRequest(received.bytes);
        if (request && received.fds.size() == 2) {
            Reply reply = answer(*request, received.fds[0], received.fds[1], options, unconfined);
            reply.log = takeLog();
            send(SocketFd, encode(reply));
        }
        for (int fd : received.fds)
            ::close(fd);
        if (!request || received.fds.size() != 2)
            break;
    }
    // No exit handlers: nothing of the process is worth tearing down.
    ::_exit(0);
}

} // namespace DecodeHelper
