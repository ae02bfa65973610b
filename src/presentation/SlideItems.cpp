// SPDX-License-Identifier: MIT
#include "SlideItems.h"

#include "NaturalOrder.h"

#include <algorithm>

namespace {

// Holds the slide list and schedules the decoding of its pictures within a memory budget. Callers
// get a job from waitForJob() or takeJob() and end it with attach() or abandon(), naming its id;
// m_inFlight ties that id to a slide index, which is -1 once no slide awaits the result. A slide's
// rank, its distance from the current position in show order, decides what loads first, what is
// evicted and which decodes are cancelled. The public members lock m_lock, while helpers such as
// nextJob() and evict() rely on the caller holding it.
enum LocationText : quint8 { CaptionText = 1, HintText = 2, DescriptionText = 4 };

} // namespace

SlideItems::Slide SlideItems::makeSlide(QString location, SlideItemKind kind, QString caption,
                                        QString hint, QString description) {
    Slide slide;
    slide.kind = kind;
    const auto bit = [&](const QString& text, LocationText which) {
        // 0 stands for an empty text, the flag for one equal to the location, and -1 for one that
        // needs a string of its own.
        return text.isEmpty() ? 0 : text == location ? which : -1;
    };
    const int captionBit = bit(caption, CaptionText), hintBit = bit(hint, HintText),
              descriptionBit = bit(description, DescriptionText);
    // One text of its own is enough to store all three. A caption equal to the location with an
    // empty hint and description takes no strings, just locationTexts = 1.
    if (captionBit < 0 || hintBit < 0 || descriptionBit < 0)
        slide.texts = std::make_unique<const Texts>(
            Texts{std::move(caption), std::move(hint), std::move(description)});
    else
        slide.locationTexts = quint8(captionBit | hintBit | descriptionBit);
    // Moved last, since the comparisons above read `location` by reference.
    slide.location = std::move(location);
    return slide;
}

SlideItem SlideItems::describe(const Slide& slide) {
    SlideItem item;
    item.Location = slide.location;
    item.Kind = slide.kind;
    const auto text = [&](QString Texts::*own, LocationText which) {
        if (slide.texts)
            return (*slide.texts).*own;
        return slide.locationTexts & which ? slide.location : QString();
    };
    item.Caption = text(&Texts::caption, CaptionText);
    item.Hint = text(&Texts::hint, HintText);
    item.Description = text(&Texts::description, DescriptionText);
    item.state = slide.state;
    if (slide.decoded)
        item.decoded = *slide.decoded;
    item.stale = slide.stale;
    return item;
}

QSize SlideItems::ownSize(const Slide& slide) {
    return slide.decoded ? slide.decoded->ownSize : QSize();
}

int SlideItems::count() const {
    std::unique_lock lock(m_lock);
    return int(m_items.size());
}

SlideItem SlideItems::at(int index) const {
    std::unique_lock lock(m_lock);
    if (index < 0 || index >= int(m_items.size()))
        return {};
    const Slide& slide = m_items[size_t(index)];
    SlideItem item = describe(slide);
    const QSize own = ownSize(slide);
    // Until a decode has told the picture's own size, both rectangles keep their defaults.
    if (!own.isEmpty()) {
        item.pictureRect = m_layout.pictureRect(own, m_view);
        item.placeholderRect = m_layout.placeholderRect(item.pictureRect);
    }
    return item;
}

QStringList SlideItems::locations() const {
    std::unique_lock lock(m_lock);
    QStringList locations;
    locations.reserve(qsizetype(m_items.size()));
    for (const Slide& slide : m_items)
        locations.append(slide.location);
    return locations;
}

QString SlideItems::location(int index) const {
    std::unique_lock lock(m_lock);
    return index >= 0 && index < int(m_items.size()) ? m_items[size_t(index)].location : QString();
}

void SlideItems::clear() {
    std::unique_lock lock(m_lock);
    // The entries stay until their jobs report back, so their estimates still count against the
    // budget. While paused they are not cancelled either, which lets append() take them over if
    // the same location returns.
    for (InFlight& entry : m_inFlight)
        entry.index = -1;
    // Assigning a new vector gives up the old storage, which clear() would keep.
    m_items = std::vector<Slide>();
    m_used = 0;
    cancelOutranked();
    m_wake.notify_all();
}

