// SPDX-License-Identifier: MIT
// The download routine on arbitrary response bytes: a loopback server sends
// the input as the whole response and closes. The fetch must end, and what it
// leaves must follow the response rules: a failing status leaves an empty
// file, a success leaves at most the bound, and a plain body is a prefix of
// what followed the head.

#include "AppError.h"
#include "HttpResponseHead.h"
#include "typy.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <arpa/inet.h>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
// Last: its macro would clash with names in the headers above.
#include "FuzzCheck.h"

namespace {

using std::chrono::milliseconds;
// Nothing the server sends takes longer than the close after it.
constexpr FetchBounds Bounds{milliseconds(1000), milliseconds(1000), milliseconds(5000), 64 * 1024};

// Accepts one connection at a time, reads the request head, sends the
// response it was given and closes.
class OneShotServer {
public:
    OneShotServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        check(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        check(::listen(m_listener, 4) == 0);
        socklen_t length = sizeof address;
        check(::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        m_port = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach();
    }

    quint16 port() const { return m_port; }

    void setResponse(const QByteArray& response) {
        std::lock_guard lock(m_mutex);
        m_response = response;
    }

private:
    void serve() {
        for (;;) {
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            QByteArray request;
            char buffer[4096];
            while (!request.contains("\r\n\r\n")) {
                const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, got);
            }
            QByteArray response;
            {
                std::lock_guard lock(m_mutex);
                response = m_response;
            }
            for (qsizetype sent = 0; sent < response.size();) {
                const ssize_t put = ::send(connection, response.constData() + sent,
                                           size_t(response.size() - sent), MSG_NOSIGNAL);
                if (put <= 0)
                    break;
                sent += put;
            }
            ::shutdown(connection, SHUT_WR);
            // Drains what the client still says, so that the close is orderly.
            while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
            }
            ::close(connection);
        }
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::mutex m_mutex;
    QByteArray m_response;
};

// Where the first head ends: after the first line past the status line that
// begins with a line-ending character, as libcurl reads it; -1 when it does
// not end.
qsizetype headEnd(const QByteArray& bytes) {
    for (qsizetype start = 0, line = 0;; ++line) {
        const qsizetype newline = bytes.indexOf('\n', start);
        if (newline < 0)
            return -1;
        if (line > 0 && (bytes[start] == '\r' || bytes[start] == '\n'))
            return newline + 1;
        start = newline + 1;
    }
}

void checkOutcome(const QByteArray& response, const QByteArray& file,
                  const std::optional<AppError>& error) {
    check(file.size() <= Bounds.maxBodyBytes);
    if (error) {
        const int code = error->code();
        // A failing status: its line as received, nothing in the file.
        if (code >= 100 && code <= 999) {
            check(file.isEmpty());
            check(response.contains(error->message().toLatin1()));
        }
        return;
    }
    // A success needs a status line and a head that ends.
    check(response.startsWith("HTTP/"));
    const qsizetype end = headEnd(response);
    check(end > 0);
    const QByteArray head = response.left(end).toLower();
    const QByteArray statusLine = response.left(response.indexOf('\n'));
    const bool interim = HttpResponseHead::statusCodeOf(
                             statusLine.endsWith('\r') ? statusLine.chopped(1) : statusLine) == 100;
    if (!interim && !head.contains("transfer-encoding") && !head.contains("content-length"))
        check(response.sliced(end).startsWith(file));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static OneShotServer server;
    static const QString target = QDir::temp()
                                      .filePath(QStringLiteral("fuzz_http_%1.dat"))
                                      .arg(QCoreApplication::applicationPid());
    static const QString url =
        QStringLiteral("http://127.0.0.1:%1/slideshow/UpDate.dat").arg(server.port());

    const QByteArray response(reinterpret_cast<const char*>(data), qsizetype(size));
    server.setResponse(response);
    std::optional<AppError> error;
    try {
        DownloadToFile(url, target, Bounds);
    } catch (const AppError& failure) {
        error = failure;
    }
    QFile file(target);
    check(file.open(QIODevice::ReadOnly));
    checkOutcome(response, file.readAll(), error);
    return 0;
}
