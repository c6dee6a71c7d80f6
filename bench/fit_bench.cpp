// Many-peak line-shape fits: fit_peaks on 4096-point spectra with 5, 20 and
// 50 Lorentz lines (normal and block storage) and fit_peaks_2d with 4 peaks
// in a 64 x 64 window, beside a trust-region Levenberg-Marquardt fit of the
// same model and start values by GSL. Rates in peaks per second; the final
// chi-squares (data units) as counters.
#include <benchmark/benchmark.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "numerics/fit_report.h"
#include "numerics/lib_1d_fit.h"
#include "numerics/lib_1d_lineshape.h"

namespace {

// Fits the same seeded Lorentz spectra with fit_peaks and with GSL, and separately times
// fit_peaks_2d on four Gauss peaks. make_spectrum supplies data, start points and true lines, and
// its seed depends only on the peak count, so both 1D fits see identical input. chi_of judges the
// fit_peaks result in data units, and the GSL benchmark sums its own residuals in the same units,
// which makes the two chi2 counters comparable.
constexpr int kPoints = 4096;

// A spectrum of n Lorentz lines (half width 3) spread evenly, seeded noise.
struct BenchSpectrum {
    std::vector<std::int32_t> data;
    std::vector<std::int32_t> peaks;  // 1-based points
    std::vector<double> truth;        // position (0-based), height, half width
};

BenchSpectrum make_spectrum(int n) {
    BenchSpectrum s;
    s.data.assign(kPoints, 0);
    std::mt19937 gen(42 + n);
    std::normal_distribution<double> noise(0.0, 200.0);
    std::uniform_real_distribution<double> height(2e5, 1e6), shift(-0.4, 0.4);
    const double spacing = static_cast<double>(kPoints) / (n + 1);
    for (int k = 0; k < n; ++k) {
        const double pos = spacing * (k + 1) + shift(gen);
        s.truth.insert(s.truth.end(), {pos, height(gen), 3.0});
        // A 0-based position of 682.9 rounds to 683 and is stored as point 684.
        s.peaks.push_back(static_cast<std::int32_t>(std::lround(pos)) + 1);
    }
    // lorentz_sum receives only a pointer, so the terminator marks where the lines end.
    s.truth.push_back(kPeakListTerminator);
    for (int i = 0; i < kPoints; ++i)
        s.data[i] = static_cast<std::int32_t>(std::lround(lorentz_sum(i, s.truth.data()) + noise(gen)));
    return s;
}

// Report lines go nowhere while benchmarks run.
struct QuietReports {
    // Member initialisers run before the constructor body, so the sink is already open when it is
    // installed as the report stream.
    std::FILE* sink = std::fopen("/dev/null", "w");
    std::FILE* previous = nullptr;
    QuietReports() { previous = fit_report_stream_set(sink); }
    ~QuietReports() {
        // Restore first, then close, so that the report stream is not left on a closed file.
        fit_report_stream_set(previous == stdout ? nullptr : previous);
        if (sink) std::fclose(sink);
    }
};

// Chi-square in data units of 0-based (position, height, half width) lines.
double chi_of(const BenchSpectrum& s, const std::vector<double>& lines) {
    double chi = 0.0;
    for (int i = 0; i < kPoints; ++i) {
        // The lines must end with kPeakListTerminator, since no count is passed along.
        const double r = s.data[i] - lorentz_sum(i, lines.data());
        chi += r * r;
    }
    return chi;
}

// The storage argument comes from the registrations below: 0 for normal, 1 for blocks.
void BM_FitPeaks(benchmark::State& state, int storage) {
    QuietReports quiet;
    const int n = static_cast<int>(state.range(0));
    const BenchSpectrum s = make_spectrum(n);
    SpectrumHeader header{};
    header.SI[0] = kPoints;
    std::vector<double> params(3 * n + 1);
    double scale = 0.0;
    int result = 0;
    for (auto _ : state) {
        Fit1dArgs a;
        a.peak_points = s.peaks.data();
        a.npeaks = n;
        a.width = 3.5;
        a.first = 1;
        a.last = kPoints;
        a.out_params = params.data();
        a.extent = 20.0;
        a.storage = storage;
        // Reset for each run, so the scale of the previous fit is not passed in again.
        scale = 0.0;
        a.scale = &scale;
        result = fit_peaks(header, s.data.data(), a);
        benchmark::DoNotOptimize(params.data());
    }
    std::vector<double> lines;
    // Converts the fit's results to the form lorentz_sum takes: 1-based position to 0-based,
    // scaled height to data units, full width to half width. With scale 1e6, the values 684.2, 0.5
    // and 6.0 become 683.2, 500000 and 3.0.
    for (int k = 0; k < n; ++k) lines.insert(lines.end(), {params[3 * k] - 1.0, params[3 * k + 1] * scale, params[3 * k + 2] / 2});
    lines.push_back(kPeakListTerminator);
    state.counters["peaks/s"] = benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["chi2"] = chi_of(s, lines);
    state.counters["result"] = result;
}

// GSL: residuals and the analytic Jacobian of the same Lorentz model.
struct GslData {
    // Not owned: the spectrum has to outlive the solver calls that receive this struct through
    // params.
    const BenchSpectrum* s;
    int n;
};

// The residual is model minus data. The Jacobian holds the derivatives of the model with a plus
// sign, so swapping the sign here alone would send the solver the wrong way.
int gsl_residuals(const gsl_vector* p, void* d, gsl_vector* f) {
    const auto* g = static_cast<const GslData*>(d);
    for (int i = 0; i < kPoints; ++i) {
        double v = 0.0;
        for (int k = 0; k < g->n; ++k) {
            const double x0 = gsl_vector_get(p, 3 * k), a = gsl_vector_get(p, 3 * k + 1), w = gsl_vector_get(p, 3 * k + 2);
            const double u = (i - x0) / w;
            v += a / (1.0 + u * u);
        }
        gsl_vector_set(f, i, v - g->s->data[i]);
    }
    return GSL_SUCCESS;
}

// One row per point and three columns per line: the derivatives by position, height and half
// width, in the parameter order of gsl_residuals. At dx = w, l is 0.5, so the height column holds
// 0.5 and the other two both hold a / (2w).
int gsl_jacobian(const gsl_vector* p, void* d, gsl_matrix* j) {
    const auto* g = static_cast<const GslData*>(d);
    for (int i = 0; i < kPoints; ++i)
        for (int k = 0; k < g->n; ++k) {
            const double x0 = gsl_vector_get(p, 3 * k), a = gsl_vector_get(p, 3 * k + 1), w = gsl_vector_get(p, 3 * k + 2);
            const double dx = i - x0;
            const double l = 1.0 / (1.0 + dx * dx / (w * w));
            gsl_matrix_set(j, i, 3 * k, 2.0 * a * dx / (w * w) * l * l);
            gsl_matrix_set(j, i, 3 * k + 1, l);
            gsl_matrix_set(j, i, 3 * k + 2, 2.0 * a * dx * dx / (w * w * w) * l * l);
        }
    return GSL_SUCCESS;
}

void BM_GslFit(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const BenchSpectrum s = make_spectrum(n);
    GslData data{&s, n};
    const int np = 3 * n;
    double chi = 0.0;
    int status = 0;
    for (auto _ : state) {
        gsl_multifit_nlinear_fdf fdf{};
        fdf.f = gsl_residuals;
        fdf.df = gsl_jacobian;
        fdf.n = kPoints;
        fdf.p = static_cast<std::size_t>(np);
        fdf.params = &data;
        gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
        // The workspace and start vector are allocated and freed within the timed loop, so their
        // cost is part of the GSL figure.
        gsl_multifit_nlinear_workspace* w =
            gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, kPoints, static_cast<std::size_t>(np));
        gsl_vector* start = gsl_vector_alloc(static_cast<std::size_t>(np));
        // The start values of fit_peaks: the peak point, its data value, 3.5.
        for (int k = 0; k < n; ++k) {
            gsl_vector_set(start, 3 * k, s.peaks[k] - 1.0);
            // Peak points are 1-based, hence the -1 for the index into the data.
            gsl_vector_set(start, 3 * k + 1, s.data[s.peaks[k] - 1]);
            gsl_vector_set(start, 3 * k + 2, 3.5);
        }
        gsl_multifit_nlinear_init(start, &fdf, w);
        int info = 0;
        // At most 200 iterations, with 1e-8 as the tolerance for step, gradient and residual
        // change.
        status = gsl_multifit_nlinear_driver(200, 1e-8, 1e-8, 1e-8, nullptr, nullptr, &info, w);
        // This vector belongs to the workspace, so the sum has to be formed before the workspace
        // is freed.
        gsl_vector* f = gsl_multifit_nlinear_residual(w);
        double c = 0.0;
        for (int i = 0; i < kPoints; ++i) c += gsl_vector_get(f, i) * gsl_vector_get(f, i);
        chi = c;
        gsl_vector_free(start);
        gsl_multifit_nlinear_free(w);
    }
    state.counters["peaks/s"] = benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["chi2"] = chi;
    state.counters["status"] = status;
}

