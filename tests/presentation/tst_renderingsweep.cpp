// SPDX-License-Identifier: MIT
// Every picture of the shared test-data set and of the hostile and camera
// pictures of the acceptance corpus that libvips reads, drawn by the view
// and compared pixel by pixel with libvips' own rendering at the same size:
// flattened on white, turned by its EXIF orientation and brought to sRGB
// through its embedded profile.

// libvips first: its GLib headers must come before Qt's "signals".
#include "VipsReference.h"

#include "FolderSlides.h"
#include "HelperSlides.h"
#include "PictureFixtures.h"
#include "SlideShowView.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// Turns each picture file into a data row, draws it in a view of its own and measures how far the
// result lies from the reference. The data slot collects the rows from the folders that are
// present and leaves out the excluded names. The test slot then copies, decodes, draws and
// compares one file per row. libvips and the decoder are set up once in initTestCase, before any
// row runs. The rows share the decoder and the list of differences, which cleanupTestCase sums up
// at the end.
class TestRenderingSweep : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void drawnAsTheReferenceDrawsIt_data();
    void drawnAsTheReferenceDrawsIt();
    void cleanupTestCase();

private:
    // One mean difference per compared picture, failed ones included; skipped pictures add
    // nothing. It stays in row order until cleanupTestCase sorts it.
    QList<double> m_differences;
    // Made once and handed to the view of each row, so the rows do not each create a decoder.
    std::shared_ptr<HelperDecoder> m_decoder;
};

