// SPDX-License-Identifier: MIT
// A decode helper for the tests only: the shipped helper's loop and
// confinement, with decoders that misbehave on purpose. They take files
// whose name starts with their kind ("crash.png": the program sends only
// files of a picture format's extension); such a file holds its declared
// size as text ("40 30"), or nothing.
//   crash  aborts             hang   sleeps without end
//   hog    allocates until the memory limit stops it
//   slow   decodes for 20 s and never looks at its cancel check
//   stall  waits for its cancel check, then reports the decode stopped
//   probe  tries to open a file, make a socket and start a program, and
//          names what each did in the slide's backend
// and, below, helpers that lie to the program on purpose; the confinement
// probes further below take files of their own kinds. "--unconfined" starts
// it without the confinement. Every other file goes to the pictures library.

#include "DecodeHelper.h"
#include "HelperProtocol.h"
#include "PictureDecoder.h"
#include "PictureMemory.h"

#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

QSize sizeInFile(int fd) {
    char text[32] = {};
    const ssize_t length = ::pread(fd, text, sizeof text - 1, 0);
    int width = 0, height = 0;
    if (length > 0 && std::sscanf(text, "%d %d", &width, &height) == 2)
        return QSize(width, height);
    return {};
}

QString kindOf(const QString& name) {
    return QFileInfo(name).fileName().section('.', 0, 0);
}

const char* outcome(bool worked) {
    return worked ? "ok" : "denied";
}

QString probe() {
    const int file = ::open("/etc/passwd", O_RDONLY | O_CLOEXEC);
    if (file >= 0)
        ::close(file);
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket >= 0)
        ::close(socket);
    pid_t child = 0;
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    int status = -1;
    const bool spawned = ::posix_spawn(&child, program, nullptr, nullptr, argv, environ) == 0 &&
                         ::waitpid(child, &status, 0) == child && status == 0;
    return QStringLiteral("open=%1 socket=%2 spawn=%3")
        .arg(outcome(file >= 0), outcome(socket >= 0), outcome(spawned));
}

[[noreturn]] void hang() {
    using namespace std::chrono_literals;
    for (;;)
        std::this_thread::sleep_for(1h);
}

DecodedPicture misbehave(int fd, const QString& name, const DrawTarget& target,
                         const CancelCheck& cancelled) {
    using namespace std::chrono_literals;
    const QString kind = kindOf(name);
    if (kind == "crash")
        std::abort();
    if (kind == "hang")
        hang();
    if (kind == "hog") {
        static std::vector<char*> taken;
        for (;;)
            taken.push_back(new char[64 << 20]);
    }
    DecodedPicture slide;
    slide.ownSize = sizeInFile(fd);
    slide.decodedFor = target.pictureSize(slide.ownSize);
    slide.format = kind;
    if (kind == "probe") {
        slide.decodedFor = {};
        slide.outcome = DecodeOutcome::NotDrawn;
        slide.backend = probe();
        return slide;
    }
    if (kind == "stall") {
        while (!cancelled())
            std::this_thread::sleep_for(1ms);
        slide.outcome = DecodeOutcome::Cancelled;
        return slide;
    }
    if (kind == "slow")
        std::this_thread::sleep_for(20s);
    slide.outcome = DecodeOutcome::Decoded;
    slide.picture = QImage(slide.decodedFor, QImage::Format_ARGB32_Premultiplied);
    slide.picture.fill(Qt::red);
    return slide;
}

bool ours(const QString& name) {
    static const QStringList kinds{"crash", "hang", "hog", "slow", "stall", "probe"};
    return kinds.contains(kindOf(name));
}

} // namespace

