// SPDX-License-Identifier: MIT
#include "FolderWatch.h"

#include "NaturalOrder.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(watchLog, "kalvora.folderwatch")

constexpr uint32_t EntryEvents =
    IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;
// After these a file is complete as it stands (or gone).
constexpr uint32_t CompletingEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;
// The kernel sends IN_UNMOUNT and IN_IGNORED unasked, so a subfolder's watch can report them
// although it is added without this mask.
constexpr uint32_t FolderEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

// Filesystems whose changes made elsewhere inotify does not see.
bool remoteFilesystem(const QString& folder) {
    struct statfs info {};
    // A folder that is not there fails here and counts as local, so the constructor goes on to
    // inotify and waits for it to appear.
    if (::statfs(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE
    case 0x01021997UL: // 9P
        return true;
    default:
        return false;
    }
}

bool byName(const FolderWatch::Change& a, const FolderWatch::Change& b) {
    return NaturalOrder::less(a.name, b.name);
}

} // namespace

FolderWatch::FolderWatch(const QString& folder, const FolderListing& listing, Deliver deliver,
                         Mode mode, int maxWatches)
    : m_folder(folder), m_listing(listing), m_deliver(std::move(deliver)),
      m_maxWatches(maxWatches) {
    // Written once by the destructor and never read, so it stays readable: each later wait() also
    // returns false, whichever loop calls it.
    m_stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_polling = mode == Mode::Poll || remoteFilesystem(folder);
    if (!m_polling) {
        m_inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (!addWatches()) {
            // A folder that is not there yet is watched once it appears;
            // any other failure (no watches left) falls back to listing.
            m_gone = errno == ENOENT || errno == ENOTDIR;
            m_polling = !m_gone;
            if (m_gone)
                folderGone();
        }
    }
    if (m_polling)
        qCInfo(watchLog, "Slide folder %s is listed every %d s", qUtf8Printable(folder),
               PollMs / 1000);
    // Started last, when the members are set; events since addWatches() wait in the inotify queue.
    // When watchLoop() runs out of watches it sets m_polling and returns, and the same thread goes
    // on in pollLoop(). On a stop m_polling is still false, so the thread ends.
    m_thread = std::thread([this] {
        if (!m_polling)
            watchLoop();
        if (m_polling)
            pollLoop();
    });
}

FolderWatch::~FolderWatch() {
    const uint64_t one = 1;
    if (::write(m_stop, &one, sizeof one) < 0)
        qCWarning(watchLog, "Cannot stop the folder watch: %s", strerror(errno));
    // The thread polls both descriptors, so they are closed only after it has ended.
    m_thread.join();
    if (m_inotify >= 0)
        ::close(m_inotify);
    ::close(m_stop);
}

bool FolderWatch::addWatches() {
    if (m_inotify < 0)
        return false;
    m_rootWatch = ::inotify_add_watch(m_inotify, QFile::encodeName(m_folder).constData(),
                                      EntryEvents | FolderEvents | IN_ONLYDIR);
    if (m_rootWatch < 0)
        return false;
    // The slide folder's prefix is empty, so that names of its own files stay bare, while those of
    // a subfolder get its path in front.
    m_watches.insert(m_rootWatch, QString());
    if (refreshWatches())
        return true;
    removeWatches();
    // Set after removeWatches(), whose system calls may change errno. The callers go by it: ENOENT
    // or ENOTDIR means waiting for the folder, ENOSPC means listing it instead.
    errno = ENOSPC;
    return false;
}

bool FolderWatch::refreshWatches() {
    if (!m_listing.subfolders())
        return true;
    const QStringList folders = m_listing.folders(m_folder);
    // m_watches turned round, from path to descriptor, to find which listed folders have a watch
    // already.
    QHash<QString, int> watched;
    for (auto watch = m_watches.cbegin(); watch != m_watches.cend(); ++watch)
        watched.insert(watch.value(), watch.key());
    QHash<int, QString> kept{{m_rootWatch, QString()}};
    QStringList fresh;
    for (const QString& folder : folders) {
        const QString prefix = folder + u'/';
        if (const auto known = watched.constFind(prefix); known != watched.cend())
            kept.insert(known.value(), prefix);
        else
            fresh.append(folder);
    }
    for (const QString& folder : std::as_const(fresh)) {
        const QString prefix = folder + u'/';
        // The slide folder's own watch counts too: with a limit of 3, two subfolders fit and a
        // third ends the watching. A negative limit leaves it to the system.
        if (m_maxWatches >= 0 && kept.size() >= m_maxWatches)
            return false;
        // A folder replaced by a file or a link since the listing fails with ENOTDIR and is passed
        // over like one that is gone.
        const int watch =
            ::inotify_add_watch(m_inotify, QFile::encodeName(m_folder + u'/' + folder).constData(),
                                EntryEvents | IN_ONLYDIR | IN_DONT_FOLLOW);
        // A folder gone meanwhile is no reason to stop watching.
        if (watch < 0 && errno != ENOENT && errno != ENOTDIR)
            return false;
        if (watch >= 0)
            kept.insert(watch, prefix);
    }
    // Done after the adding and by descriptor: inotify gives a renamed folder the descriptor it
    // already had, which is now in kept under the new path and must not be removed.
    for (auto watch = m_watches.cbegin(); watch != m_watches.cend(); ++watch) {
        if (!kept.contains(watch.key()))
            ::inotify_rm_watch(m_inotify, watch.key());
    }
    m_watches = std::move(kept);
    return true;
}

