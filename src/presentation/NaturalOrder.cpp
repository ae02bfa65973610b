// SPDX-License-Identifier: MIT
#include "NaturalOrder.h"

#include <QString>

namespace {

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// The letter a character is compared as: case folded, and for an accented
// letter its base letter.
char32_t folded(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u >= u'A' && u <= u'Z' ? char32_t(u + (u'a' - u'A')) : char32_t(u);
    // A canonical decomposition may lead to another decomposed letter (ǖ to ü).
    QChar base = c;
    while (base.decompositionTag() == QChar::Canonical)
        base = base.decomposition().front();
    return base.toCaseFolded().unicode();
}

// Compares the digit runs that start at `i` in `text1` and at `j` in `text2`
// by value and moves both indices past them.
int compareNumbers(QStringView text1, qsizetype& i, QStringView text2, qsizetype& j) {
    while (i < text1.size() && text1[i] == u'0')
        ++i;
    while (j < text2.size() && text2[j] == u'0')
        ++j;
    const qsizetype start1 = i, start2 = j;
    while (i < text1.size() && isDigit(text1[i]))
        ++i;
    while (j < text2.size() && isDigit(text2[j]))
        ++j;
    // Without leading zeros the longer run is the larger number.
    if (i - start1 != j - start2)
        return i - start1 < j - start2 ? -1 : 1;
    for (qsizetype k = 0; k < i - start1; ++k) {
        if (text1[start1 + k] != text2[start2 + k])
            return text1[start1 + k] < text2[start2 + k] ? -1 : 1;
    }
    return 0;
}

// One name, without separators.
int compareNames(QStringView a, QStringView b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            if (const int numbers = compareNumbers(a, i, b, j))
                return numbers;
            continue;
        }
        // A digit run sorts where its first digit does among the other characters.
        const char32_t x = isDigit(a[i]) ? char32_t(u'0') : folded(a[i]);
        const char32_t y = isDigit(b[j]) ? char32_t(u'0') : folded(b[j]);
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return a.compare(b);
}

} // namespace

namespace NaturalOrder {

int compare(QStringView a, QStringView b) {
    // Folder by folder: the files of a folder come where its name sorts.
    for (;;) {
        const qsizetype endA = a.indexOf(u'/'), endB = b.indexOf(u'/');
        const int names = compareNames(endA < 0 ? a : a.left(endA), endB < 0 ? b : b.left(endB));
        if (names != 0)
            return names;
        if (endA < 0 || endB < 0)
            return endA < 0 && endB < 0 ? 0 : endA < 0 ? -1 : 1;
        a = a.mid(endA + 1);
        b = b.mid(endB + 1);
    }
}

} // namespace NaturalOrder
