#pragma once
// Forms of multidimensional spectra that edit a data set's header.
#include <cstdint>

struct SpectrumHeader;

// "Volume calculation by iterative segmentation": the relative peak bottom
// level (D19) and the maximum integration widths in Hz of w1, w2 (D12, D13),
// w3 for 3D and 4D (D14) and w4 for 4D (D15). Sets the number of levels
// (D20) to 30 before the dialog. 1 confirmed, 0 cancelled.
int edit_segment_integration(SpectrumHeader* header);

// "Calibrate spectra": sweep width, reference point and its ppm of w1, and
// of w2 and w3 where the dimension code has them. On OK the ppm per point
// (of w1 only when it was 0) and the low-edge ppm are recalculated.
// 1 confirmed, 0 cancelled.
int edit_spectrum_calibration(SpectrumHeader* header);

// The planes of a region of a 3D (or 4D: dimension code 8) cube: first and
// last plane along w1, w2, w3 (ranges[0..2], ranges[6..8]) and, for 4D, the
// slices along w4 (ranges[3], ranges[9]); each limited to 1 .. its size.
// ranges holds at least 10 words. Title from the caller.
int ask_plane_ranges(const SpectrumHeader* header, std::int32_t* ranges, const char* title);

// "Calibrate spectra": one ppm field for each value given, labelled by
// position ("ppm/w1 ", then "ppm/w2 ").
int edit_calibration_ppm(float* first_ppm, float* second_ppm);
