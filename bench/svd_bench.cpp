// The singular value decomposition (svd) of 2000 x 500 and 500 x 2000
// matrices beside numpy.linalg.svd(full_matrices=False) with one thread on
// the same matrix (bench/peers/svd_numpy.py). Rounds alternate between the
// two; the counters give the medians and their ratio (ours / peer). A wide
// matrix is transposed first, as the callers of svd do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "numerics/math_lib_fit.h"
#include "toolkit/WUtils.h"

namespace {

// The fixed seed gives the same matrix for a given size in each run, so times of different runs
// can be compared. The values are read as row-major by svdb_ours and written in that order for the
// peer.
std::vector<double> svdb_matrix(int rows, int cols) {
    std::mt19937 gen(9);
    std::normal_distribution<double> d(0.0, 1.0);
    std::vector<double> a(static_cast<std::size_t>(rows) * cols);
    for (double& v : a) v = d(gen);
    return a;
}

// Tries the working directory, then two levels above the executable, then the folder of this
// source file. If none has the script, the relative name is returned and the python run fails,
// which the caller sees from its status.
std::string svdb_peer_script() {
    std::error_code ec;
    const std::string script = "bench/peers/svd_numpy.py";
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    for (const std::filesystem::path& c :
         {std::filesystem::path(script), exe.parent_path().parent_path() / script,
          std::filesystem::absolute(std::filesystem::path(__FILE__).parent_path() / "peers/svd_numpy.py", ec)})
        if (std::filesystem::exists(c, ec)) return c.string();
    return script;
}

// One call of ours in seconds: the copy (and for a wide matrix the
// transpose) and the decomposition.
double svdb_ours(const std::vector<double>& a, int rows, int cols) {
    const int m = std::max(rows, cols), n = std::min(rows, cols);
    // Allocated before the clock starts, so only the copy and the decomposition are timed. svd
    // gets its input in u, not in a, so the matrix stays unchanged for the next call.
    std::vector<double> u(a.size()), w(static_cast<std::size_t>(n)), vt(static_cast<std::size_t>(n) * n);
    const auto t0 = std::chrono::steady_clock::now();
    if (rows >= cols) {
        std::copy(a.begin(), a.end(), u.begin());
    } else {
        // Element (i, j) of a goes to (j, i) of an array with rows values per line: for 500 x
        // 2000, (1, 3) moves from index 2003 to 3 * 500 + 1 = 1501.
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) u[static_cast<std::size_t>(j) * rows + i] = a[static_cast<std::size_t>(i) * cols + j];
    }
    const int rc = svd(u.data(), m, n, w.data(), vt.data());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(w.data());
    // A time is never negative, so -1 can mark a failed decomposition for the caller.
    return rc == 0 ? s : -1.0;
}

// Sorts its own copy. With an even count the upper of the two middle values is taken; no values
// give 0.
double svdb_median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_SvdBesideNumpy(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0)), cols = static_cast<int>(state.range(1));
    const std::vector<double> a = svdb_matrix(rows, cols);
    const std::string folder = std::filesystem::temp_directory_path().string() + "/vexa_svd_bench_" +
                               std::to_string(getpid());
    std::filesystem::create_directories(folder);
    const std::string input = folder + "/a.bin", output = folder + "/times.txt";
    {
        std::ofstream out(input, std::ios::binary);
        // Two 64-bit sizes, then the row-major doubles: 16 + 8,000,000 bytes for 2000 x 500. The
        // block closes the stream, so the file is complete before the peer reads it.
        const std::int64_t dims[2] = {rows, cols};
        out.write(reinterpret_cast<const char*>(dims), sizeof dims);
        out.write(reinterpret_cast<const char*>(a.data()), static_cast<std::streamsize>(a.size() * sizeof(double)));
    }
    constexpr int kRounds = 5, kCallsPerRound = 3;
    std::vector<double> ours, peer;
    svdb_ours(a, rows, cols);  // warm-up
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (int k = 0; k < kCallsPerRound; ++k) {
                const double s = svdb_ours(a, rows, cols);
                if (s < 0) {
                    state.SkipWithError("svd failed");
                    return;
                }
                ours.push_back(s);
            }
            int status = -1;
            // Without this, a peer run that wrote no file would have the times of the round before
            // counted again.
            std::filesystem::remove(output);
            if (ProgramRunMinimized({"/usr/bin/python3", svdb_peer_script(), input, output,
                                     std::to_string(kCallsPerRound)},
                                    600000, &status) != 1 || status != 0)
                continue;
            std::ifstream in(output);
            for (double t = 0.0; in >> t;) peer.push_back(t);
        }
    }
    std::filesystem::remove_all(folder);
    state.counters["ours_ms"] = 1e3 * svdb_median(ours);
    // The median of no values is 0, so the ratio is only formed when the peer delivered times.
    if (peer.empty()) {
        std::printf("  python3 or numpy not available\n");
        return;
    }
    state.counters["numpy_ms"] = 1e3 * svdb_median(peer);
    state.counters["ratio"] = svdb_median(ours) / svdb_median(peer);
}
BENCHMARK(BM_SvdBesideNumpy)->Args({2000, 500})->Args({500, 2000})->Iterations(1)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
