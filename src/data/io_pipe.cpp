/*
 * Converts .ft2 and .tsv spectra into data sets in a "_korvel" folder and writes 1D points back
 * out as text. For .ft2 input the header is decoded first, because its byte order and sizes steer
 * the conversion of the points; the parameter files follow and the fb comes last. A 2rr with its
 * fb is taken as a finished conversion and is not made again. Text input is parsed into pairs,
 * laid on an even grid, and then handed to the caller, stored as a 1r, or both.
 */
#include "data/io_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/h_proc_lib.h"
#include "data/io_base.h"
#include "data/io_base_2.h"
#include "data/korv_par_lib.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr int kFt2HeaderBytes = 2048;
// 2048 header bytes make 512 words of 4 bytes.
constexpr int kFt2Words = 512;
constexpr std::uint32_t kIeeeFormat = 0x4f6eeeef;
constexpr std::uint32_t kVaxFormat = 0x4d888889;
constexpr int kTsvMaxPoints = 262145;

// Header words used.
enum Ft2Word : int {
    kFdMagic = 0,
    kFdFltFormat = 1,
    kFdFltOrder = 2,
    kFdDimCount = 9,
    kFdDimOrder1 = 24,
    kFdDimOrder2 = 25,
    kFdF2FtSize = 96,
    kFdF1FtSize = 98,
    kFdSize = 99,
    kFdF2Sw = 100,
    kFdF2Orig = 101,
    kFdF2Obs = 119,
    kFdF1Obs = 218,
    kFdTransposed = 221,
    kFdF1Sw = 229,
    kFdF1Orig = 249,
};

// A float header word as a size, truncated; 0 for values outside the int
// range or not a number.
int size_word(float v) {
    // The test is written so that NaN fails it as well. The bound is the largest float below 2^31,
    // so the cast cannot overflow; values between -1 and 0 truncate to 0.
    if (!(v > -1.0f && v < 2147483520.0f)) return 0;
    return static_cast<int>(v);
}

// Turns a frequency width or offset into ppm: 6000 / 600 = 10. A zero divisor gives 0 instead of
// infinity.
double per_obs(float value, float obs) { return obs != 0.0f ? value / obs : 0.0; }

// "%f" of a value in the C locale.
std::string fixed6(double v) {
    // The largest double needs 309 digits, a sign, a point and six decimals, 317 characters in
    // all, so the buffer is large enough.
    char t[400];
    const auto r = std::to_chars(t, t + sizeof t, v, std::chars_format::fixed, 6);
    return r.ec == std::errc{} ? std::string(t, r.ptr) : std::string("nan");
}

// The input path up to its first marker, then "_korvel".
std::string korvel_dir(const char* path, const char* marker) {
    // The marker must occur in path, which both importers test before calling. "/d/a.ft2" gives
    // "/d/a_korvel".
    const char* at = str_find(path, marker);
    return std::string(path, static_cast<std::size_t>(at - path)) + "_korvel";
}

