// The bucket match of a 65,536-point master against 1,000 data sets of
// 65,536 points on disk (ten passes, each spectrum read once into its
// cache), beside numpy and scipy on the same files
// (bench/peers/match_scipy.py: numpy.add.reduceat into the same buckets and
// scipy.spatial.distance.cosine per pass; benchmark-only dependency, without
// python3, numpy or scipy the pair is skipped with a message).
// The ratio is peer time / our time (1.0 or more: at least as fast).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_peer_files.h"
#include "data/fb_lib.h"
#include "toolkit/WUtils.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_run.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMatchBenchPoints = 65536;
constexpr int kMatchBenchEntries = 1000;

std::string match_bench_folder() {
    // Removed with the generated files when the run ends.
    static const BenchTempFolder folder("vexa_match_bench");
    return folder.path();
}

// "<root>/<name>/10/pdata/1/1r" over 10 .. 0 ppm at 100 MHz: lines shifted
// by `shift` points, with noise from seed.
std::string write_match_set(const std::string& name, int shift, std::uint32_t seed) {
    const std::string folder = match_bench_folder() + "/" + name + "/10/pdata/1";
    fs::create_directories(folder);
    char procs[256];
    std::snprintf(procs, sizeof procs,
                  "##TITLE=reduced parameter file\n##JCAMPDX= 5.0\n##$BYTORDP= 0\n##$OFFSET= 10.000000\n"
                  "##$SF= 100.0\n##$SI= %d\n##$SW_p= 1000.000000000\n##END= \n",
                  kMatchBenchPoints);
    std::ofstream(folder + "/procs") << procs;
    std::vector<std::int32_t> points(kMatchBenchPoints);
    for (int i = 0; i < kMatchBenchPoints; ++i) {
        double v = 0.0;
        for (const double c : {0.13, 0.37, 0.52, 0.81})
            v += 5.0e6 / (1.0 + std::pow((static_cast<double>(i - shift) / kMatchBenchPoints - c) / 0.002, 2.0));
        seed = seed * 1664525u + 1013904223u;
        points[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(v) + static_cast<std::int32_t>(seed >> 22);
    }
    std::ofstream(folder + "/1r", std::ios::binary)
        .write(reinterpret_cast<const char*>(points.data()), static_cast<std::streamsize>(points.size() * 4));
    return folder + "/1r";
}

struct MatchBenchData {
    std::string master;
    std::vector<std::string> entries;
};

const MatchBenchData& match_bench_data() {
    static const MatchBenchData data = [] {
        MatchBenchData d;
        d.master = write_match_set("master", 0, 5u);
        for (int s = 0; s < kMatchBenchEntries; ++s)
            d.entries.push_back(write_match_set("e" + std::to_string(s), s % 50, 17u + static_cast<std::uint32_t>(s)));
        return d;
    }();
    return data;
}

// One quiet run over all entries; the seconds.
double run_match_once(const MatchBenchData& d) {
    auto master = std::make_unique<SpectrumHeader>();
    if (fb_read(master.get(), d.master.c_str()) != 0) return -1.0;
    auto run = std::make_unique<MatchRun>();
    if (match_run_alloc(run.get()) != 1) return -1.0;
    std::vector<const char*> list;
    for (const std::string& p : d.entries) list.push_back(p.c_str());
    match_run_set_names(run.get(), list);
    run->master = master.get();
    run->method = kMatchPositional;
    run->flags = kMatchQuiet | kMatchCompleteTurn;
    // The console lines go to /dev/null while the run lasts.
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) ::dup2(null_fd, 1);
    const auto t0 = std::chrono::steady_clock::now();
    const int n = run_bucket_match(run.get());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fflush(stdout);
    if (saved >= 0) ::dup2(saved, 1);
    if (saved >= 0) ::close(saved);
    if (null_fd >= 0) ::close(null_fd);
    return n == kMatchBenchEntries ? s : -1.0;
}

void BM_BucketMatch1d(benchmark::State& state) {
    const MatchBenchData& d = match_bench_data();
    double best = 1e30;
    for (auto _ : state) {
        const double s = run_match_once(d);
        if (s < 0) {
            state.SkipWithError("match failed");
            return;
        }
        best = std::min(best, s);
    }
    state.counters["entries/s"] = kMatchBenchEntries / best;
}
BENCHMARK(BM_BucketMatch1d)->Unit(benchmark::kMillisecond)->Iterations(2);

// The bucket starts of pass p as the engine makes them: the width grows
// from 10 Hz by two points a pass over the whole spectrum.
std::vector<std::int64_t> pass_starts(int p) {
    const double step = 10.0 / kMatchBenchPoints, width = 0.1 + 2.0 * step * p;
    std::vector<std::int64_t> starts;
    for (double from = 0.0; from < 10.0 - 1e-9; from += width)
        starts.push_back(std::min<std::int64_t>(static_cast<std::int64_t>(from / step), kMatchBenchPoints - 1));
    return starts;
}

void BM_BucketMatch1dScipyPeer(benchmark::State& state) {
    const MatchBenchData& d = match_bench_data();
    double mine = 1e30;
    for (auto _ : state) mine = std::min(mine, run_match_once(d));
    const std::string input = match_bench_folder() + "/match.bin";
    {
        std::ofstream out(input, std::ios::binary);
        const std::int64_t head[3] = {kMatchBenchEntries, kMatchBenchPoints, kMatchPasses};
        out.write(reinterpret_cast<const char*>(head), sizeof head);
        for (int p = 0; p < kMatchPasses; ++p) {
            const std::vector<std::int64_t> s = pass_starts(p);
            const std::int64_t n = static_cast<std::int64_t>(s.size());
            out.write(reinterpret_cast<const char*>(&n), sizeof n);
            out.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size() * 8));
        }
        out << d.master << "\n";
        for (const std::string& p : d.entries) out << p << "\n";
    }
    std::printf("Peer of the bucket match on the same files (numpy add.reduceat + scipy cosine):\n");
    std::fflush(stdout);
    const std::string output = input + ".out";
    int status = -1;
    if (ProgramRunMinimized({"/usr/bin/python3", bench_peer_script("match_scipy.py"), "match", input, output}, 1200000,
                            &status) != 1 ||
        status != 0) {
        std::printf("  python3, numpy or scipy not available: pair skipped\n");
        return;
    }
    double peer = 0.0;
    std::ifstream in(output, std::ios::binary);
    in.read(reinterpret_cast<char*>(&peer), sizeof peer);
    if (!in || mine <= 0) return;
    std::printf("  ours %.1f ms, peer %.1f ms: ratio %.2f (target 1.0)\n", mine * 1e3, peer * 1e3, peer / mine);
    std::fflush(stdout);
    state.counters["ratio"] = peer / mine;
}
BENCHMARK(BM_BucketMatch1dScipyPeer)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
