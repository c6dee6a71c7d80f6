#pragma once
// Helpers shared by the MS file modules (io_ms*.cpp). Not for other callers.
#include <cstdint>
#include <cstdio>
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
// Writes all bytes (EINTR retried). 0 or -1.
int write_all(int fd, const void* data, std::size_t bytes);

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

}  // namespace ms_detail
