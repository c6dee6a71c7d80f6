// The data operations of the preparation tool on generated data: T1-noise
// removal and COSY symmetrisation of 4,096 x 4,096 matrices and the edge
// smoothing of rows of 1,048,576 points with half widths 2 .. 12, in points
// per second. Beside each, bench/peers/prep_numpy.py (benchmark-only
// dependency; without python3, numpy or scipy the pair is skipped) does the
// same work on the same data: numpy column means over the row slice, the
// symmetrisation by np.where(abs(A) >= abs(A.T), A.T, A), and
// scipy.signal.savgol_filter on the row. The ratio is peer time / our time
// (1.0 or more: at least as fast as the peer); the T1 and COSY results are
// compared by their checksums (the COSY matrix has no pair of equal
// magnitude and opposite sign, where the peer's expression swaps the two
// values instead of keeping one).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench_peer_files.h"
#include "data/region.h"
#include "toolkit/WUtils.h"
#include "tools/Viewer_preparation.h"
#include "tools/prep_artifacts.h"
#include "tools/prep_regions.h"
#include "viewer/model/Viewer_objects.h"

namespace {

constexpr int kPrepSide = 4096;
constexpr int kPrepRow = 1 << 20;

BenchTempFolder& prep_folder() {
    static BenchTempFolder folder("vexa_prep_bench");
    return folder;
}

std::vector<int32_t> prep_noise(std::size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::normal_distribution<double> d(0.0, 2000.0);
    std::vector<int32_t> v(n);
    for (int32_t& x : v) x = static_cast<int32_t>(d(g));
    for (std::size_t k = 0; k < n; k += 997) v[k] += 500000;  // peaks
    return v;
}

const std::vector<int32_t>& prep_matrix() {
    static const std::vector<int32_t> m = prep_noise(static_cast<std::size_t>(kPrepSide) * kPrepSide, 5);
    return m;
}

double prep_seconds(const std::function<void()>& work) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int64_t prep_checksum(const int32_t* v, std::size_t n) {
    int64_t s = 0;
    for (std::size_t k = 0; k < n; ++k) s += v[k];
    return s;
}

// Writes the header words and the values, runs the peer: its seconds and
// checksum, false when it could not run.
bool prep_peer(const char* mode, const std::vector<int64_t>& words, const int32_t* values, std::size_t n,
               double* seconds, int64_t* checksum) {
    const std::string input = prep_folder().path() + "/" + mode + ".bin", output = input + ".out";
    {
        std::ofstream out(input, std::ios::binary);
        out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 8));
        out.write(reinterpret_cast<const char*>(values), static_cast<std::streamsize>(n * 4));
    }
    int status = -1;
    if (ProgramRunMinimized({"/usr/bin/python3", bench_peer_script("prep_numpy.py"), mode, input, output}, 3600000,
                            &status) != 1 ||
        status != 0) {
        std::printf("  python3, numpy or scipy not available: pair skipped\n");
        return false;
    }
    std::ifstream in(output, std::ios::binary);
    in.read(reinterpret_cast<char*>(seconds), 8);
    in.read(reinterpret_cast<char*>(checksum), 8);
    return static_cast<bool>(in);
}

void prep_report(benchmark::State& state, double ours, double peer, bool same) {
    std::printf("  ours %.3f s, peer %.3f s: ratio %.2f (target 1.0)%s\n", ours, peer, peer / ours,
                same ? "" : ", results differ");
    state.counters["ratio"] = peer / ours;
    if (!same) state.SkipWithError("results differ from the peer's");
}

void BM_PrepRemoveT1(benchmark::State& state) {
    auto viewer = new_viewer_state();
    ViewerObject* o = append_object(viewer.get(), kKind2D);
    auto* d = dynamic_cast<DataSet2D*>(o->data_sets[0].record.get());
    d->header.dim_code = 2;
    d->header.SI[0] = d->header.SI[1] = kPrepSide;
    const Region reference{1, 64, 1, kPrepSide};
    double ours = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        d->matrix = prep_matrix();
        o->history = CommandHistory{};
        state.ResumeTiming();
        ours += prep_seconds([&] { prep_remove_t1_noise(o, &reference, 0); });
    }
    ours /= static_cast<double>(state.iterations());
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(kPrepSide) * kPrepSide,
                                                    benchmark::Counter::kIsIterationInvariantRate);
    double peer = 0.0;
    int64_t theirs = 0;
    const std::vector<int32_t>& m = prep_matrix();
    if (prep_peer("t1", {kPrepSide, kPrepSide, 0, 64}, m.data(), m.size(), &peer, &theirs))
        prep_report(state, ours, peer, theirs == prep_checksum(d->matrix.data(), m.size()));
}
BENCHMARK(BM_PrepRemoveT1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The matrix with even positive and odd negative values: equal magnitudes
// then have equal signs, where the peer's expression and ours (both sides
// take the same value) agree.
const std::vector<int32_t>& prep_cosy_matrix() {
    static const std::vector<int32_t> m = [] {
        std::vector<int32_t> v = prep_matrix();
        for (int32_t& x : v) x = x >= 0 ? 2 * (x / 2) : 2 * (x / 2) - 1;
        return v;
    }();
    return m;
}

void BM_PrepSymmetrizeCosy(benchmark::State& state) {
    std::vector<int32_t> work;
    double ours = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        work = prep_cosy_matrix();
        state.ResumeTiming();
        ours += prep_seconds([&] { prep_symmetrize_cosy_grid(work, kPrepSide); });
    }
    ours /= static_cast<double>(state.iterations());
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(kPrepSide) * kPrepSide,
                                                    benchmark::Counter::kIsIterationInvariantRate);
    double peer = 0.0;
    int64_t theirs = 0;
    const std::vector<int32_t>& m = prep_cosy_matrix();
    if (prep_peer("cosy", {kPrepSide}, m.data(), m.size(), &peer, &theirs))
        prep_report(state, ours, peer, theirs == prep_checksum(work.data(), work.size()));
}
BENCHMARK(BM_PrepSymmetrizeCosy)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PrepEdgeSmoothing(benchmark::State& state) {
    const int m = static_cast<int>(state.range(0));
    const std::vector<int32_t> row = prep_noise(kPrepRow, 11);
    std::vector<int32_t> work;
    double ours = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        work = row;
        state.ResumeTiming();
        ours += prep_seconds([&] { prep_smooth_segment(work, 0, kPrepRow - 1, m); });
    }
    ours /= static_cast<double>(state.iterations());
    state.counters["points/s"] = benchmark::Counter(kPrepRow, benchmark::Counter::kIsIterationInvariantRate);
    double peer = 0.0;
    int64_t theirs = 0;
    // The filters differ (ours runs in place from left to right): timing only.
    if (prep_peer("savgol", {kPrepRow, m}, row.data(), row.size(), &peer, &theirs)) prep_report(state, ours, peer, true);
}
BENCHMARK(BM_PrepEdgeSmoothing)->DenseRange(2, 12, 5)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

