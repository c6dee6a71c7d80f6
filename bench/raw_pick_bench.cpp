// Raw peak picking: synthetic 2D matrices of 1,024 x 1,024, 2,048 x 2,048, 4,096 x 4,096 and
// 8,192 x 2,048 points and a 1,048,576-point trace (points/s). Once per
// matrix, when installed, the strict 3 x 3 extremum test of an array
// library's neighbourhood filters on the same matrix is timed and printed
// beside it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "patterns/list_lib.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

// Noise of +-2,000 with a sparse scatter of strong peaks, from a fixed
// generator.
std::vector<std::int32_t> synthetic_matrix(long points) {
    // The shift leaves 31 bits, so r is never negative and the noise term spans exactly -2000 to
    // 2000. The two peak tests run afterwards and overwrite the noise: r = 997 gives 100997, r =
    // 1499 gives -101499. When both match, as for r = 0, the negative peak wins because it is
    // assigned last.
    std::vector<std::int32_t> m(static_cast<std::size_t>(points));
    std::uint64_t s = 0x2545F4914F6CDD1DULL;
    for (auto& v : m) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        const auto r = static_cast<std::int32_t>(s >> 33);
        v = (r % 4001) - 2000;
        if (r % 997 == 0) v = 100000 + r % 50000;
        if (r % 1499 == 0) v = -100000 - r % 50000;
    }
    return m;
}

// A 2D data set of one tile (row order on disk) in a temp folder, removed at
// the end.
struct PickDataSet {
    // The process id and the size in the folder name keep parallel runs and different sizes apart,
    // so remove_all in the destructor deletes only this object's files.
    PickDataSet(int rows, int cols) {
        folder = std::filesystem::temp_directory_path() /
                 ("raw_pick_bench_" + std::to_string(getpid()) + "_" + std::to_string(rows) + "x" +
                  std::to_string(cols));
        std::filesystem::create_directories(folder);
        path = (folder / "2rr").string();
        fb_init_2d_plain(&header, path.c_str(), kDataNmr, rows, cols, 10.0f, 0.0f, 120.0f, 0.0f);
        // The points are written from memory as host integers, so the header must name that byte
        // order before it goes to the write call.
        header.BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
        const std::vector<std::int32_t> m = synthetic_matrix(static_cast<long>(rows) * cols);
        // Four bytes per point, so 1024 x 1024 gives 4194304 bytes. A write that reports any other
        // number leaves ok false and fd at -1.
        const std::int64_t bytes = static_cast<std::int64_t>(m.size()) * 4;
        ok = io_write_data_file(&header, path.c_str(), std::span<const std::int32_t>(m), bytes, 1) == bytes;
        fd = ok ? ::open(path.c_str(), O_RDONLY) : -1;
    }
    // The object owns both the descriptor and the folder, so pass it by reference: destroying a
    // copy would close the descriptor and delete the folder under the original.
    ~PickDataSet() {
        if (fd >= 0) ::close(fd);
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::filesystem::path folder;
    std::string path;
    SpectrumHeader header{};
    bool ok = false;
    int fd = -1;
};

void print_peer_once(const PickDataSet& d, int rows, int cols) {
    // The library may enter a benchmark function several times while it settles the iteration
    // count, so the sizes already handled are kept across calls. 8192 x 2048 has the key
    // 819202048; keys stay distinct while cols is below 100000.
    static std::map<long, bool> done;
    if (done[static_cast<long>(rows) * 100000 + cols]) return;
    done[static_cast<long>(rows) * 100000 + cols] = true;
    if (file_exists("/usr/bin/python3") != 0) return;
    // The footprint leaves out the centre, so a point must exceed all eight neighbours and a
    // plateau yields no extremum. The limit of 3000 equals the one given to the picker and lies
    // above the noise. Loading the file happens before the clock starts.
    const std::string script =
        "import sys,time\n"
        "import numpy as np\n"
        "from scipy import ndimage\n"
        "r,c=int(sys.argv[2]),int(sys.argv[3])\n"
        "m=np.fromfile(sys.argv[1],dtype=np.int32).reshape(r,c)\n"
        "fp=np.ones((3,3),bool); fp[1,1]=False\n"
        "t=time.perf_counter()\n"
        "mx=ndimage.maximum_filter(m,footprint=fp,mode='nearest')\n"
        "mn=ndimage.minimum_filter(m,footprint=fp,mode='nearest')\n"
        "p=((m>3000)&(m>mx))|((m<-3000)&(m<mn))\n"
        "p[0,:]=p[-1,:]=p[:,0]=p[:,-1]=False\n"
        "dt=time.perf_counter()-t\n"
        "print('peer: array filters %dx%d: %d extrema, %.4f s, %.1f Mpoints/s' % (r,c,p.sum(),dt,r*c/dt/1e6))\n";
    int status = -1;
    ProgramRunMinimized({"/usr/bin/python3", "-c", script, d.path, std::to_string(rows), std::to_string(cols)},
                        300000, &status);
    std::fflush(stdout);
}

void BM_PickPeaksFromData(benchmark::State& state) {
    ui_mode = 8;
    const int rows = static_cast<int>(state.range(0)), cols = static_cast<int>(state.range(1));
    // Writing the data set happens before the timing loop and so stays out of the measured time.
    PickDataSet d(rows, cols);
    if (!d.ok || d.fd < 0) {
        state.SkipWithError("the data set could not be written");
        return;
    }
    auto list = std::make_unique<ColumnPeakList>();
    int n = 0;
    for (auto _ : state) {
        if (pick_peaks_from_data(nullptr, &d.header, list.get(), &n, 3000, 0, d.fd, kPickBothSigns, 0, 0) != 0) {
            state.SkipWithError("picking failed");
            break;
        }
        benchmark::DoNotOptimize(n);
    }
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(rows) * cols *
                                                        static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["peaks"] = n - 2;
    print_peer_once(d, rows, cols);
}
BENCHMARK(BM_PickPeaksFromData)->Args({1024, 1024})->Args({2048, 2048})->Args({4096, 4096})->Args({8192, 2048})
    ->Unit(benchmark::kMillisecond);

// The trace has as many points as the 1024 x 1024 matrix and, with the same fixed generator, the
// same values in the same order.
void BM_PickPeaks1d(benchmark::State& state) {
    const int points = 1048576;
    const std::vector<std::int32_t> trace = synthetic_matrix(points);
    SpectrumHeader h{};
    h.dim_code = 1;
    h.DataTypeCode = kDataNmr1;
    h.SI[0] = points;
    auto list = std::make_unique<ColumnPeakList>();
    int n = 0;
    for (auto _ : state) {
        pick_peaks_1d(nullptr, &h, trace.data(), list.get(), &n, kPickBothSigns, 0, 3000, 0);
        benchmark::DoNotOptimize(n);
    }
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(points) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["peaks"] = n - 2;
}
BENCHMARK(BM_PickPeaks1d)->Unit(benchmark::kMillisecond);

}  // namespace
