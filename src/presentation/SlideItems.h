// SPDX-License-Identifier: MIT
#pragma once

#include "DecodedPicture.h"
#include "ListEdit.h"
#include "SlideLayout.h"
#include "SlideShowTypes.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// One slide of the view, as the slide list hands it out.
struct SlideItem {
    enum class LoadState { Waiting, Loading, Loaded };

    QString Location;
    SlideItemKind Kind = SlideItemKind::ikImage;
    QString Caption;
    QString Hint;
    QString Description;
    LoadState state = LoadState::Waiting;
    DecodedPicture decoded;
    // Decoded again for a new draw size; the old picture stays meanwhile.
    bool stale = false;
    QRectF pictureRect;
    QRectF placeholderRect;
};

// A slide to decode, handed to the picture loader.
struct LoadJob {
    quint64 id = 0;
    QString location;
    DrawTarget target;
    qint64 workingLimit = 0;
    // Set when the decode is no longer needed.
    std::shared_ptr<const std::atomic<bool>> cancel;
};

// The slide list, shared by the interface thread and the picture loader under
// one lock. The interface thread changes the list and attaches pictures; the
// loader takes the next slide to decode, in show order from the current
// position: the current slide, the next two, the previous one, then the rest
// in rotation order. Decoded pictures share a memory budget: when it is full,
// the pictures farthest from the position are dropped and decoded again later.
// A decode in flight is cancelled when a slide nearer the position becomes
// due, when its slide is removed and when the loader stops.
class SlideItems {
public:
    // At 1080p about ten pictures at their drawn size: the current one, the
    // next ones and the previous one, with room for a decode in flight.
    static constexpr qint64 DefaultMemoryBudget = qint64(64) << 20;

    int count() const;
    SlideItem at(int index) const;
    QStringList locations() const;
    // The location of the slide at `index`; empty outside the list.
    QString location(int index) const;
    // While paused, a decode in flight is kept for a slide of the same file
    // that append() adds before the pause ends: filling the list again from
    // the same folder does not decode the current picture anew.
    void clear();
    void append(const QString& location, SlideItemKind kind, const QString& caption,
                const QString& hint, const QString& description);
    // Room for `count` more slides, so that a long list is not copied as it grows.
    void reserve(int count);

    // Where a slide of `location` belongs in a list kept in NaturalOrder of
    // the locations: the index of the slide of that location, or else of the
    // first one after it; `found` tells which.
    int find(const QString& location, bool* found) const;
    // A slide that edit() inserts before the slide at `before`.
    struct Insertion {
        int before = 0;
        QString location;
        SlideItemKind kind = SlideItemKind::ikImage;
        QString caption;
        QString hint;
        QString description;
    };
    // Edits the list in one pass: removes the slides at `removed`, inserts
    // `insertions` (ordered by `before`) and has the slides at `outdated`
    // decoded again, each keeping its old picture until then. The indices
    // are those before the edit, ascending. The position follows its slide;
    // the returned renumbering tells where the others went.
    ListEdit edit(std::vector<int> removed, std::vector<Insertion> insertions,
                  const std::vector<int>& outdated);

    // Attaches a decoded picture to the slide it was taken for; -1 when that
    // slide has been removed meanwhile, else its index.
    int attach(quint64 id, const DecodedPicture& picture);
    // Sets every loaded slide's rectangles for `layout` in a view of `view`
    // at `devicePixelRatio`; pictures decoded for another size are decoded
    // again.
    void layout(const SlideLayout& layout, const QSizeF& view, double devicePixelRatio);
    void setPosition(int position);
    // The place of each slide in the show order, by index; empty when the
    // show goes in list order. The loader works ahead in that order.
    void setPlaces(std::vector<int> places);
    void setPaused(bool paused);
    // While a change of slide runs, only the current slide is decoded.
    void setChanging(bool changing);
    void setMemoryBudget(qint64 bytes);
    // Where the pictures are drawn, as the last layout set it.
    DrawTarget drawTarget() const;
    qint64 memoryBudget() const;
    qint64 memoryUsed() const;

