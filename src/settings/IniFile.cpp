// SPDX-License-Identifier: MIT
#include "IniFile.h"

#include "AppError.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <limits>

namespace {

// Looks up and changes single keys of an INI file, loading the whole file into an IniDocument on
// each call. The lookups are stacked: readBool goes through readInteger, which goes through
// readString and parseInteger, so a failure lower down surfaces as the caller's default.
// writeString repeats the load, edits the document in memory and replaces the file through
// QSaveFile, so a second write starts from what the first left on disk.
constexpr QFile::Permissions anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;

// Writable for this process and not marked read-only. The bits are checked
// as well because the superuser's access test passes on a read-only entry,
// and replacing the file by a rename would get round it.
bool writable(const QFileInfo& entry) {
    return entry.isWritable() && (entry.permissions() & anyWrite);
}

int hexDigit(QChar c) {
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

} // namespace

IniFile::IniFile(const QString& fileName) : m_fileName(fileName) {}

std::optional<IniDocument> IniFile::readDocument() const {
    const QFileInfo info(m_fileName);
    // A missing file counts as an empty document, so lookups give their defaults and writeString
    // can create the file. Nothing is returned only for an entry that exists but is no regular
    // file or cannot be read.
    if (!info.exists())
        return IniDocument();
    if (!info.isFile())
        return std::nullopt;
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got, even after an error. Without this test writeString could
    // replace the file by a cut-off copy of itself.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return IniDocument(bytes);
}

QString IniFile::readString(const QString& section, const QString& key,
                            const QString& defaultValue) const {
    const std::optional<IniDocument> document = readDocument();
    if (!document)
        return defaultValue;
    const std::optional<QString> value = document->value(section, key);
    if (!value)
        return defaultValue;
    return value->left(MaxValueLength);
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const {
    // The empty default is no number to parseInteger, so a missing key and a present empty value
    // both end in defaultValue.
    return parseInteger(readString(section, key, QString())).value_or(defaultValue);
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const {
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    const AppError failure(QStringLiteral("Unable to write to %1").arg(m_fileName));
    std::optional<IniDocument> document = readDocument();
    const QFileInfo file(m_fileName);
    // The folder is tested too, because QSaveFile puts its temporary file there and renames it
    // over the target.
    if (!document || (file.exists() && !writable(file)) ||
        !writable(QFileInfo(file.absolutePath())) || !document->setValue(section, key, value))
        throw failure;
    QSaveFile save(m_fileName);
    if (!save.open(QIODevice::WriteOnly))
        throw failure;
    const QByteArray& bytes = document->bytes();
    if (save.write(bytes) != bytes.size() || !save.commit())
        throw failure;
}

std::optional<int> IniFile::parseInteger(const QString& text) {
    qsizetype at = 0;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    const QStringView rest = QStringView(text).mid(at);
    qsizetype prefix = 0;
    if (rest.startsWith(u"0x") || rest.startsWith(u"0X"))
        prefix = 2;
    else if (rest.startsWith(u'$') || rest.startsWith(u'x') || rest.startsWith(u'X'))
        prefix = 1;

    if (prefix > 0) {
        const QStringView digits = rest.mid(prefix);
        if (digits.isEmpty() || digits.size() > 8)
            return std::nullopt;
        quint32 pattern = 0;
        for (const QChar c : digits) {
            const int digit = hexDigit(c);
            if (digit < 0)
                return std::nullopt;
            pattern = pattern << 4 | quint32(digit);
        }
        // Unsigned arithmetic wraps, so "$FFFFFFFF" and "-$1" both give -1.
        return static_cast<int>(negative ? 0u - pattern : pattern);
    }

    if (rest.isEmpty())
        return std::nullopt;
    qint64 magnitude = 0;
    for (const QChar c : rest) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c.unicode() - u'0');
        // The limit is 2147483648, one above the largest int, so that "-2147483648" gets through;
        // the same text without the sign is refused after the loop. Testing at each digit also
        // keeps a long text from overflowing the 64 bits.
        if (magnitude > qint64(1) << 31)
            return std::nullopt;
    }
    const qint64 number = negative ? -magnitude : magnitude;
    if (number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(number);
}
