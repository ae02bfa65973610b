// SPDX-License-Identifier: MIT
#pragma once

#include <QRectF>

// One animation step of a change of slide.
namespace ChangeSteps {

// Moves an opacity towards its target by max(n, 1), n being the distance
// divided by `factor` rounded half to even. Returns the new opacity.
int fadeStep(int opacity, int target, int factor);

// Moves each of left, top, width and height towards the target: within 1 px
// it snaps, else it moves by max(distance / factor, 1). Returns whether any
// of the four changed.
bool glideStep(QRectF& rect, const QRectF& target, int factor);

} // namespace ChangeSteps
