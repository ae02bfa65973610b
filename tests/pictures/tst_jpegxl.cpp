// SPDX-License-Identifier: MIT
// JPEG XL pictures made by the test with libjxl's own encoder, for the
// layouts Debian's cjxl cannot make from a PNG: translucent and grey pictures
// with a profile, CMYK, layers and animations with cropped frames,
// floating-point samples and HDR transfers.

#include "PictureDecoder.h"
#include "PictureFixtures.h"
#include "TestFiles.h"

#include <QColorSpace>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <jxl/encode.h>
#include <lcms2.h>

#include <cmath>
#include <memory>
#include <vector>

// Makes JPEG XL files in memory, decodes them with PictureDecoder and compares the result with an
// image worked out without the decoder. A builder fills a `Picture` with its header, colour
// description and frames, `encode` turns that into file bytes, and the bytes travel with the
// expected image as one data row. The test then writes the bytes to a temporary directory, because
// the decoder takes a path. The HDR rows have no exact expected image: their grey steps only have
// to stay apart and below white.
class TestJpegXl : public QObject {
    Q_OBJECT
private slots:
    void drawnAsStored_data();
    void drawnAsStored();
    void highlightsKeepTheirSteps_data();
    void highlightsKeepTheirSteps();
};

namespace {

constexpr qint64 limit = qint64(512) << 20;

// One frame of a picture: its samples as `Picture::format` lays them out,
// where it lies on the canvas, and for CMYK its black plane.
struct Frame {
    QByteArray samples;
    // A null rectangle stands for the whole canvas. It may reach beyond the canvas, with a
    // negative origin too; the samples still cover the full rectangle.
    QRect area;
    // One byte per pixel in the row order of `samples`. `encode` takes the picture for CMYK when
    // the first frame has this, so the later frames of such a picture need it as well.
    QByteArray black;
    // Counted in ticks, which `animate` sets to a millisecond. Layers of a still picture leave it
    // at 0.
    uint32_t duration = 0;
    JxlBlendMode blend = JXL_BLEND_REPLACE;
};

// What `encode` needs for one file. `info` and `format` describe the same samples to the encoder
// from two sides, the file's and the buffer's, so a builder that changes the depth or the channel
// count of one must change the other.
struct Picture {
    JxlBasicInfo info{};
    // The last 0 asks for no row alignment: rows follow one another without padding, which is how
    // `samples` and the builders lay them out.
    JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    // An ICC profile, or else `encoding`.
    QByteArray profile;
    JxlColorEncoding encoding{};
    // Needs `info.uses_original_profile` to be true, since libjxl cannot be lossless after a
    // change to its own colour space.
    bool lossless = true;
    std::vector<Frame> frames;
};

// Leaves `black` empty; `cmyk` fills that in on the frame afterwards.
Frame frame(QByteArray samples, QRect area = {}, uint32_t duration = 0,
            JxlBlendMode blend = JXL_BLEND_REPLACE) {
    return Frame{std::move(samples), area, {}, duration, blend};
}

// An 8-bit lossless sRGB picture without frames, the common start of the builders, which then
// override what their layout needs.
Picture picture(QSize size, bool alpha) {
    Picture p;
    // Comes first, as it resets the whole struct to libjxl's defaults and would wipe fields set
    // earlier.
    JxlEncoderInitBasicInfo(&p.info);
    p.info.xsize = uint32_t(size.width());
    p.info.ysize = uint32_t(size.height());
    p.info.bits_per_sample = 8;
    // Keeps the samples in the colour space they are described in, rather than converting them to
    // libjxl's XYB.
    p.info.uses_original_profile = JXL_TRUE;
    if (alpha) {
        // Alpha counts as an extra channel in the file, although the sample buffer carries it
        // interleaved as the fourth value of each pixel.
        p.info.num_extra_channels = 1;
        p.info.alpha_bits = 8;
    }
    p.format.num_channels = alpha ? 4 : 3;
    JxlColorEncodingSetToSRGB(&p.encoding, JXL_FALSE);
    return p;
}

// Frame durations in milliseconds.
void animate(Picture& p) {
    p.info.have_animation = JXL_TRUE;
    // 1000 / 1 ticks a second, so a duration of 500 is half a second.
    p.info.animation.tps_numerator = 1000;
    p.info.animation.tps_denominator = 1;
}

// The file libjxl's encoder makes of `p`; empty when it refuses.
QByteArray encode(const Picture& p) {
    // The deleter releases the encoder on the early returns too, and with it the frame settings,
    // which belong to the encoder and are not freed on their own.
    const std::unique_ptr<JxlEncoder, void (*)(JxlEncoder*)> encoder(JxlEncoderCreate(nullptr),
                                                                     JxlEncoderDestroy);
    JxlEncoder* e = encoder.get();
    // libjxl wants the basic info before the colour description, and both before the first frame.
    if (JxlEncoderSetBasicInfo(e, &p.info) != JXL_ENC_SUCCESS)
        return {};
    const bool cmyk = !p.frames.empty() && !p.frames.front().black.isEmpty();
    if (cmyk) {
        JxlExtraChannelInfo black;
        JxlEncoderInitExtraChannelInfo(JXL_CHANNEL_BLACK, &black);
        black.bits_per_sample = 8;
        // Index 0 is free for black because the CMYK picture has no alpha. The builder must
        // already have set `num_extra_channels` to 1, as this call only describes a channel that
        // the basic info announced.
        if (JxlEncoderSetExtraChannelInfo(e, 0, &black) != JXL_ENC_SUCCESS)
            return {};
    }
    // Just one of the two colour calls is made; with a profile present, `encoding` is ignored even
    // though `picture` filled it in.
    if (p.profile.isEmpty()
            ? JxlEncoderSetColorEncoding(e, &p.encoding) != JXL_ENC_SUCCESS
            : JxlEncoderSetICCProfile(e, reinterpret_cast<const uint8_t*>(p.profile.constData()),
                                      size_t(p.profile.size())) != JXL_ENC_SUCCESS)
        return {};
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(e, nullptr);
    if (p.lossless)
        JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    const QRect canvas(0, 0, int(p.info.xsize), int(p.info.ysize));
    for (const Frame& layer : p.frames) {
        JxlFrameHeader header;
        JxlEncoderInitFrameHeader(&header);
        header.duration = layer.duration;
        const QRect area = layer.area.isNull() ? canvas : layer.area;
        // A frame that fills the canvas exactly is written without a crop. The offsets are signed,
        // so a square at x = -10 keeps its position.
        header.layer_info.have_crop = area != canvas;
        header.layer_info.crop_x0 = area.x();
        header.layer_info.crop_y0 = area.y();
        header.layer_info.xsize = uint32_t(area.width());
        header.layer_info.ysize = uint32_t(area.height());
        header.layer_info.blend_info.blendmode = layer.blend;
        // The header applies to the frame added next through the same settings, so it has to be
        // set before the samples are added.
        if (JxlEncoderSetFrameHeader(settings, &header) != JXL_ENC_SUCCESS ||
            JxlEncoderAddImageFrame(settings, &p.format, layer.samples.constData(),
                                    size_t(layer.samples.size())) != JXL_ENC_SUCCESS)
            return {};
        const JxlPixelFormat plane{1, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        // Belongs to the frame just queued, hence after JxlEncoderAddImageFrame. The interleaved
        // samples hold only cyan, magenta and yellow.
        if (cmyk &&
            JxlEncoderSetExtraChannelBuffer(settings, &plane, layer.black.constData(),
                                            size_t(layer.black.size()), 0) != JXL_ENC_SUCCESS)
            return {};
    }
    // Tells the encoder that no frame follows. Without it the last frame could not be marked as
    // last, and the loop below would not get a finished file.
    JxlEncoderCloseInput(e);
    QByteArray file(4096, Qt::Uninitialized);
    size_t used = 0;
    for (;;) {
        // Worked out anew on each turn, since the resize below may move the buffer.
        auto* next = reinterpret_cast<uint8_t*>(file.data()) + used;
        size_t left = size_t(file.size()) - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(e, &next, &left);
        // Counts what was really written, as the encoder may ask for more room with some bytes
        // still left. If it fills all 4096, `used` is 4096, the buffer grows to 8192 and the next
        // turn writes at offset 4096 with 4096 bytes left.
        used = size_t(file.size()) - left;
        if (status == JXL_ENC_SUCCESS)
            return file.left(qsizetype(used));
        if (status != JXL_ENC_NEED_MORE_OUTPUT)
            return {};
        file.resize(file.size() * 2);
    }
}

// 8-bit samples of `image`, with straight alpha when `alpha`.
QByteArray samples(const QImage& image, bool alpha) {
    // Both formats have a fixed byte order, whatever the machine's endianness.
    const QImage bytes =
        image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    QByteArray out;
    // Copied row by row because QImage pads scan lines to four bytes: 50 RGB pixels are 150 bytes
    // in a line of 152, and the encoder expects them packed.
    for (int y = 0; y < bytes.height(); ++y)
        out.append(reinterpret_cast<const char*>(bytes.constScanLine(y)),
                   bytes.width() * (alpha ? 4 : 3));
    return out;
}

// A colour fading out from left to right over `size`.
QImage fading(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32);
    for (int x = 0; x < size.width(); ++x) {
        // Over 64 columns alpha runs from 255 at x = 0 down to 4 at x = 63. It does not reach 0,
        // so each column still has a colour to compare.
        colour.setAlpha(255 - 255 * x / size.width());
        for (int y = 0; y < size.height(); ++y)
            image.setPixelColor(x, y, colour);
    }
    return image;
}

// A printer's CMYK profile whose inks mix as a screen's primaries would:
// each ink takes away its share of one primary, black of all of them.
QByteArray cmykProfile() {
    // Called by lcms2 for each node of the table, with 65535 as full ink. Full cyan without black
    // gives RGB (0, 1, 1), and full black gives (0, 0, 0) whatever the other inks. The transform
    // comes in as the cargo pointer, because a lambda with captures could not be passed as a C
    // callback.
    const auto sample = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* toLab) {
        const double k = 1 - in[3] / 65535.0;
        const double rgb[3] = {(1 - in[0] / 65535.0) * k, (1 - in[1] / 65535.0) * k,
                               (1 - in[2] / 65535.0) * k};
        cmsCIELab lab;
        cmsDoTransform(toLab, rgb, &lab, 1);
        cmsFloat2LabEncoded(out, &lab);
        // Anything but zero lets the sampling go on to the next node.
        return 1;
    };
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE labSpace = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, labSpace, TYPE_Lab_DBL,
                                             INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHPROFILE cmyk = cmsCreateProfilePlaceholder(nullptr);
    // Version 4 matches the Lab encoding that the sampler writes with cmsFloat2LabEncoded.
    cmsSetProfileVersion(cmyk, 4.3);
    cmsSetDeviceClass(cmyk, cmsSigOutputClass);
    cmsSetColorSpace(cmyk, cmsSigCmykData);
    cmsSetPCS(cmyk, cmsSigLabData);
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    // Nine nodes for each of four inks, 9^4 = 6561 in all, with three Lab values each. The table
    // starts empty and is filled by the sampling below.
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(table, sample, toLab, 0);
    // The pipeline owns the table from here on, so only the pipeline is freed at the end.
    cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, table);
    cmsWriteTag(cmyk, cmsSigAToB0Tag, pipeline);
    cmsWriteTag(cmyk, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsUInt32Number size = 0;
    // The first call, without a buffer, only reports the size; the second one writes the profile.
    cmsSaveProfileToMem(cmyk, nullptr, &size);
    QByteArray profile(qsizetype(size), Qt::Uninitialized);
    cmsSaveProfileToMem(cmyk, profile.data(), &size);
    cmsPipelineFree(pipeline);
    cmsCloseProfile(cmyk);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(labSpace);
    cmsCloseProfile(srgb);
    return profile;
}

