// The data paths against their physical limits, in pairs that read the same
// file or array in the same run:
//   IoRead2dComplete/N  vs PlainPread2d/N  (N x N, 64 x 64 tiles; one pread
//                                           of the whole file, no untiling)
//   DataRegionNoise2d/4096 vs PlainMeanStd/4096 (one pass of mean and
//                                           deviation over the int32 array)
//   ChecksumVerify/64MB vs Md5Plain/64MB   (MD5 of the file in 1 MiB blocks)
// Take the ratios from the wall-time column. The files are written under
// /tmp on first use and removed at the end of the run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <md5.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/checksum.h"
#include "data/fb_lib.h"
#include "data/io_read.h"
#include "data/noise.h"
#include "toolkit/err_lib.h"

namespace {

// Sides must be multiples of this, since Dataset2d counts tiles by integer division.
constexpr int kTile = 64;

// The run's scratch folder, removed when the program ends.
struct Scratch {
    // If mkdtemp fails, dir stays empty and the destructor removes nothing.
    Scratch() {
        char tmpl[] = "/tmp/vexa_data_paths_XXXXXX";
        if (mkdtemp(tmpl)) dir = tmpl;
    }
    ~Scratch() {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::string dir;
};

// Created on first use and destroyed at exit. When dataset() is the first caller, its map is
// constructed before this object and so destroyed after it: the folder goes while the data files
// are still open, which POSIX allows, and their descriptors are closed afterwards.
Scratch& scratch() {
    static Scratch s;
    return s;
}

// Repeatable values from -100000 to 100000 for point i of tile s; s = 1, i = 1 gives 7950 - 100000
// = -92050. The 64-bit arguments keep the products from overflowing.
int32_t point_value(int64_t s, int64_t i) { return static_cast<int32_t>((s * 7919 + i * 31) % 200001 - 100000); }

// A side x side 2D data set with 64 x 64 tiles, written once; its header
// has a 10 ppm axis on both dimensions.
struct Dataset2d {
    // Any failure leaves fd at -1, which dataset() reports as a null pointer. Each side has its
    // own subfolder, so both sizes can exist at once under the same file name.
    explicit Dataset2d(int side) {
        const std::string path = scratch().dir + "/" + std::to_string(side) + "/2rr";
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
        h.dim_code = 2;
        h.DataTypeCode = 64;
        h.SI[0] = h.SI[1] = side;
        h.XDIM[0] = h.XDIM[1] = kTile;
        h.submatrix_bytes = kTile * kTile * 4;
        h.reduced_size[0] = h.reduced_size[1] = side;
        // Low edge 0 and width 10 make the region from 10 to 0 ppm in DataRegionNoise2d the full
        // axis.
        for (int k = 0; k < 2; ++k) {
            h.width[k] = 10.0f;
            h.low_edge[k] = 0.0f;
            h.step[k] = 10.0f / static_cast<float>(side);
        }
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        std::vector<int32_t> tile(kTile * kTile);
        // Side 4096 gives 64 * 64 = 4096 tiles, side 8192 gives 16384. They are written one after
        // another, each as 4096 consecutive values.
        const int64_t tiles = int64_t{side / kTile} * (side / kTile);
        bool ok = true;
        for (int64_t s = 0; ok && s < tiles; ++s) {
            for (int i = 0; i < kTile * kTile; ++i) tile[i] = point_value(s, i);
            ok = std::fwrite(tile.data(), 4, tile.size(), f) == tile.size();
        }
        // fclose comes first in the condition so that the file is closed even after a failed
        // write; its own result counts because buffered data may fail only at this flush.
        ok = std::fclose(f) == 0 && ok;
        // 67,108,864 bytes for side 4096 and 268,435,456 for side 8192. tiles is 64-bit, so the
        // whole product is.
        bytes = tiles * kTile * kTile * 4;
        if (ok) fd = ::open(path.c_str(), O_RDONLY);
    }
    ~Dataset2d() {
        if (fd >= 0) ::close(fd);
    }
    SpectrumHeader h{};
    int fd = -1;
    int64_t bytes = 0;
};

// Builds a side on first request and shares it with later benchmarks. A failed build stays in the
// map too, so later calls return null without trying again. The unique_ptr keeps one owner per
// descriptor and a fixed address.
Dataset2d* dataset(int side) {
    static std::map<int, std::unique_ptr<Dataset2d>> sets;
    auto& d = sets[side];
    if (!d) d = std::make_unique<Dataset2d>(side);
    return d->fd >= 0 ? d.get() : nullptr;
}

void IoRead2dComplete(benchmark::State& state) {
    ui_mode = 8;
    Dataset2d* d = dataset(static_cast<int>(state.range(0)));
    if (!d) {
        state.SkipWithError("data file not written");
        return;
    }
    // Allocated before the loop, as is the writing of the file in dataset(), so neither is timed.
    std::vector<int32_t> out(static_cast<size_t>(d->bytes / 4));
    for (auto _ : state) {
        if (io_read_2d_complete(&d->h, d->fd, out) != 0) {
            state.SkipWithError("read failed");
            // SkipWithError does not leave the loop by itself.
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * d->bytes);
}

void PlainPread2d(benchmark::State& state) {
    Dataset2d* d = dataset(static_cast<int>(state.range(0)));
    if (!d) {
        state.SkipWithError("data file not written");
        return;
    }
    std::vector<int32_t> buffer(static_cast<size_t>(d->bytes / 4));
    for (auto _ : state) {
        auto* p = reinterpret_cast<char*>(buffer.data());
        int64_t got = 0;
        // pread may return fewer bytes than asked, so reading resumes at offset got. An error or
        // an early end of file stops the loop, and the comparison with d->bytes below then reports
        // it.
        while (got < d->bytes) {
            const ssize_t k = ::pread(d->fd, p + got, static_cast<size_t>(d->bytes - got), got);
            if (k <= 0) break;
            got += k;
        }
        if (got != d->bytes) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * d->bytes);
}

void DataRegionNoise2d(benchmark::State& state) {
    ui_mode = 8;
    Dataset2d* d = dataset(static_cast<int>(state.range(0)));
    if (!d) {
        state.SkipWithError("data file not written");
        return;
    }
    for (auto _ : state) {
        // The descriptor is shared and stays open between iterations. A result of 0.0 is taken as
        // failure.
        const double noise = data_region_noise(&d->h, 10.0f, 0.0f, 10.0f, 0.0f, 0, 3.0, d->fd, 0);
        if (noise == 0.0) {
            state.SkipWithError("noise not measured");
            break;
        }
        benchmark::DoNotOptimize(noise);
    }
    state.SetBytesProcessed(state.iterations() * d->bytes);
}

void PlainMeanStd(benchmark::State& state) {
    Dataset2d* d = dataset(static_cast<int>(state.range(0)));
    if (!d) {
        state.SkipWithError("data file not written");
        return;
    }
    std::vector<int32_t> points(static_cast<size_t>(d->bytes / 4));
    // The points are loaded before timing starts, so the loop measures arithmetic over memory
    // alone.
    if (io_read_2d_complete(&d->h, d->fd, points) != 0) {
        state.SkipWithError("read failed");
        return;
    }
    for (auto _ : state) {
        double sum = 0.0;
        double squares = 0.0;
        for (const int32_t x : points) {
            sum += x;
            // Widened before multiplying: 100000 squared is 10^10, beyond a 32-bit int.
            squares += static_cast<double>(x) * x;
        }
        const double n = static_cast<double>(points.size());
        const double mean = sum / n;
        // Mean of the squares less the square of the mean, which needs just one pass over the
        // points.
        const double deviation = std::sqrt(squares / n - mean * mean);
        benchmark::DoNotOptimize(mean + 3.0 * deviation);
    }
    state.SetBytesProcessed(state.iterations() * d->bytes);
}

// A 64 MB file and a small text sealed over it.
struct SealedFiles {
    // ready is set last, so every early return leaves it false and both checksum benchmarks skip.
    SealedFiles() {
        big = scratch().dir + "/big.bin";
        text = scratch().dir + "/sealed.txt";
        std::FILE* f = std::fopen(big.c_str(), "wb");
        if (!f) return;
        std::vector<uint8_t> block(1 << 20);
        bool ok = true;
        for (int b = 0; ok && b < 64; ++b) {
            // The term b * 131 starts each block at another value, so neighbouring blocks differ:
            // block 0 begins with 0, block 1 with 131.
            for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>((b * 131 + i * 7) % 251);
            ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
        }
        ok = std::fclose(f) == 0 && ok;
        std::FILE* t = std::fopen(text.c_str(), "wb");
        if (!t) return;
        std::fputs("#! TITLE   = data paths\nresult lines\n", t);
        // The text must be closed before it is sealed, because checksum_line_create gets its path
        // and would miss data still in the stdio buffer.
        ok = std::fclose(t) == 0 && ok;
        const char* extras[] = {big.c_str()};
        // Sealing is tried only when both files were written. Success is 0 here, whereas
        // checksum_line_verify reports it as 1.
        ready = ok && checksum_line_create(text.c_str(), nullptr, nullptr, extras) == 0;
    }
    std::string big, text;
    bool ready = false;
};

SealedFiles& sealed() {
    static SealedFiles s;
    return s;
}

void ChecksumVerify(benchmark::State& state) {
    ui_mode = 8;
    SealedFiles& s = sealed();
    if (!s.ready) {
        state.SkipWithError("files not written");
        return;
    }
    // The same extra file as at sealing, so that the check covers the same data.
    const char* extras[] = {s.big.c_str()};
    for (auto _ : state) {
        if (checksum_line_verify(s.text.c_str(), nullptr, nullptr, extras) != 1) {
            state.SkipWithError("verification failed");
            break;
        }
    }
    // Counts the 64 MiB file only; the few bytes of text are left out.
    state.SetBytesProcessed(state.iterations() * (int64_t{64} << 20));
}

void Md5Plain(benchmark::State& state) {
    SealedFiles& s = sealed();
    if (!s.ready) {
        state.SkipWithError("files not written");
        return;
    }
    std::vector<uint8_t> block(1 << 20);
    for (auto _ : state) {
        // Opening and closing are timed too. Only the large file is hashed, not the sealed text.
        const int fd = ::open(s.big.c_str(), O_RDONLY);
        MD5_CTX md5;
        MD5Init(&md5);
        ssize_t n;
        while ((n = ::read(fd, block.data(), block.size())) > 0) MD5Update(&md5, block.data(), static_cast<size_t>(n));
        ::close(fd);
        uint8_t digest[MD5_DIGEST_LENGTH];
        MD5Final(digest, &md5);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t{64} << 20));
}

}  // namespace

// Each pair runs next to each other so that both see the same cache state.
BENCHMARK(IoRead2dComplete)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainPread2d)->Arg(4096)->Unit(benchmark::kMillisecond);
// Each size is registered on its own line because benchmarks run in order of registration; two Arg
// calls on one line would run both sizes of one function before its partner.
BENCHMARK(IoRead2dComplete)->Arg(8192)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainPread2d)->Arg(8192)->Unit(benchmark::kMillisecond);
BENCHMARK(DataRegionNoise2d)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainMeanStd)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(ChecksumVerify)->Name("ChecksumVerify/64MB")->Unit(benchmark::kMillisecond);
BENCHMARK(Md5Plain)->Name("Md5Plain/64MB")->Unit(benchmark::kMillisecond);
