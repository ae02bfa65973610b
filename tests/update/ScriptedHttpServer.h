// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QString>
#include <QThread>
#include <atomic>
#include <future>
#include <memory>

// An HTTP server on 127.0.0.1 that answers every connection with the same
// script of raw bytes and records the request bytes it received.
class ScriptedHttpServer {
public:
    struct Step {
        enum Kind { Send, SendEndlessly, Trickle, Close, Reset, Hold };
        Kind kind;
        QByteArray bytes;
    };
    using Script = QList<Step>;

    static Step send(const QByteArray& bytes) { return {Step::Send, bytes}; }
    // Sends the bytes again and again until the client goes away.
    static Step sendEndlessly(const QByteArray& bytes) { return {Step::SendEndlessly, bytes}; }
    // Sends the bytes one at a time, ten a second, again and again until the
    // client goes away.
    static Step trickle(const QByteArray& bytes) { return {Step::Trickle, bytes}; }
    static Step close() { return {Step::Close, {}}; }
    // Drops the connection with a TCP reset.
    static Step reset() { return {Step::Reset, {}}; }
    // Stays silent until the client goes away.
    static Step hold() { return {Step::Hold, {}}; }

    // Listens on `port`, or on a free one for 0; port() is 0 when the port
    // could not be had.
    explicit ScriptedHttpServer(Script script, quint16 port = 0);
    ~ScriptedHttpServer();

    quint16 port() const { return m_port; }
    QString url(const QString& path = QStringLiteral("/slideshow/UpDate.dat")) const;
    // The last request's bytes up to and including the empty line.
    QByteArray request() const;
    int connections() const { return m_connections; }

private:
    void run(quint16 port, std::promise<quint16>& listening);
    void serve(class QTcpSocket& socket);

    const Script m_script;
    std::unique_ptr<QThread> m_thread;
    quint16 m_port = 0;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_connections = 0;
    mutable QMutex m_mutex;
    QByteArray m_request;
};

Q_DECLARE_METATYPE(ScriptedHttpServer::Script)
