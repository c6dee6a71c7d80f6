#pragma once
// Bucketing of 1D NMR tables without equal rectangles: every data point of
// the region a bucket of its own ("take one point as bucket"), or the
// volumes of a spectral pattern's regions ("variable sized buckets"). Both
// write the binary data file row by row (doubles in host order), scale each
// row and end with the information file.
#include <cstdint>
#include <vector>

#include "data/shared_records.h"

struct Pattern;
struct IntegrationParams;

// One point per bucket between from[0] and to[0] of the table's parameters
// over the n spectra (paths, ids; id lists may be null). 0, the result of
// storing the table in SQL, or -1.
int bucket_points(BucketTable* table, const char* const* paths, const std::int32_t* initial_ids,
                  const std::int32_t* user_ids, int n);

// One bucket per item of pattern: its region's volume in each spectrum,
// divided by the item's area with patScale. The descriptors are the
// caller's (made from the pattern). 0, the SQL result, or -1.
int bucket_volumes(BucketTable* table, const char* const* paths, const std::int32_t* initial_ids,
                   const std::int32_t* user_ids, int n, const Pattern* pattern);

// The integration bucket_volumes calls: the regions of pattern over count
// spectra into out (item k of spectrum j at k x count + j). 0 or -1.
using BucketVolumeIntegrator = int (*)(const char* const* names, int count, const Pattern* pattern,
                                       const IntegrationParams* params, std::vector<double>* out);
// Test hook: replaces the integration (null: the multi-integration tool's).
// Returns the previous one.
BucketVolumeIntegrator bucket_set_volume_integrator(BucketVolumeIntegrator integrator);

// The factor of a pattern item with patScale: 1 / area (w2 span, times the
// w1 span in 2D tables), 1.0 for an area of 0.
double bucket_volume_factor(const Pattern* pattern, int item, int dimension);
