// The molecule and MS report writers on a full disk and killed in mid-write:
// the old file stays and the writer reports the failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "chemistry/mol2sum.h"
#include "chemistry/mol_file.h"
#include "chemistry/mol_inchi.h"
#include "chemistry/mol_record_support.h"
#include "chemistry/mol_smiles.h"
#include "chemistry/msIsotopeDistribution.h"
#include "chemistry/ms_compound_search.h"
#include "chemistry/ms_lcms_mw.h"
#include "common/full_disk.h"
#include "data/fb_lib.h"

namespace {

// Takes the temporary folder dir_ from the molecule fixture, under a suite name of its own.
class WritersOnAFullDisk : public molrec_test::MoleculeTest {};

// One writer under test, reduced to a call that takes the output path, so that writers with
// different arguments can share the same checks.
struct FullDiskCase {
    const char* name;
    // Called several times per case, in forked children and then in the test process, so it must
    // not rely on anything an earlier call left behind.
    std::function<bool(const std::string& target)> fails;  // true: the writer reported failure
};

}  // namespace

// Prepares the inputs once, then puts each writer through a refused write, a killed write and an
// unhindered one on the same target.
TEST_F(WritersOnAFullDisk, OldFileSurvivesAndTheFailureIsReported) {
    const std::string mol = molrec_test::record("triad", molrec_test::kTriad, molrec_test::kTriadBonds);
    const std::string sd = dir_.write("one.sdf", molrec_test::sd_entry(mol, "name", "triad"));
    const std::string molfile = dir_.write("triad.mol", mol);
    SpectrumHeader run{};
    fb_init_2d_ppm(&run, dir_.file("run.ascii").c_str(), kDataLcMs, 10, 500, 1.0, 2.0, 100.0, 110.0);
    const MsAdduct adducts[1] = {};
    // These arrays outlive the cases, whose lambdas capture by reference and hand them on as
    // pointers.
    const char* runs[] = {"a.ascii"};
    const char* mols[] = {"a.mol"};
    const int status[] = {1};

    const FullDiskCase cases[] = {
        {"mol_extract",
         [&](const std::string& t) {
             // Opened anew on each call, so that record 1 is always counted from the start of the
             // file.
             std::FILE* f = std::fopen(sd.c_str(), "r");
             const int rc = mol_extract(f, 1, t.c_str(), 1);
             std::fclose(f);
             return rc == -1;
         }},
        {"molfile_normalize", [&](const std::string& t) { return molfile_normalize(molfile.c_str(), t.c_str()) == -1; }},
        {"mol_without_coordinates",
         [&](const std::string& t) { return mol_without_coordinates(molfile.c_str(), t.c_str()) == -1; }},
        {"isotope_distribution_write",
         [&](const std::string& t) {
             FormulaPattern p;
             std::snprintf(p.text, sizeof p.text, "C2H6O");
             p.peak_masses = {46.04, 47.04};
             p.peak_intensities = {1.0, 0.02};
             return isotope_distribution_write(&p, t.c_str()) == -1;
         }},
        {"ms_batch_verification_write",
         [&](const std::string& t) {
             BatchVerification b;
             b.list_file = "list.txt";
             b.runs = runs;
             b.molfiles = mols;
             b.status = status;
             return ms_batch_verification_write(t.c_str(), b) == -1;
         }},
        {"ms_mw_report",
         [&](const std::string& t) { return ms_mw_report(t.c_str(), &run, 15.0, 1.0, 2.0, adducts, {}) == -1; }},
        {"ms_compound_search_report",
         [&](const std::string& t) {
             CompoundReport r;
             r.header = &run;
             r.formula = "C2H6O";
             r.mass = 46.04;
             return ms_compound_search_report(t.c_str(), r, {}) == -1;
         }},
        {"sd_split_to_ref",
         [&](const std::string& t) {
             // This writer takes a folder, so the file name is cut off: "x/triad.mol" becomes "x".
             // The record's first item is "triad", which leads it back to the target path.
             return sd_split_to_ref(sd.c_str(), t.substr(0, t.rfind('/')).c_str(), 0) == -1;
         }},
    };
    for (const FullDiskCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each writer in a folder of its own; sd_split_to_ref names its
        // output after the record's first item.
        const std::string folder = dir_.file(c.name);
        std::filesystem::create_directories(folder);
        // One file name serves all cases, since sd_split_to_ref cannot be told another.
        const std::string target = folder + "/triad.mol";
        // The limit of 8 bytes is above the 4 bytes of "OLD\n" but meant to be below what a writer
        // puts out, so the write breaks off partway.
        const auto r = vexa_test::run_on_full_disk(target, "OLD\n", 8, [&] { return c.fails(target); });
        EXPECT_TRUE(r.reported_failure);
        EXPECT_TRUE(r.old_kept_full);
        EXPECT_FALSE(r.temp_left);
        EXPECT_TRUE(r.killed);
        EXPECT_TRUE(r.old_kept_killed);
        EXPECT_TRUE(r.killed_temp_removed);
        // Without the limit each writes its file.
        EXPECT_FALSE(c.fails(target));
        // The old bytes were still there after both limited runs, so different contents now come
        // from the unhindered call. This also rules out a case that passed because its writer
        // fails on any disk.
        EXPECT_NE(vexa_test::read_file(target), "OLD\n");
    }
}
