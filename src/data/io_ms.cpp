/*
 * Reads liquid chromatography mass spectrometry runs from text (.ascii) or netCDF (.cdf) files
 * into an MsScanTable, and stores that table as a "pars" text file beside the converted data so
 * that it can be loaded again without the run. ms_read_scan_table picks the reader by the kind
 * that ms_file_kind finds; both readers set scan_count, size the arrays with ms_alloc_scan_arrays
 * and then fill them. Peaks are fetched separately, scan by scan: text runs go on from the current
 * file position, netCDF runs start at a given index. run_geometry turns a filled table into a mass
 * and time grid. The writer and the reader of the pars file share one fixed order of lines and
 * must change together. XML peak lists are handled on their own at the end.
 */
#include "data/io_ms.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/ms_xml_peaks.h"
#include "data/io_base.h"
#include "data/io_base_2.h"
#include "data/io_ms_internal.h"
#include "data/io_read.h"
#include "data/netcdf_runtime.h"
#include "data/services.h"
#include "data/shared_records.h"
#include "data/list_sorts.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace ms_detail {

// Carriage return and newline count as separators, so the end of a line never sticks to its last
// field.
bool is_field_separator(char c) { return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The cast matters: isalnum is undefined for negative values, which a plain char may hold for
// bytes above 127.
bool has_alnum(std::string_view line) {
    return std::any_of(line.begin(), line.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Runs of separators collapse, so no field is ever empty and "a,,b" gives two fields, not three; a
// value left out therefore moves the later ones forward. The views point into the text behind
// line, which must stay alive and unchanged while they are used.
std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_field_separator(line[i])) ++i;
        // Separators at the end of the line stop here instead of adding an empty field.
        if (i >= line.size()) break;
        std::size_t j = i;
        while (j < line.size() && !is_field_separator(line[j])) ++j;
        out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

bool read_line(std::FILE* f, std::string* line) { return read_text_line(f, line); }

// Passes over lines without a letter or digit. Counting scans, parsing their headers and reading
// their points all go through here, so they agree on which lines count.
bool next_data_line(std::FILE* f, std::string* line) {
    while (read_line(f, line))
        if (has_alnum(*line)) return true;
    return false;
}

// Takes the longest numeric start and ignores the rest: "12.5abc" gives 12.5. strtod needs a
// terminated string, hence the copy of the view. *value is untouched when the answer is false, so
// callers set their own fallback.
bool to_double(std::string_view text, double* value) {
    if (text.empty()) return false;
    const std::string s(text);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end == s.c_str()) return false;
    *value = v;
    return true;
}

// Like to_double it accepts a numeric start, so "3.7" gives 3. Numbers outside the int range are
// refused rather than wrapped, and *value then stays as it was.
bool to_int(std::string_view text, int* value) {
    if (text.empty()) return false;
    const std::string s(text);
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old ERANGE would make a good number
    // fail.
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (end == s.c_str() || errno == ERANGE || v < std::numeric_limits<int>::min() ||
        v > std::numeric_limits<int>::max())
        return false;
    *value = static_cast<int>(v);
    return true;
}

// Cuts src to fit and terminates the result: with size 4, "ABCDEF" becomes "ABC". A size of 0
// writes nothing, not even the terminator.
void copy_text(char* dst, std::size_t size, std::string_view src) {
    if (size == 0) return;
    const std::size_t n = std::min(size - 1, src.size());
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// Parses the leading fields of a scan line: time, polarity, ionisation, level, description, "line"
// or "profile", mass range, point count and, for profile runs, one extra value. The type is taken
// from the line with first set and kept in *profile, which later calls only read, so the caller
// must pass the same variable each time. *out is written only on success.
bool parse_scan_header(std::string_view line, bool first, int* profile, ScanLine* out, bool* unknown_type) {
    if (unknown_type) *unknown_type = false;
    const auto f = split_fields(line);
    if (f.size() < 8) return false;
    ScanLine s;
    if (!to_double(f[0], &s.time)) s.time = 0.0;
    s.polarity = f[1].empty() ? '+' : f[1][0];
    s.ionisation = f[2];
    int level = 0;
    // The level is read from the third character on: "ms2" gives 2. A field of two characters or
    // fewer, or one without a number there, gives level 0.
    if (f[3].size() > 2) (void)to_int(f[3].substr(2), &level);
    s.level = level;
    s.description = f[4];
    if (first) {
        if (f[5] == "line") {
            *profile = 0;
        } else if (f[5] == "profile") {
            *profile = 1;
        } else {
            if (unknown_type) *unknown_type = true;
            return false;
        }
    }
    // The first dash divides the range: "100-1500" gives 100 and 1500. A missing dash rejects the
    // line, but a side that is not a number only becomes 0.
    const std::string_view range = f[6];
    const std::size_t dash = range.find('-');
    if (dash == std::string_view::npos || range.size() >= 32) return false;
    if (!to_double(range.substr(0, dash), &s.mass_min)) s.mass_min = 0.0;
    if (!to_double(range.substr(dash + 1), &s.mass_max)) s.mass_max = 0.0;
    if (!to_int(f[7], &s.points)) s.points = 0;
    if (*profile) {
        if (f.size() < 9) return false;
        if (!to_double(f[8], &s.extra)) s.extra = 0.0;
    }
    *out = s;
    return true;
}

void nc_message(int status) { msg_info(netcdf_rt::nc_strerror(status)); }

// An id below 0 means that no file is held. close() resets the id, so closing twice, or closing
// before the destructor runs, does not close a netCDF id that may since have been given to another
// file.
NcFile::~NcFile() { close(); }
void NcFile::close() {
    if (id >= 0) netcdf_rt::nc_close(id);
    id = -1;
}
// Hands the open id to the caller, who must close it from then on; the destructor no longer does.
int NcFile::release() {
    const int r = id;
    id = -1;
    return r;
}

// A one-dimensional variable of at least n values, read from its start.
int read_vector(int ncid, const char* name, int n, std::vector<double>* doubles, std::vector<int>* ints) {
    int varid = -1;
    int status = netcdf_rt::nc_inq_varid(ncid, name, &varid);
    if (status != NC_NOERR) return status;
    int ndims = 0;
    status = netcdf_rt::nc_inq_varndims(ncid, varid, &ndims);
    if (status != NC_NOERR) return status;
    // start and count below have one element, and netCDF reads one entry per dimension from them,
    // so a variable of higher rank would read past their ends.
    if (ndims != 1) return NC_EINVALCOORDS;
    // With no values to read, the variable has still been checked for presence and rank.
    if (n == 0) return NC_NOERR;
    const std::size_t start[1] = {0};
    const std::size_t count[1] = {static_cast<std::size_t>(n)};
    // The library writes straight into the vector, which must already hold n elements. When
    // doubles is null, ints must be given.
    if (doubles) return netcdf_rt::nc_get_vara_double(ncid, varid, start, count, doubles->data());
    return netcdf_rt::nc_get_vara_int(ncid, varid, start, count, ints->data());
}

std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Bounds are widened to whole masses: scans reaching from 99.6 to 500.2 give 99 to 501, a span of
// 402 and 402 * kMsPointsPerMass columns. A table without scans returns the default Geometry.
// limit_rows caps the rows at kMsMaxTimeRows.
Geometry run_geometry(const MsScanTable& t, bool limit_rows) {
    Geometry g;
    if (t.scan_count < 1) return g;
    double mmin = t.scan_mass_min[0], mmax = t.scan_mass_max[0];
    for (int s = 1; s < t.scan_count; ++s) {
        mmin = std::min(mmin, t.scan_mass_min[s]);
        mmax = std::max(mmax, t.scan_mass_max[s]);
    }
    g.mass_from = std::floor(mmin);
    g.mass_to = std::ceil(mmax);
    const double span = g.mass_to - g.mass_from;
    // The test comes before the cast because a double outside the int range has no defined
    // conversion. An empty, negative, huge or NaN span gives 0 columns, and the factor below then
    // avoids dividing by zero.
    g.mass_span = span > 0.0 && span < 1e7 ? static_cast<int>(span) : 0;
    g.columns = kMsPointsPerMass * g.mass_span;
    g.column_factor = g.mass_span > 0 ? static_cast<double>(g.columns) / g.mass_span : 0.0;
    // Start and end are the first and last scans, not the smallest and largest times, so scans are
    // expected in time order. A last scan earlier than the first gives a negative length and a
    // single row.
    g.time_from = t.scan_time[0];
    g.time_to = t.scan_time[t.scan_count - 1];
    // Smallest positive step between neighbouring scans; equal times do not
    // make a step (a run whose scans share one time gets one row).
    double step = 0.0;
    for (int s = 1; s < t.scan_count; ++s) {
        const double d = std::fabs(t.scan_time[s] - t.scan_time[s - 1]);
        if (d > 0.0 && (step == 0.0 || d < step)) step = d;
    }
    const double length = g.time_to - g.time_from;
    double rows = 1.0;
    // Times 0, 0.5, 1.5 and 2.0 have a smallest step of 0.5 and a length of 2, which makes 4 rows.
    if (t.scan_count > 1 && step > 0.0 && length > 0.0) rows = std::ceil(length / step);
    if (limit_rows && rows > kMsMaxTimeRows) rows = kMsMaxTimeRows;
    // Written as a negated comparison so that NaN, as from an infinite length over an infinite
    // step, also ends up as one row.
    if (!(rows >= 1.0)) rows = 1.0;
    if (rows > 1e8) rows = 1e8;
    g.rows = static_cast<int>(rows);
    // Maps the first time to row 0 and the last to row rows - 1: 4 rows over a length of 2 give a
    // factor of 1.5, and 2 * 1.5 = 3.
    g.row_factor = (g.rows > 1 && length > 0.0) ? (g.rows - 1) / length : 0.0;
    return g;
}

}  // namespace ms_detail

using namespace ms_detail;

// ================================================================ kinds

int ms_file_kind(const char* name) {
    if (!name) return -1;
    std::string_view s(name);
    // Only the last path component counts, with either kind of slash, and case is ignored:
    // "runs/A.CDF" is a netCDF run, whereas a folder named "x.cdf" does not make its files one.
    const std::size_t sep = s.find_last_of("/\\");
    if (sep != std::string_view::npos) s = s.substr(sep + 1);
    const std::string l = lower(s);
    auto ends = [&](std::string_view ext) {
        return l.size() >= ext.size() && l.compare(l.size() - ext.size(), ext.size(), ext) == 0;
    };
    if (ends(".ascii")) return kMsKindAscii;
    if (ends(".cdf")) return kMsKindCdf;
    if (ends(".xml")) return kMsKindXml;
    return -1;
}

// ================================================================ scan arrays

int ms_alloc_scan_arrays(MsScanTable* t) {
    if (!t) return -1;
    // The old arrays go first, so a call with a negative count still leaves the table without
    // arrays. scan_count is the input here: the caller sets it before the call and resets it if
    // the call fails.
    ms_free_buffers(t);
    if (t->scan_count < 0) return -1;
    const auto n = static_cast<std::size_t>(t->scan_count);
    try {
        t->scan_time.assign(n, 0.0);
        // One element more than there are scans, left at zero, so the polarity characters also
        // form a terminated string.
        t->scan_polarity.assign(n + 1, 0);
        t->scan_level.assign(n, 0);
        t->scan_row.assign(n, 0);
        t->msms_count.assign(n, 0);
        t->scan_mass_min.assign(n, 0.0);
        t->scan_mass_max.assign(n, 0.0);
        t->scan_points.assign(n, 0);
        t->scan_extra.assign(n, 0.0);
        t->scan_text.assign(n, std::string());
    } catch (const std::bad_alloc&) {
        // An allocation may fail after some arrays have been sized; dropping them all keeps the
        // table from being half filled.
        ms_free_buffers(t);
        return -1;
    }
    return 0;
}

// clear() alone keeps the capacity, so shrink_to_fit() asks for the memory back. scan_count and
// the other plain fields stay, and a caller that keeps the table must set scan_count to 0 itself.
void ms_free_buffers(MsScanTable* t) {
    if (!t) return;
    auto drop = [](auto& v) {
        v.clear();
        v.shrink_to_fit();
    };
    drop(t->scan_time);
    drop(t->scan_polarity);
    drop(t->scan_level);
    drop(t->scan_row);
    drop(t->msms_count);
    drop(t->scan_mass_min);
    drop(t->scan_mass_max);
    drop(t->scan_points);
    drop(t->scan_extra);
    drop(t->scan_text);
}

// ================================================================ ASCII runs

int ms_ascii_read_scans(std::FILE* file, MsScanTable* t, int* ms1_count, int* msn_count, int* scan_count) {
    if (!file || !t) return -1;
    std::string line;
    int lines = 0;
    // The first pass only counts data lines, which gives an upper bound for the arrays; the second
    // pass parses them.
    std::rewind(file);
    while (next_data_line(file, &line)) ++lines;
    t->scan_count = lines;
    if (ms_alloc_scan_arrays(t) != 0) {
        t->scan_count = 0;
        return -1;
    }
    t->source = kMsSourceAscii;
    t->ms1_count = t->msn_count = 0;
    std::rewind(file);
    int s = 0;
    int profile = 0;
    int last_parent = -1;  // nearest earlier scan of level 1 or lower
    while (s < lines && next_data_line(file, &line)) {
        ScanLine sl;
        bool unknown = false;
        // s moves on only for accepted lines, so the run type is asked for until one header has
        // been accepted. Rejected lines leave no gap in the arrays.
        if (!parse_scan_header(line, s == 0, &profile, &sl, &unknown)) {
            if (unknown) msg_info("unknown spectrum type");
            continue;
        }
        if (s == 0) {
            t->spectrum_type = profile;
            copy_text(t->ionisation, sizeof t->ionisation, sl.ionisation);
        }
        t->scan_time[s] = sl.time;
        t->scan_polarity[s] = sl.polarity;
        t->scan_level[s] = sl.level;
        // Each accepted scan raises exactly one of the two counts, so their sum numbers the scans
        // 0, 1, 2 and so on.
        t->scan_row[s] = t->ms1_count + t->msn_count;
        // Levels 1, 2, 2, 1, 2 give msms_count 2, 0, 0, 1, 0, with ms1_count 2 and msn_count 3.
        // Level 0 counts as MSn here, yet becomes the parent of the scans after it. The parent
        // must be updated after this step, or a level 0 scan would count itself.
        if (sl.level != 1) {
            if (last_parent >= 0) ++t->msms_count[last_parent];
            ++t->msn_count;
        } else {
            ++t->ms1_count;
        }
        if (sl.level <= 1) last_parent = s;
        t->scan_text[s] = std::string(sl.description.substr(0, kMsScanTextSize - 1));
        t->scan_mass_min[s] = sl.mass_min;
        t->scan_mass_max[s] = sl.mass_max;
        t->scan_points[s] = sl.points;
        if (profile) t->scan_extra[s] = sl.extra;
        ++s;
    }
    // Falls below the number of data lines when headers were rejected. The arrays keep their
    // larger size, so loops must run to scan_count and not to the size of a vector.
    t->scan_count = s;
    if (ms1_count) *ms1_count = t->ms1_count;
    if (msn_count) *msn_count = t->msn_count;
    if (scan_count) *scan_count = s;
    return 0;
}

int ms_ascii_read_scan_points(std::FILE* file, int profile, double step, std::vector<double>* masses,
                              std::vector<double>* intensities, int n) {
    // Each call uses up one data line from the current file position, so the caller places the
    // file first and then takes the scans in file order.
    if (!file || !masses || !intensities || n < 0) return -1;
    std::string line;
    if (!next_data_line(file, &line)) return -1;
    const auto f = split_fields(line);
    // The header fields that parse_scan_header reads are passed over: 8, or 9 with the extra value
    // of a profile run. After them come mass and intensity pairs, or intensities alone for
    // profiles.
    const std::size_t skip = profile ? 9 : 8;
    const std::size_t per_point = profile ? 1 : 2;
    // Checked before resizing, so a point count larger than the line supports allocates nothing.
    // Three points need 8 + 6 = 14 fields, or 9 + 3 = 12 in a profile run.
    if (f.size() < skip + per_point * static_cast<std::size_t>(n)) return -1;
    try {
        masses->resize(static_cast<std::size_t>(n));
        intensities->resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        // Profile masses come from the index alone: a step of 0.1 gives 0, 0.1, 0.2. They start at
        // zero, not at the scan's lowest mass.
        if (profile) {
            (*masses)[i] = i * step;
            if (!to_double(f[skip + i], &(*intensities)[i])) return -1;
        } else {
            // A field that is no number fails the whole scan; the vectors then already have their
            // new size and hold a mix of values.
            if (!to_double(f[skip + 2 * i], &(*masses)[i]) ||
                !to_double(f[skip + 2 * i + 1], &(*intensities)[i]))
                return -1;
        }
    }
    return 0;
}

// ================================================================ netCDF runs

int ms_cdf_get_attribute(int ncid, const char* variable, const char* name, std::string* text) {
    if (!name) return NC_ENOTATT;
    // Without a variable name the attribute is looked up among those of the file as a whole.
    int varid = NC_GLOBAL;
    if (variable) {
        const int status = netcdf_rt::nc_inq_varid(ncid, variable, &varid);
        if (status != NC_NOERR) return status;
    }
    auto get = [&](const std::string& att) -> int {
        std::size_t len = 0;
        int status = netcdf_rt::nc_inq_attlen(ncid, varid, att.c_str(), &len);
        if (status != NC_NOERR) return status;
        nc_type type = NC_NAT;
        status = netcdf_rt::nc_inq_atttype(ncid, varid, att.c_str(), &type);
        if (status != NC_NOERR) return status;
        // Numeric attributes are refused, since the text call below converts nothing.
        if (type != NC_CHAR) return NC_ECHAR;
        std::string value(len, '\0');
        if (len > 0) {
            status = netcdf_rt::nc_get_att_text(ncid, varid, att.c_str(), value.data());
            if (status != NC_NOERR) return status;
        }
        // The stored length may include a terminating zero, which would otherwise stay inside the
        // string and spoil comparisons.
        const std::size_t nul = value.find('\0');
        if (nul != std::string::npos) value.resize(nul);
        if (text) *text = value;
        return NC_NOERR;
    };
    int status = get(name);
    // Only a missing attribute leads to the second name, such as "test_ionization_mode" for
    // "ionization_mode"; one of the wrong type keeps its error. *text is unchanged on failure.
    if (status == NC_ENOTATT) status = get(std::string("test_") + name);
    return status;
}

namespace {

// The most scans the file can hold: its size over the bytes of one value of
// the largest of the per-scan variables. A variable that is missing or not of
// one dimension gives its netCDF status in *status; a file whose size is not
// known holds no scans.
std::size_t scans_the_file_holds(int ncid, int* status) {
    *status = NC_NOERR;
    std::size_t value_size = 0;
    for (const char* name : {"scan_acquisition_time", "point_count", "mass_range_min", "mass_range_max"}) {
        int varid = -1;
        int ndims = 0;
        nc_type type = NC_NAT;
        std::size_t size = 0;
        *status = netcdf_rt::nc_inq_varid(ncid, name, &varid);
        if (*status == NC_NOERR) *status = netcdf_rt::nc_inq_varndims(ncid, varid, &ndims);
        if (*status == NC_NOERR && ndims != 1) *status = NC_EINVALCOORDS;
        if (*status == NC_NOERR) *status = netcdf_rt::nc_inq_vartype(ncid, varid, &type);
        if (*status == NC_NOERR) *status = netcdf_rt::nc_inq_type(ncid, type, nullptr, &size);
        if (*status != NC_NOERR) return 0;
        value_size = std::max(value_size, size);
    }
    // An answer of 0 with a good status makes the caller refuse a run with any scans at all.
    if (value_size == 0) return 0;
    std::size_t length = 0;
    // The first call asks only for the length, which does not include the terminator, hence the
    // extra byte in the buffer.
    if (netcdf_rt::nc_inq_path(ncid, &length, nullptr) != NC_NOERR || length == 0 || length > 65536) return 0;
    std::string path(length + 1, '\0');
    if (netcdf_rt::nc_inq_path(ncid, &length, path.data()) != NC_NOERR) return 0;
    path.resize(std::strlen(path.c_str()));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size < 0) return 0;
    // With double values of 8 bytes, a file of 8,000 bytes allows at most 1,000 scans.
    return static_cast<std::size_t>(st.st_size) / value_size;
}

}  // namespace

