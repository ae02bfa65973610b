// SPDX-License-Identifier: MIT
// Makes the benchmark's photo set: a few distinct generated photos written
// once and hard-linked under many names, plus some PNG and TIFF pictures.
// Writes the stamp last, so an interrupted run is redone.

#include "PhotoPainter.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QSize>
#include <cstdio>
#include <unistd.h>

namespace {

// Fills three folders under the output folder. PhotoPainter paints each distinct JPEG once into
// masters, and place() then puts it under its many names in all, the first few of them also in
// small. The PNG and TIFF pictures are painted straight into all and placed in small from there.
// The old stamp goes first and the new one is written at the very end, so each failure on the way
// returns without a stamp. A size that is not two parts around an x comes back as an invalid
// QSize, which main() turns away.
QSize parseSize(const QString& text) {
    const QStringList parts = text.split(u'x');
    if (parts.size() != 2)
        return {};
    return {parts[0].toInt(), parts[1].toInt()};
}

// QImageWriter takes the format from the path's suffix, so the same call serves jpg, png and tif.
// A failure is printed here, and the callers only have to stop.
bool write(const QImage& image, const QString& path) {
    QImageWriter writer(path);
    writer.setQuality(90);
    if (writer.write(image))
        return true;
    std::fprintf(stderr, "bench_photoset: cannot write %s: %s\n", qPrintable(path),
                 qPrintable(writer.errorString()));
    return false;
}

// A hard link keeps the disk use of ten photos; a copy where links fail.
bool place(const QString& source, const QString& target) {
    // Both link() and QFile::copy() refuse a target that exists, so an old one has to go first.
    QFile::remove(target);
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    return QFile::copy(source, target);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Makes the benchmark photo set."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("Output folder."));
    const QCommandLineOption jpegSize(QStringLiteral("jpeg"),
                                      QStringLiteral("JPEG size WxH; every other one upright."),
                                      QStringLiteral("size"), QStringLiteral("6000x4000"));
    const QCommandLineOption count(QStringLiteral("count"), QStringLiteral("JPEG names."),
                                   QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption distinct(QStringLiteral("distinct"),
                                      QStringLiteral("Distinct JPEG photos."), QStringLiteral("n"),
                                      QStringLiteral("10"));
    const QCommandLineOption otherSize(QStringLiteral("other"), QStringLiteral("PNG/TIFF size."),
                                       QStringLiteral("size"), QStringLiteral("4000x3000"));
    const QCommandLineOption pngs(QStringLiteral("png"), QStringLiteral("PNG pictures."),
                                  QStringLiteral("n"), QStringLiteral("2"));
    const QCommandLineOption tiffs(QStringLiteral("tiff"), QStringLiteral("TIFF pictures."),
                                   QStringLiteral("n"), QStringLiteral("2"));
    const QCommandLineOption small(QStringLiteral("small"),
                                   QStringLiteral("JPEGs of the small folder."),
                                   QStringLiteral("n"), QStringLiteral("20"));
    parser.addOptions({jpegSize, count, distinct, otherSize, pngs, tiffs, small});
    parser.process(app);
    // showHelp() ends the program, so the code below can count on exactly one argument.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    const QString root = parser.positionalArguments().first();
    const QSize jpeg = parseSize(parser.value(jpegSize));
    const QSize other = parseSize(parser.value(otherSize));
    const int names = parser.value(count).toInt();
    const int photos = parser.value(distinct).toInt();
    const int smallCount = parser.value(small).toInt();
    // Text that is no number reads as 0 and is caught here too. At least one photo is needed for
    // the i % photos below, and small takes its names from the first of all, so it cannot have
    // more.
    if (jpeg.isEmpty() || other.isEmpty() || names < 1 || photos < 1 || smallCount > names)
        parser.showHelp(2);

    const QString stampPath = root + QStringLiteral("/stamp");
    // Removed before the folders are touched, or a run that fails half way would leave the old
    // stamp beside a broken set.
    QFile::remove(stampPath);
    const QString masters = root + QStringLiteral("/masters");
    const QString all = root + QStringLiteral("/all");
    const QString few = root + QStringLiteral("/small");
    for (const QString& dir : {masters, all, few}) {
        // Emptied first, so that names from an earlier run with a larger count do not linger.
        QDir(dir).removeRecursively();
        if (!QDir().mkpath(dir))
            return 1;
    }

    for (int i = 0; i < photos; ++i) {
        std::fprintf(stderr, "bench_photoset: photo %d of %d\n", i + 1, photos);
        // Every other photo is upright, as from a camera turned on its side, so
        // that each change of slide glides the frame.
        const QSize shape = i % 2 ? jpeg.transposed() : jpeg;
        // The seed is fixed by the index, so a photo stays the same from run to run; the PNG and
        // TIFF pictures count from 2000 instead.
        if (!write(PhotoPainter(1000 + i).paint(shape.width(), shape.height()),
                   masters + QStringLiteral("/m%1.jpg").arg(i, 2, 10, QLatin1Char('0'))))
            return 1;
    }
    for (int i = 0; i < names; ++i) {
        // The names take the masters in turn: with 10 photos, p000, p010 and p020 are all m00.
        const QString source =
            masters + QStringLiteral("/m%1.jpg").arg(i % photos, 2, 10, QLatin1Char('0'));
        // Three digits keep the order by name the same as the order by number up to p999.
        const QString name = QStringLiteral("/p%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        if (!place(source, all + name) || (i < smallCount && !place(source, few + name)))
            return 1;
    }
    // Named after the JPEGs, so that by name the JPEGs come first. Both
    // folders hold them, so that the two differ only in the number of photos.
    const int others = parser.value(pngs).toInt() + parser.value(tiffs).toInt();
    // The PNGs come first and the numbers run on: with two of each, q000.png, q001.png, q002.tif
    // and q003.tif.
    for (int i = 0; i < others; ++i) {
        const char* ext = i < parser.value(pngs).toInt() ? "png" : "tif";
        const QString name = QStringLiteral("/q%1.%2").arg(i, 3, 10, QLatin1Char('0')).arg(ext);
        std::fprintf(stderr, "bench_photoset: %s\n", qPrintable(name.mid(1)));
        if (!write(PhotoPainter(2000 + i).paint(other.width(), other.height()), all + name) ||
            !place(all + name, few + name))
            return 1;
    }

    QFile stamp(stampPath);
    if (!stamp.open(QIODevice::WriteOnly))
        return 1;
    // Holds the arguments without the program's name, so the stamp tells which options the set was
    // made with.
    stamp.write(QCoreApplication::arguments().mid(1).join(u' ').toUtf8() + '\n');
    return 0;
}
