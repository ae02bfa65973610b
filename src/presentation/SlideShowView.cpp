// SPDX-License-Identifier: MIT
#include "SlideShowView.h"

#include "NaturalOrder.h"
#include "PlaceholderFrame.h"

#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace {

// A tick that comes later than this starts the schedule afresh instead of
// catching up.
constexpr qint64 MaxCatchUpMs = 1000;

SlideFill backgroundFill() {
    SlideFill fill;
    fill.Color = QColor(0, 0, 0);
    fill.ColorTo = QColor(0, 64, 128);
    fill.BorderColor = QColor(0, 0, 0);
    fill.GlowRadialColor = QColor(0, 128, 255);
    return fill;
}

SlideFill whiteFill() {
    SlideFill fill;
    fill.Color = QColor(255, 255, 255);
    fill.BorderColor = QColor(192, 192, 192);
    return fill;
}

} // namespace

int SlideShowView::ItemList::Count() const {
    return m_view->m_items.count();
}

SlideItem SlideShowView::ItemList::Item(int index) const {
    return m_view->m_items.at(index);
}

void SlideShowView::ItemList::Clear() {
    m_view->clearItems();
}

SlideShowView::SlideShowView(QWidget* parent)
    : QWidget(parent), m_loader(m_items,
                                [this](quint64 id, const DecodedPicture& picture) {
                                    // The queued call brings the result to the view's own thread,
                                    // where the list position and the change of slide may be
                                    // touched. Qt drops a call that is still pending when the view
                                    // is destroyed.
                                    QMetaObject::invokeMethod(
                                        this, [this, id, picture] { pictureDecoded(id, picture); },
                                        Qt::QueuedConnection);
                                }),
      m_fill(backgroundFill()), m_placeHolderFill(whiteFill()), m_descriptionFill(whiteFill()) {
    // Qt need not erase the widget before painting, because paintFrame() covers the whole
    // rectangle with the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    m_rotationTimer.setInterval(m_rotationInterval);
    // The places are passed on after the order has been asked for the next slide and before the
    // position moves, so that the loader ranks the new position by the current order.
    connect(&m_rotationTimer, &QTimer::timeout, this, [this] {
        const int next = m_order.next(m_change.position());
        syncPlaces();
        requestItem(next);
    });
    // A coarse timer may drift by some percent of its interval, which would show as uneven motion.
    m_animationTimer.setTimerType(Qt::PreciseTimer);
    m_animationTimer.setInterval(AnimationPeriodMs);
    connect(&m_animationTimer, &QTimer::timeout, this, &SlideShowView::animationTimerTick);
    m_clock.start();
}

// The date reader looks locations up in the slide list, and the loader takes its jobs from it.
// Both are ended here, with the folder watch, while the members their callbacks use still exist.
SlideShowView::~SlideShowView() {
    m_dateReader.reset();
    stopWatching();
    m_loader.stop();
    m_rotationTimer.stop();
    m_animationTimer.stop();
}

void SlideShowView::AddItemsFromFolder(const QString& AFolder, SlideItemKind AKind,
                                       bool DescriptionLocation, bool CaptionLocation,
                                       bool LocationThumbHint) {
    const bool own = m_updateCount == 0;
    if (own)
        BeginUpdate();
    const qsizetype split = AFolder.lastIndexOf(u'/');
    const QString folder = AFolder.left(split + 1);
    const FolderListing listing(AFolder.mid(split + 1), m_subfolders);
    const bool whole = m_items.count() == 0;
    // Only a list filled from empty is watched. Adding to a list that has slides ends the watch,
    // because folderChanged() needs the list to be exactly one folder in NaturalOrder.
    stopWatching();
    if (whole) {
        // Watched before it is listed, so that no file made meanwhile is missed.
        const quint64 generation = ++m_watchGeneration;
        auto deliver = [this, generation](FolderWatch::Report report) {
            QMetaObject::invokeMethod(
                this,
                [this, generation, report = std::move(report)] {
                    folderChanged(generation, report);
                },
                Qt::QueuedConnection);
        };
        m_watched = WatchedFolder{
            folder,     AKind,  DescriptionLocation, CaptionLocation, LocationThumbHint,
            generation, nullptr};
        // The watch gets "." for an empty folder, while the slide paths are built from the empty
        // text and so stay bare names.
        m_watched->watch = std::make_unique<FolderWatch>(
            folder.isEmpty() ? QStringLiteral(".") : folder, listing, std::move(deliver));
    }
    const QStringList names = listing.names(folder);
    m_items.reserve(int(names.size()));
    for (const QString& name : names) {
        // Built at its length: the path is kept for the life of the slide.
        QString path;
        path.reserve(folder.size() + name.size());
        path.append(folder).append(name);
        m_items.append(path, AKind, CaptionLocation ? path : QString(),
                       LocationThumbHint ? path : QString(),
                       DescriptionLocation ? path : QString());
    }
    orderReset();
    if (own)
        EndUpdate();
}

