#include "data/io_jcamp.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "toolkit/l_proc_lib.h"

namespace {

constexpr int kMaxLines = 65536;
constexpr int kLineRead = 255;  // reads of at most 254 characters
// Point arrays beyond this size are treated as not allocatable.
constexpr long long kMaxPoints = 16 * 1024 * 1024;

struct Record {
    bool is_record = false;
    bool period = false;
    std::string label;
    std::string value;
};

// "##" after leading blanks, then a period or an upper-case letter.
Record parse_record(const std::string& line) {
    Record r;
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (line.compare(i, 2, "##") != 0 || i + 2 >= line.size()) return r;
    const char c = line[i + 2];
    std::size_t start;
    if (c == '.') {
        r.period = true;
        start = i + 3;
    } else if (c >= 'A' && c <= 'Z') {
        start = i + 2;
    } else {
        return r;
    }
    r.is_record = true;
    const std::size_t eq = line.find('=', start);
    r.label = line.substr(start, eq == std::string::npos ? std::string::npos : eq - start);
    if (eq != std::string::npos) r.value = line.substr(eq + 1);
    if (!r.period)
        while (!r.label.empty() && r.label.back() == ' ') r.label.pop_back();
    return r;
}

bool contains(const std::string& s, const char* sub) { return s.find(sub) != std::string::npos; }

const char* number_start(const std::string& s) {
    const char* p = s.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '+' && p[1] != '-') ++p;
    return p;
}

// "%d" and "%lf" of a value (C locale); false when it holds no number.
bool scan_int(const std::string& s, long long* v) {
    const char* p = number_start(s);
    return std::from_chars(p, p + std::strlen(p), *v).ec == std::errc{};
}
bool scan_double(const std::string& s, double* v) {
    const char* p = number_start(s);
    const auto r = std::from_chars(p, p + std::strlen(p), *v);
    return r.ec == std::errc{} || r.ec == std::errc::result_out_of_range;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Token {
    double value = 0.0;
    long long count = 1;
    bool diff = false;
};

// One ASDF token from p; false at the end of the line or at a "$$" comment.
bool next_token(const char*& p, Token* t) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p || (p[0] == '$' && p[1] == '$')) return false;
    const char c = *p++;
    double v = 0.0;
    double sign = 1.0;
    bool diff = false;
    if (is_digit(c)) {
        v = c - '0';
    } else if (c >= 'A' && c <= 'I') {
        v = c - 'A' + 1;
    } else if (c >= 'a' && c <= 'i') {
        v = c - 'a' + 1;
        sign = -1.0;
    } else if (c == '%') {
        diff = true;
    } else if (c >= 'J' && c <= 'R') {
        v = c - 'J' + 1;
        diff = true;
    } else if (c >= 'j' && c <= 'r') {
        v = c - 'j' + 1;
        sign = -1.0;
        diff = true;
    } else if (c == '-') {
        sign = -1.0;
    }
    while (is_digit(*p)) v = v * 10.0 + (*p++ - '0');
    if (*p == '.') {
        ++p;
        double f = 0.1;
        while (is_digit(*p)) {
            v += (*p++ - '0') * f;
            f /= 10.0;
        }
    }
    long long count = 1;
    if ((*p >= 'S' && *p <= 'Z') || *p == 's') {
        count = *p == 's' ? 9 : *p - 'S' + 1;
        ++p;
        while (is_digit(*p)) {
            count = std::min<long long>(count * 10 + (*p++ - '0'), 1LL << 40);
        }
    }
    *t = Token{sign * v, count, diff};
    return true;
}

long long clamp_index(double v) {
    if (std::isnan(v)) return 0;
    v = std::trunc(v);
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<long long>(v);
}

// The state of one block being read.
struct Reader {
    std::vector<double> points;
    bool have_npoints = false;
    int unit = 0;  // 0 none, 1 Hz, 2 ppm
    bool have_units = false, have_obs = false, have_first = false, have_last = false;
    bool deltax_given = false, deltax_computed = false, width_done = false;
    double obs = 0.0, yfactor = 1.0, firstx = 0.0, lastx = 0.0, deltax = 0.0;
    double width = 0.0, low = 0.0;

    void forget_block() {
        points.clear();
        have_npoints = have_units = have_obs = have_first = have_last = false;
        deltax_given = deltax_computed = width_done = false;
        unit = 0;
        obs = firstx = lastx = deltax = width = low = 0.0;
    }

