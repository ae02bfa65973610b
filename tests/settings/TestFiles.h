/*
 * Creates or replaces a file from given bytes and reads one back, without any text conversion.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

// Whole-file reads and writes for the settings tests' fixtures.
inline void writeBytes(const QString& fileName, const QByteArray& bytes) {
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

inline QByteArray readBytes(const QString& fileName) {
    QFile file(fileName);
    // An unopenable file reads like an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
