// SPDX-License-Identifier: MIT
// libvips first: its GLib headers must come before Qt's "signals".
#include <vips/vips.h>

#include "PictureDecoder.h"
#include "PictureFixtures.h"
#include "PictureMemory.h"
#include "TestFiles.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <optional>

#include <gif_lib.h>
#include <tiffio.h>

#include <sys/stat.h>
#include <unistd.h>

// Writes pictures of several formats into a temporary directory, decodes them through
// PictureDecoder::decode() and compares backend, declared size, drawn size and pixels with what
// the picture was built from. The helpers in the unnamed namespace make the input: Qt and libvips
// encoders for ordinary files, libtiff and giflib for particular layouts, and hand-assembled bytes
// for bitmaps and damaged headers. The outcomes told apart are a picture, a transparent slide that
// keeps its declared size, an empty slide without a size, and a cancelled decode. libvips must be
// initialised before the first helper that writes with it, which initTestCase() does. The sweep at
// the end runs over an external collection whose manifest gives the expected results.
class TestPictureDecoder : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test pairs a slot ending in _data with the test of the same name: the first fills a
    // table, the second runs once for each row. The names and types in QFETCH must match the
    // columns added there, or the row fails when it runs.
    void eachFormatAtDrawnSize_data();
    void eachFormatAtDrawnSize();
    void byExtensionOnly_data();
    void byExtensionOnly();
    void specialFiles();
    void exifOrientation_data();
    void exifOrientation();
    void finalRowsOnlyWhereNothingFollows_data();
    void finalRowsOnlyWhereNothingFollows();
    void largePicturesShow_data();
    void largePicturesShow();
    void tinyFileDeclaringAHugeProgressiveJpeg();
    void headerSizesBeyondMemory_data();
    void headerSizesBeyondMemory();
    void declaredPixelLimit_data();
    void declaredPixelLimit();
    void workingLimit();
    void truncatedFile_data();
    void truncatedFile();
    void replacedWhileDecoding_data();
    void replacedWhileDecoding();
    void cancelled_data();
    void cancelled();
    void damagedTile_data();
    void damagedTile();
    void bilevelTiff_data();
    void bilevelTiff();
    void bmpLayouts_data();
    void bmpLayouts();
    void gifFirstFrame_data();
    void gifFirstFrame();
    void webpAtItsOwnSize_data();
    void webpAtItsOwnSize();
    void colourProfileApplied_data();
    void colourProfileApplied();
    void collectionSweep_data();
    void collectionSweep();
};

namespace {

const QString collection = QStringLiteral(SLIDESHOW_TESTDATA_DIR);
// 512 MiB, the working limit handed to every decode here except those in workingLimit(). The cast
// comes before the shift, so the arithmetic is done in 64 bits.
constexpr qint64 limit = qint64(512) << 20;

// The rows from the top before the first that is all the grey of rows a
// damaged file leaves undecoded.
int decodedRows(const QImage& picture) {
    // Each channel may stray 8 from 0x80, for a lossy format need not give back the exact grey.
    // Alpha is not looked at: a transparent pixel stored as 0 is not grey, so a picture whose
    // missing rows are transparent counts as decoded down to its last row.
    const auto grey = [](QRgb pixel) {
        return qAbs(qRed(pixel) - 0x80) <= 8 && qAbs(qGreen(pixel) - 0x80) <= 8 &&
               qAbs(qBlue(pixel) - 0x80) <= 8;
    };
    for (int y = 0; y < picture.height(); ++y) {
        // Reading the line as QRgb needs a format of 32 bits a pixel, such as the premultiplied
        // ARGB the decoder returns.
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        if (std::all_of(line, line + picture.width(), grey))
            return y;
    }
    return picture.height();
}

// A view large enough to draw every test picture at its own size.
DrawTarget roomy() {
    // The members are the target's first field at its default, the size of the view, and the
    // device pixel ratio.
    return DrawTarget{{}, QSizeF(7900, 7900), 1};
}
DrawTarget window() {
    // The height is the tighter side for the 4:3 pictures used below: 4000 x 3000 scales by 350 /
    // 3000 to 466.7 x 350, hence the expected 467 x 350.
    return DrawTarget{{}, QSizeF(671, 350), 1};
}
DrawTarget fullHd() {
    // For the 12000 x 8000 pictures the factor is the smaller of 1820 / 12000 and 980 / 8000, that
    // is 0.1225, which gives 1470 x 980.
    return DrawTarget{{}, QSizeF(1820, 980), 1};
}

// Files that the decoders do not read although other tools do: the slide
// keeps a transparent picture of the declared size.
const QStringList cannotDecode{};
// Files that the tools of the manifest refuse and the decoders show: 2-bit
// palettes, OS/2's RLE24 and alpha bit fields after a 40-byte header.
const QStringList decodedBeyondTools{
    QStringLiteral("bmp/pal2.bmp"), QStringLiteral("bmp/pal2color.bmp"),
    QStringLiteral("bmp/rgb24rle24.bmp"), QStringLiteral("bmp/rgba32abf.bmp")};
// JPEG frames other than baseline, extended and progressive declare no size.
const QStringList noUsableFrame{QStringLiteral("jpeg/testimgari.jpg")};

// The backend that serves a file of the collection: the first of its format,
// but for the layouts that first one leaves to libvips.
QString collectionBackend(const QString& file) {
    // Keyed by the folder that holds the file, not by its extension. The names must match the
    // decoder's backend strings exactly, since collectionSweep() compares them.
    static const QHash<QString, QString> first{
        {QStringLiteral("bmp"), QStringLiteral("BmpDecoder")},
        {QStringLiteral("gif"), QStringLiteral("giflib")},
        {QStringLiteral("heic"), QStringLiteral("libheif")},
        {QStringLiteral("jpeg"), QStringLiteral("libjpeg-turbo")},
        {QStringLiteral("png"), QStringLiteral("libpng")},
        {QStringLiteral("tiff"), QStringLiteral("libtiff")}};
    // Interlaced PNG (PngSuite's "basi" files); TIFF other than 8-bit RGB,
    // RGBA and grey in strips or tiles, and 1-bit in strips.
    static const QStringList byLibvips{
        QStringLiteral("tiff/16bit.MM.deflate.tif"),
        QStringLiteral("tiff/hpredict_packbits.tiff"),
        QStringLiteral("tiff/minisblack-1c-16b.tiff"),
        QStringLiteral("tiff/multipage.tiff"),
        QStringLiteral("tiff/palette-1c-4b.tiff"),
        QStringLiteral("tiff/palette-1c-8b.tiff"),
        QStringLiteral("tiff/quad-tile.jpg.tiff"),
        QStringLiteral("tiff/rgb-3c-16b.tiff"),
        QStringLiteral("tiff/tiff_16bit_RGB.tiff"),
        QStringLiteral("tiff/tiff_strip_cmyk_jpeg.tif"),
        QStringLiteral("tiff/tiff_strip_planar_lzw.tiff"),
        QStringLiteral("tiff/tiff_strip_ycbcr_jpeg_2x2_sampling.tif"),
        QStringLiteral("tiff/video-001-16bit.tiff"),
        QStringLiteral("tiff/video-001-paletted.tiff")};
    // The exceptions are tested before the folder is looked up; the other way round, the folder's
    // usual backend would win for them.
    if (file.startsWith(u"png/basi") || byLibvips.contains(file))
        return QStringLiteral("libvips");
    // The part before the first slash is the folder: "tiff/multipage.tiff" gives "tiff". A folder
    // not in the table gives an empty name.
    return first.value(file.section(u'/', 0, 0));
}

[[nodiscard]] bool copyAs(const QString& source, const QString& target) {
    // QFile::copy() refuses to overwrite, so an existing target has to go first. Removing a target
    // that does not exist merely fails, and that result is ignored.
    QFile::remove(target);
    return QFile::copy(source, target);
}

QByteArray encoded(const QImage& image, const char* format, bool progressive = false) {
    // The buffer writes straight into this array, so the encoded file is complete once write() has
    // returned. An encoder that fails gives an empty array instead of the part it wrote.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    return writer.write(image) ? bytes : QByteArray();
}

// Pictures libvips writes row by row, never whole in memory: one colour, or
// for `format` "gif" the quadrants.
[[nodiscard]] bool writeWithVips(const QString& path, QSize size, QColor colour,
                                 const char* format) {
    // All three start as null because the chain below stops at its first failure: the images not
    // reached stay null, and the clean-up loop can tell them from those that need releasing.
    VipsImage* black = nullptr;
    VipsImage* coloured = nullptr;
    VipsImage* bytes = nullptr;
    // Each band of the black image becomes 0 * 1 + offset, so for the colour (40, 160, 90) the
    // bands are 40, 160 and 90. The result is floating point, which is why a cast to bytes
    // follows.
    const double scale[3] = {1, 1, 1};
    const double offset[3] = {double(colour.red()), double(colour.green()), double(colour.blue())};
    bool ok = vips_black(&black, size.width(), size.height(), "bands", 3, nullptr) == 0 &&
              vips_linear(black, &coloured, scale, offset, 3, nullptr) == 0 &&
              vips_cast_uchar(coloured, &bytes, nullptr) == 0;
    const QByteArray name = QFile::encodeName(path);
    // Compression level 1 trades file size for speed, which matters at the 96 million pixels of
    // the largest pictures. In the TIFF branch, tiles of 256 x 256 are what damagedTile() relies
    // on when it works out a tile's number.
    if (ok && qstrcmp(format, "png") == 0)
        ok = vips_pngsave(bytes, name.constData(), "compression", 1, nullptr) == 0;
    else if (ok && qstrcmp(format, "tiff") == 0)
        ok = vips_tiffsave(bytes, name.constData(), "tile", TRUE, "tile_width", 256, "tile_height",
                           256, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE, nullptr) == 0;
    else if (ok && qstrcmp(format, "gif") == 0)
        ok = vips_gifsave(bytes, name.constData(), nullptr) == 0;
    else
        ok = false;
    // Each operation hands its caller a reference of its own, so every image that was made is
    // released here, whether or not the save succeeded.
    for (VipsImage* image : {black, coloured, bytes})
        if (image)
            g_object_unref(image);
    return ok;
}

// Saves in the format the name gives; a JPEG progressive if asked.
[[nodiscard]] bool savePicture(const QString& path, const QImage& image, bool progressive = false) {
    // The request for a progressive file is handled before the name is looked at: it writes a JPEG
    // whatever the extension says, so callers pass it only with a .jpg name.
    if (progressive)
        return writeBytes(path, encoded(image, "jpeg", true));
    if (path.endsWith(u".gif")) {
        // Qt writes no GIF: libvips does, from the same pixels.
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        // libvips takes the pixels as one block of rows without gaps, three bytes a pixel. It
        // makes a copy, so the image does not depend on `rgb` staying alive.
        VipsImage* memory =
            vips_image_new_from_memory_copy(rgb.constBits(), size_t(rgb.sizeInBytes()), rgb.width(),
                                            rgb.height(), 3, VIPS_FORMAT_UCHAR);
        if (!memory)
            return false;
        // Qt pads every row to a multiple of 4 bytes, so the block is free of gaps only when the
        // width is a multiple of 4. A width of 200 gives 600 bytes and passes; 99 would give 297
        // padded to 300 and returns false rather than a skewed picture.
        const bool ok = rgb.bytesPerLine() == rgb.width() * 3 &&
                        vips_gifsave(memory, QFile::encodeName(path).constData(), nullptr) == 0;
        g_object_unref(memory);
        return ok;
    }
    // Without a format argument Qt picks the writer from the file's suffix. 90 is the quality, the
    // same that encoded() sets.
    return image.save(path, nullptr, 90);
}

// A JPEG of `stored` whose EXIF block gives `orientation`.
QByteArray jpegWithOrientation(const QImage& stored, int orientation) {
    // The encoder's output starts with the two bytes of the start marker; the block built below
    // goes in right behind them, ahead of all other segments.
    QByteArray jpeg = encoded(stored, "jpeg");
    // The length of 24 is given because the text contains zero bytes, at which a plain string
    // would end. It holds the identifier, a little-endian TIFF header and one directory entry up
    // to its value: tag 0x0112 (orientation), type short, count 1.
    QByteArray exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
    exif += char(orientation);
    // Seven zeros finish the block: three fill the entry's four-byte value field after the
    // orientation, and four say that no further directory follows. The block is then 24 + 1 + 7 =
    // 32 bytes long.
    exif += QByteArray(7, '\0');
    // A segment's length counts its own two bytes but not the marker, so 32 bytes of data give 34.
    // It is stored high byte first, unlike the little-endian data inside the block.
    const int length = int(exif.size()) + 2;
    jpeg.insert(2, QByteArray("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + exif);
    return jpeg;
}

// Where the EXIF orientation says the stored pixel (x, y) of a picture of
// `stored` size is shown.
QPoint shownAt(int orientation, QPoint p, QSize stored) {
    // Width and height are those of the stored picture. From orientation 5 on the axes change
    // places, so the shown picture is h wide and w high, and the results stay within those bounds.
    const int w = stored.width(), h = stored.height();
    switch (orientation) {
    case 2:
        return {w - 1 - p.x(), p.y()};
    case 3:
        return {w - 1 - p.x(), h - 1 - p.y()};
    case 4:
        return {p.x(), h - 1 - p.y()};
    case 5:
        return {p.y(), p.x()};
    case 6:
        // Stored at 120 x 160 with orientation 6, the pixel (0, 0) is shown at (159, 0), the
        // top-right corner of the upright 160 x 120 picture.
        return {h - 1 - p.y(), p.x()};
    case 7:
        return {h - 1 - p.y(), w - 1 - p.x()};
    case 8:
        // The opposite turn to orientation 6: stored at 120 x 160, the pixel (0, 0) is shown at
        // (0, 119), the bottom-left corner.
        return {p.y(), w - 1 - p.x()};
    default:
        // Orientation 1, and any number outside 2 to 8, leaves the pixel where it is.
        return p;
    }
}

// The stored pixels that the orientation turns into `upright`.
QImage storedFor(const QImage& upright, int orientation) {
    // The loop runs over the stored pixels and asks shownAt() where each one ends up, so no
    // inverse mapping has to be written. It needs the stored size first: for orientations 5 to 8
    // that is the upright size with its sides swapped.
    const QSize stored = orientation >= 5 ? upright.size().transposed() : upright.size();
    QImage image(stored, QImage::Format_RGB32);
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < stored.width(); ++x)
            image.setPixel(x, y, upright.pixel(shownAt(orientation, QPoint(x, y), stored)));
    return image;
}

// A fax-like TIFF of `pages` pages, 1 bit a pixel in `compression`, white with a black
// top-left quarter; without a photometric tag (fax software omits it) where `photometric` is
// negative.
[[nodiscard]] bool writeBilevelTiff(const QString& path, QSize size, int compression, int pages,
                                    int photometric) {
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tiff)
        return false;
    bool ok = true;
    const int w = size.width(), h = size.height();
    // Eight pixels share a byte and a last partial byte is rounded up: 1728 pixels take 216 bytes.
    // Zero bits are white under the min-is-white photometric that the data rows pass.
    QByteArray row((w + 7) / 8, '\0');
    // Writing a directory ends a page and starts the next with no tags, so every tag is set again
    // for each page.
    for (int page = 0; ok && page < pages; ++page) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
        // A negative value leaves the tag out altogether, which is not the same as writing some
        // default into the file.
        if (photometric >= 0)
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
        // A strip as tall as the page puts all its rows into a single strip.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, h);
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // This tag takes two values, the page's number counted from 0 and the total.
        TIFFSetField(tiff, TIFFTAG_PAGENUMBER, page, pages);
        for (int y = 0; ok && y < h; ++y) {
            // The row buffer serves every line of every page, so it is cleared before each:
            // without this the black bits of the upper half would remain in the rows below h / 2.
            row.fill('\0');
            if (y < h / 2)
                for (int x = 0; x < w / 2; ++x)
                    row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
            ok = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) >= 0;
        }
        ok = ok && TIFFWriteDirectory(tiff);
    }
    // Closing comes after the loop on success and failure alike, so a failed write does not leave
    // the file open.
    TIFFClose(tiff);
    return ok;
}

