// SPDX-License-Identifier: MIT
#include "BusyboxHttpd.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

// Runs busybox as a child process on a free local port; start() succeeds once a connection is
// accepted, and the destructor kills the server.
BusyboxHttpd::BusyboxHttpd(const QString& root)
    : m_root(root), m_busybox(QStandardPaths::findExecutable(QStringLiteral("busybox"))) {}

BusyboxHttpd::~BusyboxHttpd() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

bool BusyboxHttpd::start() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return false;
    m_port = probe.serverPort();
    // The probe has to let go of the port before busybox can bind it.
    probe.close();
    // With -f the server stays in the foreground, so m_process is the server itself and can be
    // killed directly.
    m_process.start(m_busybox,
                    {QStringLiteral("httpd"), QStringLiteral("-f"), QStringLiteral("-p"),
                     QStringLiteral("127.0.0.1:%1").arg(m_port), QStringLiteral("-h"), m_root});
    if (!m_process.waitForStarted())
        return false;
    const QDeadlineTimer deadline(10'000);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(100))
            return true;
        // Pauses up to 50 ms between attempts, but returns at once if the server exits.
        m_process.waitForFinished(50);
    }
    return false;
}

QString BusyboxHttpd::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}
