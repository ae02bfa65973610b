// SPDX-License-Identifier: MIT
#pragma once

#include "DecodedPicture.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

#include <optional>

// The messages between the program and its decode helper. They travel over a
// SOCK_SEQPACKET socket, one datagram each, the first byte naming the kind,
// then the request's number. The program sends a request with two
// descriptors: the opened picture file and the shared memory the helper
// writes the picture into. The helper answers with the declared size (or
// none) as soon as it has read the header, which also says that the decode
// has begun, then with the reply; both carry the request's number. Whatever
// the helper sends is outside input: the reader checks every field against
// the request before anything of it is used.
namespace HelperProtocol {

// The socket's descriptor number in the helper.
constexpr int SocketFd = 3;
// No message of either side is longer.
constexpr int MaxMessage = 64 * 1024;
// The shared memory: one page of control words, the pixels after it.
constexpr qint64 PixelsOffset = 4096;
// The control words, 32 bits each. The program sets StopWord to stop the
// decode. The helper may say in FinalRowsWord how many leading rows of the
// picture, FinalWidthWord pixels wide, it writes no more, so that the program
// can copy them while the rest is decoded; the reply says what was meant.
enum ControlWord { StopWord = 0, FinalWidthWord = 1, FinalRowsWord = 2 };
// The helper's exit code when an allocation fails at its memory limit.
constexpr int OutOfMemoryExit = 12;
// The longest format or backend name and log line a reply may carry, and
// the most log lines.
constexpr int MaxName = 64;
constexpr int MaxLogText = 2048;
constexpr int MaxLogLines = 8;

enum class Kind : quint8 { Request = 1, Size = 2, Reply = 3, Memory = 4 };

struct Request {
    // Rises with each request of a program; the helper's messages echo it.
    quint64 number = 0;
    // The file's name: its extension picks the format, and it names the
    // file in the log.
    QString name;
    DrawTarget target;
    qint64 workingLimit = 0;
    // The bytes of the shared memory, control page included.
    qint64 capacity = 0;
};

struct LogLine {
    QtMsgType type = QtInfoMsg;
    QString text;
};

struct Reply {
    // The slide without its picture.
    DecodedPicture slide;
    // The pixels in the shared memory: premultiplied ARGB, 4 bytes a pixel,
    // rows without padding; empty when there are none.
    QSize pixels;
    QList<LogLine> log;
};

// One message from the helper, as the reader found it.
struct Message {
    // Awaited: the message answers the request awaited and checks out.
    // Stale: it answers an earlier request and is not read further.
    // Refused: anything else.
    enum Status { Awaited, Stale, Refused } status = Refused;
    Kind kind = Kind::Reply;
    // Size: the header's size, before orientation; invalid when it declares
    // none.
    QSize declared;
    Reply reply;
};

// The bytes of the shared memory for a request drawn at `target`: enough
// for the largest picture it draws.
qint64 capacityFor(const DrawTarget& target);

QByteArray encode(const Request& request);
std::optional<Request> parseRequest(const QByteArray& bytes);
// The shared memory of `capacity` bytes that requests will hand over, sent
// with its descriptor ahead of them: the helper maps it and touches every
// page while it waits, so that the first picture's writes do not take a
// fault each. Nothing answers it.
QByteArray encodeMemory(qint64 capacity);
std::optional<qint64> parseMemory(const QByteArray& bytes);

// The helper's messages answering the request numbered `request`.
QByteArray encodeSize(quint64 request, const QSize& declared);
QByteArray encode(quint64 request, const Reply& reply);
// A message from the helper while the request numbered `awaited`, of
// `target` with shared memory of `capacity` bytes, is answered.
Message parseMessage(const QByteArray& bytes, quint64 awaited, const DrawTarget& target,
                     qint64 capacity);

// Text the helper sent (a log line, a name), as the program's log shows it:
// marked as the helper's with its `pid`, and without control, format or line
// separator characters, so that it can neither end the line nor pass for
// the program's own.
QString helperText(qint64 pid, const QString& text);

// Sends one message with up to two descriptors; false when the socket is
// gone. Never raises SIGPIPE.
bool send(int socket, const QByteArray& bytes, const int* fds = nullptr, int fdCount = 0);

// Receives one message and the descriptors that came with it.
struct Received {
    enum Status { Message, Closed, Broken } status = Broken;
    QByteArray bytes;
    QList<int> fds;
};
Received receive(int socket);

} // namespace HelperProtocol