void SlideShowView::setOrder(SlideOrder value) {
    if (m_order.kind() == value)
        return;
    m_order = ShowOrder(value);
    orderReset();
}

// Used when the list is filled or emptied or the order is replaced. The version rises first, so
// that dates still under way for the old list are not taken by index. Unlike orderEdited(), it
// signals a settled order even if the previous one was settled too.
void SlideShowView::orderReset() {
    ++m_listVersion;
    if (m_dateReader)
        m_dateReader->cancel();
    m_order.reset(m_items.count(), m_change.position());
    syncPlaces();
    readDates(m_order.unknown());
    if (m_order.settled())
        emit orderSettled();
}

// Keeps what the order already knows and only renumbers it. The caller must have renumbered
// m_change before, since the current position is read from it here.
void SlideShowView::orderEdited(const ListEdit& edit) {
    ++m_listVersion;
    if (edit.empty())
        return;
    // Taken before the edit, so that the signal goes out only when this edit turns an unsettled
    // order into a settled one.
    const bool settled = m_order.settled();
    m_order.edit(edit, m_items.count(), m_change.position());
    syncPlaces();
    // The reader looks the slides up by index as it goes: what it has not
    // read yet is asked for again with the new indices.
    if (m_dateReader)
        m_dateReader->cancel();
    readDates(m_order.unknown());
    if (!settled && m_order.settled())
        emit orderSettled();
}

void SlideShowView::syncPlaces() {
    m_items.setPlaces(m_order.places());
}

// Does nothing unless the show goes by date, so the reader is first created when dates are really
// needed. Each request carries the list version, by which datesRead() can tell whether its indices
// still hold.
void SlideShowView::readDates(std::vector<int> indices) {
    if (m_order.kind() != SlideOrder::Date || indices.empty())
        return;
    if (!m_dateReader) {
        m_dateReader = std::make_unique<DateReader>(
            [this](quint64 request, std::vector<DateReader::Date> dates) {
                QMetaObject::invokeMethod(
                    this, [this, request, dates = std::move(dates)] { datesRead(request, dates); },
                    Qt::QueuedConnection);
            },
            [this](int index) { return m_items.location(index); });
    }
    // Files read now would slow the picture on screen: the dates wait for it.
    m_dateReader->setHeld(awaitsFirstPicture());
    m_dateReader->read(m_listVersion, std::move(indices));
}

// Only lifts the hold that readDates() may have set. It is called wherever the wait can end: when
// a picture is attached and when the position moves, perhaps to a slide already loaded.
void SlideShowView::releaseDates() {
    if (m_dateReader && !awaitsFirstPicture())
        m_dateReader->setHeld(false);
}

// False while the loader is not running or the position is outside the list: no picture would
// arrive then, and the dates would be held for nothing.
bool SlideShowView::awaitsFirstPicture() const {
    const int position = m_change.position();
    return m_loader.running() && inList(position) &&
           m_items.at(position).state != SlideItem::LoadState::Loaded;
}

