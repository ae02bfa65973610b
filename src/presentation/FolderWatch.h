// SPDX-License-Identifier: MIT
#pragma once

#include "FolderListing.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

// Watches a slide folder from a thread of its own and reports the entries
// that changed, in batches: through inotify, one watch per folder when the
// listing takes subfolders, or by listing the folder every few seconds where
// the system does not watch it (network shares, no watches left, more
// folders than the watches allowed). A subfolder that comes or goes is
// answered by the whole listing. A file is reported once it is complete: when its writer closed it
// or it was moved in, or after it has been quiet for a while. A folder that
// disappears is logged once and looked for until it returns; then its whole
// listing is reported, since anything may have changed meanwhile.
class FolderWatch {
public:
    struct Change {
        QString name;
        // A slide file now (new or written again); false when it is gone.
        bool present = false;
    };
    struct Report {
        // In NaturalOrder of the names.
        std::vector<Change> changes;
        // Every slide file of the folder, in NaturalOrder, when the changes
        // are not known one by one.
        std::optional<QStringList> listing;
    };
    // Called on the watch thread.
    using Deliver = std::function<void(Report)>;

    enum class Mode { Watch, Poll };

    // How often the folder is listed where it is not watched.
    static constexpr int PollMs = 3000;
    // How long a file still open for writing must be quiet to count as complete.
    static constexpr int QuietMs = 1000;
    // How long a batch gathers after a file became complete.
    static constexpr int BatchMs = 50;
    // How often a folder that is gone is looked for.
    static constexpr int ReturnCheckMs = 1000;

    // Starts watching at once, so that nothing made after the construction is
    // missed; a Poll watch lists the folder first and reports that listing.
    // `maxWatches`: the most inotify watches taken; -1 for as many as the
    // system gives.
    FolderWatch(const QString& folder, const FolderListing& listing, Deliver deliver,
                Mode mode = Mode::Watch, int maxWatches = -1);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool polling() const { return m_polling; }

private:
    struct Entry {
        QString name;
        qint64 modified = 0;
        qint64 size = 0;
    };

    // Watches the folder, and its subfolders when they count, through
    // inotify; false when it cannot (errno tells why), with no watch left.
    bool addWatches();
    // Watches the subfolders that came and drops those gone; false when the
    // watches run out.
    bool refreshWatches();
    void removeWatches();
    // Returns when stopped, or to go on by listing.
    void watchLoop();
    void pollLoop();
    // Waits up to `timeoutMs` (-1: no limit) for the stop or for inotify;
    // false once stopped.
    bool wait(int timeoutMs, bool* readable);
    bool folderThere();
    void folderGone();
    void folderBack();
    std::vector<Entry> entries() const;

    QString m_folder;
    FolderListing m_listing;
    Deliver m_deliver;
    std::atomic<bool> m_polling = false;
    bool m_gone = false;
    int m_maxWatches = -1;
    int m_inotify = -1;
    int m_rootWatch = -1;
    // Each watched folder's path from the slide folder, with its '/' ("" for it).
    QHash<int, QString> m_watches;
    int m_stop = -1;
    std::thread m_thread;
};
