// Reading data-set headers, parameter-file half: getpar of the whole
// processing class from a complete procs, reported as files per second
// (the fb half, fb_read of a 2D data set, is in fb_bench.cpp).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "data/par/getpar.h"
#include "data/par/ptable.h"
#include "data/par/putpar.h"

namespace {

// A scratch folder for the run, removed afterwards.
class BenchDir {
public:
    BenchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vexa-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~BenchDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// --- getpar of "$PROC" ---------------------------------------------------------------

void BM_GetparProcClass(benchmark::State& state) {
    BenchDir dir;
    const std::string procs = dir.path() + "/procs";
    if (dir.path().empty() || putpar(procs.c_str(), "$PROC", ptable_program_defaults()) != 1) {
        state.SkipWithError("cannot write the procs fixture");
        return;
    }
    for (auto _ : state) {
        ParameterTable table = ptable_program_defaults();
        const int n = getpar(procs.c_str(), "$PROC", table);
        if (n != 92) {
            state.SkipWithError("getpar did not read the whole class");
            break;
        }
        benchmark::DoNotOptimize(table.bytes.data());
    }
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GetparProcClass);

}  // namespace