int ms_cdf_read_scans(int ncid, MsScanTable* t, int* scan_count) {
    if (!t) return -1;
    int dimid = -1;
    std::size_t len = 0;
    int status = netcdf_rt::nc_inq_dimid(ncid, "scan_number", &dimid);
    if (status == NC_NOERR) status = netcdf_rt::nc_inq_dimlen(ncid, dimid, &len);
    if (status != NC_NOERR) {
        nc_message(status);
        return -1;
    }
    // The dimension length is just a number in the file's header, so it is held against the file
    // size before it decides how much memory is allocated.
    const std::size_t most = scans_the_file_holds(ncid, &status);
    if (status != NC_NOERR) {
        nc_message(status);
        return -1;
    }
    if (len > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2) || len > most) {
        msg_info("error reading LC-MS spectrum");
        return -1;
    }
    t->scan_count = static_cast<int>(len);
    if (ms_alloc_scan_arrays(t) != 0) {
        t->scan_count = 0;
        return out_of_memory();
    }
    const int n = t->scan_count;
    t->source = kMsSourceCdf;
    copy_text(t->ionisation, sizeof t->ionisation, "ESI");
    // read_vector fills the arrays sized above. The first bad status skips the remaining reads and
    // reaches the cleanup, which also zeroes scan_count so that nobody indexes the freed arrays.
    status = read_vector(ncid, "scan_acquisition_time", n, &t->scan_time, nullptr);
    if (status == NC_NOERR) status = read_vector(ncid, "point_count", n, nullptr, &t->scan_points);
    if (status == NC_NOERR) status = read_vector(ncid, "mass_range_min", n, &t->scan_mass_min, nullptr);
    if (status == NC_NOERR) status = read_vector(ncid, "mass_range_max", n, &t->scan_mass_max, nullptr);
    if (status != NC_NOERR) {
        nc_message(status);
        ms_free_buffers(t);
        t->scan_count = 0;
        return -1;
    }
    std::string units;
    if (ms_cdf_get_attribute(ncid, nullptr, "units", &units) == NC_NOERR &&
        lower(units).find("second") != std::string::npos) {
        // Seconds become minutes: 90 turns into 1.5. Without a "units" attribute that mentions
        // seconds the times stay as they are.
        for (double& x : t->scan_time) x *= 1.0 / 60.0;
    }
    // A missing attribute means positive, whereas one that is present without "pos" in it means
    // negative.
    char polarity = '+';
    std::string text;
    if (ms_cdf_get_attribute(ncid, nullptr, "ionization_polarity", &text) == NC_NOERR)
        polarity = lower(text).find("pos") != std::string::npos ? '+' : '-';
    for (int s = 0; s < n; ++s) {
        t->scan_polarity[s] = polarity;
        t->scan_row[s] = s;
        // point_count is later used as a length, so one negative value discards the whole table.
        if (t->scan_points[s] < 0) {
            msg_info("error reading LC-MS spectrum");
            ms_free_buffers(t);
            t->scan_count = 0;
            return -1;
        }
    }
    // All scans count as MS1, although scan_level keeps the 0 it got on allocation.
    t->ms1_count = n;
    t->msn_count = 0;
    if (scan_count) *scan_count = n;
    return 0;
}

