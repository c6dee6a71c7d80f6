#pragma once
// Helpers shared by the MS file modules (io_ms*.cpp). Not for other callers.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct MsScanTable;

#include "toolkit/l_proc_lib.h"

namespace ms_detail {

// Fields of an ASCII scan line are separated by runs of these.
bool is_field_separator(char c);
bool has_alnum(std::string_view line);
std::vector<std::string_view> split_fields(std::string_view line);
// Whole line without its line end (a CR before LF dropped); false at EOF.
bool read_line(std::FILE* f, std::string* line);
// Next line holding a letter or digit.
bool next_data_line(std::FILE* f, std::string* line);
bool to_double(std::string_view text, double* value);
bool to_int(std::string_view text, int* value);
void copy_text(char* dst, std::size_t size, std::string_view src);
std::string lower(std::string_view s);

// A stdio stream, closed when it goes.
using FilePtr = std::unique_ptr<std::FILE, decltype(&std::fclose)>;
// Opens a text file for reading; a failure shows "<name> could not be opened
// for r access" and gives an empty pointer.
FilePtr open_text(const char* name);

// The leading fields of an ASCII scan line.
struct ScanLine {
    double time = 0.0;
    char polarity = '+';
    std::string_view ionisation;
    int level = 0;
    std::string_view description;
    double mass_min = 0.0;
    double mass_max = 0.0;
    int points = 0;
    double extra = 0.0;
};
// Parses a scan line; first decides the spectrum type (*profile). False when
// the line is not taken (unknown_type set for a first line of another type).
bool parse_scan_header(std::string_view line, bool first, int* profile, ScanLine* out, bool* unknown_type);

// Shows the netCDF library's text.
void nc_message(int status);

// An open netCDF file, closed when it goes.
struct NcFile {
    int id = -1;
    NcFile() = default;
    NcFile(const NcFile&) = delete;
    NcFile& operator=(const NcFile&) = delete;
    ~NcFile();
    void close();
    int release();
};

// 2D geometry of a run.
struct Geometry {
    double mass_from = 0.0;
    double mass_to = 0.0;
    int mass_span = 0;
    int columns = 0;
    double column_factor = 0.0;
    double time_from = 0.0;
    double time_to = 0.0;
    int rows = 1;
    double row_factor = 0.0;
};
Geometry run_geometry(const MsScanTable& table, bool limit_rows);

// An open run (the ASCII stream or the netCDF id) and its read position:
// the scans are read one after another in file order.
struct OpenRun {
    FilePtr ascii{nullptr, &std::fclose};
    NcFile nc;
    const char* name = nullptr;  // for messages
    int profile = 0;             // ASCII profile run: masses made up with step
    double step = 0.0;
    int mass_var = -1;  // netCDF ids of "mass_values" and "intensity_values"
    int intensity_var = -1;
    std::int64_t offset = 0;  // netCDF: first point of the next scan
    std::vector<double> masses;
    std::vector<double> intensities;

    void close();
    // Moves past scan s without keeping its points.
    void skip(const MsScanTable& table, int s);
    // Reads the points of scan s into masses and intensities. 0, or -1 after
    // "error reading LC-MS spectrum" (ASCII) or the library's text (netCDF).
    int read(const MsScanTable& table, int s);
    int points() const { return static_cast<int>(std::min(masses.size(), intensities.size())); }
};

// Opens the run of kind 0 or 1 and reads its scan table when table is given.
// 0, or -1 (closed again, message shown).
int open_run(const char* name, int kind, OpenRun* run, MsScanTable* table);
// Prepares the run for reading points from its start: rewinds an ASCII run,
// takes the netCDF variable ids (a failure closes the run: -1).
int start_points(OpenRun* run, int profile, double step);

// The bin of a scan time: (time - from) * factor + 0.5, truncated;
// kBinBefore for a negative position.
inline constexpr int kBinBefore = -1;
int time_bin(double time, double from, double factor);

// Walks the scans of an open run in file order: a scan before the first bin
// is passed over (run->skip), the first scan whose bin is at or beyond bins
// ends the walk, every other scan goes to on_scan(s, bin), which reads it
// (run->read) when it wants the points. on_scan answers 0 to go on; anything
// else ends the walk with that result. run may be null (bins only).
int walk_scans(const MsScanTable& table, OpenRun* run, double from, double factor, int bins,
               const std::function<int(int s, int bin)>& on_scan);

// The row of the converted 2rr that each scan went into (a scan whose time
// bin lies before the row begun last is added to that row), or -1 for a scan
// that adds nothing (skipped, past the last row, MS/MS).
std::vector<int> conversion_rows(const MsScanTable& table, const Geometry& g);

// Adds the points of a scan to a row of the converted matrix by the
// conversion's column rule (points outside the columns dropped, points
// removed by the clean-up, marked negative, skipped when cleaned is set).
// kept(mass, intensity) is called for every point added.
void add_points_to_row(const Geometry& g, std::span<const double> masses, std::span<const double> intensities,
                       bool cleaned, std::span<std::int32_t> row,
                       const std::function<void(double, double)>& kept = {});

}  // namespace ms_detail