// The four pixels of the small test bitmaps, top row first.
const QColor bmpColours[4] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255),
                              QColor(255, 255, 255)};

void appendLe(QByteArray& bytes, quint32 value, int size) {
    // Lowest byte first, and only `size` bytes of the value: 0x1234 in two bytes becomes 34 12.
    // Higher bytes are dropped, so a 24-bit pixel can be passed with bits above its colour.
    for (int i = 0; i < size; ++i)
        bytes += char((value >> (8 * i)) & 0xff);
}

// A 2 x 2 bitmap: `info` is the info header from its size field on, with
// width, height, bits and compression at their places for 12-byte headers
// and all others; `pixel` gives the stored value of each pixel (x, y), y
// counted from the top; `extra` follows the info header (bit fields,
// palette); the rows are stored bottom-up unless `topDown`. `data`, when
// given, replaces the rows (RLE).
QByteArray bitmap(int infoSize, int bits, int compression, const QByteArray& extra,
                  const std::function<quint32(int, int)>& pixel, bool topDown = false,
                  const QByteArray& data = {}) {
    QByteArray info;
    appendLe(info, quint32(infoSize), 4);
    // The 12-byte header holds width, height, planes and bits in two bytes each and has no field
    // for the compression, so `compression` has no effect here.
    if (infoSize == 12) {
        appendLe(info, 2, 2);
        appendLe(info, 2, 2);
        appendLe(info, 1, 2);
        appendLe(info, quint32(bits), 2);
    } else {
        appendLe(info, 2, 4);
        // A top-down bitmap is marked by a negative height: -2 is stored in two's complement as FE
        // FF FF FF.
        appendLe(info, topDown ? quint32(-2) : 2, 4);
        appendLe(info, 1, 2);
        appendLe(info, quint32(bits), 2);
        appendLe(info, quint32(compression), 4);
        // The fields written so far come to 4 + 4 + 4 + 2 + 2 + 4 = 20 bytes; zeros fill the
        // header up to its declared size. `infoSize` must therefore be at least 20 in this branch.
        // Masks and profile fields in longer headers stay 0 until withField() sets them.
        info += QByteArray(infoSize - 20, '\0');
    }
    QByteArray rows = data;
    if (rows.isEmpty()) {
        // Rows are padded to a multiple of 4 bytes. For two pixels of 24 bits, (48 + 31) / 32 * 4
        // gives 8 bytes for 6 of data; for 8 bits, (16 + 31) / 32 * 4 gives 4.
        const int stride = (2 * bits + 31) / 32 * 4;
        for (int row = 0; row < 2; ++row) {
            // `pixel` is asked with y counted from the top in both orders; only the order in which
            // the rows are stored changes. Bottom-up, the first stored row is y = 1.
            const int y = topDown ? row : 1 - row;
            QByteArray line;
            if (bits == 8) {
                line += char(pixel(0, y));
                line += char(pixel(1, y));
            } else {
                // Pixels take whole bytes here. At 4 bits, bits / 8 would be 0 and nothing would
                // be written, so the RLE4 case has to bring its own `data`.
                for (int x = 0; x < 2; ++x)
                    appendLe(line, pixel(x, y), bits / 8);
            }
            rows += line.leftJustified(stride, '\0');
        }
    }
    QByteArray file("BM");
    // Where the rows start, counted from the beginning of the file: 14 bytes of file header, the
    // info header and whatever lies between. A 40-byte header with a palette of four 4-byte
    // entries gives 14 + 40 + 16 = 70.
    const int offset = 14 + int(info.size() + extra.size());
    appendLe(file, quint32(offset + rows.size()), 4);
    appendLe(file, 0, 4);
    appendLe(file, quint32(offset), 4);
    return file + info + extra + rows;
}

