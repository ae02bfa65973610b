// SPDX-License-Identifier: MIT
#pragma once

#include "SlideShowTypes.h"

#include <QImage>
#include <QSize>

#include <future>
#include <optional>

// The view's background: rendered once per size in device pixels and fill,
// then copied. A render can be prepared ahead on a pool thread, so that the
// first paint at a new size finds it done.
class SlideBackground {
public:
    // The stored image, rebuilt when the size or the fill has changed; a
    // render prepared for them is taken, once it is done.
    const QImage& image(const QSize& size, const SlideFill& fill);
    // Starts rendering the image for `size` and `fill` in the background,
    // unless it is stored or on its way already. One render is prepared at
    // a time: a newer one takes the place of the last.
    void prepare(const QSize& size, const SlideFill& fill);
    // Whether the image for `size` and `fill` is stored or on its way.
    bool prepared(const QSize& size, const SlideFill& fill) const;

    // Black, a radial gradient from the middle of the top edge, a 1-px
    // outline and a glow rising from the middle of the bottom edge.
    static QImage render(const QSize& size, const SlideFill& fill);

private:
    struct Prepared {
        QSize size;
        SlideFill fill;
        std::shared_future<QImage> image;
    };

    bool stored(const QSize& size, const SlideFill& fill) const;

    QImage m_image;
    SlideFill m_fill;
    std::optional<Prepared> m_prepared;
};
