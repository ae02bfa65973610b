// SPDX-License-Identifier: MIT
// The INI layer on arbitrary file bytes: every key the document reads is set
// to values that are hard to keep, and the result must read back unchanged,
// with every other key as it was, in the same encoding, and the same again
// when set twice. The same goes through IniFile on a real file.

#include "IniDocument.h"
#include "IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringConverter>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <optional>
// Last: its macro would clash with names in the headers above.
#include "FuzzCheck.h"

namespace {

struct Key {
    QString section;
    QString name;
    std::optional<QString> value;
};

bool sameKey(const Key& a, const Key& b) {
    return a.section.compare(b.section, Qt::CaseInsensitive) == 0 &&
           a.name.compare(b.name, Qt::CaseInsensitive) == 0;
}

QString decoded(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringConverter::Utf16LE)(bytes.sliced(2));
    return QString::fromUtf8(bytes);
}

// Names that look like keys; only those the document itself finds are kept.
QList<Key> keysOf(const IniDocument& document) {
    constexpr qsizetype MaxKeys = 16;
    QList<Key> keys;
    QString section;
    const QString text = decoded(document.bytes());
    for (QString line : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
        line = line.trimmed();
        if (line.startsWith(u'[') && line.contains(u']')) {
            section = line.mid(1, line.indexOf(u']') - 1).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        Key key{section, line.left(equals).trimmed(), std::nullopt};
        key.value = document.value(key.section, key.name);
        if (key.value && keys.size() < MaxKeys)
            keys << key;
    }
    return keys;
}

void setAndCheck(const IniDocument& before, const QList<Key>& keys, const Key& target,
                 const QString& value) {
    IniDocument after = before;
    const bool set = after.setValue(target.section, target.name, value);
    const bool hasBreak = (target.section + target.name + value)
                              .contains(QRegularExpression(QStringLiteral("[\r\n]")));
    check(set == !hasBreak);
    if (!set) {
        check(after.bytes() == before.bytes());
        return;
    }
    const IniDocument reread(after.bytes());
    check(reread.encoding() == before.encoding());
    check(reread.value(target.section, target.name) == value);
    for (const Key& other : keys) {
        if (!sameKey(other, target))
            check(reread.value(other.section, other.name) == other.value);
    }
    IniDocument again = after;
    check(again.setValue(target.section, target.name, value));
    check(again.bytes() == after.bytes());
}

void checkFile(const QByteArray& bytes, const QList<Key>& keys) {
    static const QString path = QDir::temp()
                                    .filePath(QStringLiteral("fuzz_ini_%1.cfg"))
                                    .arg(QCoreApplication::applicationPid());
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    check(file.write(bytes) == bytes.size());
    file.close();
    IniFile ini(path);
    for (const Key& key : keys) {
        const QString read = ini.readString(key.section, key.name, QStringLiteral("<none>"));
        check(read == key.value->left(IniFile::MaxValueLength));
        IniFile::parseInteger(read);
    }
    ini.writeString(QStringLiteral("Global"), QStringLiteral("RotateInterval"),
                    QStringLiteral(" 7 "));
    check(ini.readString(QStringLiteral("Global"), QStringLiteral("RotateInterval"), {}) ==
          QStringLiteral(" 7 "));
    QFile::remove(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const IniDocument document(bytes);
    const QList<Key> keys = keysOf(document);

    QStringList values{QString(),
                       QStringLiteral(" blank at both ends "),
                       QStringLiteral("\"quoted\""),
                       QStringLiteral("'"),
                       QStringLiteral("a=b;c#d[e]"),
                       QStringLiteral("line\nbreak"),
                       QString::fromUtf8("Pokračovat \xF0\x9F\x96\xBC")};
    for (const Key& key : keys)
        values << *key.value;

    for (qsizetype k = 0; k < keys.size(); ++k) {
        // A few values for each key, a different few for the next.
        for (qsizetype v = k % values.size(), n = 0; n < 3; ++n, v = (v + 3) % values.size())
            setAndCheck(document, keys, keys[k], values[v]);
    }
    const Key newSection{QStringLiteral("Fuzz Section"), QStringLiteral("Key"), std::nullopt};
    setAndCheck(document, keys, newSection, values.last());
    const Key global{QStringLiteral("Global"), QStringLiteral("SlideDirectory"), std::nullopt};
    setAndCheck(document, keys, global, QStringLiteral("/pictures/ a \"b\" "));
    checkFile(bytes, keys);
    return 0;
}
