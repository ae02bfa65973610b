// SPDX-License-Identifier: MIT
#pragma once

#include <SlideShowTypes.h>

#include <QByteArray>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

class SlideShowView;

// Runs the slide-show view as the presentation sets it up, on a folder, at a
// given size, and prints its figures.
class ViewBench {
public:
    // budgetMb: the memory budget of the decoded pictures; 0 keeps the view's own.
    ViewBench(const QString& folder, const QSize& size, int budgetMb);
    ~ViewBench();

    // The order and subfolders of the slide loading, as SlideShow.cfg sets them.
    void setListing(SlideOrder order, bool subfolders);

    // From the first show at `index` to that slide painted with its picture.
    void firstPicture(int index);
    // An automatic show at a 1 s interval over `changes` changes: the share of
    // changes whose incoming picture was ready, the longest stall of the
    // interface thread during a change and the median change time. With
    // `loaded` the other core is kept busy and only the change time and the
    // longest stall count.
    void show(int changes, bool loaded);
    // The median time to paint one frame of a fade, and the plain reference.
    void frame(const QByteArray& name);
    // Peak resident memory after every slide has been current once.
    void memory(const QByteArray& name);
    // Processor use while a slide is shown and no change runs.
    void idle(int index, int seconds);
    // Peak resident memory once the first slide is shown and the loader has
    // done what it does ahead of the show.
    void slides(const QByteArray& name);

private:
    void load(int interval);
    bool pictureShown(int index) const;
    bool waitUntil(const std::function<bool()>& done, int timeoutMs);
    void showAndWait(int index);
    // Waits until no picture has been attached for 2 s.
    void settle();

    QString m_folder;
    QSize m_size;
    SlideOrder m_order = SlideOrder::Name;
    bool m_subfolders = false;
    std::unique_ptr<SlideShowView> m_view;
};