const QColor teal(40, 160, 90);

// Translucent teal in Adobe RGB, as sRGB shows it.
std::pair<QByteArray, QImage> translucentWithProfile() {
    const QSize size(64, 48);
    Picture p = picture(size, true);
    p.profile = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    p.frames.push_back(frame(samples(fading(size, teal), true)));
    // Only the colour is mapped, and the alpha ramp stays the same on both sides. Converting
    // premultiplied colours would miss this result, since the transfer curve is not linear.
    const QColor shown =
        QColorSpace(QColorSpace::AdobeRgb).transformationToColorSpace(QColorSpace::SRgb).map(teal);
    return {encode(p), fading(size, shown)};
}

// Grey levels in a linear grey profile, which sRGB shows lighter.
std::pair<QByteArray, QImage> greyWithProfile() {
    const QSize size(64, 16);
    Picture p = picture(size, false);
    // Both counts must be 1: the first makes the file grey, the second says that the buffer holds
    // one value per pixel.
    p.info.num_color_channels = 1;
    p.format.num_channels = 1;
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    cmsUInt32Number bytes = 0;
    cmsSaveProfileToMem(grey, nullptr, &bytes);
    p.profile.resize(qsizetype(bytes));
    cmsSaveProfileToMem(grey, p.profile.data(), &bytes);
    cmsCloseProfile(grey);
    cmsFreeToneCurve(linear);
    Frame levels = frame({});
    QImage expected(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // 64 columns give the levels 0 to 252 in steps of 4.
            const int level = x * 4;
            levels.samples.append(char(level));
            const double light = level / 255.0;
            // The sRGB encoding of linear light. Level 128 at x = 32 is light 0.502, which shows
            // as 188.
            const int shown = int(
                std::lround(255 * (light <= 0.0031308 ? 12.92 * light
                                                      : 1.055 * std::pow(light, 1 / 2.4) - 0.055)));
            expected.setPixel(x, y, qRgb(shown, shown, shown));
        }
    p.frames.push_back(levels);
    return {encode(p), expected};
}

