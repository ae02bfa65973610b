// SPDX-License-Identifier: MIT
#include "LinkLabel.h"

#include <QDesktopServices>
#include <QUrl>
#include <QtTest>

// Tests which link targets LinkLabel opens, without starting a browser or mail program. A recorder
// is registered as the QDesktopServices handler for five schemes, so an opened URL lands in a
// list. Each data row asks opensTarget directly, then emits linkActivated and compares the list
// with the expected answer. The handlers are global to the process and are removed at the end,
// before the recorder is destroyed.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class TestLinkLabel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void opensOnlySchemesAndMail_data();
    void opensOnlySchemesAndMail();
    void handCursorOverTheWholeLabel();

private:
    UrlRecorder m_recorder;
};

void TestLinkLabel::initTestCase() {
    // The tel and file schemes are caught too, so a target opened against the rules is recorded
    // and fails the test instead of reaching the system.
    for (const char* scheme : {"https", "http", "mailto", "tel", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_recorder, "open");
}

void TestLinkLabel::cleanupTestCase() {
    for (const char* scheme : {"https", "http", "mailto", "tel", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void TestLinkLabel::opensOnlySchemesAndMail_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("opened");
    QTest::newRow("web") << "https://www.kalvora.example" << true;
    QTest::newRow("plain http") << "http://www.kalvora.example/kontakt" << true;
    QTest::newRow("mail") << "mailto:info@kalvora.example" << true;
    QTest::newRow("telephone") << "tel:+420000000000" << false;
    QTest::newRow("bare host") << "www.kalvora.example" << false;
    QTest::newRow("empty") << "" << false;
}

void TestLinkLabel::opensOnlySchemesAndMail() {
    QFETCH(QString, target);
    QFETCH(bool, opened);
    QCOMPARE(LinkLabel::opensTarget(target), opened);

    LinkLabel label;
    label.setText(QStringLiteral("<a href=\"%1\">link</a>").arg(target));
    // The recorder outlives a data row, so URLs from the row before must go first.
    m_recorder.opened.clear();
    emit label.linkActivated(target);
    QCOMPARE(m_recorder.opened, opened ? QList<QUrl>{QUrl(target)} : QList<QUrl>{});
}

void TestLinkLabel::handCursorOverTheWholeLabel() {
    LinkLabel label;
    QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(label.focusPolicy(), Qt::NoFocus);
}

QTEST_MAIN(TestLinkLabel)
#include "tst_LinkLabel.moc"