// Copies the whole text with its end or nothing: when it does not fit, out is left untouched, so a
// path is never cut short.
bool copy_path(char* out, std::size_t size, const std::string& text) {
    if (text.size() + 1 > size) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// --- text spectra ------------------------------------------------------------------

// Reads a number as "%f" would (leading blanks, an optional '+').
bool scan_float(const char*& p, float* v) {
    while (*p == ' ' || *p == '\t') ++p;
    const char* s = p;
    // std::from_chars takes no plus sign, so it is skipped here. "+-5" keeps its plus and is
    // refused.
    if (*s == '+' && s[1] != '-') ++s;
    const char* end = s + std::strlen(s);
    const auto r = std::from_chars(s, end, *v);
    // A number outside the float range still counts as read: p moves past it and *v keeps the
    // caller's value, which is 0 in import_tsv.
    if (r.ec != std::errc{} && r.ec != std::errc::result_out_of_range) return false;
    p = r.ptr;
    return true;
}

// A data line: after blanks and control characters it starts with a digit,
// '+', '-' or '.' and holds two numbers.
bool tsv_point(std::string& line, float* x, float* y) {
    // Title lines such as "ppm intensity" fail on their first character. The line is trimmed in
    // place before the two numbers are read; only blanks and tabs may separate them, so "1.0,2.0"
    // is no point.
    std::size_t a = 0;
    while (a < line.size() && static_cast<unsigned char>(line[a]) <= ' ') ++a;
    if (a == line.size() || !is_number_char(static_cast<unsigned char>(line[a]))) return false;
    std::size_t b = line.size();
    while (b > a && static_cast<unsigned char>(line[b - 1]) <= ' ') --b;
    line = line.substr(a, b - a);
    const char* p = line.c_str();
    return scan_float(p, x) && scan_float(p, y);
}

// Intensities are stored as integer thousandths: 1.2345 becomes 1234. Large values are clamped and
// NaN becomes 0, because casting them directly would be undefined.
std::int32_t milli(float y) {
    const double v = std::trunc(1000.0 * static_cast<double>(y));
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

}  // namespace

// --- pipe format -------------------------------------------------------------------

int ft2_read_header(const char* path, Ft2Header* out) {
    std::array<std::byte, kFt2HeaderBytes> raw{};
    {
        std::ifstream f(path ? path : "", std::ios::binary);
        if (!path || !f) {
            std::printf("Cannot open %s for read\n", path ? path : "");
            return -1;
        }
        // A file shorter than the header is refused, so the words decoded below come from the file
        // in full.
        f.read(reinterpret_cast<char*>(raw.data()), kFt2HeaderBytes);
        if (f.gcount() != kFt2HeaderBytes) {
            std::printf("Cannot read %d bytes from header\n", kFt2HeaderBytes);
            return -1;
        }
    }
    const int host = io_host_byte_order();
    // Decodes the header in the given order and keeps both views of a word: the float for values,
    // the raw bits for the format patterns.
    auto read_words = [&](int order, std::array<float, kFt2Words>& w, std::array<std::uint32_t, kFt2Words>& bits) {
        ByteCursor c(raw, order);
        for (int i = 0; i < kFt2Words; ++i) {
            c.u32(&bits[static_cast<std::size_t>(i)]);
            std::memcpy(&w[static_cast<std::size_t>(i)], &bits[static_cast<std::size_t>(i)], 4);
        }
    };
    std::array<float, kFt2Words> w{};
    std::array<std::uint32_t, kFt2Words> bits{};
    read_words(host, w, bits);
    // Word 2 reads as 2.345 only in the right byte order. If it does not in the host's order, the
    // whole header is decoded again in the other one; the two orders are 0 and 1, so 1 - host is
    // the other.
    const bool same = std::fabs(w[kFdFltOrder] - 2.345f) <= 0.0001f;
    if (!same) read_words(1 - host, w, bits);

    Ft2Header h;
    h.swapped = same ? 0 : 1;
    h.transposed = w[kFdTransposed];
    h.si[0] = size_word(w[kFdF2FtSize]);
    h.si[1] = size_word(w[kFdF1FtSize]);
    h.sf[0] = w[kFdF2Obs];
    h.sf[1] = w[kFdF1Obs];
    h.width[0] = static_cast<float>(per_obs(w[kFdF2Sw], w[kFdF2Obs]));
    h.low_edge[0] = static_cast<float>(per_obs(w[kFdF2Orig], w[kFdF2Obs]));
    h.width[1] = static_cast<float>(per_obs(w[kFdF1Sw], w[kFdF1Obs]));
    h.low_edge[1] = static_cast<float>(per_obs(w[kFdF1Orig], w[kFdF1Obs]));

    // A wrong first word is reported but does not stop the reading.
    if (w[kFdMagic] != 0.0f) std::printf("first element of header wrong\n");
    std::string t = "floating point format = " + fixed6(w[kFdFltFormat]);
    // Compared as a bit pattern, since the float value of the word is used for display only.
    if (bits[kFdFltFormat] == kIeeeFormat) t += "  IEEE";
    if (bits[kFdFltFormat] == kVaxFormat) t += "  VAX";
    t += "\n";
    t += "byte order            = " + fixed6(w[kFdFltOrder]) + (same ? " same as local\n" : " different from local\n");
    t += "data transposed       = " + fixed6(w[kFdTransposed]) + "\n";
    t += "dimensions            = " + fixed6(w[kFdDimCount]) + "\n";
    t += "dimension in X        = " + fixed6(w[kFdDimOrder1]) + "\n";
    t += "dimension in Y        = " + fixed6(w[kFdDimOrder2]) + "\n";
    t += "1:\n";
    t += "SF                    = " + fixed6(w[kFdF1Obs]) + "\n";
    t += "SW                    = " + fixed6(w[kFdF1Sw]) + " (" + fixed6(h.width[1]) + " ppm)\n";
    t += "OFFSET                = " + fixed6(w[kFdF1Orig]) + " (" + fixed6(h.low_edge[1]) + " ppm)\n";
    t += "SI                    = " + std::to_string(h.si[1]) + " (control FDSIZE: " +
         std::to_string(size_word(w[kFdSize])) + ")\n";
    t += "2:\n";
    t += "SF                    = " + fixed6(w[kFdF2Obs]) + "\n";
    t += "SW                    = " + fixed6(w[kFdF2Sw]) + " (" + fixed6(h.width[0]) + " ppm)\n";
    t += "OFFSET                = " + fixed6(w[kFdF2Orig]) + " (" + fixed6(h.low_edge[0]) + " ppm)\n";
    t += "SI                    = " + std::to_string(h.si[0]) + "\n";
    std::fputs(t.c_str(), stdout);
    std::fflush(stdout);
    // Without out the call just prints the header.
    if (out) *out = h;
    return 0;
}

int import_ft2(char* path, std::size_t path_size) {
    if (!path || !str_find(path, ".ft2")) return 0;
    const std::string dir = korvel_dir(path, ".ft2");
    const std::string data = dir + "/2rr";
    // Tested before any work starts, so the later copies of this path into the caller's buffer
    // cannot fail.
    if (data.size() + 1 > path_size) return -1;
    // Converted before: the 2rr and its fb are there.
    if (file_exists(data.c_str()) == 0 && file_exists(make_companion_name(data, "fb").c_str()) == 0) {
        copy_path(path, path_size, data);
        return 0;
    }
    Ft2Header ft;
    if (ft2_read_header(path, &ft) != 0) return -1;
    // The file must hold exactly the header and 4 bytes per point: 1024 x 2048 points need 2048 +
    // 8388608 = 8390656 bytes. The product is taken in 64 bits because 32768 x 32768 x 4 would
    // overflow an int.
    const std::int64_t expected = kFt2HeaderBytes + static_cast<std::int64_t>(ft.si[0]) * ft.si[1] * 4;
    const std::int64_t length = file_size(path);
    if (ft.si[0] < 1 || ft.si[1] < 1 || length != expected) {
        std::printf("%s: sizes %d x %d do not fit the file length\n", path, ft.si[0], ft.si[1]);
        return -1;
    }
    if (io_make_dirs(dir.c_str(), io_default_mode()) != 0) {
        std::printf("Cannot create %s\n", dir.c_str());
        return -1;
    }
    // The byte order of the input. It goes to the conversion and also into BYTORDP, by which the
    // 2rr is read later.
    const int order = ft.swapped ? 1 - io_host_byte_order() : io_host_byte_order();

    // The conversion gets writable buffers with their sizes, so it works on copies, and path still
    // names the input.
    char in[kFbPathSize * 2], out[kFbPathSize * 2];
    str_copy_n(in, path, sizeof in);
    str_copy_n(out, data.c_str(), sizeof out);
    // Used for failures from the conversion up to the parameter files, so that none of them leaves
    // a 2rr behind. A failure of fb_write is returned directly.
    auto fail = [&]() {
        ::unlink(data.c_str());
        return -1;
    };
    if (io_convert_raw_file(in, sizeof in, out, sizeof out, kRawFloat32, kFt2HeaderBytes, order) != 0) return fail();

    SpectrumHeader h{};
    h.version = 0;
    // Defaults come first; the fields set below would otherwise be overwritten.
    fb_set_defaults(&h, 2);
    for (int k = 0; k < 2; ++k) {
        h.SF[k] = ft.sf[k];
        h.SI[k] = ft.si[k];
        h.XDIM[k] = ft.si[k];
        h.width[k] = ft.width[k];
        h.low_edge[k] = ft.low_edge[k];
    }
    h.BYTORDP = static_cast<std::uint32_t>(order);
    if (data.size() + 1 > sizeof h.path) return fail();
    str_copy_n(h.path, data.c_str(), sizeof h.path);
    // Needs the sizes, widths and path set above. Both calls are repeated after a transposition,
    // so that derived values and view match the header as it stands then.
    fb_derive(&h);
    fb_reset_view(&h);
    if (ft.transposed != 0.0f) {
        morvena_info("transposing spectrum");
        const int r = io_transpose_2d_file(&h, 0);
        clear_info_line();
        if (r != 0) return fail();
        fb_derive(&h);
        fb_reset_view(&h);
    }
    if (par_write_procs_2d(&h) < 0) return fail();
    copy_path(path, path_size, data);
    // path already names the 2rr at this point, even if writing the fb fails.
    return fb_write(&h);
}

// --- text spectra ------------------------------------------------------------------

int import_tsv(SpectrumHeader* header, char* path, std::size_t path_size, int store,
               std::vector<std::int32_t>* points) {
    if (!path || !str_find(path, ".tsv")) return -1;
    std::ifstream f(path, std::ios::binary);
    if (!f) return -1;
    std::vector<float> x, y;
    double smallest = 1e30, largest = -1e30;
    std::string line;
    // Reading stops quietly at the maximum number of points. Lines that hold no point do not count
    // towards it.
    while (x.size() < static_cast<std::size_t>(kTsvMaxPoints) && std::getline(f, line)) {
        float a = 0.0f, b = 0.0f;
        if (!tsv_point(line, &a, &b)) continue;
        if (!x.empty()) {
            const double step = std::fabs(static_cast<double>(a) - x.back());
            if (step < smallest) smallest = step;
            if (step > largest) largest = step;
        }
        x.push_back(a);
        y.push_back(b);
    }
    // Two points at least, falling ppm values, no repeated position.
    if (x.size() < 2 || !(x.front() > x.back()) || !(smallest > 0.0)) return -1;

    SpectrumHeader h{};
    h.version = 0;
    fb_set_defaults(&h, 1);
    h.BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
    // The text gives positions and intensities only, so SF gets a fixed value.
    h.SF[0] = 600.13f;
    h.width[0] = x.front() - x.back();
    h.low_edge[0] = x.back();
    // Steps that differ by at most 0.001 count as even, and the points are taken one to one.
    // Otherwise the smallest step sets the grid: a width of 10 with a smallest step of 0.5 gives
    // 10 / 0.5 + 1 = 21 points.
    const bool regular = largest - smallest <= 0.001;
    double si = regular ? static_cast<double>(x.size()) : std::trunc(h.width[0] / smallest + 1.0);
    // Must come before the cast: it stops NaN and huge values, and at least 2 points keep the
    // divisor SI - 1 above zero.
    if (!(si >= 2.0 && si <= static_cast<double>(kIoMaxAxisPoints))) return -1;
    h.SI[0] = static_cast<std::int32_t>(si);
    h.step[0] = h.width[0] / static_cast<float>(h.SI[0] - 1);
    h.SI[1] = h.SI[0];
    h.width[1] = h.width[0];
    h.low_edge[1] = h.low_edge[0];
    h.step[1] = h.step[0];
    // This flag makes read_1d_points in io_read.cpp parse the text file instead of reading binary
    // points.
    h.file_flags |= kFbFileTextTable;
    if (!copy_path(h.path, sizeof h.path, path)) return -1;

    std::vector<std::int32_t> p(static_cast<std::size_t>(h.SI[0]), 0);
    if (regular) {
        for (std::size_t i = 0; i < x.size(); ++i) p[i] = milli(y[i]);
    } else {
        for (std::size_t i = 0; i < x.size(); ++i) {
            // The nearest grid index of the point.
            const double q = std::trunc((static_cast<double>(x[0]) - x[i]) / h.step[0] + 0.5);
            // With the first point at 10 ppm and a step of 0.5, a point at 8.8 gives 1.2 / 0.5 +
            // 0.5 = 2.9, so index 2, which is 9.0 ppm.
            if (q >= 0.0 && q < static_cast<double>(h.SI[0])) p[static_cast<std::size_t>(q)] = milli(y[i]);
        }
        // Fills single empty cells with the mean of their neighbours: 100, 0, 300 becomes 100,
        // 200, 300. Wider gaps stay 0. The sum is formed in 64 bits, as two large values overflow
        // 32.
        for (std::size_t i = 1; i + 1 < p.size(); ++i)
            if (p[i] == 0 && p[i - 1] != 0 && p[i + 1] != 0)
                p[i] = static_cast<std::int32_t>((static_cast<std::int64_t>(p[i - 1]) + p[i + 1]) / 2);
    }

    if (store) {
        const std::string dir = korvel_dir(path, ".tsv");
        const std::string data = dir + "/1r";
        if (!copy_path(h.path, sizeof h.path, data)) return -1;
        if (io_make_dirs(dir.c_str(), io_default_mode()) != 0) return -1;
        const std::int64_t nbytes = static_cast<std::int64_t>(p.size()) * 4;
        if (io_write_data_file(&h, h.path, std::span<const std::int32_t>(p), nbytes, 0) != nbytes) return -1;
        if (par_write_procs(&h) < 0) return -1;
        // The stored set is a binary 1r, so its fb must not carry the text flag, or readers would
        // parse the 1r as text. The flag returns afterwards for the caller's header.
        h.file_flags &= ~kFbFileTextTable;
        const int r = fb_write(&h);
        h.file_flags |= kFbFileTextTable;
        if (r != 0) return -1;
    }
    if (header) {
        // Storing changed the path to the 1r. The caller's header still has the text flag, so its
        // path must name the .tsv again.
        if (!copy_path(h.path, sizeof h.path, path)) return -1;
        *header = h;
        if (points) *points = std::move(p);
    } else {
        // Without store, h.path is still the input path, so path keeps its text.
        copy_path(path, path_size, h.path);
    }
    return 0;
}

int export_tsv(const SpectrumHeader* header, std::span<const std::int32_t> points) {
    if (!header) return -1;
    char dir[kFbPathSize];
    // If no folder can be taken from the path, the output goes below the current one.
    if (path_dirname(header->path, dir, sizeof dir) != 0) str_copy_n(dir, ".", sizeof dir);
    const std::string folder = std::string(dir) + "/tsv";
    const std::string target = folder + "/1r.tsv";
    std::printf("target = %s\n", target.c_str());
    std::fflush(stdout);
    if (io_make_dirs(folder.c_str(), io_default_mode()) != 0) return -1;
    std::string text = "ppm     intensity\n";
    // Limited by both the header and the span, so a short span is not read past its end; a
    // negative size gives no lines.
    const std::size_t n = header->SI[0] > 0 ? std::min(static_cast<std::size_t>(header->SI[0]), points.size()) : 0;
    const float top = header->width[0] + header->low_edge[0];
    for (std::size_t i = 0; i < n; ++i) {
        // Points count from 1, the rule ppm_point in io_read.cpp uses too: with top at 10 and a
        // step of 0.5 the first line shows 9.5.
        const float ppm = top - static_cast<float>(i + 1) * header->step[0];
        text += fixed6(ppm) + " " + fixed6(static_cast<float>(points[i])) + "\n";
    }
    return io_replace_file(target.c_str(), text.data(), text.size()) == 0 ? 0 : -1;
}
