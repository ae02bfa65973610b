#include "SlideItems.h"

#include <algorithm>

int SlideItems::count() const {
    std::unique_lock lock(m_lock);
    return int(m_items.size());
}

SlideItem SlideItems::at(int index) const {
    std::unique_lock lock(m_lock);
    if (index < 0 || index >= int(m_items.size()))
        return {};
    return m_items[size_t(index)];
}

void SlideItems::clear() {
    std::unique_lock lock(m_lock);
    m_items.clear();
    m_used = 0;
    cancelOutranked();
    m_wake.notify_all();
}

void SlideItems::append(const QString& location, SlideItemKind kind, const QString& caption,
                        const QString& hint, const QString& description) {
    std::unique_lock lock(m_lock);
    SlideItem slide;
    slide.id = m_nextId++;
    slide.Location = location;
    slide.Kind = kind;
    slide.Caption = caption;
    slide.Hint = hint;
    slide.Description = description;
    m_items.push_back(std::move(slide));
    m_wake.notify_all();
}

int SlideItems::attach(quint64 id, const DecodedPicture& picture) {
    std::unique_lock lock(m_lock);
    std::erase_if(m_inFlight, [id](const InFlight& entry) { return entry.id == id; });
    m_wake.notify_all();
    const auto found = std::find_if(m_items.begin(), m_items.end(),
                                    [id](const SlideItem& slide) { return slide.id == id; });
    if (found == m_items.end() || found->state != SlideItem::LoadState::Loading)
        return -1;
    SlideItem& slide = *found;
    m_used -= cost(slide);
    slide.decoded = picture;
    slide.state = SlideItem::LoadState::Loaded;
    m_used += cost(slide);
    slide.stale = !picture.transparent && picture.ownSize.isValid() &&
                  m_target.pictureSize(picture.ownSize) != picture.decodedFor;
    placeSlide(slide);
    m_wake.notify_all();
    return int(found - m_items.begin());
}

void SlideItems::layout(const DrawTarget& target) {
    std::unique_lock lock(m_lock);
    m_target = target;
    for (SlideItem& slide : m_items) {
        placeSlide(slide);
        const DecodedPicture& decoded = slide.decoded;
        slide.stale = slide.state == SlideItem::LoadState::Loaded && !decoded.transparent &&
                      decoded.ownSize.isValid() &&
                      target.pictureSize(decoded.ownSize) != decoded.decodedFor;
    }
    m_wake.notify_all();
}

void SlideItems::setPosition(int position) {
    std::unique_lock lock(m_lock);
    m_position = position;
    cancelOutranked();
    m_wake.notify_all();
}

void SlideItems::setPaused(bool paused) {
    std::unique_lock lock(m_lock);
    m_paused = paused;
    m_wake.notify_all();
}

void SlideItems::setChanging(bool changing) {
    std::unique_lock lock(m_lock);
    m_changing = changing;
    m_wake.notify_all();
}

void SlideItems::setMemoryBudget(qint64 bytes) {
    std::unique_lock lock(m_lock);
    m_budget = bytes;
    evict(m_budget, 0);
    m_wake.notify_all();
}

qint64 SlideItems::memoryBudget() const {
    std::unique_lock lock(m_lock);
    return m_budget;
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
        m_wake.wait(lock);
    }
}

void SlideItems::abandon(quint64 id) {
    std::unique_lock lock(m_lock);
    std::erase_if(m_inFlight, [id](const InFlight& entry) { return entry.id == id; });
    for (SlideItem& slide : m_items)
        if (slide.id == id && slide.state == SlideItem::LoadState::Loading)
            slide.state = SlideItem::LoadState::Waiting;
    m_wake.notify_all();
}

void SlideItems::stop() {
    std::unique_lock lock(m_lock);
    m_stopped = true;
    for (const InFlight& entry : m_inFlight)
        entry.cancel->store(true);
    m_wake.notify_all();
}

void SlideItems::restart() {
    std::unique_lock lock(m_lock);
    m_stopped = false;
}

