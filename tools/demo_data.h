#pragma once
// Synthetic NMR data sets of our own (seeded noise plus Lorentzian lines),
// written with the project's own writers: the points with
// io_write_data_file, the processing parameters with par_write_reduced.
// Used by the tests, the benchmarks and the example-data generator.
#include <string>
#include <vector>

#include "patterns/dbase_lib.h"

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
// Writes both below root, each with its acquisition parameters. 0 or -1.
int write_examples(const std::string& root);
// The acquisition parameter files (acqus, for 2D also acqu2s) of both in
// their experiment folders below root. 0 or -1.
int write_acquisition_files(const std::string& root);

// The other example data of the installation's example folder, below root:
// a 16 x 16 x 16 cube, a molecule (also beside the 2D example, where the
// 2D predictions look for it), and a series of 24 1D spectra in two groups
// of 12 (ID=1 and ID=2 in its file list) with a knowledge base of three
// compounds and the reference at 0 ppm. Lists name the data below
// named_root (empty: root), where they are moved to. 0 or -1.
inline constexpr const char kExample3d[] = "nmr_3d/10/pdata/1/3rrr";
inline constexpr const char kExampleMolecule[] = "nmr_molecules/4-methylanisole.mol";
inline constexpr const char kSeriesList[] = "nmr_series/filelist.txt";
inline constexpr const char kSeriesKnowledgeBase[] = "nmr_series/knowledge_base.txt";
inline constexpr int kSeriesCount = 24;
// The series' spectra: 8192 points over 10 .. -1.5 ppm, so that the
// reference line at 0 ppm lies whole inside them and the noise areas below
// it (-0.5 .. -1.5 ppm) hold noise only.
inline constexpr int kSeriesPoints = 8192;
inline constexpr double kSeriesOffset = 10.0;
inline constexpr double kSeriesLowPpm = -1.5;
// What the generator put into spectrum i (0-based) of the series: the
// heights of its lines and, per compound of the knowledge base, its
// concentration relative to the reference (height per proton over the
// reference's height per proton: compound A at 4.11 ppm (1 H, height a / 3)
// and 1.33 ppm (3 H, height a), B at 3.25 ppm (3 H), C near 2.45 ppm (2 H),
// the reference at 0 ppm (9 H)).
struct SeriesSample {
    double a = 0, b = 0, c = 0, c_shift = 0;
    double reference = 0;
    double relative_a() const { return (a / 3) / (reference / 9); }
    double relative_b() const { return (b / 3) / (reference / 9); }
    double relative_c() const { return (c / 2) / (reference / 9); }
};
std::vector<SeriesSample> series_samples();
int write_example_extras(const std::string& root, const std::string& named_root = "");
// Prepares the 1D example below root for a spectra base as the viewer
// leaves it: its compressed companion and the history of that command (both
// name the data set's path, so this runs where it stays). 0 or -1.
int prepare_example_1d(const std::string& root);
// The bucket table folder of the series below root (0.04 ppm buckets over
// 9.5 .. 0.5 ppm, normalised to the reference line) with its Y table
// "ytable.group" (one column: the group, 1 or 2, of each spectrum). It
// names the spectra's paths, so this too runs where the series stays.
inline constexpr const char kSeriesTable[] = "nmr_series/table";
inline constexpr const char kSeriesYTable[] = "group";
int write_series_table(const std::string& root);

// The logo the profiling tool's HTML reports show, a GIF image of our own.
inline constexpr const char kReportLogo[] = "korvel_logo.gif";
// Writes it to path. 0 or -1.
int write_report_logo(const std::string& path);

// A record of a reference base of the Peak Id Search: its profile, its
// 12 integer and 17 floating-point fields in file order, and its name (at
// most 32 bytes, stored raw).
struct ReferenceBaseEntry {
    ReferenceProfile profile{};
    int ints[12] = {};
    float floats[17] = {};
    std::string name;
};
// The bytes of a reference base with the mark and the records, every value
// printed into its blank-padded 16-byte slot.
std::string reference_base_bytes(const std::vector<ReferenceBaseEntry>& records, int mark = kDbaseMark);
// The reference base of the installation: single-peak records for the
// methoxy and methyl peaks of the 2D example (diagonal and cross peaks),
// so that the Peak Id Search of the example finds them. 0 or -1.
int write_reference_base(const std::string& path);

// The files of the installation folder share (written below write_root,
// which is share itself or a folder whose content is moved there, so every
// path inside names share): examples/ with one command file for each
// command the batch help lists and the inputs they read (results go to
// examples/results/), examples/Zanthe.txt, examples/Psynthesis.txt and
// example_ppm_list.txt and the reference base of the Peak Id Search
// (viewer.pdbase). The example data must lie in share/example. 0 or -1.
int write_installation_files(const std::string& write_root, const std::string& share);

}  // namespace vexa_demo
