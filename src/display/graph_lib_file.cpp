// The plot-object directory of a point display: pdsp_file.npoints (header
// values), pdsp_file.pdsp (point blocks) and pdsp_file.fb (axis header).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_base_2.h"
#include "display/graph_lib.h"
#include "platform/file_replace.h"
#include "toolkit/err_lib.h"

namespace {

constexpr const char kPdspVersion[] = "$##050511";
constexpr const char kPdspName[] = "pdsp_file";
// Upper end of the point count accepted from a file; the load checks it before it allocates.
constexpr int kMaxFilePoints = 16777216;
constexpr std::size_t kMaxLabelChars = 509;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

void report(const char* format, const std::string& arg) {
    std::vector<char> text(arg.size() + std::strlen(format) + 32);
    std::snprintf(text.data(), text.size(), format, arg.c_str());
    msg_info(text.data());
}

// A text for one line: CR and LF become blanks; "null" when empty.
std::string line_text(const std::string& text) {
    if (text.empty()) return "null";
    std::string s = text;
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

// One call adds at most 255 characters: vsnprintf returns the full length even when it cut the
// text, and the minimum brings that back to what the buffer holds. Titles and labels are appended
// to the string directly and so escape this limit.
void add_format(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void add_format(std::string& out, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) out.append(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
}

// The order of these lines is the file format: read_npoints_fields takes them back by position and
// not by name, so both must change together. Titles go through line_text, since a line break
// inside one would shift what follows.
std::string npoints_text(const PointDisplay* d, const Region& region, const int32_t* state) {
    std::string s;
    add_format(s, "%s\n%d\n%d\n%d\n%d\n%d\n%d\n%d\n%d\n%d\n%d\n%d\n%d\n", kPdspVersion, d->npoints, d->kind, d->word_1,
               d->mode, d->unit_code, d->word_5, d->plot_output, d->display_mode, d->x_axis_code, d->y_axis_code,
               d->axis_index_x, d->axis_index_y);
    s += line_text(d->x_title) + "\n";
    s += line_text(d->y_title) + "\n";
    add_format(s, "%d %f %d %f\n", d->hline_on, d->hline_value, d->vline_on, d->vline_value);
    add_format(s, "%d %d %d %d\n", region.first_row, region.last_row, region.first_col, region.last_col);
    // Without a state eight zeros are written, so the line count stays the same.
    int32_t w[kPointStateWords] = {};
    if (state != nullptr) std::memcpy(w, state, sizeof w);
    add_format(s, "%d %d %d %d %d %d %d %d\n", w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
    return s;
}

// Writes the sections in the order read_pdsp expects, each closed by "END". Numeric vectors
// shorter than npoints are filled up with 0 by at and ati, so such a section has npoints lines
// whatever its vector holds.
std::string pdsp_text(const PointDisplay* d) {
    const auto n = static_cast<std::size_t>(d->npoints);
    auto at = [](const std::vector<double>& v, std::size_t i) { return i < v.size() ? v[i] : 0.0; };
    auto ati = [](const std::vector<int32_t>& v, std::size_t i) { return i < v.size() ? v[i] : 0; };
    std::string s = "X,Y\n";
    for (std::size_t i = 0; i < n; ++i) add_format(s, "%f %f\n", at(d->x, i), at(d->y, i));
    s += "END\nXparent,Yparent\n";
    for (std::size_t i = 0; i < n; ++i) add_format(s, "%f %f\n", at(d->parent_x, i), at(d->parent_y, i));
    s += "END\nmarker\n";
    for (std::size_t i = 0; i < n; ++i) add_format(s, "%d\n", ati(d->markers, i));
    s += "END\ncolor\n";
    for (std::size_t i = 0; i < n; ++i) add_format(s, "%d\n", ati(d->colours, i));
    s += "END\n";
    auto texts = [&](const char* name, const std::vector<std::string>& v) {
        s += name;
        // An empty vector gives just the NO line and "END". Otherwise exactly n lines follow: with
        // n = 3 and the single label "a" they are "a", "null", "null".
        s += v.empty() ? ":NO\n" : ":YES\n";
        for (std::size_t i = 0; i < n && !v.empty(); ++i) s += line_text(i < v.size() ? v[i] : std::string()) + "\n";
        s += "END\n";
    };
    texts("TEXTLINK", d->labels);
    // Second labels that are all empty are stored as NO, which spares n "null" lines and loads as
    // an empty vector.
    bool any_second = false;
    for (const std::string& t : d->second_labels) any_second = any_second || !t.empty();
    texts("QAVOTITLES", any_second ? d->second_labels : std::vector<std::string>());
    return s;
}

// Reads one line without its line end; false at the end of the file.
bool read_line(std::FILE* f, std::string& line) {
    line.clear();
    int c = 0;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') return true;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A last line with no line feed still counts when it has text, whereas a blank line within the
    // file is returned as true with an empty string.
    return !line.empty();
}

// Leading blanks and text after the digits are accepted; a line without digits or a number beyond
// 32 bits fails and leaves value as it was.
bool read_int_line(std::FILE* f, int32_t& value) {
    std::string line;
    if (!read_line(f, line)) return false;
    char* end = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so an older error
    // would otherwise fail a good number.
    errno = 0;
    const long v = std::strtol(line.c_str(), &end, 10);
    if (end == line.c_str() || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

void read_title(const std::string& line, char (&field)[kPointTitleSize]) {
    field[0] = '\0';
    // "null" is what line_text writes for an empty title.
    if (line.find("null") != std::string::npos) return;
    const std::size_t n = std::min(line.size(), static_cast<std::size_t>(kPointTitleSize - 1));
    std::memcpy(field, line.data(), n);
    field[n] = '\0';
}

// Header lines 3 to 18 into the display and the caller's records.
bool read_npoints_fields(std::FILE* f, PointDisplay* d, Region* region, int32_t* state) {
    // The caller has already taken the version and the point count. The pointers follow the order
    // of npoints_text; a swap here would load values into the wrong fields without an error.
    int32_t* ints[] = {&d->kind, &d->word_1, &d->mode, &d->unit_code, &d->word_5, &d->plot_output,
                       &d->display_mode, &d->x_axis_code, &d->y_axis_code, &d->axis_index_x, &d->axis_index_y};
    for (int32_t* p : ints)
        if (!read_int_line(f, *p)) return false;
    std::string line;
    if (!read_line(f, line)) return false;
    read_title(line, d->x_title);
    if (!read_line(f, line)) return false;
    read_title(line, d->y_title);
    if (!read_line(f, line) ||
        std::sscanf(line.c_str(), "%d %lf %d %lf", &d->hline_on, &d->hline_value, &d->vline_on, &d->vline_value) != 4)
        return false;
    // Parsed into a local first: the caller's region is written only once all four numbers are
    // there, and a null region still consumes the line.
    Region r{};
    if (!read_line(f, line) ||
        std::sscanf(line.c_str(), "%d %d %d %d", &r.first_row, &r.last_row, &r.first_col, &r.last_col) != 4)
        return false;
    if (region != nullptr) *region = r;
    int32_t w[kPointStateWords] = {};
    if (!read_line(f, line) || std::sscanf(line.c_str(), "%d %d %d %d %d %d %d %d", &w[0], &w[1], &w[2], &w[3], &w[4],
                                           &w[5], &w[6], &w[7]) != 8)
        return false;
    if (state != nullptr) std::memcpy(state, w, sizeof w);
    return true;
}

bool expect_word(std::FILE* f, const char* word) {
    std::string line;
    return read_line(f, line) && line == word;
}

// The size of a sets the number of lines read, so both vectors must have their final length before
// the call, b at least that of a.
bool read_pairs(std::FILE* f, const char* name, std::vector<double>& a, std::vector<double>& b) {
    if (!expect_word(f, name)) return false;
    std::string line;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // extra catches a third item: "1 2" converts two fields and passes, "1 2 x" converts three
        // and fails, and so does a line with one number.
        char extra = 0;
        if (!read_line(f, line) || std::sscanf(line.c_str(), "%lf %lf %c", &a[i], &b[i], &extra) != 2) return false;
    }
    return expect_word(f, "END");
}

bool read_ints(std::FILE* f, const char* name, std::vector<int32_t>& v) {
    if (!expect_word(f, name)) return false;
    for (int32_t& e : v)
        if (!read_int_line(f, e)) return false;
    return expect_word(f, "END");
}

bool read_texts(std::FILE* f, const char* yes, std::vector<std::string>& v, std::size_t n) {
    std::string line;
    if (!read_line(f, line)) return false;
    if (line.find(yes) == std::string::npos) {
        v.clear();
        return expect_word(f, "END") || line == "END";
    }
    v.assign(n, std::string());
    for (std::size_t i = 0; i < n; ++i) {
        if (!read_line(f, line)) return false;
        // The entry stays empty but the index moves on, so later labels keep their points.
        if (line.empty() || line.find("null") != std::string::npos) continue;
        v[i] = line.substr(0, kMaxLabelChars);
    }
    return expect_word(f, "END");
}

bool read_pdsp(std::FILE* f, PointDisplay* d) {
    const auto n = static_cast<std::size_t>(d->npoints);
    return read_pairs(f, "X,Y", d->x, d->y) && read_pairs(f, "Xparent,Yparent", d->parent_x, d->parent_y) &&
           read_ints(f, "marker", d->markers) && read_ints(f, "color", d->colours) &&
           read_texts(f, "TEXTLINK:YES", d->labels, n) && read_texts(f, "QAVOTITLES:YES", d->second_labels, n);
}

// The most points an open ".pdsp" file can hold: every point takes at least
// 12 bytes there ("0 0\n" twice, "0\n" twice).
std::int64_t points_the_pdsp_holds(std::FILE* f) {
    struct stat st {};
    // Asks the open stream and not the path, so the size is that of the file about to be read. On
    // failure 0 is returned, which lets no count above 0 pass. 1200 bytes allow 100 points.
    if (::fstat(fileno(f), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_size) / 12;
}

}  // namespace

// path is filled in before the mode is looked at, so with a null open_mode the call serves to
// build a name such as "dir/pdsp_file.fb" and returns null without a message. The caller closes
// the stream.
std::FILE* point_display_open_file(std::string& path, const char* directory, const char* name,
                                   const char* extension, const char* open_mode) {
    path = std::string(directory != nullptr ? directory : "") + "/" + (name != nullptr ? name : "") + "." +
           (extension != nullptr ? extension : "");
    if (open_mode == nullptr) return nullptr;
    std::FILE* f = std::fopen(path.c_str(), open_mode);
    if (f == nullptr) report("Error:\n Can't open  %s", path);
    return f;
}

// Each of the three files is replaced on its own. A failed step returns -1 and leaves the files
// before it already replaced.
int point_display_save(const char* directory, PointDisplay* d) {
    if (directory == nullptr || d == nullptr) return -1;
    if (io_make_dirs(directory, io_default_mode()) != 0) {
        report("Error:\n Can't create %s", directory);
        return -1;
    }
    std::string path;
    const Region region = d->region != nullptr ? *d->region : Region{};
    point_display_open_file(path, directory, kPdspName, "npoints", nullptr);
    if (replace_file_atomically(path, npoints_text(d, region, d->state)) != 0) {
        report("Error:\n Can't open  %s", path);
        return -1;
    }
    point_display_open_file(path, directory, kPdspName, "pdsp", nullptr);
    if (replace_file_atomically(path, pdsp_text(d)) != 0) {
        report("Error:\n Can't open  %s", path);
        return -1;
    }
    point_display_open_file(path, directory, kPdspName, "fb", nullptr);
    // A display without a header still gets an ".fb" file, from a zeroed record, because the load
    // fails without one.
    SpectrumHeader header{};
    if (d->header != nullptr) header = *d->header;
    const int rc = replace_file_with(path, [&header](int fd) { return fb_write_record(fd, &header, 0) == 0 ? 0 : -1; });
    if (rc != 0) {
        report("Error:\n Can't store/create %s", path);
        return -1;
    }
    file_history_add(directory, "Statistic plot");
    return 0;
}

// The result belongs to the caller; null means failure. region and state may already be written
// when a later step fails, header is written only on success.
PointDisplay* point_display_load(const char* directory, SpectrumHeader* header, Region* region, int32_t* state) {
    if (directory == nullptr) return nullptr;
    std::string path;
    FilePtr f(point_display_open_file(path, directory, kPdspName, "npoints", "r"));
    if (!f) return nullptr;
    std::string line;
    if (!read_line(f.get(), line) || line.substr(0, line.find_first_of(" \t")) != kPdspVersion) {
        msg_info("this object has an older format and cannot be used");
        return nullptr;
    }
    int32_t n = -1;
    const bool counted = read_int_line(f.get(), n);
    // Serves a bad count as well as a failed allocation. n is taken by reference, so the text
    // shows the count just read, or -1 when the line held no number.
    auto no_memory = [&n] {
        char text[64];
        std::snprintf(text, sizeof text, "Error:\n Not enough memory  (%d points)", n);
        msg_info(text);
        return nullptr;
    };
    if (!counted || n < 0 || n > kMaxFilePoints) return no_memory();
    // The points come from the ".pdsp" file: a count it cannot hold is
    // refused as a broken file before anything is allocated.
    std::string pdsp_path;
    FilePtr pdsp(point_display_open_file(pdsp_path, directory, kPdspName, "pdsp", "r"));
    if (!pdsp || n > points_the_pdsp_holds(pdsp.get())) return nullptr;
    PointDisplay* raw = createPointDisplay(n, 1);
    if (raw == nullptr) return no_memory();
    // From here each early return frees the display.
    std::unique_ptr<PointDisplay> d(raw);
    if (!read_npoints_fields(f.get(), d.get(), region, state)) return nullptr;
    if (!read_pdsp(pdsp.get(), d.get())) return nullptr;
    pdsp.reset();
    f.reset();
    point_display_open_file(path, directory, kPdspName, "fb", nullptr);
    SpectrumHeader h{};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int rc = fd >= 0 ? fb_read_record(fd, &h, 0) : -1;
    // Closed before the result is looked at, so the failure return does not leave the descriptor
    // open.
    if (fd >= 0) ::close(fd);
    if (rc != 0) return nullptr;
    if (header != nullptr) *header = h;
    d->layout_invalid = 1;
    return d.release();
}