// Finds the two peak variables and checks that both are one-dimensional. On failure it closes ncid
// itself, so the caller must neither use nor close it afterwards; an id still held by an NcFile
// would be closed a second time unless released.
int ms_read_mass_intensity(int ncid, int* mass_var, int* intensity_var) {
    int status = netcdf_rt::nc_inq_varid(ncid, "mass_values", mass_var);
    if (status == NC_NOERR) status = netcdf_rt::nc_inq_varid(ncid, "intensity_values", intensity_var);
    int ndims = 1;
    if (status == NC_NOERR) status = netcdf_rt::nc_inq_varndims(ncid, *mass_var, &ndims);
    if (status == NC_NOERR && ndims != 1) status = NC_EINVALCOORDS;
    if (status == NC_NOERR) status = netcdf_rt::nc_inq_varndims(ncid, *intensity_var, &ndims);
    if (status == NC_NOERR && ndims != 1) status = NC_EINVALCOORDS;
    if (status != NC_NOERR) {
        netcdf_rt::nc_close(ncid);
        nc_message(status);
        return -1;
    }
    return 0;
}

// Reads n values from index first of both variables. The answer is a netCDF status, not the -1 of
// the functions around it, so it must be compared with NC_NOERR.
int ms_cdf_read_scan_points(int ncid, int mass_var, int intensity_var, std::vector<double>* masses,
                            std::vector<double>* intensities, std::int64_t first, int n) {
    // An empty scan succeeds without touching the vectors, which may still hold the points of the
    // scan before; the caller must go by n.
    if (n == 0) return NC_NOERR;
    if (!masses || !intensities || n < 0 || first < 0) return NC_EEDGE;
    int ndims = 0;
    for (int var : {mass_var, intensity_var}) {
        const int status = netcdf_rt::nc_inq_varndims(ncid, var, &ndims);
        if (status != NC_NOERR) return status;
        if (ndims != 1) return NC_EINVALCOORDS;
    }
    try {
        masses->resize(static_cast<std::size_t>(n));
        intensities->resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return NC_ENOMEM;
    }
    const std::size_t start[1] = {static_cast<std::size_t>(first)};
    const std::size_t count[1] = {static_cast<std::size_t>(n)};
    int status = netcdf_rt::nc_get_vara_double(ncid, mass_var, start, count, masses->data());
    if (status == NC_NOERR) status = netcdf_rt::nc_get_vara_double(ncid, intensity_var, start, count, intensities->data());
    return status;
}

