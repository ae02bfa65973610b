#pragma once

#include <chrono>

// How long a fetch may wait on the update server before it gives up.
struct FetchBounds {
    // Connecting to the server, name resolution included.
    std::chrono::milliseconds connect;
    // A transfer that delivers less than a byte a second for this long.
    std::chrono::seconds idle;
};

// The bound every fetch of the program runs with.
inline constexpr FetchBounds StandardFetchBounds{std::chrono::seconds(10),
                                                 std::chrono::seconds(30)};
