// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>
#include <cstdlib>

// A broken rule is a finding: it aborts, naming the line of the rule.
inline void checkAt(bool condition, const char* file, int line) {
    if (condition)
        return;
    std::fprintf(stderr, "%s:%d: rule broken\n", file, line);
    std::abort();
}
#define check(condition) checkAt(condition, __FILE__, __LINE__)
