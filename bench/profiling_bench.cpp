// The line-shape quantification of one 65,536-point mixture spectrum with a
// knowledge base of 20 compounds (plain, singlet, doublet, triplet and "M"
// regions), in spectra per second for peak-shape integration (algorithm 2)
// and line fits (algorithm 3) on 1, 2, 4 and 8 workers, each quantifying
// spectra of its own. Beside it the plain-region sums of the 20 compounds
// and bench/peers/mv_region_sums_numpy.py taking numpy.sum over the same
// slices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bench_peer_files.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "numerics/fit_report.h"
#include "numerics/maxent/MaxEntInterface.h"
#include "profiling/KbFile.h"
#include "profiling/KbList.h"
#include "profiling/MvLineshape.h"
#include "profiling/MvMultiplet.h"
#include "profiling/MvQuant.h"
#include "profiling/MvState.h"
#include "patterns/profile_analysis.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"

namespace {

// Builds a synthetic mixture spectrum and measures several steps of its quantification on it, some
// beside a Python peer. workers() prepares, once per algorithm, a set of independent states and
// data files, which BM_MvQuantifySpectrum then spreads over threads. The region sums work on the
// same mixture in memory, while the subset search and the line-shape deconvolution make small
// inputs of their own. Peers get their input through a binary file and return their own measured
// seconds, which become the iteration time. Generated data come from fixed seeds, so a benchmark
// and its peer see the same numbers.
constexpr int kPoints = 65536;
// The axis falls from 10 ppm at point 0 to -2 ppm at the far end, which gives about 5,461 points
// per ppm.
constexpr double kHigh = 10.0, kWidth = 12.0, kMhz = 400.0;
constexpr int kCompounds = 20;
constexpr int kMaxWorkers = 8;

// The fractional position is kept: 9.5 ppm gives 2,730.67.
double point_of(double ppm) { return (kHigh - ppm) * kPoints / kWidth; }
// The centres run from 9.5 down to 0.95 ppm. Their distance of 0.45 ppm leaves room for the
// regions of +-0.05 and +-0.2 ppm used below without overlap.
double centre_of(int i) { return 9.5 - 0.45 * i; }

// Region line of compound i: kinds plain, singlet, doublet, triplet, M.
std::string kb_text() {
    // Indexed by i % 5, so four of the 20 compounds fall to each kind. The couplings of 7.00 Hz
    // have to match the line distances that mixture() draws.
    static const char* heads[] = {"R", "S", "D N_COUP=1 COUPLING=\" 7.00 \"", "T N_COUP=2 COUPLING=\" 7.00  7.00 \"", "M"};
    std::string t = "Knowledge base\n#!\n";
    for (int i = 0; i < kCompounds; ++i) {
        char line[512];
        // The region reaches 0.05 ppm to either side of the centre, higher value first. Compound 1
        // at 9.05 ppm, a singlet, gets REGION=9.100000,9.000000.
        std::snprintf(line, sizeof line,
                      "METABOLITE = \"c%d\"\nRESONANCES = 1\nREGION=%.6f,%.6f\nMULTIP=%s INTENSITY=1 INTENSITY_C=1 "
                      "T1=0.000000 INT_FAC=1.000000 QUANTIFY=1 IDENTIFY=1 KEEPRATIOS=0 \nTOPOLOGY_MATRIX\n1 \n"
                      "MAX_COUPLING=18.000000\nCOUPLING_TOLERANCE=0.400000\nMULTIPLET_INTENSITY_TOL=0.200000\n"
                      "MULITPLET_USE_INTENSITY_TOL=1\nEND\n\n",
                      i, centre_of(i) + 0.05, centre_of(i) - 0.05, heads[i % 5]);
        t += line;
    }
    return t;
}

// Lorentz lines of 0.8 Hz half width: the compounds' lines and small noise.
std::vector<std::int32_t> mixture() {
    std::vector<double> v(kPoints, 0.0);
    // The half width in points: 0.8 * 65,536 / (12 * 400) = 10.92.
    const double w = 0.8 * kPoints / (kWidth * kMhz);
    const auto line = [&](double ppm, double h) {
        const double c = point_of(ppm);
        // Each line is cut 3,000 points from its centre, about 275 half widths, where little of it
        // is left. The bounds are clamped to the spectrum, which matters for compound 0: its
        // centre near point 2,730 would put the start at -270.
        for (int k = std::max(0, static_cast<int>(c) - 3000); k < std::min(kPoints, static_cast<int>(c) + 3000); ++k) {
            const double d = (k - c) / w;
            v[static_cast<std::size_t>(k)] += h / (1.0 + d * d);
        }
    };
    for (int i = 0; i < kCompounds; ++i) {
        // The coupling of 7 Hz is 0.0175 ppm at 400 MHz, or about 96 points. The heights cycle
        // through 1, 2 and 3 million.
        const double c = centre_of(i), j = 7.0 / kMhz, h = 1.0e6 * (1 + i % 3);
        switch (i % 5) {
            // Two equal lines, half a coupling to either side of the centre.
            case 2: line(c + j / 2, h); line(c - j / 2, h); break;
            // Three lines one coupling apart with heights 1 : 2 : 1.
            case 3: line(c + j, h / 2); line(c, h); line(c - j, h / 2); break;
            // Two unequal lines that follow no coupling pattern, for the "M" regions.
            case 4: line(c + 0.01, h); line(c - 0.012, h / 3); break;
            // Plain regions and singlets both get a single line.
            default: line(c, h);
        }
    }
    std::vector<std::int32_t> out(kPoints);
    std::uint32_t seed = 12345;
    for (int k = 0; k < kPoints; ++k) {
        seed = seed * 1664525u + 1013904223u;
        // The top six bits of the seed give 0 .. 63, so the noise lies between -32 and 31 counts.
        // The seed starts afresh in each call, hence two calls return the same spectrum.
        out[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(v[static_cast<std::size_t>(k)]) + static_cast<std::int32_t>(seed >> 26) - 32;
    }
    return out;
}

std::string root() { return bench_temp_folder("vexa_profiling_bench"); }

bool write_spectrum(const std::string& path, const std::vector<std::int32_t>& points) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    auto h = std::make_unique<SpectrumHeader>();
    std::snprintf(h->path, sizeof h->path, "%s", path.c_str());
    h->BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
    h->SF[0] = static_cast<float>(kMhz);
    h->SI[0] = kPoints;
    h->width[0] = static_cast<float>(kWidth);
    // The header stores the low end of the axis, 10 - 12 = -2 ppm, so that it agrees with
    // point_of().
    h->low_edge[0] = static_cast<float>(kHigh - kWidth);
    const auto bytes = static_cast<std::int64_t>(points.size() * 4);
    // The points are written only after the parameters succeeded, and a short write counts as
    // failure.
    return par_write_reduced(h.get()) == 0 &&
           io_write_data_file(h.get(), path.c_str(), std::span<const std::int32_t>(points), bytes, 1) == bytes;
}

// One worker: its own state with the knowledge base and its own data set.
struct Worker {
    // Held by pointer, so the state keeps its address when the worker is moved into the vector.
    std::unique_ptr<ProfilingState> state;
    std::string path;
};

std::vector<Worker>& workers(int algorithm) {
    static std::vector<Worker> w[5];
    // The algorithm number is the index, so it has to stay within 0 .. 4. The states outlive the
    // call and are used again by the later runs with other thread counts.
    auto& v = w[algorithm];
    if (!v.empty()) return v;
    ui_mode = 8;
    std::FILE* null = std::fopen("/dev/null", "w");
    // Sends the fit reports to the null device so that printing does not enter the timing. The
    // stream is left open because later fits go on using it.
    if (null) fit_report_stream_set(null);
    const std::string kb = root() + "/kb.txt";
    std::ofstream(kb) << kb_text();
    const std::vector<std::int32_t> data = mixture();
    // All eight workers are made at once, whatever number of threads the first run asks for, since
    // later runs find the list filled and do not add to it.
    for (int i = 0; i < kMaxWorkers; ++i) {
        Worker x{std::make_unique<ProfilingState>(), root() + "/nmr/w" + std::to_string(algorithm) + "_" + std::to_string(i) + "/1/pdata/1/1r"};
        // Each failure returns the workers finished so far; the caller notices by comparing their
        // number with the threads it needs.
        if (!write_spectrum(x.path, data)) return v;
        KbCompounds read;
        // The file is read again for each worker, as its compounds are moved into that worker's
        // state. Anything other than 20 compounds counts as a failed set-up.
        if (kb_read_file(kb.c_str(), read, nullptr, 0, kMhz, 0.0) != kCompounds) return v;
        for (auto& c : read) kb_append_compound(&x.state->compounds, std::move(c));
        // Both counts are set before mv_cells_alloc, which is handed nothing but the state.
        x.state->spectrum_count = 1;
        x.state->compounds.spectrum_count = 1;
        x.state->algorithm_1d = algorithm;
        // The reference is compound 1 at 9.05 ppm, which has a single line in the mixture.
        x.state->lineshape_ref_signal = centre_of(1);
        if (mv_cells_alloc(x.state.get()) != 0) return v;
        mv_number_regions(&x.state->compounds);
        mv_explained_reset(&x.state->compounds);
        v.push_back(std::move(x));
    }
    return v;
}

void BM_MvQuantifySpectrum(benchmark::State& state) {
    const int algorithm = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    auto& w = workers(algorithm);
    if (static_cast<int>(w.size()) < n) {
        state.SkipWithError("set-up failed");
        return;
    }
    constexpr int kPerWorker = 4;
    int failures = 0;
    for (auto _ : state) {
        // One result slot per thread, so the threads write to separate elements and need no lock.
        std::vector<int> rc(static_cast<std::size_t>(n), 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < n; ++t)
            threads.emplace_back([&, t] {
                // The thread number is captured by value because the loop goes on changing t. Each
                // thread uses the state and file of its own worker, and the OR keeps a failure
                // from any of its four spectra.
                for (int k = 0; k < kPerWorker; ++k) {
                    Worker& x = w[static_cast<std::size_t>(t)];
                    rc[static_cast<std::size_t>(t)] |= mv_quantify_spectrum(nullptr, x.path.c_str(), x.state.get(), {});
                }
            });
        // The results may be read only after all threads have been joined, which also ends the use
        // of the references captured from this pass.
        for (auto& t : threads) t.join();
        for (int r : rc) failures += r != 0;
    }
    if (failures) state.SkipWithError("quantification failed");
    // With 8 workers one pass quantifies 8 * 4 = 32 spectra.
    state.SetItemsProcessed(state.iterations() * n * kPerWorker);
    state.counters["spectra/s"] = benchmark::Counter(static_cast<double>(state.iterations() * n * kPerWorker),
                                                     benchmark::Counter::kIsRate);
}
// Runs each of the two algorithms with each thread count. Real time is needed because the main
// thread spends the pass waiting in join, so its own CPU time would say little about the work.
BENCHMARK(BM_MvQuantifySpectrum)
    ->ArgsProduct({{2, 3}, {1, 2, 4, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The point bounds of the plain regions of the 20 compounds.
std::vector<std::pair<int, int>> region_bounds() {
    auto h = std::make_unique<SpectrumHeader>();
    h->DataTypeCode = kDataNmr;
    h->SI[0] = kPoints;
    h->width[0] = static_cast<float>(kWidth);
    h->low_edge[0] = static_cast<float>(kHigh - kWidth);
    KbCompound c{};
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < kCompounds; ++i) {
        // These regions are 0.4 ppm wide, about 2,185 points, and so wider than those of the
        // knowledge base. The one compound is overwritten in each turn, as only its first region
        // is used.
        c.region_x1[0] = centre_of(i) + 0.2;
        c.region_x2[0] = centre_of(i) - 0.2;
        int l = 0, r = 0;
        mv_region_points(h.get(), &c, 0, &l, &r);
        out.emplace_back(l, r);
    }
    return out;
}

void BM_MvRegionSums(benchmark::State& state) {
    const std::vector<std::int32_t> data = mixture();
    const auto bounds = region_bounds();
    for (auto _ : state) {
        double total = 0.0;
        // The sums are added up and handed to DoNotOptimize so that the compiler cannot drop the
        // work.
        for (const auto& [l, r] : bounds) total += profile_region_sum(data, l, r);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kCompounds);
}
BENCHMARK(BM_MvRegionSums)->Arg(kPoints)->Unit(benchmark::kMicrosecond);

void BM_MvRegionSumsNumpyPeer(benchmark::State& state) {
    const std::vector<std::int32_t> data = mixture();
    const auto bounds = region_bounds();
    const std::string input = root() + "/sums_in.bin", output = root() + "/sums_out.bin";
    {
        std::ofstream out(input, std::ios::binary);
        const std::int64_t head[3] = {kPoints, kCompounds, 2000};
        out.write(reinterpret_cast<const char*>(head), sizeof head);
        // Writes all left bounds first and then all right bounds, so the file holds two arrays of
        // 20 integers rather than 20 pairs. The points follow them.
        for (int side = 0; side < 2; ++side)
            for (const auto& b : bounds) {
                const std::int64_t v = side == 0 ? b.first : b.second;
                out.write(reinterpret_cast<const char*>(&v), sizeof v);
            }
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size() * 4));
    }
    for (auto _ : state) {
        // The previous pass's result is removed, so a peer that writes nothing cannot pass with
        // old numbers.
        std::filesystem::remove(output);
        int status = -1;
        if (ProgramRunMinimized({"/usr/bin/python3", bench_peer_script("mv_region_sums_numpy.py"), input, output},
                                600000, &status) != 1 || status != 0) {
            state.SkipWithError("python3 or numpy not available");
            return;
        }
        double seconds = 0.0;
        std::vector<std::int64_t> sums(kCompounds);
        std::ifstream in(output, std::ios::binary);
        // The peer returns its seconds as a double, followed by 20 sums as 64-bit integers; a
        // shorter file is an error.
        in.read(reinterpret_cast<char*>(&seconds), sizeof seconds);
        in.read(reinterpret_cast<char*>(sums.data()), static_cast<std::streamsize>(sums.size() * 8));
        if (!in) {
            state.SkipWithError("no result from the peer");
            return;
        }
        // Exact comparison is possible: 65,536 values of 32 bits add up to at most 2^47, and a
        // double holds integers exactly up to 2^53.
        for (int i = 0; i < kCompounds; ++i)
            if (static_cast<double>(sums[static_cast<std::size_t>(i)]) !=
                profile_region_sum(data, bounds[static_cast<std::size_t>(i)].first, bounds[static_cast<std::size_t>(i)].second)) {
                state.SkipWithError("sums differ");
                return;
            }
        // Reports the seconds the peer measured, which leaves the start of Python out of the
        // result. This needs UseManualTime in the registration.
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * kCompounds);
}
BENCHMARK(BM_MvRegionSumsNumpyPeer)->Arg(kPoints)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The subset search of an 8-line pattern over 10, 16 and 24 candidates
// (every subset scored, none accepted), in subsets per second.
void BM_MvSubsetScoring(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<double> pos, inten;
    for (int k = 0; k < n; ++k) {
        // Candidates lie at least 10 apart while the pattern wants distances of 3 with a tolerance
        // of 0.5. No subset can fit, so the search has no early success to stop at.
        pos.push_back(10.0 * k);
        inten.push_back(100.0 + k);
    }
    const double spacing[7] = {3, 3, 3, 3, 3, 3, 3}, ratio[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    MvSubsetQuery q;
    q.positions = pos;
    q.intensities = inten;
    // Eight lines have seven distances between them, which fixes the lengths of spacing and ratio.
    // Choosing 8 of 10, 16 or 24 candidates gives 45, 12,870 or 735,471 subsets.
    q.npeaks = 8;
    q.n_coup = 7;
    q.spacing = spacing;
    q.ratio = ratio;
    q.coupling_tolerance = 0.5;
    long scored = 0;
    for (auto _ : state) benchmark::DoNotOptimize(mv_best_subset(q, &scored));
    state.SetItemsProcessed(state.iterations() * scored);
}
BENCHMARK(BM_MvSubsetScoring)->Arg(10)->Arg(16)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// LINESHAPE areas: a 400-point window holding three copies of a sampled
// reference signal (0.8 Hz Lorentz, cut at 0.5 % of its top), deconvolved
// with that signal as line shape.
constexpr int kShapeWindow = 400;

std::vector<double> reference_signal() {
    const double w = 0.8 * kPoints / (kWidth * kMhz);
    std::vector<double> psf;
    for (int k = -200; k <= 200; ++k) {
        const double v = 1.0e6 / (1.0 + (k / w) * (k / w));
        // Keeps the points where 1 + (k / w)^2 is at most 200. With w = 10.92 these are k = -154
        // .. 154, or 309 samples with the top in the middle, so the range of +-200 does not cut
        // the signal itself.
        if (v >= 5000.0) psf.push_back(v);
    }
    return psf;
}

std::vector<std::int32_t> shape_window(const std::vector<double>& psf) {
    std::vector<double> v(kShapeWindow, 0.0);
    // Index of the top of the signal, 154 for 309 samples; the copies are placed by it.
    const int half = static_cast<int>(psf.size() / 2);
    for (const auto& [at, scale] : {std::pair{120, 0.5}, std::pair{200, 1.0}, std::pair{260, 0.25}})
        for (std::size_t k = 0; k < psf.size(); ++k) {
            const int p = at - half + static_cast<int>(k);
            // Copies may run over the window's ends. The one at 120 starts at -34 and loses 34
            // samples, the one at 260 would reach 414 and loses 15, and the one at 200 fits whole.
            if (p >= 0 && p < kShapeWindow) v[static_cast<std::size_t>(p)] += scale * psf[k];
        }
    std::vector<std::int32_t> out(kShapeWindow);
    std::uint32_t seed = 777;
    for (int k = 0; k < kShapeWindow; ++k) {
        seed = seed * 1664525u + 1013904223u;
        out[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(v[static_cast<std::size_t>(k)]) + static_cast<std::int32_t>(seed >> 26) - 32;
    }
    return out;
}

void BM_MvLineshapeAreas(benchmark::State& state) {
    const std::vector<double> psf = reference_signal();
    const std::vector<std::int32_t> window = shape_window(psf);
    const std::string path = root() + "/shape/1r";
    auto h = std::make_unique<SpectrumHeader>();
    // An empty spectrum is written and read back first, so that h holds the header as the library
    // loads it. The same header then serves the second write and the deconvolution.
    if (!write_spectrum(path, std::vector<std::int32_t>(kPoints, 0)) || fb_read(h.get(), path.c_str()) != 0) {
        state.SkipWithError("no data set");
        return;
    }
    // The window at the start of the spectrum.
    std::vector<std::int32_t> data(kPoints, 0);
    // The window takes the first 400 points and the rest stay zero.
    std::copy(window.begin(), window.end(), data.begin());
    const auto bytes = static_cast<std::int64_t>(data.size() * 4);
    if (io_write_data_file(h.get(), path.c_str(), std::span<const std::int32_t>(data), bytes, 1) != bytes) {
        state.SkipWithError("no data set");
        return;
    }
    // Points into psf, which therefore has to stay unchanged until the last deconvolution.
    const double* samples[] = {psf.data()};
    const std::int32_t counts[] = {static_cast<std::int32_t>(psf.size())};
    MaxEntParams params;
    mv_lineshape_maxent_params(&params, 1.0, samples, counts);
    // Regions count points from 1, so this is the window's 400 points in a single row.
    const Region region{1, 1, 1, kShapeWindow};
    const float widths[2] = {1.6f, 1.6f};
    for (auto _ : state) {
        // A fresh list in each pass keeps the lines of one deconvolution from carrying over into
        // the next.
        std::vector<PeakRecord> lines;
        int count = 0;
        if (maxent_deconvolve(h.get(), &region, widths, 1.0f, 0, 1, 0.0, 0, &params, {}, {}, &lines, &count, nullptr) != 0) {
            state.SkipWithError("deconvolution failed");
            return;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MvLineshapeAreas)->Unit(benchmark::kMillisecond);

// The same window and signal by scipy.optimize.nnls (reported only).
void BM_MvLineshapeAreasNnlsPeer(benchmark::State& state) {
    const std::vector<double> psf = reference_signal();
    // The fixed seed makes this the same window, noise included, that BM_MvLineshapeAreas
    // deconvolves.
    const std::vector<std::int32_t> window = shape_window(psf);
    const std::string input = root() + "/shape_in.bin", output = root() + "/shape_out.bin";
    {
        std::ofstream out(input, std::ios::binary);
        // The file holds three 64-bit integers, the 309 samples as doubles and the 400 window
        // points as 32-bit integers, 4,096 bytes in all.
        const std::int64_t head[3] = {kShapeWindow, static_cast<std::int64_t>(psf.size()), 5};
        out.write(reinterpret_cast<const char*>(head), sizeof head);
        out.write(reinterpret_cast<const char*>(psf.data()), static_cast<std::streamsize>(psf.size() * 8));
        out.write(reinterpret_cast<const char*>(window.data()), static_cast<std::streamsize>(window.size() * 4));
    }
    for (auto _ : state) {
        std::filesystem::remove(output);
        int status = -1;
        if (ProgramRunMinimized({"/usr/bin/python3", bench_peer_script("mv_lineshape_nnls_scipy.py"), input, output},
                                600000, &status) != 1 || status != 0) {
            state.SkipWithError("python3 or scipy not available");
            return;
        }
        double seconds = 0.0;
        std::ifstream in(output, std::ios::binary);
        // Only the leading seconds are read; the areas found by the peer are not compared with
        // ours.
        in.read(reinterpret_cast<char*>(&seconds), sizeof seconds);
        if (!in) {
            state.SkipWithError("no result from the peer");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MvLineshapeAreasNnlsPeer)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
