#pragma once
// The pattern match (method 128): the areas of the run's pattern integrated
// in the master and in every listed spectrum, the two integral vectors
// compared by the cosine score.
struct MatchRun;

// With flag 0x1 the number of listed spectra (stored in count, also after
// ESC), otherwise 0; 0 on every failure.
int match_pattern(MatchRun* run);
