// MOL/SD reading: every record of a generated 1,000-record SD file read into
// a molecule by its record reference, and the record count of a
// 10,000-record file (records per second). BM_MolFilePeerReaders prints,
// once, what RDKit's SDMolSupplier and obabel take for the same files (a
// side-by-side for the reader, skipped when they are missing).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "chemistry/mol_file.h"
#include "chemistry/mol_record.h"
#include "data/dump_lib.h"
#include "toolkit/WUtils.h"

namespace {

// A record of 20 atoms and 20 bonds: an aromatic six-ring carrying OH, CH3
// and H substituents, with explicit hydrogens, and one data item.
std::string molb_record(int n) {
    std::vector<std::string> atoms;
    std::vector<std::string> bonds;
    char line[128];
    // Returns the atom's number counted from 1, as bond lines in a MOL file refer to atoms. Both
    // lambdas format into the shared line buffer, which works because each stores its copy before
    // returning.
    auto atom = [&](double x, double y, const char* symbol) {
        std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0  0  0  0\n", x, y, 0.0,
                      symbol);
        atoms.push_back(line);
        return static_cast<int>(atoms.size());
    };
    auto bond = [&](int a, int b, int order) {
        std::snprintf(line, sizeof line, "%3d%3d%3d  0\n", a, b, order);
        bonds.push_back(line);
    };
    for (int i = 0; i < 6; ++i) atom(i * 1.2, (i % 2) * 0.7, "C");
    // The last pass joins atom 6 back to atom 1 and closes the ring. Bond type 4 means aromatic in
    // the MOL format.
    for (int i = 0; i < 6; ++i) bond(i + 1, i < 5 ? i + 2 : 1, 4);
    // Ring positions 0 and 3 get OH, 1 and 4 get CH3, 2 and 5 get H. That makes 6 + 4 + 8 + 2 = 20
    // atoms, and the same sum of bonds, since each added atom brings one bond and the ring has
    // six.
    for (int i = 0; i < 6; ++i) {
        if (i % 3 == 0) {
            const int o = atom(i * 1.2, 2.0, "O");
            bond(i + 1, o, 1);
            bond(o, atom(i * 1.2, 3.0, "H"), 1);
        } else if (i % 3 == 1) {
            const int c = atom(i * 1.2, 2.0, "C");
            bond(i + 1, c, 1);
            for (int h = 0; h < 3; ++h) bond(c, atom(i * 1.2 + h * 0.3, 3.0, "H"), 1);
        } else {
            bond(i + 1, atom(i * 1.2, 2.0, "H"), 1);
        }
    }
    // The counts line stands before the atoms in the record but is formatted last, when both
    // totals are known. Three header lines, the third one blank, must precede it.
    std::snprintf(line, sizeof line, "bench molecule %d\n  molbench\n\n%3zu%3zu  0  0  0  0  0  0  0  0999 V2000\n", n,
                  atoms.size(), bonds.size());
    std::string s = line;
    for (const std::string& a : atoms) s += a;
    for (const std::string& b : bonds) s += b;
    // The blank line closes the data item and "$$$$" closes the record, so records can simply be
    // written one after another.
    return s + "M  END\n> <name>\ncompound_" + std::to_string(n) + "\n\n$$$$\n";
}

// The generated SD files (in a fresh temporary folder, removed at exit).
class MolBenchFiles {
public:
    MolBenchFiles() {
        char pattern[] = "/tmp/molbenchXXXXXX";
        if (mkdtemp(pattern) != nullptr) dir_ = pattern;
        small_ = write("records_1000.sdf", 1000);
        medium_ = write("records_4000.sdf", 4000);
        large_ = write("records_10000.sdf", 10000);
    }
    ~MolBenchFiles() {
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    const std::string& small() const { return small_; }
    const std::string& medium() const { return medium_; }
    const std::string& large() const { return large_; }
    const std::string& dir() const { return dir_; }

private:
    std::string write(const char* name, int records) {
        const std::string path = dir_ + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "w");
        // The path is returned even when the file cannot be created; the sequential benchmark then
        // stops with its own open error.
        if (f == nullptr) return path;
        for (int n = 1; n <= records; ++n) {
            const std::string r = molb_record(n);
            std::fwrite(r.data(), 1, r.size(), f);
        }
        std::fclose(f);
        return path;
    }
    std::string dir_;
    std::string small_;
    std::string medium_;
    std::string large_;
};

const MolBenchFiles& molb_files() {
    // The benchmarks call this before their timed loops, so writing the 15,000 records is not part
    // of any measurement.
    static const MolBenchFiles files;
    return files;
}

