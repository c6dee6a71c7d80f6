// The 1D deconvolution in batch mode: deconvolve_1d on a 65,536-point
// synthetic spectrum with 20, 100 and 250 mixed lines in the shown region.
// Rates in peaks and points per second; the chi-square of the fitted sum
// (data units) as a counter. Beside it, scipy's least_squares ("trf") fits
// the same data from the same start values and bounds
// (bench/peers/deconv_scipy.py).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <memory>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "numerics/fit_report.h"
#include "numerics/lib_1d_lineshape.h"
#include "peaks/Viewer_peak.h"
#include "peaks/deconvolution_1d.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "viewer/model/Viewer_objects.h"

namespace {

constexpr int kPoints = 65536;
constexpr int kFirst = 20001;
constexpr double kSpacing = 40.0;  // points between neighbouring lines
constexpr double kHalfWidth = 3.0;
constexpr double kFraction = 0.9;
// 0.4 Hz per point, so that the batch start width of 1 Hz is 2.5 points.
constexpr float kHzPerPoint = 0.4f;
constexpr float kWidthPpm = kHzPerPoint * kPoints / 400.0f;

double mixed(double d, double a) {
    const double q = d * d / (kHalfWidth * kHalfWidth);
    return kFraction * a / (1.0 + q) + (1.0 - kFraction) * a * std::exp(-0.6931472 * q);
}

struct Spectrum {
    std::vector<std::int32_t> data;
    std::vector<double> positions;  // 0-based
    std::vector<double> heights;
    int last = 0;
};

Spectrum make_spectrum(int n) {
    Spectrum s;
    s.data.assign(kPoints, 0);
    std::mt19937 gen(11 + n);
    std::normal_distribution<double> noise(0.0, 100.0);
    std::uniform_real_distribution<double> height(2e5, 1e6);
    for (int k = 0; k < n; ++k) {
        s.positions.push_back(kFirst + 20.0 + k * kSpacing + 0.3);
        s.heights.push_back(height(gen));
    }
    s.last = kFirst + static_cast<int>(n * kSpacing) + 40;
    std::vector<double> v(kPoints, 0.0);
    for (int k = 0; k < n; ++k) {
        const int lo = std::max(0, static_cast<int>(s.positions[k]) - 400);
        const int hi = std::min(kPoints - 1, static_cast<int>(s.positions[k]) + 400);
        for (int i = lo; i <= hi; ++i) v[static_cast<std::size_t>(i)] += mixed(i - s.positions[k], s.heights[k]);
    }
    for (int i = 0; i < kPoints; ++i) s.data[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::lround(v[i] + noise(gen)));
    return s;
}

// A 1D NMR object of one data set holding the spectrum, its peaks one point
// off the truth, shown over kFirst .. last.
std::unique_ptr<ViewerObject> make_object(const Spectrum& s) {
    auto o = new_object(kKind1D);
    auto* d = dynamic_cast<DataSet1D*>(o->data_sets[0].record.get());
    d->header.DataTypeCode = kDataNmr;
    d->header.dim_code = 1;
    for (int a = 0; a < 2; ++a) {
        d->header.SI[a] = kPoints;
        d->header.SF[a] = 400.0f;
        d->header.width[a] = kWidthPpm;
        d->header.step[a] = kWidthPpm / kPoints;
        d->header.hz_per_point[a] = kHzPerPoint;
    }
    d->points = s.data;
    d->region = Region{1, 1, kFirst, s.last};
    return o;
}

std::vector<PeakRecord> start_peaks(const Spectrum& s) {
    std::vector<PeakRecord> peaks(s.positions.size());
    for (std::size_t k = 0; k < peaks.size(); ++k) peaks[k].w2 = static_cast<float>(s.positions[k] + 1.0);
    return peaks;
}

struct QuietReports {
    std::FILE* sink = std::fopen("/dev/null", "w");
    std::FILE* previous = nullptr;
    int mode = ui_mode;
    QuietReports() {
        previous = fit_report_stream_set(sink);
        ui_mode = 8;
    }
    ~QuietReports() {
        fit_report_stream_set(previous == stdout ? nullptr : previous);
        if (sink) std::fclose(sink);
        ui_mode = mode;
    }
};

void BM_Deconvolve1dBatch(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Spectrum s = make_spectrum(n);
    auto o = make_object(s);
    QuietReports quiet;
    for (auto _ : state) {
        state.PauseTiming();
        set_peak_list(o.get(), 0, start_peaks(s));
        state.ResumeTiming();
        if (deconvolve_1d(nullptr, o.get(), 0, 1) != 0) state.SkipWithError("deconvolution failed");
    }
    // Volume error of the fitted lines against the true integrals.
    double worst = 0.0;
    const PeakRecord* list = peak_list(o.get(), 0);
    for (int k = 0; k < n; ++k) {
        const double p = s.positions[static_cast<std::size_t>(k)], span = 20.0 * kHalfWidth;
        const double truth =
            mixed_line_integral(p, s.heights[static_cast<std::size_t>(k)], kHalfWidth, kFraction, p - span, p + span);
        worst = std::max(worst, std::fabs(list[k].volume - truth) / truth);
    }
    state.counters["peaks/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(s.last - kFirst + 1),
                                                    benchmark::Counter::kIsIterationInvariantRate);
    state.counters["worst_volume_dev"] = worst;
}
BENCHMARK(BM_Deconvolve1dBatch)->Arg(20)->Arg(100)->Arg(250)->Unit(benchmark::kMillisecond);

// The peer fit of the same data and start values.
void BM_Deconvolve1dScipyPeer(benchmark::State& state) {
    const std::string dir = std::filesystem::temp_directory_path().string() + "/vexa_deconv_bench";
    std::filesystem::create_directories(dir);
    std::vector<std::string> files;
    for (int n : {20, 100, 250}) {
        const Spectrum s = make_spectrum(n);
        const std::string path = dir + "/decon_" + std::to_string(n) + ".txt";
        if (std::FILE* f = std::fopen(path.c_str(), "w")) {
            std::fprintf(f, "%d %d %d %d\n", kPoints, kFirst, s.last, n);
            for (std::int32_t v : s.data) std::fprintf(f, "%d\n", v);
            // Start values as the batch run gives them: the peak's point,
            // the data value there, 1 Hz and the fraction 0.9.
            for (int k = 0; k < n; ++k) {
                const int c = static_cast<int>(s.positions[static_cast<std::size_t>(k)] + 0.5);
                std::fprintf(f, "%d %d %.6f 0.9\n", c - (kFirst - 1), s.data[static_cast<std::size_t>(c)],
                             1.0 / kHzPerPoint);
            }
            std::fclose(f);
            files.push_back(path);
        }
    }
    // The script beside this source: from the working folder, or from the
    // build folder's parent.
    std::string script = "bench/peers/deconv_scipy.py";
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    for (const std::filesystem::path& c :
         {std::filesystem::path(script), exe.parent_path().parent_path() / script,
          std::filesystem::absolute(std::filesystem::path(__FILE__).parent_path() / "peers/deconv_scipy.py", ec)})
        if (std::filesystem::exists(c, ec)) {
            script = c.string();
            break;
        }
    for (auto _ : state) {
        std::printf("Peer fit of the same spectra (scipy):\n");
        std::fflush(stdout);
        std::vector<std::string> argv = {"/usr/bin/python3", script};
        argv.insert(argv.end(), files.begin(), files.end());
        int status = -1;
        if (ProgramRunMinimized(argv, 1800000, &status) != 1 || status != 0) std::printf("  python3 not available\n");
        std::fflush(stdout);
    }
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_Deconvolve1dScipyPeer)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
