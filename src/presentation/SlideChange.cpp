// SPDX-License-Identifier: MIT
#include "SlideChange.h"

#include "ChangeSteps.h"

bool SlideChange::request(int requested, int count, SlideAnimations animations) {
    m_previous = m_position;
    int mapped = requested;
    if (mapped < 0)
        mapped = count - 1;
    else if (mapped > count - 1)
        mapped = 0;
    if (count <= 0 || requested == m_position)
        return false;
    // The outgoing slide is the one at the position before, which is the
    // incoming slide of a change that is abandoned here.
    m_outgoing = m_previous;
    m_displayed = m_previous;
    m_position = mapped;
    m_running = true;
    m_gliding = true;
    m_outOpacity = 0xff;
    m_inOpacity = 0;
    m_bottomToTop = animations.testFlag(saBottomToTop);
    return true;
}

SlideChange::Tick SlideChange::tick(const Step& step) {
    if (!m_running)
        return Tick::Idle;
    if (m_gliding) {
        if (step.glide && ChangeSteps::glideStep(m_placeholder, step.target, step.holderFactor))
            return Tick::Moved;
        m_gliding = false;
    }
    const int out = ChangeSteps::fadeStep(m_outOpacity, 0, step.fadeFactor);
    const int in = ChangeSteps::fadeStep(m_inOpacity, 0xff, step.fadeFactor);
    if (out != m_outOpacity || in != m_inOpacity) {
        m_outOpacity = out;
        m_inOpacity = in;
        return Tick::Moved;
    }
    m_running = false;
    m_displayed = m_position;
    return Tick::Ended;
}

void SlideChange::setPosition(int position) {
    m_running = false;
    m_gliding = false;
    m_outOpacity = 0xff;
    m_inOpacity = 0xff;
    m_position = position;
    m_previous = position;
    m_outgoing = position;
    m_displayed = position;
}

void SlideChange::renumber(const ListEdit& edit) {
    m_position = edit.map(m_position);
    m_outgoing = edit.map(m_outgoing);
    m_displayed = edit.map(m_displayed);
    // The previous position only names the outgoing slide of the next
    // request, which takes it from the position.
    const int previous = edit.map(m_previous);
    m_previous = previous < 0 ? m_position : previous;
}

int SlideChange::nextInRotation(int position, int count) {
    return position + 1 == count ? 0 : position + 1;
}
