// SPDX-License-Identifier: MIT
// The picture decoding entry point on arbitrary file bytes. The first byte
// picks the extension the file is named with, the rest is the file. Whatever
// comes out must fit the memory bound it was given. With
// FUZZ_PICTURE_EXTENSIONS set it prints the extensions in the order of that
// byte, one a line, for fuzz/run's seeds, and ends.

#include "PictureDecoder.h"
#include "PictureFormats.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstdlib>
// Last: its macro would clash with names in the headers above.
#include "FuzzCheck.h"

namespace {

constexpr qint64 MemoryLimit = 64 * 1024 * 1024;

// Every extension of the table of formats, then one in capitals and one
// outside the table. FUZZ_PICTURE_EXTENSIONS=1 prints them, one a line, in
// this order, for fuzz/run's seeds.
const QStringList& extensions() {
    static const QStringList all = [] {
        QStringList list;
        for (const PictureFormat& format : PictureFormats::all())
            list += format.extensions;
        return list + QStringList{QStringLiteral("JPG"), QStringLiteral("txt")};
    }();
    return all;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    new QCoreApplication(*argc, *argv);
    if (qEnvironmentVariableIsSet("FUZZ_PICTURE_EXTENSIONS")) {
        for (const QString& extension : extensions())
            std::printf("%s\n", qPrintable(extension));
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const QString& extension = extensions()[data[0] % extensions().size()];
    const QString path = QDir::temp().filePath(QStringLiteral("fuzz_picture_%1.%2")
                                                   .arg(QCoreApplication::applicationPid())
                                                   .arg(extension));
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    check(file.write(reinterpret_cast<const char*>(data) + 1, qint64(size - 1)) ==
          qint64(size - 1));
    file.close();

    const DrawTarget target{{}, QSizeF(671, 350), 1};
    const DecodedPicture decoded = PictureDecoder::decode(path, target, MemoryLimit);
    check(decoded.picture.sizeInBytes() <= MemoryLimit);
    QFile::remove(path);
    return 0;
}
