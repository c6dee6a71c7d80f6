#pragma once
// The deconvolution iteration driver: one maximum-entropy deconvolution of
// a data array of one to three dimensions with the MemSys5 kernel, run to
// convergence, with the reconstruction divided into one basin per local
// maximum and every basin's volume and position measured on the
// reconstruction and on posterior samples.
#include <cstdint>
#include <iosfwd>
#include <span>
#include <vector>

#include "numerics/maxent/psfsubs.h"

struct MemContext;

inline constexpr int kMaxEntNoMemory = -130;

// Per peak (basin, in label order): volume and its error, and per dimension
// the position (0-based, fractional, points of the hidden grid) and its
// error. The arrays of dimensions the problem does not have stay empty.
struct MaxEntPeakArrays {
    std::vector<double> volume;
    std::vector<double> volume_error;
    std::vector<double> position[3];
    std::vector<double> position_error[3];
};

// What maxent_iterate runs: the problem's sizes (index 0 the fastest),
// the line shape or the sampled shapes (shape_samples[d] holds
// shape_counts[d] values; null for the model shape), and the run's settings.
struct MaxEntIterateSetup {
    int dimensions = 1;
    int hidden_sizes[3] = {1, 1, 1};
    int data_sizes[3] = {1, 1, 1};
    const double* const* shape_samples = nullptr;
    const std::int32_t* shape_counts = nullptr;
    MaxEntLineShape shape;
    double noise_level = 0.0;   // above 0 the noise; 0 estimated; below 0 that many times the estimate
    double background = 0.01;   // default model as a fraction of the mean absolute data value
    double aim = 1.0;
    double rate = 1.0;
    double utol = 0.03;
    int negative_peaks = 0;
    int max_iterations = 999;   // below 1 counts as 1
    int n_samples = 10;         // below 0 counts as 0
    int message_level = 10;
};

// What a run gives back besides the arrays.
struct MaxEntIterateOutput {
    int status = 0;            // status word of the last kernel call AND 31
    double evidence = 0.0;     // log10 of the probability of the data
    double noise_found = 0.0;  // Scale x sigma
};

// Runs one deconvolution of data (the data grid's values) into
// reconstruction (hidden grid) and mock_data (data grid). Messages go to
// stream when one is given. peaks and peak_count may be null. 0, -130 when
// memory runs out, -194 for bad sizes, -195 for data without noise, or the
// negative value of the set-up or the kernel.
int maxent_iterate(const MaxEntIterateSetup& setup, std::span<const double> data,
                   std::span<double> reconstruction, std::span<double> mock_data, MaxEntIterateOutput* out,
                   std::ostream* stream, MaxEntPeakArrays* peaks, int* peak_count);

// The kernel's message routine: levels of 10 and above pass up to the
// message level, lower levels when level mod 10 is at most the message
// level mod 10; a passing text goes to the run's stream when it has one.
int maxent_message(MemContext& ctx, const char* text, int level);

// Steepest-ascent basins of an image on a grid of dimensions sizes (index 0
// fastest): labels[i] the basin of point i, basins numbered by their maxima
// in index order. 0, or -194 for sizes that do not match.
int maxent_label_peaks(std::span<const double> image, int dimensions, const int* sizes,
                       std::span<std::int32_t> labels, int* basins);

// The point where the cumulative mass of the profile reaches half (cell i
// spans [i - 0.5, i + 0.5]), the middle crossing when the profile has
// negative parts. 0.
int maxent_median_position(std::span<const double> profile, double* position);

// The value at rank n q + 0.5 of the samples (the midpoint of two ranks in
// between, ranks clamped to 1 .. n), found by partitioning. 0.
int maxent_quantile(std::span<const double> samples, double q, double tolerance, double* value);