    void after_line() {
        if (!deltax_given && have_first && have_last && have_npoints) {
            const double n = static_cast<double>(points.size());
            deltax = n > 1.0 ? (lastx - firstx) / (n - 1.0) : 0.0;
            deltax_computed = true;
        }
        if (!width_done && have_units && have_obs && have_first && have_last) {
            width = std::fabs(lastx - firstx);
            low = std::min(firstx, lastx);
            if (unit == 1 && obs != 0.0) {
                width /= obs;
                low /= obs;
            }
            width_done = true;
        }
    }
};

// Reads the lines, ends cut below 32. False (message printed, and given in
// *failure) on failure.
bool read_lines(const char* path, std::vector<std::string>* lines, std::string* failure) {
    auto fail = [failure](const std::string& text) {
        std::printf("%s\n", text.c_str());
        if (failure) *failure = text;
        return false;
    };
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path, "rb"), &std::fclose);
    if (!f) return fail(std::string("Can't open ") + path + " for reading");
    if (file_size(path) < 0) return fail(std::string("Can't determine file size of ") + path);
    char buf[kLineRead];
    while (std::fgets(buf, sizeof buf, f.get())) {
        if (static_cast<int>(lines->size()) + 1 >= kMaxLines)
            return fail("JCAMP file has more than " + std::to_string(kMaxLines) + " lines");
        std::string line(buf);
        while (!line.empty() && static_cast<unsigned char>(line.back()) < 32) line.pop_back();
        lines->push_back(std::move(line));
    }
    return true;
}

// Decodes the data lines after the XYDATA record at line `at` into the
// block's point array. The index of the line that ended the data (it is not
// interpreted), or nothing after a message when a data line holds no token.
std::optional<std::size_t> read_xydata(const std::vector<std::string>& lines, std::size_t at,
                                       Reader& r) {
    const double dx = std::fabs(r.deltax);
    long long index = 0;
    if (r.unit == 0)
        index = clamp_index(r.firstx);
    else if (dx != 0.0 && r.unit == 1)
        index = clamp_index(((r.width + r.low) * r.obs - r.firstx) / dx);
    else if (dx != 0.0)
        index = clamp_index((r.width + r.low - r.firstx) / dx);
    const long long step = r.deltax > 0.0 ? -1 : 1;
    const long long n = static_cast<long long>(r.points.size());
    double current = 0.0;
    bool check_next = false;  // the previous line ended in difference form
    std::size_t k = at + 1;
    for (; k < lines.size(); ++k) {
        const std::string& line = lines[k];
        if (parse_record(line).is_record || (!line.empty() && line[0] == '$')) break;
        const char* p = line.c_str();
        Token t;
        if (!next_token(p, &t)) {
            std::printf("Error getting index\n");
            return std::nullopt;
        }
        bool first = true;
        bool last_diff = false;
        while (next_token(p, &t)) {
            last_diff = t.diff;
            if (first && check_next) {
                first = false;
                continue;
            }
            first = false;
            for (long long c = 0; c < t.count; ++c) {
                current = t.diff ? current + t.value : t.value;
                if (index >= 0 && index < n) r.points[static_cast<std::size_t>(index)] = current * r.yfactor;
                index += step;
                // Past the array for good: the rest of the run only moves on.
                if ((step > 0 && index >= n) || (step < 0 && index < 0)) {
                    const long long rest = t.count - c - 1;
                    if (t.diff) current += static_cast<double>(rest) * t.value;
                    index += rest * step;
                    break;
                }
            }
            index = std::clamp<long long>(index, -(1LL << 52), 1LL << 52);
        }
        check_next = last_diff;
    }
    return k;
}

// Passes over the block whose lines start at `from`, up to its END record,
// and answers the line after it. The block's values are forgotten.
std::size_t pass_over(const std::vector<std::string>& lines, std::size_t from, Reader& r) {
    r.forget_block();
    std::size_t k = from;
    for (; k < lines.size(); ++k) {
        const Record e = parse_record(lines[k]);
        if (e.is_record && e.label == "END") break;
    }
    return k + 1;
}

// A DATA TYPE record at line i: whether its block is read. A compound
// (LINK) block is entered: only its own header lines are passed, and the
// blocks nested in it are taken one by one like blocks of a plain file.
bool block_is_read(const std::vector<std::string>& lines, std::size_t i, const Record& rec) {
    if (contains(rec.value, "LINK")) return true;
    if (!contains(rec.value, "NMR SPECTRUM") && !contains(rec.value, "NMR Spectrum")) return false;
    if (i + 1 >= lines.size()) return true;
    const Record next = parse_record(lines[i + 1]);
    return !(next.is_record && next.label == "DATA CLASS" && !contains(next.value, "XYDATA") &&
             !contains(next.value, "xydata"));
}

enum class Walk { kRead, kNone, kFailed };

