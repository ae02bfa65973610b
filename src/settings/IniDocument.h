// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The text of one INI file, looked up and edited in place.
//
// Reading rules beyond the section/key lookup:
// - A file that begins with the UTF-16 LE byte-order mark is UTF-16 LE; any
//   other file is UTF-8 (a leading UTF-8 byte-order mark is skipped). The odd
//   last byte of a UTF-16 file is no character: it is read as nothing and
//   stays the last byte when lines are added.
// - Lines end at "\r\n", "\n" or "\r".
// - Blanks are spaces and tabs. They are ignored around section names, key
//   names and values.
// - A section line is "[name]" (text after the "]" is ignored). A key line is
//   "name=value", split at the first "="; a line without "=" and a key with an
//   empty name count for nothing. A line whose first non-blank character is
//   ";" or "#" is a comment. Keys before the first section belong to none.
// - Section and key names match without regard to letter case.
// - A value enclosed in one pair of matching double or single quotes loses
//   that pair.
// - A duplicate section or key: the first one counts, for reading and writing.
//
// Writing keeps every byte of the lines it does not touch. A key that exists
// is replaced in its line (the line break stays); a missing key goes after
// the last key of its section; a missing section goes at the end of the file.
// New lines take the file's first line break ("\n" in a file without one). A
// value that would otherwise lose blanks or quotes on reading is written in
// double quotes, so every value without a line break reads back unchanged.
class IniDocument {
public:
    enum class Encoding { Utf8, Utf16Le };

    // An empty document: a file that does not exist yet.
    IniDocument() = default;
    explicit IniDocument(const QByteArray& bytes);

    // The value of the key, or nothing when the section or key is missing.
    std::optional<QString> value(const QString& section, const QString& key) const;

    // Sets the value of the key; false when the section, key or value holds a
    // line break, which one line cannot keep.
    bool setValue(const QString& section, const QString& key, const QString& value);

    const QByteArray& bytes() const { return m_bytes; }
    Encoding encoding() const { return m_encoding; }

private:
    struct Line {
        qsizetype start = 0;       // byte offset of the text
        qsizetype length = 0;      // bytes of text, without the line break
        qsizetype breakLength = 0; // bytes of the line break, 0 on a last line without one
    };
    enum class Kind { Other, Section, Key };
    struct Entry {
        Kind kind = Kind::Other;
        QString name;
        QString value;
    };
    struct Position {
        std::optional<qsizetype> sectionLine;
        std::optional<qsizetype> keyLine;
        std::optional<qsizetype> lastKeyLine;
    };

    void splitLines();
    qsizetype textStart() const;
    qsizetype textEnd() const;
    QString lineText(const Line& line) const;
    Entry entry(qsizetype index) const;
    Position find(const QString& section, const QString& key) const;
    QString lineBreak() const;
    QByteArray encode(const QString& text) const;

    QByteArray m_bytes;
    Encoding m_encoding = Encoding::Utf8;
    QList<Line> m_lines;
};
