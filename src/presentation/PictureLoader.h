// SPDX-License-Identifier: MIT
#pragma once

#include "DecodedPicture.h"

#include <QtGlobal>

#include "SlideItems.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThread;

// The background thread "picture-loader" that decodes the slides' pictures,
// at nice 19 so that the interface thread never waits for it or for
// the threads a decoding library starts from it. It takes one slide at a
// time from the list, decodes it without holding the list's lock, and hands
// the result on through `deliver`, which is called on the loader thread. A
// decode the list cancels is dropped, and its slide waits again.
class PictureLoader {
public:
    using Deliver = std::function<void(quint64 id, const DecodedPicture& picture)>;
    using Decode = std::function<DecodedPicture(const QString& path, const DrawTarget& target,
                                                qint64 workingLimit, const CancelCheck& cancelled)>;
    // Readies a decoder for pictures drawn at `target` ahead of its first
    // decode (the memory it hands them back in), on the loader's thread.
    using Warm = std::function<void(const DrawTarget& target)>;

    // The decoder of every loader not handed one of its own, set once before
    // the first loader is made: the program's decode helpers. Without one,
    // every slide is empty.
    static void setProgramDecode(Decode decode, Warm warm = {});

    PictureLoader(SlideItems& items, Deliver deliver, Decode decode = {}, Warm warm = {});
    ~PictureLoader();
    PictureLoader(const PictureLoader&) = delete;
    PictureLoader& operator=(const PictureLoader&) = delete;

    // The decoder used from the next start on.
    void setDecode(Decode decode, Warm warm = {});
    // Starts the thread ahead of start() and holds it there, so that the
    // first decode does not wait for a thread to start; it warms the
    // decoder for the slides' draw target meanwhile. Nothing is decoded
    // before start().
    void prepare();
    void start();
    // Stops the thread, cancelling its decode, and waits for it.
    void stop();
    // Started, and not only prepared.
    bool running() const;

private:
    SlideItems& m_items;
    Deliver m_deliver;
    std::unique_ptr<QThread> m_thread;
    // The thread waits for m_go, then decodes m_first and the slides after
    // it with m_decode.
    std::mutex m_startLock;
    std::condition_variable m_startWake;
    Decode m_decode;
    Warm m_warm;
    bool m_go = false;
    std::optional<LoadJob> m_first;
};
