// The batch table command as a user runs it: `viewer -c
// command=nmr_1d_bucket_table` over a list of generated 1D data sets of
// 65,536 points into 1,000 buckets (text table, its information,
// descriptor and text export files), 1,000 and 6,144 sets (the
// interpreter's input limit). The data sets are written once, flushed to
// disk (so that their write-back does not fall into the timed runs) and
// read from the page cache (warm) in every timed run; the time is that of
// the command's process (manual time). Reported: the seconds of the best
// run, the peak resident memory of the viewer process (getrusage of the
// child), the table's own size (the data file) and the limit 2 x table +
// 64 MB. The 6,144 sets take 1.6 GB of disk.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_peer_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBatchPoints = 65536;

std::string batch_bench_folder() {
    static const BenchTempFolder folder("vexa_bucket_batch_bench");
    return folder.path();
}

// n data sets "<root>/s%05d/10/pdata/1/1r" (10 .. 0 ppm): lines on a noisy
// base, shifted per set; the list file naming them.
std::string write_batch_series(const std::string& root, int n) {
    std::vector<std::int32_t> base(kBatchPoints), points(kBatchPoints);
    for (int i = 0; i < kBatchPoints; ++i) {
        double v = 0.0;
        for (const double c : {0.11, 0.34, 0.57, 0.86})
            v += 4.0e6 / (1.0 + ((static_cast<double>(i) / kBatchPoints - c) / 0.002) *
                                    ((static_cast<double>(i) / kBatchPoints - c) / 0.002));
        base[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(v);
    }
    char procs[256];
    std::snprintf(procs, sizeof procs,
                  "##TITLE=reduced parameter file\n##JCAMPDX= 5.0\n##$BYTORDP= 0\n##$OFFSET= 10.000000\n"
                  "##$SF= 100.0\n##$SI= %d\n##$SW_p= 1000.000000000\n##END= \n",
                  kBatchPoints);
    std::string list = "FILELIST\n";
    for (int s = 0; s < n; ++s) {
        char folder[256];
        std::snprintf(folder, sizeof folder, "%s/s%05d/10/pdata/1", root.c_str(), s);
        const std::string data = std::string(folder) + "/1r";
        list += data + "\n";
        if (fs::exists(data)) continue;
        fs::create_directories(folder);
        std::uint32_t seed = 31u + static_cast<std::uint32_t>(s);
        for (int i = 0; i < kBatchPoints; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const int j = std::min(kBatchPoints - 1, i + s % 9);
            points[static_cast<std::size_t>(i)] = base[static_cast<std::size_t>(j)] + static_cast<std::int32_t>(seed >> 22);
        }
        std::ofstream(std::string(folder) + "/procs") << procs;
        std::ofstream(data, std::ios::binary)
            .write(reinterpret_cast<const char*>(points.data()), static_cast<std::streamsize>(points.size() * 4));
    }
    list += "END\n";
    const std::string list_path = root + "/list_" + std::to_string(n) + ".txt";
    std::ofstream(list_path) << list;
    return list_path;
}

struct ChildRun {
    bool ok = false;
    double seconds = 0.0;
    long peak_kb = 0;
};

// Runs the viewer with args (no shell), its output to /dev/null; the wall
// time and the child's peak resident memory.
ChildRun run_viewer(const std::vector<std::string>& args, const std::string& home) {
    std::error_code ec;
    const fs::path viewer = fs::read_symlink("/proc/self/exe", ec).parent_path() / "viewer";
    ChildRun r;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null_fd = ::open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            ::dup2(null_fd, 1);
            ::dup2(null_fd, 2);
        }
        ::setenv("ANALYSIS_HOME_D", home.c_str(), 1);
        std::vector<std::string> all = {viewer.string(), "-c"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.peak_kb = usage.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

void BM_BucketTableBatchCommand(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string root = batch_bench_folder();
    const std::string list = write_batch_series(root + "/series", n);
    const std::string out = root + "/table_" + std::to_string(n);
    const std::string home = root + "/home";
    fs::create_directories(home);
    const std::vector<std::string> args = {"command=nmr_1d_bucket_table", "input_file=" + list, "output_dir=" + out,
                                           "bucket_width=0.01", "left_ppm=10", "right_ppm=0", "bucket_mode=0",
                                           "bucket_scale_mode=2", "normalization_region_left=0",
                                           "normalization_region_right=0"};
    // The fresh files and the first run's output reach the disk before the
    // timed runs; the first run warms the page cache.
    ::sync();
    (void)run_viewer(args, home);
    ::sync();
    double best = 1e30;
    long peak = 0;
    for (auto _ : state) {
        const ChildRun r = run_viewer(args, home);
        if (!r.ok) {
            state.SkipWithError("the batch command failed");
            return;
        }
        state.SetIterationTime(r.seconds);
        best = std::min(best, r.seconds);
        peak = std::max(peak, r.peak_kb);
    }
    std::error_code ec;
    const double table_mb = static_cast<double>(fs::file_size(out + "/bucket_table", ec)) / 1048576.0;
    const double peak_mb = static_cast<double>(peak) / 1024.0;
    std::printf("  %d sets: best %.2f s, peak resident %.1f MB, table %.1f MB, limit %.1f MB\n", n, best, peak_mb,
                table_mb, 2.0 * table_mb + 64.0);
    std::fflush(stdout);
    state.counters["best s"] = best;
    state.counters["peak MB"] = peak_mb;
    state.counters["table MB"] = table_mb;
    state.counters["spectra/s"] = static_cast<double>(n) / best;
}
BENCHMARK(BM_BucketTableBatchCommand)
    ->Arg(1000)
    ->Arg(6144)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace
