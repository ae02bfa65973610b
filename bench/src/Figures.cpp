// SPDX-License-Identifier: MIT
#include "Figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Figures {

// Prints figures one to a line and takes medians. Whole values get no decimals, others below 10
// two and the rest one, so 12.34 prints as 12.3.
void print(const char* name, double value, const char* unit) {
    const int decimals = value == std::floor(value) ? 0 : value < 10 ? 2 : 1;
    std::printf("%s %.*f %s\n", name, decimals, value, unit);
    std::fflush(stdout);
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2)
        return *middle;
    // For an even count the lower middle is the largest value before middle: 4, 1, 3, 2 gives 2.5.
    return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

} // namespace Figures