int ms_read_scan_table(int kind, std::FILE* ascii, int ncid, MsScanTable* t, int* ms1_count, int* msn_count,
                       int* scan_count) {
    int rc = -1;
    // A local count lets the test for an empty run below work even when the caller passes no
    // scan_count.
    int count = 0;
    if (t) {
        if (kind == kMsKindAscii) {
            rc = ms_ascii_read_scans(ascii, t, ms1_count, msn_count, &count);
        } else if (kind == kMsKindCdf) {
            rc = ms_cdf_read_scans(ncid, t, &count);
            if (rc == 0) {
                // The netCDF reader reports only its total, so the MS1 and MSn counts are filled
                // in here.
                if (ms1_count) *ms1_count = count;
                if (msn_count) *msn_count = 0;
            }
        }
    }
    if (scan_count) *scan_count = count;
    // An unknown kind, a null table, a failed read and a run without scans all end here, so
    // callers never get 0 with an empty table.
    if (rc != 0 || count < 1) {
        msg_info("file does not contain MS spectra");
        return -1;
    }
    return 0;
}

// ================================================================ file information

namespace {

// Looks at the first line only and divides it at commas alone, unlike split_fields, so spaces stay
// inside a field. Polarity and mode are the second and third fields, as in parse_scan_header. An
// empty file still succeeds, with mode "ESI" and no polarity.
int ascii_file_info(const char* name, std::string* mode, std::string* polarity) {
    if (mode) *mode = "ESI";
    if (polarity) polarity->clear();
    FilePtr f(std::fopen(name, "r"), &std::fclose);
    if (!f) return -1;
    std::string line;
    if (!read_line(f.get(), &line)) return 0;
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ',') ++i;
        if (i >= line.size()) break;
        std::size_t j = line.find(',', i);
        if (j == std::string::npos) j = line.size();
        fields.push_back(line.substr(i, j - i));
        i = j;
    }
    if (polarity && fields.size() > 1) *polarity = fields[1];
    if (mode && fields.size() > 2) *mode = fields[2];
    return 0;
}

}  // namespace

