// 2D deconvolution in batch mode: 16, 64, 256 and 512 Gauss peaks (half
// widths 2 points) on a grid in a 1024 x 1024 matrix, the whole matrix
// shown. Peaks/s and points/s (of the fit region) as counters.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "data/fb_lib.h"
#include "numerics/fit_report.h"
#include "peaks/deconvolution_2d.h"
#include "tools/Viewer_preparation.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// Times deconvolve_2d in batch mode on a synthetic matrix held by a viewer object. grid_peaks
// fills g_matrix and returns the matching peak list, and the benchmark then prepares a header of
// kSide x kSide points and a region over all of it. The values reach the data set through
// resident, which is installed as the full-data run, so g_matrix has to be filled before the timed
// call. The report stream and the full-data run are program-wide settings, and both are put back
// at the end.
constexpr int kSide = 1024;

// At namespace scope because resident is passed as a plain function pointer and receives only the
// object.
std::vector<std::int32_t> g_matrix;  // the data the full-data service makes resident

int resident(ViewerObject* object) {
    auto* d = dynamic_cast<DataSet2D*>(object->data_sets[0].record.get());
    if (d == nullptr) return -1;
    // The buffer is twice the matrix size and zeroed, so the copy fills the first half and the
    // second half stays 0.
    d->matrix.assign(2 * g_matrix.size(), 0);
    std::copy(g_matrix.begin(), g_matrix.end(), d->matrix.begin());
    return 0;
}

// n peaks on a square grid over the middle of the matrix.
std::vector<PeakRecord> grid_peaks(int n, std::vector<std::int32_t>* matrix) {
    // 512 peaks give side 23 and a spacing of about 39.1 points: 22 full rows and 6 peaks in the
    // last.
    const int side = static_cast<int>(std::ceil(std::sqrt(n)));
    const double spacing = 900.0 / side;
    std::vector<PeakRecord> peaks;
    std::vector<double> m(static_cast<std::size_t>(kSide) * kSide, 0.0);
    for (int k = 0; k < n; ++k) {
        PeakRecord p{};
        // Whole 1-based points from 62 to below 962, so the patch of 10 points to each side stays
        // inside the matrix.
        p.w1 = static_cast<float>(std::floor(62.0 + spacing * (k / side)));
        p.w2 = static_cast<float>(std::floor(62.0 + spacing * (k % side)));
        peaks.push_back(p);
        const double height = 2.0e5 + 1.0e3 * (k % 97);
        for (int r = -10; r <= 10; ++r)
            for (int c = -10; c <= 10; ++c) {
                // Two points off the centre the exponent is -ln 2, which gives half the height.
                // Ten points off, the factor is 2^-25, so cutting there loses less than one count.
                const double g = std::exp(-std::log(2.0) * ((r * r) / 4.0 + (c * c) / 4.0));
                m[static_cast<std::size_t>(p.w1 - 1 + r) * kSide + static_cast<std::size_t>(p.w2 - 1 + c)] +=
                    height * g;
            }
    }
    matrix->resize(m.size());
    for (std::size_t i = 0; i < m.size(); ++i) (*matrix)[i] = static_cast<std::int32_t>(std::lround(m[i]));
    return peaks;
}

void BM_Deconvolve2dBatch(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::FILE* sink = std::fopen("/dev/null", "w");
    std::FILE* previous = fit_report_stream_set(sink);
    const PrepEnsureRun saved = prep_ensure_full_data_set_run(&resident);
    std::unique_ptr<ViewerState> viewer = new_viewer_state();
    ViewerObject* o = append_object(viewer.get(), kKind2D);
    const std::vector<PeakRecord> peaks = grid_peaks(n, &g_matrix);
    SpectrumHeader* h = object_data_header(o, 0);
    // 4.5 Hz per point: the symmetric batch widths (9 Hz) are 2 points.
    fb_init_2d_plain(h, nullptr, kDataNmr, kSide, kSide, 0.0f, 11.52f, 0.0f, 11.52f);
    h->DataTypeCode = kDataNmr;
    h->dim_code = 2;
    // 11.52 ppm at 400 MHz are 4608 Hz, and over 1024 points that makes 4.5 Hz each. The
    // frequencies are set before fb_derive runs on the header.
    h->SF[0] = h->SF[1] = 400.0f;
    fb_derive(h);
    *object_data_region(o, 0) = Region{1, kSide, 1, kSide};
    for (auto _ : state) {
        set_peak_list(o, 0, peaks);
        benchmark::DoNotOptimize(deconvolve_2d(nullptr, o, 0, 1));
    }
    prep_ensure_full_data_set_run(saved);
    // The stream is switched back before the sink is closed, so reports never point at a closed
    // file. A previous stdout is handed back as nullptr.
    fit_report_stream_set(previous == stdout ? nullptr : previous);
    std::fclose(sink);
    state.counters["peaks/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Deconvolve2dBatch)->Arg(16)->Arg(64)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
