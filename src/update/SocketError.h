// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <curl/curl.h>
#include <optional>

// A failure of the socket layer in the form the program has always shown:
// "Socket Error # <number>", a line break and a short description.
struct SocketError {
    int number;
    QString description;

    QString text() const;

    // The socket error behind a failed transfer, when it is one: the
    // transfer's result and the system error number libcurl saw.
    static std::optional<SocketError> ofTransfer(CURLcode result, long osErrno);
};
