#include "data/korv_par_lib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "data/fb_lib.h"
#include "data/par/getpar.h"
#include "data/par/parutil.h"
#include "data/par/ptable.h"
#include "data/par/putpar.h"
#include "toolkit/err_lib.h"
#include "platform/file_replace.h"
#include "toolkit/prompts.h"

namespace {

constexpr int kIoRead = 4;        // "Reading from this file failed."
constexpr int kIoWrite = 5;       // "Writing to this file failed."
constexpr int kIoNcProc = 11;     // "Can't read NC_PROC parameter, will set it to 0."

bool exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool is_sep(char c) { return c == '/' || c == '\\'; }

bool copy_out(const std::string& s, char* out, std::size_t size) {
    if (!out || size == 0 || s.size() >= size) return false;
    std::memcpy(out, s.c_str(), s.size() + 1);
    return true;
}

std::string procs_path(const char* data_path) {
    char buf[4096];
    if (par_procs_path(data_path, buf, sizeof buf) != 0) return {};
    return buf;
}

std::string next_path(const std::string& path) {
    char buf[4096];
    if (!copy_out(path, buf, sizeof buf) || par_next_procs_path(buf, sizeof buf) != 0) return {};
    return buf;
}

std::string acqu_path(const char* data_path, int n) {
    char buf[4096];
    if (par_acqu_path(data_path, buf, sizeof buf, n) != 0) return {};
    return buf;
}

double number(const ParameterTable& t, const char* name) {
    double v = 0;
    ptable_get_number(t, name, &v);
    return v;
}

std::string text(const ParameterTable& t, const char* name) {
    std::string v;
    ptable_get_text(t, name, &v);
    return v;
}

// A class read that found something.
bool read_class(const std::string& path, const char* what, ParameterTable& t) {
    return !path.empty() && getpar(path.c_str(), what, t) > 0;
}

// The processing class of a data set's procs into t, with the path read
// (or tried) in *path: the file par_procs_path names, found without looking
// first. The lower-case name is read; the upper-case name of other systems
// only when the lower-case one does not exist.
bool read_procs_class(const char* data_path, ParameterTable& t, std::string* path) {
    const std::string data = data_path ? data_path : "";
    std::size_t cut = data.size();
    while (cut > 0 && !is_sep(data[cut - 1])) --cut;
    if (cut == 0) {
        *path = "procs";
        return read_class(*path, "$PROC", t);
    }
    const std::string dir = data.substr(0, cut);
    *path = dir + "procs";
    if (path->size() >= 4096) {  // longer than any path par_procs_path gives
        path->clear();
        return false;
    }
    const int rc = getpar(path->c_str(), "$PROC", t);
    if (rc > 0) return true;
    if (rc == kParErrSystem && errno == ENOENT && exists(dir + "PROCS")) {
        *path = dir + "PROCS";
        return read_class(*path, "$PROC", t);
    }
    return false;
}

// A parameter of the table as an integer in lo..hi; false (out untouched)
// for a value outside it, so that no out-of-range value is ever cast.
template <typename T>
bool number_in(const ParameterTable& t, const char* name, double lo, double hi, T* out) {
    const double v = number(t, name);
    if (!(v >= lo && v <= hi)) return false;
    *out = static_cast<T>(v);
    return true;
}

constexpr double kInt32Low = -2147483648.0;
constexpr double kInt32High = 2147483647.0;

// A display or mode value of the table held to the range of its field
// (0 for a value that is not a number).
template <typename T>
T number_clamped(const ParameterTable& t, const char* name, double lo, double hi) {
    const double v = number(t, name);
    if (!(v == v)) return T{0};
    return static_cast<T>(v < lo ? lo : v > hi ? hi : v);
}

// Byte order and intensity exponent of the table; false when either is not
// one the data files can have (BYTORDP 0 or 1, NC_proc -64..64).
bool order_and_exponent_from(const ParameterTable& t, SpectrumHeader* h) {
    const double order = number(t, "BYTORDP");
    if (order != 0.0 && order != 1.0) return false;
    h->BYTORDP = order == 1.0 ? 1u : 0u;
    return number_in(t, "NC_proc", -64.0, 64.0, &h->NC_proc);
}

// Axis values of the table into axis a of the header; false when SI or XDIM
// is not a 32-bit integer.
bool axis_from(const ParameterTable& t, SpectrumHeader* h, int a) {
    const double sf = number(t, "SF");
    const double width = sf != 0.0 ? number(t, "SW_p") / sf : 0.0;
    if (!number_in(t, "SI", kInt32Low, kInt32High, &h->SI[a])) return false;
    if (!number_in(t, "XDIM", kInt32Low, kInt32High, &h->XDIM[a])) return false;
    h->width[a] = static_cast<float>(width);
    h->low_edge[a] = static_cast<float>(number(t, "OFFSET") - width);
    h->SF[a] = static_cast<float>(sf);
    return true;
}

// Axis a of the header into the table. Values of the file that give the
// header's values again are kept as they are, so that an unchanged axis is
// written back without the header's float rounding.
void axis_into(ParameterTable& t, const SpectrumHeader* h, int a) {
    const double old_sf = number(t, "SF");
    const double old_width = old_sf != 0.0 ? number(t, "SW_p") / old_sf : 0.0;
    const double old_low = number(t, "OFFSET") - old_width;
    ptable_set_number(t, "SI", h->SI[a]);
    ptable_set_number(t, "XDIM", h->XDIM[a]);
    const bool same_sf = static_cast<float>(old_sf) == h->SF[a];
    const bool same_axis = same_sf && static_cast<float>(old_width) == h->width[a] &&
                           static_cast<float>(old_low) == h->low_edge[a];
    if (!same_sf) ptable_set_number(t, "SF", h->SF[a]);
    if (!same_axis) {
        ptable_set_number(t, "SW_p", static_cast<double>(h->width[a]) * h->SF[a]);
        ptable_set_number(t, "OFFSET", static_cast<double>(h->low_edge[a]) + h->width[a]);
    }
    ptable_set_number(t, "BYTORDP", h->BYTORDP);
}

// The processing class of axis a into path, starting from the file's own
// values (or the defaults for a new file). ft_mod < 0 leaves FT_mod.
int write_axis(const std::string& path, const SpectrumHeader* h, int a, int ft_mod) {
    ParameterTable t = ptable_program_defaults();
    if (exists(path)) getpar(path.c_str(), "$PROC", t);
    axis_into(t, h, a);
    if (ft_mod >= 0) ptable_set_number(t, "FT_mod", ft_mod);
    return putpar(path.c_str(), "$PROC", t);
}

// One parameter of a fresh table into path (the rest of the file is kept).
int write_one(const std::string& path, const char* name, double value) {
    ParameterTable t = ptable_program_defaults();
    ptable_set_number(t, name, value);
    const int rc = path.empty() ? -1 : putpar(path.c_str(), name, t);
    if (rc < 0) {
        error_io(kIoWrite, path.c_str(), 2);
        return -1;
    }
    return 0;
}

int read_text_record(const char* data_path, int report, const char* name, std::string* out) {
    const std::string acqus = acqu_path(data_path, 1);
    ParameterTable t = ptable_program_defaults();
    ptable_set_text(t, name, "");
    if (acqus.empty() || getpar(acqus.c_str(), name, t) < 1) {
        if (report) error_io(kIoRead, acqus.c_str(), 0);
        return -1;
    }
    if (out) *out = text(t, name);
    return 0;
}

}  // namespace

