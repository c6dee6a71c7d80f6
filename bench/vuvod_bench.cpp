// The spectra-base contents scan against a text-tool pipeline, on the same
// generated 50,000-line contents file with user keys:
//   VuvodContentsScan      the scan through the filter chain (compound
//                          prefix, experiment name, one user key), lines/s
//   GrepAwkContentsScan    grep for the compound and experiment, awk for the
//                          key, the same lines selected, lines/s
// Both count the lines they select, and the counts must agree. The file is
// written under /tmp on first use and removed at the end of the run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_peer_files.h"
#include "toolkit/err_lib.h"
#include "vuvod/vuvod_select.h"

extern char** environ;

namespace {

constexpr int kVuvodBenchLines = 50000;

// base/vuvod.contents: 5,000 compounds of ten spectra each; every spectrum
// carries a solvent and a temperature key.
struct VuvodBenchBase {
    VuvodBenchBase() : folder("vuvod_bench") {
        root = folder.path() + "/base";
        std::filesystem::create_directories(root);
        std::string text;
        const char* experiments[] = {"1H", "13C", "HSQC", "COSY", "TOCSY", "NOESY", "HMBC", "1H_2", "13C_2", "DEPT"};
        for (int i = 0; i < kVuvodBenchLines; ++i) {
            const int compound = i / 10;
            const int e = i % 10;
            const bool two_d = e >= 2 && e <= 6;
            text += "./ref/C" + std::to_string(compound) + "/" + experiments[e] + (two_d ? "/Arr.cpr" : "/1r.cpr");
            text += compound % 3 == 0 ? ";KEY_solvent=CDCl3" : ";KEY_solvent=D2O";
            text += ";KEY_temp=" + std::to_string(290 + compound % 20) + ";\n";
        }
        contents = root + "/vuvod.contents";
        std::FILE* f = std::fopen(contents.c_str(), "wb");
        if (f) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
    BenchTempFolder folder;
    std::string root;
    std::string contents;
};

VuvodBenchBase& vuvod_bench_base() {
    static VuvodBenchBase base;
    return base;
}

// Compound "C1*", experiment "1H", KEY_solvent = D2O.
int vuvod_bench_scan(const std::string& root) {
    auto s = std::make_unique<VuvodSelection>();
    s->vuvodCount = 1;
    s->selected[0] = 1;
    std::snprintf(s->slots[0].path, kVuvodNameSize, "%s", root.c_str());
    std::snprintf(s->compoundFilter, kVuvodNameSize, "C1*");
    std::snprintf(s->experimentFilter, kVuvodNameSize, "1H");
    s->caseSensitive = 1;
    s->exactNames = 1;
    s->selectBy = 3;
    s->evaluateKeys = 1;
    char name[] = "KEY_solvent", value[] = "D2O";
    s->keyNames[0] = name;
    s->keyValues[0] = value;
    s->keyCount = 1;
    static std::vector<char*> list(kVuvodScanMax + 1);
    static std::vector<char> area(static_cast<std::size_t>(kVuvodScanMax) * 200);
    int count = kVuvodScanMax;
    if (vuvod_select_spectra(s.get(), list.data(), area, &count, 64, 3, 1) != 0) return -1;
    return count;
}

// grep selects compound and experiment, awk the key field; wc-like count
// of awk's lines read back through a pipe.
int grep_awk_scan(const std::string& contents) {
    int first[2], second[2];
    if (::pipe(first) != 0) return -1;
    if (::pipe(second) != 0) return -1;
    std::string grep_path = "/usr/bin/grep", awk_path = "/usr/bin/awk";
    std::string pattern = "^\\./ref/C1[^/]*/1H/";
    std::string program = "{for (i = 2; i <= NF; i++) if ($i == \"KEY_solvent=D2O\") { n++; break }} END { print n + 0 }";
    std::string fs_option = "-F;";
    std::vector<char*> grep_argv = {grep_path.data(), pattern.data(), const_cast<char*>(contents.c_str()), nullptr};
    std::vector<char*> awk_argv = {awk_path.data(), fs_option.data(), program.data(), nullptr};
    posix_spawn_file_actions_t grep_io, awk_io;
    posix_spawn_file_actions_init(&grep_io);
    posix_spawn_file_actions_adddup2(&grep_io, first[1], 1);
    posix_spawn_file_actions_addclose(&grep_io, first[0]);
    posix_spawn_file_actions_addclose(&grep_io, second[0]);
    posix_spawn_file_actions_addclose(&grep_io, second[1]);
    posix_spawn_file_actions_init(&awk_io);
    posix_spawn_file_actions_adddup2(&awk_io, first[0], 0);
    posix_spawn_file_actions_adddup2(&awk_io, second[1], 1);
    posix_spawn_file_actions_addclose(&awk_io, first[1]);
    posix_spawn_file_actions_addclose(&awk_io, second[0]);
    pid_t grep_pid = -1, awk_pid = -1;
    const bool started = posix_spawn(&grep_pid, grep_argv[0], &grep_io, nullptr, grep_argv.data(), environ) == 0 &&
                         posix_spawn(&awk_pid, awk_argv[0], &awk_io, nullptr, awk_argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&grep_io);
    posix_spawn_file_actions_destroy(&awk_io);
    ::close(first[0]);
    ::close(first[1]);
    ::close(second[1]);
    std::string out;
    char chunk[64];
    ssize_t got;
    while ((got = ::read(second[0], chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<std::size_t>(got));
    ::close(second[0]);
    int status = 0;
    if (grep_pid > 0) ::waitpid(grep_pid, &status, 0);
    if (awk_pid > 0) ::waitpid(awk_pid, &status, 0);
    if (!started) return -1;
    return std::atoi(out.c_str());
}

void VuvodContentsScan(benchmark::State& state) {
    ui_mode = 8;
    const VuvodBenchBase& base = vuvod_bench_base();
    int selected = 0;
    for (auto _ : state) {
        selected = vuvod_bench_scan(base.root);
        benchmark::DoNotOptimize(selected);
    }
    const int peer = grep_awk_scan(base.contents);
    if (selected != peer) state.SkipWithError("the scan and the pipeline select different lines");
    state.counters["selected"] = selected;
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(kVuvodBenchLines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(VuvodContentsScan)->Unit(benchmark::kMillisecond)->UseRealTime();

void GrepAwkContentsScan(benchmark::State& state) {
    const VuvodBenchBase& base = vuvod_bench_base();
    int selected = 0;
    for (auto _ : state) {
        selected = grep_awk_scan(base.contents);
        benchmark::DoNotOptimize(selected);
    }
    state.counters["selected"] = selected;
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(kVuvodBenchLines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(GrepAwkContentsScan)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
