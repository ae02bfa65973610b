// SPDX-License-Identifier: MIT
#pragma once

#include "ListEdit.h"
#include "SlideShowTypes.h"

#include <QRectF>

// The position of the view and the change of slide between two positions:
// the request with its mapping, the glide of the placeholder, the fade of the
// two pictures and the end of the change, stepped by explicit ticks.
class SlideChange {
public:
    enum class Tick { Idle, Moved, Ended };

    struct Step {
        // The current slide's placeholder rectangle, the glide's target.
        QRectF target;
        // The placeholder is painted, stPlaceHolder is set and the position
        // lies within the list.
        bool glide = true;
        int holderFactor = 6;
        int fadeFactor = 10;
    };

    // A change to `requested` in a list of `count` slides; false when no
    // change starts (empty list, or already at `requested`). A running change
    // is abandoned: its incoming slide becomes the outgoing one.
    bool request(int requested, int count, SlideAnimations animations);
    // One animation tick.
    Tick tick(const Step& step);

    // Sets the position without a change, abandoning a running one.
    void setPosition(int position);
    // Follows an edit of the list that keeps the slides the change shows.
    void renumber(const ListEdit& edit);
    // The layout sets the placeholder to the current slide's rectangle; a
    // glide in progress jumps to its end.
    void setPlaceholder(const QRectF& rect) { m_placeholder = rect; }

    int position() const { return m_position; }
    int previous() const { return m_previous; }
    // The slide shown when no fade runs: during a glide still the one shown
    // before the change.
    int displayed() const { return m_displayed; }
    int outgoing() const { return m_outgoing; }
    int incoming() const { return m_position; }
    int outgoingOpacity() const { return m_outOpacity; }
    int incomingOpacity() const { return m_inOpacity; }
    bool running() const { return m_running; }
    bool gliding() const { return m_running && m_gliding; }
    bool fading() const { return m_running && !m_gliding; }
    bool movesVertically() const { return m_bottomToTop; }
    QRectF placeholder() const { return m_placeholder; }

    // The request of the rotation timer: the next slide, the first after the last.
    static int nextInRotation(int position, int count);

private:
    int m_position = 0;
    int m_previous = 0;
    int m_displayed = 0;
    int m_outgoing = 0;
    int m_outOpacity = 255;
    int m_inOpacity = 255;
    bool m_running = false;
    bool m_gliding = false;
    bool m_bottomToTop = false;
    QRectF m_placeholder;
};
