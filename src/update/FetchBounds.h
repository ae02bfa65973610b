// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>
#include <chrono>

// How long and how much a fetch may take from the update server before it
// gives up.
struct FetchBounds {
    // Connecting to the server, name resolution included.
    std::chrono::milliseconds connect;
    // A transfer during which no byte arrives for this long.
    std::chrono::milliseconds idle;
    // The whole fetch, from the first step to the last byte.
    std::chrono::milliseconds total;
    // The body that goes into the file; the descriptor is a small INI file.
    qint64 maxBodyBytes;
};

// The bound every fetch of the program runs with.
inline constexpr FetchBounds StandardFetchBounds{std::chrono::seconds(10), std::chrono::seconds(30),
                                                 std::chrono::seconds(60), 1024 * 1024};
