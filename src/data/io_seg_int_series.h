#pragma once
// Pattern integration of the spectra of a series one at a time (the
// multi-integration tool's workers): the integration also hands back the
// noise levels its preparation found, so that a protocol written for the
// whole series afterwards needs no second preparation.
#include <span>
#include <vector>

#include "data/io_seg_int.h"

// As segment_integrate_pattern_regions; for 1D spectra noise (may be null)
// receives each file's noise level as segment_integrate_prepare gives it.
int segment_integrate_pattern_regions(const Pattern* pattern, const char* const* files, const IntegrationParams* pint,
                                      std::span<double> result, std::vector<double>* noise);
// As integrate_regions_1d, with the noise levels as above.
int integrate_regions_1d_noise(const IntegrationParams* pint, const char* const* files, std::span<const float> coords,
                               std::span<const float> centres, int count, const char* pattern_name,
                               std::span<double> result, std::vector<double>* noise);