// Any output may be null. Text runs give only mode and polarity and clear the others. XML files
// and unknown names answer -1 and leave the outputs untouched.
int ms_read_file_info(const char* name, std::string* title, std::string* experiment_type,
                      std::string* internal_id, std::string* external_id, std::string* mode,
                      std::string* polarity, std::string* separation_type) {
    const int kind = ms_file_kind(name);
    if (kind == kMsKindAscii) {
        for (std::string* s : {title, experiment_type, internal_id, external_id, separation_type})
            if (s) s->clear();
        return ascii_file_info(name, mode, polarity);
    }
    if (kind != kMsKindCdf) return -1;
    NcFile nc;
    if (netcdf_rt::nc_open(name, NC_NOWRITE, &nc.id) != NC_NOERR) {
        // Keeps the destructor from closing an id that was never opened.
        nc.id = -1;
        return -1;
    }
    // A missing attribute leaves an empty string and is not a failure, so 0 only means that the
    // file could be opened.
    auto get = [&](std::string* out, const char* att) {
        if (!out) return;
        out->clear();
        (void)ms_cdf_get_attribute(nc.id, nullptr, att, out);
    };
    get(title, "experiment_title");
    get(experiment_type, "experiment_type");
    get(internal_id, "internal_sample_id");
    get(external_id, "external_sample_id");
    get(mode, "ionization_mode");
    get(polarity, "ionization_polarity");
    get(separation_type, "separation_experiment_type");
    return 0;
}

