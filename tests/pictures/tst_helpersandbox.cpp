// SPDX-License-Identifier: MIT
// The confinement of the decode helpers: what a confined helper can reach,
// tried from inside it, and its walls as the system shows them from outside,
// in namespaces of its own and in the start without them.

#include "HelperDecoder.h"
#include "HelperProcess.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocalServer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include <unistd.h>

enum class Start { Namespaced, Fallback, Unconfined };
Q_DECLARE_METATYPE(Start)

class TestHelperSandbox : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void reachFromInside_data();
    void reachFromInside();
    void wallsFromOutside_data();
    void wallsFromOutside();
    void processorLimit_data();
    void processorLimit();
    void outlivesTheThreadThatAskedForIt_data();
    void outlivesTheThreadThatAskedForIt();
    void standardErrorLogged();

private:
    QString write(const QString& name, const QByteArray& bytes);
    QTemporaryDir m_dir;
    QLocalServer m_local;
    QTcpServer m_tcp;
};

namespace {

constexpr qint64 limit = qint64(64) << 20;

DrawTarget window() {
    return DrawTarget{{}, QSizeF(671, 350), 1.5};
}

void addStarts() {
    QTest::addColumn<Start>("start");
}

// Starts helpers as `start` says until the test's cleanup.
std::unique_ptr<HelperDecoder> decoderFor(Start start, int processorSeconds = 0) {
    HelperProcess::StartOptions options;
    options.namespaces = start == Start::Namespaced;
    if (processorSeconds > 0)
        options.processorSeconds = processorSeconds;
    HelperProcess::setStartOptions(options);
    return std::make_unique<HelperDecoder>(QStringLiteral(TEST_DECODE_HELPER),
                                           start == Start::Unconfined ? QStringList{"--unconfined"}
                                                                      : QStringList());
}

// The fields of /proc/PID/status.
QHash<QByteArray, QByteArray> status(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    QHash<QByteArray, QByteArray> fields;
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            fields.insert(line.left(line.indexOf(':')), line.mid(line.indexOf(':') + 1).trimmed());
    return fields;
}

// Whether the helper got a pid namespace of its own: where the kernel
// refuses user namespaces (in a chroot, some containers) it has none.
bool namespacesOffered(qint64 pid) {
    return status(pid).value("NSpid").split('\t').size() == 2;
}

// A link of /proc as it stands ("pipe:[123]"), not made a path.
QString link(const QString& path) {
    char target[256];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return length > 0 ? QString::fromLocal8Bit(target, length) : QString();
}

} // namespace

