// The command mode's own costs (no outside peer computes the same):
//   BatchRunArguments   one whole run with 500 arguments (start-up, keyword
//                       lookups, status table); lookups/s and runs/s
//   BatchRunCommandFile one run whose 500 keyword lines come from a command file
//   BatchReadFileList   a FileList of 6,144 entries into the input list; entries/s
// Standard output is sent to /dev/null while a run is timed.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/batch_backends.h"
#include "tools/batch_inputs.h"
#include "forms/batch_keywords.h"
#include "tools/cmd_lib.h"

namespace {

struct BatchScratch {
    BatchScratch() {
        char tmpl[] = "/tmp/vexa_batch_bench_XXXXXX";
        if (mkdtemp(tmpl)) dir = tmpl;
    }
    ~BatchScratch() {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::string dir;
};

BatchScratch& batch_scratch() {
    static BatchScratch s;
    return s;
}

// Standard output to /dev/null for the lifetime of the object.
struct QuietStdout {
    QuietStdout() {
        std::fflush(stdout);
        saved = ::dup(1);
        const int null_fd = ::open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            ::dup2(null_fd, 1);
            ::close(null_fd);
        }
    }
    ~QuietStdout() {
        std::fflush(stdout);
        if (saved >= 0) {
            ::dup2(saved, 1);
            ::close(saved);
        }
    }
    int saved = -1;
};

long g_bench_lookups = 0;
void count_lookup(const char*) { ++g_bench_lookups; }
int bench_backend(BatchContext*) { return 0; }

// Runs the interpreter over texts; the lookups it made.
long run_texts(std::vector<std::string>& texts) {
    std::vector<char*> argv;
    for (auto& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    g_bench_lookups = 0;
    benchmark::DoNotOptimize(run_batch_command(static_cast<int>(texts.size()), argv.data()));
    return g_bench_lookups;
}

void run_batch_bench(benchmark::State& state, std::vector<std::string> texts) {
    const BatchBackends saved = batch_backends_registered();
    BatchBackends table = saved;
    table.mol_to_sumformula = bench_backend;
    batch_backends_register(table);
    batch_set_lookup_observer(count_lookup);
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(batch_scratch().dir);
    long lookups = 0;
    {
        QuietStdout quiet;
        for (auto _ : state) lookups += run_texts(texts);
    }
    std::filesystem::current_path(cwd);
    batch_set_lookup_observer(nullptr);
    batch_backends_register(saved);
    state.counters["lookups/s"] = benchmark::Counter(static_cast<double>(lookups), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations());
}

// The keywords of a command whose backend is a call-back (the bench puts a
// backend in its place that does nothing), then fillers up to count lines.
std::vector<std::string> command_lines(int count) {
    std::vector<std::string> lines = {"command = mol_to_sumformula", "input_file = /d/1/molecule.mol",
                                      "output_file = out.txt", "protocol_file = bench.prot",
                                      "protocol_file_access = w"};
    while (static_cast<int>(lines.size()) < count)
        lines.push_back("unused_keyword_" + std::to_string(lines.size()) + " = 1");
    return lines;
}

void BatchRunArguments(benchmark::State& state) {
    std::vector<std::string> texts = {"viewer", "-c"};
    for (const std::string& line : command_lines(498)) texts.push_back(line);
    run_batch_bench(state, texts);
}
BENCHMARK(BatchRunArguments)->Unit(benchmark::kMicrosecond);

void BatchRunCommandFile(benchmark::State& state) {
    const std::string file = batch_scratch().dir + "/bench.vexa";
    if (std::FILE* f = std::fopen(file.c_str(), "w")) {
        for (const std::string& line : command_lines(500)) std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
    run_batch_bench(state, {"viewer", "-c", "command_file = " + file});
}
BENCHMARK(BatchRunCommandFile)->Unit(benchmark::kMicrosecond);

void BatchReadFileList(benchmark::State& state) {
    const std::string file = batch_scratch().dir + "/list.txt";
    if (std::FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs("FileList\n", f);
        for (int i = 0; i < kBatchMaxInputs; ++i) std::fprintf(f, "\"/data/set %d/1/pdata/1/1r\" ID=%d\n", i, i);
        std::fputs("END\n", f);
        std::fclose(f);
    }
    auto context = std::make_unique<BatchContext>();
    long entries = 0;
    for (auto _ : state) {
        entries += batch_read_file_list(context.get(), 1, file.c_str());
        batch_free_inputs(context.get());
    }
    state.SetItemsProcessed(entries);
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
}
BENCHMARK(BatchReadFileList)->Unit(benchmark::kMillisecond);

}  // namespace
