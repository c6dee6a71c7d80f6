#include "peaks/peak_lineshape_fit.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "data/fb_lib.h"
#include "numerics/lib_1d_lineshape.h"
#include "numerics/math_lib_fit.h"
#include "patterns/lib_3d_2.h"
#include "patterns/list_lib.h"
#include "peaks/deconvolution_1d.h"
#include "peaks/fit_adapter_1d.h"

namespace {

// --- multiplet models ----------------------------------------------------------------

// The model being fitted on this thread: its relative line intensities and
// whether it is a doublet of two halves.
struct ModelShape {
    std::vector<double> relative;
    bool doublet = false;
};
thread_local ModelShape g_model;

// Relative line intensities of a model; empty for an unknown one.
std::vector<double> multiplet_line_intensities(int model, const double* weights, int n) {
    switch (model) {
        case 1: return {1};
        case 3: return {1, 2, 1};
        case 4: return {1, 3, 3, 1};
        case 5: return {1, 1, 1, 1};
        case 6: return {1, 2, 1, 1, 2, 1};
        case 7: return {1, 3, 3, 1, 1, 3, 3, 1};
        case 9: {
            if (weights == nullptr || n < 4) return {};
            std::vector<double> r(4);
            for (int k = 0; k < 4; ++k) r[static_cast<std::size_t>(k)] = weights[k] != 0.0 ? 1.0 / weights[k] : 0.0;
            return r;
        }
        default: return {};
    }
}

// Line k's position for the parameters.
double line_position(const ModelShape& m, const double* p, int k) {
    const int lines = static_cast<int>(m.relative.size());
    if (!m.doublet) return p[0] - ((lines - 1) / 2.0) * p[1] + k * p[1];
    const int half = lines / 2;
    if (k < half) return p[0] - p[2] / 2.0 - (half - 1) * p[1] + k * p[1];
    return p[0] + p[2] / 2.0 + (k - half) * p[1];
}

double mixed_value(double d, double a, double w, double f) {
    const double q = d * d / (w * w);
    return f * a / (1.0 + q) + (1.0 - f) * a * std::exp(-0.6931472 * q);
}

// Value of the whole model at x (parameters c, J, A, w, f or c, J1, J2, A, w, f).
double model_value(double x, const double* p) {
    const ModelShape& m = g_model;
    const int o = m.doublet ? 1 : 0;
    const double a = p[2 + o], w = p[3 + o], f = p[4 + o];
    double v = 0.0;
    for (std::size_t k = 0; k < m.relative.size(); ++k)
        v += mixed_value(x - line_position(m, p, static_cast<int>(k)), a * m.relative[k], w, f);
    return v;
}

// Mean spacing of neighbouring positions, the gap between the halves left
// out for a doublet (*gap receives it).
double mean_spacing(const int* pos, int n, bool doublet, double* gap) {
    double s = 0.0;
    int count = 0;
    *gap = 0.0;
    for (int k = 0; k + 1 < n; ++k) {
        const double d = pos[k + 1] - pos[k];
        if (doublet && k == n / 2 - 1) {
            *gap = d;
            continue;
        }
        s += d;
        ++count;
    }
    return count > 0 ? s / count : 0.0;
}

// --- independent lines ---------------------------------------------------------------

struct FitPeaks {
    std::vector<int> positions;
    std::vector<double> intensities;
};

// Adds a further peak at p (moved to its local maximum) with the data value.
void add_further(FitPeaks* f, const std::int32_t* data, int npts, int p) {
    f->positions.push_back(find_local_maximum(data, npts, p));
    f->intensities.push_back(data[p]);
}

double shape_integral(const std::int32_t* data, int npts, const int* positions, const int* intensities, int n,
                      std::int32_t* buffer, int first, int last) {
    const int len = last - first;
    if (len < 1) return 0.0;
    for (int k = 0; k < len; ++k) buffer[k] = std::max(first + k < npts ? data[first + k] : 0, 0);
    auto list = std::make_unique<ColumnPeakList>();
    const int m = std::min(n, kPlistLength - 2);
    for (int k = 0; k < m; ++k) {
        list->at(1, k + 1) = find_local_maximum(data, npts, positions[k]) - first;
        list->at(2, k + 1) = intensities[k];
    }
    if (lineshape_filter_row_peaks(buffer, len, 1, list.get(), m, 0, 0.0001f) != 0) return 0.0;
    double s = 0.0;
    for (int k = 0; k < len; ++k) s += buffer[k];
    return s;
}

}  // namespace

