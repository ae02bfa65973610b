// Every picture of the shared test-data set that libvips reads, drawn by the
// view and compared pixel by pixel with libvips' own rendering at the same
// size: flattened on white, turned by its EXIF orientation and brought to
// sRGB through its embedded profile.

// libvips first: its GLib headers must come before Qt's "signals".
#include <vips/vips.h>

#include "FolderSlides.h"
#include "PictureFixtures.h"
#include "SlideShowView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

class TestRenderingSweep : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void drawnAsTheReferenceDrawsIt_data();
    void drawnAsTheReferenceDrawsIt();
    void cleanupTestCase();

private:
    QList<double> m_differences;
};

namespace {

const QString collection = QStringLiteral(SLIDESHOW_TESTDATA_DIR);

// The mean difference, in levels of 255, above which a picture is drawn
// wrong. Pictures drawn right differ by rounding in the shrink and in the
// colour conversions, well below 1.
constexpr double tolerance = 2;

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
};

// The picture libvips makes of `path` at `size`, flattened on white, as
// 8-bit RGB; null when it cannot.
QImage reference(const QString& path, const QSize& size) {
    const QByteArray name = QFile::encodeName(path);
    // Converting a picture without a profile "to sRGB" moves its colours.
    VipsImage* header = vips_image_new_from_file(name.constData(), nullptr);
    const bool profiled = header && vips_image_get_typeof(header, VIPS_META_ICC_NAME) != 0;
    if (header)
        g_object_unref(header);
    VipsImage* thumbnail = nullptr;
    const int failed =
        profiled
            ? vips_thumbnail(name.constData(), &thumbnail, size.width(), "height", size.height(),
                             "size", VIPS_SIZE_FORCE, "export_profile", "srgb", nullptr)
            : vips_thumbnail(name.constData(), &thumbnail, size.width(), "height", size.height(),
                             "size", VIPS_SIZE_FORCE, nullptr);
    if (failed) {
        vips_error_clear();
        return {};
    }
    VipsObject* context = VIPS_OBJECT(vips_image_new());
    VipsImage** t = reinterpret_cast<VipsImage**>(vips_object_local_array(context, 4));
    t[0] = thumbnail;
    VipsImage* image = thumbnail;
    if (vips_image_hasalpha(image)) {
        const double white[3] = {255, 255, 255};
        VipsArrayDouble* background = vips_array_double_new(white, 3);
        image = vips_flatten(image, &t[1], "background", background, nullptr) ? nullptr : t[1];
        vips_area_unref(VIPS_AREA(background));
    }
    if (image && image->Type != VIPS_INTERPRETATION_sRGB) {
        image = vips_colourspace(image, &t[2], VIPS_INTERPRETATION_sRGB, nullptr) ? nullptr : t[2];
    }
    if (image && image->BandFmt != VIPS_FORMAT_UCHAR)
        image = vips_cast_uchar(image, &t[3], nullptr) ? nullptr : t[3];
    QImage result;
    size_t bytes = 0;
    void* pixels = image && image->Bands == 3 ? vips_image_write_to_memory(image, &bytes) : nullptr;
    if (pixels && image->Xsize == size.width() && image->Ysize == size.height() &&
        bytes == size_t(size.width()) * size.height() * 3)
        result = QImage(static_cast<const uchar*>(pixels), size.width(), size.height(),
                        size.width() * 3, QImage::Format_RGB888)
                     .copy();
    g_free(pixels);
    vips_error_clear();
    g_object_unref(context);
    return result;
}

} // namespace

void TestRenderingSweep::initTestCase() {
    QVERIFY(VIPS_INIT("tst_renderingsweep") == 0);
    for (auto it = excluded.cbegin(); it != excluded.cend(); ++it)
        qInfo("not compared: %s: %s", qPrintable(it.key()), qPrintable(it.value()));
}

void TestRenderingSweep::drawnAsTheReferenceDrawsIt_data() {
    if (collection.isEmpty() || !QDir(collection).exists())
        QSKIP("the third-party picture collection is not there");
    QTest::addColumn<QString>("file");
    QFile manifest(collection + QStringLiteral("/manifest.tsv"));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    manifest.readLine();
    while (!manifest.atEnd()) {
        const QString file = QString::fromUtf8(manifest.readLine()).section(u'\t', 0, 0);
        if (!file.isEmpty() && !excluded.contains(file))
            QTest::newRow(qPrintable(file)) << file;
    }
}

void TestRenderingSweep::drawnAsTheReferenceDrawsIt() {
    QFETCH(QString, file);
    const QString source = collection + u'/' + file;
    QTemporaryDir dir;
    QVERIFY(QFile::copy(source, dir.filePath(QFileInfo(file).fileName())));
    SlideShowView view;
    view.resize(1280, 800);
    view.show();
    loadFolder(view, dir.path());
    QCOMPARE(view.Items().Count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(view.Items().Item(0).state == SlideItem::LoadState::Loaded, 30000);
    const SlideItem slide = view.Items().Item(0);
    const QImage frame = view.renderFrame();
    const double ratio = frame.devicePixelRatio();
    const QSize drawn = (slide.pictureRect.size() * ratio).toSize();
    if (slide.decoded.picture.isNull() || drawn.isEmpty())
        QSKIP("no picture shown");
    // The loaders the program leaves blocked serve the reference here.
    vips_operation_block_set("VipsForeignLoad", FALSE);
    const QImage expected = reference(source, drawn);
    if (expected.isNull())
        QSKIP("libvips does not read it");
    const QPoint corner(qRound(slide.pictureRect.left() * ratio),
                        qRound(slide.pictureRect.top() * ratio));
    const auto difference = meanDifference(frame.copy(QRect(corner, drawn)), expected);
    QVERIFY(difference);
    m_differences.append(*difference);
    qInfo("%s %dx%d by %s: mean difference %.2f", qPrintable(file), drawn.width(), drawn.height(),
          qPrintable(slide.decoded.backend), *difference);
    QVERIFY2(*difference <= tolerance, qPrintable(QString::number(*difference)));
}

void TestRenderingSweep::cleanupTestCase() {
    if (m_differences.isEmpty())
        return;
    std::sort(m_differences.begin(), m_differences.end());
    const auto at = [&](double share) {
        return m_differences.at(qMin(m_differences.size() - 1, int(share * m_differences.size())));
    };
    qInfo("%lld pictures compared; mean difference: median %.2f, 90%% %.2f, 99%% %.2f, most %.2f",
          qint64(m_differences.size()), at(0.5), at(0.9), at(0.99), m_differences.last());
}

QTEST_MAIN(TestRenderingSweep)
#include "tst_renderingsweep.moc"