void SlideItems::append(const QString& location, SlideItemKind kind, const QString& caption,
                        const QString& hint, const QString& description) {
    std::unique_lock lock(m_lock);
    Slide slide = makeSlide(location, kind, caption, hint, description);
    for (InFlight& entry : m_inFlight) {
        // While paused, a decode left over from clear() is handed to the new slide at the same
        // location instead of being started again. The index is the one push_back() is about to
        // give the slide, and Loading is the state attach() requires.
        if (m_paused && entry.index < 0 && !entry.cancel->load() && entry.location == location) {
            entry.index = int(m_items.size());
            slide.state = SlideItem::LoadState::Loading;
            break;
        }
    }
    m_items.push_back(std::move(slide));
    m_wake.notify_all();
}

void SlideItems::reserve(int count) {
    std::unique_lock lock(m_lock);
    const size_t needed = m_items.size() + size_t(std::max(count, 0));
    // Growing at least twofold keeps many small additions linear.
    if (needed > m_items.capacity())
        m_items.reserve(std::max(needed, 2 * m_items.size()));
}

// A binary search, so the list must be sorted by NaturalOrder::less. When nothing matches, the
// result is the index at which the location would be inserted. `found` is written in either case
// and must not be null.
int SlideItems::find(const QString& location, bool* found) const {
    std::unique_lock lock(m_lock);
    const auto at = std::lower_bound(m_items.begin(), m_items.end(), location,
                                     [](const Slide& slide, const QString& wanted) {
                                         return NaturalOrder::less(slide.location, wanted);
                                     });
    *found = at != m_items.end() && at->location == location;
    return int(at - m_items.begin());
}

// Indices in `removed`, `outdated` and Insertion::before all refer to the list before the edit.
// Insertions must be sorted by `before`, within 0 to the old count: a single cursor walks them,
// and one out of order would hold up all that follow.
ListEdit SlideItems::edit(std::vector<int> removed, std::vector<Insertion> insertions,
                          const std::vector<int>& outdated) {
    std::unique_lock lock(m_lock);
    const int oldCount = int(m_items.size());
    for (const int index : outdated) {
        Slide& slide = m_items[size_t(index)];
        // Comes before the state is read, because it can turn Loading back into Loaded. A loaded
        // slide then becomes due through `outdated` while it keeps its old picture; a waiting one
        // is due anyway.
        dropDecode(index);
        slide.outdated = slide.state == SlideItem::LoadState::Loaded;
    }
    const size_t length = m_items.size() - removed.size() + insertions.size();
    std::vector<int> before;
    before.reserve(insertions.size());
    for (const Insertion& insertion : insertions)
        before.push_back(insertion.before);
    ListEdit renumbering(oldCount, std::move(removed), std::move(before));
    if (!renumbering.empty()) {
        // One pass into a list of the new length, however many slides change.
        std::vector<Slide> edited;
        edited.reserve(length);
        auto insertion = insertions.begin();
        for (int i = 0; i <= oldCount; ++i) {
            for (; insertion != insertions.end() && insertion->before == i; ++insertion) {
                edited.push_back(makeSlide(
                    std::move(insertion->location), insertion->kind, std::move(insertion->caption),
                    std::move(insertion->hint), std::move(insertion->description)));
            }
            if (i == oldCount)
                break;
            // A removed slide takes its picture with it, so its bytes must leave m_used here.
            if (renumbering.removes(i))
                m_used -= cost(m_items[size_t(i)]);
            else
                edited.push_back(std::move(m_items[size_t(i)]));
        }
        m_items = std::move(edited);
        // Running decodes follow their slides to the new indices, so that attach() stores each
        // picture with the right slide.
        for (InFlight& entry : m_inFlight)
            entry.index = renumbering.map(entry.index);
        m_position = renumbering.map(m_position);
    }
    cancelOutranked();
    m_wake.notify_all();
    return renumbering;
}

