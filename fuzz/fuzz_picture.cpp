// The picture decoding entry point on arbitrary file bytes. The first byte
// picks the extension the file is named with, the rest is the file. Whatever
// comes out must fit the memory bound it was given.

#include "PictureDecoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstdlib>
// Last: its macro would clash with names in the headers above.
#include "FuzzCheck.h"

namespace {

constexpr qint64 MemoryLimit = 64 * 1024 * 1024;
const char* const Extensions[] = {"jpg", "jpeg", "png", "bmp", "tif", "tiff", "gif", "JPG", "txt"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const char* extension = Extensions[data[0] % std::size(Extensions)];
    const QString path = QDir::temp().filePath(QStringLiteral("fuzz_picture_%1.%2")
                                                   .arg(QCoreApplication::applicationPid())
                                                   .arg(QLatin1StringView(extension)));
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