// --- paths ----------------------------------------------------------------------------

int par_procs_path(const char* data_path, char* out, std::size_t size) {
    const std::string path = data_path ? data_path : "";
    std::size_t cut = path.size();
    while (cut > 0 && !is_sep(path[cut - 1])) --cut;
    if (cut == 0) return copy_out("procs", out, size) ? 0 : -1;
    const std::string dir = path.substr(0, cut);
    std::string name = dir + "procs";
    // Upper-case names of other systems; a new file is always "procs".
    if (!exists(name) && exists(dir + "PROCS")) name = dir + "PROCS";
    return copy_out(name, out, size) ? 0 : -1;
}

int par_next_procs_path(char* path, std::size_t size) {
    if (!path) return -1;
    std::string p = path;
    std::size_t cut = p.size();
    while (cut > 0 && !is_sep(p[cut - 1])) --cut;
    const std::string dir = p.substr(0, cut);
    std::string name = p.substr(cut);
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    char digit;
    if (lower == "procs")
        digit = '2';
    else if (lower == "proc2s")
        digit = '3';
    else if (lower == "proc3s")
        digit = '4';
    else
        return -1;
    const std::string prefix = name.substr(0, 4);  // "proc" as spelled
    const std::string candidates[] = {prefix + digit + "s", prefix + digit + "S",
                                      std::string("proc") + digit + "s",
                                      std::string("PROC") + digit + "S"};
    std::string next = dir + "proc" + digit + "s";
    for (const std::string& c : candidates) {
        if (exists(dir + c)) {
            next = dir + c;
            break;
        }
    }
    return copy_out(next, path, size) ? 0 : -1;
}

