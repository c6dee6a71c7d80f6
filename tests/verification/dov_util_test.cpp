// Shared operations on the verification tool's state: pattern check status,
// molecule files of entries, verdict combination, fragment positions and
// entry search.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "chemistry/mol_lib_1.h"
#include "chemistry/mol_manager.h"
#include "common/gui_fixture.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "verification/dov_common.h"
#include "verification/dov_util.h"
#include "viewer/Viewer_window.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_owners.h"
#include "viewer/model/model_tool_window.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a freshly allocated state and an empty pattern pool. The pool is shared by the
// process, so it is cleared both before and after.
class DovUtilTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        pattern_pool_clear();
        ASSERT_EQ(dov_state_init(&s_, 1), 0);
    }
    void TearDown() override {
        pattern_pool_clear();
        GuiTest::TearDown();
    }
    // A pool pattern of that name with n items (the name set after adding,
    // so that two patterns may share it).
    Pattern* add_pattern(const char* name, int n = 1) {
        // Adds the pattern under a temporary name made unique by serial_, such as
        // unique_tmp_name0, and renames it once it is in the pool. The returned pointer still
        // refers to the pattern in the pool.
        Pattern* p = pattern_new(nullptr);
        std::strcpy(p->name, "unique_tmp_name");
        std::strcat(p->name, std::to_string(serial_++).c_str());
        for (int i = 0; i < n; ++i) {
            // Each item gets its own coordinates, for example 12 and 11 for i = 2.
            const float c[4] = {10.0f + i, 9.0f + i, 3.0f, 2.0f};
            pattern_add_item(p, c, "");
        }
        EXPECT_EQ(pattern_pool_add(p), 1);
        std::strcpy(p->name, name);
        return p;
    }
    void set_codes(const std::vector<std::string>& codes) {
        // Fills the first entries with codes, numbers from 1 and matching spectrum names. Entries
        // behind the new count keep their old content, so a shorter second list relies on
        // entry_count to hide them.
        s_.entry_count = static_cast<int>(codes.size());
        for (std::size_t i = 0; i < codes.size(); ++i) {
            s_.entries[i].structure_code = codes[i];
            s_.entries[i].number = static_cast<int>(i) + 1;
            s_.entries[i].spectrum = "spectrum" + std::to_string(i + 1);
        }
    }
    std::vector<std::string> names(int position) const {
        return s_.fragment_names[static_cast<std::size_t>(position)];
    }
    DovState s_;
    int serial_ = 0;
};

// Follows the records through adding, removing and clearing patterns. Results have to move with
// the pattern's name, not with its index.
TEST_F(DovUtilTest, CheckRecordsFollowThePool) {
    dov_sync_pattern_status(&s_);
    EXPECT_TRUE(s_.checks.empty());
    add_pattern("A", 3);
    Pattern* b = add_pattern("B");
    add_pattern("C");
    dov_sync_pattern_status(&s_);
    ASSERT_EQ(s_.checks.size(), 3u);
    EXPECT_EQ(s_.checks[0].status_text, "not testet");
    EXPECT_EQ(s_.checks[0].item_count, 3);
    EXPECT_EQ(s_.checks[0].checks, 0);
    EXPECT_EQ(s_.checks[0].chemistry_result, 0);
    // Marks the records of A and C with different results, so the next sync shows whether each
    // keeps its own.
    s_.checks[0].chemistry_result = 1;
    s_.checks[2].overlap_result = -1;
    // With B gone, C moves from index 2 to index 1 and must bring its overlap result of -1 along.
    pattern_pool_remove(b);
    dov_sync_pattern_status(&s_);
    ASSERT_EQ(s_.checks.size(), 2u);
    EXPECT_EQ(s_.checks[0].name, "A");
    EXPECT_EQ(s_.checks[0].chemistry_result, 1);
    EXPECT_EQ(s_.checks[1].name, "C");
    EXPECT_EQ(s_.checks[1].overlap_result, -1);
    EXPECT_EQ(dov_pattern_status_index(&s_, "C"), 1);
    EXPECT_EQ(dov_pattern_status_index(&s_, "B"), -1);
    // Two patterns of one name claim two records; an empty pool none.
    add_pattern("A");
    // The pool now holds A, C and A. The first A takes the existing record with its result 1; that
    // record is then used up, so the second A gets a new one at the end.
    dov_sync_pattern_status(&s_);
    ASSERT_EQ(s_.checks.size(), 3u);
    EXPECT_EQ(s_.checks[2].name, "A");
    EXPECT_EQ(s_.checks[0].chemistry_result, 1);
    pattern_pool_clear();
    dov_sync_pattern_status(&s_);
    EXPECT_TRUE(s_.checks.empty());
}

