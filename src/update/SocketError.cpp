// SPDX-License-Identifier: MIT
#include "SocketError.h"

#include <cerrno>

namespace {

// The numbers are the Windows Sockets codes. Users and the update server's
// operators know the messages by them from the Windows program, so every
// system reports the same number for the same cause.
constexpr int HostNotFound = 11001;    // WSAHOST_NOT_FOUND
constexpr int TimedOut = 10060;        // WSAETIMEDOUT
constexpr int NetworkDown = 10050;     // WSAENETDOWN
constexpr int NetUnreachable = 10051;  // WSAENETUNREACH
constexpr int ConnAborted = 10053;     // WSAECONNABORTED
constexpr int ConnReset = 10054;       // WSAECONNRESET
constexpr int ConnRefused = 10061;     // WSAECONNREFUSED
constexpr int HostDown = 10064;        // WSAEHOSTDOWN
constexpr int HostUnreachable = 10065; // WSAEHOSTUNREACH

struct Entry {
    int osErrno;
    int number;
    const char* description;
};

constexpr Entry byErrno[] = {
    {ECONNREFUSED, ConnRefused, "Connection refused."},
    {ETIMEDOUT, TimedOut, "Connection timed out."},
    {ECONNRESET, ConnReset, "Connection reset by peer."},
    {EPIPE, ConnReset, "Connection reset by peer."},
    {ECONNABORTED, ConnAborted, "Software caused connection abort."},
    {ENETDOWN, NetworkDown, "Network is down."},
    {ENETUNREACH, NetUnreachable, "Network is unreachable."},
    {EHOSTDOWN, HostDown, "Host is down."},
    {EHOSTUNREACH, HostUnreachable, "No route to host."},
};

} // namespace

QString SocketError::text() const {
    return QStringLiteral("Socket Error # %1\n%2").arg(number).arg(description);
}

std::optional<SocketError> SocketError::ofTransfer(CURLcode result, long osErrno) {
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return SocketError{HostNotFound, QStringLiteral("Host not found.")};
    case CURLE_OPERATION_TIMEDOUT:
        return SocketError{TimedOut, QStringLiteral("Connection timed out.")};
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        for (const Entry& entry : byErrno) {
            if (entry.osErrno == osErrno)
                return SocketError{entry.number, QString::fromLatin1(entry.description)};
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}
