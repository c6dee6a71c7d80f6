#pragma once
// 1D multiplets of a spectrum from its J-resolved partner: the J-resolved
// spectrum is projected onto the 1D axis with its lines grouped by
// multiplet, and each group of projected lines is classified as one
// multiplet.
#include <vector>

#include "data/shared_records.h"
#include "numerics/lib_1d_jres_projection.h"
#include "data/multiplet_records.h"

struct SpectrumHeader;

// Lines the projection records at most.
inline constexpr int kJresMultipletLines = 16384;
// Classification tolerance of a group, Hz.
inline constexpr double kJresMultipletTolerance = 0.4;

// The tables of one projection, t entries each (entry 0 of the line
// tables holds the count).
struct JresProjectionTables {
    std::vector<PeakRecord> lines_2d, lines_1d;
    std::vector<JresLineIntensity> intensities;
    std::vector<double> integrals, positions;
    std::vector<int> line_counts, line_multiplet;

    explicit JresProjectionTables(int t);
    JresTables view();
    // The number of recorded lines (0 .. t - 1).
    int line_count() const;
};

// Peak records of the lines 1 .. count of a line table, each with the
// intensity and the integral of its entry of the intensity table.
std::vector<PeakRecord> jres_line_records(const std::vector<PeakRecord>& lines,
                                          const std::vector<JresLineIntensity>& intensities, int count);

// *multiplets and *count are cleared first, then get one multiplet per
// recognised group, in group order. The two settings go to the projection
// unchanged: the largest coupling of a doublet (Hz) and the noise level (0:
// estimated). 0, or -1 when the J-resolved header cannot be read, the
// projection fails or records no line, or memory runs out ("out of memory").
int jres_multiplets_from_spectra(const SpectrumHeader* header, const char* jres_path,
                                 std::vector<Multiplet>* multiplets, int* count, double max_coupling, int noise);
