// Small fits of one line with the generic driver, and peak symmetrisation.
#include "numerics/lib_1d_small_fits.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "data/fb_lib.h"
#include "numerics/lib_1d_lineshape.h"
#include "numerics/math_lib_fit.h"

namespace {

// Exclusive upper bound, so the longest trace accepted has 4095 points.
constexpr int kSinglePeakLimit = 4096;

// Largest strict local maximum of v[from .. to - 1] (neighbours inside
// [0, n)); -1 when there is none.
template <class T>
int largest_local_maximum(const T* v, int n, int from, int to) {
    // Starting from 0 means a maximum must be positive to count. On equal heights the first one is
    // kept, and a flat top of two equal points is not a strict maximum.
    double best = 0.0;
    int at = -1;
    // The range is narrowed to 1 .. n - 2 so that both neighbours can be read whatever from and to
    // hold.
    for (int i = std::max(from, 1); i < std::min(to, n - 1); ++i)
        if (v[i] > v[i - 1] && v[i] > v[i + 1] && v[i] > best) {
            best = v[i];
            at = i;
        }
    return at;
}

// Sets the four points beyond the valley to its value / 2, / 4, / 8, / 16
// and everything further out to 0 (step -1 left, +1 right).
void taper_beyond(double* t, int n, int valley, int step) {
    // The valley point itself keeps its value. With 16 at the valley the next points outwards
    // become 8, 4, 2, 1 and then 0.
    const double v = t[valley];
    double divisor = 2.0;
    int count = 0;
    for (int i = valley + step; i >= 0 && i < n; i += step, ++count) {
        t[i] = count < 4 ? v / divisor : 0.0;
        divisor *= 2.0;
    }
}

// Cuts the trace at the valleys on both sides of the peak.
void cut_to_peak(double* t, int n, int peak, double half) {
    // Two walks on each side: the first crosses everything above half height, so dips near the top
    // do not stop it, and the second follows the strictly falling flank until a point is equal or
    // higher.
    int left = peak;
    while (left > 0 && t[left - 1] > half) --left;
    while (left > 0 && t[left - 1] < t[left]) --left;
    taper_beyond(t, n, left, -1);
    int right = peak;
    while (right < n - 1 && t[right + 1] > half) ++right;
    while (right < n - 1 && t[right + 1] < t[right]) ++right;
    taper_beyond(t, n, right, +1);
}

// Runs one fit from a given start width. The parameters are rebuilt on each call, so a retry does
// not inherit values from a failed attempt. fitted is written even when the fit fails, so the
// caller must test the result first.
int fit_with_width(FitLineFn model, const std::vector<double>& x, const double* y, int n, int peak, double height,
                   double width, double* fitted) {
    double p[3] = {static_cast<double>(peak), height, width};
    const int r = fit_driver(model, x.data(), y, p, 3, n, 2.0);
    *fitted = p[2];
    return r;
}

}  // namespace

double fit_single_peak_width(double* trace, int n, int flags) {
    if (n < 3 || n >= kSinglePeakLimit) return -1.0;
    const int peak = largest_local_maximum(trace, n, 1, n - 1);
    // Only the largest maximum is tested against the centre; a smaller one near n / 2 is not tried
    // instead.
    if (peak < 0 || std::abs(peak - n / 2) > 5) return -1.0;
    const double maximum = trace[peak];
    const double half = maximum / 2.0;
    // The start width is the number of points reached by walking down both flanks until half
    // height or a rise. Stopping at points 8 and 12 gives 5.
    int left = peak, right = peak;
    while (left > 0 && trace[left] > half && trace[left] > trace[left - 1]) --left;
    while (right < n - 1 && trace[right] > half && trace[right] > trace[right + 1]) ++right;
    const double start = std::min(right - left + 1, n / 2);
    // The trace is cut before the fit, so neighbouring signals beyond the valleys do not pull the
    // width. The caller's array stays changed, also after a failure.
    cut_to_peak(trace, n, peak, half);

    const FitLineFn model = (flags & 1) ? lorentz_line : gauss_line;
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) x[i] = i;
    double width = 0.0;
    int r = fit_with_width(model, x, trace, n, peak, maximum, start, &width);
    // Result -2 is retried with narrower starts, then with wider ones. From 5 these are 2.5 and
    // 1.25, then 10, 20, 30 and so on below n. Another result ends the search.
    for (int k = 1; r == -2 && start / (2.0 * k) > 1.0; ++k)
        r = fit_with_width(model, x, trace, n, peak, maximum, start / (2.0 * k), &width);
    for (int k = 1; r == -2 && start * 2.0 * k < n; ++k)
        r = fit_with_width(model, x, trace, n, peak, maximum, start * 2.0 * k, &width);
    return r < 0 ? -1.0 : width;
}