void SlideShowView::datesRead(quint64 request, const std::vector<DateReader::Date>& dates) {
    if (m_order.kind() != SlideOrder::Date || m_order.settled())
        return;
    std::vector<std::pair<int, qint64>> placed;
    placed.reserve(dates.size());
    for (const DateReader::Date& date : dates) {
        int index = date.index;
        // The indices hold only for the list version they were asked with. After a slide is
        // inserted at 2, the former slide 4 is slide 5, so its date is placed by location instead;
        // dates of slides removed meanwhile are skipped.
        if (request != m_listVersion) {
            bool found = false;
            index = m_items.find(date.location, &found);
            if (!found)
                continue;
        }
        placed.emplace_back(index, date.date);
    }
    m_order.setDates(placed);
    syncPlaces();
    if (m_order.settled())
        emit orderSettled();
}

// The leaving names are relative to the watched folder and mean nothing without it, so both go
// together.
void SlideShowView::stopWatching() {
    m_watched.reset();
    m_leaving.clear();
}

// Needs a watched folder. The path is put together just as AddItemsFromFolder() does it, so that
// later lookups by folder and name find the slide.
SlideItems::Insertion SlideShowView::insertion(int before, const QString& name) const {
    const WatchedFolder& watched = *m_watched;
    SlideItems::Insertion slide;
    slide.before = before;
    slide.location.reserve(watched.folder.size() + name.size());
    slide.location.append(watched.folder).append(name);
    slide.kind = watched.kind;
    if (watched.caption)
        slide.caption = slide.location;
    if (watched.hint)
        slide.hint = slide.location;
    if (watched.description)
        slide.description = slide.location;
    return slide;
}

// During a change the slide being left and the one displayed are still painted, so they count as
// well as the current one.
bool SlideShowView::onScreen(int index) const {
    if (index == m_change.position())
        return true;
    return m_change.running() && (index == m_change.outgoing() || index == m_change.displayed());
}

void SlideShowView::folderChanged(quint64 generation, const FolderWatch::Report& report) {
    if (!m_watched || m_watched->generation != generation)
        return;
    const QString& folder = m_watched->folder;
    std::vector<FolderWatch::Change> changes;
    if (report.listing) {
        // The whole listing against the list, both in NaturalOrder: what is
        // missing on either side changes. Slides leaving whose files are
        // still missing leave again below.
        m_leaving.clear();
        const QStringList locations = m_items.locations();
        const QStringList& names = *report.listing;
        // A merge of two sorted lists. With slides a, c and files b, c: a comes before b, so a is
        // gone; b comes before c, so b is new; c matches and both sides advance. A side that has
        // run out counts as last, so the rest of the other side is all gone or all new.
        qsizetype i = 0, j = 0;
        while (i < locations.size() || j < names.size()) {
            const QStringView listed =
                i < locations.size() ? QStringView(locations[i]).mid(folder.size()) : QStringView();
            const int order = i == locations.size() ? 1
                              : j == names.size()   ? -1
                                                    : NaturalOrder::compare(listed, names[j]);
            if (order < 0)
                changes.push_back(FolderWatch::Change{listed.toString(), false});
            else if (order > 0)
                changes.push_back(FolderWatch::Change{names[j], true});
            // The comparisons add 0 or 1: a difference advances one side, a match both.
            i += order <= 0;
            j += order >= 0;
        }
    }
    const std::vector<FolderWatch::Change>& applied = report.listing ? changes : report.changes;
    std::vector<int> removed;
    std::vector<int> outdated;
    std::vector<SlideItems::Insertion> insertions;
    // All indices are looked up before the list is edited, as edit() expects them. A file that is
    // gone and has no slide needs nothing.
    for (const FolderWatch::Change& change : applied) {
        bool found = false;
        const int index = m_items.find(folder + change.name, &found);
        // The newest change decides: a file that came back no longer leaves, and one that is gone
        // again is noted afresh below.
        m_leaving.removeOne(change.name);
        // A slide whose file is gone stays in the list while it is on screen, with its name in
        // m_leaving; removeLeaving() takes it out later.
        if (change.present && found)
            outdated.push_back(index);
        else if (change.present)
            insertions.push_back(insertion(index, change.name));
        else if (found && onScreen(index))
            m_leaving.append(change.name);
        else if (found)
            removed.push_back(index);
    }
    const int before = m_items.count();
    const ListEdit edit = m_items.edit(std::move(removed), std::move(insertions), outdated);
    // The change of slide is renumbered first, because orderEdited() hands its position on to the
    // order.
    m_change.renumber(edit);
    orderEdited(edit);
    // The list is emptied directly and not through clearItems(), which would end the watch: files
    // that appear in the folder later still become slides.
    if (!m_leaving.isEmpty() && m_leaving.size() == m_items.count()) {
        // Every file is gone: nothing is left to change to.
        m_leaving.clear();
        m_items.clear();
        orderReset();
        setItemIndex(0);
    }
    // A running glide keeps its moving rectangle, since each step steers it to the current target
    // anyway. A list that was empty has nothing to glide from and takes the rectangle at once.
    if (before == 0 || !m_change.gliding())
        m_change.setPlaceholder(currentPlaceholderRect());
    // The slides on screen stay as they are: only a list that was or became
    // empty looks different.
    if (before == 0 || m_items.count() == 0)
        update();
}

