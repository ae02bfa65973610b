// SPDX-License-Identifier: MIT
#include "ShowOrder.h"

#include "SlideChange.h"

#include <algorithm>
#include <numeric>

// Keeps a permutation of slide indices in m_sequence and its inverse in m_places, and answers the
// navigation calls from the two. By name both stay empty, which own() takes as the list's own
// order, so those calls fall back to plain index arithmetic. reset() builds the order, edit()
// carries it over a list change and setDates() sorts it again. Whatever changes m_sequence must
// end in placeAll(), or lookups by index go to the wrong place.
ShowOrder::ShowOrder(SlideOrder kind, quint32 seed) : m_kind(kind), m_random(seed) {}

void ShowOrder::reset(int count, int current) {
    m_count = std::max(count, 0);
    switch (m_kind) {
    case SlideOrder::Name:
        return;
    case SlideOrder::Date:
        // With every date unknown the sort falls back to the index, so the order starts as that of
        // the list.
        m_dates.assign(size_t(m_count), UnknownDate);
        m_unknown = m_count;
        sortByDate();
        return;
    case SlideOrder::Random:
        shuffle(current);
        return;
    }
}

std::vector<int> ShowOrder::edit(const ListEdit& edit, int count, int current) {
    count = std::max(count, 0);
    std::vector<bool> kept(size_t(count), false);
    std::vector<int> sequence;
    sequence.reserve(size_t(count));
    std::vector<qint64> dates(m_kind == SlideOrder::Date ? size_t(count) : 0, UnknownDate);
    for (int i = 0; i < m_count; ++i) {
        const int now = edit.map(i);
        if (now < 0 || now >= count)
            continue;
        // A new index that no old slide maps to stays unmarked and is reported as added below.
        kept[size_t(now)] = true;
        if (!dates.empty())
            dates[size_t(now)] = m_dates[size_t(i)];
    }
    std::vector<int> added;
    for (int i = 0; i < count; ++i) {
        if (!kept[size_t(i)])
            added.push_back(i);
    }
    const int oldCount = m_count;
    // Set before the switch because sortByDate() and placeAll() size their vectors by m_count;
    // oldCount still bounds the indices of the old sequence.
    m_count = count;
    switch (m_kind) {
    case SlideOrder::Name:
        break;
    case SlideOrder::Date:
        m_dates = std::move(dates);
        m_unknown = int(std::count(m_dates.begin(), m_dates.end(), UnknownDate));
        sortByDate();
        break;
    case SlideOrder::Random: {
        for (const int index : m_sequence) {
            const int now = index < oldCount ? edit.map(index) : -1;
            if (now >= 0 && now < count)
                sequence.push_back(now);
        }
        // Each new slide goes before a random one of the rest of the round,
        // or to its end; several at one place in random order.
        const int rest =
            inList(current) && kept[size_t(current)]
                ? int(std::find(sequence.begin(), sequence.end(), current) - sequence.begin()) + 1
                : 0;
        std::vector<std::pair<int, int>> joining;
        // Both ends are included, the upper one meaning the end of the round. With the sequence 4,
        // 1, 3 and slide 1 on screen, rest is 2, so a new slide goes before 3 (slot 2) or last
        // (slot 3), never among those already shown.
        std::uniform_int_distribution<int> slot(rest, int(sequence.size()));
        std::vector<int> shuffled = added;
        std::shuffle(shuffled.begin(), shuffled.end(), m_random);
        for (const int index : shuffled)
            joining.emplace_back(slot(m_random), index);
        // Being stable, the sort leaves slides that drew the same slot in their shuffled order.
        std::stable_sort(joining.begin(), joining.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        m_sequence.clear();
        m_sequence.reserve(size_t(count));
        auto join = joining.begin();
        // Runs one place past the last kept slide, so that slides that drew the end slot are added
        // too.
        for (int place = 0; place <= int(sequence.size()); ++place) {
            for (; join != joining.end() && join->first == place; ++join)
                m_sequence.push_back(join->second);
            if (place < int(sequence.size()))
                m_sequence.push_back(sequence[size_t(place)]);
        }
        placeAll();
        break;
    }
    }
    return added;
}

void ShowOrder::setDates(const std::vector<std::pair<int, qint64>>& dates) {
    if (m_kind != SlideOrder::Date)
        return;
    for (const auto& [index, date] : dates) {
        if (!inList(index))
            continue;
        qint64& known = m_dates[size_t(index)];
        // Goes down by one when an unknown date becomes known, up by one the other way, and stays
        // put otherwise. It compares with the stored date before overwriting it, so an index given
        // twice is still counted correctly.
        m_unknown += (known == UnknownDate ? 0 : 1) - (date == UnknownDate ? 0 : 1);
        known = date;
    }
    sortByDate();
}

std::vector<int> ShowOrder::unknown() const {
    std::vector<int> indices;
    indices.reserve(size_t(m_unknown));
    for (int i = 0; i < int(m_dates.size()); ++i) {
        if (m_dates[size_t(i)] == UnknownDate)
            indices.push_back(i);
    }
    return indices;
}

// Steps through m_places to find where the slide stands and m_sequence to find its follower. Past
// the last place the date order wraps to its front, while a shuffled one draws a new round, so
// this call can change the order that at() and placeOf() report.
int ShowOrder::next(int position) {
    if (own())
        return SlideChange::nextInRotation(position, m_count);
    if (m_count == 0)
        return 0;
    if (!inList(position))
        return first();
    const int place = m_places[size_t(position)];
    if (place + 1 < m_count)
        return m_sequence[size_t(place + 1)];
    // -1 lies outside the list, so no slide is pulled to the front.
    if (m_kind == SlideOrder::Random)
        shuffle(-1);
    // A new round does not start with the slide that ended the last one.
    if (m_kind == SlideOrder::Random && m_count > 1 && m_sequence.front() == position) {
        // Place 0 is left out so that the swap does change the front. With two slides the draw can
        // only be 1, and they keep alternating.
        std::uniform_int_distribution<int> other(1, m_count - 1);
        const int swap = other(m_random);
        std::swap(m_sequence[0], m_sequence[size_t(swap)]);
        placeAll();
    }
    return m_sequence.front();
}

int ShowOrder::after(int position) {
    if (own() || m_count <= 1)
        return position + 1;
    return next(position);
}

int ShowOrder::before(int position) const {
    if (own() || m_count <= 1)
        return position - 1;
    if (!inList(position))
        return first();
    const int place = m_places[size_t(position)];
    // Going back from the first place wraps to the end of the same round; unlike next(), it does
    // not shuffle.
    return m_sequence[size_t(place == 0 ? m_count - 1 : place - 1)];
}

int ShowOrder::first() const {
    return own() || m_count == 0 ? 0 : m_sequence.front();
}

int ShowOrder::last() const {
    // An empty list gives -1 here, while first() gives 0.
    return own() || m_count == 0 ? m_count - 1 : m_sequence.back();
}

int ShowOrder::at(int place) const {
    return own() || !inList(place) ? place : m_sequence[size_t(place)];
}

int ShowOrder::placeOf(int index) const {
    return own() || !inList(index) ? index : m_places[size_t(index)];
}

void ShowOrder::sortByDate() {
    m_sequence.resize(size_t(m_count));
    std::iota(m_sequence.begin(), m_sequence.end(), 0);
    // Indices follow the names, so equal dates go in name order; an unstable
    // sort on both needs no buffer the size of the list.
    std::sort(m_sequence.begin(), m_sequence.end(), [this](int a, int b) {
        const qint64 dateA = m_dates[size_t(a)], dateB = m_dates[size_t(b)];
        // UnknownDate is the largest qint64, so unknown dates sort last without a case of their
        // own.
        return dateA < dateB || (dateA == dateB && a < b);
    });
    placeAll();
}

void ShowOrder::shuffle(int first) {
    m_sequence.resize(size_t(m_count));
    std::iota(m_sequence.begin(), m_sequence.end(), 0);
    std::shuffle(m_sequence.begin(), m_sequence.end(), m_random);
    // The wanted slide trades places with whichever came first, so the sequence still holds every
    // index once.
    if (inList(first))
        std::swap(*std::find(m_sequence.begin(), m_sequence.end(), first), m_sequence.front());
    placeAll();
}

// Rebuilds the inverse of m_sequence: the sequence 2, 0, 1 gives the places 1, 2, 0. It needs
// m_sequence to hold each index from 0 to m_count - 1 exactly once.
void ShowOrder::placeAll() {
    m_places.assign(size_t(m_count), 0);
    for (int place = 0; place < m_count; ++place)
        m_places[size_t(m_sequence[size_t(place)])] = place;
}
