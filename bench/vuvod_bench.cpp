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

#include <algorithm>
#include <cstdio>
#include <utility>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_peer_files.h"
#include "toolkit/err_lib.h"
#include "vuvod/vuvod_import.h"
#include "vuvod/vuvod_select.h"

extern char** environ;

namespace {

// A multiple of ten, because ten consecutive lines make up one compound: 50,000 lines give C0 to
// C4999, and the last compound is complete.
constexpr int kVuvodBenchLines = 50000;

// base/vuvod.contents: 5,000 compounds of ten spectra each; every spectrum
// carries a solvent and a temperature key.
struct VuvodBenchBase {
    // The paths, the text and the file are made in one go, so the object is ready for both scans
    // once it is constructed. BenchTempFolder comes first among the members because the paths are
    // built from its path.
    VuvodBenchBase() : folder("vuvod_bench") {
        root = folder.path() + "/base";
        std::filesystem::create_directories(root);
        std::string text;
        const char* experiments[] = {"1H", "13C", "HSQC", "COSY", "TOCSY", "NOESY", "HMBC", "1H_2", "13C_2", "DEPT"};
        for (int i = 0; i < kVuvodBenchLines; ++i) {
            // Line i = 23 is compound 2 and experiment 3 (COSY), which is 2D, and 2 % 3 is not 0.
            // It reads "./ref/C2/COSY/Arr.cpr;KEY_solvent=D2O;KEY_temp=292;".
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
    // Built on the first call and shared by both benchmarks. They call this before their timed
    // loop, so generating the file is not measured.
    static VuvodBenchBase base;
    return base;
}

// Compound "C1*", experiment "1H", KEY_solvent = D2O.
int vuvod_bench_scan(const std::string& root) {
    // The selection is rebuilt on every call, so its set-up is part of the measured time, as
    // building the arguments is for the pipeline.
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
    // Writable arrays, since the selection stores plain char pointers to them. They have to
    // outlive the select call below.
    char name[] = "KEY_solvent", value[] = "D2O";
    s->keyNames[0] = name;
    s->keyValues[0] = value;
    s->keyCount = 1;
    // Static, so that these large buffers are allocated once and not in each iteration. The area
    // provides 200 bytes for each possible entry, and the list has one slot more than the scan
    // maximum.
    static std::vector<char*> list(kVuvodScanMax + 1);
    static std::vector<char> area(static_cast<std::size_t>(kVuvodScanMax) * 200);
    // Goes in as the room in the list and is read back as the number of selected lines.
    int count = kVuvodScanMax;
    if (vuvod_select_spectra(s.get(), list.data(), area, &count, 64, 3, 1) != 0) return -1;
    return count;
}

// grep selects compound and experiment, awk the key field; wc-like count
// of awk's lines read back through a pipe.
int grep_awk_scan(const std::string& contents) {
    // The first pipe carries grep's lines to awk, the second carries awk's count back to this
    // process.
    int first[2], second[2];
    if (::pipe(first) != 0) return -1;
    if (::pipe(second) != 0) return -1;
    std::string grep_path = "/usr/bin/grep", awk_path = "/usr/bin/awk";
    // "[^/]*" keeps the match inside the compound's folder name, and the slash after 1H shuts out
    // 1H_2. The compounds are C1, C10 to C19, C100 to C199 and C1000 to C1999, so 1,111 lines
    // pass.
    std::string pattern = "^\\./ref/C1[^/]*/1H/";
    // Field 1 is the path, so the search starts at field 2. The break counts a line once, and "n +
    // 0" prints 0 rather than nothing when no line matched. Of the 1,111 lines, 369 belong to
    // compounds divisible by 3 and carry CDCl3, which leaves 742.
    std::string program = "{for (i = 2; i <= NF; i++) if ($i == \"KEY_solvent=D2O\") { n++; break }} END { print n + 0 }";
    // No shell is involved, so the semicolon needs no quoting.
    std::string fs_option = "-F;";
    // The argument lists point into the strings above and must end with a null pointer. The
    // strings therefore have to stay alive and unchanged until both spawns have returned.
    std::vector<char*> grep_argv = {grep_path.data(), pattern.data(), const_cast<char*>(contents.c_str()), nullptr};
    std::vector<char*> awk_argv = {awk_path.data(), fs_option.data(), program.data(), nullptr};
    posix_spawn_file_actions_t grep_io, awk_io;
    posix_spawn_file_actions_init(&grep_io);
    // File actions run in the order they are added: the pipe end is first copied to descriptor 1,
    // then the ends that grep has no use for are closed.
    posix_spawn_file_actions_adddup2(&grep_io, first[1], 1);
    posix_spawn_file_actions_addclose(&grep_io, first[0]);
    posix_spawn_file_actions_addclose(&grep_io, second[0]);
    posix_spawn_file_actions_addclose(&grep_io, second[1]);
    posix_spawn_file_actions_init(&awk_io);
    posix_spawn_file_actions_adddup2(&awk_io, first[0], 0);
    posix_spawn_file_actions_adddup2(&awk_io, second[1], 1);
    // awk would otherwise hold a write end of its own input pipe open, never see the end of input
    // and never reach its END block.
    posix_spawn_file_actions_addclose(&awk_io, first[1]);
    posix_spawn_file_actions_addclose(&awk_io, second[0]);
    pid_t grep_pid = -1, awk_pid = -1;
    // If grep can't be started, awk is not tried. A process that was not started keeps pid -1,
    // which the waits below check.
    const bool started = posix_spawn(&grep_pid, grep_argv[0], &grep_io, nullptr, grep_argv.data(), environ) == 0 &&
                         posix_spawn(&awk_pid, awk_argv[0], &awk_io, nullptr, awk_argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&grep_io);
    posix_spawn_file_actions_destroy(&awk_io);
    ::close(first[0]);
    ::close(first[1]);
    ::close(second[1]);
    // The parent's write end of the second pipe is closed by now, so read returns 0 once awk has
    // ended. With that end still open the loop would block for good.
    std::string out;
    char chunk[64];
    ssize_t got;
    while ((got = ::read(second[0], chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<std::size_t>(got));
    ::close(second[0]);
    int status = 0;
    // The output is drained before waiting. The test for a positive pid matters because waitpid
    // with -1 would wait for any child of the process. Had only grep been started, it would still
    // end, as no reader of its pipe is left.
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
    // The pipeline runs once after the timed loop, so the cross-check adds nothing to the reported
    // time.
    const int peer = grep_awk_scan(base.contents);
    if (selected != peer) state.SkipWithError("the scan and the pipeline select different lines");
    state.counters["selected"] = selected;
    // The counter value is taken per iteration: 50,000 lines at 5 ms an iteration show as 10
    // million lines/s.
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
// Wall time, since grep and awk do their work in child processes, which the CPU time of this
// process leaves out. The scan is registered the same way so that the two rates compare.
BENCHMARK(GrepAwkContentsScan)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// --- InChI strings of the molecules of a base ------------------------------------
//   VuvodMoleculeInchis    the InChI of every molecule file of a generated
//                          base of 5,000 compounds (the HMDB import's first
//                          step), molecules/s
//   ObabelInchis           the same 5,000 molecules in one SD file through
//                          "obabel -oinchi", molecules/s

namespace {

constexpr int kInchiBenchMolecules = 5000;

// A chain of n carbons (n from 1 to 25) with an oxygen at one position and
// an optional double bond: 5,000 distinct small molecules.
std::string bench_molfile(int i) {
    // For i = 30 this gives n = 6 carbons, oxygen = 1 and no double bond; i = 655 has n = 6 too,
    // with oxygen = 5 and the double bond. The value of oxygen runs from 0 to n.
    const int n = 1 + i % 25, oxygen = (i / 25) % (n + 1), double_bond = (i / 625) % 2;
    const int atoms = n + 1;
    char line[128];
    // The title line stays empty here. The SD file puts the molecule's name directly before this
    // text, which fills that line.
    std::string t = "\n  vexa-bench\n\n";
    // A chain with one branch has no rings, so it has one bond fewer than atoms. The columns are
    // three characters wide, and at most 26 atoms are written.
    std::snprintf(line, sizeof line, "%3d%3d  0  0  0  0  0  0  0  0999 V2000\n", atoms, atoms - 1);
    t += line;
    for (int a = 0; a < atoms; ++a) {
        // The atoms zigzag in the plane: x grows by 1.5 and y alternates between 0 and 0.8. The
        // oxygen is the last atom.
        std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0  0  0  0\n", 1.5 * a,
                      (a % 2) * 0.8, 0.0, a == n ? "O" : "C");
        t += line;
    }
    for (int a = 1; a < atoms; ++a) {
        // The oxygen hangs on carbon number oxygen (or ends the chain).
        const int from = a == n ? std::min(oxygen, n - 1) + 1 : a;
        // With n = 6 and oxygen = 1 the last bond joins atoms 2 and 7. For oxygen = 6 the clamp to
        // n - 1 gives carbon 6, the end of the chain.
        const int to = a == n ? atoms : a + 1;
        // Just the first carbon-carbon bond can be double. With n = 1 the first bond is the one to
        // the oxygen, and it stays single.
        const int order = double_bond && a == 1 && n > 1 ? 2 : 1;
        std::snprintf(line, sizeof line, "%3d%3d%3d  0\n", from, to, order);
        t += line;
    }
    return t + "M  END\n";
}

struct InchiBenchBase {
    InchiBenchBase() : folder("vuvod_inchi_bench") {
        root = folder.path() + "/base";
        sd_file = folder.path() + "/all.sdf";
        std::string contents, sd;
        // The same molfile text goes into a file of its own and into the SD file, so both
        // benchmarks read identical molecules.
        for (int i = 0; i < kInchiBenchMolecules; ++i) {
            const std::string name = "M" + std::to_string(i);
            const std::string dir = root + "/ref/" + name;
            std::filesystem::create_directories(dir);
            const std::string mol = bench_molfile(i);
            if (std::FILE* f = std::fopen((dir + "/" + name + ".mol").c_str(), "wb")) {
                std::fwrite(mol.data(), 1, mol.size(), f);
                std::fclose(f);
            }
            contents += "./ref/" + name + "/" + name + ".mol\n";
            sd += name + mol + "$$$$\n";
        }
        // The pairs hold pointers to the two texts, so neither is copied before it is written.
        for (const auto& [path, text] : {std::pair{root + "/vuvod.contents", &contents}, std::pair{sd_file, &sd}})
            if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(text->data(), 1, text->size(), f);
                std::fclose(f);
            }
    }
    BenchTempFolder folder;
    std::string root, sd_file;
};

InchiBenchBase& inchi_bench_base() {
    static InchiBenchBase base;
    return base;
}

void VuvodMoleculeInchis(benchmark::State& state) {
    ui_mode = 8;
    const InchiBenchBase& base = inchi_bench_base();
    std::vector<HmdbCompound> compounds;
    for (auto _ : state) {
        if (hmdb_compound_inchis(base.root.c_str(), &compounds) != 0) state.SkipWithError("no InChIs");
        benchmark::DoNotOptimize(compounds.data());
    }
    // Counted after timing, from the result of the last iteration. It shows how many molecules
    // really got an InChI.
    int with_inchi = 0;
    for (const HmdbCompound& c : compounds) with_inchi += c.inchi.empty() ? 0 : 1;
    state.counters["with_inchi"] = with_inchi;
    state.counters["molecules/s"] =
        benchmark::Counter(static_cast<double>(kInchiBenchMolecules), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(VuvodMoleculeInchis)->Unit(benchmark::kMillisecond)->UseRealTime();

void ObabelInchis(benchmark::State& state) {
    const InchiBenchBase& base = inchi_bench_base();
    // Without an executable obabel the benchmark is reported as skipped instead of timing failed
    // spawns.
    if (::access("/usr/bin/obabel", X_OK) != 0) {
        state.SkipWithError("obabel is not installed");
        return;
    }
    const std::string out = base.folder.path() + "/obabel.txt";
    for (auto _ : state) {
        std::string program = "/usr/bin/obabel", in_flag = "-isdf", out_flag = "-oinchi", o = "-O" + out;
        std::string in = base.sd_file;
        std::vector<char*> argv = {program.data(), in_flag.data(), in.data(), out_flag.data(), o.data(), nullptr};
        posix_spawn_file_actions_t io;
        posix_spawn_file_actions_init(&io);
        // Descriptor 2 goes to /dev/null, so obabel's messages don't mix with the benchmark's
        // output.
        posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        int status = 0;
        // Waiting inside the loop makes an iteration cover the whole conversion, including the
        // start of the process.
        if (posix_spawn(&pid, argv[0], &io, nullptr, argv.data(), environ) == 0) ::waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&io);
    }
    state.counters["molecules/s"] =
        benchmark::Counter(static_cast<double>(kInchiBenchMolecules), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ObabelInchis)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
