// SPDX-License-Identifier: MIT
// libvips first: its GLib headers must come before Qt's "signals".
#include <vips/vips.h>

#include "BigPictures.h"

#include "DngFile.h"
#include "Figures.h"
#include "HelperDecoding.h"
#include "ProcessStats.h"

#include <DecodeJob.h>
#include <HelperDecoder.h>
#include <PictureDecoder.h>
#include <PictureFormats.h>
#include <SlideShowView.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <vector>

#include <png.h>
#include <tiffio.h>
#include <unistd.h>

namespace {

// The worker threads the program's decoders start, given to the reference
// tools that take a number of threads.
QString threads() {
    return QString::number(DecodeJob::libraryThreads);
}

// A photo-like texture: three bands of Perlin noise.
VipsImage* texture(const QSize& size) {
    VipsImage* bands[3] = {};
    // Cell sizes 64, 128 and 256 with seeds 1 to 3, so the three channels differ from each other
    // in pattern and scale.
    for (int i = 0; i < 3; ++i)
        if (vips_perlin(&bands[i], size.width(), size.height(), "cell_size", 64 << i, "seed", i + 1,
                        nullptr))
            return nullptr;
    VipsImage *joined = nullptr, *scaled = nullptr, *bytes = nullptr;
    // Perlin noise lies at about -1 to 1; times 127 plus 128 brings it to 1 to 255, which fits a
    // byte. The chain stops at the first step that fails and leaves the later pointers null.
    const bool ok = vips_bandjoin(bands, &joined, 3, nullptr) == 0 &&
                    vips_linear1(joined, &scaled, 127, 128, nullptr) == 0 &&
                    vips_cast_uchar(scaled, &bytes, nullptr) == 0;
    // libvips images keep their own references to their inputs, so these can be let go while the
    // result still needs them. The caller owns the returned image and must unref it.
    for (VipsImage* image : {bands[0], bands[1], bands[2], joined, scaled})
        if (image)
            g_object_unref(image);
    return ok ? bytes : nullptr;
}

DrawTarget drawTarget(const QSize& view) {
    return SlideLayout().drawTarget(QSizeF(view), 1);
}

// Decodes all rows at full size and returns 0, or -1 when the file does not open or libpng reports
// an error.
double referencePng(const QByteArray& path) {
    std::FILE* file = std::fopen(path.constData(), "rb");
    if (!file)
        return -1;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row;
    // libpng reports errors by jumping back to this point, so the clean-up for all the calls below
    // stands here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return -1;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // One row's buffer is used again for each row, so the decoded picture is never held as a
    // whole. A single pass is enough because make() writes the PNG without interlacing.
    row.resize(png_get_rowbytes(png, info));
    const png_uint_32 height = png_get_image_height(png, info);
    for (png_uint_32 y = 0; y < height; ++y)
        png_read_row(png, row.data(), nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return 0;
}

double referenceTiff(const QByteArray& path) {
    TIFF* tiff = TIFFOpen(path.constData(), "r");
    if (!tiff)
        return -1;
    // One buffer serves all tiles in turn. The file has to be tiled, as make() writes it.
    std::vector<uchar> tile(size_t(TIFFTileSize(tiff)));
    const ttile_t tiles = TIFFNumberOfTiles(tiff);
    for (ttile_t i = 0; i < tiles; ++i)
        TIFFReadEncodedTile(tiff, i, tile.data(), tsize_t(tile.size()));
    TIFFClose(tiff);
    return 0;
}

// A codec's own tool; 0 when it ran well.
double referenceTool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    // A tool that is not installed, runs longer than two minutes or exits with an error gives -1.
    return tool.waitForFinished(120000) && tool.exitCode() == 0 ? 0 : -1;
}

// djpeg at the scale the decoder takes: the smallest of eighths that covers
// the drawn size.
double referenceJpeg(const QString& path, const QSize& own, const QSize& drawn) {
    int eighths = 1;
    // For a picture 6000 wide drawn at 1920, 1/8 gives 750, 2/8 gives 1500 and 3/8 gives 2250, so
    // it stops at 3. Adding 7 rounds up, and 8/8 is the limit when the picture is smaller than its
    // drawn size.
    while (eighths < 8 && (qint64(own.width()) * eighths + 7) / 8 < drawn.width())
        ++eighths;
    return referenceTool(QStringLiteral("djpeg"),
                         {QStringLiteral("-scale"), QStringLiteral("%1/8").arg(eighths),
                          QStringLiteral("-outfile"), QStringLiteral("/dev/null"), path});
}

// The tools of the formats that libheif and libwebp decode: dwebp scaled to
// the drawn size and decoding only; heif-convert writes its planes as they
// are decoded, to nowhere; avifdec decodes only, with dav1d on the decoder's
// number of threads.
double referencePhone(const QString& path, const QSize& drawn) {
    // Without an output file dwebp decodes and writes nothing.
    if (path.endsWith(u".webp"))
        return referenceTool(QStringLiteral("dwebp"),
                             {path, QStringLiteral("-scale"), QString::number(drawn.width()),
                              QString::number(drawn.height())});
    if (path.endsWith(u".avif"))
        return referenceTool(QStringLiteral("avifdec"),
                             {QStringLiteral("-c"), QStringLiteral("dav1d"), QStringLiteral("-j"),
                              threads(), QStringLiteral("--info"), path});
    // heif-convert takes the output format from the file's suffix, so /dev/null needs a link whose
    // name ends in y4m. The link goes away with the temporary folder.
    QTemporaryDir dir;
    const QString nowhere = dir.filePath(QStringLiteral("nowhere.y4m"));
    if (!QFile::link(QStringLiteral("/dev/null"), nowhere))
        return -1;
    return referenceTool(QStringLiteral("heif-convert"), {path, nowhere});
}

// djxl with the decoder's number of threads, its pixels kept nowhere.
double referenceJxl(const QString& path) {
    QProcess djxl;
    djxl.start(QStringLiteral("djxl"), {path, QStringLiteral("--quiet"),
                                        QStringLiteral("--num_threads=%1").arg(threads())});
    return djxl.waitForFinished(120000) && djxl.exitCode() == 0 ? 0 : -1;
}

// opj_decompress leaving out the wavelet levels the decoder leaves out: the
// most whose picture still covers the drawn size.
double referenceJp2(const QString& path, const QSize& own, const QSize& drawn) {
    int reduce = 0;
    // Each level halves both sides. For 8000x6000 drawn at 1920x1440, two levels leave 2000x1500
    // and a third would leave 1000x750, so reduce is 2. It never goes beyond 5.
    while (reduce < 5 && ((own.width() >> (reduce + 1)) >= drawn.width() &&
                          (own.height() >> (reduce + 1)) >= drawn.height()))
        ++reduce;
    // The decoded file goes into a folder that is deleted on return; writing it counts in the
    // reference time.
    QTemporaryDir out;
    QProcess opj;
    opj.start(QStringLiteral("opj_decompress"),
              {QStringLiteral("-i"), path, QStringLiteral("-r"), QString::number(reduce),
               QStringLiteral("-threads"), threads(), QStringLiteral("-quiet"),
               QStringLiteral("-o"), out.filePath(QStringLiteral("out.ppm"))});
    return opj.waitForFinished(120000) && opj.exitCode() == 0 ? 0 : -1;
}

// The reference decode of `path` to the size `picture` was decoded for; 0
// when it ran well.
double referenceDecode(const QString& path, const DecodedPicture& picture) {
    const QByteArray file = QFile::encodeName(path);
    if (path.endsWith(u".png"))
        return referencePng(file);
    if (path.endsWith(u".tif"))
        return referenceTiff(file);
    if (path.endsWith(u".jxl"))
        return referenceJxl(path);
    if (path.endsWith(u".jp2"))
        return referenceJp2(path, picture.ownSize, picture.decodedFor);
    // djpeg cannot read a DNG, so the reference decodes preview.jpg from the same folder, the JPEG
    // that makeCamera() embeds in the file.
    if (path.endsWith(u".dng"))
        return referenceJpeg(QFileInfo(path).dir().filePath(QStringLiteral("preview.jpg")),
                             picture.ownSize, picture.decodedFor);
    if (path.endsWith(u".jpg"))
        return referenceJpeg(path, picture.ownSize, picture.decodedFor);
    return referencePhone(path, picture.decodedFor);
}

} // namespace

