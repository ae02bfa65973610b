// SPDX-License-Identifier: MIT
#include "ViewBench.h"

#include "BusyCore.h"
#include "Figures.h"
#include "HelperDecoding.h"
#include "ProcessStats.h"
#include "ReferenceFrame.h"
#include "StallMeter.h"

#include <SlideLoading.h>
#include <SlideShowView.h>
#include <WindowBuffer.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Handles the target's first paint for which `shown` holds, then calls
// `painted`: the time taken includes that paint.
class PaintWatch : public QObject {
public:
    // Does not install itself: the caller passes it to the target's installEventFilter() and keeps
    // it alive while it waits.
    PaintWatch(QObject* target, std::function<bool()> shown, std::function<void()> painted)
        : m_target(target), m_shown(std::move(shown)), m_painted(std::move(painted)) {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object != m_target || event->type() != QEvent::Paint || !m_shown())
            return false;
        // Removed first, so that it reports one paint only. The event is then handed straight to
        // the target, past the other event filters, and returning true keeps Qt from delivering it
        // a second time.
        m_target->removeEventFilter(this);
        m_target->event(event);
        m_painted();
        return true;
    }

private:
    QObject* m_target;
    std::function<bool()> m_shown;
    std::function<void()> m_painted;
};

// Ends the whole process with status 1, so figures printed before stay but none follow. std::exit
// does not destroy the locals of the calling functions.
[[noreturn]] void giveUp(const char* what) {
    std::fprintf(stderr, "kalvora_bench: timed out waiting for %s\n", what);
    std::exit(1);
}

} // namespace

ViewBench::ViewBench(const QString& folder, const QSize& size, int budgetMb)
    : m_folder(folder), m_size(size), m_view(std::make_unique<SlideShowView>()) {
    // Megabytes to bytes, 64 giving 67108864. The cast comes before the shift because from 2048 MB
    // on the result no longer fits an int.
    if (budgetMb > 0)
        m_view->setMemoryBudget(qint64(budgetMb) << 20);
    // decode() builds the shared helper right here, before any of the measurements begins.
    m_view->setPictureDecoder(HelperDecoding::decode(), HelperDecoding::warm());
    // The view's own fills and margins are the presentation window's.
    m_view->resize(size);
}

ViewBench::~ViewBench() = default;

// Only stored; it takes effect at the next load(), so it has to be called before the measurement.
void ViewBench::setListing(SlideOrder order, bool subfolders) {
    m_order = order;
    m_subfolders = subfolders;
}

// The slide loading of the presentation.
void ViewBench::load(int interval) {
    SlideLoading::fillFromFolder(*m_view, m_folder, interval, m_order, m_subfolders);
}

// The list can still be shorter than the index while slides are being loaded, so the count is
// checked before the item is read. A slide marked as loaded but with a null picture does not count
// as shown.
bool ViewBench::pictureShown(int index) const {
    if (m_view->ItemIndex() != index || index >= m_view->Items().Count())
        return false;
    const SlideItem item = m_view->Items().Item(index);
    return item.state == SlideItem::LoadState::Loaded && !item.decoded.picture.isNull();
}

// Runs the event loop in turns of about 5 ms, because what it waits for arrives through events on
// this thread. The condition is tested before the time, so one that holds already succeeds at
// once.
bool ViewBench::waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The index is set before the view is shown, so that the view opens on this slide. Ends the
// process if the picture is not there within 60 s.
void ViewBench::showAndWait(int index) {
    m_view->setItemIndex(index);
    m_view->show();
    if (!waitUntil([&] { return pictureShown(index); }, 60000))
        giveUp("the first picture");
}