// Places `value` at `at` in a bitmap's info header (counted from its start).
QByteArray withField(QByteArray bmp, int at, quint32 value) {
    // The 14 skips the file header, so field 40 lies at byte 54 of the file. Four bytes are
    // overwritten, so `at` + 4 must not exceed the info header's size, or the pixels behind it
    // would change. The array is taken by value and returned, which lets calls be nested to set
    // several fields.
    for (int i = 0; i < 4; ++i)
        bmp[14 + at + i] = char((value >> (8 * i)) & 0xff);
    return bmp;
}

QByteArray masks(std::initializer_list<quint32> values) {
    // Goes between a 40-byte header and the rows, where three or four colour masks follow as
    // separate words. Longer headers hold their masks inside, at fields 40, 44, 48 and 52.
    QByteArray bytes;
    for (const quint32 value : values)
        appendLe(bytes, value, 4);
    return bytes;
}

// A palette of the four test colours, `entry` bytes each (BGR, BGR0).
QByteArray palette(int entry) {
    // The order of entries is that of bmpColours, so the index y * 2 + x selects the colour
    // expected at pixel (x, y).
    QByteArray bytes;
    for (const QColor& c : bmpColours) {
        bytes += char(c.blue());
        bytes += char(c.green());
        bytes += char(c.red());
        if (entry == 4)
            bytes += '\0';
    }
    return bytes;
}

// Kinds of test picture, for the data tables.
void addFormatRows() {
    // To be called from a _data slot, where the columns belong to the test about to run. The file
    // name decides both how savePicture() writes the picture and which backend is expected to read
    // it.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("backend");
    QTest::newRow("photo.jpg") << "photo.jpg"
                               << "libjpeg-turbo";
    QTest::newRow("photo.png") << "photo.png"
                               << "libpng";
    QTest::newRow("photo.tif") << "photo.tif"
                               << "libtiff";
    QTest::newRow("photo.bmp") << "photo.bmp"
                               << "BmpDecoder";
    QTest::newRow("photo.gif") << "photo.gif"
                               << "giflib";
}

} // namespace

void TestPictureDecoder::initTestCase() {
    // This slot runs before any other, and when it fails Qt Test does not run the tests. The
    // helpers that build files with libvips depend on it.
    QVERIFY(VIPS_INIT("tst_picturedecoder") == 0);
}

void TestPictureDecoder::eachFormatAtDrawnSize_data() {
    addFormatRows();
}

void TestPictureDecoder::eachFormatAtDrawnSize() {
    QFETCH(QString, name);
    QFETCH(QString, backend);
    QTemporaryDir dir;
    // 4000 pixels across also satisfies the GIF branch of savePicture(), which accepts only widths
    // that are multiples of 4.
    const QImage upright = quadrants(QSize(4000, 3000));
    const QString path = dir.filePath(name);
    QVERIFY(savePicture(path, upright));

    const DecodedPicture result = PictureDecoder::decode(path, window(), limit);
    QCOMPARE(result.backend, backend);
    QCOMPARE(result.ownSize, QSize(4000, 3000));
    QVERIFY(!result.transparent() && !result.cancelled());
    // 350 / 3000 is the smaller factor; 4000 times it is 466.7, rounded to 467. decodedFor must
    // agree with the size of the picture actually delivered.
    QCOMPARE(result.picture.size(), QSize(467, 350));
    QCOMPARE(result.decodedFor, QSize(467, 350));
    QCOMPARE(result.picture.format(), QImage::Format_ARGB32_Premultiplied);
    // The reference is the source picture reduced by Qt. The mean may differ by up to 8, which
    // leaves room for lossy coding, a GIF palette and a different scaler, but not for quadrants in
    // the wrong place.
    const auto difference = meanDifference(
        result.picture, upright.scaled(467, 350, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // The result can be empty, so it is tested before it is dereferenced.
    QVERIFY(difference);
    QVERIFY2(*difference < 8, qPrintable(QString::number(*difference)));

    DrawTarget sharp = window();
    // The view keeps its size while each of its units covers two pixels a side: the 466.7 x 350
    // becomes 933.3 x 700, rounded to 933 x 700. Divided by the ratio again that is 466.5 x 350
    // for the layout.
    sharp.devicePixelRatio = 2;
    const DecodedPicture retina = PictureDecoder::decode(path, sharp, limit);
    QCOMPARE(retina.picture.size(), QSize(933, 700));
    QCOMPARE(retina.picture.deviceIndependentSize(), QSizeF(466.5, 350));

    // Small enough for the view: decoded at its own size.
    const QImage small = quadrants(QSize(200, 100));
    // The same path is overwritten, so this decode must not return anything kept from the larger
    // picture. 200 x 100 fits the view and is not enlarged.
    QVERIFY(savePicture(path, small));
    const DecodedPicture own = PictureDecoder::decode(path, window(), limit);
    QCOMPARE(own.picture.size(), QSize(200, 100));
}

void TestPictureDecoder::byExtensionOnly_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    // A default QSize stands for a file the decoder must refuse. The comparison is exact, so the
    // result has to report a size that was never set, not one of 0 x 0.
    QTest::addColumn<QSize>("own");
    QTest::newRow("capital .JPG") << "a.jpg"
                                  << "CAT.JPG" << QSize(320, 240);
    QTest::newRow(".Jpeg") << "a.jpg"
                           << "cat.Jpeg" << QSize(320, 240);
    QTest::newRow("JPEG named .png") << "a.jpg"
                                     << "cat.png" << QSize();
    QTest::newRow("PNG named .jpg") << "a.png"
                                    << "png.jpg" << QSize();
    QTest::newRow("PNG named .tif") << "a.png"
                                    << "png.tif" << QSize();
    QTest::newRow("JPEG named .ico") << "a.jpg"
                                     << "cat.ico" << QSize();
    QTest::newRow("no extension") << "a.jpg"
                                  << "cat" << QSize();
    QTest::newRow("capital .PNG") << "a.png"
                                  << "A.PNG" << QSize(32, 32);
    QTest::newRow(".TIF") << "a.tif"
                          << "B.TIF" << QSize(40, 30);
}

void TestPictureDecoder::byExtensionOnly() {
    QFETCH(QString, source);
    QFETCH(QString, name);
    QFETCH(QSize, own);
    QTemporaryDir dir;
    QVERIFY(quadrants(QSize(320, 240)).save(dir.filePath(QStringLiteral("a.jpg"))));
    QVERIFY(quadrants(QSize(32, 32)).save(dir.filePath(QStringLiteral("a.png"))));
    QVERIFY(quadrants(QSize(40, 30)).save(dir.filePath(QStringLiteral("a.tif"))));
    const QString path = dir.filePath(name);
    QVERIFY(copyAs(dir.filePath(source), path));
    const DecodedPicture result = PictureDecoder::decode(path, roomy(), limit);
    QCOMPARE(result.ownSize, own);
    // A size and a picture come together here: every name that yields a size must also yield
    // pixels, and every refused one neither.
    QCOMPARE(result.picture.isNull(), own.isEmpty());
}

void TestPictureDecoder::specialFiles() {
    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("notes.txt")), "not a picture\n"));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("text.jpg")), "not a picture\n"));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("empty.png")), QByteArray()));
    const QByteArray jpeg = encoded(quadrants(QSize(320, 240)), "jpeg");
    // The half kept for cut.jpg is then at least 1000 bytes long, so the cut falls in the picture
    // data and not within the headers before it.
    QVERIFY(jpeg.size() > 2000);
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("cut.jpg")), jpeg.left(jpeg.size() / 2)));
    // A pipe with no writer blocks a plain open for reading. The decode has to return all the
    // same, or the test would hang at this file.
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.jpg"))).constData(),
                     0600) == 0);
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.jpg")));

    // missing.jpg is in the list but is not created above, so it covers a path that does not
    // exist.
    for (const char* name :
         {"notes.txt", "text.jpg", "empty.png", "pipe.jpg", "missing.jpg", "folder.jpg"}) {
        const DecodedPicture result =
            PictureDecoder::decode(dir.filePath(QString::fromLatin1(name)), roomy(), limit);
        // The file's name is the message, since the loop would otherwise not tell which of the six
        // failed.
        QVERIFY2(result.ownSize.isEmpty() && result.picture.isNull(), name);
    }
    // Cut after the frame header: the declared size stays.
    const DecodedPicture cut =
        PictureDecoder::decode(dir.filePath(QStringLiteral("cut.jpg")), roomy(), limit);
    QCOMPARE(cut.ownSize, QSize(320, 240));
    // How much of the cut file can be shown is left open: either nothing, with the size kept, or a
    // picture of full size.
    QVERIFY(cut.transparent() || cut.picture.size() == QSize(320, 240));

    // The superuser may read a file whatever its permission bits say, so the refusal can only be
    // tested under another user.
    if (::geteuid() != 0) {
        const QString locked = dir.filePath(QStringLiteral("locked.jpg"));
        QVERIFY(writeBytes(locked, jpeg));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
        QVERIFY(PictureDecoder::decode(locked, roomy(), limit).ownSize.isEmpty());
    }
}

void TestPictureDecoder::exifOrientation_data() {
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("upright");
    QTest::addColumn<QSize>("drawn");
    // 160 x 120 lies within the view, so these eight rows test the turn alone, without any
    // scaling.
    for (int i = 1; i <= 8; ++i)
        QTest::addRow("orientation %d", i) << i << QSize(160, 120) << QSize(160, 120);
    // Turned and reduced: the drawn size is that of the upright picture.
    QTest::newRow("orientation 6, reduced") << 6 << QSize(1200, 1600) << QSize(263, 350);
    // Upright, 1200 x 1600 scales by 350 / 1600 to 262.5 x 350, rounded to 263 x 350. Fitting the
    // stored 1600 x 1200 instead would give 467 x 350, which after the turn is 467 high and no
    // longer fits the view.
    QTest::newRow("orientation 8, reduced") << 8 << QSize(1200, 1600) << QSize(263, 350);
}