TEST_F(DovUtilTest, StatusTextsNameTheChecksThatRan) {
    add_pattern("A");
    add_pattern("B");
    dov_sync_pattern_status(&s_);
    // Only checks whose bit is set appear in the text. A result of 1 prints as +, -1 as - and 0 as
    // ?.
    s_.checks[1].checks = kCheckChemistry | kCheckOverlap;
    s_.checks[1].chemistry_result = 1;
    s_.checks[1].overlap_result = -1;
    dov_pattern_status_texts(&s_);
    EXPECT_EQ(s_.checks[0].status_text, "not tested");
    EXPECT_EQ(s_.checks[1].status_text, " chemistry:+ overlap:-");
    // The chemistry and overlap results are still stored, but their bits are gone, so the new text
    // names the integrals alone.
    s_.checks[1].checks = kCheckIntegrals;
    s_.checks[1].integral_result = 0;
    dov_pattern_status_texts(&s_);
    EXPECT_EQ(s_.checks[1].status_text, " integrals:?");
}

TEST_F(DovUtilTest, MoleculeFilesOfTheEntries) {
    const std::string root = dir_.path();
    auto data_set = [&](const std::string& name) {
        // The molecule is searched for above this directory: in the data set's own directory for
        // s1 and in its subdirectory 1 for s2.
        const std::string path = root + "/" + name + "/1/pdata/1";
        fs::create_directories(path);
        return path;
    };
    const std::string both = data_set("s1"), upper = data_set("s2"), none = data_set("s3");
    // s1 offers two files, and the one named after the data set must win over molecule.mol. s2
    // shows that an upper-case extension is accepted, and s3 has no file and ends with an empty
    // name.
    dir_.write("s1/molecule.mol", "m");
    dir_.write("s1/s1.mol", "m");
    dir_.write("s2/1/s2.MOL", "m");
    const std::string spectra[] = {both, upper, none};
    s_.entry_count = 3;
    for (int i = 0; i < 3; ++i) s_.entries[static_cast<std::size_t>(i)].spectrum = spectra[i];
    // This entry lies behind the count of 3. Its leftover number 77 must be set back to 0, while
    // the counted entries are numbered from 1.
    s_.entries[3].number = 77;
    // The file doesn't exist, so the call is expected to empty the name.
    s_.exclusion_file = dir_.file("missing_exclusions");
    dov_find_entry_molecules(&s_);
    EXPECT_EQ(s_.entries[0].molecule, root + "/s1/s1.mol");
    EXPECT_EQ(s_.entries[1].molecule, root + "/s2/1/s2.MOL");
    EXPECT_EQ(s_.entries[2].molecule, "");
    EXPECT_EQ(s_.entries[2].number, 3);
    EXPECT_EQ(s_.entries[3].number, 0);
    EXPECT_EQ(s_.entry_table[1], &s_.entries[1]);
    EXPECT_EQ(s_.exclusion_file, "");
}