// Runs when a change has ended or the position was set directly, the moments at which a slide can
// go off screen. Slides still shown keep their place in m_leaving for the next call.
void SlideShowView::removeLeaving() {
    if (m_leaving.isEmpty() || !m_watched)
        return;
    std::vector<int> removed;
    QStringList stay;
    for (const QString& name : std::as_const(m_leaving)) {
        bool found = false;
        const int index = m_items.find(m_watched->folder + name, &found);
        if (found && onScreen(index))
            stay.append(name);
        else if (found)
            removed.push_back(index);
    }
    m_leaving = stay;
    // The names stand in the order in which their files vanished, while edit() needs ascending
    // indices.
    std::sort(removed.begin(), removed.end());
    const ListEdit edit = m_items.edit(std::move(removed), {}, {});
    m_change.renumber(edit);
    orderEdited(edit);
    update();
}

// Calls nest: until the matching last EndUpdate(), settings cause no layout and the list is paused
// for the loader.
void SlideShowView::BeginUpdate() {
    ++m_updateCount;
    updateLoaderPause();
}

// Only the outermost call lays out and repaints, making up for what settingChanged() skipped. An
// EndUpdate() without a BeginUpdate() leaves the count at zero.
void SlideShowView::EndUpdate() {
    if (m_updateCount > 0 && --m_updateCount == 0) {
        relayout();
        update();
    }
    updateLoaderPause();
    // Starts a loader that is not running, but not before the view has first been shown;
    // showEvent() covers that case.
    if (m_shown && !m_loader.running())
        m_loader.start();
}

// Setting a value again costs nothing: without a difference there is no layout and no repaint.
template <typename T> void SlideShowView::setSetting(T& field, const T& value) {
    if (field == value)
        return;
    field = value;
    settingChanged();
}

void SlideShowView::settingChanged() {
    if (m_updateCount > 0)
        return;
    relayout();
    update();
}