int par_acqu_path(const char* data_path, char* out, std::size_t size, int n) {
    const std::string file = n <= 1 ? "acqus" : "acqu" + std::to_string(n) + "s";
    auto up = [](std::string p) {
        std::size_t end = p.size();
        while (end > 1 && is_sep(p[end - 1])) --end;
        while (end > 0 && !is_sep(p[end - 1])) --end;
        if (end == 0) return p;
        while (end > 1 && is_sep(p[end - 1])) --end;
        return p.substr(0, end);
    };
    const std::string path = data_path ? data_path : "";
    std::string expno = up(up(up(path)));
    std::string name = expno + "/" + file;
    if (!exists(name)) name = up(path) + "/" + file;
    return copy_out(name, out, size) ? 0 : -1;
}

// --- processing parameters ---------------------------------------------------------------

int par_read_procs(SpectrumHeader* h) { return par_read_procs(h, nullptr); }

int par_read_procs(SpectrumHeader* h, int* procs_nc_proc) {
    if (!h) return -1;
    const int dim = h->dim_code;
    if (dim != 1 && dim != 2 && dim != 4 && dim != 8) return -1;
    // The table of this thread, kept from call to call: a header is read for
    // every spectrum of a series, and a fresh table is a large allocation.
    thread_local ParameterTable t;
    ptable_assign_program_defaults(t);
    ptable_set_number(t, "BYTORDP", 0);
    std::string path;
    if (!read_procs_class(h->path, t, &path)) {
        if (dim == 2) error_io(kIoRead, path.c_str(), 0);
        return -1;
    }
    // A value no data file can have is refused like an unreadable file.
    auto refuse = [dim](const std::string& name) {
        if (dim == 2) error_io(kIoRead, name.c_str(), 0);
        return -1;
    };
    const int last = dim == 1 ? 0 : dim == 2 ? 1 : dim == 4 ? 2 : 3;
    if (!axis_from(t, h, last) || !order_and_exponent_from(t, h)) return refuse(path);
    if (procs_nc_proc) *procs_nc_proc = h->NC_proc;
    if (dim == 1) {
        h->SI[1] = h->SI[0];
        h->XDIM[1] = h->XDIM[0];
        h->width[1] = h->width[0];
        h->low_edge[1] = h->low_edge[0];
        h->SF[1] = h->SF[0];
        h->YMAX_p = number_clamped<int32_t>(t, "YMAX_p", kInt32Low, kInt32High);
        h->YMIN_p = number_clamped<int32_t>(t, "YMIN_p", kInt32Low, kInt32High);
        return 0;
    }
    for (int a = last - 1; a >= 0; --a) {
        path = next_path(path);
        if (!read_class(path, "$PROC", t)) return -1;
        if (!axis_from(t, h, a)) return refuse(path);
        if (dim == 2) {
            h->FT_mod = number_clamped<uint32_t>(t, "FT_mod", 0.0, 4294967295.0);
            if (!number_in(t, "NC_proc", -64.0, 64.0, &h->NC_proc)) return refuse(path);
            if (h->FT_mod == 0) h->width[0] = h->low_edge[0] = static_cast<float>(h->SI[0]);
        }
    }
    return 0;
}