void FolderWatch::removeWatches() {
    for (auto watch = m_watches.cbegin(); watch != m_watches.cend(); ++watch)
        ::inotify_rm_watch(m_inotify, watch.key());
    m_watches.clear();
    m_rootWatch = -1;
}

bool FolderWatch::wait(int timeoutMs, bool* readable) {
    pollfd fds[2] = {{m_stop, POLLIN, 0}, {m_inotify, POLLIN, 0}};
    const nfds_t count = m_inotify >= 0 ? 2 : 1;
    int ready = 0;
    // A signal does not end the wait; it begins again with the full timeout.
    do {
        ready = ::poll(fds, count, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (readable)
        *readable = count == 2 && (fds[1].revents & POLLIN);
    // The stop goes first: the result is false even when events are waiting as well.
    return !(fds[0].revents & POLLIN);
}

bool FolderWatch::folderThere() {
    return QFileInfo(m_folder).isDir();
}

void FolderWatch::folderGone() {
    m_gone = true;
    qCWarning(watchLog, "Slide folder %s is gone; the show goes on with the pictures it has",
              qUtf8Printable(m_folder));
}

void FolderWatch::folderBack() {
    m_gone = false;
    qCInfo(watchLog, "Slide folder %s is back", qUtf8Printable(m_folder));
}

void FolderWatch::watchLoop() {
    struct Pending {
        qint64 lastEvent = 0;
        bool complete = false;
    };
    // Files with events not yet reported, by their path from the slide folder. Only this thread
    // uses it.
    QHash<QString, Pending> pending;
    QElapsedTimer clock;
    clock.start();
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        int timeout = -1;
        if (m_gone) {
            timeout = ReturnCheckMs;
        } else if (!pending.isEmpty()) {
            // The wait ends when the earliest entry is due. At 1010 ms, a complete file last
            // touched at 1000 is due at 1050, which gives 40 ms. An overdue entry gives 0, since a
            // negative timeout would wait without limit.
            qint64 due = std::numeric_limits<qint64>::max();
            for (const Pending& entry : std::as_const(pending))
                due = std::min(due, entry.lastEvent + (entry.complete ? BatchMs : QuietMs));
            timeout = int(std::clamp<qint64>(due - clock.elapsed(), 0, QuietMs));
        }
        bool readable = false;
        if (!wait(timeout, &readable))
            return;
        bool overflow = false;
        bool foldersChanged = false;
        // Reads until the queue is empty; the descriptor does not block, so read() then fails and
        // ends the loop.
        while (readable) {
            const ssize_t length = ::read(m_inotify, buffer, sizeof buffer);
            if (length <= 0)
                break;
            const qint64 now = clock.elapsed();
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Events vary in length: the name follows the header and takes event->len bytes.
                // The step comes before the checks, so that a skipped event is passed over too.
                at += ssize_t(sizeof(inotify_event) + event->len);
                const auto watched = m_watches.constFind(event->wd);
                // Events of a watch already dropped may still be queued and are skipped. The
                // overflow event belongs to no watch, so it has to get through.
                if (watched == m_watches.cend() && !(event->mask & IN_Q_OVERFLOW))
                    continue;
                if (event->mask & IN_Q_OVERFLOW) {
                    overflow = true;
                } else if (event->wd != m_rootWatch && (event->mask & FolderEvents)) {
                    // A subfolder gone: its parent tells, and the watch is dropped.
                    foldersChanged = true;
                } else if (event->mask & FolderEvents) {
                    if (!m_gone) {
                        // With m_watches empty, the folder's other events still in the buffer are
                        // skipped. The waiting files can go, as its return is answered by the
                        // whole listing.
                        removeWatches();
                        pending.clear();
                        folderGone();
                    }
                } else if ((event->mask & IN_ISDIR) && event->len > 0 && m_listing.subfolders()) {
                    if (m_listing.countsAsFolder(QFile::decodeName(event->name)) &&
                        (event->mask & (IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE)))
                        foldersChanged = true;
                } else if (event->len > 0) {
                    const QString name = watched.value() + QFile::decodeName(event->name);
                    // A file only touched is complete; one being written is
                    // not until its writer closes it.
                    const bool fresh = !pending.contains(name);
                    Pending& entry = pending[name];
                    // Each event starts the time anew. A file modified at 800 ms and closed at 900
                    // is due at 950; without the close it is due at 1800.
                    entry.lastEvent = now;
                    if (event->mask & CompletingEvents)
                        entry.complete = true;
                    else if (event->mask & (IN_CREATE | IN_MODIFY))
                        entry.complete = false;
                    else if (fresh)
                        entry.complete = true;
                }
            }
        }
        if (m_gone) {
            if (folderThere()) {
                // The watches come before the listing, so that a file made in between is listed,
                // raises an event, or both, but is not missed. If the folder vanishes again
                // meanwhile, the next round tries once more.
                if (addWatches()) {
                    folderBack();
                    m_deliver(Report{{}, m_listing.names(m_folder)});
                } else if (errno == ENOSPC) {
                    m_polling = true;
                    return;
                }
            }
            continue;
        }
        // The new subfolders are watched before the listing below, which then holds the files put
        // into them before their watch began.
        if (foldersChanged && !refreshWatches()) {
            m_polling = true;
            return;
        }
        if (overflow || foldersChanged) {
            // Events were lost, or a whole folder came or went: the listing
            // says what the folder holds.
            pending.clear();
            m_deliver(Report{{}, m_listing.names(m_folder)});
            continue;
        }
        const qint64 now = clock.elapsed();
        Report report;
        for (auto entry = pending.begin(); entry != pending.end();) {
            if (now - entry->lastEvent < (entry->complete ? BatchMs : QuietMs)) {
                ++entry;
                continue;
            }
            // The disk is asked now, not the event: a file made and deleted within one batch is
            // reported once, as gone. Names the pattern leaves out are reported as not present
            // too.
            report.changes.push_back(Change{entry.key(), m_listing.isSlide(m_folder, entry.key())});
            entry = pending.erase(entry);
        }
        if (report.changes.empty())
            continue;
        // The hash gives its entries in no set order, while a report is to be in NaturalOrder.
        std::sort(report.changes.begin(), report.changes.end(), byName);
        m_deliver(std::move(report));
    }
}

