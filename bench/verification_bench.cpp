// Box integrals of fragment patterns: 256 synthetic 1,024 x 1,024 2D spectra
// (eight distinct data sets, each used 32 times) and 64k-point 1D spectra,
// 50 patterns of 10 boxes each, in boxes/s and points/s. The numpy peer
// (bench/peers/box_integrals_numpy.py) integrates the same rectangles of
// the same files with the same threshold; both sums must agree exactly.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "demo_data.h"
#include "patterns/pattern.h"
#include "toolkit/WUtils.h"
#include "verification/combichem.h"
#include "vuvod/match_cache.h"

namespace {

constexpr int kSpectra = 256;
constexpr int kDistinct = 8;
constexpr int kPatterns = 50;
constexpr int kBoxes = 10;
constexpr int kThreshold = 300;

// patterns holds the boxes in ppm and rectangles the same boxes in points, in the same order. The
// comparison with the peer relies on this match, since the sums are paired by position alone.
struct BoxSet {
    std::string folder;
    std::vector<std::string> files;             // distinct data sets
    std::vector<PatternPtr> patterns;
    std::vector<std::vector<std::array<int, 4>>> rectangles;  // per pattern: rows and columns as integrated
    int rows = 0, cols = 0;
};

std::string make_folder(const char* stem) {
    // mkdtemp replaces the six X in place, so t then holds the name of the new folder. A failure
    // gives an empty string.
    std::string t = (std::filesystem::temp_directory_path() / stem).string() + "XXXXXX";
    return ::mkdtemp(t.data()) ? t : std::string();
}

// Point numbers rise as ppm falls from the high edge. With high 10, step 0.01 and ppm 9.874 the
// quotient is 12.6: rounding 0 gives 12, rounding 0.5 gives 13.
int trunc_point(double high, double ppm, double step, double rounding) {
    return static_cast<int>(std::trunc((high - ppm) / step + rounding));
}

// The data sets and patterns of one dimension (1 or 2), made once.
const BoxSet& box_set(int dim) {
    // Kept for the life of the process, so both benchmarks use the same files and boxes. A filled
    // file list marks a finished set; dim must be 1 or 2, as it picks the entry.
    static BoxSet sets[2];
    BoxSet& s = sets[dim - 1];
    if (!s.files.empty()) return s;
    s.folder = make_folder(dim == 1 ? "vexa-box1d-" : "vexa-box2d-");
    // One seeded generator serves the peaks and then the boxes, so adding or reordering a draw
    // changes all that follow.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> ppm(0.5, 9.5);
    s.rows = dim == 1 ? 1 : 1024;
    s.cols = dim == 1 ? 65536 : 1024;
    for (int f = 0; f < kDistinct; ++f) {
        const std::string path = s.folder + "/set" + std::to_string(f) + "/1/pdata/1/" + (dim == 1 ? "1r" : "2rr");
        if (dim == 1) {
            std::vector<vexa_demo::Line1d> lines;
            for (int k = 0; k < 40; ++k) lines.push_back({ppm(rng), 2.0e5});
            vexa_demo::write_1d(path, s.cols, 400.0, 4000.0, 10.0, lines, static_cast<unsigned>(f + 1));
        } else {
            std::vector<vexa_demo::Peak2d> peaks;
            for (int k = 0; k < 30; ++k) peaks.push_back({ppm(rng), ppm(rng), 2.0e6});
            vexa_demo::write_2d(path, s.rows, s.cols, 400.0, 4000.0, 10.0, peaks, static_cast<unsigned>(f + 1));
        }
        s.files.push_back(path);
    }
    // Boxes of up to 0.4 ppm (about 100 points) a side.
    std::uniform_real_distribution<double> side(0.05, 0.4);
    SpectrumHeader h{};
    // The header of the first file serves for all boxes, since the eight files are written with
    // the same size and axis values.
    fb_read(&h, s.files[0].c_str());
    for (int p = 0; p < kPatterns; ++p) {
        PatternPtr pattern(pattern_new(nullptr));
        pattern->dim = dim;
        std::vector<std::array<int, 4>> rects;
        for (int b = 0; b < kBoxes; ++b) {
            const double w1 = ppm(rng), w2 = ppm(rng), d1 = side(rng), d2 = side(rng);
            const float c[4] = {1, 0, 1, 0};
            pattern_add_item(pattern.get(), c, "");
            // The new item is the last one, so its reference is taken after the append.
            PatternItem& it = pattern->items[static_cast<std::size_t>(pattern->count - 1)];
            // The limits are stored as floats, and the rectangles below are computed from these
            // stored values. Using the doubles instead could move an edge by one point against the
            // integration.
            it.w1_high = dim == 1 ? 0.0f : static_cast<float>(w1 + d1);
            it.w1_low = dim == 1 ? 0.0f : static_cast<float>(w1);
            it.w2_high = static_cast<float>(w2 + d2);
            it.w2_low = static_cast<float>(w2);
            if (dim == 1) {
                // low_edge plus width is the upper ppm end, from which the points are counted. 1D
                // positions are cut off without rounding, while the 2D case below rounds to the
                // nearest point.
                const double high = static_cast<double>(h.low_edge[0]) + h.width[0];
                // Lower and upper position (the upper one not integrated).
                rects.push_back({1, 1, trunc_point(high, it.w2_high, h.step[0], 0.0),
                                 trunc_point(high, it.w2_low, h.step[0], 0.0)});
            } else {
                const double h1 = static_cast<double>(h.low_edge[0]) + h.width[0];
                const double h2 = static_cast<double>(h.low_edge[1]) + h.width[1];
                rects.push_back({trunc_point(h1, it.w1_high, h.step[0], 0.5), trunc_point(h1, it.w1_low, h.step[0], 0.5),
                                 trunc_point(h2, it.w2_high, h.step[1], 0.5), trunc_point(h2, it.w2_low, h.step[1], 0.5)});
            }
        }
        s.patterns.push_back(std::move(pattern));
        s.rectangles.push_back(rects);
    }
    return s;
}

// Our integrals of every pattern in every spectrum (sums in order).
std::vector<double> our_integrals(const BoxSet& s, std::int64_t* points) {
    std::vector<double> all;
    // 256 * 50 * 10 = 128,000 sums, ordered by spectrum, then pattern, then box. Box 4 of pattern
    // 2 in spectrum 3 is at (3 * 50 + 2) * 10 + 4 = 1524.
    all.reserve(static_cast<std::size_t>(kSpectra) * kPatterns * kBoxes);
    combichem_parameter par{};
    std::vector<double> out(kBoxes);
    *points = 0;
    for (int k = 0; k < kSpectra; ++k) {
        SpectrumHeader h{};
        if (fb_read(&h, s.files[static_cast<std::size_t>(k % kDistinct)].c_str()) != 0) return {};
        // 2D: the tile cache of the spectrum first, as a run sets it up.
        SpectrumCache cache;
        MatchCacheBuffer buffer;
        // Only 2D spectra get a cache and an open data file. In 1D fd stays -1, and an empty
        // buffer makes the integration run without cache slots.
        if (h.dim_code != 1) match_cache_spectra(&h, &cache, &buffer, 0);
        const int fd = h.dim_code == 1 ? -1 : io_open_2d_data(&h);
        for (const PatternPtr& p : s.patterns) {
            pattern_box_integrals(&h, fd, p.get(), &par, 1.0, kThreshold, out, buffer ? &cache.slots : nullptr);
            // out is reused for each pattern, so its sums are copied before the next call.
            all.insert(all.end(), out.begin(), out.end());
        }
        if (fd >= 0) ::close(fd);
        // Freed only after the last pattern, because the integrals are handed the cache slots.
        match_cache_free(&buffer, 0);
    }
    // In 1D the upper position is left out: 100 to 150 is 50 points. In 2D both ends count: rows
    // 10 to 19 and columns 30 to 49 are 10 * 20 = 200. The total is then taken for all spectra.
    for (const auto& rects : s.rectangles)
        for (const auto& r : rects)
            *points += s.rows == 1 ? std::abs(r[3] - r[2])
                                   : static_cast<std::int64_t>(std::abs(r[1] - r[0]) + 1) * (std::abs(r[3] - r[2]) + 1);
    *points *= kSpectra;
    return all;
}

void BM_PatternBoxIntegrals(benchmark::State& state) {
    const BoxSet& s = box_set(static_cast<int>(state.range(0)));
    std::int64_t points = 0;
    // The files and patterns are made by box_set before the loop, so only the reading and
    // integrating are timed.
    for (auto _ : state) benchmark::DoNotOptimize(our_integrals(s, &points).data());
    state.counters["boxes/s"] = benchmark::Counter(static_cast<double>(kSpectra) * kPatterns * kBoxes,
                                                   benchmark::Counter::kIsIterationInvariantRate);
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PatternBoxIntegrals)->Arg(2)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

std::string box_peer_script() {
    std::error_code ec;
    const std::string script = "bench/peers/box_integrals_numpy.py";
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The first existing path is used; the plain relative name is the fallback, with which the
    // peer run then fails.
    for (const std::filesystem::path& c :
         {std::filesystem::path(script), exe.parent_path().parent_path() / script,
          std::filesystem::absolute(std::filesystem::path(__FILE__).parent_path() / "peers/box_integrals_numpy.py", ec)})
        if (std::filesystem::exists(c, ec)) return c.string();
    return script;
}

// The peer on the same files and rectangles; its sums must equal ours.
void BM_PatternBoxIntegralsNumpyPeer(benchmark::State& state) {
    const BoxSet& s = box_set(static_cast<int>(state.range(0)));
    std::int64_t points = 0;
    std::vector<double> ours;
    for (auto _ : state) ours = our_integrals(s, &points);
    const std::string jobs = s.folder + "/jobs.txt", sums = s.folder + "/numpy_sums.bin";
    {
        std::ofstream out(jobs);
        out << "T " << kThreshold << "\n";
        // These loops must run in the order of our_integrals, by spectrum, pattern and box,
        // because the peer's sums are compared by index.
        for (int k = 0; k < kSpectra; ++k) {
            out << "S " << s.files[static_cast<std::size_t>(k % kDistinct)] << " " << s.rows << " " << s.cols << "\n";
            for (const auto& rects : s.rectangles)
                for (const auto& r : rects) {
                    // Clipped and ordered as the region check does.
                    auto clip = [](int v, int n) { return v < 1 ? 1 : v > n ? n : v; };
                    // Points outside the spectrum move to its edge: with 1024 columns, 1030
                    // becomes 1024. The swaps then put the smaller point first.
                    int a = clip(r[0], s.rows), b = clip(r[1], s.rows), c = clip(r[2], s.cols), d = clip(r[3], s.cols);
                    if (a > b) std::swap(a, b);
                    if (c > d) std::swap(c, d);
                    // 1D: 0-based positions lower .. upper - 1 are 1-based lower + 1 .. upper.
                    if (s.rows == 1) ++c;
                    // Both ends of a range are included, counted from 1. The 1D positions 100 and
                    // 150 are written as 101 to 150, the same 50 points as ours.
                    out << "B " << a << " " << b << " " << c << " " << d << "\n";
                }
        }
    }
    // Sums left from an earlier run must not be taken for the result of this one.
    std::filesystem::remove(sums);
    std::printf("Peer box integrals of the same rectangles (numpy), %dD:\n", static_cast<int>(state.range(0)));
    std::fflush(stdout);
    int status = -1;
    if (ProgramRunMinimized({"/usr/bin/python3", box_peer_script(), jobs, sums}, 1800000, &status) != 1 || status != 0) {
        std::printf("  python3 or numpy not available\n");
        return;
    }
    std::vector<std::int64_t> peer(ours.size(), 0);
    std::ifstream in(sums, std::ios::binary);
    // A file with fewer sums than ours sets the stream's fail state, which the next test catches
    // before anything is compared.
    in.read(reinterpret_cast<char*>(peer.data()), static_cast<std::streamsize>(peer.size() * sizeof(std::int64_t)));
    if (!in) {
        state.SkipWithError("no peer sums");
        return;
    }
    std::size_t differ = 0;
    // Compared without a tolerance: a 64-bit integer converts to double exactly up to 2^53, so
    // within that range a difference comes from the sums and not from the conversion.
    for (std::size_t i = 0; i < ours.size(); ++i)
        if (static_cast<double>(peer[i]) != ours[i]) ++differ;
    std::printf("  %zu of %zu integrals differ (%s)\n", differ, ours.size(), differ == 0 ? "agree exactly" : "DIFFER");
    std::fflush(stdout);
    if (differ != 0) state.SkipWithError("integrals differ");
}
BENCHMARK(BM_PatternBoxIntegralsNumpyPeer)->Arg(2)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
