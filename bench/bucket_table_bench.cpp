// Bucket tables from spectra on disk, beside numpy on the same files
// (bench/peers/bucket_table_numpy.py, benchmark-only dependency; without
// python3 or numpy the pair is skipped with a message):
// - the 1D NMR table calculation (bucket_1d_nmr: read, bucket, scale, write
//   each spectrum's row, on the worker threads) over 1,000 generated data
//   sets of 65,536 points into 1,000 buckets, against numpy.fromfile and
//   numpy.add.reduceat of each file on the same bucket indices;
// - read_bucket_table of a 10,000 x 1,000 binary table stored in the other
//   byte order, against numpy.fromfile(...).byteswap(); and
//   write_bucket_table_data of the same table;
// - the same series by one point per bucket (BM_BucketTable1dPoints: the
//   spectra streamed one after the other; spectra/s and peak memory);
// - export_bucket_table's text (a spectrum a line, tab-separated) and the
//   import of that text as a table, of a 6,000 x 10,000 table, against
//   numpy.savetxt ("%20.8f") and numpy.loadtxt of the same values (values/s).
//   The full size writes 1.3 GB of text and the import holds every cell as a
//   text while it reads; VEXA_BUCKET_TEXT_SPECTRA=<n> runs n spectra instead
//   (the rates per value stay);
// - the scale run (BM_BucketTableScale, only with VEXA_BUCKET_SCALE=1 in the
//   environment: it writes 2.6 GB): 10,000 data sets of 65,536 points into
//   1,000 buckets, binary layout, with the seconds and the peak resident
//   memory (getrusage) against the limit of the table (80 MB) plus one
//   spectrum per worker plus 64 MB.
// The ratio is peer time / our time (1.0 or more: at least as fast).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_peer_files.h"
#include "buckets/bucket_driver.h"
#include "buckets/bucket_export.h"
#include "buckets/bucket_folder.h"
#include "buckets/bucket_pars.h"
#include "buckets/bucket_table.h"
#include "data/io_base.h"
#include "toolkit/WUtils.h"