std::vector<FolderWatch::Entry> FolderWatch::entries() const {
    std::vector<Entry> found;
    m_listing.forEach(m_folder, [&found](const QString& name, const QFileInfo& info) {
        found.push_back(Entry{name, info.lastModified().toMSecsSinceEpoch(), info.size()});
    });
    // The comparison in pollLoop() walks two such lists side by side and needs both in this order.
    std::sort(found.begin(), found.end(),
              [](const Entry& a, const Entry& b) { return NaturalOrder::less(a.name, b.name); });
    return found;
}

void FolderWatch::pollLoop() {
    if (!m_watches.isEmpty() || m_gone) {
        // The watches ran out while the show ran.
        removeWatches();
        // Cleared so that the check below decides afresh whether the folder is there, and logs it
        // if not.
        m_gone = false;
        qCInfo(watchLog, "Slide folder %s is listed every %d s from now on",
               qUtf8Printable(m_folder), PollMs / 1000);
    }
    std::vector<Entry> known;
    if (folderThere()) {
        known = entries();
        QStringList names;
        names.reserve(qsizetype(known.size()));
        for (const Entry& entry : known)
            names.append(entry.name);
        m_deliver(Report{{}, std::move(names)});
    } else {
        folderGone();
    }
    while (wait(m_gone ? ReturnCheckMs : PollMs, nullptr)) {
        // While the folder is away, known stays as it was, so its return is reported as
        // differences from the last listing. If it was missing from the start, known is empty and
        // each file comes as present.
        if (!folderThere()) {
            if (!m_gone)
                folderGone();
            continue;
        }
        if (m_gone)
            folderBack();
        std::vector<Entry> now = entries();
        Report report;
        auto before = known.cbegin();
        auto after = now.cbegin();
        // Merges the two sorted lists; a list at its end counts as the later one, so its end is
        // not read. From a, b, d to a, c, d: a matches, b sorts before c and is gone, c sorts
        // before d and is new, d matches.
        while (before != known.cend() || after != now.cend()) {
            const int order = before == known.cend() ? 1
                              : after == now.cend()
                                  ? -1
                                  : NaturalOrder::compare(before->name, after->name);
            if (order < 0) {
                report.changes.push_back(Change{before++->name, false});
            } else if (order > 0) {
                report.changes.push_back(Change{after++->name, true});
            } else {
                // A file under the same name counts as written again when its time or its size
                // differs.
                if (before->modified != after->modified || before->size != after->size)
                    report.changes.push_back(Change{after->name, true});
                ++before;
                ++after;
            }
        }
        // Moved only after the merge, whose iterators point into both lists.
        known = std::move(now);
        if (!report.changes.empty())
            m_deliver(std::move(report));
    }
}
