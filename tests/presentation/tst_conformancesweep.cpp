// SPDX-License-Identifier: MIT
// The formats' own conformance and sample files, drawn by the view at the
// size the show draws them and compared pixel by pixel with the rendering of
// libvips or, where libvips cannot read a file, of the format's reference
// decoder at the same size. The broken files of the set each leave the show
// running.

// libvips first: its GLib headers must come before Qt's "signals".
#include "VipsReference.h"

#include "FolderSlides.h"
#include "HelperSlides.h"
#include "PictureFixtures.h"
#include "SlideShowView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

class TestConformanceSweep : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void drawnAsTheReferenceDrawsIt_data();
    void drawnAsTheReferenceDrawsIt();
    void brokenFileLeavesTheShowRunning_data();
    void brokenFileLeavesTheShowRunning();
    void cleanupTestCase();

private:
    QList<double> m_differences;
    std::shared_ptr<HelperDecoder> m_decoder;
};

namespace {

const QString corpus = QStringLiteral(SLIDESHOW_CORPUS_DIR);
const QString conformance = corpus + QStringLiteral("/conformance");

// The mean difference, in levels of 255, above which a picture is drawn
// wrong. Two decoders of the same lossy picture differ in chroma upsampling
// and rounding, and libvips shrinks with a different filter, by up to about
// 2; a wrong transform, colour space or alpha differs by 5 and more.
constexpr double tolerance = 3;

// Photos full of fine detail, shrunk a lot, where libvips' sharper filter
// alone makes more: their reference decoder's full picture shrunk by libvips
// equals the reference, the same picture shrunk by the program's own shrink
// differs from the program's by below 1.3.
constexpr double detailTolerance = 5;
const QSet<QString> fineDetail{
    QStringLiteral("jxl/jxlconf_cafe.jxl"),
    QStringLiteral("jxl/jxlconf_patches.jxl"),
    QStringLiteral("jxl/jxlconf_progressive.jxl"),
};

// The backend each folder's files are expected from; a file that silently
// went to a fallback fails.
const QHash<QString, QString> backendOfFolder{
    {QStringLiteral("avif"), QStringLiteral("libavif")},
    {QStringLiteral("heif"), QStringLiteral("libheif")},
    {QStringLiteral("jxl"), QStringLiteral("libjxl")},
    {QStringLiteral("jp2"), QStringLiteral("openjp2")},
    {QStringLiteral("webp"), QStringLiteral("libwebp")},
    {QStringLiteral("raw"), QStringLiteral("LibRaw")},
};

// Files served on purpose by another backend than their folder's.
const QHash<QString, QString> backendOfFile{
    // libavif refuses their repeated property associations.
    {QStringLiteral("avif/linku_plum-blossom-small.profile0.8bpc.yuv420.alpha-full.avif"),
     QStringLiteral("libheif")},
    {QStringLiteral("avif/linku_plum-blossom-large.profile2.12bpc.yuv444.alpha-limited.avif"),
     QStringLiteral("libheif")},
    // Crops libavif cannot make: off the chroma samples, or of a part pixel.
    {QStringLiteral("avif/av1avif_Chimera_8bit_cropped_480x256.avif"), QStringLiteral("libheif")},
    {QStringLiteral("avif/av1avif_kimono.mirror-vertical.rotate270.crop.avif"),
     QStringLiteral("libheif")},
    {QStringLiteral("avif/av1avif_Chimera_10bit_cropped_to_1920x1008_with_HDR_metadata.avif"),
     QStringLiteral("libheif")},
    // Its alpha is coded apart from the colour grid.
    {QStringLiteral("avif/libavif_color_grid_alpha_nogrid.avif"), QStringLiteral("libheif")},
};

// Files whose reference is not the picture the program should show.
const QHash<QString, QString> excluded{
    {QStringLiteral("avif/linku_plum-blossom-large.profile2.12bpc.yuv444.alpha-limited.avif"),
     QStringLiteral("libvips leaves the limited-range alpha at 16..235, a grey veil over the "
                    "background, and avifdec refuses the file; shown with the clean background "
                    "of its full-range sibling")},
    {QStringLiteral("avif/libavif_clap_irot_imir_non_essential.avif"),
     QStringLiteral("avifdec never crops, turns or mirrors: its 12x34 is the coded picture; "
                    "shown cropped, turned and mirrored, 10x8")},
    // libvips takes the floats for linear light; the file stores them in the
    // sRGB transfer, and djxl writes no PNG of floats.
    {QStringLiteral("jxl/jxlconf_lossless_pfm.jxl"),
     QStringLiteral("libvips 8.14 brightens the sRGB-coded floats as linear light")},
    {QStringLiteral("jxl/jxlconf_cmyk_layers.jxl"),
     QStringLiteral("djxl 0.7 writes the inks as RGB without the black plane and the CMYK "
                    "profile, so the layer \"Black\" does not show")},
};

// Files libvips 8.14 reads but draws wrong, compared with the format's
// reference decoder instead; each was checked by eye.
const QHash<QString, QString> vipsDrawsWrong{
    {QStringLiteral("avif/av1avif_fox.profile0.10bpc.yuv420.monochrome.odd-width.odd-height.avif"),
     QStringLiteral("leaves the limited-range grey at 16..235 (through libheif), a grey cast")},
    {QStringLiteral("jp2/opj_file2.jp2"),
     QStringLiteral("draws the sYCC colours its channel definitions reorder green and pink")},
    {QStringLiteral("jp2/opj_file5.jp2"),
     QStringLiteral("draws the profile's colours far from the same photo in sRGB (opj_file1.jp2)")},
    {QStringLiteral("jp2/opj_file7.jp2"),
     QStringLiteral("washes the 16-bit colours out against the same photo in sYCC "
                    "(opj_file2.jp2)")},
    {QStringLiteral("jp2/opj_file8.jp2"),
     QStringLiteral("refuses the grey profile and leaves its gamma of 1.8 out")},
    {QStringLiteral("jp2/opj_p0_02.j2k"),
     QStringLiteral("shows only the left of a picture of sub-sampled components")},
    {QStringLiteral("jp2/opj_p0_03.j2k"), QStringLiteral("clips signed samples below 0 to black")},
    {QStringLiteral("jp2/opj_p0_10.j2k"),
     QStringLiteral("shows only the top left of a picture of sub-sampled components")},
    {QStringLiteral("jp2/opj_subsampling_2.jp2"),
     QStringLiteral("shows only the top left of a picture of sub-sampled components")},
    {QStringLiteral("jp2/opj_issue411-ycc444.jp2"),
     QStringLiteral("draws the sYCC colours blue and brown")},
    {QStringLiteral("jp2/opj_issue559-eci-090-CIELab.jp2"),
     QStringLiteral("shows the CIELab values as RGB")},
    {QStringLiteral("jp2/opj_Bretagne1_ht_lossy.j2k"),
     QStringLiteral("draws the HTJ2K codestream flat grey")},
    {QStringLiteral("jxl/jxlconf_animation_icos4d.jxl"),
     QStringLiteral("shows the last frame of an animation, not the first")},
    {QStringLiteral("jxl/jxltd_cropped_traffic_light.jxl"),
     QStringLiteral("shows the last frame of an animation, not the first")},
};

struct Survey {
    // Whether libvips renders the file (vips.tsv).
    bool vips = false;
    // Whether the format's reference decoder does.
    bool reference = false;
};

// What vips.tsv says of each file.
QHash<QString, Survey> readSurvey() {
    QHash<QString, Survey> survey;
    QFile table(conformance + QStringLiteral("/vips.tsv"));
    if (!table.open(QIODevice::ReadOnly))
        return survey;
    table.readLine();
    while (!table.atEnd()) {
        const QStringList cells = QString::fromUtf8(table.readLine()).split(u'\t');
        if (cells.size() > 4)
            survey.insert(cells[0], {cells[1] == QLatin1String("vips-ok"),
                                     cells[1] == QLatin1String("vips-ok") ||
                                         cells[4] == QLatin1String("ok")});
    }
    return survey;
}

// What each file exercises, from the tables of the set's README.
QHash<QString, QString> readFeatures() {
    QHash<QString, QString> features;
    QFile readme(conformance + QStringLiteral("/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return features;
    while (!readme.atEnd()) {
        const QString line = QString::fromUtf8(readme.readLine());
        if (!line.startsWith(QLatin1String("| `")))
            continue;
        const QStringList cells = line.split(QLatin1String(" | "));
        if (cells.size() > 3)
            features.insert(cells[0].mid(2).remove(u'`'), cells[3]);
    }
    return features;
}

// The reference decoder's rendering of `source` as a file in `dir` that
// libvips reads; empty when it fails.
QString decodeWithReference(const QString& file, const QString& source, const QTemporaryDir& dir) {
    const QString folder = file.section(u'/', 0, 0);
    QString program;
    QStringList arguments;
    QString output = dir.filePath(QStringLiteral("reference.png"));
    if (folder == QLatin1String("avif")) {
        program = QStringLiteral("avifdec");
        arguments = {QStringLiteral("--no-strict"), QStringLiteral("-d"), QStringLiteral("8"),
                     source, output};
    } else if (folder == QLatin1String("jxl")) {
        program = QStringLiteral("djxl");
        arguments = {source, output};
    } else if (folder == QLatin1String("jp2")) {
        program = QStringLiteral("opj_decompress");
        arguments = {QStringLiteral("-upsample"), QStringLiteral("-i"), source,
                     QStringLiteral("-o"), output};
    } else if (folder == QLatin1String("raw")) {
        // Developed with the camera's white balance, as the program does. Its
        // default output, a PPM: the TIFF it writes carries a profile of a
        // plain power curve, not the BT.709 curve its levels are in.
        output = dir.filePath(QStringLiteral("reference.ppm"));
        program = QStringLiteral("dcraw_emu");
        arguments = {QStringLiteral("-w"), QStringLiteral("-Z"), output, source};
    } else {
        return {};
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0 || !QFileInfo::exists(output)) {
        qWarning("%s failed: %s", qPrintable(program), process.readAll().constData());
        return {};
    }
    return output;
}

} // namespace

void TestConformanceSweep::initTestCase() {
    QVERIFY(VIPS_INIT("tst_conformancesweep") == 0);
    m_decoder = std::make_shared<HelperDecoder>(QStringLiteral(DECODE_HELPER));
    for (auto it = excluded.cbegin(); it != excluded.cend(); ++it)
        qInfo("not compared: %s: %s", qPrintable(it.key()), qPrintable(it.value()));
    for (auto it = vipsDrawsWrong.cbegin(); it != vipsDrawsWrong.cend(); ++it)
        qInfo("compared with the reference decoder: %s: libvips %s", qPrintable(it.key()),
              qPrintable(it.value()));
}

void TestConformanceSweep::drawnAsTheReferenceDrawsIt_data() {
    QFile list(conformance + QStringLiteral("/list.txt"));
    if (corpus.isEmpty() || !list.open(QIODevice::ReadOnly))
        QSKIP("the conformance picture set is not there");
    const QHash<QString, Survey> survey = readSurvey();
    const QHash<QString, QString> features = readFeatures();
    QTest::addColumn<QString>("feature");
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("byVips");
    QTest::addColumn<bool>("hasReference");
    while (!list.atEnd()) {
        const QString file = QString::fromUtf8(list.readLine()).trimmed();
        if (file.isEmpty() || excluded.contains(file))
            continue;
        const QString folder = file.section(u'/', 0, 0);
        const Survey known = survey.value(file);
        // libvips shows only the small embedded preview of a camera RAW file.
        const bool byVips =
            known.vips && folder != QLatin1String("raw") && !vipsDrawsWrong.contains(file);
        QTest::newRow(qPrintable(file))
            << features.value(file) << backendOfFile.value(file, backendOfFolder.value(folder))
            << byVips << known.reference;
    }
}

void TestConformanceSweep::drawnAsTheReferenceDrawsIt() {
    QFETCH(QString, feature);
    QFETCH(QString, backend);
    QFETCH(bool, byVips);
    QFETCH(bool, hasReference);
    const QString file = QString::fromUtf8(QTest::currentDataTag());
    const QString source = conformance + u'/' + file;
    QTemporaryDir dir;
    QVERIFY(QFile::copy(source, dir.filePath(QFileInfo(file).fileName())));
    SlideShowView view;
    decodeInHelper(view, m_decoder);
    QVERIFY(showAlone(view, dir.path(), 60000));
    const SlideItem slide = view.Items().Item(0);
    if (!hasReference) {
        // Neither libvips nor the reference decoder reads it on this system.
        qInfo("%s (%s): no reference; shown by %s", qPrintable(file), qPrintable(feature),
              slide.decoded.backend.isEmpty() ? "none" : qPrintable(slide.decoded.backend));
        return;
    }
    const QImage shown = shownPicture(view, slide);
    QVERIFY2(
        !shown.isNull(),
        qPrintable(QStringLiteral("%1: shown %2, the reference shows a picture")
                       .arg(feature, slide.decoded.transparent() ? QStringLiteral("transparent")
                                                                 : QStringLiteral("empty"))));
    // The loaders the program leaves blocked serve the reference here.
    vips_operation_block_set("VipsForeignLoad", FALSE);
    const QString rendered = byVips ? source : decodeWithReference(file, source, dir);
    QVERIFY2(!rendered.isEmpty(), "the reference decoder failed");
    const QImage expected = vipsReference(rendered, shown.size());
    QVERIFY2(!expected.isNull(), "libvips does not read the reference");
    const auto difference = meanDifference(shown, expected);
    QVERIFY(difference);
    m_differences.append(*difference);
    qInfo("%s %dx%d by %s against %s: mean difference %.2f (%s)", qPrintable(file), shown.width(),
          shown.height(), qPrintable(slide.decoded.backend), byVips ? "libvips" : "its reference",
          *difference, qPrintable(feature));
    const double allowed = fineDetail.contains(file) ? detailTolerance : tolerance;
    if (*difference > allowed)
        keepForInspection(file, shown, expected);
    QCOMPARE(slide.decoded.backend, backend);
    QVERIFY2(*difference <= allowed, qPrintable(QString::number(*difference)));
}

void TestConformanceSweep::brokenFileLeavesTheShowRunning_data() {
    const QDir invalid(conformance + QStringLiteral("/invalid"));
    if (corpus.isEmpty() || !invalid.exists())
        QSKIP("the conformance picture set is not there");
    QTest::addColumn<QString>("source");
    const QStringList files = invalid.entryList(QDir::Files, QDir::Name);
    for (const QString& name : files)
        QTest::newRow(qPrintable(name)) << invalid.filePath(name);
}

// The broken file becomes a slide of its own, empty or as far as it decodes,
// and the picture after it in the folder is still decoded whole.
void TestConformanceSweep::brokenFileLeavesTheShowRunning() {
    QFETCH(QString, source);
    QTemporaryDir dir;
    QVERIFY(QFile::copy(source, dir.filePath(QStringLiteral("a_") + QFileInfo(source).fileName())));
    const QImage after = pattern(QSize(64, 48));
    QVERIFY(after.save(dir.filePath(QStringLiteral("b_after.png"))));
    SlideShowView view;
    decodeInHelper(view, m_decoder);
    view.resize(1280, 800);
    view.show();
    loadFolder(view, dir.path());
    QCOMPARE(view.Items().Count(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(view.Items().Item(0).state == SlideItem::LoadState::Loaded &&
                                 view.Items().Item(1).state == SlideItem::LoadState::Loaded,
                             60000);
    const SlideItem broken = view.Items().Item(0);
    qInfo("%s: %s", qPrintable(QFileInfo(source).fileName()),
          !broken.decoded.picture.isNull() ? "drawn as far as it decodes"
          : broken.decoded.transparent()   ? "transparent"
                                           : "empty");
    const QImage frame = view.renderFrame();
    QCOMPARE(frame.size(), view.size() * frame.devicePixelRatio());
    QCOMPARE(view.Items().Item(1).decoded.picture.size(), after.size());
}

void TestConformanceSweep::cleanupTestCase() {
    if (m_differences.isEmpty())
        return;
    std::sort(m_differences.begin(), m_differences.end());
    qInfo("%lld pictures compared; mean difference: median %.2f, most %.2f",
          qint64(m_differences.size()), m_differences.at(m_differences.size() / 2),
          m_differences.last());
}

QTEST_MAIN(TestConformanceSweep)
#include "tst_conformancesweep.moc"
