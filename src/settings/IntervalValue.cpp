// SPDX-License-Identifier: MIT
#include "IntervalValue.h"

#include "IniFile.h"

#include <algorithm>

namespace IntervalValue {

// Converts between the interval's text and number: read parses without limiting, textFor limits
// and formats, and the other functions combine the two.
int settled(qint64 value) {
    return int(std::clamp<qint64>(value, Lowest, Highest));
}

QString textFor(qint64 value) {
    return QString::number(settled(value));
}

int read(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= u' ')
        ++first;
    while (last > first && text[last - 1].unicode() <= u' ')
        --last;
    if (first == last)
        return 0;
    return IniFile::parseInteger(text.mid(first, last - first)).value_or(Lowest);
}

QString stepped(const QString& text, int delta) {
    // The sum is made in 64 bits, so "2147483647" stepped by 1 gives "999" instead of overflowing.
    return textFor(qint64(read(text)) + delta);
}

QString afterFocusLoss(const QString& text) {
    if (text.isEmpty())
        return text;
    const int value = read(text);
    // Text within the range stays as typed: "007" is kept.
    if (value == settled(value))
        return text;
    return textFor(value);
}

} // namespace IntervalValue
