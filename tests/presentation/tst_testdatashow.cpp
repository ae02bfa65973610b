// SPDX-License-Identifier: MIT
// The presentation run over every picture of the shared test-data set, good,
// odd and broken alike: each becomes a picture or an empty slide, and the
// show paints every slide and every change without a crash.

#include "SlideSettingsSource.h"
#include "SlideShowView.h"
#include "unit2.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

class TestTestDataShow : public QObject {
    Q_OBJECT
private slots:
    void everyPictureLoadsAndEveryChangePaints();
};

namespace {

struct Settings : SlideSettingsSource {
    QString folder;
    QString slideDirectoryText() const override { return folder; }
    int rotateIntervalValue() const override { return 999; }
    bool fullScreenChecked() const override { return false; }
};

bool allSettled(SlideShowView& view) {
    const int count = view.Items().Count();
    for (int i = 0; i < count; ++i)
        if (view.Items().Item(i).state != SlideItem::LoadState::Loaded)
            return false;
    return count > 0;
}

} // namespace

void TestTestDataShow::everyPictureLoadsAndEveryChangePaints() {
    const QString collection = QStringLiteral(SLIDESHOW_TESTDATA_DIR);
    if (collection.isEmpty() || !QFileInfo(collection).isDir())
        QSKIP("No test picture collection (set SLIDESHOW_TESTDATA_DIR to its folder)");
    QTemporaryDir slides;
    QVERIFY(slides.isValid());
    int copied = 0;
    QDirIterator it(collection, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        // The folder name keeps files of the same name from different sets apart.
        const QString name = file.dir().dirName() + u'_' + file.fileName();
        QVERIFY(QFile::copy(file.filePath(), slides.filePath(name)));
        ++copied;
    }
    QVERIFY(copied > 100);

    Settings settings;
    settings.folder = slides.path();
    TForm2 form;
    form.setSettingsSource(&settings);
    form.OpenPresentation();
    SlideShowView& view = *form.SlideShow;
    QCOMPARE(view.Items().Count(), copied);
    QTRY_VERIFY_WITH_TIMEOUT(allSettled(view), 120000);

    const QRectF bounds(QPointF(0, 0), QSizeF(view.size()));
    for (int i = 0; i < copied; ++i) {
        const SlideItem slide = view.Items().Item(i);
        if (!slide.pictureRect.isEmpty())
            QVERIFY2(bounds.contains(slide.pictureRect), qPrintable(slide.Location));
    }

    // Through the whole show by the keys, painting a frame of every step.
    view.setFocus();
    for (int i = 0; i < copied; ++i) {
        QTest::keyClick(&view, Qt::Key_Right);
        do {
            const QImage frame = view.renderFrame();
            QCOMPARE(frame.size(), view.size() * frame.devicePixelRatio());
        } while (view.animationStep());
    }
    QCOMPARE(view.ItemIndex(), 0);
}

QTEST_MAIN(TestTestDataShow)
#include "tst_testdatashow.moc"
