// Run-length coding of compressed spectra (words per second) and the noise
// of a 2D region read from its data file (points per second).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "data/cpress_lib.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/noise.h"
#include "toolkit/err_lib.h"

namespace {

// A spectrum-like row: a noise floor around 0 with peaks.
std::vector<std::int32_t> spectrum_words(std::size_t n) {
    // The first 20 words of each 997 are a peak, rising by one from word to word; the rest are
    // noise from -4 to 4. About 2 % of the words are therefore large. The fixed seed gives encoder
    // and decoder the same input.
    std::vector<std::int32_t> w(n);
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        const int noise = static_cast<int>((x >> 16) % 9) - 4;
        w[i] = (i % 997 < 20) ? static_cast<std::int32_t>(100000 + i) : noise;
    }
    return w;
}

void BM_CprEncode(benchmark::State& state) {
    const auto in = spectrum_words(static_cast<std::size_t>(state.range(0)));
    std::vector<std::int32_t> out(in.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(cpr_encode(in, out, 3));
        // DoNotOptimize keeps only the returned value alive; this makes the compiler treat the
        // words written to out as used too.
        benchmark::ClobberMemory();
    }
    // Counts uncompressed words, as the decoder benchmark does, so the two rates compare directly.
    state.counters["words/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(in.size()),
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CprEncode)->Arg(65536)->Arg(1 << 20);

void BM_CprDecode(benchmark::State& state) {
    const auto in = spectrum_words(static_cast<std::size_t>(state.range(0)));
    // One word longer than the input, so the end word stored at index n stays in bounds for n up
    // to in.size().
    std::vector<std::int32_t> coded(in.size() + 1);
    const std::int64_t n = cpr_encode(in, coded, 3);
    // A negative count means failure and must be caught before n serves as an index.
    if (n < 0) {
        state.SkipWithError("encode failed");
        return;
    }
    // cpr_decode receives the whole buffer and not n, so the end word has to follow the last coded
    // word.
    coded[static_cast<std::size_t>(n)] = kCprEndWord;
    std::vector<std::int32_t> out(in.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(cpr_decode(coded, out));
        benchmark::ClobberMemory();
    }
    state.counters["words/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(in.size()),
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CprDecode)->Arg(65536)->Arg(1 << 20);

// A 1024 x 1024 2rr in 64 x 64 tiles; the noise of a 512 x 512 region.
void BM_DataRegionNoise2d(benchmark::State& state) {
    // mkdtemp overwrites the X characters in place, so this must be a writable array.
    char tmpl[] = "/tmp/cpress_bench_XXXXXX";
    if (!mkdtemp(tmpl)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string dir = tmpl;
    ui_mode = 8;
    const int si = 1024;
    SpectrumHeader h{};
    fb_init_2d_plain(&h, (dir + "/2rr").c_str(), kDataNmr, si, si, -10.0f, 0.0f, -10.0f, 0.0f);
    h.XDIM[0] = h.XDIM[1] = 64;
    h.submatrix_bytes = 64 * 64 * 4;
    // A step is 10 / 1024 ppm, so the region from 7.5 to 2.5 ppm spans 512 points on each axis.
    for (int k = 0; k < 2; ++k) {
        h.width[k] = 10.0f;
        h.low_edge[k] = 0.0f;
        h.step[k] = 10.0f / si;
    }
    const auto m = spectrum_words(static_cast<std::size_t>(si) * si);
    const int out = io_create_file_0600(h.path, 0);
    // The write is tried only with a valid descriptor, hence the second test before closing.
    if (out < 0 || smx_write_matrix(&h, out, m) != 0) {
        if (out >= 0) ::close(out);
        state.SkipWithError("data file not written");
        std::filesystem::remove_all(dir);
        return;
    }
    ::close(out);
    // Opened once, after the writer has closed the file, so opening is not timed.
    const int fd = io_open_2d_data(&h);
    for (auto _ : state) benchmark::DoNotOptimize(data_region_noise(&h, 7.5f, 2.5f, 7.5f, 2.5f, 1, 3.0, fd, 0));
    state.counters["points/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 512.0 * 512.0, benchmark::Counter::kIsRate);
    if (fd >= 0) ::close(fd);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DataRegionNoise2d);

}  // namespace
