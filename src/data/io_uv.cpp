/*
 * Turns detector recordings into data sets of the program. Two binary kinds are told apart by text
 * in the path; each is loaded whole into memory by read_whole, decoded through a bounds-tested
 * ByteCursor, scaled to 32-bit integers and stored. Storing keeps one order: the header is
 * initialised for the new size and axis ranges, the data file is written, and only when its byte
 * count is right does fb_write store the parameters. The text chromatogram import differs: it
 * fills the caller's header and hands the points back instead of writing them.
 */
#include "data/io_uv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "data/axis_units.h"
#include "data/fb_lib.h"
#include "data/h_proc_lib.h"
#include "data/io_base.h"
#include "data/services.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

// --- trace files ---------------------------------------------------------------------

constexpr std::size_t kDataHeaderBytes = 400;
// The record sizes on disk. The readers below add up the fields they pass and compare the sum with
// these, so a field added or resized in a reader makes it fail unless the constant changes too.
constexpr std::size_t kActionBytes = 360;
constexpr std::size_t kTraceHeaderBytes = 40;
constexpr int kMaxTraces = 31;
// Bounds the values of one trace and is also the length of the grid that axis indices point into,
// so the index test in the first pass must use the same number.
constexpr int kMaxTracePoints = 16384;

// Reads the whole file. Messages as the trace reader prints them.
bool read_whole(const char* path, std::vector<std::byte>* out) {
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        std::printf("Can't open %s\n", path);
        return false;
    }
    struct stat st{};
    // A failed fstat gives size -1, which skips the reading and ends in the failure branch below.
    // An empty file has size 0 and succeeds with an empty buffer.
    const std::int64_t size = ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
    std::int64_t got = 0;
    if (size >= 0) {
        try {
            out->resize(static_cast<std::size_t>(size));
        } catch (const std::bad_alloc&) {
            ::close(fd);
            std::printf("Can't get enough memory\n");
            return false;
        }
        // read may deliver less than was asked for, so the loop goes on until the size is reached.
        // End of file or an error leaves got short, and that is what the test after the loop
        // detects.
        while (got < size) {
            const ssize_t r = ::read(fd, out->data() + got, static_cast<std::size_t>(size - got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += r;
        }
    }
    if (size < 0 || got != size) {
        std::printf("reading %lld bytes from %s failed\n", static_cast<long long>(size), path);
        std::printf("fd = %d, read bytes = %lld\n", fd, static_cast<long long>(got));
        ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

struct DataHeader {
    std::int16_t traces = 0;
    std::int32_t actions = 0;
};

// Takes the cursor by value, so the caller's position does not move and the caller has to seek
// past the header itself. Only the trace and action counts are kept.
bool read_data_header(ByteCursor c, DataHeader* h) {
    const std::size_t start = c.pos();
    std::int32_t i32 = 0;
    std::int16_t i16 = 0;
    bool ok = c.skip(32) && c.i32(&i32);
    for (int k = 0; ok && k < 6; ++k) ok = c.i32(&i32);
    ok = ok && c.skip(128) && c.skip(128) && c.skip(32);
    ok = ok && c.i16(&i16) && c.skip(2) && c.i32(&i32);
    ok = ok && c.i16(&h->traces) && c.skip(2) && c.i32(&i32) && c.i32(&h->actions) && c.skip(32);
    return ok && c.pos() - start == kDataHeaderBytes;
}

// The action records are read field by field and not used further.
bool read_action(ByteCursor& c) {
    const std::size_t start = c.pos();
    std::int32_t i32 = 0;
    double f64 = 0.0;
    bool ok = c.skip(32) && c.i32(&i32) && c.i32(&i32);
    for (int k = 0; ok && k < 6; ++k) ok = c.f64(&f64);
    for (int k = 0; ok && k < 3; ++k) ok = c.i32(&i32);
    ok = ok && c.skip(4) && c.skip(256);
    return ok && c.pos() - start == kActionBytes;
}

// after_last minus first is the number of 4-byte floats stored directly in front of this header: 0
// and 1000 mean 1000 values, or 4000 bytes.
struct TraceHeader {
    std::int16_t type = 0;
    std::int32_t first = 0;
    std::int32_t after_last = 0;
};

// The end position is compared as an absolute value, so the cursor must start at 0 of its own
// span. The caller therefore cuts out exactly the header bytes.
bool read_trace_header(ByteCursor c, TraceHeader* h) {
    double f64 = 0.0;
    const bool ok = c.i16(&h->type) && c.skip(6) && c.f64(&f64) && c.i32(&h->first) && c.i32(&h->after_last) &&
                    c.f64(&f64) && c.f64(&f64);
    return ok && c.pos() == kTraceHeaderBytes;
}

bool is_axis_type(int type) { return type == 16 || type == 32 || type == 64; }

// An axis trace gives the times for other traces and is not written out itself. The axis flag is
// set only for an axis type with at least one point, so front and back exist wherever the flag is
// true.
struct Trace {
    int type = 0;
    std::vector<float> values;
    bool axis = false;
    std::vector<std::int32_t> index;  // axis traces: the point index of each time
    std::int32_t first_index = 0;
    double first_time = 0.0;
    double last_time = -1.0;
};

// Drops the fraction, so -3.7 becomes -3. NaN gives 0 and values out of range stop at the integer
// limits, because a plain cast of such values is undefined.
std::int32_t trunc_int(double v) {
    v = std::trunc(v);
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Data values of a trace: a maximum above 2^30 is scaled to 2^30.
std::vector<std::int32_t> trace_values(const std::vector<float>& v) {
    // Only the maximum decides the scale: a largest value of 2^31 gives 0.5, and smaller data keep
    // scale 1. Large negative values do not count here and are merely limited by trunc_int.
    constexpr double kLimit = 1073741824.0;
    double mx = -std::numeric_limits<double>::infinity();
    for (float x : v) mx = std::max(mx, static_cast<double>(x));
    const double scale = mx > kLimit ? kLimit / mx : 1.0;
    std::vector<std::int32_t> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = trunc_int(static_cast<double>(v[i]) * scale);
    return out;
}

// --- diode-array spectra ---------------------------------------------------------------

constexpr std::size_t kU2FirstBlock = 1792;
constexpr std::size_t kU2Block2 = 18180;
constexpr int kU2MaxBlock = 16384;

// form 256 marks plain floats and 512 compressed blocks. n is the number of values per spectrum,
// and m counts the spectra including the two that are dropped.
struct U2Header {
    std::int32_t form = 0;
    std::int32_t n = 0;
    double first_wl = 0.0, last_wl = 0.0, per_second = 0.0;
    std::int32_t m = 0;
};

bool read_u2_header(ByteCursor c, U2Header* h) {
    std::int32_t i32 = 0;
    return c.skip(32) && c.i32(&h->form) && c.i32(&h->n) && c.f64(&h->first_wl) && c.f64(&h->last_wl) &&
           c.f64(&h->per_second) && c.skip(16) && c.skip(128) && c.skip(128) && c.i32(&i32) && c.i32(&h->m) &&
           c.skip(32) && c.i32(&i32) && c.i32(&i32) && c.pos() == 384;
}

// Decodes one compressed block at the cursor's position (the cursor moves
// past it). False for a block that is too long or runs past the file.
bool decode_block(ByteCursor& file, std::vector<float>* out) {
    // The length word counts itself and the 4-byte start value, hence the minimum of 6, which also
    // guarantees that the two reads from the sub-cursor succeed. Values are in hundredths and each
    // difference is subtracted: a start of 1000 is 10.00, and a difference of 25 then gives 9.75.
    const std::size_t start = file.pos();
    std::int16_t length = 0;
    if (!file.i16(&length) || length < 6 || length > kU2MaxBlock) return false;
    file.seek(start);
    ByteCursor b;
    if (!file.sub(static_cast<std::size_t>(length), &b)) return false;
    b.skip(2);
    std::int32_t first = 0;
    b.i32(&first);
    out->clear();
    float v = static_cast<float>(first) / 100.0f;
    out->push_back(v);
    bool wide = true;
    while (b.left() > 0) {
        if (wide) {
            std::int16_t d = 0;
            if (!b.i16(&d)) break;
            // Words 0x8000 to 0x80FF switch to one-byte differences, and their low byte already is
            // the first of these: 0x8005 lowers the value by 0.05 and stores it. In byte mode 0x80
            // switches back and yields no value.
            if (d <= -32513) {  // high byte 0x80: an escape
                const auto low = static_cast<std::int8_t>(static_cast<std::uint16_t>(d) & 0xff);
                v = v - static_cast<float>(low) / 100.0f;
                wide = false;
            } else {
                v = v - static_cast<float>(d) / 100.0f;
            }
            out->push_back(v);
        } else {
            std::uint8_t byte = 0;
            b.u8(&byte);
            if (byte == 0x80) {
                wide = true;
                continue;
            }
            v = v - static_cast<float>(static_cast<std::int8_t>(byte)) / 100.0f;
            out->push_back(v);
        }
    }
    return true;
}

// A decoded spectrum of c values into a row of n values.
void resample(const std::vector<float>& in, float* row, std::size_t n) {
    if (in.size() == n) {
        std::copy(in.begin(), in.end(), row);
        return;
    }
    double f = static_cast<double>(n) / static_cast<double>(in.size());
    if (f > 1.0) f = 1.0 / f;
    std::fill(row, row + n, 0.0f);
    // When the input is longer than the row, several values fall on one entry and the largest is
    // kept, so peaks survive. With 200 values for 100 entries f is 0.5 and value 3 goes to entry
    // 2. Value 199 would go to entry 100, just past the row, which is why k is tested.
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto k = static_cast<std::size_t>(static_cast<double>(i) * f + 0.5);
        if (k < n && in[i] > row[k]) row[k] = in[i];
    }
}

// --- text chromatograms ----------------------------------------------------------------

bool scan_double(const char*& p, double* v) {
    while (*p == ' ' || *p == '\t') ++p;
    // from_chars accepts no leading plus, so it is skipped here. In "+-5" it stays and the number
    // is refused.
    if (*p == '+' && p[1] != '-') ++p;
    const auto r = std::from_chars(p, p + std::strlen(p), *v);
    // A number too large or too small for a double counts as read: the pointer moves past it while
    // *v keeps the caller's value, so callers set it beforehand.
    if (r.ec != std::errc{} && r.ec != std::errc::result_out_of_range) return false;
    p = r.ptr;
    return true;
}

// Allows for decimal commas: "1,25;0,5" becomes "1.25;0.5". The semicolon between time and value
// is untouched.
std::string with_periods(std::string s) {
    std::replace(s.begin(), s.end(), ',', '.');
    return s;
}

}  // namespace

int uv_import_file(SpectrumHeader* header, const char* path) {
    if (str_find(path, ".u2") || str_find(path, ".U2")) return uv_import_spectra(header, path);
    if (str_find(path, ".unt") || str_find(path, ".UNT")) return uv_import_traces(header, path);
    msg_info("This file name does not follow the Dramin nomenglature");
    return -1;
}

// Each trace has its header behind its values, so the start of a trace is known only from its end
// and the file is walked backwards. The first pass checks and decodes all traces before the second
// writes anything. Traces without a usable axis are skipped silently and the result is still 0.
// The one header is reused for each data set.
int uv_import_traces(SpectrumHeader* header, const char* path) {
    if (!header || !path) return -1;
    std::vector<std::byte> file;
    if (!read_whole(path, &file)) return -1;
    ByteCursor c(file, 0);
    DataHeader dh;
    if (!read_data_header(c, &dh)) {
        std::printf("%s is too short for its data header\n", path);
        return -1;
    }
    c.seek(kDataHeaderBytes);
    // Done in 64 bits and before the loop, so a huge count is refused at once and the results of
    // read_action need no test.
    if (dh.actions < 0 || static_cast<std::uint64_t>(dh.actions) * kActionBytes > c.left()) {
        std::printf("%s: %d action records do not fit the file\n", path, dh.actions);
        return -1;
    }
    for (std::int32_t k = 0; k < dh.actions; ++k) read_action(c);
    if (dh.traces < 0 || dh.traces > kMaxTraces) {
        std::printf("%s: %d traces, at most %d can be read\n", path, dh.traces, kMaxTraces);
        return -1;
    }
    const std::size_t data_start = c.pos();

    // First pass, from the end of the file backwards.
    std::vector<Trace> traces(static_cast<std::size_t>(dh.traces) + 1);
    // Numbers of the axis traces found, with 0 for none; that is why traces count from 1 and entry
    // 0 of the vector stays unused. Walking backwards, a later assignment replaces an earlier one,
    // so the lowest-numbered axis trace of each kind remains.
    int axis16 = 0, axis32 = 0;
    // The position just behind the trace being read. With end 5000 and 1000 points the header
    // starts at 4960 and the values at 960, which becomes the end of the trace before it.
    std::size_t end = file.size();
    for (int t = dh.traces; t >= 1; --t) {
        TraceHeader th;
        if (end < data_start + kTraceHeaderBytes ||
            !read_trace_header(ByteCursor(std::span<const std::byte>(file).subspan(end - kTraceHeaderBytes, kTraceHeaderBytes), 0), &th)) {
            std::printf("%s: trace %d lies outside the file\n", path, t);
            return -1;
        }
        const std::int64_t points = static_cast<std::int64_t>(th.after_last) - th.first;
        // Cannot wrap, since the test above made sure that a header fits between data_start and
        // end.
        const std::size_t room = end - kTraceHeaderBytes - data_start;
        if (th.first < 0 || points < 0 || static_cast<std::uint64_t>(points) * 4 > room) {
            std::printf("%s: trace %d has bad point numbers %d ... %d\n", path, t, th.first, th.after_last);
            return -1;
        }
        if (points > kMaxTracePoints) {
            std::printf("%s: trace %d has more than %d points\n", path, t, kMaxTracePoints);
            return -1;
        }
        const std::size_t start = end - kTraceHeaderBytes - static_cast<std::size_t>(points) * 4;
        Trace& tr = traces[static_cast<std::size_t>(t)];
        tr.type = th.type;
        tr.values.resize(static_cast<std::size_t>(points));
        const std::span<const std::byte> bytes(file);
        ByteCursor pc(bytes.subspan(start, static_cast<std::size_t>(points) * 4), 0);
        for (float& v : tr.values) pc.f32(&v);
        end = start;
        if (is_axis_type(tr.type) && points > 0) {
            tr.axis = true;
            tr.first_time = tr.values.front();
            tr.last_time = tr.values.back();
            // The added 0.01 keeps the step above zero when all times are equal. Times 0, 1, 2, 3
            // give a step of 0.7525 and the indices 0, 1, 2, 3.
            const double step = (tr.last_time - tr.first_time + 0.01) / static_cast<double>(points);
            tr.index.resize(tr.values.size());
            for (std::size_t i = 0; i < tr.values.size(); ++i) {
                // Indices count from time zero, not from the first time: times 1, 2, 3, 4 have the
                // same step but give 1, 2, 3, 5. Such gaps are filled in the second pass. The
                // negated test also refuses NaN.
                const double q = std::trunc(tr.values[i] / step);
                if (!(q >= 0.0 && q < kMaxTracePoints)) {
                    std::printf("%s: time index of trace %d beyond %d points\n", path, t, kMaxTracePoints);
                    return -1;
                }
                tr.index[i] = static_cast<std::int32_t>(q);
            }
            tr.first_index = tr.index.front();
            if (tr.type == 16)
                axis16 = t;
            else
                axis32 = t;
        } else {
            tr.last_time = -1.0;
        }
    }

    // Second pass: one data set per data trace.
    for (int t = dh.traces; t >= 1; --t) {
        const Trace& tr = traces[static_cast<std::size_t>(t)];
        if (tr.axis) continue;
        // An axis trace directly in front takes precedence; otherwise the trace type selects one
        // of the remembered axes. 0 means that no axis was found.
        int a = 0;
        if (t > 1 && traces[static_cast<std::size_t>(t - 1)].axis)
            a = t - 1;
        else if (tr.type == 1)
            a = std::max(axis16, axis32);
        else if (tr.type == 2 || tr.type == 128)
            a = axis32;
        else if (tr.type == 4)
            a = axis16;
        if (a == 0) continue;
        const Trace& ax = traces[static_cast<std::size_t>(a)];
        const std::vector<std::int32_t> values = trace_values(tr.values);
        std::vector<std::int32_t> data;
        std::int64_t count = 0;
        if (tr.type == 1) {
            data = values;
            count = static_cast<std::int64_t>(values.size());
        } else if (tr.type == 2 || tr.type == 128 || tr.type == 4) {
            // Without this, the size minus 1 used for count below would wrap around to a huge
            // index.
            if (values.empty()) continue;
            data.assign(kMaxTracePoints, 0);
            const std::size_t mapped = std::min(values.size(), ax.index.size());
            for (std::size_t i = 0; i < mapped; ++i) data[static_cast<std::size_t>(ax.index[i])] = values[i];
            // A zero is treated as a gap and becomes the mean of its neighbours, the left one
            // already filled: 8, 0, 0, 4 becomes 8, 4, 4, 4. The sum is formed in 64 bits so that
            // two large neighbours cannot overflow.
            for (std::size_t i = 1; i + 1 < values.size() && i + 1 < data.size(); ++i)
                if (data[i] == 0)
                    data[i] = static_cast<std::int32_t>((static_cast<std::int64_t>(data[i - 1]) + data[i + 1]) / 2);
            count = ax.index[std::min(values.size(), ax.index.size()) - 1];
        } else {
            continue;
        }
        if (count == 0) continue;
        const std::int64_t n = count - ax.first_index;
        if (n < 1 || ax.first_index + n > static_cast<std::int64_t>(data.size())) continue;
        const std::string out = make_companion_name(path, std::to_string(t));
        fb_init_1d(header, out.c_str(), kDataChromatogram, static_cast<int>(n), static_cast<float>(ax.first_time),
                   static_cast<float>(ax.last_time));
        const std::span<const std::int32_t> part(data.data() + ax.first_index, static_cast<std::size_t>(n));
        if (io_write_data_file(header, out.c_str(), part, n * 4, 1) != n * 4) return -1;
        if (fb_write(header) != 0) {
            std::printf("Can't write fb for %s\n", out.c_str());
            return -1;
        }
    }
    return 0;
}

// When the tests on the .conf file and its fb companion both give 0, the stored parameters are
// read and the source file is not opened. Otherwise the spectra are decoded into rows, scaled
// together, turned into a matrix and stored under the .conf name.
int uv_import_spectra(SpectrumHeader* header, const char* path) {
    if (!header || !path) return -1;
    const std::string conf = std::string(path) + ".conf";
    if (file_exists(conf.c_str()) == 0 && file_exists(make_companion_name(conf, "fb").c_str()) == 0) {
        header->DataTypeCode = kDataLcUv;
        return fb_read(header, conf.c_str());
    }
    std::vector<std::byte> file;
    {
        // Opened only to try it, so that a path that cannot be opened gets its own message instead
        // of the one about the first bytes.
        int fd;
        do {
            fd = ::open(path, O_RDONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            std::printf("Can't open %s\n", path);
            return -1;
        }
        ::close(fd);
    }
    // The unsigned subtractions of kU2FirstBlock from the file size further down rely on this
    // minimum.
    if (file_size(path) < static_cast<std::int64_t>(kU2FirstBlock)) {
        std::printf("Can't read first %d bytes\n", static_cast<int>(kU2FirstBlock));
        return -1;
    }
    if (!read_whole(path, &file)) return -1;
    U2Header h;
    ByteCursor c(file, 0);
    const auto fail = [] {
        std::printf("Can't read spectrum\n");
        return -1;
    };
    if (!read_u2_header(c, &h)) return fail();
    // At least three spectra are needed because the first two are dropped. per_second is a divisor
    // later, and the negated comparison refuses NaN as well as zero.
    if ((h.form != 256 && h.form != 512) || h.n < 1 || h.m < 3 || !(h.per_second > 0.0)) return fail();

    const std::size_t m = static_cast<std::size_t>(h.m);
    std::size_t n = static_cast<std::size_t>(h.n);
    std::vector<float> values;  // m - 2 rows of n values (spectra 0 and 1 dropped)
    try {
        if (h.form == 256) {
            // Both counts are below 2^31, so the product times 4 still fits in 64 bits.
            if (static_cast<std::uint64_t>(m) * n * 4 > file.size() - kU2FirstBlock) return fail();
            values.resize((m - 2) * n);
            // Passes over spectra 0 and 1: with n = 100 the reading starts at 1792 + 800 = 2592.
            c.seek(kU2FirstBlock + 2 * n * 4);
            for (float& v : values) c.f32(&v);
        } else {
            // Spectra 0 and 1 are plain floats; they are dropped, but must be there.
            if (static_cast<std::uint64_t>(n) * 8 > file.size() - kU2FirstBlock) return fail();
            if (!c.seek(kU2Block2)) return fail();
            std::vector<float> decoded;
            for (std::size_t s = 2; s < m; ++s) {
                // Four bytes lie between consecutive blocks, so they are skipped before each block
                // except the first one decoded.
                if (s > 2 && !c.skip(4)) return fail();
                if (!decode_block(c, &decoded)) return fail();
                if (s == 2) {
                    // The decoded length of spectrum 2 replaces the header's n and fixes the row
                    // length; later spectra of another length are fitted to it by resample.
                    n = decoded.size();
                    values.resize((m - 2) * n);
                }
                resample(decoded, values.data() + (s - 2) * n, n);
            }
        }
    } catch (const std::bad_alloc&) {
        std::printf("Can't get enough memory\n");
        return -1;
    }

    const std::size_t cols = m - 2;
    float largest = 0.0f;
    for (float v : values) largest = std::max(largest, v);
    // value * 1,000,000 / largest, so that the largest is exactly 1,000,000.
    const double divisor = largest > 0.0f ? static_cast<double>(largest) / 1000000.0 : 1.0;
    std::printf("n1 = %d tn1 = %d  n2 = %d tn2 = %d\n", static_cast<int>(cols), static_cast<int>(cols),
                static_cast<int>(n), static_cast<int>(n));
    std::fflush(stdout);
    std::vector<std::int32_t> matrix;
    try {
        matrix.resize(n * cols);
    } catch (const std::bad_alloc&) {
        std::printf("Can't get enough memory\n");
        return -1;
    }
    // Transposes: values holds one row per spectrum, the matrix one column per spectrum. With n =
    // 3 and two columns, value 0 of the second spectrum moves from position 3 to position 1.
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < cols; ++i) matrix[j * cols + i] = trunc_int(values[i * n + j] / divisor);

    const double b0 = h.first_wl + static_cast<double>(n) * (h.last_wl - h.first_wl) / static_cast<double>(n);
    // The second axis runs from 0 to the number of columns divided by per_second and 60: 1200
    // columns at 2 per second end at 10.
    fb_init_2d_plain(header, conf.c_str(), kDataLcUv, static_cast<int>(n), static_cast<int>(cols),
                     static_cast<float>(h.first_wl), static_cast<float>(b0), 0.0f,
                     static_cast<float>(static_cast<double>(cols) / h.per_second / 60.0));
    // Sixteen display levels relative to the scaled maximum of 1,000,000: 500,000, 600,000,
    // 720,000 and so on, each 1.2 times the one before.
    float level = 1.0f;
    for (int k = 0; k < 16; ++k) {
        header->display_ints[k] = trunc_int(0.5 * level * 1000000.0);
        level *= 1.2f;
    }
    const std::int64_t bytes = static_cast<std::int64_t>(matrix.size()) * 4;
    if (io_write_data_file(header, conf.c_str(), std::span<const std::int32_t>(matrix), bytes, 1) != bytes) {
        std::printf("Can't open %s\n", conf.c_str());
        return -1;
    }
    return fb_write(header);
}

// An empty result means failure, since a success has at least one point. The header may already be
// changed by then, because it is initialised before the last checks. name is cleared first and
// stays empty when the text has no sample name.
std::vector<std::int32_t> uv_import_text_chromatogram(SpectrumHeader* header, char* name, std::size_t name_size,
                                                      const char* path) {
    if (name && name_size) name[0] = '\0';
    if (!header || !path) return {};
    std::size_t size = 0;
    const std::unique_ptr<char[]> text = file_read_all(path, &size);
    if (!text || size == 0) return {};
    std::vector<std::string> lines;
    for (std::size_t a = 0; a < size;) {
        std::size_t b = a;
        while (b < size && text[b] != '\n') ++b;
        std::string line(text.get() + a, b - a);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        a = b + 1;
    }
    long long count = 0;
    double start = 0.0, end = 0.0;
    std::size_t i = 0;
    bool data = false;
    for (; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.find("[Chromatogram Data]") != std::string::npos) {
            data = true;
            ++i;
            break;
        }
        if (l.find("[Sample Name]") != std::string::npos) {
            if (i + 1 >= lines.size()) return {};
            // Drops the first character and cuts at the next quote, so a line holding "Probe 7" in
            // quotes gives Probe 7. The size test is needed because substr(1) throws on an empty
            // string.
            const std::string& s = lines[++i];
            const std::string after = s.size() > 1 ? s.substr(1) : std::string();
            const std::string sample = after.substr(0, after.find('"'));
            if (name && name_size) str_copy_n(name, sample.c_str(), name_size);
        } else if (l.find("[Points per Chromatogram]") != std::string::npos) {
            if (i + 1 >= lines.size()) return {};
            const std::string s = lines[++i];
            const char* p = s.c_str();
            while (*p == ' ' || *p == '\t') ++p;
            if (std::from_chars(p, p + std::strlen(p), count).ec != std::errc{}) count = 0;
        } else if (l.find("[Time Range]") != std::string::npos) {
            if (i + 2 >= lines.size()) return {};
            const std::string a = with_periods(lines[++i]);
            const std::string b = with_periods(lines[++i]);
            const char* p = a.c_str();
            if (!scan_double(p, &start)) start = 0.0;
            p = b.c_str();
            if (!scan_double(p, &end)) end = 0.0;
        }
    }
    // A missing or unreadable count or time range leaves zeros behind and is caught here; a range
    // that ends at exactly 0 is refused too.
    if (!data || count <= 0 || end == 0.0) return {};

    std::vector<double> times, values;
    for (; i < lines.size() && static_cast<long long>(times.size()) < count; ++i) {
        const std::string l = with_periods(lines[i]);
        const char* p = l.c_str();
        double t = 0.0, v = 0.0;
        // Lines that are not a time, a semicolon and a value are passed over and do not count
        // towards the announced number of points.
        if (!scan_double(p, &t) || *p != ';') continue;
        ++p;
        if (!scan_double(p, &v)) continue;
        times.push_back(t);
        values.push_back(v);
    }
    if (static_cast<long long>(times.size()) < count) return {};
    const int n = static_cast<int>(times.size());

    double smallest = 0.0, largest = 0.0;
    double_array_step_range(times.data(), &smallest, &largest, n);
    if (n < 2 || !(smallest > 0.0)) return {};
    // The grid is as fine as the smallest time step: a range of 0 to 10 with 0.5 gives 20 points.
    // The limits are tested on the double, before the cast, and NaN fails them as well.
    const double si_d = std::trunc((end - start) / smallest);
    if (!(si_d >= 1.0 && si_d <= static_cast<double>(kIoMaxAxisPoints))) return {};
    const int si = static_cast<int>(si_d);
    fb_init_1d(header, path, kDataChromatogram, si, static_cast<float>(start), static_cast<float>(end));

    const double mx = double_array_max(values.data(), n);
    if (mx == 0.0) return {};
    // The multiplier that would bring the largest value to the 32-bit limit, for example
    // 2147483.647 for 1000. A maximum of 0 had to be refused first.
    const double factor = 2147483647.0 / mx;
    const int p2 = next_power_of_two(trunc_int(factor));
    const double scale = p2 / 2.0;
    const int nc = -power_of_two_exponent(p2);
    header->NC_proc = nc;
    std::printf("factor = %f, next2 = %d, NCProc = %d, new factor = %f\n", factor, p2, nc, scale);
    std::fflush(stdout);

    std::vector<std::int32_t> points(static_cast<std::size_t>(si), 0);
    std::int64_t previous = 0;
    double previous_value = 0.0;
    for (int k = 0; k < n; ++k) {
        float point = 0.0f;
        // The conversion works from the header, so fb_init_1d must have set the size and time
        // range before this loop.
        if (unit_value_to_point(header, 1, static_cast<float>(times[static_cast<std::size_t>(k)]), &point) != 0)
            return {};
        const double nearest = std::floor(static_cast<double>(point) + 0.5);
        const std::int64_t idx =
            std::isnan(nearest) ? 0 : static_cast<std::int64_t>(std::clamp(nearest, 0.0, static_cast<double>(si - 1)));
        const double v = scale * values[static_cast<std::size_t>(k)];
        points[static_cast<std::size_t>(idx)] = trunc_int(v);
        // Grid points skipped between two measured values are interpolated linearly: from 100 at
        // point 10 to 200 at point 14, points 11 to 13 get 125, 150 and 175. Before the first
        // measured value the line starts from 0 at point 0, and points behind the last one stay 0.
        // If two values fall on the same point, the later one stands.
        for (std::int64_t j = previous + 1; j < idx; ++j)
            points[static_cast<std::size_t>(j)] = trunc_int(
                previous_value + (v - previous_value) * static_cast<double>(j - previous) /
                                     static_cast<double>(idx - previous));
        previous = idx;
        previous_value = v;
    }
    return points;
}