void ViewBench::firstPicture(int index) {
    // The program starts its decode helpers at its start and loads the
    // slides into the hidden presentation on the start window's first tick,
    // a second later; "Pokračovat" comes a moment after that.
    const auto pause = [](int ms) {
        // An event loop and not a sleep, so that timers and the loader's results are still handled
        // during the pause.
        QEventLoop paused;
        QTimer::singleShot(ms, &paused, &QEventLoop::quit);
        paused.exec();
    };
    pause(1000);
    load(6000);
    m_view->setItemIndex(index);
    // What the presentation window readies at that slide loading.
    m_view->prepareDecoding();
    WindowBuffer::prepare(*m_view, m_size);
    pause(1000);
    QElapsedTimer clock;
    QEventLoop loop;
    double firstPaint = -1, ms = -1;
    PaintWatch anyPaint(
        m_view.get(), [] { return true; }, [&] { firstPaint = clock.nsecsElapsed() / 1e6; });
    m_view->installEventFilter(&anyPaint);
    PaintWatch watch(
        m_view.get(), [&] { return pictureShown(index); },
        [&] {
            ms = clock.nsecsElapsed() / 1e6;
            loop.quit();
        });
    // Qt asks the filter installed last first. If the very first paint has the picture already,
    // this one takes it and anyPaint sees nothing; firstPaint then stays at -1 and the time of
    // this paint is printed for both figures. Otherwise it lets the paint pass on to anyPaint.
    m_view->installEventFilter(&watch);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    // Opening the presentation: shown, then the slides loaded again.
    clock.start();
    m_view->show();
    load(6000);
    loop.exec();
    // Still -1 means that the loop was ended by the 60 s timer and not by a paint.
    if (ms < 0)
        giveUp("the first picture");
    Figures::print("first_picture_ms", ms, "ms");
    // The first paint of all, with or without the picture.
    Figures::print("first_paint_ms", firstPaint < 0 ? ms : firstPaint, "ms");
}

void ViewBench::show(int changes, bool loaded) {
    load(1000);
    // The first slide is waited for before anything is connected, so its loading counts neither as
    // a change nor as a stall.
    showAndWait(0);
    std::unique_ptr<BusyCore> busy;
    if (loaded)
        busy = std::make_unique<BusyCore>();
    StallMeter stalls;
    int started = 0, ready = 0, finished = 0;
    std::vector<double> durations;
    QElapsedTimer clock;
    QEventLoop loop;
    // The loop is the context of both connections. It is declared after the variables the handlers
    // use and so destroyed before them, which ends the connections in time.
    QObject::connect(m_view.get(), &SlideShowView::changeStarted, &loop, [&](int, int to) {
        const SlideItem item = m_view->Items().Item(to);
        ++started;
        // Readiness is judged at the moment the change starts; a picture that arrives during the
        // change does not count.
        if (item.state == SlideItem::LoadState::Loaded && !item.decoded.picture.isNull())
            ++ready;
        // Heartbeats count from here until the change finishes, so work done between changes does
        // not show up as a stall.
        stalls.setArmed(true);
        clock.start();
    });
    QObject::connect(m_view.get(), &SlideShowView::changeFinished, &loop, [&] {
        stalls.setArmed(false);
        durations.push_back(clock.nsecsElapsed() / 1e6);
        if (++finished == changes)
            loop.quit();
    });
    // Allows 10 s a change, at an interval of 1 s: ten changes may take 100 s before the bench
    // gives up.
    QTimer::singleShot(changes * 10000, &loop, &QEventLoop::quit);
    loop.exec();
    if (finished < changes)
        giveUp("the changes");
    if (loaded) {
        Figures::print("change_ms_loaded", Figures::median(durations), "ms");
        Figures::print("stall_max_ms", stalls.maxMs(), "ms");
        return;
    }
    Figures::print("next_ready_pct", 100.0 * ready / started, "%");
    Figures::print("stall_max_ms_free", stalls.maxMs(), "ms");
    Figures::print("change_ms", Figures::median(durations), "ms");
}

