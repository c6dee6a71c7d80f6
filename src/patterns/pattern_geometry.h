#pragma once
// Axis helpers of the pattern geometry and display (linear ppm scale of a
// data set's axis).
#include <cstdint>

struct SpectrumHeader;

// Patterns made from point rectangles hold fewer boxes than this.
inline constexpr int kPatternMaxBoxes = 2047;

// The axis that carries item columns: 1 on a 1D data set (or without
// header), else 2.
int pattern_column_axis(const SpectrumHeader* header);
// ppm of a point on the axis's linear scale (0 when the axis has none).
double pattern_ppm_of_point(const SpectrumHeader* header, int axis, double point);
// The nearest point of a ppm value on that scale (+ 0.5, truncated).
int32_t pattern_point_of_ppm(const SpectrumHeader* header, int axis, double ppm);
