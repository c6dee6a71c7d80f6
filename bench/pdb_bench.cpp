// Coordinate files: a generated 6,000-atom peptide read and given its
// residue bonds (atoms/s), and once, printed beside it, the same file read
// by two independent toolkits when they are installed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "chemistry/mol_lib_3.h"
#include "chemistry/mol_record.h"
#include "toolkit/WUtils.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr int kPeptideResidues = 600;  // ten atoms each

// An alanine chain, residue after residue along x.
std::string write_peptide_file() {
    static const char* const names[] = {"N", "HN", "CA", "HA", "CB", "HB1", "HB2", "HB3", "C", "O"};
    static const double offsets[][3] = {{0.0, 0.0, 0.0}, {-0.5, 0.9, 0.0},  {1.2, -0.7, 0.0}, {1.2, -1.3, 0.9},
                                        {1.2, -1.6, -1.2}, {0.4, -2.3, -1.2}, {2.1, -2.2, -1.2}, {1.1, -1.0, -2.1},
                                        {2.5, 0.1, 0.0},  {2.6, 1.3, 0.0}};
    const std::string path =
        (std::filesystem::temp_directory_path() / ("pdb_bench_" + std::to_string(getpid()) + ".pdb")).string();
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return {};
    int serial = 0;
    // PDB is a column format, so the field widths matter. Serial 6,000, residue 600 and the
    // largest x, 3.6 * 599 + 2.6 = 2159.000, all fit, the last one filling its eight columns. The
    // element at the end is the first letter of the atom name.
    for (int r = 1; r <= kPeptideResidues; ++r)
        for (int a = 0; a < 10; ++a)
            std::fprintf(f, "ATOM  %5d  %-3s ALA  %4d    %8.3f%8.3f%8.3f  1.00  0.00           %c\n", ++serial,
                         names[a], r, 3.6 * (r - 1) + offsets[a][0], offsets[a][1], offsets[a][2], names[a][0]);
    std::fputs("END\n", f);
    std::fclose(f);
    return path;
}

// The generated file, removed when the benchmarks end.
struct PeptideFile {
    // The file is written when the object is built. An empty path means that it could not be
    // opened, and the destructor then has nothing to remove.
    std::string path = write_peptide_file();
    ~PeptideFile() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

const std::string& peptide_file() {
    // Built on the first call and destroyed at program exit, so all callers share one file and the
    // returned reference stays valid until then.
    static const PeptideFile file;
    return file.path;
}

// Wall time of one run of argv, in seconds; negative when it failed.
double timed_run(const std::vector<std::string>& argv) {
    const auto t0 = std::chrono::steady_clock::now();
    int status = -1;
    // The time covers the whole process, start-up included. Anything but a return of 1 with exit
    // status 0 counts as a failure.
    if (ProgramRunMinimized(argv, 120000, &status) != 1 || status != 0) return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void print_peers_once() {
    static bool done = false;
    if (done) return;
    // Google Benchmark may call a benchmark function several times to settle the iteration count;
    // the flag keeps the peers to a single run.
    done = true;
    const std::string& path = peptide_file();
    // The script times its own read, without interpreter start and import, and prints that with
    // the atom and bond counts. After -c, sys.argv[1] is the first argument behind the script,
    // here the path.
    const std::string script =
        "import sys,time\nfrom rdkit import Chem\nt=time.perf_counter()\nm=Chem.MolFromPDBFile(sys.argv[1],"
        "removeHs=False,sanitize=False)\nprint('%d atoms %d bonds %.6f s' % (m.GetNumAtoms(), m.GetNumBonds(), "
        "time.perf_counter()-t))\n";
    if (file_exists("/usr/bin/python3") == 0) {
        const double t = timed_run({"/usr/bin/python3", "-c", script, path});
        std::printf("peer: python3 with RDKit MolFromPDBFile (process, interpreter start included): %.3f s\n", t);
    }
    if (file_exists("/usr/bin/obabel") == 0) {
        const std::string out = path + ".mol";
        const double t = timed_run({"/usr/bin/obabel", "-ipdb", path, "-omol", "-O", out});
        std::printf("peer: obabel PDB to MOL (process): %.3f s\n", t);
        std::remove(out.c_str());
    }
}

void BM_PdbReadAndResidueBonds(benchmark::State& state) {
    // Called before the loop, so the run time of the peers stays out of the measurement.
    print_peers_once();
    const std::string& file = peptide_file();
    auto m = std::make_unique<Molecule>();
    auto area = std::make_unique<MoleculeWorkArea>();
    char path[256];
    for (auto _ : state) {
        // The molecule and work area are reused between runs, so they are initialised again before
        // each read instead of being allocated anew.
        mol_init_display(m.get(), area.get());
        str_copy_n(path, file.c_str(), sizeof path);
        if (mol_read_coordinates(m.get(), path, 1, kMolTypeProtein) != 0) {
            state.SkipWithError("the peptide file could not be read");
            break;
        }
        mol_residue_bonds(m.get());
        benchmark::DoNotOptimize(m->bond_count);
    }
    // Each run reads the same file, so the atom count left by the last one holds for every
    // iteration.
    state.counters["atoms/s"] = benchmark::Counter(static_cast<double>(m->atom_count) *
                                                       static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters["bonds"] = m->bond_count;
}
BENCHMARK(BM_PdbReadAndResidueBonds)->Unit(benchmark::kMillisecond);

}  // namespace