void SlideItems::dropDecode(int index) {
    Slide& slide = m_items[size_t(index)];
    if (slide.state != SlideItem::LoadState::Loading)
        return;
    for (InFlight& entry : m_inFlight) {
        if (entry.index == index) {
            entry.cancel->store(true);
            // Only the tie to the slide is cut; the entry goes when the job reports back, and its
            // estimate counts until then.
            entry.index = -1;
        }
    }
    // A slide decoded again keeps the picture it had.
    slide.state =
        ownSize(slide).isValid() ? SlideItem::LoadState::Loaded : SlideItem::LoadState::Waiting;
}

// Removes the entry and returns the slide it was for, or -1 if the id is unknown or no slide
// awaits the result. A second call with the same id therefore gives -1.
int SlideItems::finishDecode(quint64 id) {
    const auto entry = std::find_if(m_inFlight.begin(), m_inFlight.end(),
                                    [id](const InFlight& decode) { return decode.id == id; });
    if (entry == m_inFlight.end())
        return -1;
    const int index = entry->index;
    m_inFlight.erase(entry);
    return index;
}

int SlideItems::attach(quint64 id, const DecodedPicture& picture) {
    std::unique_lock lock(m_lock);
    const int index = finishDecode(id);
    // Wakes waiters even if the result is dropped below: the entry's estimate no longer counts,
    // which may make room for another job.
    m_wake.notify_all();
    if (index < 0 || m_items[size_t(index)].state != SlideItem::LoadState::Loading)
        return -1;
    Slide& slide = m_items[size_t(index)];
    // The old picture's bytes go out before the new ones come in, as a slide decoded again may
    // still hold one.
    m_used -= cost(slide);
    if (slide.decoded)
        *slide.decoded = picture;
    else
        slide.decoded = std::make_unique<DecodedPicture>(picture);
    slide.state = SlideItem::LoadState::Loaded;
    m_used += cost(slide);
    // The layout may have changed during the decode, so the picture is checked against the present
    // target and, if it no longer fits, becomes due again.
    slide.stale = isStale(slide);
    m_wake.notify_all();
    return index;
}

void SlideItems::layout(const SlideLayout& layout, const QSizeF& view, double devicePixelRatio) {
    std::unique_lock lock(m_lock);
    m_layout = layout;
    m_view = view;
    m_target = layout.drawTarget(view, devicePixelRatio);
    // Needs the new m_target. Slides whose picture would now have another size become due but keep
    // the old picture meanwhile.
    for (Slide& slide : m_items)
        slide.stale = isStale(slide);
    m_wake.notify_all();
}

void SlideItems::setPosition(int position) {
    std::unique_lock lock(m_lock);
    m_position = position;
    cancelOutranked();
    m_wake.notify_all();
}

void SlideItems::setPlaces(std::vector<int> places) {
    std::unique_lock lock(m_lock);
    m_places = std::move(places);
    cancelOutranked();
    m_wake.notify_all();
}

void SlideItems::setPaused(bool paused) {
    std::unique_lock lock(m_lock);
    m_paused = paused;
    // On resuming, this cancels the decodes that no slide took over during the pause.
    cancelOutranked();
    m_wake.notify_all();
}

void SlideItems::setChanging(bool changing) {
    std::unique_lock lock(m_lock);
    // During a change nextJob() starts nothing but the current slide; decodes already running are
    // left alone.
    m_changing = changing;
    m_wake.notify_all();
}

void SlideItems::setMemoryBudget(qint64 bytes) {
    std::unique_lock lock(m_lock);
    m_budget = bytes;
    // Rank 0 is spared, so the current slide keeps its picture even if that alone exceeds the
    // budget.
    evict(m_budget, 0);
    m_wake.notify_all();
}

qint64 SlideItems::memoryBudget() const {
    std::unique_lock lock(m_lock);
    return m_budget;
}

DrawTarget SlideItems::drawTarget() const {
    std::unique_lock lock(m_lock);
    return m_target;
}

qint64 SlideItems::memoryUsed() const {
    std::unique_lock lock(m_lock);
    return m_used;
}