namespace {

namespace fs = std::filesystem;

// A data set's points take 262,144 bytes: about 262 MB for kSpectra and 2.6 GB for kScaleSpectra.
constexpr int kPoints = 65536;
constexpr int kSpectra = 1000;
constexpr int kScaleSpectra = 10000;
constexpr int kTableSpectra = 10000;
constexpr int kTableBuckets = 1000;

// Created at the first call and shared by the benchmarks below, which use subfolders of their own
// so that their tables do not mix.
std::string table_bench_folder() {
    // Removed with the generated files when the run ends.
    static const BenchTempFolder folder("vexa_bucket_table_bench");
    return folder.path();
}

// A line spectrum template, shifted and with noise per spectrum.
const std::vector<std::int32_t>& line_template() {
    // Computed once and reused, because four pow() calls for each of 65,536 points would be
    // repeated for up to 10,000 spectra otherwise.
    static const std::vector<std::int32_t> t = [] {
        std::vector<std::int32_t> out(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            double v = 0.0;
            for (const double c : {0.13, 0.37, 0.52, 0.81})
                v += 5.0e6 / (1.0 + std::pow((static_cast<double>(i) / kPoints - c) / 0.002, 2.0));
            out[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(v);
        }
        return out;
    }();
    return t;
}

// Writes n data sets "<root>/s%05d/10/pdata/1/1r" (10 .. 0 ppm) one at a
// time; their paths.
std::vector<std::string> write_series(const std::string& root, int n) {
    std::vector<std::string> paths;
    std::vector<std::int32_t> points(kPoints);
    const std::vector<std::int32_t>& base = line_template();
    char procs[256];
    // The same parameter text serves all data sets. 1,000 Hz at 100 MHz is a width of 10 ppm,
    // which with the offset of 10 gives 10 to 0 ppm; SI has to match the number of points written.
    std::snprintf(procs, sizeof procs,
                  "##TITLE=reduced parameter file\n##JCAMPDX= 5.0\n##$BYTORDP= 0\n##$OFFSET= 10.000000\n"
                  "##$SF= 100.0\n##$SI= %d\n##$SW_p= 1000.000000000\n##END= \n",
                  kPoints);
    for (int s = 0; s < n; ++s) {
        char folder[256];
        std::snprintf(folder, sizeof folder, "%s/s%05d/10/pdata/1", root.c_str(), s);
        fs::create_directories(folder);
        // Seeded from the spectrum number, so a series comes out the same on every run and a
        // longer series begins with the spectra of a shorter one.
        std::uint32_t seed = 17u + static_cast<std::uint32_t>(s);
        const int shift = s % 7;
        for (int i = 0; i < kPoints; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // Moves the lines by 0 to 6 points. The index is held at the last point: for s = 9 the
            // shift is 2, and i = 65,534 reads 65,535 instead of running past the end.
            const int j = std::min(kPoints - 1, i + shift);
            // The shift leaves 11 bits, 0 to 2,047, so the noise runs from -1,024 to 1,023.
            points[static_cast<std::size_t>(i)] = base[static_cast<std::size_t>(j)] + static_cast<std::int32_t>(seed >> 21) - 1024;
        }
        // Both files are written by temporary streams that close at the end of their statement, so
        // the number of open files does not grow with n.
        std::ofstream(std::string(folder) + "/procs") << procs;
        std::ofstream(std::string(folder) + "/1r", std::ios::binary)
            .write(reinterpret_cast<const char*>(points.data()), static_cast<std::streamsize>(points.size() * 4));
        paths.push_back(std::string(folder) + "/1r");
    }
    return paths;
}

// Written to disk at the first call and shared afterwards. The benchmarks call it before their
// timed loop so that generating the files is not measured.
const std::vector<std::string>& series() {
    static const std::vector<std::string> paths = write_series(table_bench_folder() + "/series", kSpectra);
    return paths;
}

// Gives a table with its parameters and location, and creates the folder. The counts and arrays
// are not set here: big_bucket_table() adds them itself, and the driver runs pass the table on as
// it is.
std::unique_ptr<BucketTable> table_for(const std::string& folder) {
    auto t = bucket_table_new();
    BucketParams& b = *t->b;
    b.dataType = 64;
    b.dataSource = 1;
    b.dimension = 1;
    b.from[0] = 10.0f;
    b.to[0] = 0.0f;
    // With the range 10 to 0 this gives 1,000 buckets, the number that kTableBuckets and the
    // peer's list of starts rely on.
    b.height = 0.01f;
    b.scaleMode = 2;
    b.multiplier = 100.0f;
    b.format = 0x1002;
    b.delimiter = ' ';
    fs::create_directories(folder);
    std::snprintf(t->location.folder_name, sizeof t->location.folder_name, "%s", folder.c_str());
    std::snprintf(t->location.file_name, sizeof t->location.file_name, "%s/bucket_table", folder.c_str());
    return t;
}

// Runs the whole calculation with a table of its own, which is freed on return; what remains is
// what was written to folder. Returns the code of bucket_spectra, 0 for success.
int run_driver(const std::vector<std::string>& paths, const std::string& folder) {
    bucket_set_batch_mode();  // no dialogs
    auto t = table_for(folder);
    std::vector<const char*> p;
    // These pointers refer to the strings in paths, which must stay unchanged until bucket_spectra
    // returns.
    for (const auto& s : paths) p.push_back(s.c_str());
    // One entry per spectrum, as the call gets a single count for the three arrays.
    std::vector<std::int32_t> ids(paths.size(), 0), user(paths.size(), 1);
    return bucket_spectra(t.get(), p.data(), ids.data(), user.data(), static_cast<int>(paths.size()),
                          kBucketMethodRectangular, 1, nullptr, 0, 0);
}

bool run_table_peer(const char* mode, const std::string& input, double* seconds) {
    const std::string output = input + ".out";
    // Removes the result of an earlier run, so that a peer that stops early cannot have an old
    // time read in its place.
    fs::remove(output);
    int status = -1;
    if (ProgramRunMinimized({"/usr/bin/python3", bench_peer_script("bucket_table_numpy.py"), mode, input, output}, 1200000, &status) != 1 ||
        status != 0) {
        std::printf("  python3 or numpy not available: pair skipped\n");
        return false;
    }
    std::ifstream in(output, std::ios::binary);
    in.read(reinterpret_cast<char*>(seconds), sizeof *seconds);
    // False without a message when the output is missing or shorter than one double.
    return static_cast<bool>(in);
}

// Compares times alone; the values of the two sides are not checked against each other in this
// group of benchmarks.
void report_ratio(benchmark::State& state, double ours, double peer) {
    std::printf("  ours %.1f ms, peer %.1f ms: ratio %.2f (target 1.0)\n", ours * 1e3, peer * 1e3, peer / ours);
    std::fflush(stdout);
    state.counters["ratio"] = peer / ours;
}

// Wall-clock seconds from a steady clock, which a change of the system time does not disturb. Work
// done on other threads counts as long as the call waits for it.
double seconds_of(const std::function<void()>& work) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// --- the 1D NMR table calculation ------------------------------------------------

void BM_BucketTable1dDriver(benchmark::State& state) {
    const std::vector<std::string>& paths = series();
    const std::string folder = table_bench_folder() + "/driver";
    // The library reports the mean of the three iterations; the smallest is kept beside it, as the
    // one least disturbed by other load.
    double best = 1e30;
    for (auto _ : state) {
        const double s = seconds_of([&] {
            if (run_driver(paths, folder) != 0) state.SkipWithError("table calculation failed");
        });
        best = std::min(best, s);
    }
    state.counters["spectra/s"] = benchmark::Counter(kSpectra, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["best s"] = best;
}
BENCHMARK(BM_BucketTable1dDriver)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same series by one point per bucket (the points method through the
// driver): the spectra are read one after the other, so the memory is the
// table's plus one spectrum.
void BM_BucketTable1dPoints(benchmark::State& state) {
    const std::vector<std::string>& paths = series();
    const std::string folder = table_bench_folder() + "/points";
    // Built once outside the loop, as the paths do not change between iterations.
    std::vector<const char*> p;
    for (const auto& s : paths) p.push_back(s.c_str());
    for (auto _ : state) {
        bucket_set_batch_mode();
        // A new table per iteration, so that each one starts from the same state; creating and
        // freeing it is part of the measured time.
        auto t = table_for(folder);
        std::vector<std::int32_t> ids(paths.size(), 0), user(paths.size(), 1);
        if (bucket_spectra(t.get(), p.data(), ids.data(), user.data(), static_cast<int>(paths.size()),
                           kBucketMethodPoints, 1, nullptr, 0, 0) != 0)
            state.SkipWithError("point bucketing failed");
    }
    // ru_maxrss is the peak of the whole process since its start, in KiB on Linux. Benchmarks that
    // ran earlier count too, so the figure speaks for this one only when it is run alone by a
    // filter.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["spectra/s"] = benchmark::Counter(kSpectra, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak RSS MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_BucketTable1dPoints)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_BucketTable1dDriverNumpyPeer(benchmark::State& state) {
    const std::vector<std::string>& paths = series();
    const std::string folder = table_bench_folder() + "/driver_peer";
    for (auto _ : state)
        if (run_driver(paths, folder) != 0) state.SkipWithError("table calculation failed");
    double mine = 1e30;
    // Three further runs are timed by hand, because the ratio needs a time inside this function
    // and the library's own result is not available here.
    for (int k = 0; k < 3; ++k) mine = std::min(mine, seconds_of([&] { run_driver(paths, folder); }));
    // The same buckets as point indices: 0.01 ppm over 10 .. 0 ppm.
    const double step = 10.0 / (kPoints - 1);
    std::vector<std::int64_t> starts;
    // The first point at or past each bucket edge. A bucket is 65.535 points wide, so the starts
    // are 0, 66, 132 and so on up to 65,470 for k = 999; the last bucket runs to the end of the
    // spectrum.
    for (int k = 0; k < 1000; ++k) starts.push_back(static_cast<std::int64_t>(std::ceil(k * 0.01 / step)));
    const std::string input = table_bench_folder() + "/files.bin";
    {
        std::ofstream out(input, std::ios::binary);
        // The counts, the range of points used (the whole spectrum), and the number of starts that
        // follow. The peer script relies on this order.
        const std::int64_t head[5] = {kSpectra, kPoints, 0, kPoints, static_cast<std::int64_t>(starts.size())};
        out.write(reinterpret_cast<const char*>(head), sizeof head);
        out.write(reinterpret_cast<const char*>(starts.data()), static_cast<std::streamsize>(starts.size() * 8));
        // The peer gets the paths, one a line, and not the points, so it has to read the files
        // itself as the driver does.
        for (const auto& p : paths) out << p << "\n";
    }
    std::printf("Peer of the 1D table calculation on the same files (numpy.fromfile + add.reduceat):\n");
    std::fflush(stdout);
    double peer = 0.0;
    if (!run_table_peer("files", input, &peer)) return;
    report_ratio(state, mine, peer);
}
BENCHMARK(BM_BucketTable1dDriverNumpyPeer)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- reading and writing a whole table ------------------------------------------------

struct BigTable {
    // The table lives as long as the static in big_bucket_table(). data is the path of its data
    // file, which the swapping and the peer work on directly.
    std::unique_ptr<BucketTable> table;
    std::string data;
};

BigTable& big_bucket_table() {
    static BigTable big = [] {
        BigTable b;
        b.table = table_for(table_bench_folder() + "/big");
        BucketTable& t = *b.table;
        // Both counts have to be set before the allocation, which gets nothing but the table.
        t.nSpectra = kTableSpectra;
        t.nBuckets = kTableBuckets;
        bucket_table_alloc_arrays(&t);
        t.b->nBuckets1 = kTableBuckets;
        for (int s = 0; s < kTableSpectra; ++s) {
            std::snprintf(t.spectrumPaths[static_cast<std::size_t>(s)], kBucketNameSize,
                          "/data/series/sample_%05d/10/pdata/1/1r", s);
            // Values lie bucket after bucket, each with kTableSpectra + 1 places of which the
            // first is not filled here. Spectrum 3 of bucket 2 is at 2 x 10,001 + 3 + 1 = 20,006.
            for (int k = 0; k < kTableBuckets; ++k)
                t.data[static_cast<std::size_t>(k) * (kTableSpectra + 1) + static_cast<std::size_t>(s) + 1] =
                    std::sin(0.001 * s + 0.01 * k);
        }
        // Taken from the table's location and not built again, so the two paths cannot differ.
        b.data = t.location.file_name;
        return b;
    }();
    return big;
}

void BM_BucketTableWrite(benchmark::State& state) {
    bucket_set_batch_mode();
    // Building the 80 MB table happens here, before the timed loop.
    BigTable& b = big_bucket_table();
    for (auto _ : state)
        if (write_bucket_table_data(b.table.get(), nullptr, 0, 1, 0, nullptr) != 0) state.SkipWithError("write failed");
    // Counts the 8-byte values alone, 80,000,000 bytes a pass, without the smaller files that go
    // with the table.
    state.counters["bytes/s"] = benchmark::Counter(8.0 * kTableSpectra * kTableBuckets,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BucketTableWrite)->Unit(benchmark::kMillisecond);

// The table written, then its data stored in the other byte order as its
// information file says.
void store_other_byte_order(BigTable& b) {
    // The table has to be written while its byteOrder is still unchanged; the order is changed
    // further down, after the bytes have been turned.
    write_bucket_table_data(b.table.get(), nullptr, 0, 1, 0, nullptr);
    std::vector<char> bytes(fs::file_size(b.data));
    std::ifstream(b.data, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Turns the 8 bytes of each double in place. This relies on the file being nothing but
    // doubles; the condition keeps a shorter rest at the end from being read past.
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) std::reverse(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i) + 8);
    std::ofstream(b.data, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The information file must state the new order, or a reader would take the turned bytes as
    // they are. The setting stays on the shared table and so applies to anything that uses it
    // afterwards.
    b.table->b->byteOrder = 1 - io_host_byte_order();
    bucket_pars_save(b.table.get(), &b.table->location, 0, 0);
}

void BM_BucketTableReadSwappedNumpyPeer(benchmark::State& state) {
    bucket_set_batch_mode();
    BigTable& b = big_bucket_table();
    store_other_byte_order(b);
    // One complete read into a new table that knows nothing but its location. Allocating and
    // freeing the table are part of the measured time.
    auto read_once = [&] {
        auto t = bucket_table_new();
        t->location = b.table->location;
        if (read_bucket_table(t.get()) != 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(t->data.data());
    };
    for (auto _ : state) read_once();
    double mine = 1e30;
    for (int k = 0; k < 3; ++k) mine = std::min(mine, seconds_of(read_once));
    // A plain value and not a library rate, since it comes from the best hand-timed read:
    // 80,000,000 bytes divided by mine.
    state.counters["bytes/s"] = benchmark::Counter(8.0 * kTableSpectra * kTableBuckets / mine);
    std::printf("Peer read of the same data file with swapped doubles (numpy.fromfile + byteswap):\n");
    std::fflush(stdout);
    double peer = 0.0;
    // The input is the data file itself, so the peer's result is written beside it with \".out\"
    // added.
    if (!run_table_peer("swap", b.data, &peer)) return;
    report_ratio(state, mine, peer);
}
BENCHMARK(BM_BucketTableReadSwappedNumpyPeer)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- text export and import ------------------------------------------------------------

int text_spectra() {
    // atoi gives 0 for text that is not a number, so an unset variable, \"abc\", \"0\" and
    // negative numbers all lead to 6,000, while \"500\" gives 500.
    const char* e = std::getenv("VEXA_BUCKET_TEXT_SPECTRA");
    const int n = e ? std::atoi(e) : 0;
    return n > 0 ? n : 6000;
}
constexpr int kTextBuckets = 10000;

void BM_BucketTableTextNumpyPeer(benchmark::State& state) {
    bucket_set_batch_mode();
    const int ns = text_spectra(), nb = kTextBuckets;
    const std::string folder = table_bench_folder() + "/text";
    fs::create_directories(folder);
    auto t = bucket_table_new();
    t->nSpectra = ns;
    t->nBuckets = nb;
    // Checked here because the size depends on the environment: 6,000 x 10,000 doubles already
    // take 480 MB.
    if (bucket_table_alloc_arrays(t.get()) != 0) {
        state.SkipWithError("no memory for the table");
        return;
    }
    t->descriptors.resize(static_cast<std::size_t>(nb));
    // Falling positions from 10 in steps of 0.001, so that no two buckets share one.
    for (int k = 0; k < nb; ++k) t->descriptors[static_cast<std::size_t>(k)].values[0] = 10.0 - 0.001 * k;
    for (int s = 0; s < ns; ++s) {
        std::snprintf(t->shortNames[static_cast<std::size_t>(s)], kBucketNameSize, "sample_%05d", s);
        // Same layout as the big table, with ns + 1 places per bucket. The index is computed in
        // size_t because ns can be set from outside: with 300,000 spectra it would pass the range
        // of int.
        for (int k = 0; k < nb; ++k)
            t->data[static_cast<std::size_t>(k) * (static_cast<std::size_t>(ns) + 1) + static_cast<std::size_t>(s) + 1] =
                std::sin(0.001 * s + 0.01 * k);
    }
    const std::string file = folder + "/export.txt";
    double write_s = 0.0, read_s = 0.0;
    for (auto _ : state) {
        // Export and import are timed apart within the one iteration; the library's own time
        // covers both together. The import needs the file that the export has just written.
        write_s = seconds_of([&] {
            if (bucket_export_file(t.get(), 2, '\t', 0, file.c_str()) != 0) state.SkipWithError("export failed");
        });
        read_s = seconds_of([&] {
            auto back = bucket_table_new();
            // The number of buckets is checked as well, so that a text split into the wrong
            // columns does not pass as a fast import.
            if (bucket_import_text_table(back.get(), file.c_str(), 1, 0, 0) != 0 || back->nBuckets != nb)
                state.SkipWithError("import failed");
        });
    }
    const double n = static_cast<double>(ns) * nb;
    state.counters["export values/s"] = n / write_s;
    state.counters["import values/s"] = n / read_s;
    std::printf("Text export and import of %d x %d values: export %.2f s (%.3g values/s), import %.2f s (%.3g values/s)\n",
                ns, nb, write_s, n / write_s, read_s, n / read_s);
    // The text file and the table are given up before the peer starts, so that disk and memory are
    // free for its own copies.
    fs::remove(file);
    t.reset();
    const std::string input = folder + "/text.bin";
    {
        std::ofstream out(input, std::ios::binary);
        // The peer gets the two counts and no values, so its script has to generate the same table
        // itself.
        const std::int64_t head[2] = {ns, nb};
        out.write(reinterpret_cast<const char*>(head), sizeof head);
    }
    std::printf("Peer on the same values (numpy.savetxt, numpy.loadtxt):\n");
    std::fflush(stdout);
    const std::string output = input + ".out";
    int status = -1;
    // Started directly and not through run_table_peer(), which reads a single time; this mode
    // returns two and is given a larger limit.
    if (ProgramRunMinimized({"/usr/bin/python3", bench_peer_script("bucket_table_numpy.py"), "text", input, output},
                            3600000, &status) != 1 ||
        status != 0) {
        std::printf("  python3 or numpy not available: pair skipped\n");
        return;
    }
    // Export time first, then import time. They start at 0, so an unreadable output shows as
    // ratios of 0 and not as chance values.
    double peer[2] = {};
    std::ifstream(output, std::ios::binary).read(reinterpret_cast<char*>(peer), sizeof peer);
    // The peer leaves its own text beside the output, as large as ours, so it is removed at once
    // and not at the end of the run.
    fs::remove(output + ".txt");
    std::printf("  export ratio %.2f, import ratio %.2f (target 1.0)\n", peer[0] / write_s, peer[1] / read_s);
    std::fflush(stdout);
    state.counters["export ratio"] = peer[0] / write_s;
    state.counters["import ratio"] = peer[1] / read_s;
}
BENCHMARK(BM_BucketTableTextNumpyPeer)->Iterations(1)->Unit(benchmark::kSecond);

// --- the scale run ------------------------------------------------------------------

void BM_BucketTableScale(benchmark::State& state) {
    const char* asked = std::getenv("VEXA_BUCKET_SCALE");
    // Exactly \"1\" is asked for; any other value, \"yes\" for example, skips the run. The return
    // comes before write_series(), so a normal run creates none of these files.
    if (!asked || std::string(asked) != "1") {
        state.SkipWithError("set VEXA_BUCKET_SCALE=1 to run the 10,000-spectrum scale run (2.6 GB of files)");
        for (auto _ : state) {
        }
        return;
    }
    const std::string root = table_bench_folder() + "/scale";
    // Writing the 10,000 data sets comes before the loop and is not part of the reported seconds.
    const std::vector<std::string> paths = write_series(root, kScaleSpectra);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    double seconds = 0.0;
    for (auto _ : state) {
        seconds = seconds_of([&] {
            if (run_driver(paths, root + "/table") != 0) state.SkipWithError("table calculation failed");
        });
    }
    rusage after{};
    // The peak covers the process from its start, so earlier benchmarks that held large tables
    // raise it. The comparison with the limit means something when this benchmark is run alone.
    getrusage(RUSAGE_SELF, &after);
    const double peak_mb = static_cast<double>(after.ru_maxrss) / 1024.0;
    // In units of 1,048,576 bytes: 76.3 for the table, 0.25 per thread for one spectrum, and 64 on
    // top. With 8 threads the limit is 142.3.
    const double limit_mb = 8.0 * kScaleSpectra * kTableBuckets / 1048576.0 +
                            AppThreadCount() * kPoints * 4.0 / 1048576.0 + 64.0;
    // The target and the limit are printed for comparison; exceeding them does not make the
    // benchmark fail.
    std::printf("  %d spectra of %d points into %d buckets on %d threads: %.1f s (target 60 s), "
                "peak resident memory %.1f MB (limit %.1f MB)\n",
                kScaleSpectra, kPoints, kTableBuckets, AppThreadCount(), seconds, peak_mb, limit_mb);
    std::fflush(stdout);
    state.counters["seconds"] = seconds;
    state.counters["peak MB"] = peak_mb;
    state.counters["limit MB"] = limit_mb;
    std::error_code ec;
    // Frees the 2.6 GB now and not at the end of the run. With the error_code a file that cannot
    // be removed does not throw and lose the results.
    fs::remove_all(root, ec);
}
BENCHMARK(BM_BucketTableScale)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
