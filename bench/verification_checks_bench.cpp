// Pattern definition and pattern checks of a combinatorial library.
//
// - The automatic fragment patterns of a library of 3 positions x 5
//   members: 125 synthetic 2D spectra of 256 x 512 points, in spectra/s,
//   with the hit rate of the per-spectrum peak caches.
// - The relative box integral check and the chemistry check of 200
//   fragment patterns over 100 spectra, in fragments/s.
// - The voting of the relative check on one array of box integrals (200
//   patterns x 8 boxes x 100 spectra) beside the numpy peer
//   (bench/peers/vote_matrix_numpy.py) on the same integrals; both vote
//   sums must agree.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_peer_files.h"
#include "demo_data.h"
#include "patterns/pattern.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "verification/combichem.h"
#include "patterns/combichem_peaks.h"
#include "verification/dov_io.h"

namespace {

// Standard output goes to /dev/null for the scope (the definition's
// diagnostic lines).
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::close(null);
        }
    }
    ~QuietStdout() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, 1);
            ::close(saved_);
        }
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_ = -1;
};

BenchTempFolder& checks_folder() {
    static BenchTempFolder folder("vexa-checks-bench");
    return folder;
}

// --- the library of 125 compounds ------------------------------------------------------------------

struct Library {
    std::vector<std::string> fragments, paths, codes;
};

// Fragment m of position p has its peak at (1.5 + 1.5 p, 1.0 + 1.6 m) ppm.
const Library& library() {
    static Library lib;
    if (!lib.paths.empty()) return lib;
    const char names[] = {'A', 'B', 'C'};
    for (int p = 0; p < 3; ++p)
        for (int m = 1; m <= 5; ++m) lib.fragments.push_back(std::string(1, names[p]) + std::to_string(m));
    for (int a = 1; a <= 5; ++a)
        for (int b = 1; b <= 5; ++b)
            for (int c = 1; c <= 5; ++c) {
                const int member[3] = {a, b, c};
                std::vector<vexa_demo::Peak2d> peaks = {{9.0, 9.0, 1.0e5}};
                std::string code;
                for (int p = 0; p < 3; ++p) {
                    peaks.push_back({1.5 + 1.5 * p, 1.0 + 1.6 * (member[p] - 1), 1.0e5});
                    code += std::string(code.empty() ? "" : " ") + names[p] + std::to_string(member[p]);
                }
                const std::string path = checks_folder().path() + "/lib/c" + std::to_string(a) + std::to_string(b) +
                                         std::to_string(c) + "/1/pdata/1/2rr";
                if (vexa_demo::write_2d(path, 256, 512, 100.0, 1000.0, 10.0, peaks) != 0) continue;
                lib.paths.push_back(path);
                lib.codes.push_back(code);
            }
    return lib;
}

