// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QRectF>

class QPainter;

// The plain QPainter reference for one frame of a change: the cached
// background blitted, one white rectangle, two pictures pre-scaled to their
// drawn size and drawn 1:1 with opacity.
class ReferenceFrame {
public:
    ReferenceFrame(const QSize& view, const QImage& outgoing, const QImage& incoming);

    // incoming: the incoming picture's opacity, 0 to 1; the outgoing one is 1 - incoming.
    void paint(QPainter& painter, double incoming) const;

private:
    QImage m_background;
    QImage m_outgoing, m_incoming;
    QRectF m_outgoingRect, m_incomingRect;
};
