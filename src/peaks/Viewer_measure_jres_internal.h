#pragma once
// State shared by the analysis and the verification steps of the combined
// 1D/J-resolved analysis (src/peaks only).
#include <cstdint>
#include <span>
#include <vector>

#include "data/region.h"
#include "peaks/Viewer_measure_jres.h"

struct SpectrumHeader;
struct ViewerObject;

inline constexpr const char kJresMoleculeNotLoaded[] = "Molecule file could not be loaded";
inline constexpr const char kJresFitFailed[] = "Fit of the J-resolved multiplets to the 1D spectrum failed.";

// The two spectra: the J-resolved data set and the 1D data set 0.
struct JresPair {
    ViewerObject* jres = nullptr;
    int jres_index = 0;
    SpectrumHeader* jres_header = nullptr;
    Region jres_region{};
    ViewerObject* one = nullptr;
    SpectrumHeader* header = nullptr;
};

// Lines [first, end) of the 1D peak list form the multiplet with the
// projection's index multiplet.
struct JresRunRange {
    int first = 0;
    int end = 0;
    int multiplet = 0;
};

// The results of the analysis steps.
struct JresRun {
    std::vector<std::int32_t> projection;  // the projected trace, one value per 1D point
    std::vector<JresRunRange> ranges;
    std::vector<int> centres;     // 1-based point of each 1D peak
    std::vector<double> heights;  // start heights of the fit (the fit scales them in place)
    std::vector<std::int32_t> sum;  // fitted trace
    std::vector<double> volumes;    // fitted volume of each peak
    // Per multiplet of the projection: shift (ppm), lines, volume.
    std::vector<double> shifts;
    std::vector<int> line_counts;
    std::vector<double> integrals;
};

// Per multiplet: the fitted volumes, the sums of the 1D points around it and
// its width, then both volumes divided by their smallest value.
std::vector<JresMultipletRow> jres_multiplet_rows(const JresRun& run, std::span<const std::int32_t> data,
                                                         double hz_per_point);

// The comparison with the signals predicted from the molecule file and the
// report "jres_verif_res.txt".
void jres_verify_multiplets(const JresRun& run, std::span<const std::int32_t> data,
                            double hz_per_point, const char* molfile);