std::optional<LoadJob> SlideItems::waitForJob() {
    std::unique_lock lock(m_lock);
    for (;;) {
        if (m_stopped)
            return std::nullopt;
        if (auto job = nextJob())
            return job;
        // Waiting releases the lock, so anything may have changed on return; the loop checks the
        // stop flag and the list again, which also covers spurious wake-ups.
        m_wake.wait(lock);
    }
}

std::optional<LoadJob> SlideItems::takeJob() {
    std::unique_lock lock(m_lock);
    if (m_stopped)
        return std::nullopt;
    return nextJob();
}

void SlideItems::abandon(quint64 id) {
    std::unique_lock lock(m_lock);
    const int index = finishDecode(id);
    // The slide goes back to Waiting and so is due again, for example after its decode was
    // cancelled for a more urgent one.
    if (index >= 0 && m_items[size_t(index)].state == SlideItem::LoadState::Loading)
        m_items[size_t(index)].state = SlideItem::LoadState::Waiting;
    m_wake.notify_all();
}

void SlideItems::stop() {
    std::unique_lock lock(m_lock);
    m_stopped = true;
    // Entries stay listed after the cancel until attach() or abandon() removes them.
    for (const InFlight& entry : m_inFlight)
        entry.cancel->store(true);
    m_wake.notify_all();
}

void SlideItems::restart() {
    std::unique_lock lock(m_lock);
    m_stopped = false;
}

// Ranks the current slide 0, the next two 1 and 2, the previous one 3 and the others by distance
// ahead, wrapping at the end. With 10 slides at position 4, slides 4, 5, 6, 3, 7 get 0, 1, 2, 3,
// 4. `count` must be above 0 because of the modulo.
int SlideItems::loadRank(int index, int position, int count) {
    // A position before the list stands for the last slide and one beyond it for the first, the
    // same mapping SlideChange::request() uses.
    if (position < 0 || position >= count)
        position = position < 0 ? count - 1 : 0;
    const int ahead = (index - position + count) % count;
    if (ahead <= 2)
        return ahead;
    if (ahead == count - 1)
        return 3;
    return ahead + 1;
}

// Picks the due slide of lowest rank, makes room for it and registers the decode. It returns
// nothing when paused, when no slide is due or when the budget has no room; the waiting caller
// then tries again at the next wake-up.
std::optional<LoadJob> SlideItems::nextJob() {
    if (m_paused || m_items.empty())
        return std::nullopt;
    int best = -1;
    int bestRank = 0;
    for (int i = 0; i < int(m_items.size()); ++i) {
        const Slide& slide = m_items[size_t(i)];
        if (!isDue(slide))
            continue;
        const int r = rank(i);
        if (m_changing && r > 0)
            continue;
        if (best < 0 || r < bestRank) {
            best = i;
            bestRank = r;
        }
    }
    if (best < 0)
        return std::nullopt;
    Slide& slide = m_items[size_t(best)];
    // A picture decoded again replaces its old one.
    const qint64 replaced = cost(slide);
    const qint64 needed = estimate(slide);
    // Leaves room for the new picture, counting the old one as gone. With a budget of 100, 30
    // needed and 10 replaced, 80 may stay in use: 80 - 10 + 30 = 100. Slides ranked nearer than
    // this one are not evicted for it.
    evict(m_budget - needed + replaced, bestRank);
    qint64 others = m_used - replaced;
    for (const InFlight& entry : m_inFlight)
        others += entry.estimate;
    // Running decodes count with their estimates. If nothing else is held or running, the job
    // starts even when it exceeds the budget; otherwise a very large picture would never load.
    if (others > 0 && others + needed > m_budget)
        return std::nullopt;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const quint64 id = m_nextId++;
    // Entry and job share one flag, which is how stop(), dropDecode() and cancelOutranked() reach
    // a decode running elsewhere.
    m_inFlight.push_back(InFlight{id, best, slide.location, needed, cancel});
    slide.state = SlideItem::LoadState::Loading;
    // Both flags are cleared at the start, so that the slide is not due again as soon as it is
    // loaded.
    slide.stale = false;
    slide.outdated = false;
    return LoadJob{id, slide.location, m_target, m_workingLimit, std::move(cancel)};
}