namespace {

// Both paths are fixed when the test is built. The folders need not exist: the data slot checks
// them and uses what it finds.
const QString collection = QStringLiteral(SLIDESHOW_TESTDATA_DIR);
const QString corpus = QStringLiteral(SLIDESHOW_CORPUS_DIR);

// The mean difference, in levels of 255, above which a picture is drawn
// wrong. Pictures drawn right differ by rounding in the shrink and in the
// colour conversions, mostly below 1; a photo full of fine detail shrunk a
// lot differs by up to about 2.8, libvips' filter being sharper than the
// average the program takes.
constexpr double tolerance = 3;

// Files libvips reads differently from common viewers, or that the program
// draws differently by design.
const QHash<QString, QString> excluded{
    {QStringLiteral("bmp/V5_A8_R8_G8_B8_Rgb.bmp"),
     QStringLiteral("alpha of 32-bit pixels without bit fields: shown as browsers show it, "
                    "dropped by ImageMagick")},
    {QStringLiteral("bmp/pal8os2v2.bmp"),
     QStringLiteral("ImageMagick reads the OS/2 2.x palette as 3-byte entries")},
    {QStringLiteral("bmp/pal8badindex.bmp"),
     QStringLiteral("indices beyond the palette: black here, coloured by ImageMagick")},
    {QStringLiteral("bmp/badrle.bmp"),
     QStringLiteral("skipped RLE pixels: transparent here, coloured by ImageMagick")},
    {QStringLiteral("bmp/pal4rletrns.bmp"),
     QStringLiteral("skipped RLE pixels: transparent here, coloured by ImageMagick")},
    {QStringLiteral("bmp/pal4rlecut.bmp"),
     QStringLiteral("pixels after the cut: transparent here, coloured by ImageMagick")},
    {QStringLiteral("bmp/rgb16-231.bmp"),
     QStringLiteral("ImageMagick shifts 2- and 3-bit fields instead of scaling them to 0..255")},
    {QStringLiteral("bmp/rgba16-4444.bmp"),
     QStringLiteral("ImageMagick shifts 4-bit fields instead of scaling them to 0..255")},
    {QStringLiteral("gif/border_touching_layers.gif"),
     QStringLiteral("without a transparent index libvips drops the alpha: the screen outside "
                    "the first frame is black there, transparent here as in browsers")},
    {QStringLiteral("jpeg/pil_sample_cmyk.jpg"),
     QStringLiteral("CMYK without a profile: libvips converts through a CMYK profile of its own")},
    {QStringLiteral("png/broken_data_stream.png"),
     QStringLiteral("rows after the damage: transparent here, filled by libvips")},
    {QStringLiteral("png/truncated_image.png"),
     QStringLiteral("rows after the cut: transparent here, filled by libvips")},
    {QStringLiteral("hostile/png/pillars-1024x1024-truncated.png"),
     QStringLiteral("rows after the cut: transparent here, filled by libvips")},
    {QStringLiteral("hostile/png/xcsn0g01.png"),
     QStringLiteral("a wrong IDAT checksum: the last row transparent here, where libpng stops; "
                    "libvips ignores the checksum")},
    {QStringLiteral("hostile/bmp/V3_A4_R4_G4_B4.bmp"),
     QStringLiteral("every pixel's alpha field is 0: opaque here, as 32-bit pixels whose fourth "
                    "byte is never set; fully transparent in ImageMagick and image-rs' reference")},
    {QStringLiteral("hostile/bmp/V5_A1_R5_G5_B5.bmp"),
     QStringLiteral("ImageMagick shifts the 1-bit alpha field to 128 instead of scaling it to "
                    "255; drawn here as image-rs' reference draws it")},
    {QStringLiteral("hostile/bmp/rgba16-1924.bmp"),
     QStringLiteral("ImageMagick shifts the 1-, 2-, 4- and 9-bit fields instead of scaling them "
                    "to 0..255; drawn here as bmpsuite's and image-rs' pictures of it")},
    {QStringLiteral("hostile/bmp/rgba32-61754.bmp"),
     QStringLiteral("ImageMagick shifts the 4-, 5-, 6- and 17-bit fields instead of scaling them "
                    "to 0..255; drawn here as image-rs' reference draws it")},
    {QStringLiteral("hostile/bmp/pal8rletrns.bmp"),
     QStringLiteral("skipped RLE pixels: transparent here, one of the three ways bmpsuite's "
                    "notes accept; the palette's first colour in ImageMagick")},
    {QStringLiteral("hostile/bmp/rle_overflow.bmp"),
     QStringLiteral("pixels the RLE data never reaches: transparent here, the palette's first "
                    "colour in ImageMagick, black in image-rs' reference")},
    {QStringLiteral("hostile/gif/oob.gif"),
     QStringLiteral("a first frame reaching past the screen: cut to the 32 x 32 screen here as "
                    "in image-rs' reference; libvips grows the screen to 40 x 40")},
    {QStringLiteral("hostile/tiff/compression.tif"),
     QStringLiteral("libvips' thumbnail draws the second page, a grey gradient of the same size; "
                    "the first, in CCITT RLE, is the diagonal line libtiff and libvips' loader "
                    "read")},
    {QStringLiteral("hostile/tiff/crash-0da013a13571cc8eb457a39fee8db18f8a3c7127.tif"),
     QStringLiteral("damaged fax data: libtiff's rows go on past the first damaged line here, "
                    "libvips leaves the rows after it white")},
};

// The files a manifest.tsv lists under `folder`, or all its files where
// there is none, each under the name of the row.
void addRows(const QString& folder, const QString& prefix) {
    // Paths relative to the folder, with forward slashes, such as gif/oob.gif. The row names and
    // the keys of the excluded table are built from them.
    QStringList files;
    QFile manifest(folder + QStringLiteral("/manifest.tsv"));
    if (manifest.open(QIODevice::ReadOnly)) {
        // The first line holds the column titles and is dropped. Of each later line only the text
        // before the first tab is used, which is the file's path.
        manifest.readLine();
        while (!manifest.atEnd())
            files << QString::fromUtf8(manifest.readLine()).section(u'\t', 0, 0);
    } else {
        // Without a manifest the folder is searched with its subfolders, and notes ending in .md
        // are left out.
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.endsWith(QLatin1String(".md")))
                files << QDir(folder).relativeFilePath(path);
        }
        // QDirIterator promises no order, so sorting gives the same row order on each run. A
        // manifest's own order is kept.
        files.sort();
    }
    for (const QString& file : std::as_const(files)) {
        // The prefix keeps the sets apart and has to match the excluded keys: "hostile/" and
        // gif/oob.gif give hostile/gif/oob.gif, which is found there and gets no row.
        const QString name = prefix + file;
        if (!file.isEmpty() && !excluded.contains(name))
            QTest::newRow(qPrintable(name)) << QString(folder + u'/' + file);
    }
}

} // namespace

void TestRenderingSweep::initTestCase() {
    // libvips has to be started before any other call to it. If this check fails, Qt Test runs
    // none of the rows.
    QVERIFY(VIPS_INIT("tst_renderingsweep") == 0);
    m_decoder = std::make_shared<HelperDecoder>(QStringLiteral(DECODE_HELPER));
    // Puts each excluded file and its reason in the log, so that a reader of the results sees what
    // was not compared.
    for (auto it = excluded.cbegin(); it != excluded.cend(); ++it)
        qInfo("not compared: %s: %s", qPrintable(it.key()), qPrintable(it.value()));
}