void BM_DefineFragmentPatterns(benchmark::State& state) {
    ui_mode = 8;
    const Library& lib = library();
    AutoPatternSettings s;
    s.epsilon[0] = 0.5f;
    s.epsilon[1] = 0.05f;
    s.aromatic[0] = s.aliphatic[0] = 0.5f;
    s.aromatic[1] = s.aliphatic[1] = 0.05f;
    const float noise[4] = {9.8f, 9.5f, 0.5f, 0.2f};
    std::copy(noise, noise + 4, s.noise);
    std::vector<PatternPtr> made;
    peak_cache_counts_reset();
    for (auto _ : state) {
        QuietStdout quiet;
        if (combichem_fragment_patterns(lib.fragments, {}, {}, lib.paths, lib.codes, s, &made) != 0)
            state.SkipWithError("definition failed");
    }
    long lookups = 0, hits = 0;
    peak_cache_counts(&lookups, &hits);
    state.counters["spectra/s"] = benchmark::Counter(static_cast<double>(lib.paths.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate);
    state.counters["cache_hit_rate"] = lookups > 0 ? static_cast<double>(hits) / static_cast<double>(lookups) : 0.0;
    state.counters["patterns"] = static_cast<double>(made.size());
}
BENCHMARK(BM_DefineFragmentPatterns)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- 200 fragments over 100 spectra ----------------------------------------------------------------

constexpr int kCheckSpectra = 100;
constexpr int kCheckFragments = 200;
constexpr int kCheckBoxes = 8;

struct CheckSet {
    std::vector<std::string> paths, codes;
    std::vector<PatternPtr> patterns;
    std::vector<std::vector<ChemistryArea>> descriptions;
};

// Spectrum i holds fragments F(2i) and F(2i + 1) (and so each fragment one
// spectrum); each pattern has 8 boxes over the spectrum's peaks.
const CheckSet& check_set() {
    static CheckSet set;
    if (!set.paths.empty()) return set;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> ppm(0.5, 9.5);
    for (int i = 0; i < kCheckSpectra; ++i) {
        std::vector<vexa_demo::Peak2d> peaks;
        for (int k = 0; k < 16; ++k) peaks.push_back({ppm(rng), ppm(rng), 1.0e5 * (1 + k % 4)});
        const std::string path = checks_folder().path() + "/check/s" + std::to_string(i) + "/1/pdata/1/2rr";
        if (vexa_demo::write_2d(path, 128, 256, 100.0, 1000.0, 10.0, peaks) != 0) continue;
        set.paths.push_back(path);
        set.codes.push_back("F" + std::to_string(2 * i) + " F" + std::to_string(2 * i + 1));
        for (int f = 0; f < 2; ++f) {
            Pattern* p = pattern_new(nullptr);
            std::snprintf(p->name, sizeof p->name, "F%d", 2 * i + f);
            p->dim = 2;
            std::vector<ChemistryArea> areas(2);
            for (int b = 0; b < kCheckBoxes; ++b) {
                const vexa_demo::Peak2d& q = peaks[static_cast<std::size_t>(8 * f + b)];
                const float c[4] = {static_cast<float>(q.ppm_f1 + 0.2), static_cast<float>(q.ppm_f1 - 0.2),
                                    static_cast<float>(q.ppm_f2 + 0.1), static_cast<float>(q.ppm_f2 - 0.1)};
                pattern_add_item(p, c, "");
            }
            // Two areas of one signal each over the whole spectrum: a conflict.
            areas[0] = {1, 10.0f, 5.0f, 10.0f, 0.0f};
            areas[1] = {1, 5.0f, 0.0f, 10.0f, 0.0f};
            set.patterns.emplace_back(p);
            set.descriptions.push_back(areas);
        }
    }
    return set;
}

void BM_RelativeIntegralCheck(benchmark::State& state) {
    ui_mode = 8;
    const CheckSet& set = check_set();
    combichem_parameter p{};
    int failed = 0;
    for (auto _ : state) {
        QuietStdout quiet;
        for (const PatternPtr& pattern : set.patterns)
            failed += pattern_relative_integral_check(pattern.get(), set.paths, kCheckSpectra, set.codes, p, 4.0);
    }
    benchmark::DoNotOptimize(failed);
    state.counters["fragments/s"] =
        benchmark::Counter(static_cast<double>(set.patterns.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RelativeIntegralCheck)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ChemistryCheck(benchmark::State& state) {
    ui_mode = 8;
    const CheckSet& set = check_set();
    combichem_parameter p{};
    for (auto _ : state)
        for (std::size_t k = 0; k < set.patterns.size(); ++k)
            chemistry_correct_pattern(set.patterns[k].get(), set.descriptions[k], 2, set.paths, kCheckSpectra,
                                      set.codes, p);
    state.counters["fragments/s"] =
        benchmark::Counter(static_cast<double>(set.patterns.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ChemistryCheck)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- the votes on one array of integrals, beside numpy -----------------------------------------------

std::vector<double> vote_integrals() {
    static std::vector<double> x;
    if (!x.empty()) return x;
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> v(0.0, 1.0e6);
    x.resize(static_cast<std::size_t>(kCheckSpectra) * kCheckFragments * kCheckBoxes);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = i % 13 == 0 ? 0.0 : v(rng);
    return x;
}

std::vector<int> our_vote_sums(const std::vector<double>& x, double factor) {
    std::vector<int> sums(static_cast<std::size_t>(kCheckFragments) * kCheckBoxes, 0);
    std::vector<int> votes(kCheckBoxes);
    for (int s = 0; s < kCheckSpectra; ++s)
        for (int f = 0; f < kCheckFragments; ++f) {
            const std::size_t at = (static_cast<std::size_t>(s) * kCheckFragments + f) * kCheckBoxes;
            if (box_votes_from_integrals(std::span<const double>(x.data() + at, kCheckBoxes), factor, votes) != 0)
                continue;
            for (int b = 0; b < kCheckBoxes; ++b) sums[static_cast<std::size_t>(f) * kCheckBoxes + b] += votes[b];
        }
    return sums;
}

void BM_VoteMatrix(benchmark::State& state) {
    const std::vector<double> x = vote_integrals();
    for (auto _ : state) benchmark::DoNotOptimize(our_vote_sums(x, 4.0).data());
    state.counters["patterns/s"] =
        benchmark::Counter(static_cast<double>(kCheckFragments), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VoteMatrix)->Unit(benchmark::kMicrosecond);

void BM_VoteMatrixNumpyPeer(benchmark::State& state) {
    const std::vector<double> x = vote_integrals();
    std::vector<int> ours;
    for (auto _ : state) ours = our_vote_sums(x, 4.0);
    const std::string in = checks_folder().path() + "/integrals.bin", out = checks_folder().path() + "/votes.bin";
    {
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(x.size() * sizeof(double)));
    }
    std::filesystem::remove(out);
    std::printf("Peer votes of the same integrals (numpy):\n");
    std::fflush(stdout);
    int status = -1;
    if (ProgramRunMinimized({"/usr/bin/python3", bench_peer_script("vote_matrix_numpy.py"), in,
                             std::to_string(kCheckSpectra), std::to_string(kCheckFragments),
                             std::to_string(kCheckBoxes), "4.0", out},
                            600000, &status) != 1 ||
        status != 0) {
        std::printf("  python3 or numpy not available\n");
        return;
    }
    std::vector<int> peer(ours.size(), -1);
    std::ifstream f(out, std::ios::binary);
    f.read(reinterpret_cast<char*>(peer.data()), static_cast<std::streamsize>(peer.size() * sizeof(int)));
    if (!f) {
        state.SkipWithError("no peer votes");
        return;
    }
    const bool agree = peer == ours;
    std::printf("  vote sums %s\n", agree ? "agree exactly" : "DIFFER");
    std::fflush(stdout);
    if (!agree) state.SkipWithError("votes differ");
}
BENCHMARK(BM_VoteMatrixNumpyPeer)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
