/*
 * Turns a 1D spectrum into a row of bucket values, scales and formats rows, and manages the staged
 * output files of a table run. In bucket_1d_compute a spectrum is read and checked, its excluded
 * points are zeroed, and the rest is integrated bucket by bucket and scaled. Exclusions and
 * integrals convert axis values through the same Axis1d, so they agree on where a value lies. A
 * BucketRunFiles object is opened before rows are written and ends with put_rows_in_place or
 * discard. Failures of the row computation come back as a reason text, not as a message.
 */
#include "buckets/bucket_rows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "buckets/bucket_descriptors.h"
#include "buckets/bucket_folder.h"
#include "vuvod/bucket_lib.h"
#include "buckets/bucket_table.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "data/io_read_check.h"
#include "display/window_lib.h"
#include "platform/file_replace.h"
#include "toolkit/err_lib.h"

namespace bucket_rows_impl {

// Linear map from an axis value to a fractional point index. With 11 points, a low edge of 0 and a
// width of 10, the step is 1 and the value 7.5 has the coordinate 2.5.
struct Axis1d {
    double high = 0.0;   // high edge
    double low = 0.0;    // low edge
    double step = 0.0;   // point spacing
    double origin = 0.0; // coordinate x = (origin - value) / step (sign for chromatograms)
    double sign = 1.0;
};

Axis1d axis_of(const SpectrumHeader* h, std::size_t n) {
    Axis1d a;
    a.low = h->low_edge[0];
    a.high = a.low + h->width[0];
    // n points have n - 1 gaps between them. A single point gets a step of 1, which avoids a
    // division by zero.
    a.step = n > 1 ? h->width[0] / static_cast<double>(n - 1) : 1.0;
    if (h->DataTypeCode == 1024) {
        // Chromatograms: x = (W - L + value) / d.
        a.origin = -(static_cast<double>(h->width[0]) - a.low);
        // Origin and sign are both turned, so the common formula in coordinate() gives an index
        // that rises with the value instead of falling.
        a.sign = -1.0;
    } else {
        a.origin = a.high;
    }
    return a;
}

double coordinate(const Axis1d& a, double value) { return a.sign * (a.origin - value) / a.step; }

// Contribution of one value by mode (weight w of the point).
double part(double v, double w, int mode) {
    // Mode 0 keeps the sign, 1 takes magnitudes, 2 counts positive values only and 3 negative ones
    // only, whose sum stays negative.
    switch (mode) {
        case 0: return v * w;
        case 1: return std::fabs(v * w);
        case 2: return v > 0.0 ? v * w : 0.0;
        case 3: return v < 0.0 ? v * w : 0.0;
        default: return 0.0;
    }
}

// Sum of the whole points i1 .. i2-1 by mode. The values are integers, so
// while no partial sum can leave the exact range of a double (at most 2^22
// points of 32 bits), an integer sum converted once is the same double as
// the sum added up point by point; longer runs are added as doubles.
double interior_sum(std::span<const std::int32_t> points, int i1, int i2, int mode) {
    if (i2 <= i1) return 0.0;
    const std::int32_t* p = points.data();
    // 2^22 values of magnitude up to 2^31 sum to at most 2^53, the limit up to which a double
    // holds every integer.
    if (i2 - i1 > (1 << 22)) {
        double sum = 0.0;
        for (int i = i1; i < i2; ++i) sum += part(p[i], 1.0, mode);
        return sum;
    }
    std::int64_t sum = 0;
    switch (mode) {
        case 0:
            for (int i = i1; i < i2; ++i) sum += p[i];
            break;
        case 1:
            // Widened before the negation, because the smallest 32-bit value has no positive
            // counterpart in 32 bits.
            for (int i = i1; i < i2; ++i) sum += p[i] < 0 ? -static_cast<std::int64_t>(p[i]) : p[i];
            break;
        case 2:
            for (int i = i1; i < i2; ++i) sum += p[i] > 0 ? p[i] : 0;
            break;
        case 3:
            for (int i = i1; i < i2; ++i) sum += p[i] < 0 ? p[i] : 0;
            break;
        default: break;
    }
    return static_cast<double>(sum);
}

// Replaces the real points by the length of the complex step from the previous point: a real step
// of 3 and an imaginary step of 4 give 5. The imaginary file is found by turning a final "r" of
// the path into "i". The result is also written to the job's path with ".s" appended.
int special_integration(const Bucket1dJob& job, SpectrumHeader* h, std::span<std::int32_t> re, Bucket1dRow* out) {
    std::string imag_path = h->path;
    if (imag_path.empty()) imag_path = job.path;
    if (!imag_path.empty() && imag_path.back() == 'r') imag_path.back() = 'i';
    std::vector<std::int32_t> im;
    if (!bucket_vector_alloc(im, re.size())) {
        out->reason = "not enough memory for special integration";
        return -1;
    }
    // A copy of the header carries the imaginary path, so the caller's header keeps its own.
    SpectrumHeader hi = *h;
    std::snprintf(hi.path, sizeof hi.path, "%s", imag_path.c_str());
    if (io_read_1d(&hi, im) != 0) {
        out->reason = "loading imaginary part from " + imag_path + " failed";
        return -1;
    }
    // A separate vector is needed, since each step still reads the unchanged value of the point
    // before it.
    std::vector<std::int32_t> s(re.size(), 0);
    for (std::size_t i = 1; i < re.size(); ++i) {
        // Subtracted as doubles, because the difference of two 32-bit values can overflow 32 bits.
        const double dr = static_cast<double>(re[i]) - re[i - 1], di = static_cast<double>(im[i]) - im[i - 1];
        const double m = std::sqrt(dr * dr + di * di);
        // Capped first, since converting a double beyond the integer range is undefined.
        s[i] = static_cast<std::int32_t>(std::min(m, 2147483647.0));
    }
    // The first point has no predecessor and takes the value of the second.
    if (s.size() > 1) s[0] = s[1];
    std::copy(s.begin(), s.end(), re.begin());
    const std::string name = job.path + ".s";
    const auto bytes = static_cast<std::int64_t>(re.size() * sizeof(std::int32_t));
    if (io_write_data_file(h, name.c_str(), std::span<const std::int32_t>(re.data(), re.size()), bytes, 0) != bytes) {
        out->reason = "unable to write special prepared data to disk";
        return -1;
    }
    return 0;
}

// Sizes the thread's point buffer to at least n values (growing only), so
// that a series of spectra reuses one allocation; the values are the
// reader's to fill.
bool points_buffer(std::vector<std::int32_t>& buffer, std::size_t n) {
    // The buffer may stay longer than n, so callers have to limit their view to the points of the
    // current spectrum.
    if (buffer.size() >= n) return true;
    if (!bucket_alloc_fits(n * sizeof(std::int32_t))) return false;
    try {
        buffer.resize(n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void add_cell(std::string& out, const char* format, double v) {
    char cell[64];
    const int n = std::snprintf(cell, sizeof cell, format, v);
    // snprintf returns the length the full text would have had, so it is cut to what the cell
    // really holds.
    if (n > 0) out.append(cell, static_cast<std::size_t>(std::min<int>(n, sizeof cell - 1)));
}

}  // namespace bucket_rows_impl

using namespace bucket_rows_impl;

// Divides the first n values by a reference s chosen by mode. A row of 2, 3, 5 becomes 0.4, 0.6, 1
// in mode 0 (maximum) and 0.2, 0.3, 0.5 in mode 2 (sum).
void bucket_row_scale(SpectrumHeader* h, int n, int mode, float left, float right, std::span<double> row,
                      const std::int32_t* raw) {
    n = std::clamp(n, 0, static_cast<int>(row.size()));
    if (n < 1) return;
    double s = 0.0;
    switch (mode) {
        case 0:
            s = row[0];
            for (int k = 1; k < n; ++k) s = std::max(s, row[static_cast<std::size_t>(k)]);
            break;
        case 1: {
            // Without header or raw points s stays 0 and the row is left unscaled; bucket_volumes
            // relies on this, as its integration has already normalised.
            if (!h || !raw) break;
            std::int32_t p1 = 0, p2 = 0;
            unit_value_to_point_int(h, 1, left, &p1);
            unit_value_to_point_int(h, 1, right, &p2);
            const int size = h->SI[0];
            // Limits the reference region to the spectrum. The end point is not summed, and an
            // empty region leaves s at 0.
            p1 = std::clamp(p1, 0, std::max(size, 0));
            p2 = std::clamp(p2, 0, std::max(size, 0));
            for (int i = p1; i < p2; ++i) s += static_cast<double>(raw[i]);
            break;
        }
        case 2:
            for (int k = 0; k < n; ++k) s += row[static_cast<std::size_t>(k)];
            break;
        case 3:
            if (!h) return;
            // The inverse is taken because the row is divided by s below, which multiplies it by
            // the intensity scale.
            s = 1.0 / fb_intensity_scale(h);
            break;
        default: break;
    }
    // A reference of 0 or NaN would spoil the row, so it stays as it is; 1 needs no work.
    if (s == 1.0 || s == 0.0 || std::isnan(s)) return;
    const double f = 1.0 / s;
    for (int k = 0; k < n; ++k) row[static_cast<std::size_t>(k)] *= f;
}

void bucket_scale_row(SpectrumHeader* h, const BucketTable* t, std::span<double> row, const std::int32_t* raw) {
    if (!t || !t->b) return;
    bucket_row_scale(h, t->nBuckets, t->b->scaleMode, t->b->normRegion[0], t->b->normRegion[1], row, raw);
}

void bucket_temp_file_mode(int fd, const std::string& target) {
    if (fd < 0) return;
    struct stat st {};
    // A file that replaces an older one takes over its permission bits. A new file gets 0644 less
    // the umask, so 0640 with a umask of 027.
    if (::stat(target.c_str(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
        return;
    }
    // The umask is read, not set: worker threads may create files meanwhile.
    ::fchmod(fd, 0644 & ~static_cast<mode_t>(process_umask()));
}

BucketRunFiles::~BucketRunFiles() {
    // Covers a run left early; the methods that close the descriptor set it to -1, so it is not
    // closed twice.
    if (fd >= 0) ::close(fd);
}

int BucketRunFiles::open(const std::string& path, bool drop_description) {
    data = path;
    // "run/table" gives the folder "run" and the name "table"; a path without a slash lies in the
    // current folder.
    const std::size_t slash = path.find_last_of('/');
    const std::string table_folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    FolderReplaceOptions options;
    options.dropped = {name, name + ".pars", name + ".txt"};
    if (drop_description) options.dropped.push_back(kBucketDescriptionFile);
    if (folder.open(table_folder, options) != 0) return -1;
    temp = folder.staged(name);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        folder.abandon();
        return -1;
    }
    bucket_temp_file_mode(fd, path);
    return 0;
}

void BucketRunFiles::discard() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    folder.abandon();
}

int BucketRunFiles::put_rows_in_place() {
    // A delayed write error may show up only when the file is closed, so a failing close gives up
    // the staged rows instead of committing them.
    if (fd >= 0 && ::close(fd) != 0) {
        fd = -1;
        folder.abandon();
        return -1;
    }
    fd = -1;
    return folder.commit();
}

std::string BucketRunFiles::open_error(const std::string& fallback) const {
    return folder.busy() ? folder.busy_message() : fallback;
}

int BucketRunFiles::open_failed(const char* text, const char* path) const {
    // A folder in use gets its own message, since the general text would hide the cause. The fixed
    // -1 lets callers return this call directly.
    if (folder.busy()) msg_info(folder.busy_message().c_str());
    else file_error(text, path);
    return -1;
}

void bucket_remove_output(const char* path) {
    if (!path || !path[0]) return;
    std::remove(path);
    std::remove((std::string(path) + ".pars").c_str());
}

double bucket_1d_integral(const SpectrumHeader* h, std::span<const std::int32_t> points, double upper,
                          double lower, int mode) {
    const int n = static_cast<int>(points.size());
    if (!h || n < 3 || mode < 0 || mode > 3) return 0.0;
    const Axis1d a = axis_of(h, points.size());
    const double x1 = coordinate(a, upper), x2 = coordinate(a, lower);
    const double f1 = std::floor(x1), f2 = std::floor(x2);
    // A spectrum of width 0 gives infinite or undefined coordinates, which must not reach the
    // integer conversion.
    if (!std::isfinite(f1) || !std::isfinite(f2)) return 0.0;
    // The inner clamp keeps the conversion to int defined, the outer one keeps the indices inside
    // the points. It needs n of at least 3, and the first and last points of the spectrum never
    // enter an integral.
    const int i1 = std::clamp(static_cast<int>(std::clamp(f1, -1e9, 1e9)) + 1, 2, n - 1);
    const int i2 = std::clamp(static_cast<int>(std::clamp(f2, -1e9, 1e9)), 1, n - 2);
    double sum = interior_sum(points, i1, i2, mode);
    // Border points count by the share inside the bucket. For x1 = 2.25 and x2 = 5.5, points 3 and
    // 4 count whole, point 2 by 0.75 and point 5 by 0.5, together 3.25 = x2 - x1. The next bucket
    // takes the other half of point 5, so nothing is lost or counted twice.
    sum += part(points[static_cast<std::size_t>(i1 - 1)], 1.0 - (x1 - f1), mode);
    sum += part(points[static_cast<std::size_t>(i2)], x2 - f2, mode);
    return sum;
}

int bucket_zero_exclusions(const SpectrumHeader* h, std::span<std::int32_t> points, const ExclusionRegion* regions,
                           int n) {
    if (!h || !regions || points.empty()) return 0;
    const Axis1d a = axis_of(h, points.size());
    const int last = static_cast<int>(points.size()) - 1;
    int used = 0;
    for (int r = 0; r < std::min(n, kExclusionSlots); ++r) {
        const ExclusionRegion& e = regions[r];
        // Two zeros mark an unused slot, which is skipped and not counted in the result.
        if (e.v[0] == 0.0f && e.v[1] == 0.0f) continue;
        ++used;
        const double c1 = std::clamp(coordinate(a, e.v[0]), -1.0, static_cast<double>(last) + 1.0);
        const double c2 = std::clamp(coordinate(a, e.v[1]), -1.0, static_cast<double>(last) + 1.0);
        int p1 = std::clamp(static_cast<int>(c1), 0, last), p2 = std::clamp(static_cast<int>(c2), 0, last);
        // Borders may come in either order. Both end points are zeroed: coordinates 2.5 and 5.2
        // clear points 2 to 5.
        if (p1 > p2) std::swap(p1, p2);
        std::fill(points.begin() + p1, points.begin() + p2 + 1, 0);
    }
    return used;
}

std::string bucket_unreadable_reason(const std::string& path) {
    // A data set that is not there is named as missing, not as inconsistent.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return "cannot read the parameters of " + path;
    if (S_ISDIR(st.st_mode)) return path + " is a folder, not a data set";
    // A text file that is no data file is most often a list of data sets
    // without its first line.
    const bool data_name = path.ends_with("1r") || path.ends_with("1R") || path.ends_with("2rr") ||
                           path.ends_with("2RR");
    if (!data_name && S_ISREG(st.st_mode))
        return path + " is not a data set; a list of data sets starts with the line FileList";
    return path + ": parameter inconsistency";
}

int bucket_1d_compute(const Bucket1dJob& job, Bucket1dRow* out) {
    out->values.clear();
    out->reason.clear();
    SpectrumHeader h{};
    if (fb_read(&h, job.path.c_str()) != 0) {
        out->reason = bucket_unreadable_reason(job.path);
        return -1;
    }
    if (h.dim_code != 1) {
        out->reason = job.path + " is not 1D spectrum";
        return -1;
    }
    const int size = h.SI[0];
    // The header's point count against the data file before the buffer is sized by it.
    if (io_check_1d_size(&h) != 0) {
        out->reason = "loading " + job.path + " failed";
        return -1;
    }
    // One buffer per thread, kept from spectrum to spectrum of a series.
    thread_local std::vector<std::int32_t> buffer;
    if (size < 1 || !points_buffer(buffer, static_cast<std::size_t>(size))) {
        out->reason = "not enough memory (" + std::to_string(static_cast<long long>(std::max(size, 0)) * 4) + " bytes)";
        return -1;
    }
    // The thread's buffer may still be longer from an earlier spectrum, so the span limits all
    // later work to this one's points.
    const std::span<std::int32_t> points(buffer.data(), static_cast<std::size_t>(size));
    if (io_read_1d(&h, points) != 0) {
        out->reason = "loading " + job.path + " failed";
        return -1;
    }
    const double high = static_cast<double>(h.low_edge[0]) + h.width[0], low = h.low_edge[0];
    float left = job.left_auto ? static_cast<float>(high) : job.left;
    float right = job.right_auto ? static_cast<float>(low) : job.right;
    // Buckets run downwards from left, so borders given the other way round are exchanged.
    if (left < right) std::swap(left, right);
    // Written as a negated condition so that a NaN border is refused too.
    if (!(high >= left && right >= low)) {
        char range[128];
        std::snprintf(range, sizeof range, "\n(borders %.3f .. %.3f ppm, spectrum %.3f .. %.3f ppm)",
                      static_cast<double>(left), static_cast<double>(right), high, low);
        out->reason = "bucket borders outside spectrum " + job.path + range;
        return -1;
    }
    // A bucket must be wider than one point step, so that its two borders fall on different
    // points; the integral weights each border point separately.
    if (!(size > 1 && h.width[0] / static_cast<double>(size - 1) < job.width)) {
        out->reason = "bucket width < spectral resolution";
        return -1;
    }
    const int n = bucket_count_for_width(static_cast<double>(left) - right, job.width);
    if (n > kBucketMaxRow1d) {
        out->reason = "too many buckets (" + std::to_string(n) + " > " + std::to_string(kBucketMaxRow1d) + ")";
        return -1;
    }
    int mode = job.mode;
    // The derived points are never negative, so the plain signed sum of mode 0 fits them.
    if (mode == 4) {
        if (special_integration(job, &h, points, out) != 0) return -1;
        mode = 0;
    }
    // Comes after the special integration, because zeroed regions would otherwise add false steps
    // at their borders.
    bucket_zero_exclusions(&h, points, job.exclusions.data(), static_cast<int>(job.exclusions.size()));
    out->values.assign(static_cast<std::size_t>(std::max(n, 0)), 0.0);
    bool all_zero = true;
    for (int k = 0; k < n; ++k) {
        // Computed from left each time, so rounding errors do not add up over the row. With left
        // 10 and width 0.04, bucket 2 reaches from 9.92 to 9.88.
        const double upper = left - static_cast<double>(k) * job.width;
        const double v = bucket_1d_integral(&h, points, upper, upper - job.width, mode);
        out->values[static_cast<std::size_t>(k)] = v;
        all_zero = all_zero && v == 0.0;
    }
    if (all_zero) {
        out->reason = job.path + "\nSpectrum is completely 0\n";
        return -1;
    }
    // Uses the points after the exclusions, so excluded points are missing from the mode 1
    // reference as well.
    bucket_row_scale(&h, n, job.scale_mode, job.norm_left, job.norm_right, out->values, points.data());
    // Hands back the borders really used, after automatic edges and exchange.
    out->left = left;
    out->right = right;
    return 0;
}

std::string bucket_1d_header_text(float left, float width, int n, char delimiter) {
    std::string out = "\"                  \"";
    out.push_back(delimiter);
    for (int k = 0; k < n; ++k) {
        if (k > 0) out.push_back(delimiter);
        // Columns are labelled with bucket centres: left 10 and width 0.04 give 9.98, then 9.94.
        // The quotes and 18 characters match the 20 of a value cell.
        add_cell(out, "\"%18.8f\"", left - width / 2.0 - k * static_cast<double>(width));
    }
    out.push_back('\n');
    return out;
}

std::string bucket_row_text(const char* path, int index, std::span<const double> values, char delimiter,
                            double multiplier) {
    std::string out = bucket_row_name(path, index);
    out.push_back(delimiter);
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (k > 0) out.push_back(delimiter);
        // The multiplier affects only the text; the values themselves stay unchanged.
        add_cell(out, "%20.8f", values[k] * multiplier);
    }
    out.push_back('\n');
    return out;
}
