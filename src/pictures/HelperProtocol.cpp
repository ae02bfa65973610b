// SPDX-License-Identifier: MIT
#include "HelperProtocol.h"

#include <QDataStream>
#include <QIODevice>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The layout QDataStream writes depends on the version set, so writers and readers all set this
// one before the first field.
constexpr auto StreamVersion = QDataStream::Qt_6_0;
// The longest side a header may declare that the slides keep.
constexpr int MaxSide = 1 << 24;
// The longest name of a picture file a request carries.
constexpr int MaxPath = 16 * 1024;

// The version has to be set before anything is streamed, and the kind goes first because the
// parsers read it before they know what follows.
void begin(QDataStream& out, HelperProtocol::Kind kind) {
    out.setVersion(StreamVersion);
    out << quint8(kind);
}

// A missing size, QSize(), travels as -1 x -1, which readSize takes back as missing.
void writeSize(QDataStream& out, const QSize& size) {
    out << qint32(size.width()) << qint32(size.height());
}

// A size that is either not there (QSize()) or of positive sides within
// MaxSide.
bool readSize(QDataStream& in, QSize& size) {
    // A read past the end yields 0, so a size cut short comes out with a zero side and is refused
    // below, with no look at the stream's status.
    qint32 width = 0, height = 0;
    in >> width >> height;
    size = QSize(width, height);
    // Only exactly -1 x -1 counts as missing; 0 x 0 or -1 x 5 falls through to the check of the
    // sides and fails it.
    if (size == QSize())
        return true;
    return width > 0 && height > 0 && width <= MaxSide && height <= MaxSide;
}

// The limit counts UTF-16 units, as left() does in encode, so a text cut there to the limit passes
// here.
bool readText(QDataStream& in, QString& text, int most) {
    in >> text;
    return in.status() == QDataStream::Ok && text.size() <= most;
}

// Bytes left over refuse a message just as missing ones do. The stream keeps its first error, so
// one check at the end covers all the reads before it.
bool finished(const QDataStream& in) {
    return in.status() == QDataStream::Ok && in.atEnd();
}

// Has to pass before the byte is used as a DecodeOutcome. NotMine is a known value here, but
// consistent() refuses it in a reply.
bool knownOutcome(quint8 value) {
    switch (DecodeOutcome(value)) {
    case DecodeOutcome::NoPicture:
    case DecodeOutcome::Decoded:
    case DecodeOutcome::PartlyDecoded:
    case DecodeOutcome::NotMine:
    case DecodeOutcome::NotDrawn:
    case DecodeOutcome::Undecodable:
    case DecodeOutcome::TooLarge:
    case DecodeOutcome::Cancelled:
        return true;
    }
    return false;
}

// QtFatalMsg is left out, so a reply with a line of that type is refused whole.
bool knownType(qint32 type) {
    return type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg || type == QtCriticalMsg;
}

// The reply is consistent with the request it answers and with its outcome:
// the sizes are the ones the target gives, the pixels fit the shared memory
// and are there exactly for a decoded picture.
bool consistent(const HelperProtocol::Reply& reply, const DrawTarget& target, qint64 capacity) {
    const DecodedPicture& slide = reply.slide;
    // The slide's drawn size is worked out again from its own size and the target, and the
    // helper's figure has to match it exactly. A drawn size without an own size is refused.
    if (slide.decodedFor.isValid() &&
        (!slide.ownSize.isValid() || slide.decodedFor != target.pictureSize(slide.ownSize)))
        return false;
    if (reply.pixels.isValid()) {
        if (reply.pixels != slide.decodedFor)
            return false;
        // Widened before multiplying: readSize allows sides up to 2^24, whose product with 4 is
        // 2^50, far past an int but well within 64 bits.
        const qint64 bytes = qint64(reply.pixels.width()) * reply.pixels.height() * 4;
        if (bytes > capacity - HelperProtocol::PixelsOffset)
            return false;
    }
    switch (slide.outcome) {
    case DecodeOutcome::Decoded:
    case DecodeOutcome::PartlyDecoded:
        return reply.pixels.isValid();
    // The header was read, so the size is known, but no pixels came of it.
    case DecodeOutcome::Undecodable:
        return slide.ownSize.isValid() && !reply.pixels.isValid();
    case DecodeOutcome::NoPicture:
    case DecodeOutcome::TooLarge:
        return !slide.ownSize.isValid() && !slide.decodedFor.isValid() && !reply.pixels.isValid();
    case DecodeOutcome::NotDrawn:
    case DecodeOutcome::Cancelled:
        return !reply.pixels.isValid();
    // The helper has no business answering with this, so it makes the reply inconsistent.
    case DecodeOutcome::NotMine:
        return false;
    }
    return false;
}