int fit_reference_peak(const SpectrumHeader& header, const std::int32_t* data, std::int32_t* out_line, int first,
                       int last, int flags, double* position) {
    const int si = header.SI[0];
    if (!data || first >= last || first < 0 || last > si) return -1;
    // Five Hz in points, in the header's float precision (0.4 Hz: 12.5).
    const float hz = header.hz_per_point[0];
    // At least 3 points, also when the header holds no positive resolution: 2 Hz per point would
    // give 2.5 and is raised to 3.
    const double w = hz > 0.0f ? std::max(static_cast<double>(5.0f / hz), 3.0) : 3.0;
    const int peak = largest_local_maximum(data, si, first, last);
    if (peak < 0) return -1;
    // The window, clipped to the data.
    const int lo = std::max(static_cast<int>(peak - 2.0 * w), 0);
    // hi is exclusive. For a peak at 100 and w = 12.5 the window is 75 .. 124, which is 50 points.
    const int hi = std::min(static_cast<int>(peak + 2.0 * w), si);
    const int count = hi - lo;
    const double h = data[peak];
    std::vector<double> x, y;
    try {
        x.resize(static_cast<std::size_t>(count));
        y.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Points below a tenth of the peak height are fitted as 0, which keeps baseline and negative
    // values out. For h = 1005 the limit is 100.
    const int floor_value = static_cast<int>(h) / 10;
    for (int k = 0; k < count; ++k) {
        x[k] = k;
        // Dividing by h, which is positive for a found maximum, makes the peak point exactly 1,
        // the start height of the fit.
        y[k] = data[lo + k] >= floor_value ? data[lo + k] / h : 0.0;
    }
    const FitLineFn model = (flags & 2) ? gauss_line : lorentz_line;
    const int offset = peak - lo;
    double p[3] = {static_cast<double>(offset), y[offset], w};
    // Result -1 is accepted here, while fit_single_peak_width rejects every negative result.
    if (fit_driver(model, x.data(), y.data(), p, 3, count, 30.0) < -1) return -1;
    *position = lo + p[0];
    if (out_line) {
        double largest = 0.0;
        // The fitted top may lie between two points, so the line is scaled by its largest sampled
        // value; the highest written point then equals h. Points of out_line outside the window
        // are not touched.
        for (int i = lo; i < hi; ++i) largest = std::max(largest, model(i - lo, p));
        if (largest > 0.0)
            for (int i = lo; i < hi; ++i) out_line[i] = saturate_int32(model(i - lo, p) * h / largest);
    }
    return 0;
}

int fit_profile_spectrum(const std::int32_t* data, int n, const std::int32_t* peak_points, int npeaks, double width,
                         int code, double fraction, std::int32_t* out, double* sum, int max_added) {
    set_lorentz_fraction(fraction);
    const LineShapeFunctions fns = lineshape_functions(code);
    if (!fns.line) return -1;
    std::vector<double> x, y;
    try {
        x.resize(static_cast<std::size_t>(n));
        y.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // x is shared by all the peaks: each fit uses its first count entries as positions relative to
    // the window start.
    for (int i = 0; i < n; ++i) x[i] = i;
    double total = 0.0;
    for (int k = 0; k < npeaks; ++k) {
        const int c = peak_points[k];
        // A zero at the peak point would be the divisor of the normalisation below.
        if (c < 0 || c >= n || data[c] == 0) continue;
        const int lo = std::max(static_cast<int>(c - 2.0 * width), 0);
        const int hi = std::min(static_cast<int>(c + 2.0 * width), n);
        const int count = hi - lo;
        for (int i = 0; i < count; ++i) y[i] = static_cast<double>(data[lo + i]) / data[c];
        double p[4] = {static_cast<double>(c - lo), y[c - lo], width, fraction};
        const int r = fit_driver(fns.line, x.data(), y.data(), p, fns.per_peak, count, 30.0);
        if (r < -1 || (max_added > 0 && k >= max_added)) continue;
        // The fitted position and height are dropped in favour of the listed point and its data
        // value; the fitted width stays in p[2].
        p[0] = c;
        p[1] = data[c];
        // The line is drawn much wider than it was fitted: a width of 2.37 gives 47 points to each
        // side, against a fit window of about twice the start width.
        const int h20 = static_cast<int>(20.0 * p[2]);
        for (int i = std::max(c - h20, 0); i < std::min(c + h20, n); ++i) {
            const double v = fns.line(i, p);
            // The sum is formed in double and saturated, so overlapping peaks cannot wrap around.
            // total takes the unconverted v.
            out[i] = saturate_int32(out[i] + static_cast<double>(saturate_int32(v)));
            total += v;
        }
    }
    if (sum) *sum = total;
    return 0;
}

int fit_region_extent(const std::int32_t* data, int n, const std::int32_t* peak_points, int npeaks, int side,
                      std::int32_t* out) {
    // out starts as a full copy, so points that no peak reaches keep their data.
    std::copy(data, data + n, out);
    for (int k = 0; k < npeaks; ++k) {
        const int c = peak_points[k];
        if (c < 0 || c >= n) continue;
        int right = c + 1;
        while (right < n - 1 && data[right] > data[right + 1]) ++right;
        int left = c - 1;
        while (left >= 1 && data[left] > data[left - 1]) --left;
        // Point i goes to 2 c - i: for c = 50, point 47 is copied to 53. Reading from data rather
        // than out keeps an earlier peak's mirroring from being mirrored again; where peaks
        // overlap the later one wins.
        auto mirror = [&](int i) {
            const int m = 2 * c - i;
            if (m >= 0 && m < n) out[m] = data[i];
            out[i] = data[i];
        };
        if (side == 0) {
            out[c] = data[c];
            // The valley point itself is not mirrored, so a peak whose neighbour is already the
            // valley changes nothing.
            for (int i = c - 1; i > left; --i) mirror(i);
        } else if (side == 1) {
            for (int i = c + 1; i < right && i < n; ++i) mirror(i);
        }
    }
    return 1;
}
