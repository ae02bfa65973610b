// SPDX-License-Identifier: MIT
#include "ScriptedHttpServer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <sys/socket.h>

namespace {
// Accepts connections one at a time on a worker thread and plays the script to each, using
// blocking socket calls instead of an event loop. The constructor waits for the thread to report
// its port; the destructor sets m_stop and waits for the thread to end. The polling waits are
// short so that m_stop is noticed soon. The recorded request is guarded by m_mutex, while the stop
// flag and the connection count are atomic.
constexpr int PollMs = 50;
constexpr int TrickleMs = 100;
constexpr qint64 MaxQueuedBytes = 64 * 1024;
constexpr qsizetype BatchBytes = 16 * 1024;
} // namespace

ScriptedHttpServer::ScriptedHttpServer(Script script, quint16 port) : m_script(std::move(script)) {
    std::promise<quint16> listening;
    std::future<quint16> listeningPort = listening.get_future();
    m_thread.reset(QThread::create([this, port, &listening] { run(port, listening); }));
    m_thread->start();
    // Blocks until run() has reported the port, or 0 on failure, so port() and url() are usable
    // right after construction.
    m_port = listeningPort.get();
}

ScriptedHttpServer::~ScriptedHttpServer() {
    m_stop = true;
    m_thread->wait();
}

QString ScriptedHttpServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QByteArray ScriptedHttpServer::request() const {
    QMutexLocker lock(&m_mutex);
    return m_request;
}

void ScriptedHttpServer::run(quint16 port, std::promise<quint16>& listening) {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, port)) {
        listening.set_value(0);
        return;
    }
    listening.set_value(server.serverPort());
    while (!m_stop) {
        if (!server.waitForNewConnection(PollMs))
            continue;
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        ++m_connections;
        serve(*socket);
    }
}

void ScriptedHttpServer::serve(QTcpSocket& socket) {
    QByteArray received;
    while (!m_stop && !received.contains("\r\n\r\n") &&
           socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(PollMs);
        received += socket.readAll();
    }
    {
        QMutexLocker lock(&m_mutex);
        const qsizetype end = received.indexOf("\r\n\r\n");
        m_request = end < 0 ? received : received.left(end + 4);
    }
    const auto connected = [&] {
        return !m_stop && socket.state() == QAbstractSocket::ConnectedState;
    };
    for (const Step& step : m_script) {
        switch (step.kind) {
        case Step::Send:
            socket.write(step.bytes);
            // The queue is emptied before the next step, so that a Close or Reset does not
            // overtake the bytes.
            while (connected() && socket.bytesToWrite() > 0)
                socket.waitForBytesWritten(PollMs);
            break;
        // For the two bytes "ab" a batch is 8193 copies, or 16386 bytes.
        case Step::SendEndlessly: {
            // Whole batches, so that even a slow machine sends fast.
            const QByteArray batch = step.bytes.repeated(BatchBytes / step.bytes.size() + 1);
            while (connected()) {
                // Adds a batch only while less than 64 KiB waits, so that a slow client does not
                // make the queue grow without limit.
                if (socket.bytesToWrite() < MaxQueuedBytes)
                    socket.write(batch);
                socket.waitForBytesWritten(PollMs);
            }
            break;
        }
        case Step::Trickle:
            // The index wraps around, so "slow" goes out as s, l, o, w, s and so on. The bytes
            // must not be empty, as their size is the divisor.
            for (qsizetype next = 0; connected(); next = (next + 1) % step.bytes.size()) {
                socket.write(step.bytes.sliced(next, 1));
                socket.waitForBytesWritten(PollMs);
                socket.waitForReadyRead(TrickleMs);
                socket.readAll();
            }
            break;
        case Step::Close:
            socket.disconnectFromHost();
            if (socket.state() != QAbstractSocket::UnconnectedState)
                socket.waitForDisconnected(1000);
            return;
        case Step::Reset: {
            // Lingering switched on with a zero time makes the close below send a reset instead of
            // the normal end of connection.
            const linger immediately{1, 0};
            setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &immediately,
                       sizeof immediately);
            socket.abort();
            return;
        }
        case Step::Hold:
            while (connected()) {
                socket.waitForReadyRead(PollMs);
                socket.readAll();
            }
            break;
        }
    }
    socket.disconnectFromHost();
}
