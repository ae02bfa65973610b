// SPDX-License-Identifier: MIT
// The benchmark program. Each command measures one group of figures in a
// fresh process and prints them as "name value unit"; bench/run drives it.

#include "BareWindow.h"
#include "BigPictures.h"
#include "BusyCore.h"
#include "DateOrderBench.h"
#include "Figures.h"
#include "FitGeometry.h"
#include "HelperDecoding.h"
#include "LinkedFolder.h"
#include "NaiveDesign.h"
#include "ViewBench.h"
#include "WatchBench.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QProcess>
#include <cstdio>
#include <vector>

namespace {

QSize parseSize(const QString& text) {
    const QStringList parts = text.split(u'x');
    return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}

QStringList jpegsIn(const QString& folder) {
    QStringList photos;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files))
        photos << folder + u'/' + name;
    return photos;
}

// djpeg of the photo at the largest power-of-two reduction that keeps it at
// least its fitted size; the median of a few runs, the file already cached.
void djpeg(const QString& photo, const QSize& view) {
    const QSize size = QImageReader(photo).size();
    const int n =
        FitGeometry::jpegScaleDenominator(size, FitGeometry::pictureRect(view, size).size());
    const QStringList args{QStringLiteral("-scale"), QStringLiteral("1/%1").arg(n),
                           QStringLiteral("-outfile"), QStringLiteral("/dev/null"), photo};
    std::vector<double> times;
    for (int i = 0; i < 6; ++i) {
        QElapsedTimer clock;
        clock.start();
        QProcess process;
        process.start(QStringLiteral("djpeg"), args);
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            std::fprintf(stderr, "kalvora_bench: djpeg failed\n");
            return;
        }
        if (i > 0)
            times.push_back(clock.nsecsElapsed() / 1e6);
    }
    Figures::print("djpeg_scale_denominator", n, "n");
    Figures::print("djpeg_ms", Figures::median(times), "ms");
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "spin") == 0)
        BusyCore::spin();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Kalvora Slide Show benchmarks."));
    parser.addHelpOption();
    parser.addPositionalArgument(
        QStringLiteral("command"),
        QStringLiteral("djpeg | naive | first-picture | show | frame | memory | idle | "
                       "make-big | make-camera | big | cancel | make-links | slides | join | "
                       "burst | watch-memory | helper-overhead | helper-start | make-dated | "
                       "date-order | bare-window"));
    const QCommandLineOption folder(QStringLiteral("folder"), QStringLiteral("Slide folder."),
                                    QStringLiteral("path"));
    const QCommandLineOption photo(QStringLiteral("photo"), QStringLiteral("A photo."),
                                   QStringLiteral("file"));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("View size WxH."),
                                  QStringLiteral("size"), QStringLiteral("1920x1080"));
    const QCommandLineOption index(QStringLiteral("index"), QStringLiteral("Start position."),
                                   QStringLiteral("n"), QStringLiteral("150"));
    const QCommandLineOption count(QStringLiteral("count"), QStringLiteral("Changes or photos."),
                                   QStringLiteral("n"), QStringLiteral("60"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Idle time."),
                                     QStringLiteral("s"), QStringLiteral("10"));
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("Figure name."),
                                  QStringLiteral("name"));
    const QCommandLineOption loaded(QStringLiteral("loaded"),
                                    QStringLiteral("Keep the other core busy."));
    const QCommandLineOption budget(QStringLiteral("budget"),
                                    QStringLiteral("Picture memory budget in MB (0: the view's)."),
                                    QStringLiteral("mb"), QStringLiteral("0"));
    const QCommandLineOption into(QStringLiteral("into"),
                                  QStringLiteral("Folder that make-links fills."),
                                  QStringLiteral("path"));
    const QCommandLineOption order(QStringLiteral("order"),
                                   QStringLiteral("Slide order: name, date or random."),
                                   QStringLiteral("order"), QStringLiteral("name"));
    const QCommandLineOption subfolders(QStringLiteral("subfolders"),
                                        QStringLiteral("Take the pictures of subfolders too."));
    parser.addOptions({folder, photo, size, index, count, seconds, name, loaded, budget, into,
                       order, subfolders});
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    const QString command = parser.positionalArguments().first();
    const QSize view = parseSize(parser.value(size));
    const QByteArray figure = parser.value(name).toUtf8();
    QStringList photos = parser.values(photo);
    // Only the commands that take photos list the folder: the listing of a
    // large folder would count in the memory figures of the others.
    const bool takesPhotos = command == QLatin1String("big") || command == QLatin1String("djpeg") ||
                             command == QLatin1String("naive");
    if (photos.isEmpty() && parser.isSet(folder) && takesPhotos)
        photos = jpegsIn(parser.value(folder)).mid(0, 3);

    if (command == QLatin1String("make-links") && parser.isSet(folder) && parser.isSet(into)) {
        return LinkedFolder::make(parser.value(folder), parser.value(into),
                                  parser.value(count).toInt())
                   ? 0
                   : 1;
    } else if (command == QLatin1String("make-dated") && parser.isSet(into)) {
        return DateOrderBench::make(parser.value(into), parser.value(count).toInt()) ? 0 : 1;
    } else if (command == QLatin1String("date-order") && parser.isSet(folder)) {
        DateOrderBench::settle(parser.value(folder), view,
                               figure.isEmpty() ? QByteArray("date_order") : figure);
    } else if (command == QLatin1String("join") && parser.isSet(folder)) {
        WatchBench::join(parser.value(folder), view);
    } else if (command == QLatin1String("burst") && parser.isSet(folder)) {
        WatchBench::burst(parser.value(folder), view);
    } else if (command == QLatin1String("watch-memory") && parser.isSet(folder)) {
        WatchBench::memory(parser.value(folder));
    } else if (command == QLatin1String("make-big") && parser.isSet(folder)) {
        return BigPictures::make(parser.value(folder), view) ? 0 : 1;
    } else if (command == QLatin1String("make-camera") && parser.isSet(folder)) {
        return BigPictures::makeCamera(parser.value(folder), view) ? 0 : 1;
    } else if (command == QLatin1String("big") && !photos.isEmpty()) {
        BigPictures::decode(photos.first(), view, figure);
    } else if (command == QLatin1String("cancel") && parser.isSet(folder)) {
        const QString big = parser.isSet(photo) ? parser.value(photo)
                                                : parser.value(folder) + QStringLiteral("/big.jpg");
        BigPictures::cancel(big, parser.value(folder) + QStringLiteral("/small.jpg"), view,
                            figure.isEmpty() ? QByteArray("cancel") : figure);
    } else if (command == QLatin1String("bare-window") && !view.isEmpty()) {
        BareWindow::firstPaint(view);
    } else if (command == QLatin1String("helper-overhead")) {
        HelperDecoding::overhead(view);
    } else if (command == QLatin1String("helper-start")) {
        HelperDecoding::start();
    } else if (command == QLatin1String("djpeg") && !photos.isEmpty()) {
        djpeg(photos.first(), view);
    } else if (command == QLatin1String("naive") && !photos.isEmpty()) {
        NaiveDesign naive(photos, view);
        naive.memory(parser.value(count).toInt());
        naive.decode(parser.value(index).toInt());
        naive.frame();
        naive.idle(parser.value(seconds).toInt());
    } else if (parser.isSet(folder) && !view.isEmpty()) {
        ViewBench bench(parser.value(folder), view, parser.value(budget).toInt());
        const QString slideOrder = parser.value(order);
        bench.setListing(slideOrder == u"date"     ? SlideOrder::Date
                         : slideOrder == u"random" ? SlideOrder::Random
                                                   : SlideOrder::Name,
                         parser.isSet(subfolders));
        if (command == QLatin1String("first-picture"))
            bench.firstPicture(parser.value(index).toInt());
        else if (command == QLatin1String("show"))
            bench.show(parser.value(count).toInt(), parser.isSet(loaded));
        else if (command == QLatin1String("frame"))
            bench.frame(figure);
        else if (command == QLatin1String("memory"))
            bench.memory(figure);
        else if (command == QLatin1String("slides"))
            bench.slides(figure);
        else if (command == QLatin1String("idle"))
            bench.idle(parser.value(index).toInt(), parser.value(seconds).toInt());
        else
            parser.showHelp(2);
    } else {
        parser.showHelp(2);
    }
    return 0;
}
