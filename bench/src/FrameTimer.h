// SPDX-License-Identifier: MIT
#pragma once

#include <QSize>
#include <functional>

class QPainter;

// Median time to paint one frame into an image of the given size. The frame
// function gets the painter and the incoming opacity (0 to 1) of the step.
namespace FrameTimer {

double medianMs(const QSize& size, int frames, const std::function<void(QPainter&, double)>& frame);

} // namespace FrameTimer