// Control (C0, C1), format (bidirectional overrides among them) and line or
// paragraph separator characters.
bool hidden(QChar c) {
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

namespace HelperProtocol {

qint64 capacityFor(const DrawTarget& target) {
    // A picture is never drawn larger than the area at the percentage, in
    // device pixels; one more for rounding.
    const double scale = target.devicePixelRatio * qMax(1.0, target.fit.percentage / 100.0);
    const double width = std::ceil(qMax(0.0, target.area.width()) * scale) + 1;
    const double height = std::ceil(qMax(0.0, target.area.height()) * scale) + 1;
    // Written as a negation so that NaN ends up here too. The memory is then the control page
    // alone, and consistent() refuses any reply with pixels for it; past this line the casts and
    // the product fit 64 bits.
    if (!(width < MaxSide && height < MaxSide))
        return PixelsOffset;
    return PixelsOffset + qint64(width) * qint64(height) * 4;
}

QByteArray encode(const Request& request) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    begin(out, Kind::Request);
    const DrawTarget& t = request.target;
    // parseRequest reads the fields in this order and with these widths; a change here needs the
    // same change there.
    out << request.number << request.name << t.fit.stretch << t.fit.keepAspect
        << qint32(t.fit.percentage) << t.area.width() << t.area.height() << t.devicePixelRatio
        << request.workingLimit << request.capacity;
    return bytes;
}

std::optional<Request> parseRequest(const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(StreamVersion);
    quint8 kind = 0;
    Request request;
    qint32 percentage = 0;
    double width = 0, height = 0;
    DrawTarget& t = request.target;
    in >> kind >> request.number;
    // The kind is checked first, so that a message of another kind is not read as a request.
    if (kind != quint8(Kind::Request) || !readText(in, request.name, MaxPath))
        return std::nullopt;
    in >> t.fit.stretch >> t.fit.keepAspect >> percentage >> width >> height >>
        t.devicePixelRatio >> request.workingLimit >> request.capacity;
    t.fit.percentage = percentage;
    t.area = QSizeF(width, height);
    // The ranges of the doubles are written as what must hold, then negated, so that NaN is
    // refused as well. An area of zero passes; a ratio of zero does not.
    if (!finished(in) || percentage < 1 || percentage > 1000 || !(width >= 0 && width < 1e6) ||
        !(height >= 0 && height < 1e6) || !(t.devicePixelRatio > 0 && t.devicePixelRatio <= 16) ||
        request.workingLimit <= 0 || request.capacity < PixelsOffset)
        return std::nullopt;
    return request;
}

QByteArray encodeMemory(qint64 capacity) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    begin(out, Kind::Memory);
    // No request number follows the kind here, unlike in the other messages.
    out << capacity;
    return bytes;
}

std::optional<qint64> parseMemory(const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(StreamVersion);
    quint8 kind = 0;
    qint64 capacity = 0;
    in >> kind >> capacity;
    if (kind != quint8(Kind::Memory) || !finished(in) || capacity < PixelsOffset)
        return std::nullopt;
    return capacity;
}

QByteArray encodeSize(quint64 request, const QSize& declared) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    begin(out, Kind::Size);
    out << request;
    writeSize(out, declared);
    return bytes;
}

QByteArray encode(quint64 request, const Reply& reply) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    begin(out, Kind::Reply);
    out << request;
    const DecodedPicture& s = reply.slide;
    writeSize(out, s.ownSize);
    writeSize(out, s.decodedFor);
    // Cut to the limits parseMessage checks, because one text too long would have the whole reply
    // refused.
    out << quint8(s.outcome) << s.reason.left(MaxLogText) << s.format.left(MaxName)
        << s.backend.left(MaxName);
    writeSize(out, reply.pixels);
    // The first lines are kept and later ones dropped. With every text at its limit a reply takes
    // 37234 bytes, at 2 bytes a character and 4 for each length, which stays below MaxMessage.
    const QList<LogLine> lines = reply.log.mid(0, MaxLogLines);
    out << qint32(lines.size());
    for (const LogLine& line : lines)
        out << qint32(line.type) << line.text.left(MaxLogText);
    return bytes;
}