void TestPictureDecoder::exifOrientation() {
    QFETCH(int, orientation);
    QFETCH(QSize, upright);
    QFETCH(QSize, drawn);
    QTemporaryDir dir;
    const QImage shown = quadrants(upright);
    const QString path = dir.filePath(QStringLiteral("turned.jpg"));
    // storedFor() moves the pixels so that applying the orientation restores the quadrants. A
    // wrong turn or flip leaves colours in the wrong corners and pushes the mean difference over
    // the bound.
    QVERIFY(writeBytes(path, jpegWithOrientation(storedFor(shown, orientation), orientation)));

    const DecodedPicture result = PictureDecoder::decode(path, window(), limit);
    QCOMPARE(result.ownSize, upright);
    QCOMPARE(result.decodedFor, drawn);
    const auto difference = meanDifference(
        result.picture, shown.scaled(drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    QVERIFY(difference);
    QVERIFY2(*difference < 8, qPrintable(QString::number(*difference)));
}

void TestPictureDecoder::finalRowsOnlyWhereNothingFollows_data() {
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<bool>("profiled");
    QTest::addColumn<bool>("counted");
    // `counted` is true for orientation 1 without a profile, whether or not the picture is shrunk:
    // the reduction alone does not keep rows from being final when they are written.
    QTest::newRow("as stored") << 1 << QSize(160, 120) << false << true;
    QTest::newRow("shrunk") << 1 << QSize(1600, 1200) << false << true;
    QTest::newRow("flipped") << 2 << QSize(160, 120) << false << false;
    QTest::newRow("turned and shrunk") << 6 << QSize(1600, 1200) << false << false;
    QTest::newRow("with a colour profile") << 1 << QSize(1600, 1200) << true << false;
}

// A JPEG decoded into a landing that counts final rows counts them as it
// decodes, unless a turn or a colour conversion rewrites the rows after.
void TestPictureDecoder::finalRowsOnlyWhereNothingFollows() {
    QFETCH(int, orientation);
    QFETCH(QSize, stored);
    QFETCH(bool, profiled);
    QFETCH(bool, counted);
    QTemporaryDir dir;
    QImage picture = quadrants(stored);
    // This labels the pixels without converting them; the profile then goes into the JPEG when it
    // is encoded.
    if (profiled)
        picture.setColorSpace(QColorSpace::DisplayP3);
    const QString path = dir.filePath(QStringLiteral("rows.jpg"));
    // The pixels are not rearranged for the orientation, unlike in exifOrientation(), because this
    // test looks at the row counter and not at where the colours end up.
    QVERIFY(writeBytes(path, jpegWithOrientation(picture, orientation)));

    // 4 MiB is ample: the largest result, 467 x 350 at 4 bytes a pixel, takes 653,800 bytes.
    std::vector<uchar> memory(size_t(4) << 20);
    std::atomic<quint32> finalRows[2] = {};
    // decode() is not handed the landing, so it has to exist before the call and stay in scope
    // until the checks are done. Being declared after the memory and the counters, it is also
    // destroyed before them.
    const PictureMemory::Landing landing(memory.data(), memory.size(), finalRows);
    const DecodedPicture result = PictureDecoder::decode(path, window(), limit);
    QCOMPARE(result.outcome, DecodeOutcome::Decoded);
    // The second counter holds the number of finished rows and must reach the picture's height.
    // Where a turn or a conversion follows it must stay 0, since rows reported early would be
    // shown and then change. The first counter holds the width.
    QCOMPARE(finalRows[1].load(), counted ? quint32(result.picture.height()) : 0U);
    if (counted) {
        QVERIFY(landing.made(result.picture));
        QCOMPARE(finalRows[0].load(), quint32(result.picture.width()));
    }
}

void TestPictureDecoder::largePicturesShow_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("12000 x 8000 PNG") << QStringLiteral("scan.png");
    QTest::newRow("12000 x 8000 tiled TIFF") << QStringLiteral("scan.tiff");
}

void TestPictureDecoder::largePicturesShow() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // A single colour stays the same under any scaler, so one pixel in the middle tells whether
    // the data arrived. 96 million pixels at 4 bytes would come to about 366 MiB if held whole.
    const QColor colour(40, 160, 90);
    QVERIFY(
        writeWithVips(path, QSize(12000, 8000), colour, name.endsWith(u".png") ? "png" : "tiff"));
    const DecodedPicture result = PictureDecoder::decode(path, fullHd(), limit);
    QCOMPARE(result.ownSize, QSize(12000, 8000));
    // 8000 rows reduced to 980 is the factor 0.1225, and 12000 times it is 1470. The pixel tested
    // next, (735, 490), is the centre.
    QCOMPARE(result.picture.size(), QSize(1470, 980));
    QVERIFY2(near(result.picture.pixelColor(735, 490), colour, 8),
             qPrintable(describe(result.picture.pixelColor(735, 490))));
}

void TestPictureDecoder::tinyFileDeclaringAHugeProgressiveJpeg() {
    QByteArray jpeg = encoded(quadrants(QSize(64, 48)), "jpeg", true);
    // FF C2 starts the frame header of a progressive JPEG. After the marker come two bytes of
    // length and one of precision, so the height lies at offset 5 and the width at 7.
    const int frame = int(jpeg.indexOf("\xff\xc2"));
    QVERIFY(frame > 0);
    // Height and width of the frame header become 15000 and 20000.
    jpeg[frame + 5] = char(15000 >> 8);
    // Both numbers are stored high byte first: 15000 is 0x3A98 and becomes 3A 98, 20000 is 0x4E20
    // and becomes 4E 20.
    jpeg[frame + 6] = char(15000 & 0xff);
    jpeg[frame + 7] = char(20000 >> 8);
    jpeg[frame + 8] = char(20000 & 0xff);
    QVERIFY(jpeg.size() < 4096);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("claims.jpg"));
    QVERIFY(writeBytes(path, jpeg));
    // Far too small for its blocks: damaged, before anything is allocated for them.
    const DecodedPicture result = PictureDecoder::decode(path, fullHd(), limit);
    QCOMPARE(result.ownSize, QSize(20000, 15000));
    // Transparent, not empty: the header was readable, so the slide keeps the declared size
    // although no pixels exist.
    QVERIFY(result.transparent());
    QVERIFY(result.picture.isNull());
}

void TestPictureDecoder::headerSizesBeyondMemory_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // Found by fuzzing: a PNG header whose size overflows any byte count.
    QTest::newRow("PNG cut after its header")
        << "a.png" << QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUmn/dP9m/Wb/");
    // Each side is 0x7fffffff, the largest a PNG may declare. At 4 bytes a pixel that makes about
    // 1.8e19 bytes, more than a signed 64-bit number can hold, so a size check that multiplies
    // first would overflow.
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"
                                               "7fffffff7fffffff08060001" // interlaced
                                               "00000000");
    QTest::newRow("interlaced PNG of 2^31 x 2^31") << "b.png" << png;
    const QByteArray bmp = QByteArray::fromHex("424d000000000000000036000000"
                                               "280000007fffffff7fffffff01001800"
                                               "000000000000000000000000000000000000000000000000");
    QTest::newRow("BMP of 2^31 x 2^31") << "c.bmp" << bmp;
}

void TestPictureDecoder::headerSizesBeyondMemory() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(writeBytes(path, bytes));
    const DecodedPicture result = PictureDecoder::decode(path, fullHd(), limit);
    // Only the missing picture is required. Whether a size is reported for such a header is left
    // open, as the rows differ in how much of the header is there.
    QVERIFY(result.picture.isNull());
}

void TestPictureDecoder::workingLimit() {
    QTemporaryDir dir;
    const QString progressive = dir.filePath(QStringLiteral("progressive.jpg"));
    const QString baseline = dir.filePath(QStringLiteral("baseline.jpg"));
    const QImage photo = quadrants(QSize(2000, 1500));
    QVERIFY(writeBytes(progressive, encoded(photo, "jpeg", true)));
    QVERIFY(writeBytes(baseline, encoded(photo, "jpeg")));

    // The coefficients of 2000 x 1500 at 4:2:0 take about 9 MB: over the
    // limit the slide stays empty.
    const qint64 small = qint64(8) << 20;
    // 3 million pixels at 4:2:0 have 1.5 samples each and 2 bytes a coefficient: 9,000,000 bytes
    // against a limit of 8 MiB, 8,388,608. The excess is small, so the row would no longer test
    // the refusal if the photo were made a little smaller.
    const DecodedPicture refused = PictureDecoder::decode(progressive, window(), small);
    // Being over the limit gives an empty slide, with no size at all, unlike a damaged file, which
    // keeps the declared one.
    QVERIFY(refused.ownSize.isEmpty());
    QVERIFY(refused.picture.isNull());
    // The same file with the ordinary limit must show, which proves that the refusal came from the
    // limit and not from the file.
    const DecodedPicture shown = PictureDecoder::decode(progressive, window(), limit);
    QCOMPARE(shown.picture.size(), QSize(467, 350));
    // A baseline picture decodes row by row at the reduced scale.
    const DecodedPicture scaled = PictureDecoder::decode(baseline, window(), small);
    QCOMPARE(scaled.picture.size(), QSize(467, 350));
    // A BMP's rows are read one at a time, a GIF's frame kept at a byte a
    // pixel.
    for (const char* name : {"photo.bmp", "photo.gif"}) {
        // Whole and at 4 bytes a pixel the photo would take 12,000,000 bytes and break the 8 MiB
        // limit; the GIF's 3,000,000 indices stay within it.
        const QString path = dir.filePath(QString::fromLatin1(name));
        QVERIFY(savePicture(path, photo));
        QCOMPARE(PictureDecoder::decode(path, window(), small).picture.size(), QSize(467, 350));
    }
    // An RLE bitmap is expanded whole: 4000 x 4000 needs 61 MiB.
    const QString rle = dir.filePath(QStringLiteral("rle.bmp"));
    // Width and height read a0 0f, low byte first, which is 0x0fa0 = 4000; the depth is 8 bits and
    // the compression 1, RLE8. A file of 64 bytes thus asks for a 61 MiB buffer, so the declared
    // size has to be checked before anything is expanded.
    QVERIFY(writeBytes(rle, QByteArray::fromHex("424d4400000000000000360000002800"
                                                "0000a00f0000a00f0000010008000100"
                                                "00000000000000000000000000000000"
                                                "00000000000000000000000000000001")));
    QVERIFY(PictureDecoder::decode(rle, window(), small).ownSize.isEmpty());
}

