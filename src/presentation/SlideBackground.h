// SPDX-License-Identifier: MIT
#pragma once

#include "SlideShowTypes.h"

#include <QImage>
#include <QSize>

// The view's background: rendered once per size and fill, then copied.
class SlideBackground {
public:
    // The stored image, rebuilt when the size or the fill has changed.
    const QImage& image(const QSize& size, const SlideFill& fill);

    // Black, a radial gradient from the middle of the top edge, a 1-px
    // outline and a glow rising from the middle of the bottom edge.
    static QImage render(const QSize& size, const SlideFill& fill);

private:
    QImage m_image;
    SlideFill m_fill;
};
