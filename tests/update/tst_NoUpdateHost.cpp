// SPDX-License-Identifier: MIT
#include "AppError.h"
#include "UpdateCheck.h"
#include "UpdaterLaunch.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// A build without an update server, such as the Debian package's: apt
// updates it, so it fetches nothing and starts no updater.
class tst_NoUpdateHost : public QObject {
    Q_OBJECT

private slots:
    void startCheckIsSkipped();
    void aktualizaceSaysTheSystemUpdates();
};

void tst_NoUpdateHost::startCheckIsSkipped() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(DescriptorUrl().isEmpty());
    RunUpdateCheck(folder.path(), QStringLiteral("1.1"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), {});
}

void tst_NoUpdateHost::aktualizaceSaysTheSystemUpdates() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    int closes = 0;
    QString message;
    try {
        RunUpdaterLaunch(folder.path(), [&] { ++closes; });
    } catch (const AppError& error) {
        message = error.message();
    }
    QCOMPARE(message,
             QStringLiteral("This installation is updated through the system's packages."));
    QCOMPARE(closes, 0);
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), {});
}

QTEST_GUILESS_MAIN(tst_NoUpdateHost)
#include "tst_NoUpdateHost.moc"