void TestPictureDecoder::declaredPixelLimit_data() {
    QTest::addColumn<QSize>("declared");
    QTest::addColumn<bool>("refused");
    // 32768 x 32768 is exactly 2^30 = 1,073,741,824 pixels and is still accepted; the next row
    // adds a single line of 32768 pixels and is refused. The pair pins the limit to an inclusive
    // bound.
    QTest::newRow("a gigapixel") << QSize(32768, 32768) << false;
    QTest::newRow("a pixel row over it") << QSize(32768, 32769) << true;
    // 225000 squared is 50,625,000,000, which no longer fits 32 bits; the product has to be formed
    // in 64 bits to be compared correctly.
    QTest::newRow("50 gigapixels") << QSize(225000, 225000) << true;
}

// A picture may declare at most a gigapixel: past it the slide is empty at
// once, where a decode would take many minutes of every turn. Up to it the
// file is decoded; this one, cut after its header, is transparent.
void TestPictureDecoder::declaredPixelLimit() {
    QFETCH(QSize, declared);
    QFETCH(bool, refused);
    QByteArray header = QByteArray::fromHex("0000000d49484452000000000000000001000000");
    // The header starts with four bytes of chunk length and four of chunk type, so the width goes
    // to offset 8 and the height to 12, both high byte first as PNG stores them.
    qToBigEndian<quint32>(declared.width(), header.data() + 8);
    qToBigEndian<quint32>(declared.height(), header.data() + 12);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.png"));
    QVERIFY(writeBytes(path, QByteArray::fromHex("89504e470d0a1a0a") + header + "\0\0\0\0"));
    const DecodedPicture result = PictureDecoder::decode(path, fullHd(), limit);
    QVERIFY(result.picture.isNull());
    // The two cases differ only here and in the size: a refused picture is empty and has no size,
    // an accepted one is transparent and keeps the declared size. Neither has pixels.
    QCOMPARE(result.transparent(), !refused);
    QCOMPARE(result.ownSize, refused ? QSize() : declared);
}

void TestPictureDecoder::truncatedFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<QSize>("own");
    // Formats that state their size at the front of the file keep it after the cut; it is then
    // expected although half of the data is gone.
    const QSize declared(1600, 1200);
    QTest::newRow("baseline JPEG") << "photo.jpg" << false << declared;
    QTest::newRow("progressive JPEG") << "photo.jpg" << true << declared;
    QTest::newRow("PNG") << "photo.png" << false << declared;
    // libtiff writes the directory after the strips: the cut takes the size with it.
    QTest::newRow("TIFF") << "photo.tif" << false << QSize();
    QTest::newRow("BMP") << "photo.bmp" << false << declared;
    QTest::newRow("GIF") << "photo.gif" << false << declared;
}

void TestPictureDecoder::truncatedFile() {
    QFETCH(QString, name);
    QFETCH(bool, progressive);
    QFETCH(QSize, own);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    const QImage photo = pattern(QSize(1600, 1200));
    QVERIFY(savePicture(path, photo, progressive));
    QFile file(path);
    // Half of the file's bytes, which is not the same as half of the rows: where the picture
    // breaks off depends on the format and on how the content compresses.
    QVERIFY(file.resize(file.size() / 2));

    const DecodedPicture result = PictureDecoder::decode(path, window(), limit);
    QCOMPARE(result.ownSize, own);
    QVERIFY(!result.cancelled());
    // An invalid size marks the row whose size was lost with the cut; nothing remains to be drawn,
    // and the comparisons below would have no meaning.
    if (!own.isValid()) {
        QVERIFY(result.picture.isNull());
        return;
    }
    QVERIFY(result.transparent() || result.picture.size() == QSize(467, 350));
    if (result.transparent())
        return;
    // Shrunk, the rows decoded before the cut show as far as they do at
    // full size.
    const DecodedPicture whole = PictureDecoder::decode(path, roomy(), limit);
    // The larger view makes the decoder deliver all 1600 x 1200 pixels, which gives the number of
    // good rows without any scaling to compare against.
    QCOMPARE(whole.picture.size(), photo.size());
    // Carries the count over to the reduced height: 600 good rows of 1200 become 600 * 350 / 1200
    // = 175. The division rounds down.
    const int shown = decodedRows(whole.picture) * 350 / 1200;
    const int shrunk = decodedRows(result.picture);
    // One row of slack, because the scaler mixes the last good row with the grey below it. More
    // rows than expected are accepted; fewer would mean that the reduced decode gave up earlier
    // than the full one.
    QVERIFY2(shrunk >= shown - 1,
             qPrintable(QStringLiteral("%1 rows shown of %2").arg(shrunk).arg(shown)));
}

void TestPictureDecoder::replacedWhileDecoding_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("inPlace");
    // Five formats in two ways each: renaming puts another file at the path, overwriting changes
    // the very file the decoder has open.
    for (const char* name : {"photo.jpg", "photo.png", "photo.tif", "photo.bmp", "photo.gif"}) {
        QTest::addRow("%s renamed over", name) << QString::fromLatin1(name) << false;
        QTest::addRow("%s overwritten in place", name) << QString::fromLatin1(name) << true;
    }
}

void TestPictureDecoder::replacedWhileDecoding() {
    QFETCH(QString, name);
    QFETCH(bool, inPlace);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // The same suffix, so that a decoder opening the path a second time would take the other file
    // for a valid picture.
    const QString other = dir.filePath(QStringLiteral("other.") + QFileInfo(name).suffix());
    QVERIFY(savePicture(path, quadrants(QSize(2400, 1800))));
    // The sizes differ on purpose: a decode that mixed in the replacement would report 300 x 200
    // instead of 2400 x 1800.
    QVERIFY(savePicture(other, quadrants(QSize(300, 200))));

    // The first time the decoder asks whether to go on, the file changes.
    std::atomic<bool> replaced = false;
    std::atomic<bool> failed = false;
    // decode() calls this to learn whether it should stop. It returns false each time, so the
    // decode goes on, and uses the question as the moment to change the file.
    const auto replace = [&] {
        // exchange() returns the old value, so only the first call gets past this line, even if
        // two threads ask at once.
        if (replaced.exchange(true))
            return false;
        if (inPlace) {
            QFile file(path);
            // The first 64 bytes are overwritten and the file is cut to 200, so the rest of the
            // data vanishes under a decoder that is still reading or has the file mapped.
            failed = !file.open(QIODevice::ReadWrite) || file.write(QByteArray(64, 'x')) != 64 ||
                     !file.resize(200);
        } else {
            // rename() replaces the directory entry only. A descriptor that is already open still
            // refers to the old file, which stays readable until it is closed.
            failed = ::rename(QFile::encodeName(other).constData(),
                              QFile::encodeName(path).constData()) != 0;
        }
        return false;
    };
    const DecodedPicture result = PictureDecoder::decode(path, window(), limit, replace);
    // Without this the test could pass with a decoder that never asked, and therefore with a file
    // that never changed.
    QVERIFY(replaced);
    QVERIFY(!failed);
    // The size was read before the first question, so it must survive both kinds of change.
    QCOMPARE(result.ownSize, QSize(2400, 1800));
    QVERIFY(!result.cancelled());
    if (inPlace) {
        QVERIFY(result.transparent() || result.picture.size() == QSize(467, 350));
    } else {
        // The open file is still the one that was asked for.
        QCOMPARE(result.picture.size(), QSize(467, 350));
        // (100, 80) lies well inside the top-left quadrant, which covers about 233 x 175 of the
        // reduced picture.
        QVERIFY(near(result.picture.pixelColor(100, 80), QColor(220, 30, 30), 8));
    }
}

void TestPictureDecoder::cancelled_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<int>("checksBeforeCancel");
    // 0 cancels at the first question, before much has been set up; 3 lets three questions pass
    // and cancels at the fourth, in the middle of the work.
    for (int checks : {0, 3}) {
        for (const char* name : {"photo.jpg", "photo.png", "photo.tif", "photo.bmp", "photo.gif"})
            QTest::addRow("%s after %d checks", name, checks)
                << QString::fromLatin1(name) << false << checks;
        QTest::addRow("progressive JPEG after %d checks", checks)
            << QStringLiteral("photo.jpg") << true << checks;
    }
}

void TestPictureDecoder::cancelled() {
    QFETCH(QString, name);
    QFETCH(bool, progressive);
    QFETCH(int, checksBeforeCancel);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // Busy content, so that every format reads its file in many parts.
    const QImage photo = pattern(QSize(3000, 2000));
    QVERIFY(savePicture(path, photo, progressive));
    std::atomic<int> checks = 0;
    // The callback returns the count before its own call: with checksBeforeCancel = 3 the calls
    // see 0, 1 and 2 and go on, and the fourth sees 3 and cancels. Later calls, from whichever
    // thread, keep cancelling.
    const DecodedPicture result = PictureDecoder::decode(
        path, roomy(), limit, [&] { return checks.fetch_add(1) >= checksBeforeCancel; });
    // Proves that the callback did answer true at least once. A decode that asked too seldom fails
    // here, not with a less telling message below.
    QVERIFY(checks > checksBeforeCancel);
    QVERIFY(result.cancelled());
    // A cancelled decode hands out no half-finished picture.
    QVERIFY(result.picture.isNull());
}

void TestPictureDecoder::damagedTile_data() {
    QTest::addColumn<int>("column");
    // Each half of a row of tiles decodes on a thread of its own.
    QTest::newRow("in the left half") << 0;
    QTest::newRow("in the right half") << 3;
}

