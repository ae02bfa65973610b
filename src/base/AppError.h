// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <stdexcept>

// An error raised by a file, folder or network operation. It ends the running
// handler and reaches the error report; nothing catches it on the way.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& message, int code = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_code(code) {}

    const QString& message() const { return m_message; }
    int code() const { return m_code; }

private:
    QString m_message;
    int m_code;
};
