// Automatic peak picking of a 1,000,000-point mass spectrum (ms_auto_peak_pick
// with a ratio of 0.05: raw pick, records, m/z names and relative volumes;
// points/s) and the T1-noise removal of a 4,096 x 4,096 matrix with 30
// reference rows (points/s). Once, when installed, the 1D pick of an array
// library (find_peaks with height = the same threshold) runs on the same
// trace, is timed and printed beside it, and its maxima are compared with
// ours (the trace has no plateaus, so both must find the same ones).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "peaks/Viewer_peak.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "tools/Viewer_preparation.h"
#include "viewer/model/Viewer_objects.h"

namespace {

constexpr int kMsPoints = 1000000;
constexpr double kMsRatio = 0.05;

// Lines of half width 2 points every 97 points, heights 10,000 to 1,000,000,
// on seeded noise; no two neighbours are equal, so there are no plateaus.
std::vector<std::int32_t> ms_bench_trace() {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> noise(1, 300);
    std::vector<std::int32_t> v(static_cast<std::size_t>(kMsPoints));
    for (int k = 0; k < kMsPoints; ++k) {
        const int d = k % 97 - 48;
        const double height = 10000.0 + 990000.0 * ((k / 97) % 10) / 9.0;
        auto value = static_cast<std::int32_t>(std::lround(height / (1.0 + d * d / 4.0))) + noise(rng);
        if (k > 0 && value == v[static_cast<std::size_t>(k - 1)]) ++value;
        v[static_cast<std::size_t>(k)] = value;
    }
    return v;
}

// An MS 1D object over m/z 100 .. 1100 holding the trace.
struct MsBenchObject {
    MsBenchObject() {
        object = append_object(state.get(), kKindMs1D);
        auto* d = dynamic_cast<DataSetMS*>(object->data_sets[0].record.get());
        d->shown_header.DataTypeCode = kDataMs;
        d->shown_header.dim_code = 1;
        for (int a = 0; a < 2; ++a) {
            d->shown_header.SI[a] = kMsPoints;
            d->shown_header.width[a] = 1000.0f;
            d->shown_header.low_edge[a] = 100.0f;
        }
        d->header = d->shown_header;
        d->points = ms_bench_trace();
        points = &d->points;
    }
    std::unique_ptr<ViewerState> state = new_viewer_state();
    ViewerObject* object = nullptr;
    const std::vector<std::int32_t>* points = nullptr;
};

// A folder of its own below the temp folder, removed at the end.
struct MsBenchFolder {
    MsBenchFolder() {
        path = std::filesystem::temp_directory_path() / ("ms_peak_pick_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
    }
    ~MsBenchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

// The array library's maxima of the trace (0-based indices) and its time,
// printed with the comparison against ours (1-based positions).
void compare_with_find_peaks_once(const std::vector<std::int32_t>& trace, std::int32_t threshold,
                                  const ViewerObject* object) {
    static bool done = false;
    if (done) return;
    done = true;
    if (file_exists("/usr/bin/python3") != 0) return;
    MsBenchFolder folder;
    const std::string data = (folder.path / "trace.i32").string();
    const std::string found = (folder.path / "peaks.txt").string();
    {
        std::ofstream out(data, std::ios::binary);
        out.write(reinterpret_cast<const char*>(trace.data()),
                  static_cast<std::streamsize>(trace.size() * sizeof(std::int32_t)));
    }
    const std::string script =
        "import sys,time\n"
        "import numpy as np\n"
        "from scipy.signal import find_peaks\n"
        "d=np.fromfile(sys.argv[1],dtype=np.int32)\n"
        "t=time.perf_counter()\n"
        "p,_=find_peaks(d,height=int(sys.argv[2]))\n"
        "dt=time.perf_counter()-t\n"
        "np.savetxt(sys.argv[3],p,fmt='%d')\n"
        "print('peer: find_peaks %d points: %d peaks, %.4f s, %.1f Mpoints/s' % (d.size,p.size,dt,d.size/dt/1e6))\n";
    int status = -1;
    std::fflush(stdout);
    ProgramRunMinimized({"/usr/bin/python3", "-c", script, data, std::to_string(threshold), found}, 300000,
                        &status);
    if (status != 0) {
        std::printf("peer: find_peaks skipped (python3-scipy not usable)\n");
        return;
    }
    std::vector<long> theirs;
    std::ifstream in(found);
    for (long k = 0; in >> k;) theirs.push_back(k);
    std::vector<long> ours;
    const PeakRecord* p = peak_list(const_cast<ViewerObject*>(object), 0);
    for (int k = 0; k < peak_count(object, 0); ++k) ours.push_back(std::lround(p[k].w2) - 1);
    std::sort(ours.begin(), ours.end());
    std::vector<long> only_ours, only_theirs;
    std::set_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(), std::back_inserter(only_ours));
    std::set_difference(theirs.begin(), theirs.end(), ours.begin(), ours.end(), std::back_inserter(only_theirs));
    std::printf("peer: maxima %s (ours %zu, theirs %zu, only ours %zu, only theirs %zu)\n",
                only_ours.empty() && only_theirs.empty() ? "equal" : "DIFFER", ours.size(), theirs.size(),
                only_ours.size(), only_theirs.size());
    std::fflush(stdout);
}

void BM_MsAutoPeakPick(benchmark::State& state) {
    ui_mode = 8;
    MsBenchObject ms;
    const std::int32_t biggest = *std::max_element(ms.points->begin(), ms.points->end());
    const auto threshold = static_cast<std::int32_t>(static_cast<double>(biggest) * kMsRatio);
    for (auto _ : state) {
        ms_auto_peak_pick(ms.object, 0, kMsRatio, 1, 1);
        benchmark::DoNotOptimize(peak_list(ms.object, 0));
    }
    state.counters["points/s"] = benchmark::Counter(
        static_cast<double>(kMsPoints) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peaks"] = peak_count(ms.object, 0);
    compare_with_find_peaks_once(*ms.points, threshold, ms.object);
}
BENCHMARK(BM_MsAutoPeakPick)->Unit(benchmark::kMillisecond);

// --- T1-noise removal ------------------------------------------------------------------

void BM_RemoveT1Noise(benchmark::State& state) {
    constexpr int kSide = 4096;
    auto viewer = new_viewer_state();
    ViewerObject* o = append_object(viewer.get(), kKind2D);
    auto* d = dynamic_cast<DataSet2D*>(o->data_sets[0].record.get());
    d->header.dim_code = 2;
    d->header.DataTypeCode = kDataNmr;
    d->header.SI[0] = d->header.SI[1] = kSide;
    const std::size_t cells = static_cast<std::size_t>(kSide) * kSide;
    d->matrix.resize(2 * cells);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> noise(-5000, 5000);
    for (std::size_t k = 0; k < cells; ++k) d->matrix[k] = noise(rng);
    const Region reference{1, 30, 1, kSide};
    for (auto _ : state) {
        prep_remove_t1_noise(o, &reference, 0);
        benchmark::DoNotOptimize(d->matrix.data());
        free_command_history(&o->history);
    }
    state.counters["points/s"] = benchmark::Counter(
        static_cast<double>(cells) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RemoveT1Noise)->Unit(benchmark::kMillisecond);

}  // namespace