int ms_get_polarity(const char* data_file) {
    if (!data_file) return 0;
    // strip_companion_suffix works on a char buffer in place, so it gets a writable copy with its
    // terminator.
    std::vector<char> name(data_file, data_file + std::strlen(data_file) + 1);
    strip_companion_suffix(name.data(), "2rr");
    std::string polarity;
    if (ms_read_file_info(name.data(), nullptr, nullptr, nullptr, nullptr, nullptr, &polarity, nullptr) != 0)
        return 0;
    // Only the first character decides: "Positive" gives 1 and "negative" gives -1. No text, or a
    // file that can't be read, gives 0.
    return polarity.empty() ? 0 : ms_polarity_sign(polarity[0]);
}

int ms_polarity_sign(char c) {
    switch (c) {
        case '+':
        case 'P':
        case 'p':
            return 1;
        case '-':
        case 'N':
        case 'n':
            return -1;
        default:
            return 0;
    }
}

// ================================================================ "pars" companion

std::string ms_scan_table_path(const char* data_path) {
    std::string path = data_path ? data_path : "";
    // file points into path, so it must not be used once path has been replaced below.
    std::string_view file(path);
    const std::size_t sep = file.find_last_of("/\\");
    if (sep != std::string_view::npos) file = file.substr(sep + 1);
    // The pars file is named after the 2rr file, except for a file called "1rm", which has its
    // own. The search for ".2rr" covers the whole path, folders included.
    if (path.find(".2rr") == std::string::npos && file != "1rm") path = make_companion_name(path, "2rr");
    return make_companion_name(path, "pars");
}