    // The loader's side: blocks until a slide is due and marks it loading, or
    // returns nothing once stopped.
    std::optional<LoadJob> waitForJob();
    // The same without waiting: nothing when no slide is due now.
    std::optional<LoadJob> takeJob();
    // A decode that was cancelled: its slide waits to be decoded again.
    void abandon(quint64 id);
    void stop();
    void restart();

    // The place of slide `index` in the load order from `position`.
    static int loadRank(int index, int position, int count);

private:
    // A slide's caption, hint and description where one of them is a text
    // other than none or the slide's location.
    struct Texts {
        QString caption;
        QString hint;
        QString description;
    };
    // What the list keeps of a slide; a folder may give tens of thousands,
    // so a slide takes a few words. Only slides being decoded have ids (in
    // their InFlight entry), and a slide's rectangles follow from its
    // picture's size and the draw target. A folder's slides name their
    // location as caption, hint or description, or nothing, which a bit each
    // tells; other texts are kept beside.
    struct Slide {
        QString location;
        std::unique_ptr<const Texts> texts;
        // From the first decode on.
        std::unique_ptr<DecodedPicture> decoded;
        SlideItemKind kind = SlideItemKind::ikImage;
        SlideItem::LoadState state = SlideItem::LoadState::Waiting;
        // Decoded again for a new draw size; the old picture stays meanwhile.
        bool stale = false;
        // Its file was written again: decoded again, the old picture staying meanwhile.
        bool outdated = false;
        // Which of caption, hint and description are the location, while
        // there are no texts beside.
        quint8 locationTexts = 0;
    };
    static Slide makeSlide(QString location, SlideItemKind kind, QString caption, QString hint,
                           QString description);
    static SlideItem describe(const Slide& slide);
    static QSize ownSize(const Slide& slide);

    std::optional<LoadJob> nextJob();
    // A decode in flight for the slide at `index` is dropped: the slide waits
    // to be decoded again.
    void dropDecode(int index);
    bool isStale(const Slide& slide) const;
    // Waiting for its picture, or holding one decoded for another size.
    static bool isDue(const Slide& slide);
    static qint64 cost(const Slide& slide);
    qint64 estimate(const Slide& slide) const;
    int rank(int index) const;
    int placeOf(int index) const;
    // Drops pictures ranked after `keepRank`, farthest first, until at most
    // `allowed` bytes are used.
    void evict(qint64 allowed, int keepRank);
    // Cancels the decodes in flight that are no longer the most needed;
    // while paused, those of slides removed are kept for slides of the same
    // files that may follow.
    void cancelOutranked();

    struct InFlight {
        quint64 id = 0;
        // The slide's index; -1 once it was removed or its decode is no longer wanted.
        int index = -1;
        // Its file: a slide of the same file appended while the list is
        // paused takes the decode over.
        QString location;
        qint64 estimate = 0;
        std::shared_ptr<std::atomic<bool>> cancel;
    };
    // Ends the decode in flight with `id`: the index of its slide, -1 when
    // the slide is gone or the decode was dropped.
    int finishDecode(quint64 id);

    // Standard locks, which ThreadSanitizer sees through.
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Slide> m_items;
    quint64 m_nextId = 1;
    int m_position = 0;
    std::vector<int> m_places;
    bool m_paused = false;
    bool m_changing = false;
    bool m_stopped = false;
    SlideLayout m_layout;
    QSizeF m_view;
    DrawTarget m_target;
    qint64 m_budget = DefaultMemoryBudget;
    qint64 m_used = 0;
    qint64 m_workingLimit = PictureLimits::defaultWorkingLimit();
    // Pictures being decoded, with their estimates, until their result is
    // attached or abandoned.
    std::vector<InFlight> m_inFlight;
};
