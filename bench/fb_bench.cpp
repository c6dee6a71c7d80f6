// fb_read of a 2D data set whose fb fits its parameter files (complete procs
// and proc2s written by putpar), in files per second.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "data/fb_lib.h"
#include "data/par/ptable.h"
#include "data/par/putpar.h"
#include "toolkit/err_lib.h"

namespace {

// Times repeated fb_read calls on one small data set in a temporary folder. write_axis starts from
// the program's default parameters, overrides five of them and writes one parameter file per axis,
// returning putpar's result, where a negative value means failure. The benchmark reads the set
// once before the loop, so the timed reads find an fb already in place.
int write_axis(const std::string& path, double si, double xdim, double sw_p, double sf,
               double offset) {
    ParameterTable t = ptable_program_defaults();
    ptable_set_number(t, "SI", si);
    ptable_set_number(t, "XDIM", xdim);
    ptable_set_number(t, "SW_p", sw_p);
    ptable_set_number(t, "SF", sf);
    ptable_set_number(t, "OFFSET", offset);
    return putpar(path.c_str(), "$PROC", t);
}

void BM_FbRead2dWithFittingFb(benchmark::State& state) {
    char tmpl[] = "/tmp/fb_bench_XXXXXX";
    if (!mkdtemp(tmpl)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string dir = tmpl;
    // The data file is created with no content, so the timing covers header and parameter work,
    // not spectrum values.
    const std::string data = dir + "/2rr";
    std::FILE* f = std::fopen(data.c_str(), "wb");
    if (f) std::fclose(f);
    ui_mode = 8;
    // The tests short-circuit: without the data file neither parameter file is attempted.
    if (!f || write_axis(dir + "/procs", 1024, 64, 6001.56, 500.13, 11.0) < 0 ||
        write_axis(dir + "/proc2s", 512, 16, 2000.0, 125.0, 100.0) < 0) {
        state.SkipWithError("data set not written");
        std::filesystem::remove_all(dir);
        return;
    }
    SpectrumHeader h{};
    if (fb_read(&h, data.c_str()) != 0) {  // creates the fitting fb
        state.SkipWithError("fb_read failed");
        std::filesystem::remove_all(dir);
        return;
    }
    for (auto _ : state) {
        // A fresh zeroed header for each read, so nothing carries over from the run before.
        SpectrumHeader r{};
        benchmark::DoNotOptimize(fb_read(&r, data.c_str()));
        benchmark::DoNotOptimize(r.SI[0]);
    }
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FbRead2dWithFittingFb);

}  // namespace
