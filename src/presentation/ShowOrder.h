// SPDX-License-Identifier: MIT
#pragma once

#include "ListEdit.h"
#include "SlideShowTypes.h"

#include <QtGlobal>

#include <limits>
#include <random>
#include <utility>
#include <vector>

// The order in which the show goes through a slide list that is kept in
// NaturalOrder of the names. By name it is the list's own order. By date the
// slides go by the date each photo was taken, ties and unknown dates by
// name, the unknown ones last: until the dates are read it is the name
// order, and it settles as they arrive. Shuffled, every slide comes once per
// round, a round starts at the slide on screen, and each round is shuffled
// anew; a slide that joins mid-round takes a random place in the rest of it.
// The requests it answers are those of the view's rotation and keys.
class ShowOrder {
public:
    static constexpr qint64 UnknownDate = std::numeric_limits<qint64>::max();

    explicit ShowOrder(SlideOrder kind = SlideOrder::Name, quint32 seed = std::random_device{}());

    SlideOrder kind() const { return m_kind; }
    int count() const { return m_count; }

    // A list of `count` slides, with the slide at `current` on screen.
    void reset(int count, int current);
    // Follows an edit of the list to `count` slides: removed slides leave
    // the order, new ones join it; `current` is the position after the edit.
    // Returns the new slides' indices, ascending.
    std::vector<int> edit(const ListEdit& edit, int count, int current);
    // The dates of the slides at the given indices; the order follows them.
    void setDates(const std::vector<std::pair<int, qint64>>& dates);
    // Every date known (always, except by date).
    bool settled() const { return m_unknown == 0; }
    // The indices of the slides whose date is not known yet, ascending.
    std::vector<int> unknown() const;

    // The slide the rotation goes to from `position`; after the last the
    // first, and shuffled a new round.
    int next(int position);
    // The requests of Right and Left: the view maps a request beyond the list
    // onto it, so from the one slide these make a change to itself.
    int after(int position);
    int before(int position) const;
    int first() const;
    int last() const;

    // The slide at `place` of the order, and the place of slide `index`.
    int at(int place) const;
    int placeOf(int index) const;
    // The place of each slide, by index; empty when it is the list's order.
    const std::vector<int>& places() const { return m_places; }

private:
    bool own() const { return m_sequence.empty(); }
    bool inList(int index) const { return index >= 0 && index < m_count; }
    void sortByDate();
    // A new round: every slide shuffled, `first` (if in the list) first.
    void shuffle(int first);
    void placeAll();

    SlideOrder m_kind;
    std::mt19937 m_random;
    int m_count = 0;
    // Slide indices in show order, and the inverse; empty by name.
    std::vector<int> m_sequence;
    std::vector<int> m_places;
    // By index; by date only.
    std::vector<qint64> m_dates;
    int m_unknown = 0;
};
