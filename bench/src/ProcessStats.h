// SPDX-License-Identifier: MIT
#pragma once

// Memory and processor use of this process, from /proc and getrusage.
namespace ProcessStats {

// Peak resident set (VmHWM) in MB of this process and its children (the
// decode helpers) together, the libraries and the shared memory they share
// counted once.
double peakRssMb();
// Current resident set (VmRSS) in MB.
double rssMb();
// User plus system time of all threads, in seconds.
double cpuSeconds();
// Runs the event loop for `seconds` and returns the processor time taken
// meanwhile, in % of one core.
double cpuPercentOfEventLoop(int seconds);

} // namespace ProcessStats
