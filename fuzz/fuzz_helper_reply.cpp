// SPDX-License-Identifier: MIT
// The program's reader of the decode helper's messages on arbitrary bytes:
// the first byte picks the request they answer, the second its number.
// Whatever the reader takes must answer that request, be consistent with it
// (sizes from the target, pixels within the shared memory and there exactly
// for a decoded picture, a known outcome, bounded texts) and must read back
// the same once written again; a message of an earlier request is stale
// and of a later one refused.

#include "HelperProtocol.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
// Last: its macro would clash with names in the headers above.
#include "FuzzCheck.h"

namespace {

DrawTarget targetFor(std::uint8_t pick) {
    DrawTarget target;
    target.area = (pick & 1) ? QSizeF(671, 350) : QSizeF(1920, 1080);
    target.devicePixelRatio = (pick & 2) ? 1.5 : 1;
    target.fit.stretch = pick & 4;
    target.fit.keepAspect = !(pick & 8);
    target.fit.percentage = (pick & 16) ? 80 : 100;
    return target;
}

void sameReply(const HelperProtocol::Reply& a, const HelperProtocol::Reply& b) {
    check(a.slide.ownSize == b.slide.ownSize && a.slide.decodedFor == b.slide.decodedFor);
    check(a.slide.outcome == b.slide.outcome && a.slide.reason == b.slide.reason);
    check(a.slide.format == b.slide.format && a.slide.backend == b.slide.backend);
    check(a.pixels == b.pixels && a.log.size() == b.log.size());
    for (qsizetype i = 0; i < a.log.size(); ++i)
        check(a.log[i].type == b.log[i].type && a.log[i].text == b.log[i].text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const DrawTarget target = targetFor(data[0]);
    const quint64 awaited = data[1];
    // Now and then a memory smaller than the target needs.
    const qint64 capacity =
        (data[0] & 32) ? HelperProtocol::PixelsOffset + 4096 : HelperProtocol::capacityFor(target);
    const QByteArray bytes(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    using HelperProtocol::Message;
    const Message message = HelperProtocol::parseMessage(bytes, awaited, target, capacity);
    // The number follows the kind byte, big-endian.
    quint64 number = 0;
    for (qsizetype i = 1; i < 9 && i < bytes.size(); ++i)
        number = number << 8 | quint8(bytes[i]);
    if (message.status == Message::Stale)
        check(bytes.size() >= 9 && number < awaited);
    if (message.status != Message::Awaited)
        return 0;
    check(number == awaited);
    if (message.kind == HelperProtocol::Kind::Size) {
        const Message again = HelperProtocol::parseMessage(
            HelperProtocol::encodeSize(awaited, message.declared), awaited, target, capacity);
        check(again.status == Message::Awaited && again.declared == message.declared);
        return 0;
    }
    const HelperProtocol::Reply& reply = message.reply;
    const DecodedPicture& slide = reply.slide;
    check(!slide.decodedFor.isValid() || slide.decodedFor == target.pictureSize(slide.ownSize));
    check(!slide.transparent() || slide.ownSize.isValid());
    check(slide.outcome != DecodeOutcome::NotMine);
    const bool decoded =
        slide.outcome == DecodeOutcome::Decoded || slide.outcome == DecodeOutcome::PartlyDecoded;
    check(reply.pixels.isValid() == decoded);
    if (reply.pixels.isValid()) {
        check(reply.pixels == slide.decodedFor);
        check(HelperProtocol::PixelsOffset +
                  qint64(reply.pixels.width()) * reply.pixels.height() * 4 <=
              capacity);
    }
    check(slide.format.size() <= HelperProtocol::MaxName &&
          slide.backend.size() <= HelperProtocol::MaxName &&
          slide.reason.size() <= HelperProtocol::MaxLogText);
    check(reply.log.size() <= HelperProtocol::MaxLogLines);
    // Whatever the helper wrote, its text reaches the log on one line.
    for (const HelperProtocol::LogLine& line : reply.log)
        for (const QChar c : HelperProtocol::helperText(1, line.text))
            check(c != u'\n' && c != u'\r' && c.category() != QChar::Other_Control);
    const Message again = HelperProtocol::parseMessage(HelperProtocol::encode(awaited, reply),
                                                       awaited, target, capacity);
    check(again.status == Message::Awaited);
    sameReply(again.reply, reply);
    // The same reply is stale for the next request.
    check(HelperProtocol::parseMessage(HelperProtocol::encode(awaited, reply), awaited + 1, target,
                                       capacity)
              .status == Message::Stale);
    return 0;
}
