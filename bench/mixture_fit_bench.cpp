// The region fit of the mixture match on 65,536-point spectra (regions of
// the master searched within +/- 0.02 ppm in every entry, resampled sliding
// correlation), beside numpy on the same generated data
// (bench/peers/mixture_numpy.py: sliding_window_view with a normalised dot,
// and scipy.signal.correlate; benchmark-only dependency, without python3,
// numpy or scipy the pair is skipped with a message). The peers test every
// window position, the fit steps faster through poor matches. The ratio is
// peer time / our time (1.0 or more: at least as fast).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_peer_files.h"
#include "data/fb_lib.h"
#include "toolkit/WUtils.h"
#include "vuvod/mixture_match.h"
#include "vuvod/signal_segments.h"

namespace {

constexpr int kFitPoints = 65536;
constexpr int kFitEntries = 100;
constexpr float kFitShiftPpm = 0.02f;

SpectrumHeader fit_header() {
    SpectrumHeader h{};
    h.dim_code = 1;
    h.SI[0] = kFitPoints;
    h.SF[0] = 400.0f;
    h.width[0] = 10.0f;
    h.low_edge[0] = 0.0f;
    h.step[0] = 10.0f / kFitPoints;
    return h;
}

// Twenty Gaussian lines, moved by shift points, heights varied by seed.
std::vector<std::int32_t> fit_points(int shift, std::uint32_t seed) {
    std::vector<std::int32_t> p(kFitPoints, 0);
    for (int k = 0; k < 20; ++k) {
        seed = seed * 1664525u + 1013904223u;
        const double centre = 2000.0 + k * 3000.0 + shift, height = 1e6 * (1.0 + (seed >> 24) / 256.0);
        for (int i = static_cast<int>(centre) - 60; i <= static_cast<int>(centre) + 60; ++i) {
            const double x = (i - centre) / 8.0;
            p[static_cast<std::size_t>(i)] += static_cast<std::int32_t>(height * std::exp(-0.5 * x * x));
        }
    }
    return p;
}

struct FitData {
    std::vector<std::int32_t> master;
    std::vector<std::vector<std::int32_t>> entries;
};

const FitData& fit_data() {
    static const FitData data = [] {
        FitData d;
        d.master = fit_points(0, 3u);
        for (int e = 0; e < kFitEntries; ++e) d.entries.push_back(fit_points((e * 7) % 61 - 30, 11u + e));
        return d;
    }();
    return data;
}

// The fit state for the master; the options of a master-direction fit.
void prepare_fit(MixtureFitState& st, const FitData& d) {
    st.master = st.entry = fit_header();
    st.master_points = st.master_raw = d.master;
    st.projection_mode = 0;
    st.area_mode = 0;
    st.max_coupling = 2.0f;
    st.min_linewidth = 0.5f;
    st.shift_variation = kFitShiftPpm;
    st.min_shift = -1.0f;
    st.step = st.master.step[0];
}

// Fits every entry once; the seconds, the mean score into mean.
double fit_all(const FitData& d, double* mean) {
    MixtureFitState& st = mixture_fit_state();
    prepare_fit(st, d);
    std::fflush(stdout);
    const int saved = ::dup(1), null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) ::dup2(null_fd, 1);
    double sum = 0.0;
    const auto t0 = std::chrono::steady_clock::now();
    for (const std::vector<std::int32_t>& e : d.entries) {
        st.entry_points.assign(e.begin(), e.end());
        st.entry_raw.assign(e.begin(), e.end());
        st.mismatch_count = 0;
        mixture_region_fit();
        sum += st.score;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fflush(stdout);
    if (saved >= 0) ::dup2(saved, 1), ::close(saved);
    if (null_fd >= 0) ::close(null_fd);
    *mean = sum / kFitEntries;
    return s;
}

void BM_MixtureRegionFit(benchmark::State& state) {
    const FitData& d = fit_data();
    double best = 1e30, mean = 0.0;
    for (auto _ : state) best = std::min(best, fit_all(d, &mean));
    state.counters["entries/s"] = kFitEntries / best;
    state.counters["mean score"] = mean;
}
BENCHMARK(BM_MixtureRegionFit)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MixtureRegionFitNumpyPeer(benchmark::State& state) {
    const FitData& d = fit_data();
    double mine = 1e30, mean = 0.0;
    for (auto _ : state) mine = std::min(mine, fit_all(d, &mean));
    // The master's regions as the fit finds them.
    SpectrumHeader h = fit_header();
    std::vector<Region> regions(kMixtureRegions);
    const int n = row_signal_segments(&h, regions.data(), kMixtureRegions, d.master, 2.0f, 0.5f, 10.0f);
    static const BenchTempFolder folder("vexa_mixture_bench");
    const std::string input = folder.path() + "/fit.bin", output = input + ".out";
    {
        std::ofstream out(input, std::ios::binary);
        const std::int64_t head[4] = {kFitEntries, kFitPoints, n,
                                      static_cast<std::int64_t>(kFitShiftPpm / h.step[0])};
        out.write(reinterpret_cast<const char*>(head), sizeof head);
        for (int k = 0; k < n; ++k) {
            const std::int64_t r[2] = {regions[k].first_col, regions[k].last_col};
            out.write(reinterpret_cast<const char*>(r), sizeof r);
        }
        out.write(reinterpret_cast<const char*>(d.master.data()), kFitPoints * 4);
        for (const auto& e : d.entries) out.write(reinterpret_cast<const char*>(e.data()), kFitPoints * 4);
    }
    std::printf("Peers of the mixture region fit on the same data (%d regions, ours: mean score %.3f):\n", n, mean);
    std::fflush(stdout);
    int status = -1;
    if (ProgramRunMinimized({"/usr/bin/python3", bench_peer_script("mixture_numpy.py"), "fit", input, output}, 1200000,
                            &status) != 1 ||
        status != 0) {
        std::printf("  python3, numpy or scipy not available: pair skipped\n");
        return;
    }
    double peer[4] = {};
    std::ifstream in(output, std::ios::binary);
    in.read(reinterpret_cast<char*>(peer), sizeof peer);
    if (!in || mine <= 0) return;
    std::printf("  ours %.1f ms; sliding_window_view %.1f ms: ratio %.2f; correlate %.1f ms: ratio %.2f (target 1.0)\n",
                mine * 1e3, peer[0] * 1e3, peer[0] / mine, peer[2] * 1e3, peer[2] / mine);
    std::fflush(stdout);
    state.counters["ratio_sliding"] = peer[0] / mine;
    state.counters["ratio_correlate"] = peer[2] / mine;
}
BENCHMARK(BM_MixtureRegionFitNumpyPeer)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