// Records 1..N of the 4000-record file read one by one by reference
// ("file.sdf:N"), each a fresh open of the file.
void BM_MolReadSdRecordsByReference(benchmark::State& state) {
    const std::string& sd = molb_files().medium();
    const int last = static_cast<int>(state.range(0));
    // One molecule and work area serve all records. mol_init_display runs again before each read
    // and is timed with it.
    auto m = std::make_unique<Molecule>();
    auto area = std::make_unique<MoleculeWorkArea>();
    long records = 0;
    int failures = 0;
    for (auto _ : state) {
        for (int n = 1; n <= last; ++n) {
            char path[kFileNameSize];
            std::snprintf(path, sizeof path, "%s:%d", sd.c_str(), n);
            mol_init_display(m.get(), area.get());
            // A failed record does not stop the run; failures are counted and turned into one
            // error after the loop.
            if (mol_read_molfile(m.get(), path, 1, kMolTypeSdFile) != 0) ++failures;
            benchmark::DoNotOptimize(m->bond_count);
            ++records;
        }
    }
    if (failures != 0) state.SkipWithError("a record could not be read");
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
// Three sizes, up to the whole file, show whether the rate falls as record numbers grow, that is,
// whether reaching a late record costs more than reaching an early one.
BENCHMARK(BM_MolReadSdRecordsByReference)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// The same records parsed in one pass over the open file: the connection
// table of each, then on past its "$$$$" line.
void BM_MolReadSdRecordsSequential(benchmark::State& state) {
    const std::string& sd = molb_files().medium();
    const int last = static_cast<int>(state.range(0));
    long records = 0;
    int failures = 0;
    for (auto _ : state) {
        std::FILE* f = std::fopen(sd.c_str(), "r");
        if (f == nullptr) {
            state.SkipWithError("the file could not be opened");
            return;
        }
        for (int n = 1; n <= last; ++n) {
            // A new table for each record, so its construction and release are timed along with
            // the parsing.
            ConnectionTable t;
            if (ctab_read(f, &t) != 0) ++failures;
            benchmark::DoNotOptimize(t.atoms.data());
            // The record number is relative to the current position: the record just parsed is 1,
            // the following one 2. No skip follows the last record wanted, because at 4000 the
            // file has no further one to find.
            if (n < last && sd_skip_to_record(f, 2) != 0) ++failures;
            ++records;
        }
        std::fclose(f);
    }
    if (failures != 0) state.SkipWithError("a record could not be read");
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MolReadSdRecordsSequential)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_SdCountRecords(benchmark::State& state) {
    const std::string& sd = molb_files().large();
    long records = 0;
    for (auto _ : state) {
        const int n = sd_count_records(sd.c_str());
        // The number of records written is known, so a fast but wrong count shows up as an error
        // and not as a good rate.
        if (n != 10000) state.SkipWithError("wrong record count");
        records += n;
    }
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SdCountRecords)->Unit(benchmark::kMillisecond);

// The peers' timings for the same two files, printed by python3.
constexpr char kPeerScript[] = R"PY(
import shutil, subprocess, sys, time
small, large = sys.argv[1], sys.argv[2]
try:
    from rdkit import Chem, RDLogger
    RDLogger.DisableLog("rdApp.*")
    for path, what in ((small, "read 1000 records"), (large, "count 10000 records")):
        t = time.perf_counter()
        n = sum(1 for m in Chem.SDMolSupplier(path, sanitize=False, removeHs=False) if m is not None)
        dt = time.perf_counter() - t
        print("  RDKit SDMolSupplier, %s: %d records in %.3f s, %.0f records/s" % (what, n, dt, n / dt))
except ImportError:
    print("  RDKit: not available")
obabel = shutil.which("obabel")
if obabel:
    for path, what, n in ((small, "read 1000 records", 1000), (large, "read 10000 records", 10000)):
        t = time.perf_counter()
        subprocess.run([obabel, path, "-osmi", "-O", "/dev/null"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        dt = time.perf_counter() - t
        print("  obabel, %s: %.3f s, %.0f records/s" % (what, dt, n / dt))
else:
    print("  obabel: not available")
)PY";

// Writes the script beside the SD files, so it disappears with their folder, and runs it on the
// small and the large file. The benchmark's own time covers interpreter start and all peers
// together; the figures to compare are the printed lines.
void BM_MolFilePeerReaders(benchmark::State& state) {
    const MolBenchFiles& files = molb_files();
    const std::string script = files.dir() + "/peers.py";
    if (std::FILE* f = std::fopen(script.c_str(), "w")) {
        std::fputs(kPeerScript, f);
        std::fclose(f);
    }
    for (auto _ : state) {
        std::printf("Peer readers of the same SD files:\n");
        // The child prints for itself, so the heading must leave this process's buffer first or it
        // could appear after the peers' results.
        std::fflush(stdout);
        int status = -1;
        bool ran = false;
        // The fixed path is tried first, then the bare name. The second is also tried when the
        // first ran but ended with a non-zero status.
        for (const char* python : {"/usr/bin/python3", "python3"}) {
            if (ProgramRunMinimized({python, script, files.small(), files.large()}, 600000, &status) == 1 &&
                status == 0) {
                ran = true;
                break;
            }
        }
        if (!ran) std::printf("  python3 not available\n");
        std::fflush(stdout);
    }
}
// One iteration is enough, as each pass runs all the peers again and prints the whole table again.
BENCHMARK(BM_MolFilePeerReaders)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