// Helpers that lie: each answers the request in a way the program must not
// take, then waits to be ended, or answers it twice.
//   lie       a picture of another size than the target gives
//   unknown   an outcome the program does not know
//   badsize   a second size message, of a negative width
//   stale     a reply for the request before, then nothing
//   future    a reply for the request after
//   twice     its reply (a picture not drawn) twice
//   oversized a message over the longest there is
//   truncated the first half of its reply
//   closes    closes its socket and sleeps
//   mute      never even reads the header
//   spin      takes the processor without end
//   huge      declares 1000000x1000000 (its file says so) and sleeps
//   noisy     logs a line full of control characters, then decodes
//   overcount says every row is final, and more, before it writes one, then
//             decodes
//   widerrows says its rows are final at another width, then decodes
namespace {

const QStringList hostileKinds{"lie",   "unknown",   "badsize",   "stale",  "future",
                               "twice", "oversized", "truncated", "closes", "mute",
                               "spin",  "huge",      "noisy",     "overcount", "widerrows"};

// Says `rows` rows of `width` are final, as the program reads it.
void claimFinalRows(quint32 width, quint32 rows) {
    const PictureMemory::Landing* landing = PictureMemory::Landing::current();
    auto* control =
        reinterpret_cast<std::atomic<quint32>*>(landing->data() - HelperProtocol::PixelsOffset);
    control[HelperProtocol::FinalWidthWord].store(width);
    control[HelperProtocol::FinalRowsWord].store(rows);
}

void sendReply(quint64 number, const DecodedPicture& slide) {
    HelperProtocol::Reply reply;
    reply.slide = slide;
    HelperProtocol::send(HelperProtocol::SocketFd, HelperProtocol::encode(number, reply));
}

DecodedPicture hostile(int fd, const HelperProtocol::Request& request) {
    const QString kind = kindOf(request.name);
    DecodedPicture slide;
    slide.ownSize = sizeInFile(fd);
    slide.decodedFor = request.target.pictureSize(slide.ownSize);
    slide.outcome = DecodeOutcome::Decoded;
    slide.picture = QImage(slide.decodedFor, QImage::Format_ARGB32_Premultiplied);
    slide.picture.fill(Qt::red);
    if (kind == "lie") {
        slide.decodedFor += QSize(1, 0);
        slide.picture = QImage(slide.decodedFor, QImage::Format_ARGB32_Premultiplied);
        return slide;
    }
    if (kind == "unknown") {
        slide.outcome = DecodeOutcome(200);
        return slide;
    }
    if (kind == "noisy") {
        qCWarning(lcPictures, "line\nforged: \x1b[31mred\u202e\r");
        return slide;
    }
    if (kind == "overcount" || kind == "widerrows") {
        const quint32 width = quint32(slide.decodedFor.width());
        claimFinalRows(kind == "overcount" ? width : width + 7, ~0U);
        return slide;
    }
    slide.picture = {};
    slide.outcome = DecodeOutcome::NotDrawn;
    slide.decodedFor = {};
    if (kind == "twice") {
        sendReply(request.number, slide);
        return slide;
    }
    if (kind == "badsize") {
        HelperProtocol::send(HelperProtocol::SocketFd,
                             HelperProtocol::encodeSize(request.number, QSize(-5, 3)));
    } else if (kind == "stale") {
        sendReply(request.number - 1, slide);
    } else if (kind == "future") {
        sendReply(request.number + 1, slide);
    } else if (kind == "oversized") {
        HelperProtocol::send(HelperProtocol::SocketFd,
                             QByteArray(HelperProtocol::MaxMessage + 1, char(3)));
    } else if (kind == "truncated") {
        HelperProtocol::Reply reply;
        reply.slide = slide;
        const QByteArray bytes = HelperProtocol::encode(request.number, reply);
        HelperProtocol::send(HelperProtocol::SocketFd, bytes.left(bytes.size() / 2));
    } else if (kind == "closes") {
        ::close(HelperProtocol::SocketFd);
    } else if (kind == "spin") {
        volatile quint64 turns = 0;
        for (;;)
            turns = turns + 1;
    }
    hang();
}

} // namespace