// The molecule objects of the shown entry go with the viewer's own object
// removal; other molecules and the spectra stay.
TEST_F(DovUtilTest, ShownEntryLosesItsMoleculeObjects) {
    std::unique_ptr<ViewerState> vs = new_viewer_state();
    ToolWindowServices t = tool_window_services();
    // Uses the viewer's real removal, so the object list and the current object change as they do
    // in the program.
    t.remove_object = remove_object;
    const ToolWindowServices old = install_tool_window_services(t);
    // Molecule views named by their path without reading a file.
    MoleculeOwner named;
    named.make = [] { return mol_manager_new(); };
    // An empty path yields null, that is, no name. Otherwise the path itself is the name that is
    // matched with an entry's molecule file.
    named.name = [](const MoMolManager* m) { return m->path.empty() ? nullptr : m->path.c_str(); };
    named.release = [](MoMolManager* m) { mol_manager_free(m); };
    install_molecule_owner(named);
    // Input mode New makes each call create a separate object instead of reusing one. The object
    // is selected afterwards, so the last one added is the current one.
    auto add = [&](ObjectKind kind, const char* name) {
        vs->input_mode = kInputNew;
        ViewerObject* o = object_for_input_mode(vs.get(), kind);
        if (kind == kKindMolecule)
            dynamic_cast<DataSetMolecule*>(o->data_sets[0].record.get())->molecule->path = name;
        else
            std::snprintf(object_data_header(o, 0)->path, sizeof object_data_header(o, 0)->path, "%s", name);
        select_object_ptr(vs.get(), o);
        return o;
    };
    s_.entry_count = 2;
    s_.entries[0].spectrum = "/d/s1/1/pdata/1";
    s_.entries[0].molecule = "/d/s1/s1.mol";
    s_.entries[1].spectrum = "/d/s2/1/pdata/1";
    s_.entries[1].molecule = "/d/s2/s2.mol";
    // The order is chosen on purpose: the molecule of s1 stands both before and after its
    // spectrum, and the molecule of s2 lies between them. Two of the five objects must go, leaving
    // three.
    ViewerObject* first = add(kKind1D, "/d/s2/1/pdata/1");
    add(kKindMolecule, "/d/s1/s1.mol");
    ViewerObject* other = add(kKindMolecule, "/d/s2/s2.mol");
    ViewerObject* shown = add(kKind2D, "/d/s1/1/pdata/1");
    add(kKindMolecule, "/d/s1/s1.mol");
    // The current object is a molecule: the shown spectrum is the last
    // spectrum object's.
    ASSERT_EQ(vs->object_count, 5);
    // Without kDisplayMolecules the call must leave the list alone, even though matching molecules
    // are present.
    s_.display_flags = 1;
    dov_state_remove_entry_molecules(&s_, vs.get());
    EXPECT_EQ(vs->object_count, 5);  // molecules not shown with the spectra
    s_.display_flags = 1 | kDisplayMolecules;
    dov_state_remove_entry_molecules(&s_, vs.get());
    ASSERT_EQ(vs->object_count, 3);
    EXPECT_EQ(vs->objects[0].get(), first);
    EXPECT_EQ(vs->objects[1].get(), other);
    EXPECT_EQ(vs->objects[2].get(), shown);
    EXPECT_EQ(vs->current, shown);  // the removed current gave way to the last
    // A spectrum without an entry removes nothing.
    std::snprintf(object_data_header(shown, 0)->path, sizeof object_data_header(shown, 0)->path, "/d/other");
    dov_state_remove_entry_molecules(&s_, vs.get());
    EXPECT_EQ(vs->object_count, 3);
    install_tool_window_services(old);
    // The viewer state is freed while the owner that made its molecules is still installed.
    free_viewer_state(&vs);
    // The owner is global, so the chemistry one is put together again here for the tests that
    // follow.
    MoleculeOwner chemistry;
    chemistry.make = [] { return mol_manager_new(); };
    chemistry.name = mol_manager_name;
    chemistry.dimension = mol_manager_dimension;
    chemistry.set_placement = mol_manager_set_placement;
    chemistry.release = named.release;
    install_molecule_owner(chemistry);
}

TEST_F(DovUtilTest, VerdictCombination) {
    s_.entry_count = 2;
    s_.entries[0].verdict = kVerdictPositive;
    s_.entries[1].verdict = kVerdictNegative;
    s_.calculation_modes = kCalcZanthe;
    // Weights are addressed as group * 4 + verdict slot. The nonzero weight takes the positive
    // Zanthe verdict out of the result, so entry 0 ends with none; the negative slot is 0, so
    // entry 1 keeps its verdict.
    s_.weights[kWeightZanthe * 4 + kWeightPositive] = 1;
    dov_combine_entry_verdicts(&s_);
    EXPECT_EQ(s_.entries[0].overall_verdict, kVerdictNone);
    EXPECT_EQ(s_.entries[1].overall_verdict, kVerdictNegative);
    // Neither bit 8, 0x40 nor 0x80: no verdict.
    s_.calculation_modes = kCalcExternal | kCalcDov;
    // The negative verdict from the first run must be cleared, not left standing.
    dov_combine_entry_verdicts(&s_);
    EXPECT_EQ(s_.entries[1].overall_verdict, kVerdictNone);
    const int off[4] = {0, 0, 0, 0};
    // With all weights 0 nothing is held back: the first verdict replaces "not yet", an equal one
    // changes nothing, and a contradicting one gives unclear.
    const int first = dov_merge_verdict(kVerdictNotYet, kVerdictPositive, off);
    EXPECT_EQ(first, kVerdictPositive);
    EXPECT_EQ(dov_merge_verdict(first, kVerdictPositive, off), kVerdictPositive);
    EXPECT_EQ(dov_merge_verdict(first, kVerdictNegative, off), kVerdictUnclear);
}