// Builds the whole text in memory and writes it in one call. The order is three counts,
// ionisation, spectrum type, nine lists with one line each, then one description line per scan.
// ms_read_scan_table_file finds values by this order alone, so a new line has to be added to both.
std::int64_t ms_write_scan_table(const DataSetMSView* ms) {
    if (!ms || !ms->header || !ms->scans) return -1;
    const MsScanTable& t = *ms->scans;
    const int n = t.scan_count;
    // Only scan_time is measured against n; the other lists rely on ms_alloc_scan_arrays having
    // given them the same length.
    if (n < 0 || static_cast<std::size_t>(n) > t.scan_time.size()) return -1;
    std::string out;
    char buf[64];
    auto put_int = [&](int v, const char* tail) {
        std::snprintf(buf, sizeof buf, "%d%s", v, tail);
        out += buf;
    };
    // Six decimals are kept, so 1.23456789 comes back as 1.234568.
    auto put_f = [&](double v, const char* tail) {
        std::snprintf(buf, sizeof buf, "%f%s", v, tail);
        out += buf;
    };
    put_int(n, "\n");
    put_int(t.ms1_count, "\n");
    put_int(t.msn_count, "\n");
    out += std::string_view(t.ionisation, strnlen(t.ionisation, sizeof t.ionisation));
    out += '\n';
    put_int(t.spectrum_type, "\n");
    auto list_f = [&](const std::vector<double>& v) {
        for (int s = 0; s < n; ++s) put_f(v[s], ", ");
        out += '\n';
    };
    auto list_i = [&](const std::vector<int>& v) {
        for (int s = 0; s < n; ++s) put_int(v[s], ", ");
        out += '\n';
    };
    list_f(t.scan_time);
    for (int s = 0; s < n; ++s) {
        const char c = t.scan_polarity[s];
        // A line break written here would split the polarity line and shift every line after it.
        out += (c == 0 || c == '\n' || c == '\r') ? ' ' : c;
        out += ", ";
    }
    out += '\n';
    list_i(t.scan_level);
    list_i(t.scan_row);
    list_i(t.msms_count);
    list_f(t.scan_mass_min);
    list_f(t.scan_mass_max);
    list_i(t.scan_points);
    list_f(t.scan_extra);
    for (int s = 0; s < n; ++s) {
        std::string d = s < static_cast<int>(t.scan_text.size()) ? t.scan_text[s] : std::string();
        // Each description must stay on one line, because the reader takes exactly one line per
        // scan.
        std::replace(d.begin(), d.end(), '\n', ' ');
        std::replace(d.begin(), d.end(), '\r', ' ');
        out += d;
        out += '\n';
    }
    out += '\n';
    const std::string name = ms_scan_table_path(ms->header->path);
    return io_write_data_file(nullptr, name.c_str(), std::as_bytes(std::span(out.data(), out.size())),
                              static_cast<std::int64_t>(out.size()), 1);
}

// Finds the file through ms->header->path, which must be set before the call.
int ms_read_scan_table_file(DataSetMSView* ms) {
    if (!ms || !ms->header || !ms->scans) return -1;
    MsScanTable& t = *ms->scans;
    const std::string name = ms_scan_table_path(ms->header->path);
    FilePtr f(std::fopen(name.c_str(), "r"), &std::fclose);
    // A file that can't be opened leaves the table as it was; failures further down empty it.
    if (!f) {
        file_error("can not read parameter information from file", name.c_str());
        return -1;
    }
    std::string line;
    auto fail = [&]() {
        ms_free_buffers(&t);
        t.scan_count = 0;
        return -1;
    };
    int counts[3] = {};
    for (int& c : counts) {
        if (!read_line(f.get(), &line)) return fail();
        const auto fields = split_fields(line);
        if (fields.empty() || !to_int(fields[0], &c)) return fail();
    }
    // Every scan takes a line of the file: a count beyond its size is false.
    struct stat st {};
    if (counts[0] < 1 || ::fstat(fileno(f.get()), &st) != 0 || counts[0] > st.st_size) return fail();
    t.scan_count = counts[0];
    if (ms_alloc_scan_arrays(&t) != 0) {
        t.scan_count = 0;
        return -1;
    }
    t.ms1_count = counts[1];
    t.msn_count = counts[2];
    const int n = t.scan_count;
    if (!read_line(f.get(), &line)) return fail();
    {
        // str_clean_line edits a terminated buffer in place, so the line is copied first.
        std::vector<char> text(line.begin(), line.end());
        text.push_back('\0');
        str_clean_line(text.data());
        copy_text(t.ionisation, sizeof t.ionisation, text.data());
    }
    if (!read_line(f.get(), &line)) return fail();
    {
        const auto fields = split_fields(line);
        if (fields.empty() || !to_int(fields[0], &t.spectrum_type)) return fail();
    }
    // Reads the next line as one value per scan. A shorter line leaves the remaining scans at the
    // zeros from allocation, and surplus fields are ignored, but a line without fields fails the
    // load.
    auto list = [&](auto&& store) -> bool {
        if (!read_line(f.get(), &line)) return false;
        const auto fields = split_fields(line);
        if (fields.empty()) return false;
        const int m = std::min<int>(n, static_cast<int>(fields.size()));
        for (int s = 0; s < m; ++s) store(s, fields[s]);
        return true;
    };
    auto dbl = [](std::vector<double>& v) {
        return [&v](int s, std::string_view x) {
            // One unreadable number becomes 0 instead of failing the file.
            if (!to_double(x, &v[s])) v[s] = 0.0;
        };
    };
    auto num = [](std::vector<int>& v) {
        return [&v](int s, std::string_view x) {
            if (!to_int(x, &v[s])) v[s] = 0;
        };
    };
    if (!list(dbl(t.scan_time))) return fail();
    if (!list([&](int s, std::string_view x) { t.scan_polarity[s] = x[0]; })) return fail();
    // Every call takes the next line, and || evaluates from left to right, so the order of these
    // calls is the order of the lines in the file.
    if (!list(num(t.scan_level)) || !list(num(t.scan_row)) || !list(num(t.msms_count)) ||
        !list(dbl(t.scan_mass_min)) || !list(dbl(t.scan_mass_max)) || !list(num(t.scan_points)) ||
        !list(dbl(t.scan_extra)))
        return fail();
    for (int s = 0; s < n; ++s) {
        // Descriptions missing at the end are tolerated: those scans keep an empty text, while a
        // blank line that was read becomes "-".
        if (!read_line(f.get(), &line)) break;
        std::vector<char> text(line.begin(), line.end());
        text.push_back('\0');
        str_clean_line(text.data());
        std::string d(text.data());
        if (d.size() > kMsScanTextSize - 1) d.resize(kMsScanTextSize - 1);
        t.scan_text[s] = d.empty() ? "-" : d;
    }
    std::string_view file(ms->header->path, strnlen(ms->header->path, sizeof ms->header->path));
    const std::size_t sep = file.find_last_of("/\\");
    if (sep != std::string_view::npos) file = file.substr(sep + 1);
    // For other names source keeps the value it had before the call, since the file does not store
    // it.
    if (file == "1rm") t.source = kMsSourceSingle;
    return 0;
}

