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
// "--unconfined" starts it without the confinement. Every other file goes to
// the pictures library.

#include "DecodeHelper.h"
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

DecodedPicture misbehave(int fd, const QString& name, const DrawTarget& target,
                         const CancelCheck& cancelled) {
    using namespace std::chrono_literals;
    const QString kind = kindOf(name);
    if (kind == "crash")
        std::abort();
    if (kind == "hang")
        for (;;)
            std::this_thread::sleep_for(1h);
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
        slide.backend = probe();
        return slide;
    }
    if (kind == "stall") {
        while (!cancelled())
            std::this_thread::sleep_for(1ms);
        slide.cancelled = true;
        return slide;
    }
    if (kind == "slow")
        std::this_thread::sleep_for(20s);
    slide.picture = QImage(slide.decodedFor, QImage::Format_ARGB32_Premultiplied);
    slide.picture.fill(Qt::red);
    return slide;
}

bool ours(const QString& name) {
    static const QStringList kinds{"crash", "hang", "hog", "slow", "stall", "probe"};
    return kinds.contains(kindOf(name));
}

} // namespace

int main(int argc, char** argv) {
    DecodeHelper::Options options;
    options.decode = [](int fd, const QString& name, const DrawTarget& target, qint64 workingLimit,
                        const CancelCheck& cancelled) {
        return ours(name) ? misbehave(fd, name, target, cancelled)
                          : PictureDecoder::decodeOpened(fd, name, target, workingLimit, cancelled);
    };
    options.declaredSize = [](int fd, const QString& name) {
        return ours(name) ? sizeInFile(fd) : PictureDecoder::declaredSize(fd, name);
    };
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--unconfined") == 0)
            options.confine = false;
    return DecodeHelper::run(argc, argv, options);
}
