// SPDX-License-Identifier: MIT
#pragma once

#include "DecodedPicture.h"

#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

class HelperProcess;
class SharedPicture;
struct PictureFormat;

// Decodes pictures in a decode helper process instead of in the program, so
// that a picture that crashes, hangs or overruns a codec ends only that
// helper. One helper is in use and a spare is kept started for when it has
// to go. The file is opened here and handed over as a descriptor; the
// picture comes back through shared memory and is copied out of it. Nothing
// a helper sends is trusted: a message that does not check out, a closed
// socket or a decode past its deadline ends the helper, and a helper is
// replaced after PicturesPerHelper pictures, so that code that took one over
// sees little of the show. Calls come from one thread at a time (the
// picture loader's).
class HelperDecoder {
public:
    // A decode that does not stop this long after it was cancelled is ended
    // with its helper; one in a format that cannot stop is ended at once.
    static constexpr int CancelGraceMs = 50;
    // The pictures one helper is handed before the spare takes over.
    static constexpr int PicturesPerHelper = 32;

    // Starts `program` (the helper executable, given `arguments` before its
    // own) and its spare at once. `addressCap` is the largest working limit a
    // request may ask of the helpers.
    explicit HelperDecoder(QString program, QStringList arguments = {},
                           qint64 addressCap = PictureLimits::defaultWorkingLimit());
    ~HelperDecoder();
    HelperDecoder(const HelperDecoder&) = delete;
    HelperDecoder& operator=(const HelperDecoder&) = delete;

    // PictureDecoder::decode() through a helper.
    DecodedPicture decode(const QString& path, const DrawTarget& target, qint64 workingLimit,
                          const CancelCheck& cancelled);
    // Readies the memory that pictures drawn at `target` come back in ahead
    // of the first decode, on both sides, from the thread that calls
    // decode().
    void warm(const DrawTarget& target);

    // The helper in use and the spare; 0 where there is none.
    qint64 currentPid() const { return m_currentPid; }
    qint64 sparePid() const { return m_sparePid; }

    // How long a decode of a file of `fileBytes` in `format` (null for a
    // file of no known format), drawn at `target`, may take before its
    // helper counts as hung. It rests on what the program knows of the file
    // without reading it, never on what the helper says of it.
    static qint64 deadlineMs(const PictureFormat* format, qint64 fileBytes,
                             const DrawTarget& target);

private:
    std::unique_ptr<HelperProcess> start();
    // The helper to use: the one in use, else the spare, else a new one.
    HelperProcess* current();
    // The helper to use, with the spare behind it started.
    HelperProcess* ready();
    // Kills the helper in use and lets the spare take its place.
    void retireCurrent();
    // retireCurrent(), then a new spare starts.
    void replaceCurrent();
    void noteProcesses();
    // The memory for pictures drawn at `target`; null when there is none.
    SharedPicture* memoryFor(const DrawTarget& target);
    DecodedPicture decodeIn(HelperProcess& helper, int file, qint64 fileBytes, const QString& path,
                            const DrawTarget& target, qint64 workingLimit,
                            const CancelCheck& cancelled, bool& unsent);

    QString m_program;
    QStringList m_arguments;
    std::unique_ptr<HelperProcess> m_current;
    std::unique_ptr<HelperProcess> m_spare;
    // The pictures the helper in use was handed.
    int m_handed = 0;
    // The number of the last request sent.
    quint64 m_lastRequest = 0;
    // The memory the helper in use writes its pictures into.
    std::unique_ptr<SharedPicture> m_memory;
    // Killed helpers not yet waited for.
    std::vector<std::unique_ptr<HelperProcess>> m_ending;
    std::atomic<qint64> m_currentPid{0};
    std::atomic<qint64> m_sparePid{0};
};