void ViewBench::frame(const QByteArray& name) {
    load(1000);
    // Without rotation the view does not change slides by itself; the loop below asks for each
    // change.
    m_view->setRotation(false);
    showAndWait(0);
    SlideShowView& v = *m_view;
    // Unlike pictureShown() this takes a slide that is not the current one, and it turns down a
    // stale picture.
    const auto loadedAt = [&](int index) {
        const SlideItem item = v.Items().Item(index);
        return item.state == SlideItem::LoadState::Loaded && !item.decoded.picture.isNull() &&
               !item.stale;
    };
    if (!waitUntil([&] { return loadedAt(0) && loadedAt(1); }, 60000))
        giveUp("two pictures");

    // The reference paints the same two pictures at the same opacities, frame
    // by frame alternating with the view, so that both see the same machine.
    const QImage first(v.Items().Item(0).Location), second(v.Items().Item(1).Location);
    // A ReferenceFrame is fixed to one direction, so there is one for each way between the two
    // slides.
    const ReferenceFrame forth(m_size, first, second), back(m_size, second, first);
    QImage target(m_size, QImage::Format_ARGB32_Premultiplied);
    const auto timed = [&](const std::function<void(QPainter&)>& paint) {
        QElapsedTimer clock;
        clock.start();
        {
            // The painter must end before the clock is read, so that finishing the painting is
            // part of the time.
            QPainter painter(&target);
            paint(painter);
        }
        return clock.nsecsElapsed() / 1e6;
    };
    std::vector<double> times, references;
    // Both counts cover whole changes, gliding steps included. 400 steps in 5 changes make 80
    // steps a change, which times AnimationPeriodMs is the length by design.
    int steps = 0, changes = 0;
    // The limit is tested between changes, so the last one runs to its end and there can be more
    // than 200 times. With 40 painted frames a fade, five changes would do.
    for (; times.size() < 200; ++changes) {
        // Even changes go from slide 0 to slide 1, odd ones back, so each starts where the last
        // one ended.
        const bool forward = changes % 2 == 0;
        v.requestItem(forward ? 1 : 0);
        // Gliding steps are counted for the length of the change but not painted, so the medians
        // cover fading frames alone.
        while (v.change().gliding()) {
            v.animationStep();
            ++steps;
        }
        while (v.change().fading()) {
            times.push_back(timed([&](QPainter& p) { v.paintFrame(p); }));
            // The view counts opacity from 0 to 255 and the reference from 0 to 1: 51 becomes 0.2.
            // It is read before animationStep() moves on, so both paint the same moment.
            const double incoming = v.change().incomingOpacity() / 255.0;
            references.push_back(
                timed([&](QPainter& p) { (forward ? forth : back).paint(p, incoming); }));
            v.animationStep();
            ++steps;
        }
    }
    Figures::print((name + "_ms").constData(), Figures::median(times), "ms");
    Figures::print((name + "_reference_ms").constData(), Figures::median(references), "ms");
    // The length of a change between these two pictures by its steps.
    Figures::print("change_ms_design", double(steps) / changes * SlideShowView::AnimationPeriodMs,
                   "ms");
}

void ViewBench::memory(const QByteArray& name) {
    load(1000);
    m_view->setRotation(false);
    showAndWait(0);
    const int count = m_view->Items().Count();
    // Slide 0 has been shown above, so the loop starts at 1. Each slide must have its picture
    // before the next is asked for, or some would be skipped over without being decoded.
    for (int i = 1; i < count; ++i) {
        m_view->setItemIndex(i);
        if (!waitUntil([&] { return pictureShown(i); }, 60000))
            giveUp("a picture");
    }
    // The peak covers the life of the process, so whatever ran earlier in it counts too.
    Figures::print((name + "_mb").constData(), ProcessStats::peakRssMb(), "MB");
    Figures::print("memory_budget_mb", m_view->memoryBudget() / 1048576.0, "MB");
}

void ViewBench::settle() {
    QElapsedTimer quiet;
    quiet.start();
    // Declared after the clock and so destroyed before it: the connection ends before the variable
    // its handler restarts is gone.
    QObject scope;
    QObject::connect(m_view.get(), &SlideShowView::pictureAttached, &scope,
                     [&] { quiet.restart(); });
    // Each attached picture starts the 2 s again, up to 120 s in all. With pictures at 0, 1.5 and
    // 3 s it returns shortly after 5 s.
    if (!waitUntil([&] { return quiet.elapsed() > 2000; }, 120000))
        giveUp("the loader to settle");
}

void ViewBench::idle(int index, int seconds) {
    load(1000);
    m_view->setRotation(false);
    showAndWait(index);
    // Decoding ahead would otherwise be counted as idle use.
    settle();
    Figures::print("idle_cpu_pct", ProcessStats::cpuPercentOfEventLoop(seconds), "%");
}

void ViewBench::slides(const QByteArray& name) {
    load(1000);
    m_view->setRotation(false);
    showAndWait(0);
    settle();
    // The pictures can be quiet before the order of the slides is final, so that is waited for
    // separately, before the peak is read.
    if (!waitUntil([&] { return m_view->orderIsSettled(); }, 120000))
        giveUp("the order");
    Figures::print((name + "_mb").constData(), ProcessStats::peakRssMb(), "MB");
}