void TestPictureDecoder::damagedTile() {
    QFETCH(int, column);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tiles.tiff"));
    const QColor colour(40, 160, 90);
    // Four by four tiles of 256 pixels.
    QVERIFY(writeWithVips(path, QSize(1024, 1024), colour, "tiff"));
    // Opened for reading only, to learn where the tile's bytes lie; the damage is done through
    // QFile afterwards.
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    QVERIFY(tiff);
    uint64_t* offsets = nullptr;
    uint64_t* sizes = nullptr;
    // The tile is named by a pixel inside it. y = 512 is the third row of tiles, so the number is
    // 2 * 4 + column: 8 for the left case and 11 for the right.
    const uint32_t tile = TIFFComputeTile(tiff, uint32_t(column) * 256, 512, 0, 0);
    const bool found = TIFFGetField(tiff, TIFFTAG_TILEOFFSETS, &offsets) &&
                       TIFFGetField(tiff, TIFFTAG_TILEBYTECOUNTS, &sizes);
    // Both arrays belong to the TIFF handle and are gone once it is closed, so the two numbers are
    // copied out first.
    const qint64 at = found ? qint64(offsets[tile]) : 0, size = found ? qint64(sizes[tile]) : 0;
    TIFFClose(tiff);
    // Also catches a tag that was not found, since the size is then 0.
    QVERIFY(size > 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(at));
    // Exactly the tile's own bytes are replaced, so the directory and the other tiles stay intact.
    // A run of 0xff does not begin with a valid zlib header, so the tile cannot be unpacked.
    QCOMPARE(file.write(QByteArray(size, '\xff')), size);
    file.close();

    // The two rows of tiles above the damage show; from its row down the
    // picture stays transparent.
    const DecodedPicture result = PictureDecoder::decode(path, window(), limit);
    QCOMPARE(result.ownSize, QSize(1024, 1024));
    QCOMPARE(result.picture.size(), QSize(350, 350));
    // The damaged row of tiles starts at 512, which is 512 * 350 / 1024 = 175 in the reduced
    // picture. 160 and 190 keep 15 rows away from that line, out of reach of the scaler's mixing.
    for (const int y : {10, 160})
        QVERIFY2(near(result.picture.pixelColor(175, y), colour, 8),
                 qPrintable(describe(result.picture.pixelColor(175, y))));
    // The column tested is the middle one while the damage lies at an edge: rows from there on are
    // given up over their whole width, not only in the half that failed.
    for (const int y : {190, 340})
        QCOMPARE(result.picture.pixelColor(175, y).alpha(), 0);
}

void TestPictureDecoder::bilevelTiff_data() {
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("photometric");
    const int white = PHOTOMETRIC_MINISWHITE;
    QTest::newRow("CCITT modified Huffman, two pages") << COMPRESSION_CCITTRLE << 2 << white;
    // The -1 makes writeBilevelTiff() omit the photometric tag. The colours expected are the same,
    // so the decoder has to take such a file as min-is-white.
    QTest::newRow("CCITT modified Huffman, no photometric") << COMPRESSION_CCITTRLE << 2 << -1;
    QTest::newRow("CCITT group 3, one page") << COMPRESSION_CCITTFAX3 << 1 << white;
    QTest::newRow("CCITT group 4, two pages") << COMPRESSION_CCITTFAX4 << 2 << white;
    QTest::newRow("PackBits, one page") << COMPRESSION_PACKBITS << 1 << white;
}

void TestPictureDecoder::bilevelTiff() {
    QFETCH(int, compression);
    QFETCH(int, pages);
    QFETCH(int, photometric);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fax.tif"));
    QVERIFY(writeBilevelTiff(path, QSize(1728, 1100), compression, pages, photometric));
    const DecodedPicture result = PictureDecoder::decode(path, window(), limit);
    QCOMPARE(result.backend, QStringLiteral("libtiff"));
    // The size is that of a single page, also in the rows that write two.
    QCOMPARE(result.ownSize, QSize(1728, 1100));
    // 350 / 1100 is the smaller factor, and 1728 times it is 549.8, rounded to 550. The black
    // quarter then ends at 275 x 175: (100, 80) lies inside it and (400, 260) in the opposite
    // white quarter.
    QCOMPARE(result.picture.size(), QSize(550, 350));
    QVERIFY2(near(result.picture.pixelColor(100, 80), Qt::black, 8),
             qPrintable(describe(result.picture.pixelColor(100, 80))));
    QVERIFY2(near(result.picture.pixelColor(400, 260), Qt::white, 8),
             qPrintable(describe(result.picture.pixelColor(400, 260))));
}

void TestPictureDecoder::bmpLayouts_data() {
    QTest::addColumn<QByteArray>("file");
    // Colours top-left, top-right, bottom-left, bottom-right; alpha 0 shows as
    // an invalid colour.
    QTest::addColumn<QList<QColor>>("shown");
    const QList<QColor> plain(std::begin(bmpColours), std::end(bmpColours));
    // The number of a pixel counted row by row, which is its place in bmpColours: (0, 1) gives 2,
    // blue.
    const auto index = [](int x, int y) { return quint32(y * 2 + x); };
    // Red, green, blue and white written directly in the 5-6-5 layout, with every field either 0
    // or full. Scaled to eight bits they must come back as exactly 0 and 255.
    const auto rgb565 = [](int x, int y) {
        static const quint32 v[4] = {0xf800, 0x07e0, 0x001f, 0xffff};
        return v[y * 2 + x];
    };
    // Returns a pixel function with one alpha value for the whole picture. The colour's own top
    // byte is masked off first, so that the alpha given is the only one.
    const auto argb = [](quint32 alpha) {
        return [alpha](int x, int y) {
            return (alpha << 24) | (bmpColours[y * 2 + x].rgb() & 0xffffff);
        };
    };
    // The value 0xRRGGBB is appended lowest byte first, which yields the order blue, green, red
    // that a 24-bit bitmap stores.
    const auto bgr = [](int x, int y) { return bmpColours[y * 2 + x].rgb() & 0xffffff; };

    // With 52 bytes the header itself contains the three masks, at fields 40, 44 and 48, so no
    // extra data follows it. The last one ends exactly at the header's end.
    QByteArray v2 = bitmap(52, 16, 3, {}, rgb565);
    QTest::newRow("52-byte header, 5-6-5 bit fields")
        << withField(withField(withField(v2, 40, 0xf800), 44, 0x07e0), 48, 0x001f) << plain;
    QByteArray v3 = bitmap(56, 32, 3, {}, argb(0xff), true);
    // From 56 bytes on there is a fourth mask, for alpha, at field 52.
    v3 = withField(withField(withField(withField(v3, 40, 0xff0000), 44, 0xff00), 48, 0xff), 52,
                   0xff000000);
    QTest::newRow("56-byte header, alpha bit field, top-down") << v3 << plain;
    QList<QColor> seeThrough = plain;
    // An invalid colour is the sign for bmpLayouts() to expect alpha 0 and to leave the colour
    // unchecked.
    seeThrough[1] = QColor();
    // Top-right: every bit 0.
    const auto holed = [&](int x, int y) { return x == 1 && y == 0 ? 0u : argb(0xff)(x, y); };
    QTest::newRow("alpha bit fields after a 40-byte header")
        << bitmap(40, 32, 6, masks({0xff0000, 0xff00, 0xff, 0xff000000}), holed) << seeThrough;
    QList<QColor> blackHole = plain;
    // Without an alpha mask the same zero pixel is a real colour, opaque black, where the row
    // before expects a hole.
    blackHole[1] = QColor(0, 0, 0);
    QTest::newRow("bit fields without alpha: the fourth byte ignored")
        << bitmap(40, 32, 3, masks({0xff0000, 0xff00, 0xff}), holed) << blackHole;
    // Together with the next row this fixes how the fourth byte is read without masks: 0 in every
    // pixel means it was never filled in, while a single pixel that differs makes all of them
    // count as alpha.
    QTest::newRow("32 bits, every alpha byte 0: opaque") << bitmap(40, 32, 0, {}, argb(0)) << plain;
    QTest::newRow("32 bits, alpha bytes used") << bitmap(40, 32, 0, {}, holed) << seeThrough;
    const auto rgba4444 = [](int x, int y) {
        // The top four bits are alpha: 0xff00 is opaque red and 0xf0f0 opaque green. The third
        // pixel is 0 throughout, so it is expected transparent instead of blue.
        static const quint32 v[4] = {0xff00, 0xf0f0, 0x0000, 0xffff};
        return v[y * 2 + x];
    };
    QList<QColor> noBlue = plain;
    noBlue[2] = QColor();
    QByteArray v4 = bitmap(108, 16, 3, {}, rgba4444);
    v4 = withField(withField(withField(withField(v4, 40, 0x0f00), 44, 0x00f0), 48, 0x000f), 52,
                   0xf000);
    QTest::newRow("108-byte header, 4-4-4-4 with alpha") << v4 << noBlue;
    // Every alpha field 0: the alpha was never written.
    const auto rgb4440 = [](int x, int y) {
        // The same layout and masks as 4-4-4-4, but with the top four bits empty in all four
        // pixels, which must be shown opaque.
        static const quint32 v[4] = {0x0f00, 0x00f0, 0x000f, 0x0fff};
        return v[y * 2 + x];
    };
    QByteArray unwritten = bitmap(56, 16, 3, {}, rgb4440);
    unwritten = withField(
        withField(withField(withField(unwritten, 40, 0x0f00), 44, 0x00f0), 48, 0x000f), 52, 0xf000);
    QTest::newRow("56-byte header, 4-4-4-4, every alpha field 0: opaque") << unwritten << plain;
    // One bit of alpha: set is opaque, not half transparent.
    const auto argb1555 = [](int x, int y) {
        // Each value is the 5-5-5 colour with the top bit set, such as 0x8000 | 0x7c00 = 0xfc00
        // for red. The one-bit field has to be stretched from 1 to 255.
        static const quint32 v[4] = {0xfc00, 0x83e0, 0x801f, 0xffff};
        return v[y * 2 + x];
    };
    QByteArray v5 = bitmap(124, 16, 3, {}, argb1555, true);
    v5 = withField(withField(withField(withField(v5, 40, 0x7c00), 44, 0x03e0), 48, 0x001f), 52,
                   0x8000);
    QTest::newRow("124-byte header, 1-5-5-5 with alpha, top-down") << v5 << plain;
    // Fields of 1, 9, 2 and 4 bits, each scaled to 0..255.
    const auto rgba1924 = [](int x, int y) {
        // Alpha takes the top four bits, red bit 11, blue bits 9 and 10, green the lowest nine.
        // The maxima are therefore 15, 1, 3 and 511, and each must become 255; a fixed shift to
        // eight bits would miss that for the short fields.
        static const quint32 v[4] = {0xf800, 0xf1ff, 0xf600, 0xffff};
        return v[y * 2 + x];
    };
    QByteArray odd = bitmap(124, 16, 3, {}, rgba1924);
    odd = withField(withField(withField(withField(odd, 40, 0x0800), 44, 0x01ff), 48, 0x0600), 52,
                    0xf000);
    QTest::newRow("124-byte header, 1-9-2-4 bit fields") << odd << plain;
    QTest::newRow("OS/2 1.x, 24 bits") << bitmap(12, 24, 0, {}, bgr) << plain;
    QTest::newRow("OS/2 1.x, palette of 3-byte entries")
        << bitmap(12, 8, 0, palette(3), index) << plain;
    QTest::newRow("OS/2 2.x, 64-byte header, palette of 4-byte entries")
        << bitmap(64, 8, 0, palette(4), index) << plain;
    QList<QColor> topOnly = plain;
    // Both pixels of the bottom row are expected transparent, because the RLE data of the first
    // case ends that row without writing to it.
    topOnly[2] = topOnly[3] = QColor();
    // Bottom row: end of line at once; top row: index 0, then 1.
    QTest::newRow("RLE8, a skipped row transparent")
        << bitmap(40, 8, 1, palette(4), index, false, QByteArray::fromHex("0000010001010001"))
        << topOnly;
    // Bottom row: a delta over its first pixel, then index 3.
    QTest::newRow("RLE8, a delta over a pixel")
        << bitmap(40, 8, 1, palette(4), index, false,
                  QByteArray::fromHex("000201000103000001000101"
                                      "0001"))
        << QList<QColor>{plain[0], plain[1], QColor(), plain[3]};
    // Bottom row: three literal pixels in a row of two, then the end: the
    // third is dropped, not carried into the top row.
    QTest::newRow("RLE8, a literal run past the row's end")
        << bitmap(40, 8, 1, palette(4), index, false, QByteArray::fromHex("0003000102000001"))
        << QList<QColor>{QColor(), QColor(), plain[0], plain[1]};
    // The first coded row is the top one here: one pixel each of index 0 and 1, an end of line,
    // then 2 and 3. The bottom-up cases give the bottom row first.
    QTest::newRow("RLE8 stored top-down")
        << bitmap(40, 8, 1, palette(4), index, true,
                  QByteArray::fromHex("01000101000001020103000001"))
        << plain;
    // A run in RLE4 alternates between the two halves of its byte: 02 23 writes index 2 and then 3
    // on the bottom row, and 02 01 writes 0 and 1 on the top row.
    QTest::newRow("RLE4, a run of two")
        << bitmap(40, 4, 2, palette(4), index, false, QByteArray::fromHex("02230000020100000001"))
        << QList<QColor>{plain[0], plain[1], plain[2], plain[3]};
    // Index 7 lies beyond the four colours: black.
    QTest::newRow("index beyond the palette") << bitmap(40, 8, 0, palette(4), [&](int x, int y) {
        // Only the bottom-right pixel leaves the palette, so the other three show that the rest of
        // the picture is still read normally.
        return x == 1 && y == 1 ? 7u : index(x, y);
    }) << QList<QColor>{plain[0], plain[1], plain[2], QColor(0, 0, 0)};
}