int par_write_procs(SpectrumHeader* h) {
    if (!h) return -1;
    return write_axis(procs_path(h->path), h, 0, -1);
}

int par_write_procs_2d(SpectrumHeader* h) {
    if (!h) return -1;
    const std::string procs = procs_path(h->path);
    const int first = write_axis(procs, h, 1, 6);
    const int second = write_axis(next_path(procs), h, 0, 6);
    return first < 0 ? first : second;
}

int par_write_xdim(SpectrumHeader* h) {
    if (!h) return -1;
    const std::string procs = procs_path(h->path);
    if (exists(procs) && write_one(procs, "XDIM", h->XDIM[1]) < 0) return -1;
    const std::string proc2s = next_path(procs);
    if (exists(proc2s) && write_one(proc2s, "XDIM", h->XDIM[0]) < 0) return -1;
    return 0;
}

int par_update_offset(SpectrumHeader* h, int edit_first, int* answer) {
    if (!h) return -1;
    if (edit_first && !prompt_edit_spectrum_calibration(h)) return -1;
    if (answer) {
        if (!prompt_yes_no("update parameter files on disk ?")) {
            *answer = 0;
            return -1;
        }
        *answer = 1;
    }
    auto offset = [h](int a) { return static_cast<double>(h->low_edge[a]) + h->width[a]; };
    const std::string procs = procs_path(h->path);
    if (h->dim_code == 1) {
        if (write_one(procs, "OFFSET", offset(0)) < 0) return -1;
    } else if (h->dim_code == 2) {
        if (write_one(procs, "OFFSET", offset(1)) < 0) return -1;
        if (write_one(next_path(procs), "OFFSET", offset(0)) < 0) return -1;
    } else if (h->dim_code == 4 || h->dim_code == 16 || h->dim_code == 8) {
        // 4D data sets keep their calibration in proc4s as well; without it
        // the next read would rebuild the header from the old files.
        const int axes = h->dim_code == 8 ? 4 : 3;
        std::string path = procs;
        for (int a = axes - 1; a >= 0; --a) {
            if (write_one(path, "OFFSET", offset(a)) < 0) return -1;
            path = next_path(path);
        }
    }
    return fb_write(h);
}

int par_write_nc_proc(SpectrumHeader* h) {
    if (!h) return -1;
    return write_one(procs_path(h->path), "NC_proc", h->NC_proc);
}

int par_read_nc_proc(SpectrumHeader* h, int* nc_out) {
    if (!h) return -1;
    if (!std::strchr(h->path, '/') && !std::strchr(h->path, '\\')) {
        h->NC_proc = 0;
        return -1;
    }
    if (nc_out) *nc_out = 0;
    const std::string procs = procs_path(h->path);
    if (!exists(procs)) {
        h->NC_proc = 0;
        return 0;
    }
    ParameterTable t = ptable_program_defaults();
    if (!read_class(procs, "$PROC", t) || !number_in(t, "NC_proc", -64.0, 64.0, &h->NC_proc)) {
        error_io(kIoNcProc, procs.c_str(), -1);
        h->NC_proc = 0;
        return -1;
    }
    if (nc_out) *nc_out = h->NC_proc;
    return 0;
}