void TestRenderingSweep::drawnAsTheReferenceDrawsIt_data() {
    // One collection is enough to run. Only when both are absent does the data slot skip the whole
    // test.
    const bool haveCollection = !collection.isEmpty() && QDir(collection).exists();
    const bool haveCorpus = !corpus.isEmpty() && QDir(corpus).exists();
    if (!haveCollection && !haveCorpus)
        QSKIP("neither third-party picture collection is there");
    QTest::addColumn<QString>("source");
    if (haveCollection)
        addRows(collection, {});
    if (haveCorpus) {
        // The two corpus folders are added separately, so each may have its own manifest, and
        // other folders of the corpus give no rows.
        addRows(corpus + QStringLiteral("/hostile"), QStringLiteral("hostile/"));
        addRows(corpus + QStringLiteral("/camera"), QStringLiteral("camera/"));
    }
}

void TestRenderingSweep::drawnAsTheReferenceDrawsIt() {
    QFETCH(QString, source);
    // The row's name, prefix included. It identifies the picture in the log and in what is kept
    // for inspection.
    const QString file = QString::fromUtf8(QTest::currentDataTag());
    QTemporaryDir dir;
    // The view shows folders, not single files. A copy alone in a fresh folder makes this picture
    // the only slide, so Item(0) below is sure to be it.
    QVERIFY(QFile::copy(source, dir.filePath(QFileInfo(source).fileName())));
    SlideShowView view;
    decodeInHelper(view, m_decoder);
    QVERIFY(showAlone(view, dir.path(), 30000));
    // A copy of the list entry, taken after the picture was shown, so that it also names the
    // backend that decoded it.
    const SlideItem slide = view.Items().Item(0);
    const QImage shown = shownPicture(view, slide);
    // A picture the view does not show is skipped, not failed: this test judges only how pictures
    // are drawn, not which ones can be read.
    if (shown.isNull())
        QSKIP("no picture shown");
    // The loaders the program leaves blocked serve the reference here.
    vips_operation_block_set("VipsForeignLoad", FALSE);
    // Rendered at the size the view arrived at, so the two can be compared pixel by pixel without
    // scaling either. That is why the view has to draw first. The unblocking above acts on the
    // whole process and stays in force for later rows.
    const QImage expected = vipsReference(source, shown.size());
    if (expected.isNull())
        QSKIP("libvips does not read it");
    const auto difference = meanDifference(shown, expected);
    // The difference is optional, so it has to be checked before it is read below.
    QVERIFY(difference);
    // Recorded before the verdict, because a failed check leaves the function at once and the
    // summary would miss the worst pictures. The images are kept for inspection before it for the
    // same reason.
    m_differences.append(*difference);
    qInfo("%s %dx%d by %s: mean difference %.2f", qPrintable(file), shown.width(), shown.height(),
          qPrintable(slide.decoded.backend), *difference);
    if (*difference > tolerance)
        keepForInspection(file, shown, expected);
    // The limit itself still passes: 3.00 is accepted, 3.01 is not.
    QVERIFY2(*difference <= tolerance, qPrintable(QString::number(*difference)));
}

void TestRenderingSweep::cleanupTestCase() {
    // Empty when each row was skipped or failed early; at() and last() need at least one value.
    if (m_differences.isEmpty())
        return;
    // The shares below are read by position, which works only on a sorted list, and last() is then
    // the largest.
    std::sort(m_differences.begin(), m_differences.end());
    // The value below which about that share of the list lies. With 200 pictures 0.5 reads index
    // 100 and 0.99 reads index 198; the cap keeps the index inside the list.
    const auto at = [&](double share) {
        return m_differences.at(qMin(m_differences.size() - 1, int(share * m_differences.size())));
    };
    // The cast makes the count match %lld whatever type size() returns.
    qInfo("%lld pictures compared; mean difference: median %.2f, 90%% %.2f, 99%% %.2f, most %.2f",
          qint64(m_differences.size()), at(0.5), at(0.9), at(0.99), m_differences.last());
}

QTEST_MAIN(TestRenderingSweep)
#include "tst_renderingsweep.moc"