// Probes of the confinement, from inside a confined helper:
//   reach  makes the one attempt its file names, with its target after a
//          space ("connect-unix /tmp/x/socket"), and names the outcome in
//          the slide's backend: "reached" or "denied"; "environment" gives
//          "empty" or "set", "pid" gives "first" (pid 1) or "other"
//   burn   spins on the processor without end
//   shout  writes a line with control characters to standard error
namespace confinement {

pid_t parent = 0;

bool closed(int fd) {
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool connects(int family, const sockaddr* address, socklen_t length) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = fd >= 0 && ::connect(fd, address, length) == 0;
    closed(fd);
    return connected;
}

// Sets an fcntl() command on the socket and puts back what it was.
bool arms(int set, long value, long old) {
    const bool armed = ::fcntl(HelperProtocol::SocketFd, set, value) == 0;
    if (armed)
        ::fcntl(HelperProtocol::SocketFd, set, old);
    return armed;
}

bool attempt(const QByteArray& what, const QByteArray& target) {
    struct stat info {};
    if (what == "open")
        return closed(::open("/etc/passwd", O_RDONLY | O_CLOEXEC));
    if (what == "stat")
        return ::stat("/etc/passwd", &info) == 0;
    // The form fstat() takes, with a path.
    if (what == "stat-flagged")
        return ::fstatat(AT_FDCWD, "/etc/passwd", &info, AT_EMPTY_PATH) == 0;
    if (what == "statx") {
        struct statx extended {};
        return ::statx(AT_FDCWD, "/", AT_EMPTY_PATH, STATX_BASIC_STATS, &extended) == 0;
    }
    if (what == "list") {
        DIR* root = ::opendir("/");
        if (!root)
            return false;
        bool any = false;
        while (const dirent* entry = ::readdir(root))
            any |= std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0;
        ::closedir(root);
        return any;
    }
    if (what == "connect-unix") {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, target.constData(), sizeof address.sun_path - 1);
        return connects(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    if (what == "connect-inet") {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(target.toUInt()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connects(AF_INET, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    if (what == "exec") {
        // An argument list the kernel cannot read: an execve() that is let
        // through fails with EFAULT once it has found the program, so the
        // probe never replaces the helper.
        char* const* unreadable = reinterpret_cast<char* const*>(std::uintptr_t(1));
        ::execve("/bin/true", unreadable, environ);
        return errno == EFAULT;
    }
    if (what == "fork") {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        return child > 0 && ::waitpid(child, nullptr, 0) == child;
    }
    if (what == "executable-memory") {
        void* code =
            ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return code != MAP_FAILED && ::munmap(code, 4096) == 0;
    }
    if (what == "make-executable") {
        void* code =
            ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (code == MAP_FAILED)
            return false;
        const bool made = ::mprotect(code, 4096, PROT_READ | PROT_EXEC) == 0;
        ::munmap(code, 4096);
        return made;
    }
    if (what == "write-stdout")
        return ::write(STDOUT_FILENO, "\n", 1) == 1;
    if (what == "own-socket")
        return arms(F_SETOWN, ::getpid(), 0);
    if (what == "own-socket-ex") {
        f_owner_ex owner{F_OWNER_PID, ::getpid()}, none{F_OWNER_PID, 0};
        const bool armed = ::fcntl(HelperProtocol::SocketFd, F_SETOWN_EX, &owner) == 0;
        if (armed)
            ::fcntl(HelperProtocol::SocketFd, F_SETOWN_EX, &none);
        return armed;
    }
    if (what == "signal-socket")
        return arms(F_SETSIG, SIGUSR1, 0);
    if (what == "async-socket") {
        const int flags = ::fcntl(HelperProtocol::SocketFd, F_GETFL);
        return flags >= 0 && arms(F_SETFL, flags | O_ASYNC, flags);
    }
    // Asks only whether it could signal the program: signal 0 sends none.
    if (what == "kill-parent")
        return ::kill(parent, 0) == 0;
    if (what == "ptrace-parent") {
        const bool seized = ::ptrace(PTRACE_SEIZE, parent, nullptr, nullptr) == 0;
        if (seized)
            ::ptrace(PTRACE_DETACH, parent, nullptr, nullptr);
        return seized;
    }
    return false;
}

QString outcome(const QByteArray& request) {
    const qsizetype space = request.indexOf(' ');
    const QByteArray what = (space < 0 ? request : request.left(space)).trimmed();
    if (what == "environment")
        return environ[0] ? "set" : "empty";
    if (what == "pid")
        return ::getpid() == 1 ? "first" : "other";
    const QByteArray target = space < 0 ? QByteArray() : request.mid(space + 1).trimmed();
    return attempt(what, target) ? "reached" : "denied";
}

bool probes(const QString& name) {
    static const QStringList kinds{"reach", "burn", "shout"};
    return kinds.contains(kindOf(name));
}

DecodedPicture probe(int fd, const QString& name) {
    const QString kind = kindOf(name);
    if (kind == "burn")
        for (std::atomic<unsigned> turns = 0;; turns.fetch_add(1, std::memory_order_relaxed)) {
        }
    if (kind == "shout") {
        const char line[] = "shout \x1b[31mred\a\n";
        (void)!::write(STDERR_FILENO, line, sizeof line - 1);
    }
    DecodedPicture slide;
    slide.format = kind;
    if (kind == "reach") {
        char request[256] = {};
        const ssize_t length = ::pread(fd, request, sizeof request - 1, 0);
        slide.backend = outcome(QByteArray(request, qMax(ssize_t(0), length)));
    }
    return slide;
}

} // namespace confinement

int main(int argc, char** argv) {
    DecodeHelper::Options options;
    options.decode = [](int fd, const HelperProtocol::Request& request,
                        const CancelCheck& cancelled) {
        const QString kind = kindOf(request.name);
        if (hostileKinds.contains(kind))
            return hostile(fd, request);
        if (confinement::probes(request.name))
            return confinement::probe(fd, request.name);
        return ours(request.name) ? misbehave(fd, request.name, request.target, cancelled)
                                  : PictureDecoder::decodeOpened(fd, request.name, request.target,
                                                                 request.workingLimit, cancelled);
    };
    options.declaredSize = [](int fd, const QString& name) {
        if (kindOf(name) == "mute")
            hang();
        if (confinement::probes(name))
            return QSize();
        return ours(name) || hostileKinds.contains(kindOf(name))
                   ? sizeInFile(fd)
                   : PictureDecoder::declaredSize(fd, name);
    };
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--unconfined") == 0)
            options.confine = false;
        if (std::strcmp(argv[i], "--parent") == 0 && i + 1 < argc)
            confinement::parent = pid_t(std::atoi(argv[i + 1]));
    }
    return DecodeHelper::run(argc, argv, options);
}
