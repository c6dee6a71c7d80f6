// The mass searches in a spectra base: the one-mass search through the
// spectra-base selection (a recording double in its place) and the list
// search through a tiny base's compound-information file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "chemistry/ms_mass_search.h"
#include "common/temp_dir.h"
#include "toolkit/registry.h"
#include "vuvod/vuvod_select.h"
#include "data/vuvod_records.h"

namespace fs = std::filesystem;

namespace {

// The counts line gives 2 atoms and 1 bond. The hydrogens are not listed but follow from the
// valences, which makes it CH4O. The format has fixed columns, so the blanks matter.
constexpr char kMethanolMol[] =
    "methanol\n  test\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0  0  0  0\nM  END\n";
// Three heavy atoms and two bonds, C2H6O with the implied hydrogens.
constexpr char kEthanolMol[] =
    "ethanol\n  test\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0  0  0  0\n  2  3  1  0  0  0  0\nM  END\n";

// What the selection double saw in each call and answers.
struct MssSelectCall {
    // Copies of the selection's fields, since the selection itself belongs to the caller and may
    // be gone when the test looks.
    std::string base;
    int selected = 0, count = 0, molecule = 0, mass_range = 0, charge_filter = 0, charge = 0;
    std::string compound_filter, experiment_filter;
    double start = 0, end = 0;
    int most = 0, kind = 0, dims = 0, keep = 0;
};
std::vector<MssSelectCall> g_mss_calls;
// Answers by call number: the first call gets entry 0, the second entry 1, and calls beyond the
// list get no paths.
std::vector<std::vector<std::string>> g_mss_answers;
// Number of the call that is to fail, counted from 0; -1 lets all of them succeed.
int g_mss_fail_at = -1;

// Records what the search asked for and plays back the prepared answer. It does not cut the answer
// to the requested maximum, so a test can check that the search keeps to its own capacity.
int mss_select(VuvodSelection* s, std::vector<std::string>* paths, int most, int kind, int dims, int keep) {
    MssSelectCall c;
    c.base = s->slots[0].path;
    c.selected = s->selected[0];
    c.count = s->vuvodCount;
    c.compound_filter = s->compoundFilter;
    c.experiment_filter = s->experimentFilter;
    c.molecule = s->evaluateMolecule;
    c.mass_range = s->massRange;
    c.start = s->massMin;
    c.end = s->massMax;
    c.charge_filter = s->chargeFilter;
    c.charge = s->charge;
    c.most = most;
    c.kind = kind;
    c.dims = dims;
    c.keep = keep;
    // Taken before the push, so it is the index of this call. A failing call is still recorded,
    // but leaves the path list as it was.
    const std::size_t call = g_mss_calls.size();
    g_mss_calls.push_back(c);
    if (static_cast<int>(call) == g_mss_fail_at) return -1;
    *paths = call < g_mss_answers.size() ? g_mss_answers[call] : std::vector<std::string>{};
    return 0;
}

// Builds a small spectra base in a temporary home folder and puts the recording selection in place
// of the real one.
class MassSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        registry_reset_cache();  // the home folder of this test
        vuvod_select_spectra_paths_set_run(mss_select);
        g_mss_calls.clear();
        g_mss_answers.clear();
        g_mss_fail_at = -1;
        // Has to be set before the two molfile calls, which build their folders below it.
        base_ = dir_.path() + "/base";
        molfile("methanol", kMethanolMol);
        molfile("ethanol", kEthanolMol);
    }
    void TearDown() override {
        vuvod_select_spectra_paths_set_run(nullptr);
        // Drops what was cached for this test's home folder, which is about to disappear.
        registry_reset_cache();
    }
    // A compound's molfile is expected at ref/<name>/<name>.mol, with the name used for both the
    // folder and the file.
    std::string molfile(const std::string& compound, const char* text) {
        fs::create_directories(base_ + "/ref/" + compound);
        return dir_.write("base/ref/" + compound + "/" + compound + ".mol", text);
    }
    // The compound-information file of the base.
    void compound_info(const std::vector<std::tuple<std::string, std::string, double, double>>& compounds) {
        std::string bytes;
        for (const auto& [name, formula, mass, charge] : compounds) {
            // Starting from zeros keeps the unused bytes behind the short strings defined, as the
            // whole structure is written out.
            CompoundInfoRecord r{};
            std::memcpy(r.tag, kCompoundInfoTag, sizeof kCompoundInfoTag);
            // The total goes into every record; there is no separate file header.
            r.count = static_cast<std::int32_t>(compounds.size());
            std::snprintf(r.name, sizeof r.name, "%s", name.c_str());
            std::snprintf(r.formula, sizeof r.formula, "%s", formula.c_str());
            r.mass = mass;
            r.charge = charge;
            // The file is the plain sequence of the records as they lie in memory.
            bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
        }
        dir_.write("base/vuvod.compound.info", bytes);
    }

    // Declared before the two environment settings because they use its path. Members are
    // destroyed in reverse order, so the environment is restored before the folder goes.
    vexa_test::TempDir dir_;
    vexa_test::ScopedEnv home_{"HOME", dir_.path().c_str()};
    vexa_test::ScopedEnv analysis_home_{"ANALYSIS_HOME_D", dir_.path().c_str()};
    std::string base_;