void SlideShowView::setTransitions(SlideTransitions value) {
    setSetting(m_transitions, value);
}
void SlideShowView::setAspectRatio(bool value) {
    setSetting(m_layout.AspectRatio, value);
}
void SlideShowView::setItemMode(SlideItemMode value) {
    setSetting(m_layout.ItemMode, value);
}
void SlideShowView::setFadeAnimationFactor(int value) {
    setSetting(m_fadeFactor, value);
}
void SlideShowView::setHolderAnimationFactor(int value) {
    setSetting(m_holderFactor, value);
}
void SlideShowView::setAnimations(SlideAnimations value) {
    setSetting(m_animations, value);
}
void SlideShowView::setThumbNails(bool value) {
    setSetting(m_thumbNails, value);
}
void SlideShowView::setLoadEffect(bool value) {
    setSetting(m_loadEffect, value);
}
void SlideShowView::setPlaceHolder(bool value) {
    setSetting(m_placeHolder, value);
}
void SlideShowView::setPlaceHolderSpacing(int value) {
    setSetting(m_layout.PlaceHolderSpacing, value);
}
void SlideShowView::setMargin(const SlideMargins& value) {
    setSetting(m_layout.Margin, value);
}
void SlideShowView::setStretchPercentage(int value) {
    setSetting(m_layout.StretchPercentage, value);
}
void SlideShowView::setFill(const SlideFill& value) {
    setSetting(m_fill, value);
}
void SlideShowView::setPlaceHolderFill(const SlideFill& value) {
    setSetting(m_placeHolderFill, value);
}
void SlideShowView::setDescriptionFill(const SlideFill& value) {
    setSetting(m_descriptionFill, value);
}

// While a change runs the rotation timer is stopped, and the end of the change starts it with the
// new interval. An interval of zero or less stops the rotation.
void SlideShowView::setRotationInterval(int milliseconds) {
    if (m_rotationInterval == milliseconds)
        return;
    m_rotationInterval = milliseconds;
    if (!m_change.running())
        restartRotationTimer();
    settingChanged();
}

void SlideShowView::setRotation(bool value) {
    if (m_rotation == value)
        return;
    m_rotation = value;
    if (!m_change.running())
        restartRotationTimer();
    settingChanged();
}

// Jumps without an animation and cuts a running change short, even when `index` is already the
// position. The position is set before the calls below, which read it. The slide left behind is
// off screen by then, so removeLeaving() can take it out.
void SlideShowView::setItemIndex(int index) {
    if (index == m_change.position() && !m_change.running())
        return;
    m_change.setPosition(index);
    m_items.setPosition(index);
    releaseDates();
    m_animationTimer.stop();
    updateLoaderPause();
    restartRotationTimer();
    removeLeaving();
    relayout();
    update();
}

void SlideShowView::setPictureDecoder(PictureLoader::Decode decode, PictureLoader::Warm warm) {
    m_loader.setDecode(std::move(decode), std::move(warm));
}

void SlideShowView::setMemoryBudget(qint64 bytes) {
    m_items.setMemoryBudget(bytes);
}

// Starts an animated change, or does nothing when request() refuses it. The layout is brought up
// to date first, so that the change sets out from rectangles of the present size.
void SlideShowView::requestItem(int index) {
    ensureLayout();
    const int from = m_change.position();
    if (!m_change.request(index, m_items.count(), m_animations))
        return;
    m_items.setPosition(m_change.position());
    releaseDates();
    updateLoaderPause();
    // The interval counts from the end of a change, not from its start: animationStep() starts the
    // timer again, so a long animation does not shorten the time a slide is shown.
    m_rotationTimer.stop();
    m_nextStepAt = m_clock.elapsed() + AnimationPeriodMs;
    m_animationTimer.start();
    emit changeStarted(from, m_change.position());
    update();
}

// Advances the change by one step and tells whether it is still running. The target is read anew
// each time, so a picture attached or a view resized in between redirects the glide.
bool SlideShowView::animationStep() {
    ensureLayout();
    const int position = m_change.position();
    SlideChange::Step step;
    step.target = currentPlaceholderRect();
    step.glide = m_placeHolder && m_transitions.testFlag(stPlaceHolder) && inList(position);
    step.holderFactor = m_holderFactor;
    step.fadeFactor = m_fadeFactor;
    switch (m_change.tick(step)) {
    case SlideChange::Tick::Idle:
        return false;
    case SlideChange::Tick::Moved:
        update();
        return true;
    case SlideChange::Tick::Ended:
        break;
    }
    // The change is over here, so the slide that was left is no longer on screen and may be
    // removed. The signal comes last, when position, timers and list are settled for whoever
    // receives it.
    m_animationTimer.stop();
    updateLoaderPause();
    restartRotationTimer();
    removeLeaving();
    update();
    emit changeFinished(m_change.position());
    return false;
}

