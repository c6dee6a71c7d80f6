#pragma once
// HPLC bucket tables from text chromatograms (".ctx"): every chromatogram
// bucketed along its time axis into one binary row, the rows written as the
// table's data file, then its information file.
#include <cstdint>
#include <span>

#include "data/shared_records.h"

struct SpectrumHeader;

// Buckets the table's chromatograms (paths, ids, parameters and location
// set) and writes the data and information files. 0, or -1 after a message.
int bucket_hplc_table(BucketTable* table);

// Fills row (at most n_buckets values) with the integrals of the buckets
// [start, start + width] from start upwards while the bucket start lies
// below end. The number of buckets filled.
int bucket_hplc_row(const SpectrumHeader* header, std::span<const std::int32_t> points, double start, double end,
                    double width, std::span<double> row, int n_buckets, int integration_mode);

// The value the row is divided by: scale mode 0 the largest value, 1 the
// integral between the normalisation borders, 2 the sum of the row, 3 the
// reciprocal of the intensity scale; other modes 0.
double bucket_hplc_scale(const SpectrumHeader* header, std::span<const double> row, int n_buckets,
                         std::span<const std::int32_t> points, double norm_left, double norm_right, int scale_mode,
                         int integration_mode);
