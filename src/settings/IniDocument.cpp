// SPDX-License-Identifier: MIT
#include "IniDocument.h"

#include <QStringDecoder>

namespace {

// Reads and edits INI text while keeping the raw bytes as the one source: splitLines() cuts them
// into m_lines, a table of byte offsets, and nothing parsed is stored. find() walks that table and
// has entry() decode and parse a line at a time. setValue() replaces or inserts only the bytes it
// needs, so comments, blank lines and other entries stay as they were, then splits again because
// the offsets have shifted. Section and key names match without regard to case.
bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

bool isQuote(QChar c) {
    return c == u'"' || c == u'\'';
}

QString trimmedOfBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isBlank(text[first]))
        ++first;
    while (last > first && isBlank(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

// Strips one pair of equal quotes at most: "a" gives a, while a lone quote or two different ones
// stay.
QString unquoted(const QString& value) {
    if (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

// Quotes only what entry() would otherwise change by trimming or unquoting. A value that is itself
// "a" is written as ""a"" and loses just the outer pair when read.
QString quoted(const QString& value) {
    if (value.isEmpty())
        return value;
    const QChar first = value.front();
    const QChar last = value.back();
    if (isBlank(first) || isQuote(first) || isBlank(last) || isQuote(last))
        return u'"' + value + u'"';
    return value;
}

bool holdsLineBreak(const QString& text) {
    return text.contains(u'\n') || text.contains(u'\r');
}

bool startsWithUtf16Bom(const QByteArray& bytes) {
    // The casts matter where char is signed: 0xFF would be read as -1 and never match.
    return bytes.size() >= 2 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE;
}

bool startsWithUtf8Bom(const QByteArray& bytes) {
    return bytes.startsWith("\xEF\xBB\xBF");
}

} // namespace

IniDocument::IniDocument(const QByteArray& bytes)
    : m_bytes(bytes), m_encoding(startsWithUtf16Bom(bytes) ? Encoding::Utf16Le : Encoding::Utf8) {
    splitLines();
}

qsizetype IniDocument::textStart() const {
    if (m_encoding == Encoding::Utf16Le)
        return 2;
    return startsWithUtf8Bom(m_bytes) ? 3 : 0;
}

// A UTF-16 file of odd length ends in half a character: it belongs to no
// line and stays the last byte, so that what is added stays aligned.
qsizetype IniDocument::textEnd() const {
    if (m_encoding == Encoding::Utf16Le && (m_bytes.size() - textStart()) % 2 != 0)
        return m_bytes.size() - 1;
    return m_bytes.size();
}

void IniDocument::splitLines() {
    m_lines.clear();
    const qsizetype unit = m_encoding == Encoding::Utf16Le ? 2 : 1;
    const qsizetype size = textEnd();
    const char* data = m_bytes.constData();
    const auto unitAt = [&](qsizetype at) -> char16_t {
        if (unit == 1)
            return uchar(data[at]);
        return char16_t(uchar(data[at]) | uchar(data[at + 1]) << 8);
    };
    qsizetype lineStart = textStart();
    qsizetype at = lineStart;
    while (at + unit <= size) {
        const char16_t c = unitAt(at);
        if (c != u'\n' && c != u'\r') {
            at += unit;
            continue;
        }
        qsizetype breakLength = unit;
        // CR LF counts as one break, a lone CR or LF as one too. In UTF-8, "a\r\nb" gives the
        // lines {0, 1, 2} and {3, 1, 0}: start, length, break length.
        if (c == u'\r' && at + 2 * unit <= size && unitAt(at + unit) == u'\n')
            breakLength += unit;
        m_lines.append({lineStart, at - lineStart, breakLength});
        at += breakLength;
        lineStart = at;
    }
    // A last line without a break is kept with break length 0, which setValue() checks before
    // adding after it. Text that ends in a break gets no empty line more.
    if (lineStart < size)
        m_lines.append({lineStart, size - lineStart, 0});
}

QString IniDocument::lineText(const Line& line) const {
    const char* data = m_bytes.constData() + line.start;
    // A byte-order mark at the start of a line is a character of the line:
    // only the file's first one is skipped, by textStart().
    if (m_encoding == Encoding::Utf8)
        return QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom)(
            QByteArrayView(data, line.length));
    QString text;
    text.reserve(line.length / 2 + 1);
    for (qsizetype at = 0; at + 1 < line.length; at += 2)
        text.append(QChar(char16_t(uchar(data[at]) | uchar(data[at + 1]) << 8)));
    return text;
}

IniDocument::Entry IniDocument::entry(qsizetype index) const {
    const QString text = trimmedOfBlanks(lineText(m_lines[index]));
    if (text.isEmpty() || text.front() == u';' || text.front() == u'#')
        return {};
    if (text.front() == u'[') {
        // What follows the bracket is ignored, so "[a] x" opens section a.
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return {};
        return {Kind::Section, trimmedOfBlanks(text.mid(1, close - 1)), {}};
    }
    // The first equals sign divides: "a=b=c" is key a with value b=c.
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0)
        return {};
    const QString name = trimmedOfBlanks(text.left(equals));
    if (name.isEmpty())
        return {};
    // Trimmed before unquoting, so blanks inside the quotes survive.
    return {Kind::Key, name, unquoted(trimmedOfBlanks(text.mid(equals + 1)))};
}

IniDocument::Position IniDocument::find(const QString& section, const QString& key) const {
    Position position;
    for (qsizetype index = 0; index < m_lines.size(); ++index) {
        const Entry line = entry(index);
        if (line.kind == Kind::Section) {
            // The next header ends the search, so a later section of the same name is not looked
            // into.
            if (position.sectionLine)
                break;
            if (line.name.compare(section, Qt::CaseInsensitive) == 0)
                position.sectionLine = index;
        } else if (line.kind == Kind::Key && position.sectionLine) {
            // Remembered so that a new key goes right after the section's last one, ahead of any
            // blank or comment lines that follow it.
            position.lastKeyLine = index;
            if (line.name.compare(key, Qt::CaseInsensitive) == 0) {
                position.keyLine = index;
                break;
            }
        }
    }
    return position;
}

// A key with nothing after its equals sign gives an empty text, a key that is not found gives
// nullopt.
std::optional<QString> IniDocument::value(const QString& section, const QString& key) const {
    const Position position = find(section, key);
    if (!position.keyLine)
        return std::nullopt;
    return entry(*position.keyLine).value;
}

QString IniDocument::lineBreak() const {
    for (const Line& line : m_lines) {
        // The first break found sets the style for added lines; its bytes are decoded as if they
        // were a line of their own.
        if (line.breakLength > 0)
            return lineText({line.start + line.length, line.breakLength, 0});
    }
    return QStringLiteral("\n");
}

QByteArray IniDocument::encode(const QString& text) const {
    if (m_encoding == Encoding::Utf8)
        return text.toUtf8();
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        // Low byte first, matching how splitLines() and lineText() put the units together.
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

bool IniDocument::setValue(const QString& section, const QString& key, const QString& value) {
    // A break inside any of the three would split the entry into several lines when read back, so
    // it is refused before any byte changes.
    if (holdsLineBreak(section) || holdsLineBreak(key) || holdsLineBreak(value))
        return false;
    const QString keyLine = key + u'=' + quoted(value);
    const QString newLine = lineBreak();
    const Position position = find(section, key);
    if (position.keyLine) {
        const Line& line = m_lines[*position.keyLine];
        // The line's length leaves out its break, so the break stays. The whole line is rewritten,
        // its indentation and the spelling of the key included.
        m_bytes.replace(line.start, line.length, encode(keyLine));
    } else if (position.sectionLine) {
        // A section without keys takes the new one directly below its header.
        const Line& after = m_lines[position.lastKeyLine.value_or(*position.sectionLine)];
        if (after.breakLength > 0)
            m_bytes.insert(after.start + after.length + after.breakLength,
                           encode(keyLine + newLine));
        else
            m_bytes.insert(textEnd(), encode(newLine + keyLine + newLine));
    } else {
        QString added = u'[' + section + u']' + newLine + keyLine + newLine;
        // Without this the new header would be joined to an unfinished last line.
        if (!m_lines.isEmpty() && m_lines.last().breakLength == 0)
            added.prepend(newLine);
        m_bytes.insert(textEnd(), encode(added));
    }
    // Every offset after the edit is out of date by now, and so are references into m_lines.
    splitLines();
    return true;
}