void SlideShowView::animationTimerTick() {
    const qint64 now = m_clock.elapsed();
    // After a long stall, such as a suspended machine, one step runs from now on instead of a
    // burst of overdue ones.
    if (now - m_nextStepAt > MaxCatchUpMs)
        m_nextStepAt = now;
    // Steps that fell due while the thread was busy run before one repaint.
    do {
        // The schedule moves by whole periods, not from the time of the tick, so delays do not add
        // up. A tick two periods late runs three steps: the one due and the two that fell due
        // since. At least one step runs per tick.
        m_nextStepAt += AnimationPeriodMs;
        if (!animationStep())
            return;
    } while (m_nextStepAt <= now);
}

// Starting a running timer begins its interval anew, so each call gives the current slide its full
// time.
void SlideShowView::restartRotationTimer() {
    if (m_rotation && m_rotationInterval > 0)
        m_rotationTimer.start(m_rotationInterval);
    else
        m_rotationTimer.stop();
}

void SlideShowView::updateLoaderPause() {
    m_items.setPaused(m_updateCount > 0);
    m_items.setChanging(m_change.running());
}

// The watch ends first, so that reports already queued for the old folder find no watched folder
// and change nothing.
void SlideShowView::clearItems() {
    stopWatching();
    m_items.clear();
    orderReset();
    settingChanged();
}

// The size is recorded so that ensureLayout() can notice a later difference. The placeholder is
// set after the list has its new rectangles, since it is taken from there.
void SlideShowView::relayout() {
    m_layoutSize = size();
    m_items.layout(m_layout, QSizeF(size()), devicePixelRatioF());
    m_change.setPlaceholder(currentPlaceholderRect());
    // Shown, the next paint renders it anyway.
    if (!isVisible())
        prepareBackground(size());
}

// Works in device pixels: 1920 x 1080 at a ratio of 1.5 prepares 2880 x 1620. paintFrame() and
// backgroundPrepared() ask for the size by the same product, so the prepared image is the one they
// look for.
void SlideShowView::prepareBackground(const QSize& size) {
    m_background.prepare(size * devicePixelRatioF(), m_fill);
}

// Of use only before the first show, which starts the loader itself.
void SlideShowView::prepareDecoding() {
    if (!m_shown)
        m_loader.prepare();
}

bool SlideShowView::backgroundPrepared(const QSize& size) const {
    return m_background.prepared(size * devicePixelRatioF(), m_fill);
}

// Qt holds back the resize event of a hidden widget until it is shown, so whatever depends on the
// rectangles calls this first.
void SlideShowView::ensureLayout() {
    if (m_layoutSize != size())
        relayout();
}

// A result whose slide was removed meanwhile has no index and is dropped.
void SlideShowView::pictureDecoded(quint64 id, const DecodedPicture& picture) {
    const int index = m_items.attach(id, picture);
    if (index < 0)
        return;
    // Attaching placed the new picture. A glide that is running keeps going:
    // it steers towards the current slide's rectangle on every tick, so a
    // picture that arrives mid-change must not cut the change short.
    ensureLayout();
    if (!m_change.gliding())
        m_change.setPlaceholder(currentPlaceholderRect());
    update();
    releaseDates();
    emit pictureAttached(index);
}

bool SlideShowView::inList(int index) const {
    return index >= 0 && index < m_items.count();
}

// Outside the list the rectangle is empty, and an empty one is not painted.
QRectF SlideShowView::currentPlaceholderRect() const {
    const int position = m_change.position();
    return inList(position) ? m_items.at(position).placeholderRect : QRectF();
}

void SlideShowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFrame(painter);
}

