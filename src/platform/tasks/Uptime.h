#pragma once

#include <ctime>

namespace platform::tasks
{

// Seconds since boot on the monotonic clock: the one time base that capture sources
// stamp their frames and audio with, so that they can be lined up with each other.
inline double uptimeSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

} // namespace platform::tasks