private:
};

}  // namespace

TEST_F(MassSearchTest, OneMassSearchHandsTheSelectionOverAndSortsTheResults) {
    const std::string ion = base_ + "/ref/methanol/methanol.mol";
    const std::string ethanol = base_ + "/ref/ethanol/ethanol.mol";
    const std::string none = base_ + "/ref/none/none.mol";
    // Four paths for three places. The first step fills two, the second may add one more, so the
    // methanol ion is taken and the last path is dropped.
    g_mss_answers = {{ion, ethanol}, {ion, none}};
    std::vector<MassSearchResult> results(3);
    int count = -1;
    ASSERT_EQ(ms_mass_search_sql(kMsIonProtonated, 33.0335, 15.0, base_.c_str(), results, &count), 3);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(g_mss_calls.size(), 2u);
    // Expected window of the first step, calculated with the module's own function from the
    // measured m/z; the second step's window is worked out by hand below.
    double neutral = 33.0335, start = 0, end = 0;
    ms_mass_window(0, 15.0, &neutral, &start, &end);
    for (const MssSelectCall& c : g_mss_calls) {
        EXPECT_EQ(c.base, base_);
        EXPECT_EQ(c.selected, 1);
        EXPECT_EQ(c.count, 1);
        EXPECT_EQ(c.compound_filter, "*");
        EXPECT_EQ(c.experiment_filter, "*");
        EXPECT_EQ(c.molecule, 1);
        EXPECT_EQ(c.mass_range, 1);
        EXPECT_EQ(c.charge_filter, 1);
        EXPECT_EQ(c.kind, 128);
        EXPECT_EQ(c.dims, 127);
        EXPECT_EQ(c.keep, 0);
    }
    // The first step looks for neutral molecules around the neutral mass, the second for stored
    // ions around the m/z itself.
    EXPECT_EQ(g_mss_calls[0].charge, 0);
    EXPECT_DOUBLE_EQ(g_mss_calls[0].start, start);
    EXPECT_DOUBLE_EQ(g_mss_calls[0].end, end);
    EXPECT_EQ(g_mss_calls[0].most, 3);
    EXPECT_EQ(g_mss_calls[1].charge, 1);
    // 15 ppm of 33.0335 are about 0.0005, so this window starts near 33.0330.
    EXPECT_NEAR(g_mss_calls[1].start, 33.0335 * (1 - 15e-6), 1e-12);
    EXPECT_EQ(g_mss_calls[1].most, 1);  // the remaining capacity

    // Decreasing distance: the result without formula, ethanol (14 u from
    // the neutral mass), methanol as stored ion (1 u from the m/z), the
    // the neutral methanol of step 1 last.
    EXPECT_EQ(results[0].reference, ethanol);
    EXPECT_STREQ(results[0].formula, "C2H6O");
    EXPECT_EQ(results[1].reference, ion);
    EXPECT_STREQ(results[1].compound, "methanol");
    // The selection double hands over nothing but paths, so formula and mass must have been worked
    // out from the molfile.
    EXPECT_NEAR(results[1].mass, 32.026215, 1e-5);
    EXPECT_EQ(results[2].reference, ion);

    // The formula-less result comes first; ionisation 1 filters charge -1;
    // ionisation 2 runs one step.
    g_mss_calls.clear();
    g_mss_answers = {{ethanol}, {none}};
    ASSERT_EQ(ms_mass_search_sql(kMsIonDeprotonated, 47.0, 15.0, base_.c_str(), results, &count), 2);
    // There is no molfile behind this path. The result is kept all the same, with mass -1, an
    // empty formula and the compound name taken from the path.
    EXPECT_EQ(results[0].reference, none);
    EXPECT_EQ(results[0].mass, -1.0);
    EXPECT_STREQ(results[0].formula, "");
    EXPECT_STREQ(results[0].compound, "none");
    ASSERT_EQ(g_mss_calls.size(), 2u);
    EXPECT_EQ(g_mss_calls[1].charge, -1);
    g_mss_calls.clear();
    g_mss_answers = {{ethanol}};
    EXPECT_EQ(ms_mass_search_sql(kMsIonNeutral, 46.04, 15.0, base_.c_str(), results, &count), 1);
    EXPECT_EQ(g_mss_calls.size(), 1u);

    // Failures: the selection in either step, an unknown ionisation.
    for (int at : {0, 1}) {
        // The failing call is found by its index in this list, so without clearing it the count
        // would go on from the previous search and the failure would not be triggered.
        g_mss_calls.clear();
        g_mss_fail_at = at;
        EXPECT_EQ(ms_mass_search_sql(kMsIonProtonated, 33.0, 15.0, base_.c_str(), results, &count), -1);
    }
    g_mss_calls.clear();
    EXPECT_EQ(ms_mass_search_sql(3, 33.0, 15.0, base_.c_str(), results, &count), -1);
    // An unknown ionisation is refused before the selection is asked at all.
    EXPECT_TRUE(g_mss_calls.empty());
}

