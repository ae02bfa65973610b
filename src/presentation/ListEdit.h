// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

// How one edit of a list renumbers its entries: some removed, others
// inserted before given entries, all in one pass.
class ListEdit {
public:
    ListEdit() = default;
    // `removed` and `insertedBefore` (one index per inserted entry; the old
    // count for the end) are indices before the edit, ascending.
    ListEdit(int oldCount, std::vector<int> removed, std::vector<int> insertedBefore);

    // The index after the edit of the entry at `index` before it; -1 for a
    // removed one. An index outside the old list stays as it is.
    int map(int index) const;
    bool removes(int index) const;
    bool empty() const { return m_removed.empty() && m_insertedBefore.empty(); }

private:
    int m_oldCount = 0;
    std::vector<int> m_removed;
    std::vector<int> m_insertedBefore;
};
