#pragma once
// Shared by the single and the segmented deconvolution run: one driver run
// over a region, its results kept as doubles until the caller stores them,
// and the extraction of its peaks.
#include <cstddef>
#include <vector>

#include "numerics/maxent/MaxEntInterface.h"

namespace maxent_detail {

// Points of a data set's layout: all of a 1D set, rows x row length of a 2D one.
std::size_t layout_size(const SpectrumHeader* ds);
// 1 or 2 dimensions of the code, 0 for any other code.
int dimensions_of(int dim_code);
// The region lies inside the data set with first <= last on every axis it has.
bool region_inside(const SpectrumHeader* ds, const Region* r);
// Points of the region (rows x columns in 2D).
std::size_t region_points(int dims, const Region& r);

// What one run over a region leaves for its caller to store.
struct RegionRun {
    const SpectrumHeader* used_dataset = nullptr;
    Region used_region{};
    MaxEntParams params;
    MaxEntLineShape shape;
    std::vector<double> reconstruction, mock_data;  // the used region's and the region's values
    MaxEntPeakArrays arrays;
    MaxEntIterateOutput out;
    int peak_count = 0;
    int seconds = 0;
};

// Set-up, read and driver run of one region. 0, -1 or the driver's value.
int run_region(SpectrumHeader* dataset, const Region* region, const float* widths, float lorentz_fraction,
               int negative_peaks, const MaxEntParams* params, bool want_peaks, RegionRun& run);

// Extraction of the run's peaks (when peaks is given) with the threshold of
// the mode, and the result record (when given). 0 or -1.
int finish_region(SpectrumHeader* dataset, const Region* region, int threshold_mode, double noise_factor,
                  std::int32_t threshold, RegionRun& run, std::vector<PeakRecord>* peaks, int* peak_count,
                  MaxEntResult* result);

}  // namespace maxent_detail
