#pragma once

// CPU time of the whole benchmark process.

#include <sys/resource.h>

namespace bench
{

// User and system seconds of every thread of the process: Qt hands parts of large fills
// and scales to its own worker threads, so the calling thread's own time undercounts the work.
inline double processSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace bench