namespace BigPictures {

bool make(const QString& folder, const QSize& size) {
    if (VIPS_INIT("kalvora_bench") != 0 || !QDir().mkpath(folder))
        return false;
    VipsImage* image = texture(size);
    VipsImage* small = texture(QSize(1600, 1200));
    const auto at = [&](const char* name) { return QFile::encodeName(folder + u'/' + name); };
    // The images are checked before the first save, and the first save that fails skips the rest.
    // Files already written stay in the folder.
    const bool ok =
        image && small &&
        vips_pngsave(image, at("big.png").constData(), "compression", 6, nullptr) == 0 &&
        vips_tiffsave(image, at("big.tif").constData(), "tile", TRUE, "tile_width", 256,
                      "tile_height", 256, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE,
                      nullptr) == 0 &&
        vips_jpegsave(image, at("big.jpg").constData(), "Q", 90, "interlace", TRUE, nullptr) == 0 &&
        vips_jpegsave(small, at("small.jpg").constData(), "Q", 90, nullptr) == 0;
    for (VipsImage* made : {image, small})
        if (made)
            g_object_unref(made);
    return ok;
}

bool makeCamera(const QString& folder, const QSize& size) {
    if (VIPS_INIT("kalvora_bench") != 0 || !QDir().mkpath(folder))
        return false;
    VipsImage* image = texture(size);
    const auto at = [&](const char* name) { return QFile::encodeName(folder + u'/' + name); };
    // Both files have to be saved at this point, since the DNG below is built by reading them back
    // from disk.
    bool ok = image &&
              vips_pngsave(image, at("camera.png").constData(), "compression", 1, nullptr) == 0 &&
              vips_jpegsave(image, at("preview.jpg").constData(), "Q", 90, nullptr) == 0;
    if (image)
        g_object_unref(image);
    QFile preview(folder + QStringLiteral("/preview.jpg"));
    QFile dng(folder + QStringLiteral("/camera.dng"));
    const QImage sensor(folder + QStringLiteral("/camera.png"));
    ok = ok && preview.open(QIODevice::ReadOnly) && !sensor.isNull() &&
         dng.open(QIODevice::WriteOnly);
    // The sensor data comes from camera.png and the embedded preview is the bytes of preview.jpg
    // as they are. When a step above failed, ok is false and nothing is written.
    return ok && dng.write(DngFile::make(sensor, 1, preview.readAll(), DngFile::Sensor::Bayer)) > 0;
}

void decode(const QString& path, const QSize& view, const QByteArray& name) {
    // Needs small.jpg in the same folder as the picture.
    const DrawTarget target = drawTarget(view);
    // The program's own memory, its decoders started on a small picture.
    PictureDecoder::decode(QFileInfo(path).dir().filePath(QStringLiteral("small.jpg")), target,
                           PictureLimits::defaultWorkingLimit());
    // Taken after the small decode, so what the decoders allocate at their start is not counted as
    // the big picture's memory.
    const double baseline = ProcessStats::rssMb();
    // Ours and the reference in turn, three times, and the median of each:
    // a moment when the shared machine is busy then moves neither figure.
    std::vector<double> own, reference;
    double rss = 0;
    bool referenced = true;
    // Ends early when the reference fails. Our median then rests on the runs made so far.
    for (int run = 0; run < 3 && referenced; ++run) {
        QElapsedTimer clock;
        clock.start();
        const DecodedPicture picture =
            PictureDecoder::decode(path, target, PictureLimits::defaultWorkingLimit());
        own.push_back(clock.nsecsElapsed() / 1e6);
        // Returns before any figure is printed, so a picture that cannot be decoded leaves no
        // result at all.
        if (picture.picture.isNull()) {
            std::fprintf(stderr, "kalvora_bench: %s did not decode\n", qPrintable(path));
            return;
        }
        // Read only in the first run, before the first reference decode: the PNG and TIFF
        // references run in this same process and would add to a later peak.
        if (run == 0)
            rss = ProcessStats::peakRssMb() - baseline;
        clock.start();
        referenced = referenceDecode(path, picture) == 0;
        reference.push_back(clock.nsecsElapsed() / 1e6);
    }
    Figures::print((name + "_ms").constData(), Figures::median(own), "ms");
    Figures::print((name + "_rss_mb").constData(), rss, "MB");
    // Our own two figures are already printed by now, so a missing tool costs only the reference
    // figure.
    if (!referenced) {
        std::fprintf(stderr, "kalvora_bench: the reference decode of %s failed\n",
                     qPrintable(path));
        return;
    }
    Figures::print((name + "_reference_ms").constData(), Figures::median(reference), "ms");
}

// Shows a folder of two pictures, asks for the second while the first is still being decoded, and
// times how long it takes to be attached. Subtracting the second picture's usual decode time
// leaves the delay caused by the first. Problems are printed and end the measurement without a
// figure.
void cancel(const QString& bigPicture, const QString& smallPicture, const QSize& view,
            const QByteArray& name) {
    if (!PictureFormats::forName(bigPicture)) {
        std::fprintf(stderr, "kalvora_bench: no decoder for %s: %s pending\n",
                     qPrintable(bigPicture), name.constData());
        return;
    }
    QTemporaryDir slides;
    // The names a and b put the big picture at index 0 and the small one at index 1, the index
    // that is waited for and requested below.
    const QString big = slides.filePath("a." + QFileInfo(bigPicture).suffix());
    const QString small = slides.filePath(QStringLiteral("b.jpg"));
    if (!QFile::copy(bigPicture, big) || !QFile::copy(smallPicture, small)) {
        std::fprintf(stderr, "kalvora_bench: cannot copy the pictures\n");
        return;
    }
    // The small picture's own decode, the file cached.
    std::vector<double> own;
    // The median of four is the mean of the middle two, so one slow first run, with the file not
    // yet cached, does not move it.
    for (int i = 0; i < 4; ++i) {
        QElapsedTimer clock;
        clock.start();
        HelperDecoding::decoder().decode(small, drawTarget(view),
                                         PictureLimits::defaultWorkingLimit(), {});
        own.push_back(clock.nsecsElapsed() / 1e6);
    }
    SlideShowView show;
    show.resize(view);
    show.setMargin(SlideMargins{10, 10, 10, 10});
    show.setRotationInterval(0);
    show.setPictureDecoder(HelperDecoding::decode());
    show.AddItemsFromFolder(slides.path() + QStringLiteral("/*.*"), SlideItemKind::ikImage, true,
                            true, true);
    QElapsedTimer clock;
    double ready = -1;
    QEventLoop loop;
    QObject::connect(&show, &SlideShowView::pictureAttached, &loop, [&](int index) {
        // The clock is invalid until the request, so an earlier attachment of the small picture is
        // not taken for the answer.
        if (index == 1 && clock.isValid()) {
            ready = clock.nsecsElapsed() / 1e6;
            loop.quit();
        }
    });
    show.show();
    // Right once the big decode has run for a while.
    QTimer::singleShot(500, &show, [&] {
        // Started before the request, so that the time spent inside requestItem() counts too.
        clock.start();
        show.requestItem(1);
    });
    // Gives up after two minutes; ready is then still -1.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    if (ready < 0) {
        std::fprintf(stderr, "kalvora_bench: the next picture never came\n");
        return;
    }
    // With the small picture ready after 90 ms and 60 ms for its own decode, the figure is 30. A
    // difference below zero is only scatter between runs and is shown as 0.
    Figures::print((name + "_ms").constData(), std::max(0.0, ready - Figures::median(own)), "ms");
}

} // namespace BigPictures
