// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The value rules of the rotation interval field, which holds text.
namespace IntervalValue {

constexpr int Lowest = 1;
constexpr int Highest = 999;

// Setting rule: below 1 is set as 1, above 999 as 999.
int settled(qint64 value);
// The text the field shows for a value set by the setting rule.
QString textFor(qint64 value);

// Reading rule: the text without blanks and control characters at its ends;
// empty reads as 0, a text that is no number by the INI integer rule as 1.
// The range is not applied.
int read(const QString& text);

// The text after stepping the read value by `delta` (arrow and page keys).
QString stepped(const QString& text, int delta);

// The text after the focus leaves the field: a non-empty text whose value lies
// outside 1 to 999 is set again; an empty text stays empty.
QString afterFocusLoss(const QString& text);

} // namespace IntervalValue
