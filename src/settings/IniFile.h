// SPDX-License-Identifier: MIT
#pragma once

#include "IniDocument.h"

#include <QString>
#include <optional>

// An INI file on disk, in place of the system's profile functions. Each call
// reads the file afresh and each write goes to the disk by itself; nothing is
// kept open between calls. The line rules are IniDocument's.
class IniFile {
public:
    // The longest value a lookup gives; a longer one is cut.
    static constexpr qsizetype MaxValueLength = 2047;

    explicit IniFile(const QString& fileName);

    const QString& fileName() const { return m_fileName; }

    // Text rule: a missing or unreadable file, section or key gives the
    // default; a present empty value gives the empty text.
    QString readString(const QString& section, const QString& key,
                       const QString& defaultValue) const;
    // Integer rule: the text by the text rule, read by parseInteger; the
    // default when it is not such a number.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    // Yes/no rule: the integer rule, yes when not 0.
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;

    // Writes one key; the file is replaced as a whole, so it is never left
    // half-written. Throws AppError "Unable to write to <file>" when the file
    // or its folder cannot be written or the file exists but cannot be read.
    void writeString(const QString& section, const QString& key, const QString& value);

    // Leading blanks, an optional sign, then decimal digits within the signed
    // 32-bit range, or one to eight hexadecimal digits after "$", "x", "X",
    // "0x" or "0X" giving the 32-bit pattern. Nothing may follow the digits.
    static std::optional<int> parseInteger(const QString& text);

private:
    std::optional<IniDocument> readDocument() const;

    QString m_fileName;
};