QString TestHelperSandbox::write(const QString& name, const QByteArray& bytes) {
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

void TestHelperSandbox::initTestCase() {
    QVERIFY(m_dir.isValid());
    // Something to connect to, which an unconfined helper reaches.
    m_local.setSocketOptions(QLocalServer::WorldAccessOption);
    QVERIFY(m_local.listen(m_dir.filePath(QStringLiteral("socket"))));
    QVERIFY(m_tcp.listen(QHostAddress::LocalHost));
    QImage blue(60, 40, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QVERIFY(blue.save(m_dir.filePath(QStringLiteral("blue.png"))));
}

void TestHelperSandbox::cleanup() {
    HelperProcess::setStartOptions({});
}

void TestHelperSandbox::reachFromInside_data() {
    addStarts();
    QTest::addColumn<QByteArray>("attempt");
    QTest::addColumn<QString>("outcome");
    const QByteArray unixSocket = "connect-unix " + QFile::encodeName(m_local.fullServerName());
    const QByteArray inetSocket = "connect-inet " + QByteArray::number(m_tcp.serverPort());
    // Each is reached by a helper that does not confine itself, so that a
    // denial shows the confinement, not a probe that cannot work.
    const QList<QByteArray> attempts{"open",
                                     "stat",
                                     "stat-flagged",
                                     "statx",
                                     "list",
                                     unixSocket,
                                     inetSocket,
                                     "exec",
                                     "fork",
                                     "executable-memory",
                                     "make-executable",
                                     "write-stdout",
                                     "own-socket",
                                     "own-socket-ex",
                                     "signal-socket",
                                     "async-socket",
                                     "kill-parent"};
    const auto name = [](const char* start, const QByteArray& attempt) {
        return QByteArray(start) + ": " + attempt.split(' ').constFirst();
    };
    for (const QByteArray& attempt : attempts) {
        QTest::newRow(name("namespaced", attempt)) << Start::Namespaced << attempt << "denied";
        QTest::newRow(name("fallback", attempt)) << Start::Fallback << attempt << "denied";
        QTest::newRow(name("unconfined", attempt)) << Start::Unconfined << attempt << "reached";
    }
    // Tracing the test itself is not tried where it would work.
    QTest::newRow("namespaced: ptrace-parent")
        << Start::Namespaced << QByteArray("ptrace-parent") << "denied";
    QTest::newRow("fallback: ptrace-parent")
        << Start::Fallback << QByteArray("ptrace-parent") << "denied";
    // Facts of the start, whatever the confinement.
    for (Start start : {Start::Namespaced, Start::Fallback, Start::Unconfined})
        QTest::newRow(name(start == Start::Namespaced ? "namespaced"
                           : start == Start::Fallback ? "fallback"
                                                      : "unconfined",
                           "environment"))
            << start << QByteArray("environment") << "empty";
    QTest::newRow("namespaced: pid") << Start::Namespaced << QByteArray("pid") << "first";
    QTest::newRow("fallback: pid") << Start::Fallback << QByteArray("pid") << "other";
}

// From inside a confined helper no file opens, no path is looked at, no
// socket connects, no program starts, no memory turns executable, nothing
// goes to standard output, its socket cannot be armed to signal anyone, and
// the program cannot be signalled or traced.
void TestHelperSandbox::reachFromInside() {
    QFETCH(Start, start);
    QFETCH(QByteArray, attempt);
    QFETCH(QString, outcome);
    const auto decoder = decoderFor(start);
    if (start == Start::Namespaced && !namespacesOffered(decoder->currentPid()))
        QSKIP("the kernel refuses user namespaces here");
    const DecodedPicture slide =
        decoder->decode(write(QStringLiteral("reach.png"), attempt), window(), limit, {});
    QCOMPARE(slide.backend, outcome);
}

void TestHelperSandbox::wallsFromOutside_data() {
    addStarts();
    QTest::newRow("namespaced") << Start::Namespaced;
    QTest::newRow("fallback") << Start::Fallback;
}

// A confined helper has no capabilities, no new privileges, the filter, an
// empty environment, nothing but /dev/null, its log pipe and its socket as
// descriptors; in namespaces of its own, an empty root.
void TestHelperSandbox::wallsFromOutside() {
    QFETCH(Start, start);
    const auto decoder = decoderFor(start);
    const qint64 pid = decoder->currentPid();
    const bool namespaced = namespacesOffered(pid);
    if (start == Start::Namespaced && !namespaced)
        QSKIP("the kernel refuses user namespaces here");
    QCOMPARE(namespaced, start == Start::Namespaced);
    // Confined by the time it has answered.
    QVERIFY(!decoder->decode(m_dir.filePath(QStringLiteral("blue.png")), window(), limit, {})
                 .picture.isNull());
    const QHash<QByteArray, QByteArray> fields = status(pid);
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
        QCOMPARE(fields.value(set), QByteArray("0000000000000000"));
    // Only a helper with capabilities to begin with can empty its bounding
    // set; without them it can gain none anyway.
    if (namespaced || ::geteuid() == 0)
        QCOMPARE(fields.value("CapBnd"), QByteArray("0000000000000000"));
    QCOMPARE(fields.value("NoNewPrivs"), QByteArray("1"));
    QCOMPARE(fields.value("Seccomp"), QByteArray("2"));
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    QFile environment(proc + QStringLiteral("environ"));
    QVERIFY(environment.open(QIODevice::ReadOnly));
    QCOMPARE(environment.readAll(), QByteArray());
    const QString fd = proc + QStringLiteral("fd/");
    QCOMPARE(QDir(fd).entryList(QDir::System | QDir::NoDotAndDotDot, QDir::Name),
             QStringList({"0", "1", "2", "3"}));
    QCOMPARE(link(fd + u'0'), QStringLiteral("/dev/null"));
    QCOMPARE(link(fd + u'1'), QStringLiteral("/dev/null"));
    QVERIFY(link(fd + u'2').startsWith(QStringLiteral("pipe:")));
    QVERIFY(link(fd + u'3').startsWith(QStringLiteral("socket:")));
    for (const char* space : {"user", "pid", "net", "mnt", "ipc"}) {
        const QString ns = QStringLiteral("ns/") + QLatin1String(space);
        QCOMPARE(link(proc + ns) != link(QStringLiteral("/proc/self/") + ns), namespaced);
    }
    if (namespaced)
        QCOMPARE(
            QDir(proc + QStringLiteral("root"))
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
}

void TestHelperSandbox::processorLimit_data() {
    addStarts();
    QTest::newRow("namespaced") << Start::Namespaced;
    QTest::newRow("fallback") << Start::Fallback;
}

// A helper that spins past its processor time is ended by the kernel, and
// the program says so.
void TestHelperSandbox::processorLimit() {
    QFETCH(Start, start);
    const auto decoder = decoderFor(start, 1);
    const QString path = write(QStringLiteral("burn.png"), {});
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QRegularExpression::escape(path) +
                                            ": the decode helper ran past its processor time"));
    const DecodedPicture slide = decoder->decode(path, window(), limit, {});
    QVERIFY(slide.picture.isNull());
}

void TestHelperSandbox::outlivesTheThreadThatAskedForIt_data() {
    addStarts();
    QTest::newRow("namespaced") << Start::Namespaced;
    QTest::newRow("fallback") << Start::Fallback;
}

// The picture loader's thread ends whenever the show is loaded again; the
// helper in use and the spare it asked for serve on, and die with the
// program alone.
void TestHelperSandbox::outlivesTheThreadThatAskedForIt() {
    QFETCH(Start, start);
    std::unique_ptr<HelperDecoder> decoder;
    std::thread([&] { decoder = decoderFor(start); }).join();
    const QString blue = m_dir.filePath(QStringLiteral("blue.png"));
    QVERIFY(!decoder->decode(blue, window(), limit, {}).picture.isNull());
    // A crash hands the next picture to the spare.
    decoder->decode(write(QStringLiteral("crash.png"), "40 30"), window(), limit, {});
    QVERIFY(!decoder->decode(blue, window(), limit, {}).picture.isNull());
}

// What a helper writes to its standard error reaches the program's log,
// marked as the helper's and without its control characters.
void TestHelperSandbox::standardErrorLogged() {
    const auto decoder = decoderFor(Start::Namespaced);
    const qint64 pid = decoder->currentPid();
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("decode helper %1: shout [31mred").arg(pid)));
    decoder->decode(write(QStringLiteral("shout.png"), {}), window(), limit, {});
    QVERIFY(!decoder->decode(m_dir.filePath(QStringLiteral("blue.png")), window(), limit, {})
                 .picture.isNull());
}

QTEST_GUILESS_MAIN(TestHelperSandbox)
#include "tst_helpersandbox.moc"
