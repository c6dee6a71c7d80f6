#pragma once
// 1D NMR spectra in JCAMP-DX text files: the tabular XYDATA form
// "(X++(Y..Y))" in plain numbers or the compressed ASDF forms.
#include <cstdint>
#include <string>
#include <vector>

// Reads the first NMR spectrum block of the file that holds XYDATA, also
// when it is nested in a compound (LINK) block. The points run from high to
// low x (index 0 is the high end). Outputs (each may be null) are set to 0
// first: number of points, observe frequency (MHz), width and low edge (ppm
// when the x unit is Hz or ppm, else in the file's own unit). Messages go to
// standard output. The points, or an empty array on failure; then *failure
// (when given) says why: the printed message, or why no points were read.
std::vector<std::int32_t> jcamp_read_spectrum(const char* path, int* npoints, double* observe_frequency,
                                              double* width, double* low_edge,
                                              std::string* failure = nullptr);
