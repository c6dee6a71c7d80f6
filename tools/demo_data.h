#pragma once
// Synthetic NMR data sets of our own (seeded noise plus Lorentzian lines),
// written with the project's own writers: the points with
// io_write_data_file, the processing parameters with par_write_reduced.
// Used by the tests, the benchmarks and the example-data generator.
#include <string>
#include <vector>

namespace vexa_demo {

struct Line1d {
    double ppm;
    double height;
};

struct Peak2d {
    double ppm_f1;  // rows
    double ppm_f2;  // columns
    double height;
};

// A 1D data set "…/1r" of si points covering offset - sw_p / sf .. offset
// ppm (point 1 at offset). Lines are 6 points wide at half height. Folders
// are created as needed. 0, or -1 when a file cannot be written.
int write_1d(const std::string& path, int si, double sf, double sw_p, double offset,
             const std::vector<Line1d>& lines, unsigned seed = 7);

// A 2D data set "…/2rr" of rows x cols points (F1 x F2) with the same
// spectral frequency, width and offset on both axes, in tiles of tile_rows x
// tile_cols points (both 0: one tile; else each must divide its axis).
int write_2d(const std::string& path, int rows, int cols, double sf, double sw_p, double offset,
             const std::vector<Peak2d>& peaks, unsigned seed = 7, int tile_rows = 0, int tile_cols = 0);

// The standard test data set below root: "<root>/demo/10/pdata/1/1r" with
// SI 16384, SF 400.13, SW_p 4001.3, OFFSET 10.0 and one line at 4.7 ppm.
// Its path, "" when it cannot be written.
std::string write_demo(const std::string& root);

// The example data sets of the installation, below its example folder.
inline constexpr const char kExample1d[] = "nmr_1d/10/pdata/1/1r";
inline constexpr const char kExample2d[] = "nmr_2d/10/pdata/1/2rr";
// Writes both below root. 0 or -1.
int write_examples(const std::string& root);

}  // namespace vexa_demo