TEST_F(MassSearchTest, ListSearchOverTheCompoundInformationFile) {
    compound_info({{"methanol", "CH4O", 32.026215, 0.0},
                   {"ethanol", "C2H6O", 46.041865, 0.0},
                   {"ethanol", "C2H6O", 46.041865, 1.0},  // charged: skipped
                   {"missing", "CH2O2", 46.005479, 0.0},  // no molfile
                   {"bad", "X", 46.0418, 0.0}});
    // The neutral masses plus 1.007276: 32.026215 gives 33.033491 and 46.041865 gives 47.049141.
    const double mz[] = {33.033491, 47.049141};  // [M+H]+ of methanol and ethanol
    std::vector<MassListResult> results(8);
    // Room for one name of the full size for each of the eight results.
    std::vector<char> store(8 * kMassSearchNameSize);
    int count = -1;
    ASSERT_EQ(ms_mass_search_list(kMsIonProtonated, mz, 15.0, base_.c_str(), results, store, &count), 0);
    // "bad" at 46.0418 lies well within 15 ppm of ethanol, about 0.0007, but the base has no
    // molfile for it, so it is not counted.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::string(results[0].molfile), base_ + "/ref/methanol/methanol.mol");
    // Index of the m/z in the query list that led to this result.
    EXPECT_EQ(results[0].query, 0);
    EXPECT_STREQ(results[0].compound, "methanol");
    EXPECT_STREQ(results[0].formula, "CH4O");
    EXPECT_EQ(std::string(results[1].molfile), base_ + "/ref/ethanol/ethanol.mol");
    EXPECT_EQ(results[1].query, 1);
    EXPECT_DOUBLE_EQ(results[1].mass, 46.041865);

    // The capacity holds.
    std::vector<MassListResult> one(1);
    // Two compounds match but there is one place. Running out of room is not an error: the call
    // still returns 0.
    ASSERT_EQ(ms_mass_search_list(kMsIonProtonated, mz, 15.0, base_.c_str(), one, store, &count), 0);
    EXPECT_EQ(count, 1);
    // Window bounds are included.
    double start[] = {46.041865}, end[] = {46.041865};
    EXPECT_EQ(ms_mass_search_reference_files(base_.c_str(), start, end, 0, results, store, &count), 1);
    // Failures: an unknown ionisation, a base without compound information.
    EXPECT_EQ(ms_mass_search_list(3, mz, 15.0, base_.c_str(), results, store, &count), -1);
    EXPECT_EQ(ms_mass_search_list(0, mz, 15.0, (dir_.path() + "/nobase").c_str(), results, store, &count), -1);
}

// Compound names from the information file become folder and file names. They must be taken
// literally and must not lead out of the base's ref folder, be it by a path, a pattern or a link.
TEST_F(MassSearchTest, CompoundNamesCannotReachOtherMolfiles) {
    // An outside molfile reachable through "..", a glob, and a folder link.
    fs::create_directories(dir_.path() + "/outside/x");
    dir_.write("outside/x/evil.mol", kMethanolMol);
    fs::create_directory_symlink(dir_.path() + "/outside/x", base_ + "/ref/linked");
    // The records share formula and mass, so the mass window lets them all through and the name
    // alone decides. Expanded as patterns, "me*", "m?thanol" and "[m]ethanol" would each hit the
    // methanol folder and raise the count.
    compound_info({{"../../outside/x", "CH4O", 32.026215, 0.0},
                   {"me*", "CH4O", 32.026215, 0.0},
                   {"m?thanol", "CH4O", 32.026215, 0.0},
                   {"[m]ethanol", "CH4O", 32.026215, 0.0},
                   {"linked", "CH4O", 32.026215, 0.0},
                   {"methanol", "CH4O", 32.026215, 0.0}});
    const double mz[] = {32.026215};
    std::vector<MassListResult> results(8);
    std::vector<char> store(8 * kMassSearchNameSize);
    int count = -1;
    ASSERT_EQ(ms_mass_search_list(kMsIonNeutral, mz, 15.0, base_.c_str(), results, store, &count), 0);
    ASSERT_EQ(count, 1);  // only the compound's own molfile
    EXPECT_EQ(std::string(results[0].molfile), base_ + "/ref/methanol/methanol.mol");
}
