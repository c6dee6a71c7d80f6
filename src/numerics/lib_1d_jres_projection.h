#pragma once
// Projection of a tilted homonuclear J-resolved 2D spectrum into a 1D data
// set, with the multiplets found column by column, their lines recorded in
// three tables and their classes named.
#include <cstddef>
#include <cstdint>
#include <span>

struct SpectrumHeader;
struct Region;
struct PeakRecord;

// One entry of the intensity table: the matrix value at a line and the
// line's integrated intensity.
struct JresLineIntensity {
    float value = 0.0f;
    float integral = 0.0f;
};

// Line tables of t entries each; entry 0 holds the number of recorded lines
// (PeakRecord::type and JresLineIntensity::value, a 16-bit count), lines from
// entry 1. lines_2d: w1 row + 1, w2 column + 1, quality 1, name; lines_1d: w2
// the 1-based point of the projection, name. Multiplet arrays (integrals,
// positions, line_counts) and line_multiplet hold t entries too.
struct JresTables {
    PeakRecord* lines_2d = nullptr;
    JresLineIntensity* intensities = nullptr;
    PeakRecord* lines_1d = nullptr;
    double* integrals = nullptr;
    double* positions = nullptr;
    int* line_counts = nullptr;
    int* line_multiplet = nullptr;
    int t = 0;
};

// Settings of one projection: a12 points, procno of the written 1D result
// (negative: not written), mode 0 copy and interpolate the data, 1 copy the
// peaks and fit a line shape, 2 simulate at the peak positions; the average
// line width in points (mode 2), the largest doublet coupling in Hz, noise
// above 0 replaces the estimate.
struct JresSettings {
    int a12 = 0;
    int procno = -1;
    int mode = 0;
    double line_width = 0.0;
    double max_coupling = 0.0;
    int noise = 0;
};

// result: header of the 1D result or null (a one-dimensional copy of jres
// is used). path_out (path_size bytes) receives the result path when given.
// projection: a12 int32 points or null. The number of multiplets, or -1.
int project_Jresolved(SpectrumHeader* jres, SpectrumHeader* result, const Region* region, char* path_out,
                      std::size_t path_size, const JresTables& tables, const JresSettings& settings,
                      std::int32_t* projection);

// Scales points so that the value v of largest magnitude becomes 1000000
// (each point (int)(p / (v / 1e6)), so a negative v inverts every sign; a
// point equal to v gives exactly 1000000 whatever the rounding) into
// out (as many points; all 0 when v is 0).
void jres_normalise_projection(std::span<const double> points, std::span<std::int32_t> out);