// Paints from back to front: background, placeholder, then the pictures. It takes the ratio from
// the painter's device, so it serves the screen and renderFrame() alike.
void SlideShowView::paintFrame(QPainter& painter) {
    ensureLayout();
    // Rendered at device pixels, like the pictures, and copied 1:1.
    const qreal ratio = painter.device()->devicePixelRatioF();
    painter.drawImage(QRectF(rect()), m_background.image(size() * ratio, m_fill));
    const int position = m_change.position();
    if (m_placeHolder && inList(position)) {
        const QRectF rect =
            m_change.gliding() ? m_change.placeholder() : m_items.at(position).placeholderRect;
        if (!rect.isEmpty())
            PlaceholderFrame::paint(painter, rect, m_placeHolderFill);
    }
    // The incoming picture lies under the outgoing one, which uncovers it as it fades. Without the
    // load effect the incoming one is painted in full from the start; the outgoing one always
    // takes the effect.
    if (m_change.fading()) {
        paintPicture(painter, m_change.incoming(), m_change.incomingOpacity(), m_loadEffect);
        paintPicture(painter, m_change.outgoing(), m_change.outgoingOpacity(), true);
    } else {
        paintPicture(painter, m_change.displayed(), 0xff, false);
    }
}

void SlideShowView::paintPicture(QPainter& painter, int index, int opacity, bool effect) {
    if (!inList(index))
        return;
    const SlideItem slide = m_items.at(index);
    const QImage& picture = slide.decoded.picture;
    if (picture.isNull())
        return;
    QRectF rect = slide.pictureRect;
    painter.save();
    // An opacity of zero or less paints nothing, even without the fade flag. Otherwise it also
    // sets the vertical offset: at 51 the picture is 1 - 51 / 255 = 0.8 of its height below its
    // place, and at 255 it has arrived.
    if (effect && opacity < 0xff) {
        if (opacity <= 0) {
            painter.restore();
            return;
        }
        if (m_transitions.testFlag(stFade))
            painter.setOpacity(opacity / 255.0);
        if (m_change.movesVertically())
            rect.translate(0, (1 - opacity / 255.0) * rect.height());
    }
    // A picture decoded for its rectangle is copied 1:1 onto whole device
    // pixels, even while it rises or sinks: off by less than half a pixel
    // from the exact place, where any fraction would blur it. Any other
    // picture is scaled.
    const QSizeF own = picture.deviceIndependentSize();
    if (std::abs(own.width() - rect.width()) <= 1 && std::abs(own.height() - rect.height()) <= 1) {
        const qreal ratio = painter.device()->devicePixelRatioF();
        // Rounding is done in device pixels and then undone: at a ratio of 1.5 a left edge of
        // 100.4 becomes 150.6, then 151, and is drawn at about 100.67.
        painter.drawImage(QPointF(std::round(rect.left() * ratio) / ratio,
                                  std::round(rect.top() * ratio) / ratio),
                          picture);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect, picture);
    }
    painter.restore();
}

QImage SlideShowView::renderFrame() {
    const double ratio = devicePixelRatioF();
    QImage frame(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is opened, so that painting uses the widget's coordinates while the
    // image holds device pixels.
    frame.setDevicePixelRatio(ratio);
    QPainter painter(&frame);
    paintFrame(painter);
    return frame;
}

void SlideShowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void SlideShowView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_shown)
        return;
    // Only the first show starts the loader; hiding and showing the view again leaves it alone.
    m_shown = true;
    if (!m_loader.running())
        m_loader.start();
}

void SlideShowView::keyPressEvent(QKeyEvent* event) {
    const int position = m_change.position();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        requestItem(m_order.before(position));
        break;
    case Qt::Key_Right:
    case Qt::Key_Down: {
        // As with the rotation, the places are passed on before the position moves.
        const int next = m_order.after(position);
        syncPlaces();
        requestItem(next);
        break;
    }
    case Qt::Key_Home:
        requestItem(m_order.first());
        break;
    case Qt::Key_End:
        requestItem(m_order.last());
        break;
    default:
        // Other keys go to the base class and are not accepted here, so that a parent widget can
        // still handle them.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void SlideShowView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}
