#pragma once
// The Savitzky-Golay kernel; the line-shape filter of 1D rows and the
// moving-average kernel are in data/lineshape_filter.h.
#include <cstdint>
#include <span>

#include "data/lineshape_filter.h"

// The quadratic Savitzky-Golay coefficients of window code m (2m + 1
// points, codes 2 .. 12) from the centre outward, and the normalisation in
// *factor. Codes 0 and 1: factor 1.0 and no table; other codes: no table and
// the factor untouched.
std::span<const std::int32_t> savgol_coefficients(int code, double* factor);
// trunc(factor x (c0 p[0] + sum over k = 1 .. m of ck (p[k] + p[-k]))),
// formed in double.
std::int32_t savgol_at(const std::int32_t* point, int m, double factor, std::span<const std::int32_t> coefficients);
