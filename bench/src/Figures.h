// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <vector>

// Output of the benchmark: one line per figure, "name value unit".
namespace Figures {

void print(const char* name, double value, const char* unit);
double median(std::vector<double> values);

} // namespace Figures
