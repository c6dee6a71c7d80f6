#pragma once
// Set-up of a maximum-entropy deconvolution problem: transform lengths, the
// storage layout of the kernel's areas, and the noise level with the
// per-datum accuracies estimated from k-th differences of the data.
#include <cstdint>
#include <span>

// Noise level 0 on data without non-zero differences: no accuracies.
inline constexpr int kMaxEntNoNoise = -195;

// The transform length of a dimension of n hidden points: twice the
// smallest power of two that is at least n.
int transform_length(int n);

// The largest and the sum of the transform lengths; -194 for no dimension
// or a dimension of fewer than 2 points.
int transform_sizes(int dimensions, const int* hidden_sizes, int* largest, int* sum);

// The noise estimate of count values from their k-th differences (k 1..20):
// the spread between the quantiles at 0.3085 and 0.6915 divided by the
// standard deviation of a difference of unit noise. 0, or -1 for bad k.
int noise_estimate(std::span<const double> data, int order, double* estimate);

// The value at rank (M - k) q + 0.5 of the M non-zero k-th differences
// (recomputed from the data in every pass, never stored); 0 when there is
// none. 0, or -1 for bad k.
int difference_quantile(std::span<const double> data, int order, double q, double* value);

// sigma from the noise level (above 0: itself; below 0: minus it times the
// estimate; 0: the estimate, with k = min(3, count)) and every accuracy
// := 1 / sigma. 0, or -195 when sigma is not above 0 (no accuracies).
int setup_noise_values(std::span<const double> data, std::span<double> accuracies, double noise_level,
                       double* sigma);

struct MemStorage;
struct MemContext;

// The storage layout of a run: areas 1, 2, 4, 11 of n_hidden doubles,
// 21 .. 28 of n_data, 30 of work_size (transform table, line buffer,
// point-spread spectra), all others empty; offsets in that order from 0.
// The data array itself is not touched. 0, or -194 for negative sizes.
int setup_layout(MemStorage& storage, std::int64_t n_hidden, std::int64_t n_data, std::int64_t work_size);

// setup_noise_values on the run's data (area 21) and accuracies (area 22).
int setup_noise(MemContext& ctx, double noise_level, double* sigma);

// The whole span of an area of the run (empty for an area without storage).
std::span<double> maxent_area(MemContext& ctx, int area);
