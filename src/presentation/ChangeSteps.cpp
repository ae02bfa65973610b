// SPDX-License-Identifier: MIT
#include "ChangeSteps.h"

#include <algorithm>
#include <cmath>

namespace {

// A factor below 1 would divide by zero or overshoot; it acts as 1.
int usableFactor(int factor) {
    // A divisor of at least 1 keeps each step within the distance left.
    return std::max(factor, 1);
}

bool glideValue(double& value, double target, int factor) {
    if (value == target)
        return false;
    const double distance = std::abs(target - value);
    if (distance < 1) {
        value = target;
        return true;
    }
    // The distance is at least 1 here, so a step of at least 1 can reach the target but not pass
    // it.
    const double step = std::max(distance / factor, 1.0);
    value += target > value ? step : -step;
    return true;
}

} // namespace

namespace ChangeSteps {

int fadeStep(int opacity, int target, int factor) {
    if (opacity == target)
        return opacity;
    const int f = usableFactor(factor);
    const int distance = std::abs(target - opacity);
    int n = distance / f;
    // Doubling the rest compares it with half of f in whole numbers. With f 4, distance 10 gives 2
    // rest 2, a tie that stays at the even 2; distance 14 gives 3 rest 2, a tie that goes up to 4.
    const int twiceRest = 2 * (distance % f);
    if (twiceRest > f || (twiceRest == f && n % 2 == 1))
        ++n;
    const int step = std::clamp(n, 1, distance);
    return target > opacity ? opacity + step : opacity - step;
}

bool glideStep(QRectF& rect, const QRectF& target, int factor) {
    const int f = usableFactor(factor);
    double left = rect.left();
    double top = rect.top();
    double width = rect.width();
    double height = rect.height();
    bool moved = glideValue(left, target.left(), f);
    // The call stands left of ||, so that it runs even when an earlier value has moved.
    moved = glideValue(top, target.top(), f) || moved;
    moved = glideValue(width, target.width(), f) || moved;
    moved = glideValue(height, target.height(), f) || moved;
    rect = QRectF(left, top, width, height);
    return moved;
}

} // namespace ChangeSteps
