// SPDX-License-Identifier: MIT
// Paints the sample pictures that ship next to the program: a handful of
// landscapes in every supported format, sizes and orientations, plus the
// program picture and the presentation logo.

#include "AppFonts.h"
#include "GifWriter.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>
#include <random>

namespace {

// Generates the sample images from seeded random numbers and writes them below one folder. A table
// in main describes the landscapes; paintScene builds each from the sky forward to the nearest
// ridge, and save picks the writer from the file name's ending. Two fixed drawings, the program
// picture and the logo, leave by the same way. The application object and the font must be ready
// before text is drawn. A failed save does not stop the rest but decides the exit code.
struct Scene {
    const char* name;
    int width;
    int height;
    unsigned seed;
    QColor skyTop;
    QColor skyBottom;
    QColor sun;
    QColor land;
};

// Walks from left to right in 48 steps, moving the height by at most roughness * h each time; with
// h = 900 and 0.012 that is 10.8 pixels. The engine comes by reference, so a ridge continues the
// random sequence where the drawing before it stopped.
void paintRidge(QPainter& p, std::mt19937& rng, int w, int h, double base, double roughness,
                const QColor& colour) {
    std::uniform_real_distribution<double> jitter(-1.0, 1.0);
    QPainterPath ridge;
    ridge.moveTo(0, h);
    double y = base * h;
    const int steps = 48;
    for (int i = 0; i <= steps; ++i) {
        y += jitter(rng) * roughness * h;
        // Keeps the random walk from drifting out of the picture: the line stays between 20 and 95
        // percent of the height.
        y = qBound(0.2 * h, y, 0.95 * h);
        ridge.lineTo(double(w) * i / steps, y);
    }
    // Closed along the bottom edge, so the ridge is a filled area that hides what lies behind it.
    ridge.lineTo(w, h);
    ridge.closeSubpath();
    QLinearGradient shade(0, base * h - roughness * h * 8, 0, h);
    shade.setColorAt(0, colour.lighter(120));
    shade.setColorAt(1, colour.darker(180));
    p.fillPath(ridge, shade);
}

QImage paintScene(const Scene& s) {
    QImage image(s.width, s.height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = s.width, h = s.height;

    QLinearGradient sky(0, 0, 0, h * 0.7);
    sky.setColorAt(0, s.skyTop);
    sky.setColorAt(1, s.skyBottom);
    p.fillRect(image.rect(), sky);

    // One engine feeds sun, clouds, ridges and grain; an added or moved draw changes everything
    // after it.
    std::mt19937 rng(s.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);

    // Lands 20 to 80 percent across and 20 to 40 percent down, so a disc with a radius of 8
    // percent of the shorter side stays inside the image.
    const QPointF sunCentre(w * (0.2 + 0.6 * unit(rng)), h * (0.2 + 0.2 * unit(rng)));
    const double sunRadius = std::min(w, h) * 0.08;
    QRadialGradient halo(sunCentre, sunRadius * 4);
    QColor glow = s.sun;
    glow.setAlpha(140);
    halo.setColorAt(0, glow);
    halo.setColorAt(1, Qt::transparent);
    p.fillRect(image.rect(), halo);
    p.setPen(Qt::NoPen);
    p.setBrush(s.sun);
    p.drawEllipse(sunCentre, sunRadius, sunRadius);

    for (int i = 0; i < 12; ++i) {
        QColor cloud(255, 255, 255, 40 + int(unit(rng) * 60));
        p.setBrush(cloud);
        const double cx = unit(rng) * w, cy = unit(rng) * h * 0.35;
        // Centres are 3 percent of the width apart and each ellipse reaches 5 percent to either
        // side, so the five merge into one cloud.
        for (int k = 0; k < 5; ++k)
            p.drawEllipse(QPointF(cx + (k - 2) * w * 0.03, cy + unit(rng) * h * 0.02), w * 0.05,
                          h * 0.025);
    }

    // Farthest first: each ridge covers the lower part of the one before, and the land colour
    // darkens towards the front.
    paintRidge(p, rng, w, h, 0.55, 0.012, s.land.lighter(150));
    paintRidge(p, rng, w, h, 0.68, 0.010, s.land);
    paintRidge(p, rng, w, h, 0.82, 0.006, s.land.darker(160));
    p.end();

    // Fine grain, so the JPEG and TIFF samples carry photographic detail.
    std::normal_distribution<double> grain(0.0, 6.0);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // One offset for the three channels changes brightness rather than tint; the bounds
            // stop wrapping, so 250 + 12 becomes 255.
            const int d = int(grain(rng));
            const QRgb c = line[x];
            line[x] = qRgb(qBound(0, qRed(c) + d, 255), qBound(0, qGreen(c) + d, 255),
                           qBound(0, qBlue(c) + d, 255));
        }
    }
    return image;
}