int SlideItems::loadRank(int index, int position, int count) {
    if (position < 0 || position >= count)
        position = position < 0 ? count - 1 : 0;
    const int ahead = (index - position + count) % count;
    if (ahead <= 2)
        return ahead;
    if (ahead == count - 1)
        return 3;
    return ahead + 1;
}

std::optional<LoadJob> SlideItems::nextJob() {
    if (m_paused || m_items.empty())
        return std::nullopt;
    int best = -1;
    int bestRank = 0;
    for (int i = 0; i < int(m_items.size()); ++i) {
        const SlideItem& slide = m_items[size_t(i)];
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
    SlideItem& slide = m_items[size_t(best)];
    // A picture decoded again replaces its old one.
    const qint64 replaced = cost(slide);
    const qint64 needed = estimate(slide);
    evict(m_budget - needed + replaced, bestRank);
    qint64 others = m_used - replaced;
    for (const InFlight& entry : m_inFlight)
        others += entry.estimate;
    if (others > 0 && others + needed > m_budget)
        return std::nullopt;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_inFlight.push_back(InFlight{slide.id, needed, cancel});
    slide.state = SlideItem::LoadState::Loading;
    slide.stale = false;
    return LoadJob{slide.id, slide.Location, m_target, m_workingLimit, std::move(cancel)};
}

void SlideItems::placeSlide(SlideItem& slide) const {
    const QSize own = slide.decoded.ownSize;
    if (own.isEmpty()) {
        slide.pictureRect = QRectF();
        slide.placeholderRect = QRectF();
        return;
    }
    slide.pictureRect = m_target.layout.pictureRect(own, m_target.view);
    slide.placeholderRect = m_target.layout.placeholderRect(slide.pictureRect);
}

bool SlideItems::isDue(const SlideItem& slide) {
    return slide.state == SlideItem::LoadState::Waiting ||
           (slide.state == SlideItem::LoadState::Loaded && slide.stale);
}

qint64 SlideItems::cost(const SlideItem& slide) {
    return slide.decoded.picture.sizeInBytes();
}

qint64 SlideItems::estimate(const SlideItem& slide) const {
    QSize size;
    if (slide.decoded.ownSize.isValid()) {
        size = m_target.pictureSize(slide.decoded.ownSize);
    } else {
        const double k = std::max(m_target.layout.StretchPercentage / 100.0, 1.0);
        const QSizeF area =
            m_target.layout.pictureArea(m_target.view).size() * k * m_target.devicePixelRatio;
        size = QSize(std::max(0, qRound(area.width())), std::max(0, qRound(area.height())));
    }
    return qint64(size.width()) * size.height() * 4;
}

int SlideItems::rank(int index) const {
    return loadRank(index, m_position, int(m_items.size()));
}

void SlideItems::evict(qint64 allowed, int keepRank) {
    while (m_used > allowed) {
        int farthest = -1;
        int farthestRank = keepRank;
        for (int i = 0; i < int(m_items.size()); ++i) {
            const SlideItem& slide = m_items[size_t(i)];
            if (slide.state != SlideItem::LoadState::Loaded || slide.decoded.picture.isNull())
                continue;
            const int r = rank(i);
            if (r > farthestRank) {
                farthest = i;
                farthestRank = r;
            }
        }
        if (farthest < 0)
            return;
        SlideItem& slide = m_items[size_t(farthest)];
        m_used -= cost(slide);
        slide.decoded.picture = QImage();
        slide.state = SlideItem::LoadState::Waiting;
        slide.stale = false;
    }
}

void SlideItems::cancelOutranked() {
    const int count = int(m_items.size());
    int bestDue = -1;
    for (int i = 0; i < count; ++i) {
        if (isDue(m_items[size_t(i)]) && (bestDue < 0 || rank(i) < bestDue))
            bestDue = rank(i);
    }
    for (const InFlight& entry : m_inFlight) {
        const auto found = std::find_if(m_items.begin(), m_items.end(),
                                        [&](const SlideItem& s) { return s.id == entry.id; });
        const bool removed = found == m_items.end();
        if (removed || (bestDue >= 0 && bestDue < rank(int(found - m_items.begin()))))
            entry.cancel->store(true);
    }
}
