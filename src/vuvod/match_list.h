#pragma once
// Small pieces the match methods share: the length of the run's list and
// the seconds since a start time.
#include <chrono>
#include <cstddef>

#include "vuvod/match_run.h"

// The number of names before the null entry (at most 6,142).
inline int match_list_length(const MatchRun& run) {
    int n = 0;
    while (n < kMatchMaxNames && static_cast<std::size_t>(n) < run.names.size() &&
           run.names[static_cast<std::size_t>(n)])
        ++n;
    return n;
}

// Seconds since start at millisecond resolution (the runs' time lines).
inline double match_seconds_since(std::chrono::steady_clock::time_point start) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count()) /
           1000.0;
}