// --- acquisition parameters --------------------------------------------------------------

int par_read_acqu_info(const char* data_path, int report, std::string* nucleus1,
                       std::string* nucleus2, std::string* nucleus3, std::string* nucleus4) {
    std::string* outs[4] = {nucleus1, nucleus2, nucleus3, nucleus4};
    const std::string acqus = acqu_path(data_path, 1);
    ParameterTable t = ptable_program_defaults();
    for (const char* n : {"NUC1", "NUC2", "NUC3", "NUC4"}) ptable_set_text(t, n, "unknown");
    if (!read_class(acqus, "$ACQU", t)) {
        for (std::string* o : outs)
            if (o) o->clear();
        if (report) error_io(kIoRead, acqus.c_str(), 0);
        return 0;
    }
    if (!text(t, "NUC1").empty()) {
        const char* names[4] = {"NUC1", "NUC2", "NUC3", "NUC4"};
        for (int i = 0; i < 4; ++i)
            if (outs[i]) *outs[i] = text(t, names[i]);
        return 0;
    }
    if (outs[0]) *outs[0] = text(t, "NUCLEUS");
    for (int k = 2; k <= 4; ++k) {
        if (!outs[k - 1]) continue;
        ptable_set_text(t, "NUCLEUS", "");
        *outs[k - 1] = read_class(acqu_path(data_path, k), "$ACQU", t) ? text(t, "NUCLEUS")
                                                                        : "unknown";
    }
    return 0;
}

int par_read_solvent(const char* data_path, int report, std::string* out) {
    return read_text_record(data_path, report, "SOLVENT", out);
}

int par_read_pulprog(const char* data_path, int report, std::string* out) {
    return read_text_record(data_path, report, "PULPROG", out);
}

int par_read_acqu(const char* data_path, int report, double* d, int n_d, double* p, int n_p,
                  int* td, double* dwell) {
    const std::string acqus = acqu_path(data_path, 1);
    ParameterTable t = ptable_program_defaults();
    if (!read_class(acqus, "$ACQU", t)) {
        if (report) error_io(kIoRead, acqus.c_str(), 0);
        return -1;
    }
    const double hz = 2.0 * number(t, "SW") * number(t, "SFO1");
    if (dwell) *dwell = hz != 0.0 ? 1.0 / hz : 0.0;
    if (td) *td = static_cast<int>(number(t, "TD"));
    if (d && n_d > 0) ptable_get_array(t, "D", std::span<double>(d, std::min(n_d, 64)));
    if (p && n_p > 0) ptable_get_array(t, "P", std::span<double>(p, std::min(n_p, 64)));
    return 0;
}

int par_sf_minus_bf1(SpectrumHeader* h, float* out) {
    if (out) *out = 0.0f;
    if (!h) return -1;
    ParameterTable t = ptable_program_defaults();
    const std::string procs = procs_path(h->path);
    if (procs.empty() || getpar(procs.c_str(), "SF", t) < 1) {
        msg_info("Can't read SF from procs");
        return -1;
    }
    const std::string acqus = acqu_path(h->path, 1);
    if (acqus.empty() || getpar(acqus.c_str(), "BF1", t) < 1) {
        msg_info("Can't read BF1 from acqus");
        return -1;
    }
    const double sf = number(t, "SF"), bf1 = number(t, "BF1");
    if (out) *out = static_cast<float>(sf - bf1);
    std::printf("path = %s, sf = %f, bf1 = %f\n", acqus.c_str(), sf, bf1);
    std::fflush(stdout);
    return 0;
}

int write_title_file(const char* directory, const char* text) {
    if (!directory || !*directory) return -1;
    const std::string path = std::string(directory) + "/title";
    return replace_file_atomically(path, std::string_view(text ? text : "")) == 0 ? 0 : -1;
}
