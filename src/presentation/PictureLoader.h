#pragma once

#include "PictureDecoder.h"

#include <QtGlobal>

#include <functional>
#include <memory>

class QThread;
class SlideItems;

// The background thread that decodes the slides' pictures, at the lowest
// priority. It takes one slide at a time from the list, decodes it without
// holding the list's lock, and hands the result on through `deliver`, which
// is called on the loader thread.
class PictureLoader {
public:
    using Deliver = std::function<void(quint64 id, const DecodedPicture& picture)>;

    PictureLoader(SlideItems& items, Deliver deliver);
    ~PictureLoader();
    PictureLoader(const PictureLoader&) = delete;
    PictureLoader& operator=(const PictureLoader&) = delete;

    void start();
    // Stops the thread and waits for it.
    void stop();
    bool running() const;

private:
    SlideItems& m_items;
    Deliver m_deliver;
    std::unique_ptr<QThread> m_thread;
};
