#pragma once
// 1D multiplets of a spectrum from its J-resolved partner: the J-resolved
// spectrum is projected onto the 1D axis with its lines grouped by
// multiplet, and each group of projected lines is classified as one
// multiplet.
#include <vector>

#include "patterns/multiplet_records.h"

struct SpectrumHeader;

// Lines the projection records at most.
inline constexpr int kJresMultipletLines = 16384;
// Classification tolerance of a group, Hz.
inline constexpr double kJresMultipletTolerance = 0.4;

// *multiplets and *count are cleared first, then get one multiplet per
// recognised group, in group order. The two settings go to the projection
// unchanged: the largest coupling of a doublet (Hz) and the noise level (0:
// estimated). 0, or -1 when the J-resolved header cannot be read, the
// projection fails or records no line, or memory runs out ("out of memory").
int jres_multiplets_from_spectra(const SpectrumHeader* header, const char* jres_path,
                                 std::vector<Multiplet>* multiplets, int* count, double max_coupling, int noise);
