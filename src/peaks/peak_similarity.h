#pragma once
// How well the peak list of one data set (the sample, B) is explained by that
// of another (the reference, A).

struct ViewerObject;

// Name filters: which peaks of A may be matched.
inline constexpr int kSimilarityNamedOnly = 1;
inline constexpr int kSimilarityUnnamedOnly = 2;
// Completeness modes: every allowed A peak matched, or at most
// allowed_misses B peaks without a match.
inline constexpr int kSimilarityAllReferenceMatched = 1;
inline constexpr int kSimilarityMissesAllowed = 2;

// Score in [0, 1] (0.0 when nothing matches, a list is missing or the
// dimensions differ); tolerances in ppm: [0] along w1 (the only one for 1D),
// [1] along w2. *volume_cosine (when given) receives the cosine of the B
// volumes and the matched A volumes.
double peak_list_similarity(ViewerObject* a, ViewerObject* b, int data_set_a, int data_set_b,
                            const float tolerances[2], int completeness, int allowed_misses, float* volume_cosine,
                            int name_filter);