int ms_params_load_copy(const SpectrumHeader* header, DataSetMSView* ms) {
    if (!header || !ms || !ms->header || !ms->scans) return -1;
    // The table goes back to its defaults first, so that fields the pars file lacks, such as
    // source, do not survive from an earlier run.
    ms_free_buffers(ms->scans);
    *ms->scans = MsScanTable{};
    // Must come before the read, which takes the file name from this header. The two may be the
    // same object.
    if (ms->header != header) *ms->header = *header;
    return ms_read_scan_table_file(ms);
}

// Looks for a finished conversion of the run. 0 means that it was found and loaded into header and
// ms->scans. -1 means that it has to be made; the name outputs then say where, except when a
// required argument was null.
int ms_find_converted(const char* ms_name, SpectrumHeader* header, DataSetMSView* ms, std::string* data_name,
                      std::string* work_name, std::string* header_name, std::string* msms_name, int dimension) {
    if (!ms_name || !header || !ms || !ms->scans) return -1;
    const std::string ext = dimension == 1 ? ".1r" : ".2rr";
    const std::string data = std::string(ms_name) + ext;
    const std::string fb = make_companion_name(data, "fb");
    std::string candidate = data;
    // A 2D data file that is absent may still exist under its "cpr" companion name; that one is
    // then tested and returned as work_name.
    if (dimension != 1 && file_exists(data.c_str()) != 0) candidate = make_companion_name(data, "cpr");
    const std::string msms = make_companion_name(data, "msms");
    auto set_new = [&]() {
        if (data_name) *data_name = data;
        if (work_name) *work_name = data;
        if (header_name) *header_name = fb;
        if (msms_name) *msms_name = msms;
        return -1;
    };
    if (file_exists(candidate.c_str()) != 0 || file_exists(fb.c_str()) != 0) return set_new();
    if (dimension != 1) {
        const std::string msms_cpr = make_companion_name(msms, "cpr");
        if (file_exists(msms_cpr.c_str()) == 0) {
            ::unlink(msms_cpr.c_str());
            return set_new();
        }
    }
    // A longer path would be cut when copied into the header, and the pars file would then be
    // sought under a wrong name.
    if (data.size() >= sizeof header->path) return set_new();
    // ms may come without a header of its own; the caller's header then takes its place for the
    // read.
    DataSetMSView view{ms->header ? ms->header : header, ms->msms_header, ms->scans};
    str_copy_n(view.header->path, data.c_str(), sizeof view.header->path);
    if (ms_read_scan_table_file(&view) != 0) return set_new();
    header->DataTypeCode = kDataMs;
    // By now the path, the type code and the scan table have been overwritten, so after -1 the
    // caller can't count on their old contents.
    if (fb_read(header, data.c_str()) != 0) return set_new();
    if (ms->header && ms->header != header) *ms->header = *header;
    if (data_name) *data_name = data;
    if (work_name) *work_name = candidate;
    if (header_name) *header_name = fb;
    if (msms_name) *msms_name = make_companion_name(msms, "cpr");
    return 0;
}

// ================================================================ XML peak lists

int ms_read_xml_peak_file(const char* name, std::span<MsPeakEntry> peaks, int* count) {
    if (count) *count = 0;
    if (!name) return -1;
    // Negative means that the path can't be used, 0 a plain file, and anything else a folder that
    // is searched for XML files.
    const int dir = path_is_directory(name);
    if (dir < 0) return -1;
    // Limits the count to the buffer the caller gave and to kMsPeakBufferMax before it is narrowed
    // to int.
    const int capacity = static_cast<int>(std::min<std::size_t>(peaks.size(), kMsPeakBufferMax));
    if (dir == 0) return read_ms_xml_peaks(name, peaks.data(), count, capacity);
    std::vector<std::string> found;
    (void)io_list_dir_pattern(name, "*.xml", &found, -1, kListFiles);
    // A folder without XML files answers 1, which lets callers tell it from the -1 of a failure.
    if (found.empty()) return 1;
    std::string chosen = found[0];
    // Only the first name found is used, or the second when the first is SampleInfo.xml, which is
    // not taken as a peak list; if that is the only file, the call fails. Further files are
    // ignored.
    if (chosen == "SampleInfo.xml") {
        if (found.size() < 2) return -1;
        chosen = found[1];
    }
    const std::string path = std::string(name) + "/" + chosen;
    return read_ms_xml_peaks(path.c_str(), peaks.data(), count, capacity);
}