void TestPictureDecoder::bmpLayouts() {
    QFETCH(QByteArray, file);
    QFETCH(QList<QColor>, shown);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("small.bmp"));
    QVERIFY(writeBytes(path, file));
    const DecodedPicture result = PictureDecoder::decode(path, roomy(), limit);
    QCOMPARE(result.backend, QStringLiteral("BmpDecoder"));
    QCOMPARE(result.ownSize, QSize(2, 2));
    QCOMPARE(result.picture.size(), QSize(2, 2));
    // Runs over the pixels in the order of the colour table: i % 2 is the column and i / 2 the
    // row.
    for (int i = 0; i < 4; ++i) {
        const QColor colour = result.picture.pixelColor(i % 2, i / 2);
        // The alpha is added to the message because two of the layouts can fail on alpha alone,
        // with the colour itself correct.
        const QString where = QStringLiteral("pixel %1: ").arg(i) + describe(colour) +
                              QStringLiteral(" alpha %1").arg(colour.alpha());
        if (!shown[i].isValid())
            QVERIFY2(colour.alpha() == 0, qPrintable(where));
        else
            QVERIFY2(colour.alpha() == 255 && near(colour, shown[i], 2), qPrintable(where));
    }
}

void TestPictureDecoder::gifFirstFrame_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QSize>("own");
    // The screen gives the size of the picture, and the frame covers only part of it.
    QTest::newRow("frame inside the screen")
        << QSize(40, 30) << QRect(10, 5, 20, 10) << QSize(40, 30);
    // The frame is larger than the screen in both directions and begins at its corner; the picture
    // then takes the frame's size.
    QTest::newRow("frame larger than the screen, at its corner")
        << QSize(20, 10) << QRect(0, 0, 40, 30) << QSize(40, 30);
    // The frame spans 30 to 50 across and 20 to 40 down on a screen of 40 x 30, so a piece of 10 x
    // 10 remains visible and the screen's size stands.
    QTest::newRow("frame beyond the screen's edge: cut")
        << QSize(40, 30) << QRect(30, 20, 20, 20) << QSize(40, 30);
}

// The first frame is the four test colours in its quadrants, and index 5
// (beyond the palette of four: black) in its middle pixel; the screen around
// it is transparent.
void TestPictureDecoder::gifFirstFrame() {
    QFETCH(QSize, screen);
    QFETCH(QRect, frame);
    QFETCH(QSize, own);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("frame.gif"));
    {
        int error = 0;
        GifFileType* gif = EGifOpenFileName(QFile::encodeName(path).constData(), false, &error);
        QVERIFY(gif);
        // Eight colours make 3-bit codes; the palette is cut to four below.
        GifColorType colours[8] = {};
        for (int i = 0; i < 4; ++i)
            colours[i] = {GifByteType(bmpColours[i].red()), GifByteType(bmpColours[i].green()),
                          GifByteType(bmpColours[i].blue())};
        // Makes a map of its own from the array; it has to be released below, after the encoder
        // has used it.
        ColorMapObject* map = GifMakeMapObject(8, colours);
        bool ok = EGifPutScreenDesc(gif, screen.width(), screen.height(), 8, 0, map) == GIF_OK &&
                  EGifPutImageDesc(gif, frame.left(), frame.top(), frame.width(), frame.height(),
                                   false, nullptr) == GIF_OK;
        std::vector<GifPixelType> line(size_t(frame.width()));
        for (int y = 0; ok && y < frame.height(); ++y) {
            // Each comparison counts as 0 or 1, so the index is 0 or 1 in the upper half and 2 or
            // 3 in the lower, as in bmpColours.
            for (int x = 0; x < frame.width(); ++x)
                line[size_t(x)] =
                    GifPixelType((y >= frame.height() / 2) * 2 + (x >= frame.width() / 2));
            // The first pixel of the bottom-right quadrant. Index 5 is valid while the file is
            // written, because the palette still has eight entries.
            if (y == frame.height() / 2)
                line[size_t(frame.width() / 2)] = 5;
            ok = EGifPutLine(gif, line.data(), frame.width()) == GIF_OK;
        }
        // Released before the check that follows, since QVERIFY leaves the function when it fails.
        GifFreeMapObject(map);
        // Closing stands first in the condition, so the file is closed and flushed even if a line
        // failed to be written.
        QVERIFY(EGifCloseFile(gif, &error) == GIF_OK && ok);
    }
    // The screen's palette of eight entries, after the 13 bytes of header,
    // becomes one of four.
    QByteArray bytes = readBytes(path);
    // The low three bits of byte 10 give the palette's size as 2^(n + 1): 2 means eight entries.
    // The edit below relies on that, so it is checked first.
    QCOMPARE(bytes[10] & 7, 2);
    // 1 means four entries. The other bits of the byte are kept.
    bytes[10] = char((bytes[10] & ~7) | 1);
    // The first four entries take 4 * 3 = 12 bytes after the header, and the next 12 bytes are the
    // four to drop. The image data behind them moves up unchanged and still contains index 5.
    bytes.remove(13 + 12, 12);
    QVERIFY(writeBytes(path, bytes));
    const DecodedPicture result = PictureDecoder::decode(path, roomy(), limit);
    QCOMPARE(result.backend, QStringLiteral("giflib"));
    QCOMPARE(result.ownSize, own);
    QCOMPARE(result.picture.size(), own);
    // Where the frame determined the size it fills the picture from its corner; otherwise it keeps
    // its place on the screen.
    const QRect placed = own == frame.size() ? QRect(QPoint(0, 0), frame.size()) : frame;
    // Clips the frame to the picture. For the frame at (30, 20) this leaves the columns 30 to 39
    // and the rows 20 to 29.
    const QRect shown = placed.intersected(QRect(QPoint(0, 0), own));
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x) {
            const QColor colour = result.picture.pixelColor(x, y);
            // The position within the frame, which also applies to a frame that is cut: its
            // quadrants are those of the whole 20 x 20 and not of the visible piece.
            const QPoint in = QPoint(x, y) - placed.topLeft();
            QColor expected;
            // Tested before the quadrants, whose rule would give white for this pixel. In the row
            // with the cut frame it would lie at (40, 30), just outside, and is not reached.
            if (in == QPoint(frame.width() / 2, frame.height() / 2))
                expected = Qt::black;
            else if (shown.contains(x, y))
                expected =
                    bmpColours[(in.y() >= frame.height() / 2) * 2 + (in.x() >= frame.width() / 2)];
            // A pixel that no branch above gave a colour lies outside the frame and has to be
            // fully transparent.
            const bool right = expected.isValid()
                                   ? colour.alpha() == 255 && near(colour, expected, 2)
                                   : colour.alpha() == 0;
            if (!right)
                QFAIL(qPrintable(QStringLiteral("(%1, %2): ").arg(x).arg(y) + describe(colour)));
        }
}

