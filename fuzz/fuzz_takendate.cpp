// SPDX-License-Identifier: MIT
// The taken-date reader on arbitrary file bytes: whatever the file claims,
// it reads no more than its bound, and a date it finds is a clock reading
// of years 1 to 9999.

#include "TakenDate.h"

#include <QByteArray>
// Last: its macro would clash with names in the headers above.
#include "FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    qint64 read = 0;
    const std::optional<qint64> date = TakenDate::fromPicture([&](qint64 offset, qint64 length) {
        check(offset >= 0 && length > 0);
        const QByteArray part = offset >= bytes.size() ? QByteArray() : bytes.mid(offset, length);
        read += part.size();
        return part;
    });
    check(read <= TakenDate::MaxBytes);
    constexpr qint64 YearOne = -62135596800, Year10000 = 253402300800;
    check(!date || (*date >= YearOne && *date < Year10000));
    return 0;
}
