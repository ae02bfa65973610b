#include "DecodeHelper.h"

#include "HelperProtocol.h"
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
// libvips loads its modules, Qt reads its logging rules. Little CMS needs
// nothing: its profiles are made from memory.
void initialise() {
    qInstallMessageHandler(keepMessage);
    // libvips serves only its built-in PNG and TIFF loaders here. Its
    // loadable modules (ImageMagick, poppler, OpenSlide and more) would add
    // 50 ms and 4 MB to each helper's start and code no slide uses: under a
    // prefix that cannot hold a folder it finds none.
    qputenv("VIPSHOME", "/dev/null");
    VipsDecoder::initialise();
    QLoggingCategory::setFilterRules(QStringLiteral("slideshow.pictures.info=true"));
    // What the plugins said of the empty buffers is no slide's.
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

// Copies the picture's rows into the shared memory; false when it does not
// fit or cannot be mapped.
bool writePixels(int memory, qint64 capacity, const QImage& picture) {
    const qint64 row = qint64(picture.width()) * 4;
    const qint64 bytes = row * picture.height();
    if (picture.format() != QImage::Format_ARGB32_Premultiplied || bytes > capacity - PixelsOffset)
        return false;
    void* mapped =
        ::mmap(nullptr, size_t(bytes), PROT_WRITE, MAP_SHARED, memory, off_t(PixelsOffset));
    if (mapped == MAP_FAILED)
        return false;
    auto* out = static_cast<uchar*>(mapped);
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(out + y * row, picture.constScanLine(y), size_t(row));
    // Unmapped before the reply: the program seals the memory against writes.
    ::munmap(mapped, size_t(bytes));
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
    Sandbox::limitAddressSpace(request.workingLimit);
    reply.slide = options.decode(file, request.name, request.target, request.workingLimit,
                                 [&control] { return control.stopped(); });
    QImage picture = std::exchange(reply.slide.picture, {});
    if (!picture.isNull()) {
        if (writePixels(memory, request.capacity, picture))
            reply.pixels = picture.size();
        else
            qCWarning(lcPictures, "%s: the picture does not fit the shared memory",
                      qPrintable(request.name));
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
