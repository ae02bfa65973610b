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
// and, below, helpers that lie to the program on purpose. "--unconfined"
// starts it without the confinement. Every other file goes to the pictures
// library.

#include "DecodeHelper.h"
#include "HelperProtocol.h"
#include "PictureDecoder.h"

#include <QFileInfo>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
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
namespace {

const QStringList hostileKinds{"lie",   "unknown",   "badsize",   "stale",  "future",
                               "twice", "oversized", "truncated", "closes", "mute",
                               "spin",  "huge",      "noisy"};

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

int main(int argc, char** argv) {
    DecodeHelper::Options options;
    options.decode = [](int fd, const HelperProtocol::Request& request,
                        const CancelCheck& cancelled) {
        const QString kind = kindOf(request.name);
        if (hostileKinds.contains(kind))
            return hostile(fd, request);
        return ours(request.name) ? misbehave(fd, request.name, request.target, cancelled)
                                  : PictureDecoder::decodeOpened(fd, request.name, request.target,
                                                                 request.workingLimit, cancelled);
    };
    options.declaredSize = [](int fd, const QString& name) {
        if (kindOf(name) == "mute")
            hang();
        return ours(name) || hostileKinds.contains(kindOf(name))
                   ? sizeInFile(fd)
                   : PictureDecoder::declaredSize(fd, name);
    };
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--unconfined") == 0)
            options.confine = false;
    return DecodeHelper::run(argc, argv, options);
}
