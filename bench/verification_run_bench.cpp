// The fragment verification run and the peak lists of automatic patterns on
// 125 synthetic 2D spectra of 256 x 512 points with about 200 peaks each
// (five distinct data sets, each used 25 times): the run's integration,
// decision and tables over 50 patterns (spectra/s); picking, counting and
// clustering the peaks (spectra/s), paired with the scipy peer
// (bench/peers/pick_cluster_scipy.py: maximum_filter and threshold, then
// single-linkage clusters under the Chebyshev distance) on the same data
// and thresholds, whose cluster counts are compared with ours; and the
// total overlap analysis of 1,024 patterns of 20 boxes (pattern pairs/s).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "demo_data.h"
#include "patterns/list_lib.h"
#include "patterns/pattern.h"
#include "toolkit/WUtils.h"
#include "verification/combichem.h"
#include "patterns/combichem_peaks.h"

namespace {

constexpr int kRunSpectra = 125;
constexpr int kDistinctSpectra = 5;
constexpr int kRows = 256, kCols = 512;
constexpr int kRunPatterns = 50;
constexpr int kClusterPoints = 8;

struct RunSet {
    std::string folder;
    std::vector<std::string> files;
    std::vector<PatternPtr> patterns;
};

// Five spectra of 120 single peaks and 40 pairs six columns apart (0.5 ..
// 8.5 ppm, clear of the noise area at 9 .. 9.8 ppm), and 50 patterns of four
// boxes around peaks of the first spectrum.
const RunSet& run_set() {
    static RunSet s;
    if (!s.files.empty()) return s;
    std::string t = (std::filesystem::temp_directory_path() / "vexa-run-").string() + "XXXXXX";
    s.folder = ::mkdtemp(t.data()) ? t : std::string();
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> ppm(0.5, 8.5);
    std::uniform_real_distribution<double> height(2.0e4, 1.0e5);
    const double col_step = 10.0 / kCols;
    std::vector<vexa_demo::Peak2d> first;
    for (int k = 0; k < kDistinctSpectra; ++k) {
        std::vector<vexa_demo::Peak2d> peaks;
        for (int i = 0; i < 120; ++i) peaks.push_back({ppm(rng), ppm(rng), height(rng)});
        for (int i = 0; i < 40; ++i) {
            const vexa_demo::Peak2d p{ppm(rng), ppm(rng), height(rng)};
            peaks.push_back(p);
            peaks.push_back({p.ppm_f1, p.ppm_f2 - 6 * col_step, p.height});
        }
        const std::string path = s.folder + "/s" + std::to_string(k) + "/1/pdata/1/2rr";
        vexa_demo::write_2d(path, kRows, kCols, 100.0, 1000.0, 10.0, peaks, 17 + k);
        s.files.push_back(path);
        if (k == 0) first = peaks;
    }
    for (int j = 0; j < kRunPatterns; ++j) {
        PatternPtr p(pattern_new(nullptr));
        std::snprintf(p->name, sizeof p->name, "F%d", j);
        std::snprintf(p->description, sizeof p->description, "s0_1_1");
        p->dim = 2;
        for (int b = 0; b < 4; ++b) {
            const vexa_demo::Peak2d& q = first[static_cast<std::size_t>((j * 4 + b) % first.size())];
            const float c[4] = {static_cast<float>(q.ppm_f1 + 0.1), static_cast<float>(q.ppm_f1 - 0.1),
                                static_cast<float>(q.ppm_f2 + 0.05), static_cast<float>(q.ppm_f2 - 0.05)};
            pattern_add_item(p.get(), c, "");
        }
        s.patterns.push_back(std::move(p));
    }
    return s;
}

combichem_parameter run_parameters() {
    combichem_parameter p{};
    p.intensity_scale = 1.0f;
    p.noise_left = 9.8f;
    p.noise_right = 9.0f;
    p.noise_bottom = 9.8f;
    p.noise_top = 9.0f;
    p.noise_factor = 3.5f;
    p.verification_threshold = 1.0f;
    return p;
}

void BM_VerificationRun(benchmark::State& state) {
    const RunSet& s = run_set();
    const combichem_parameter p = run_parameters();
    std::vector<const Pattern*> patterns;
    std::vector<std::string> names, paths, codes;
    for (const PatternPtr& q : s.patterns) {
        patterns.push_back(q.get());
        names.emplace_back(q->name);
    }
    for (int i = 0; i < kRunSpectra; ++i) {
        paths.push_back(s.files[static_cast<std::size_t>(i % kDistinctSpectra)]);
        codes.push_back(names[static_cast<std::size_t>(i % kRunPatterns)] + " " +
                        names[static_cast<std::size_t>((i + 7) % kRunPatterns)]);
    }
    for (auto _ : state) {
        ScoreTable table(kRunSpectra, std::vector<PatternScore>(patterns.size()));
        for (auto& row : table)
            for (std::size_t j = 0; j < row.size(); ++j) {
                row[j].box_count = patterns[j]->count;
                row[j].values.assign(static_cast<std::size_t>(patterns[j]->count), 0.0);
            }
        for (int i = 0; i < kRunSpectra; ++i) {
            run_integrate_spectrum(paths[static_cast<std::size_t>(i)].c_str(), p, patterns,
                                   &table[static_cast<std::size_t>(i)]);
            run_normalise_row(&table[static_cast<std::size_t>(i)]);
        }
        int count = kRunPatterns;
        std::vector<int> weak;
        std::vector<std::string> run_names = names;
        zanthe_decide_patterns(&table, p, paths, nullptr, &run_names, kRunSpectra, &count, &weak);
        std::string text = zanthe_result_header(p);
        zanthe_result_table(p, paths, &codes, run_names, table, kRunSpectra, count, 2, &text, weak);
        zanthe_result_table(p, paths, &codes, run_names, table, kRunSpectra, count, 0, &text, weak);
        benchmark::DoNotOptimize(zanthe_spectrum_verdicts(codes, run_names, table, kRunSpectra, count, weak).data());
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["spectra/s"] = benchmark::Counter(kRunSpectra, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VerificationRun)->Iterations(1)->Unit(benchmark::kMillisecond);

// Ours: pick (no cache kept across spectra), count, cluster into boxes. The
// number of clusters and the threshold per spectrum.
std::vector<std::array<int, 2>> our_clusters(const RunSet& s) {
    auto pick = std::make_unique<ColumnPeakList>();
    auto counting = std::make_unique<ColumnPeakList>();
    BoxList boxes;
    PeakCountSettings settings;
    // Well above the noise, so that the long tails of the lines hold no
    // noise maxima.
    const double factor = 30.0;
    settings.noise_factor = &factor;
    const float noise[4] = {9.8f, 9.0f, 9.8f, 9.0f};
    std::copy(noise, noise + 4, settings.noise);
    std::vector<std::array<int, 2>> out;
    for (int i = 0; i < kRunSpectra; ++i) {
        SpectrumHeader work{};
        PeakCache cache;
        int pick_n = 2, cn = 2;
        counting->at(0, 0) = counting->at(1, 0) = -kPlistGuard;
        counting->at(0, 1) = counting->at(1, 1) = kPlistGuard;
        counting->at(2, 0) = counting->at(2, 1) = 0;
        const std::string& path = s.files[static_cast<std::size_t>(i % kDistinctSpectra)];
        if (pick_and_count_peaks(&work, path.c_str(), pick.get(), &pick_n, &cache, settings, counting.get(), &cn) != 0)
            return {};
        const int distance[2] = {kClusterPoints, kClusterPoints};
        peak_list_cluster_boxes(&work, counting.get(), &cn, boxes.columns(), boxes.stride, distance);
        out.push_back({cn - 2, cache.threshold});
    }
    return out;
}

void BM_PickCountCluster(benchmark::State& state) {
    const RunSet& s = run_set();
    std::size_t clusters = 0;
    for (auto _ : state) {
        const auto r = our_clusters(s);
        clusters = 0;
        for (const auto& c : r) clusters += static_cast<std::size_t>(c[0]);
    }
    state.counters["spectra/s"] = benchmark::Counter(kRunSpectra, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["clusters"] = static_cast<double>(clusters) / kRunSpectra;
}
BENCHMARK(BM_PickCountCluster)->Iterations(1)->Unit(benchmark::kMillisecond);

std::string cluster_peer_script() {
    std::error_code ec;
    const std::string script = "bench/peers/pick_cluster_scipy.py";
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    for (const std::filesystem::path& c :
         {std::filesystem::path(script), exe.parent_path().parent_path() / script,
          std::filesystem::absolute(std::filesystem::path(__FILE__).parent_path() / "peers/pick_cluster_scipy.py", ec)})
        if (std::filesystem::exists(c, ec)) return c.string();
    return script;
}

// The peer on the same files with our thresholds; cluster counts compared.
void BM_PickCountClusterScipyPeer(benchmark::State& state) {
    const RunSet& s = run_set();
    std::vector<std::array<int, 2>> ours;
    for (auto _ : state) ours = our_clusters(s);
    if (ours.size() != kRunSpectra) {
        state.SkipWithError("picking failed");
        return;
    }
    const std::string jobs = s.folder + "/cluster_jobs.txt", counts = s.folder + "/scipy_clusters.bin";
    {
        std::ofstream out(jobs);
        for (int i = 0; i < kRunSpectra; ++i)
            out << "S " << s.files[static_cast<std::size_t>(i % kDistinctSpectra)] << " " << kRows << " " << kCols
                << " " << ours[static_cast<std::size_t>(i)][1] << " " << kClusterPoints << "\n";
    }
    std::filesystem::remove(counts);
    std::printf("Peer picking and clustering of the same spectra (scipy):\n");
    std::fflush(stdout);
    int status = -1;
    if (ProgramRunMinimized({"/usr/bin/python3", cluster_peer_script(), jobs, counts}, 1800000, &status) != 1 ||
        status != 0) {
        std::printf("  python3 or scipy not available\n");
        return;
    }
    std::vector<std::int64_t> peer(kRunSpectra, 0);
    std::ifstream in(counts, std::ios::binary);
    in.read(reinterpret_cast<char*>(peer.data()), static_cast<std::streamsize>(peer.size() * sizeof(std::int64_t)));
    if (!in) {
        state.SkipWithError("no peer cluster counts");
        return;
    }
    int differ = 0;
    for (int i = 0; i < kRunSpectra; ++i)
        if (peer[static_cast<std::size_t>(i)] != ours[static_cast<std::size_t>(i)][0]) ++differ;
    std::printf("  cluster counts of %d of %d spectra differ (ours %d, scipy %lld in the first)\n", differ, kRunSpectra,
                ours[0][0], static_cast<long long>(peer[0]));
    std::fflush(stdout);
    if (differ != 0) state.SkipWithError("cluster counts differ");
}
BENCHMARK(BM_PickCountClusterScipyPeer)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OverlapAnalysis(benchmark::State& state) {
    constexpr int kPatterns = 1024, kBoxes = 20;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> at(0.0f, 200.0f);
    std::vector<PatternPtr> owned;
    std::vector<Pattern*> list;
    std::vector<std::string> names;
    for (int j = 0; j < kPatterns; ++j) {
        PatternPtr p(pattern_new(nullptr));
        std::snprintf(p->name, sizeof p->name, "P%d", j);
        p->dim = 2;
        for (int b = 0; b < kBoxes; ++b) {
            const float w1 = at(rng), w2 = at(rng) / 20.0f;
            const float c[4] = {w1 + 0.3f, w1, w2 + 0.03f, w2};
            pattern_add_item(p.get(), c, "");
        }
        names.emplace_back(p->name);
        list.push_back(p.get());
        owned.push_back(std::move(p));
    }
    std::size_t lines = 0;
    for (auto _ : state) {
        std::string out;
        lines = pattern_overlap_report(names, list.data(), kPatterns, &out).size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(kPatterns) * (kPatterns - 1),
                                                   benchmark::Counter::kIsIterationInvariantRate);
    state.counters["patterns"] = static_cast<double>(lines);
}
BENCHMARK(BM_OverlapAnalysis)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