Message parseMessage(const QByteArray& bytes, quint64 awaited, const DrawTarget& target,
                     qint64 capacity) {
    QDataStream in(bytes);
    in.setVersion(StreamVersion);
    quint8 kind = 0;
    quint64 number = 0;
    in >> kind >> number;
    // The status starts as Refused, so each early return below refuses the message unless it has
    // set another status.
    Message message;
    const bool known = kind == quint8(Kind::Size) || kind == quint8(Kind::Reply);
    // Requests and Memory messages only go to the helper, and a number above the awaited one
    // answers a request not yet sent.
    if (in.status() != QDataStream::Ok || !known || number > awaited)
        return message;
    if (number < awaited) {
        message.status = Message::Stale;
        return message;
    }
    message.kind = Kind(kind);
    if (message.kind == Kind::Size) {
        if (readSize(in, message.declared) && finished(in))
            message.status = Message::Awaited;
        return message;
    }
    Reply& reply = message.reply;
    DecodedPicture& s = reply.slide;
    if (!readSize(in, s.ownSize) || !readSize(in, s.decodedFor))
        return message;
    quint8 outcome = 0;
    in >> outcome;
    if (!knownOutcome(outcome) || !readText(in, s.reason, MaxLogText) ||
        !readText(in, s.format, MaxName) || !readText(in, s.backend, MaxName) ||
        !readSize(in, reply.pixels))
        return message;
    s.outcome = DecodeOutcome(outcome);
    qint32 lines = 0;
    in >> lines;
    // The count is checked before the loop, so it can neither be negative nor make the log grow
    // past MaxLogLines.
    if (in.status() != QDataStream::Ok || lines < 0 || lines > MaxLogLines)
        return message;
    for (qint32 i = 0; i < lines; ++i) {
        qint32 type = 0;
        LogLine line;
        in >> type;
        if (!knownType(type) || !readText(in, line.text, MaxLogText))
            return message;
        line.type = QtMsgType(type);
        reply.log.append(line);
    }
    // Only here does a reply become Awaited, after its last byte was read and its fields were held
    // against each other and the request.
    if (finished(in) && consistent(reply, target, capacity))
        message.status = Message::Awaited;
    return message;
}

QString helperText(qint64 pid, const QString& text) {
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text)
        if (!hidden(c))
            clean.append(c);
    // Both places are filled in one pass, so a "%1" or "%2" within the helper's text stays as it
    // is.
    return QStringLiteral("decode helper %1: %2").arg(QString::number(pid), clean);
}

bool send(int socket, const QByteArray& bytes, const int* fds, int fdCount) {
    iovec part{const_cast<char*>(bytes.constData()), size_t(bytes.size())};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    // Room for two descriptors, so fdCount must not exceed 2. The alignment is what the header
    // written into the buffer needs.
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    if (fdCount > 0) {
        header.msg_control = control;
        header.msg_controllen = CMSG_SPACE(fdCount * sizeof(int));
        cmsghdr* message = CMSG_FIRSTHDR(&header);
        message->cmsg_level = SOL_SOCKET;
        message->cmsg_type = SCM_RIGHTS;
        // The length leaves out the padding that CMSG_SPACE counts, since receive() derives the
        // number of descriptors from it. On 64-bit Linux one descriptor gives 20 here against 24
        // there.
        message->cmsg_len = CMSG_LEN(fdCount * sizeof(int));
        std::memcpy(CMSG_DATA(message), fds, fdCount * sizeof(int));
    }
    ssize_t sent;
    do
        sent = ::sendmsg(socket, &header, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    // A SOCK_SEQPACKET message goes out whole or not at all, so any other result is a failure.
    return sent == bytes.size();
}

Received receive(int socket) {
    Received received;
    received.bytes.resize(MaxMessage);
    iovec part{received.bytes.data(), size_t(received.bytes.size())};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    // Room for twice the descriptors send() passes; more than fit set MSG_CTRUNC, and the message
    // is refused below.
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t length;
    do
        length = ::recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
    while (length < 0 && errno == EINTR);
    // Descriptors are taken even from a message that is then refused, so
    // that none is left open.
    for (cmsghdr* message = length >= 0 ? CMSG_FIRSTHDR(&header) : nullptr; message;
         message = CMSG_NXTHDR(&header, message)) {
        if (message->cmsg_level != SOL_SOCKET || message->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (message->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(message) + i * sizeof(int), sizeof fd);
            // Nothing here closes the descriptors: they are the caller's to close, whatever the
            // status.
            received.fds.append(fd);
        }
    }
    // Zero is how recvmsg reports that the other end has closed, so an empty message would read as
    // Closed too.
    if (length == 0) {
        received.status = Received::Closed;
    } else if (length > 0 && !(header.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
        // A message cut short, in its bytes or its descriptors, does not get here and stays
        // Broken, as a failed call does.
        received.status = Received::Message;
        received.bytes.truncate(int(length));
    }
    if (received.status != Received::Message)
        received.bytes.clear();
    return received;
}

} // namespace HelperProtocol
