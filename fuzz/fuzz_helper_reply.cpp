// SPDX-License-Identifier: MIT
// The program's reader of the decode helper's messages on arbitrary bytes:
// the first byte picks the request they answer. Whatever the reader takes
// must be consistent with that request (sizes from the target, pixels
// within the shared memory, bounded texts) and must read back the same
// once written again.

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
    check(a.slide.transparent == b.slide.transparent && a.slide.cancelled == b.slide.cancelled);
    check(a.slide.format == b.slide.format && a.slide.backend == b.slide.backend);
    check(a.pixels == b.pixels && a.log.size() == b.log.size());
    for (qsizetype i = 0; i < a.log.size(); ++i)
        check(a.log[i].type == b.log[i].type && a.log[i].text == b.log[i].text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const DrawTarget target = targetFor(data[0]);
    // Now and then a memory smaller than the target needs.
    const qint64 capacity =
        (data[0] & 32) ? HelperProtocol::PixelsOffset + 4096 : HelperProtocol::capacityFor(target);
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const auto message = HelperProtocol::parseMessage(bytes, target, capacity);
    if (!message)
        return 0;
    if (message->kind == HelperProtocol::Kind::Size) {
        const auto again = HelperProtocol::parseMessage(
            HelperProtocol::encodeSize(message->declared), target, capacity);
        check(again && again->declared == message->declared);
        return 0;
    }
    const HelperProtocol::Reply& reply = message->reply;
    const DecodedPicture& slide = reply.slide;
    check(!slide.decodedFor.isValid() || slide.decodedFor == target.pictureSize(slide.ownSize));
    check(!slide.transparent || slide.ownSize.isValid());
    if (reply.pixels.isValid()) {
        check(reply.pixels == slide.decodedFor && !slide.transparent && !slide.cancelled);
        check(HelperProtocol::PixelsOffset +
                  qint64(reply.pixels.width()) * reply.pixels.height() * 4 <=
              capacity);
    }
    check(slide.format.size() <= HelperProtocol::MaxName &&
          slide.backend.size() <= HelperProtocol::MaxName);
    check(reply.log.size() <= HelperProtocol::MaxLogLines);
    const auto again =
        HelperProtocol::parseMessage(HelperProtocol::encode(reply), target, capacity);
    check(again.has_value());
    sameReply(again->reply, reply);
    return 0;
}
