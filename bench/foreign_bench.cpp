// Foreign formats: JCAMP-DX ASDF reading (points/s), raw float conversion
// (bytes/s) and compressed diode-array decoding (values/s).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <cstring>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/h_proc_lib.h"
#include "data/io_jcamp.h"
#include "data/io_uv.h"

namespace {

// A scratch folder removed at the end of the run.
struct Scratch {
    std::string dir;
    Scratch() {
        char t[] = "/tmp/vexa_foreign_bench_XXXXXX";
        if (const char* d = ::mkdtemp(t)) dir = d;
    }
    ~Scratch() {
        std::error_code ec;
        // An empty name means the folder was never created, so there is nothing to remove. The
        // error code overload keeps the destructor from throwing.
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    std::string file(const char* name) const { return dir + "/" + name; }
};

// Built on first use, shared by the benchmarks below and destroyed at program exit, which removes
// their files together.
Scratch& scratch() {
    static Scratch s;
    return s;
}

void write_all(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void BM_JcampReadAsdf(benchmark::State& state) {
    const int n = 65000;
    std::string text = "##TITLE= bench\r\n##DATA TYPE= NMR SPECTRUM\r\n##NPOINTS= 65000\r\n##XUNITS= PPM\r\n"
                       "##.OBSERVE FREQUENCY= 600\r\n##FIRSTX= 12\r\n##LASTX= -1\r\n##XYDATA= (X++(Y..Y))\r\n";
    // The difference digits of ASDF: J to R stand for +1 to +9, j to r for -1 to -9 and % for 0.
    const char dif[] = "JKLMNOPQRjklmnopqr%";
    int value = 1000;
    // Each text line holds the point index, the running value in full and up to ten difference
    // digits.
    for (int i = 0; i < n;) {
        text += std::to_string(i) + " " + std::to_string(value);
        ++i;
        for (int k = 0; k < 10 && i < n; ++k, ++i) {
            const char c = dif[(i * 7) % 19];
            text += c;
            // Keeps the running value in step with the digit just written. From 1000, i = 1 picks
            // Q (+8) and gives 1008, then i = 2 picks o (-6) and gives 1002.
            value += c == '%' ? 0 : (c >= 'J' && c <= 'R' ? c - 'J' + 1 : -(c - 'j' + 1));
        }
        text += "\r\n";
    }
    text += "##END=\r\n";
    const std::string path = scratch().file("spec.dx");
    write_all(path, text);
    int points = 0;
    double sf = 0, width = 0, low = 0;
    for (auto _ : state) {
        std::vector<std::int32_t> p = jcamp_read_spectrum(path.c_str(), &points, &sf, &width, &low);
        benchmark::DoNotOptimize(p.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_JcampReadAsdf);

void BM_ConvertRawFloats(benchmark::State& state) {
    // 64 MiB, or 16,777,216 floats of four bytes.
    const std::size_t bytes = 64u << 20;
    std::string data(bytes, '\0');
    for (std::size_t i = 0; i < bytes / 4; ++i) {
        // Runs from -122 to 122 in steps of 0.25, which a float holds exactly.
        const float v = static_cast<float>((i % 977) - 488) * 0.25f;
        std::memcpy(data.data() + 4 * i, &v, 4);
    }
    const std::string in = scratch().file("raw.f32"), out = scratch().file("raw.korv");
    write_all(in, data);
    // clear alone keeps the capacity, so shrink_to_fit follows to ask for the 64 MiB back before
    // timing starts.
    data.clear();
    data.shrink_to_fit();
    for (auto _ : state) {
        // The converter takes writable buffers with their sizes, so both names are written anew
        // for each run.
        char a[256], b[256];
        std::snprintf(a, sizeof a, "%s", in.c_str());
        std::snprintf(b, sizeof b, "%s", out.c_str());
        benchmark::DoNotOptimize(io_convert_raw_file(a, sizeof a, b, sizeof b, kRawFloat32, 0, 0));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ConvertRawFloats)->Unit(benchmark::kMillisecond);

template <class T>
void put_le(std::string& s, std::size_t at, T v) {
    // Grows the string with zero bytes up to the end of the value, so fields can be placed past
    // the current end. Bytes skipped over read as 0.
    if (s.size() < at + sizeof v) s.resize(at + sizeof v, '\0');
    std::memcpy(s.data() + at, &v, sizeof v);  // the benchmark host is little-endian
}

void BM_UvDecodeSpectra(benchmark::State& state) {
    const int m = 202, n = 500;
    std::string f(18180, '\0');
    put_le<std::int32_t>(f, 32, 512);
    put_le<std::int32_t>(f, 36, n);
    put_le<double>(f, 40, 200.0);
    put_le<double>(f, 48, 400.0);
    put_le<double>(f, 56, 2.0);
    put_le<std::int32_t>(f, 340, m);
    for (int s = 2; s < m; ++s) {
        // Four zero bytes separate a record from the one before, so the first record starts
        // directly at offset 18180.
        if (s > 2) f.append(4, '\0');
        const std::size_t start = f.size();
        // Six bytes for the length and the first value, then two for each of the 499 differences:
        // 1004 in all.
        const auto length = static_cast<std::int16_t>(6 + 2 * (n - 1));
        put_le<std::int16_t>(f, start, length);
        put_le<std::int32_t>(f, start + 2, 100000 + s);
        // Differences run from -200 to 199; i = 1 gives 37 - 200 = -163.
        for (int i = 1; i < n; ++i)
            put_le<std::int16_t>(f, start + 6 + 2 * static_cast<std::size_t>(i - 1),
                                 static_cast<std::int16_t>((i * 37) % 400 - 200));
    }
    const std::string path = scratch().file("dad.u2");
    write_all(path, f);
    const std::string conf = path + ".conf";
    // The importer's summary line goes to /dev/null, not into the report.
    const int null_fd = ::open("/dev/null", O_WRONLY);
    // Keeps a second descriptor for the real stdout, without which it could not be restored after
    // each run.
    const int saved = ::dup(1);
    for (auto _ : state) {
        // Untimed: the previous run's output files are deleted, so each import starts without
        // them.
        state.PauseTiming();
        ::unlink(conf.c_str());
        ::unlink((conf + ".fb").c_str());
        // Text still buffered for the real stdout must go out before descriptor 1 is redirected,
        // or it would be lost.
        std::fflush(stdout);
        ::dup2(null_fd, 1);
        state.ResumeTiming();
        SpectrumHeader h{};
        benchmark::DoNotOptimize(uv_import_spectra(&h, path.c_str()));
        state.PauseTiming();
        // Flushed while descriptor 1 still points at /dev/null; after the switch back, the
        // buffered summary would appear in the report.
        std::fflush(stdout);
        ::dup2(saved, 1);
        state.ResumeTiming();
    }
    ::close(saved);
    ::close(null_fd);
    // s runs from 2 to 201, so one import decodes 200 spectra of 500 values, or 100,000 values.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(m - 2) * n);
}
BENCHMARK(BM_UvDecodeSpectra)->Unit(benchmark::kMillisecond);

}  // namespace