// Interprets the records from the first line until the first block whose
// XYDATA has been read. kNone when no block held XYDATA points; kFailed
// after a message.
Walk walk_blocks(const std::vector<std::string>& lines, Reader& r, std::string* failure) {
    std::size_t i = 0;
    while (i < lines.size()) {
        const Record rec = parse_record(lines[i]);
        if (!rec.is_record) {
            r.after_line();
            ++i;
            continue;
        }
        const std::string& label = rec.label;
        if (label == "DATA TYPE") {
            if (!block_is_read(lines, i, rec)) {
                i = pass_over(lines, i + 1, r);
                continue;
            }
        } else if (label == "END") {
            // A block without data (or a LINK block's header) ends: the next
            // block starts afresh.
            r.forget_block();
        } else if (label == "NPOINTS") {
            long long n = 0;
            scan_int(rec.value, &n);
            if (n < 1 || n > kMaxPoints) {
                if (failure) *failure = "no usable number of points";
                return Walk::kFailed;
            }
            r.points.assign(static_cast<std::size_t>(n), 0.0);
            r.have_npoints = true;
        } else if (label == "XUNITS") {
            if (contains(rec.value, "HZ")) r.unit = 1;
            if (contains(rec.value, "PPM")) r.unit = 2;
            r.have_units = true;
        } else if (label == "OBSERVE FREQUENCY" && rec.period) {
            if (scan_double(rec.value, &r.obs)) r.have_obs = true;
        } else if (label == "YFACTOR") {
            scan_double(rec.value, &r.yfactor);
        } else if (label == "FIRSTX") {
            if (scan_double(rec.value, &r.firstx)) r.have_first = true;
        } else if (label == "LASTX") {
            if (scan_double(rec.value, &r.lastx)) r.have_last = true;
        } else if (label == "DELTAX") {
            if (scan_double(rec.value, &r.deltax)) r.deltax_given = true;
        } else if (label == "XYDATA") {
            if (!contains(rec.value, "(X++(Y..Y))")) {
                std::printf("Can't interpret data setction, name = %s, value = %s\n", label.c_str(),
                            rec.value.c_str());
                if (failure) *failure = "Can't interpret data setction, name = " + label + ", value = " + rec.value;
                return Walk::kFailed;
            }
            r.after_line();
            if (!read_xydata(lines, i, r)) {
                if (failure) *failure = "Error getting index";
                return Walk::kFailed;
            }
            // The first block with XYDATA is the spectrum; later blocks are
            // not read.
            return r.points.empty() ? Walk::kNone : Walk::kRead;
        }
        r.after_line();
        ++i;
    }
    return Walk::kNone;
}

// The points as 32-bit integers: spectra within +-32,768 are scaled up to
// 32,768 at their largest, others kept (held to the int32 range).
std::vector<std::int32_t> scaled_points(const std::vector<double>& points) {
    const auto [lo, hi] = std::minmax_element(points.begin(), points.end());
    const double mn = *lo, mx = *hi;
    const double largest = std::max(std::fabs(mn), std::fabs(mx));
    double scale = 1.0;
    if (!(mn == 0.0 && mx == 0.0) && mn > -32768.0 && mn < 32768.0 && mx > -32768.0 && mx < 32768.0)
        scale = 32768.0 / largest;
    else if (largest * scale > 2147483647.0)
        scale = 2147483647.0 / largest;
    std::vector<std::int32_t> out(points.size());
    for (std::size_t k = 0; k < out.size(); ++k) {
        const double v = std::trunc(points[k] * scale);
        out[k] = std::isnan(v) ? 0 : static_cast<std::int32_t>(std::clamp(v, -2147483647.0, 2147483647.0));
    }
    return out;
}

}  // namespace

std::vector<std::int32_t> jcamp_read_spectrum(const char* path, int* npoints, double* observe_frequency,
                                              double* width, double* low_edge, std::string* failure) {
    if (npoints) *npoints = 0;
    if (observe_frequency) *observe_frequency = 0.0;
    if (width) *width = 0.0;
    if (low_edge) *low_edge = 0.0;
    if (failure) failure->clear();
    std::vector<std::string> lines;
    if (!path || !read_lines(path, &lines, failure)) return {};

    Reader r;
    const Walk walk = walk_blocks(lines, r, failure);
    if (walk != Walk::kRead) {
        if (walk == Walk::kNone && failure) *failure = "no 1D XYDATA spectrum in the file";
        return {};
    }
    std::vector<std::int32_t> out = scaled_points(r.points);
    if (npoints) *npoints = static_cast<int>(out.size());
    if (observe_frequency) *observe_frequency = r.obs;
    if (width) *width = r.width;
    if (low_edge) *low_edge = r.low;
    return out;
}
