// SPDX-License-Identifier: MIT
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

// The naive design, for comparison: every picture decoded at full size and
// kept with its file's bytes, drawn scaled on every frame, and a 1 ms
// animation timer that never stops. Prints its figures.
class NaiveDesign {
public:
    NaiveDesign(const QStringList& photos, const QSize& view);

    // Full-size decode of one photo into a fresh buffer; and the wait for the
    // picture at position index when the loader decodes from the first slide.
    void decode(int index);
    // Resident memory for a folder of count photos, extrapolated from a few.
    void memory(int count);
    // One frame of a change with both full-size pictures scaled while drawn.
    void frame();
    // Processor use of a 1 ms timer over the given time.
    void idle(int seconds);

private:
    QStringList m_photos;
    QSize m_view;
};