bool SlideItems::isStale(const Slide& slide) const {
    if (!slide.decoded)
        return false;
    const DecodedPicture& decoded = *slide.decoded;
    // Compares the size wanted now with the size decoded for, so a layout change that leaves the
    // picture's size alone causes no new decode. Transparent pictures are never stale.
    return slide.state == SlideItem::LoadState::Loaded && !decoded.transparent() &&
           decoded.ownSize.isValid() && m_target.pictureSize(decoded.ownSize) != decoded.decodedFor;
}

bool SlideItems::isDue(const Slide& slide) {
    return slide.state == SlideItem::LoadState::Waiting ||
           (slide.state == SlideItem::LoadState::Loaded && (slide.stale || slide.outdated));
}

qint64 SlideItems::cost(const Slide& slide) {
    return slide.decoded ? slide.decoded->picture.sizeInBytes() : 0;
}

// Reckons 4 bytes per pixel. Without a known size it assumes the whole draw area, scaled by the
// percentage but by no less than 100: an area of 1920×1080 at 50 percent and a pixel ratio of 2
// gives 3840 × 2160 × 4 = 33177600 bytes.
qint64 SlideItems::estimate(const Slide& slide) const {
    QSize size;
    if (ownSize(slide).isValid()) {
        size = m_target.pictureSize(ownSize(slide));
    } else {
        const double k = std::max(m_target.fit.percentage / 100.0, 1.0);
        const QSizeF area = m_target.area * k * m_target.devicePixelRatio;
        size = QSize(std::max(0, qRound(area.width())), std::max(0, qRound(area.height())));
    }
    return qint64(size.width()) * size.height() * 4;
}

int SlideItems::placeOf(int index) const {
    // Between an edit of the list and the new places the list order stands in.
    if (m_places.size() != m_items.size() || index < 0 || index >= int(m_items.size()))
        return index;
    return m_places[size_t(index)];
}

int SlideItems::rank(int index) const {
    // Both arguments are places in the show order, so a shuffled show loads the slides that come
    // next on screen, not the next in the list.
    return loadRank(placeOf(index), placeOf(m_position), int(m_items.size()));
}

// Drops the picture of the farthest loaded slide, one per pass, until m_used fits `allowed`. It
// stops early when no slide beyond `keepRank` has a picture left, so callers can't take the limit
// as met.
void SlideItems::evict(qint64 allowed, int keepRank) {
    while (m_used > allowed) {
        int farthest = -1;
        int farthestRank = keepRank;
        for (int i = 0; i < int(m_items.size()); ++i) {
            const Slide& slide = m_items[size_t(i)];
            if (slide.state != SlideItem::LoadState::Loaded || cost(slide) == 0)
                continue;
            const int r = rank(i);
            if (r > farthestRank) {
                farthest = i;
                farthestRank = r;
            }
        }
        if (farthest < 0)
            return;
        Slide& slide = m_items[size_t(farthest)];
        // Must come before the picture is cleared, since cost() reads its size.
        m_used -= cost(slide);
        // The rest of `decoded` stays, so the own size still serves the layout rectangles and the
        // next estimate.
        slide.decoded->picture = QImage();
        slide.state = SlideItem::LoadState::Waiting;
        slide.stale = false;
        slide.outdated = false;
    }
}

// Flags decodes that are no longer worth finishing, so that their callers can turn to a more
// urgent slide. It changes no slide state: a slide stays Loading until attach() or abandon()
// reports back, and attach() still accepts a picture that was finished despite the flag.
void SlideItems::cancelOutranked() {
    const int count = int(m_items.size());
    int bestDue = -1;
    for (int i = 0; i < count; ++i) {
        if (isDue(m_items[size_t(i)]) && (bestDue < 0 || rank(i) < bestDue))
            bestDue = rank(i);
    }
    for (const InFlight& entry : m_inFlight) {
        const int index = entry.index;
        // A decode without a slide is cancelled unless paused, when append() may still claim it.
        // One with a slide is cancelled if a due slide ranks nearer: with rank 1 due, a decode of
        // rank 4 is cancelled and one of rank 0 goes on.
        if (index < 0 ? !m_paused : bestDue >= 0 && bestDue < rank(index))
            entry.cancel->store(true);
    }
}