double lineshape_start_width(double width_hz, double hz_per_point) {
    const double w = width_hz > 0.0 ? width_hz - 0.2 : 1.0;
    const double points = hz_per_point != 0.0 ? (w - 0.2) / hz_per_point : 0.0;
    return std::max(points, kMinStartHalfWidth);
}

int multiplet_model_fit(int model, const int* positions, const int* intensities, const double* weights, int n,
                        const std::int32_t* data, std::int32_t*, int first, int last, double width_points,
                        double fraction, double* lpos, double* lint, double* lwid, double* lfrac, double* integral) {
    ModelShape m;
    m.relative = multiplet_line_intensities(model, weights, n);
    m.doublet = model >= 5;
    if (m.relative.empty() || positions == nullptr || intensities == nullptr || n < 1 || last <= first) return -1;
    const int npts = last - first;
    double top = 0.0;
    for (int k = first; k < last; ++k) top = std::max(top, static_cast<double>(data[k]));
    if (top == 0.0) return -1;
    const int np = m.doublet ? 6 : 5;
    FitContext c;
    try {
        c.param_block.assign(static_cast<std::size_t>(3 * (np + 1) + 4 * npts), 0.0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    double* params = c.param_block.data();
    double* lower = params + np + 1;
    double* upper = lower + np + 1;
    double* x = upper + np + 1;
    double* y = x + npts;
    double* model_buf = y + npts;
    for (int k = 0; k < npts; ++k) {
        x[k] = first + k;
        y[k] = data[first + k] / top;
    }
    double sum_pos = 0.0, amp = 0.0;
    for (int k = 0; k < n; ++k) {
        sum_pos += positions[k];
        const double rel = k < static_cast<int>(m.relative.size()) ? m.relative[static_cast<std::size_t>(k)] : 1.0;
        amp += intensities[k] / top / (rel != 0.0 ? rel : 1.0);
    }
    double gap = 0.0;
    const double j = mean_spacing(positions, n, m.doublet, &gap);
    int q = 0;
    auto set = [&](double v, double lo, double hi) {
        params[q] = v;
        lower[q] = std::min(lo, hi);
        upper[q] = std::max(lo, hi);
        ++q;
    };
    const double c0 = sum_pos / n;
    set(c0, c0 - 10.0, c0 + 10.0);
    set(j, 0.9 * j, 1.1 * j);
    if (m.doublet) set(gap, 0.9 * gap, 1.1 * gap);
    amp /= n;
    set(amp, 0.75 * amp, 1.25 * amp);
    set(width_points / 2.0, width_points / 4.0, 4.0 * width_points);
    set(fraction, 0.0, 1.0);
    params[np] = 1e300;
    g_model = m;
    c.params = params;
    c.lower = lower;
    c.upper = upper;
    c.x = x;
    c.y = y;
    c.model = model_buf;
    c.npts = npts;
    c.nparams = c.peak_params = np;
    c.npeaks = 1;
    c.dim = 1;
    c.first_call = 1;
    c.model_fn = c.line_fn = &model_value;
    c.weighting = kWeightAsymmetric;
    c.window_factor = 1000.0;
    int r = 1;
    while (r == 1) r = lm_iterate(c);
    if (r < 0) {
        fit_work_free(c);
        return -1;
    }
    const int o = m.doublet ? 1 : 0;
    const double a = params[2 + o], w = params[3 + o], f = params[4 + o];
    double total = 0.0;
    for (std::size_t k = 0; k < m.relative.size(); ++k) {
        const double pos = line_position(m, params, static_cast<int>(k));
        const double height = a * m.relative[k] * top;
        total += mixed_line_integral(pos, height, w, f, pos - 1000.0, pos + 1000.0);
        if (static_cast<int>(k) >= n) continue;
        if (lpos) lpos[k] = pos;
        if (lint) lint[k] = height;
        if (lwid) lwid[k] = 2.0 * w;
        if (lfrac) lfrac[k] = f;
    }
    if (integral) *integral = total;
    fit_work_free(c);
    return 0;
}

double peak_lineshape_fit(const SpectrumHeader* header, const int* positions, const int* intensities,
                          const double* weights, int n, const std::int32_t* data, std::int32_t* sum_out, int first,
                          int last, double width_hz, double fraction, int mode, int model, double* lpos,
                          double* lint, double* lwid, double* lfrac, const int* extra, int extra_count) {
    if (header == nullptr || positions == nullptr || intensities == nullptr || data == nullptr || n < 1) return 0.0;
    const int npts = header->SI[0];
    if (npts < 1) return 0.0;
    first = std::max(first, 0);
    last = std::min(last, npts - 1);
    const int len = last - first;
    std::vector<std::int32_t> own;
    try {
        if (sum_out == nullptr) {
            own.assign(static_cast<std::size_t>(std::max(len, 1)), 0);
            sum_out = own.data();
        }
        if (mode != kLineshapeModeFit) return shape_integral(data, npts, positions, intensities, n, sum_out, first, last);

        const double hz = header->hz_per_point[1];
        // The given peaks, then the further ones.
        FitPeaks f;
        for (int k = 0; k < n; ++k) {
            f.positions.push_back(find_local_maximum(data, npts, positions[k]));
            f.intensities.push_back(intensities[k]);
        }
        if (extra != nullptr && extra_count > n)
            for (int e = 0; e < extra_count; ++e) {
                if (std::find(positions, positions + n, extra[e]) != positions + n) continue;
                if (extra[e] >= 0 && extra[e] < npts) add_further(&f, data, npts, extra[e]);
            }
        int code = 3;
        const double frac = fraction >= 0.0 ? fraction : 0.9;
        const double width = lineshape_start_width(width_hz, hz);
        const int wfirst = std::clamp(first - 19, 0, npts - 1), wlast = std::clamp(last + 1, 0, npts - 1);
        // Further peaks in the left margin above the threshold.
        double range_top = 0.0;
        for (int k = first; k <= last; ++k) range_top = std::max(range_top, static_cast<double>(data[k]));
        const double given_top = *std::max_element(intensities, intensities + n);
        const double threshold = std::max(std::trunc(0.05 * range_top), std::trunc(0.1 * given_top));
        for (int p = wfirst + 3; p < first - 1; ++p)
            if (data[p] > threshold && data[p] > data[p - 1] && data[p] > data[p + 1]) add_further(&f, data, npts, p);
        const int total = static_cast<int>(f.positions.size());

        // One multiplet model, unless a further peak lies close to a given
        // one without being much weaker.
        if (n >= 2 && weights != nullptr) {
            bool allowed = true;
            for (int i = 0; i < n && allowed; ++i)
                for (int j = n; j < total && allowed; ++j)
                    if (std::abs(f.positions[static_cast<std::size_t>(i)] - f.positions[static_cast<std::size_t>(j)]) <
                            2.0 * width &&
                        std::trunc(f.intensities[static_cast<std::size_t>(i)] / f.intensities[static_cast<std::size_t>(j)]) <
                            2.0)
                        allowed = false;
            if (allowed) {
                std::vector<double> ml(static_cast<std::size_t>(n)), mi(ml), mw(ml), mf(ml);
                double integral = 0.0;
                if (multiplet_model_fit(model, f.positions.data(), intensities, weights, n, data, sum_out, first, last,
                                        width, frac, ml.data(), mi.data(), mw.data(), mf.data(), &integral) == 0) {
                    if (lpos && lint && lwid && lfrac)
                        for (int k = 0; k < n; ++k) {
                            lpos[k] = ml[static_cast<std::size_t>(k)];
                            lint[k] = mi[static_cast<std::size_t>(k)];
                            lwid[k] = mw[static_cast<std::size_t>(k)] * hz;
                            lfrac[k] = mf[static_cast<std::size_t>(k)];
                        }
                    return integral;
                }
            }
        }
        // Independent lines, tied into groups when the given peaks deviate
        // from the weights.
        std::vector<std::int32_t> groups;
        if (total > n && weights != nullptr && weights[0] != 0.0) {
            const double a0 = f.intensities[0] * weights[0];
            bool deviates = false;
            for (int i = 0; i < n && !deviates; ++i)
                deviates = a0 != 0.0 && std::fabs(1.0 - f.intensities[static_cast<std::size_t>(i)] * weights[i] / a0) > 0.1;
            if (deviates) {
                groups.assign(static_cast<std::size_t>(total), 1);
                for (int j = n; j < total; ++j) groups[static_cast<std::size_t>(j)] = 2 + (j - n);
                if (fraction >= 0.0) code = 2;
                f.intensities[0] /= weights[0];
                for (int i = 1; i < n; ++i)
                    f.intensities[static_cast<std::size_t>(i)] = weights[i] != 0.0 ? f.intensities[0] / weights[i] : 0.0;
            }
        }
        const int p = lineshape_code_param_count(code);
        FitBuffers b;
        if (fit_buffers_alloc(header, total, p, &b, 0) != 0) return 0.0;
        PeakFit1dRequest rq;
        rq.centres = f.positions.data();
        rq.start_volumes = f.intensities.data();
        rq.groups = groups.empty() ? nullptr : groups.data();
        rq.n = total;
        rq.width = width;
        rq.first = wfirst;
        rq.last = wlast;
        rq.code = code;
        rq.fraction = frac;
        rq.extent = 20.0;
        rq.constraints = 1;
        rq.algorithm = groups.empty() ? 1 : 0;
        PeakFit1dOutputs out = fit_outputs(b);
        if (peak_fit_1d(*header, data, rq, out) < 0) return 0.0;
        if (lpos && lint && lwid && lfrac) {
            unpack_fit_params(header, n, p, 1.0, b.params.data(), nullptr, lpos, nullptr, lint, nullptr, lwid, nullptr,
                              lfrac, nullptr);
            // Full widths, as the multiplet model reports them.
            for (int k = 0; k < n; ++k) lwid[k] *= 2.0;
        }
        // The whole area of each given line from its fitted parameters: the
        // fit's own volumes span only 20 half widths, which leaves out 3 % of
        // a Lorentz line's area.
        double result = 0.0;
        for (int k = 0; k < n; ++k) {
            const double* q = b.params.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(p);
            const double f = p > 3 ? q[3] : (code == 2 ? frac : 1.0);
            result += mixed_line_integral(q[0], q[1], q[2], f, q[0] - 1000.0 * q[2], q[0] + 1000.0 * q[2]);
        }
        if (!b.curves.empty())
            for (int k = 0; k < n; ++k) {
                const std::int32_t* row = b.curves.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(npts);
                for (int x = 0; x < len; ++x) sum_out[x] += row[first + x];
            }
        return result;
    } catch (const std::bad_alloc&) {
        return 0.0;
    }
}

double peak_lineshape_fit_simple(const SpectrumHeader* header, const int* positions, const int* intensities, int n,
                                 const std::int32_t* data, std::int32_t* sum_out, int first, int last, int mode,
                                 const int* extra, int extra_count) {
    return peak_lineshape_fit(header, positions, intensities, nullptr, n, data, sum_out, first, last, -1.0, -1.0, mode,
                              0, nullptr, nullptr, nullptr, nullptr, extra, extra_count);
}

double peak_lineshape_fit_single(const SpectrumHeader* header, int position, int intensity,
                                 const std::int32_t* data, std::int32_t* sum_out, int first, int last, int mode) {
    return peak_lineshape_fit_simple(header, &position, &intensity, 1, data, sum_out, first, last, mode, nullptr, 0);
}