TEST_F(DovUtilTest, FragmentPositionsFromTheCodes) {
    // The word 12 has no letter and is skipped, so the third code lines up with the others. C3 is
    // the same in every entry and doesn't count as a position, which leaves two.
    set_codes({"A1 B2 C3", "A1 B5 C3", "A2 12 B2 C3"});
    ASSERT_EQ(dov_build_structcode_groups(&s_), 0);
    EXPECT_EQ(s_.position_count, 2);
    EXPECT_EQ(names(0), (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(names(1), (std::vector<std::string>{"B2", "B5"}));
    EXPECT_EQ(s_.fragments_per_position[1], 2);
    // The result is a status and not an index: B5 is the second name of its position, yet the call
    // returns 0 for found.
    EXPECT_EQ(structcode_group_find("B5", 1, &s_), 0);
    EXPECT_EQ(structcode_group_find("C3", 1, &s_), -1);
    // One word more than the first entry: the build fails, what was collected stays.
    set_codes({"A1 B2", "A2 B3", "A3 B4 C1"});
    // The third entry fails only at its extra word, so A3 has already been collected by then.
    EXPECT_EQ(dov_build_structcode_groups(&s_), -1);
    EXPECT_EQ(names(0), (std::vector<std::string>{"A1", "A2", "A3"}));
    // A code made up of numbers alone leaves no fragment word, and the build fails.
    set_codes({"12 34"});
    EXPECT_EQ(dov_build_structcode_groups(&s_), -1);
}

TEST_F(DovUtilTest, CurrentEntryChoosesTheFragments) {
    set_codes({"A1 B2 C3", "A2 B5 C3", "A2 B2", "A1 B9", "A2"});
    // Positions as collected before the drop of C3: A, B.
    ASSERT_EQ(dov_build_structcode_groups(&s_), -1);  // "A2 B2" lacks a word
    set_codes({"A1 B2 C3", "A2 B5 C3", "A2 B5 C3"});
    ASSERT_EQ(dov_build_structcode_groups(&s_), 0);
    // Entry numbers start at 1, so 2 means "A2 B5 C3". A2 is the second of A1 and A2, and B5 the
    // second of B2 and B5, so both choices become 2; the dropped C3 doesn't disturb this.
    s_.current_number = 2;
    ASSERT_EQ(dov_state_fragment_indices(&s_), 0);
    EXPECT_EQ(s_.chosen_fragment[0], 2);
    EXPECT_EQ(s_.chosen_fragment[1], 2);
    // Fewer words than positions: nothing changes.
    s_.entries[0].structure_code = "A1";
    s_.current_number = 1;
    EXPECT_EQ(dov_state_fragment_indices(&s_), -1);
    EXPECT_EQ(s_.chosen_fragment[0], 2);
    // A word not among its names: earlier positions updated, later kept.
    s_.entries[0].structure_code = "A1 B7";
    // A1 sets the first choice to 1 before B7 fails, so a return of -1 doesn't mean that the state
    // is unchanged.
    EXPECT_EQ(dov_state_fragment_indices(&s_), -1);
    EXPECT_EQ(s_.chosen_fragment[0], 1);
    EXPECT_EQ(s_.chosen_fragment[1], 2);
    // A word longer than a fragment name.
    s_.entries[0].structure_code = "A1234567890123456 B2";
    // The first word has 17 characters and must be refused, not cut to fit.
    EXPECT_EQ(dov_state_fragment_indices(&s_), -1);
    // 0 lies before the first entry and must be refused.
    s_.current_number = 0;
    EXPECT_EQ(dov_state_fragment_indices(&s_), -1);
}

TEST_F(DovUtilTest, EntriesByFragmentNames) {
    set_codes({"A1 B2", "A1 B5", "A2 B5", "A2 B2"});
    // The verdict must not influence the selection or its label, which stays "2".
    s_.entries[1].verdict = kVerdictPositive;
    DovSelection any, all;
    // With 1 as third argument an entry needs only one of the names: entries 1 and 2 have A1,
    // entry 3 has B5, and entry 4 has neither.
    EXPECT_EQ(dov_select_entries_by_structcode(&s_, "A1,B5", 1, &any), 3);
    EXPECT_EQ(any.spectra, (std::vector<std::string>{"spectrum1", "spectrum2", "spectrum3"}));
    EXPECT_EQ(any.labels, (std::vector<std::string>{"1", "2", "3"}));
    // With 0 an entry needs all names, which leaves entry 2. The blank after the comma is no part
    // of the name.
    EXPECT_EQ(dov_select_entries_by_structcode(&s_, "A1, B5", 0, &all), 1);
    EXPECT_EQ(all.spectra, (std::vector<std::string>{"spectrum2"}));
    EXPECT_EQ(dov_select_entries_by_structcode(&s_, "", 1, &all), 0);
    // Returns the index from 0, so spectrum3, whose entry number is 3, gives 2.
    EXPECT_EQ(dov_find_entry(&s_, "spectrum3"), 2);
    // An empty name must not match anything, not even an unused entry without a spectrum.
    EXPECT_EQ(dov_find_entry(&s_, ""), -1);
    EXPECT_EQ(dov_find_entry(&s_, "other"), -1);
    std::string patterns;
    s_.current_number = 2;
    // The names are the fragments of the current entry's code, followed by four fixed reference
    // names.
    EXPECT_EQ(dov_state_entry_pattern_names(&s_, &patterns), 0);
    EXPECT_EQ(patterns, "A1 B5 ref Ref REF REF_int");
}

}  // namespace