// Small enough that its reflection fits below it in the start window.
QImage paintProgramPicture() {
    QImage image(164, 184, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor frames[] = {QColor(0, 128, 255), QColor(0, 200, 120), QColor(255, 190, 0)};
    for (int i = 0; i < 3; ++i) {
        // The matching restore drops the shift and turn; otherwise the second card would start
        // from the first one's position and angle.
        p.save();
        p.translate(82, 80);
        p.rotate(-12 + i * 12);
        p.setPen(QPen(Qt::white, 4));
        p.setBrush(frames[i]);
        p.drawRoundedRect(QRectF(-48, -60, 96, 112), 6, 6);
        p.restore();
    }
    p.setFont(AppFonts::tahoma(28, true));
    p.setPen(Qt::white);
    p.drawText(QRect(0, 146, 164, 38), Qt::AlignCenter, QStringLiteral("KSS"));
    return image;
}

QImage paintOverlayLogo() {
    QImage image(180, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Partly transparent pen and fill let the background show through, and the 4-pixel margin at
    // the sides keeps the 3-pixel outline inside the image.
    p.setPen(QPen(QColor(255, 255, 255, 200), 3));
    p.setBrush(QColor(0, 64, 128, 120));
    p.drawRoundedRect(QRectF(4, 14, 172, 72), 14, 14);
    p.setFont(AppFonts::tahoma(32, true));
    p.setPen(QColor(255, 255, 255, 230));
    p.drawText(QRect(4, 14, 172, 72), Qt::AlignCenter, QStringLiteral("Kalvora"));
    return image;
}

bool save(const QImage& image, const QString& path) {
    // Without a format argument Qt goes by the file name's ending; GIF needs the separate writer.
    const bool ok = path.endsWith(QLatin1String(".gif")) ? writeGif(image, path)
                                                         : image.save(path, nullptr, 90);
    if (!ok)
        std::fprintf(stderr, "samplegen: cannot write %s\n", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    AppFonts::registerTahoma();
    // Checked after the application object is built, because that removes Qt's own options, such
    // as -platform, from argc.
    if (argc != 2) {
        std::fprintf(stderr, "usage: samplegen PROGRAM_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString slides = folder + QStringLiteral("/Slides");
    if (!QDir().mkpath(slides))
        return 1;

    const Scene scenes[] = {
        {"01 Mountain dawn.jpg",
         1600,
         1067,
         11,
         {30, 60, 140},
         {250, 170, 120},
         {255, 230, 160},
         {60, 80, 110}},
        {"02 Lakeside.png",
         900,
         1200,
         23,
         {90, 160, 230},
         {200, 230, 250},
         {255, 255, 220},
         {40, 110, 70}},
        {"03 Desert noon.bmp",
         800,
         600,
         37,
         {40, 120, 220},
         {180, 210, 240},
         {255, 250, 200},
         {200, 150, 90}},
        {"04 Highlands.tif",
         1200,
         900,
         41,
         {60, 70, 110},
         {170, 150, 170},
         {250, 200, 150},
         {70, 90, 60}},
        {"05 Evening hills.gif",
         640,
         480,
         53,
         {20, 20, 70},
         {230, 110, 70},
         {255, 210, 120},
         {50, 30, 60}},
        {"06 Panorama.jpg",
         2400,
         800,
         67,
         {10, 40, 100},
         {120, 180, 230},
         {255, 255, 230},
         {30, 70, 90}},
        {"07 Postcard.png",
         320,
         240,
         79,
         {120, 180, 255},
         {230, 240, 255},
         {255, 240, 120},
         {90, 140, 60}},
        {"08 Tall pines.jpg",
         1000,
         1500,
         83,
         {50, 90, 160},
         {200, 220, 230},
         {255, 250, 230},
         {20, 70, 40}},
    };
    bool ok = true;
    // The &= still calls save after a failure, so one bad file does not keep the others from being
    // written.
    for (const Scene& scene : scenes)
        ok &= save(paintScene(scene), slides + u'/' + QString::fromUtf8(scene.name));
    ok &= save(paintProgramPicture(), folder + QStringLiteral("/LogoPRG.png"));
    ok &= save(paintOverlayLogo(), folder + QStringLiteral("/Logo.png"));
    return ok ? 0 : 1;
}