void BM_FitPeaks2d(benchmark::State& state) {
    QuietReports quiet;
    // fit_peaks_2d appends to "fit.log" in the current folder: run in a
    // folder of our own.
    const std::filesystem::path previous = std::filesystem::current_path();
    // mkdtemp replaces the six X characters in place, so it needs a writable string and not a
    // constant.
    std::string folder = (std::filesystem::temp_directory_path() / "fit_bench_XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    // The current folder is a process-wide setting. It changes only after the folder exists, so
    // the early return above has nothing to restore.
    std::filesystem::current_path(folder);
    SpectrumHeader header{};
    header.SI[0] = header.SI[1] = 128;
    std::vector<std::int32_t> data(128 * 128);
    // The first two entries of a row are the 1-based centre, which the points array below repeats
    // as the start position.
    const double peaks[4][5] = {{40, 40, 1e6, 2.0, 2.5}, {40, 70, 6e5, 2.5, 2.0}, {75, 45, 8e5, 2.0, 2.0}, {80, 80, 5e5, 3.0, 2.5}};
    for (int r = 0; r < 128; ++r)
        for (int c = 0; c < 128; ++c) {
            // Matrix indices are 0-based and the peak centres 1-based, so index 39 is evaluated as
            // point 40.
            const double pt[2] = {r + 1.0, c + 1.0};
            double v = 0.0;
            for (const auto& p : peaks) v += gauss2d_peak(pt, p);
            data[r * 128 + c] = static_cast<std::int32_t>(v);
        }
    std::int32_t points[8] = {40, 40, 40, 70, 75, 45, 80, 80};
    // Points 25 to 88 are 64 in each direction, and all four centres lie inside.
    Region region{25, 88, 25, 88};
    std::vector<double> params(21);
    int result = 0;
    for (auto _ : state) {
        Fit2dArgs a;
        a.peak_points = points;
        a.npeaks = 4;
        // One pair of start widths serves all four peaks.
        a.widths[0] = 2.2;
        a.widths[1] = 2.4;
        a.region = &region;
        a.code = 1;
        a.mode = 1;
        a.extent = 4.0;
        a.out_params = params.data();
        result = fit_peaks_2d(header, data.data(), a);
    }
    // Leave the folder before deleting it, so the process does not stay in a removed directory.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
    state.counters["peaks/s"] = benchmark::Counter(4.0 * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["result"] = result;
}

BENCHMARK_CAPTURE(BM_FitPeaks, normal, 0)->Arg(5)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FitPeaks, blocks, 1)->Arg(5)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GslFit)->Arg(5)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitPeaks2d)->Unit(benchmark::kMillisecond);

}  // namespace