void TestPictureDecoder::webpAtItsOwnSize_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("lossless");
    // All four sizes fit the view, so no scaling is asked for. They include sides of a single
    // pixel and odd widths.
    for (const QSize size : {QSize(1, 13), QSize(13, 1), QSize(31, 13), QSize(99, 87)})
        for (const bool lossless : {false, true})
            QTest::addRow("%s, %d x %d", lossless ? "lossless" : "lossy", size.width(),
                          size.height())
                << size << lossless;
}

// A picture the view draws at its own size is decoded pixel for pixel as
// libwebp decodes it unscaled: its scaler, even at 1:1, moves the colours.
void TestPictureDecoder::webpAtItsOwnSize() {
    QFETCH(QSize, size);
    QFETCH(bool, lossless);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("small.webp"));
    const QByteArray name = QFile::encodeName(path);
    const QImage rgb = pattern(size).convertToFormat(QImage::Format_RGB888);
    // Qt pads rows to multiples of 4 bytes, and none of the four widths fills its rows exactly: 13
    // pixels take 39 bytes in a row of 40. The rows are therefore joined without their padding
    // before libvips gets them.
    QByteArray packed;
    for (int y = 0; y < rgb.height(); ++y)
        packed.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    VipsImage* memory = vips_image_new_from_memory_copy(
        packed.constData(), size_t(packed.size()), rgb.width(), rgb.height(), 3, VIPS_FORMAT_UCHAR);
    QVERIFY(memory);
    const bool saved =
        vips_webpsave(memory, name.constData(), "lossless", lossless, "Q", 90, nullptr) == 0;
    // Released before the result is checked, because QVERIFY returns at once on failure.
    g_object_unref(memory);
    QVERIFY(saved);
    // libvips reads it through libwebp, unscaled.
    VipsImage* read = vips_image_new_from_file(name.constData(), nullptr);
    // Three bands are required because the buffer below is read as RGB888; an alpha band would
    // shift every pixel.
    QVERIFY(read && read->Bands == 3);
    size_t bytes = 0;
    // Returns a new buffer that belongs to the caller and is independent of the image, which can
    // be released straight away.
    void* pixels = vips_image_write_to_memory(read, &bytes);
    g_object_unref(read);
    QVERIFY(pixels && bytes == size_t(size.width()) * size.height() * 3);
    // A QImage made from a pointer only refers to the memory. The copy() gives it pixels of its
    // own before g_free() takes the buffer away.
    const QImage unscaled = QImage(static_cast<const uchar*>(pixels), size.width(), size.height(),
                                   size.width() * 3, QImage::Format_RGB888)
                                .copy();
    g_free(pixels);

    const DecodedPicture result = PictureDecoder::decode(path, window(), limit);
    QCOMPARE(result.backend, QStringLiteral("libwebp"));
    QCOMPARE(result.picture.size(), size);
    const auto difference = meanDifference(result.picture, unscaled);
    QVERIFY(difference);
    // Much tighter than the 8 allowed elsewhere: both sides decode the same file, so the losses of
    // the encoding are the same and do not count.
    QVERIFY2(*difference < 0.5, qPrintable(QString::number(*difference)));
}

void TestPictureDecoder::colourProfileApplied_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("JPEG") << QStringLiteral("adobe.jpg");
    QTest::newRow("PNG") << QStringLiteral("adobe.png");
    QTest::newRow("TIFF") << QStringLiteral("adobe.tif");
    QTest::newRow("BMP") << QStringLiteral("adobe.bmp");
}

void TestPictureDecoder::colourProfileApplied() {
    QFETCH(QString, name);
    const QColor stored(40, 160, 90);
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(stored);
    // Only declares what the stored numbers mean; the pixels keep the values 40, 160 and 90.
    photo.setColorSpace(QColorSpace::AdobeRgb);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (name.endsWith(u".bmp")) {
        // Qt writes no profile into a bitmap: a version 5 header with the
        // profile after the rows, its place counted from the header's start.
        const QByteArray icc = photo.colorSpace().iccProfile();
        // The bitmap is 2 x 2, not 400 x 300; for this test just the colour matters.
        QByteArray bmp = bitmap(124, 24, 0, {}, [&](int, int) { return stored.rgb() & 0xffffff; });
        // Field 112 holds the profile's place and 116 its length. The place is the size of
        // everything before the profile less the 14 bytes of the file header: 124 + 16 = 140.
        bmp = withField(withField(withField(bmp, 56, 0x4d424544), 112, quint32(bmp.size() - 14)),
                        116, quint32(icc.size()));
        QVERIFY(writeBytes(path, bmp + icc));
    } else {
        QVERIFY(photo.save(path, nullptr, 95));
        // Reads the file back to make sure that the profile was really written. Otherwise the
        // failure below would seem to be the decoder's.
        QVERIFY(QImage(path).colorSpace() == QColorSpace(QColorSpace::AdobeRgb));
    }

    // Qt's own conversion of the stored colour to sRGB, the value a decoder that applies the
    // profile has to come near.
    const QColor expected =
        photo.colorSpace().transformationToColorSpace(QColorSpace::SRgb).map(stored);
    // The tolerance of the final check is 6, so the two colours must lie further apart than that,
    // or a decoder ignoring the profile would pass too.
    QVERIFY2(!near(expected, stored, 8), "the profile must make a visible difference");
    const DecodedPicture result = PictureDecoder::decode(path, window(), limit);
    const QColor shown = result.picture.pixelColor(result.picture.rect().center());
    QVERIFY2(near(shown, expected, 6),
             qPrintable(describe(shown) + QStringLiteral(" for ") + describe(expected)));
}

void TestPictureDecoder::collectionSweep_data() {
    if (collection.isEmpty() || !QDir(collection).exists())
        QSKIP("the third-party picture collection is not there");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("own");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("backend");
    QFile manifest(collection + QStringLiteral("/manifest.tsv"));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    // The first line names the columns and is not a file.
    manifest.readLine();
    while (!manifest.atEnd()) {
        const QStringList cols = QString::fromUtf8(manifest.readLine()).trimmed().split(u'\t');
        // Skips blank and incomplete lines, which lack the column read last, cols[4].
        if (cols.size() < 5)
            continue;
        const QString file = cols[0];
        // A dash stands for a size that is not known. toInt() gives 0 for anything that is no
        // number, so such an entry counts as having no size too.
        const bool sized = cols[2] != u"-" && cols[2].toInt() > 0 && cols[3].toInt() > 0;
        QSize own = sized ? QSize(cols[2].toInt(), cols[3].toInt()) : QSize();
        // The size the decoder reports is that of the picture turned upright, so for this file the
        // sides from the manifest are swapped.
        if (file == u"jpeg/orientation_rectangle.jpg")
            own.transpose();
        QString outcome;
        // The order of the tests matters: a file without a usable size is empty whatever the last
        // column says, and the list of files decoded beyond the tools is consulted before "no" can
        // make them transparent. Values other than "yes" and "no" end as "sized".
        if (!sized || noUsableFrame.contains(file))
            outcome = QStringLiteral("empty");
        else if ((cols[4] == u"yes" && !cannotDecode.contains(file)) ||
                 decodedBeyondTools.contains(file))
            outcome = QStringLiteral("picture");
        else if (cols[4] == u"no")
            outcome = QStringLiteral("transparent");
        else
            outcome = QStringLiteral("sized");
        // The manifest may well give a size for a file without a usable frame; it is dropped
        // because no size is expected from the decoder.
        if (outcome == u"empty")
            own = QSize();
        // The file's path names the row, so that a single picture can be run by giving its name on
        // the command line.
        QTest::newRow(qPrintable(file)) << file << own << outcome << collectionBackend(file);
    }
}

void TestPictureDecoder::collectionSweep() {
    QFETCH(QString, file);
    QFETCH(QSize, own);
    QFETCH(QString, outcome);
    QFETCH(QString, backend);
    const DecodedPicture result = PictureDecoder::decode(collection + u'/' + file, roomy(), limit);
    if (outcome == u"empty") {
        QVERIFY(result.ownSize.isEmpty());
        QVERIFY(result.picture.isNull());
        // Neither the size nor the backend is compared for an empty slide.
        return;
    }
    QCOMPARE(result.ownSize, own);
    QCOMPARE(result.backend, backend);
    if (outcome == u"picture") {
        QVERIFY(!result.transparent());
        // The expected size comes from the same view that was passed to decode(), so a picture
        // larger than 7900 on a side is expected reduced and not at its own size.
        QCOMPARE(result.picture.size(), roomy().pictureSize(own));
        QCOMPARE(result.picture.format(), QImage::Format_ARGB32_Premultiplied);
    } else if (outcome == u"transparent") {
        QVERIFY(result.transparent());
        QVERIFY(result.picture.isNull());
    } else {
        // Partly decodable: whatever decodes, or a transparent picture; a
        // sliver too thin to draw is not decoded.
        QVERIFY(result.transparent() || result.picture.size() == own ||
                result.decodedFor.isEmpty());
    }
}

// Provides main() with an application object and runs the class. The .moc file is included after
// it because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestPictureDecoder)
#include "tst_picturedecoder.moc"