// No ink on the left, black ink only in the middle, cyan only on the right;
// the samples keep 255 for no ink.
std::pair<QByteArray, QImage> cmyk() {
    const QSize size(60, 40);
    Picture p = picture(size, false);
    // Set by hand, as `picture` counts an extra channel only for alpha.
    p.info.num_extra_channels = 1;
    p.profile = cmykProfile();
    Frame inks = frame({});
    QImage expected(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // Columns 0 to 19 give 0, 20 to 39 give 1 and 40 to 59 give 2.
            const int third = x * 3 / size.width();
            // 0 is full ink here, the reverse of the ICC values that the profile's sampler sees.
            inks.samples.append(char(third == 2 ? 0 : 255)).append(char(255)).append(char(255));
            inks.black.append(char(third == 1 ? 0 : 255));
            expected.setPixelColor(x, y,
                                   third == 0   ? QColor(Qt::white)
                                   : third == 1 ? QColor(Qt::black)
                                                : QColor(Qt::cyan));
        }
    p.frames.push_back(inks);
    return {encode(p), expected};
}

// A red square partly outside the canvas, then a blue frame over all of it.
// The first frame shows the square, on transparent, cut by the canvas.
std::pair<QByteArray, QImage> animationCroppedFirstFrame() {
    const QSize size(50, 80);
    Picture p = picture(size, true);
    animate(p);
    QImage square(60, 40, QImage::Format_ARGB32);
    square.fill(Qt::red);
    QImage blue(size, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    // The 60 columns start at -10, so the first 10 are cut off and the other 50 fill the canvas
    // width on rows 20 to 59. The size expected is still the 50 x 80 canvas, not that of the
    // square.
    p.frames.push_back(frame(samples(square, true), QRect(QPoint(-10, 20), square.size()), 500));
    p.frames.push_back(frame(samples(blue, true), {}, 500));
    QImage expected(size, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    QPainter(&expected).fillRect(0, 20, 50, 40, Qt::red);
    return {encode(p), expected};
}

// A red half that lasts no time, the blue half blended beside it, then green.
// The first frame shown holds both halves.
std::pair<QByteArray, QImage> animationInstantFirstFrame() {
    const QSize size(40, 40);
    Picture p = picture(size, true);
    animate(p);
    QImage red(20, 40, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QImage blue(20, 40, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    QImage green(size, QImage::Format_ARGB32);
    green.fill(Qt::green);
    p.frames.push_back(frame(samples(red, true), QRect(QPoint(0, 0), red.size()), 0));
    // Blended over what the red frame left on the canvas. The red frame lasts no time, so the two
    // together make up the first picture an animation shows.
    p.frames.push_back(
        frame(samples(blue, true), QRect(QPoint(20, 0), blue.size()), 500, JXL_BLEND_BLEND));
    p.frames.push_back(frame(samples(green, true), {}, 500));
    QImage expected(size, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    QPainter(&expected).fillRect(0, 0, 20, 40, Qt::red);
    QPainter(&expected).fillRect(20, 0, 20, 40, Qt::blue);
    return {encode(p), expected};
}

// Layers of a still picture: grey, with a translucent red layer blended over
// its middle. The picture is all of them together.
std::pair<QByteArray, QImage> layers() {
    const QSize size(64, 48);
    Picture p = picture(size, true);
    QImage grey(size, QImage::Format_ARGB32);
    grey.fill(QColor(128, 128, 128));
    QImage red(32, 16, QImage::Format_ARGB32);
    // Over grey 128 this alpha gives about (192, 64, 64), which QPainter works out for the
    // expected image in the same sRGB values.
    red.fill(QColor(255, 0, 0, 128));
    p.frames.push_back(frame(samples(grey, true)));
    p.frames.push_back(
        frame(samples(red, true), QRect(QPoint(16, 16), red.size()), 0, JXL_BLEND_BLEND));
    QImage expected(size, QImage::Format_ARGB32_Premultiplied);
    expected.fill(QColor(128, 128, 128));
    QPainter(&expected).fillRect(QRect(QPoint(16, 16), red.size()), QColor(255, 0, 0, 128));
    return {encode(p), expected};
}

// Samples in the sRGB transfer, stored as floats beyond 0...1 too, which are
// clipped: grey 0.5 on the left, (1.5, -0.5, 0.25) on the right.
std::pair<QByteArray, QImage> floats() {
    const QSize size(40, 20);
    Picture p = picture(size, false);
    // 32 bits with 8 of exponent is the ordinary single-precision float, and must agree with the
    // buffer's data type set below.
    p.info.bits_per_sample = 32;
    p.info.exponent_bits_per_sample = 8;
    p.format.data_type = JXL_TYPE_FLOAT;
    std::vector<float> values;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            for (const float v : x < size.width() / 2 ? std::vector<float>{0.5f, 0.5f, 0.5f}
                                                      : std::vector<float>{1.5f, -0.5f, 0.25f})
                values.push_back(v);
    p.frames.push_back(frame(QByteArray(reinterpret_cast<const char*>(values.data()),
                                        qsizetype(values.size() * sizeof(float)))));
    QImage expected(size, QImage::Format_RGB32);
    // 0.5 is 127.5 of 255, rounded up to 128. On the right 1.5 is clipped to 255, -0.5 to 0, and
    // 0.25 becomes 64.
    expected.fill(QColor(128, 128, 128));
    QPainter(&expected).fillRect(size.width() / 2, 0, size.width() / 2, size.height(),
                                 QColor(255, 0, 64));
    return {encode(p), expected};
}

// Quadrants stored turned by a quarter anticlockwise, shown upright.
std::pair<QByteArray, QImage> turned() {
    const QImage upright = quadrants(QSize(64, 48));
    const QImage stored = upright.transformed(QTransform().rotate(-90));
    // The header carries the stored size, 48 x 64. The orientation makes a viewer turn it
    // clockwise, back to the 64 x 48 expected.
    Picture p = picture(stored.size(), false);
    p.info.orientation = JXL_ORIENT_ROTATE_90_CW;
    p.frames.push_back(frame(samples(stored, false)));
    return {encode(p), upright};
}

} // namespace

void TestJpegXl::drawnAsStored_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QImage>("expected");
    // The files are encoded while the table is being built. A refused one becomes a row with an
    // empty file and fails there, leaving the other rows to run.
    const auto row = [](const char* name, const std::pair<QByteArray, QImage>& made) {
        QTest::newRow(name) << made.first << made.second;
    };
    // Converted from its profile with straight colours.
    row("translucent, Adobe RGB profile", translucentWithProfile());
    row("grey, linear profile", greyWithProfile());
    // Black ink is an extra channel of its own.
    row("CMYK", cmyk());
    row("layers", layers());
    row("animation, cropped first frame", animationCroppedFirstFrame());
    row("animation, first frame lasting no time", animationInstantFirstFrame());
    row("32-bit float", floats());
    row("orientation 6", turned());
}

void TestJpegXl::drawnAsStored() {
    QFETCH(QByteArray, file);
    QFETCH(QImage, expected);
    QVERIFY2(!file.isEmpty(), "libjxl's encoder refused the picture");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture.jxl"));
    QVERIFY(writeBytes(path, file));
    // The target is larger than any of the pictures, so the size checks below also show that a
    // small picture is not enlarged.
    const DecodedPicture result =
        PictureDecoder::decode(path, DrawTarget{{}, QSizeF(1000, 1000), 1}, limit);
    QCOMPARE(result.backend, QStringLiteral("libjxl"));
    QVERIFY(!result.transparent() && !result.cancelled());
    QCOMPARE(result.ownSize, expected.size());
    QCOMPARE(result.picture.size(), expected.size());
    // Compared premultiplied, so that colours under a low alpha, which hardly show, count for
    // little.
    const QImage shown = result.picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage wanted = expected.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto difference = meanDifference(shown, wanted);
    // Checked before the value is read through the pointer-like result below.
    QVERIFY(difference);
    QVERIFY2(*difference < 3, qPrintable(QString::number(*difference)));
}

void TestJpegXl::highlightsKeepTheirSteps_data() {
    // Carried as an int and cast back to libjxl's enum when the encoding is set up.
    QTest::addColumn<int>("transfer");
    QTest::addColumn<bool>("lossless");
    QTest::newRow("PQ, lossless") << int(JXL_TRANSFER_FUNCTION_PQ) << true;
    // Converted to sRGB by libjxl from its own colour space.
    QTest::newRow("PQ, lossy") << int(JXL_TRANSFER_FUNCTION_PQ) << false;
    QTest::newRow("HLG, lossless") << int(JXL_TRANSFER_FUNCTION_HLG) << true;
}

// Grey steps from a mid signal up to near the peak stay apart: HDR is
// brought to SDR with its highlights, not clipped to white.
void TestJpegXl::highlightsKeepTheirSteps() {
    QFETCH(int, transfer);
    QFETCH(bool, lossless);
    const std::vector<double> signal{0.5, 0.6, 0.7, 0.8, 0.9};
    const int step = 16;
    const QSize size(step * int(signal.size()), step);
    Picture p = picture(size, false);
    p.info.bits_per_sample = 16;
    // The lossy row must allow the change to XYB, while the lossless rows must forbid it.
    p.info.uses_original_profile = lossless;
    // The brightness in nits of a full signal: PQ is defined up to 10000, and 1000 is the usual
    // peak for HLG.
    p.info.intensity_target = transfer == JXL_TRANSFER_FUNCTION_PQ ? 10000 : 1000;
    p.lossless = lossless;
    p.format.data_type = JXL_TYPE_UINT16;
    // Replaces only the primaries and the transfer of the sRGB encoding from `picture`. It takes
    // effect because `profile` stays empty.
    p.encoding.primaries = JXL_PRIMARIES_2100;
    p.encoding.transfer_function = JxlTransferFunction(transfer);
    std::vector<quint16> values;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            for (int c = 0; c < 3; ++c)
                values.push_back(quint16(std::lround(signal[size_t(x / step)] * 65535)));
    p.frames.push_back(frame(QByteArray(reinterpret_cast<const char*>(values.data()),
                                        qsizetype(values.size() * sizeof(quint16)))));
    const QByteArray file = encode(p);
    QVERIFY2(!file.isEmpty(), "libjxl's encoder refused the picture");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hdr.jxl"));
    QVERIFY(writeBytes(path, file));
    const DecodedPicture result =
        PictureDecoder::decode(path, DrawTarget{{}, QSizeF(1000, 1000), 1}, limit);
    QCOMPARE(result.picture.size(), size);
    // Lets the first step pass from level 3 upwards.
    int before = -1;
    for (size_t i = 0; i < signal.size(); ++i) {
        // Read at the centre of the square, 8 pixels from its edges, where lossy coding blurs the
        // neighbouring steps least.
        const QColor shown = result.picture.pixelColor(int(i) * step + step / 2, step / 2);
        // Each step must be at least 4 levels lighter than the one before and still short of 255:
        // after 180, anything from 184 to 254 passes. Steps clipped to white would fail on the
        // upper bound.
        QVERIFY2(shown.green() >= before + 4 && shown.green() < 255,
                 qPrintable(QStringLiteral("signal %1 shows %2 after %3")
                                .arg(signal[i])
                                .arg(describe(shown))
                                .arg(before)));
        before = shown.green();
    }
}

QTEST_MAIN(TestJpegXl)
#include "tst_jpegxl.moc"
