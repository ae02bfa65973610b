// SPDX-License-Identifier: MIT
#include "ListEdit.h"

#include <algorithm>

// Translates an entry's index across one list edit by binary search, so both vectors must be
// ascending; they are neither sorted nor checked here.
ListEdit::ListEdit(int oldCount, std::vector<int> removed, std::vector<int> insertedBefore)
    : m_oldCount(oldCount), m_removed(std::move(removed)),
      m_insertedBefore(std::move(insertedBefore)) {}

bool ListEdit::removes(int index) const {
    return std::binary_search(m_removed.begin(), m_removed.end(), index);
}

int ListEdit::map(int index) const {
    if (index < 0 || index >= m_oldCount)
        return index;
    if (removes(index))
        return -1;
    const auto removedBefore = std::lower_bound(m_removed.begin(), m_removed.end(), index);
    // upper_bound also counts entries inserted before `index` itself, as they push it back:
    // removed {1} and inserted {3, 3} turn 3 into 3 - 1 + 2 = 4.
    const auto insertedBefore =
        std::upper_bound(m_insertedBefore.begin(), m_insertedBefore.end(), index);
    return index - int(removedBefore - m_removed.begin()) +
           int(insertedBefore - m_insertedBefore.begin());
}
