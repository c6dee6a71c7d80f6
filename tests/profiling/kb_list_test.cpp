// Compound lists: the reference slot, selections, loading files into a
// list and storing knowledge bases with their prediction files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "profiling/KbFile.h"
#include "profiling/KbList.h"
#include "profiling/MvState.h"
#include "profiling/kb_compound.h"
#include "profiling/mv_fixture.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"

namespace {

using forms_test::check;
using forms_test::check_list;
using forms_test::ctrl_click;
using forms_test::list_lines;
using forms_test::push;
using mv_test::MvTest;

// Kind 0 is the reference, 1 an ordinary compound. Region r spans 1.0 + r to 0.9 + r, so a test
// can tell from the limits which region was chosen: region 1 is 2.0 to 1.9.
std::unique_ptr<KbCompound> named(const char* name, int kind = 1, int regions = 0) {
    auto c = kb_compound_new();
    std::snprintf(c->name, kKbNameSize, "%s", name);
    c->kind = kind;
    c->region_count = regions;
    for (int r = 0; r < regions; ++r) {
        c->region_x1[r] = 1.0 + r;
        c->region_x2[r] = 0.9 + r;
        std::snprintf(c->multip[r], kKbMultipSize, "S");
    }
    return c;
}

// Goes by count, the number of used slots, so the result shows both the order and the length of
// the list.
std::vector<std::string> names_of(const KbCompoundList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.count; ++i) out.push_back(list.compounds[i]->name);
    return out;
}

std::vector<int> kinds_of(const KbCompoundList& list) {
    std::vector<int> out;
    for (int i = 0; i < list.count; ++i) out.push_back(list.compounds[i]->kind);
    return out;
}

// The first name becomes the reference, the others ordinary compounds, each with one region.
void fill(KbCompoundList* list, std::initializer_list<const char*> names) {
    bool first = true;
    for (const char* n : names) {
        kb_append_compound(list, named(n, first ? 0 : 1, 1));
        first = false;
    }
}

class KbListTest : public MvTest {
protected:
    // A knowledge base of these compounds (the first the reference).
    std::string kb_file(const std::string& name, std::initializer_list<const char*> names) {
        // The list lives only for this call, so the tests get the compounds back through the file
        // alone. The check is an EXPECT because ASSERT cannot be used in a function that returns a
        // value.
        KbCompoundList list;
        fill(&list, names);
        const std::string path = dir_.file(name);
        EXPECT_EQ(kb_write(&list, path.c_str()), 0);
        return path;
    }
};

// The reference belongs in slot 0. Making another compound the reference moves it there, shifts
// the ones before it down by one and turns the old reference into an ordinary compound.
TEST_F(KbListTest, ReferenceSlotAndNameWidth) {
    KbCompoundList list;
    fill(&list, {"R", "A", "B", "C", "D"});
    // The compound is identified by its address, not its name, so the pointer must come from the
    // list itself. The stranger below is not in the list, and the call changes nothing.
    const KbCompound* c = list.compounds[3].get();
    kb_make_reference(&list, c);
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"C", "R", "A", "B", "D"}));
    EXPECT_EQ(kinds_of(list), (std::vector<int>{0, 1, 1, 1, 1}));
    auto stranger = named("X");
    kb_make_reference(&list, stranger.get());
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"C", "R", "A", "B", "D"}));
    // Starts at a wrong value, so that the 0 expected below must have been written by the call.
    int index = 5;
    EXPECT_EQ(kb_find_reference(&list, &index), 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(kb_find_compound(&list, "B"), 3);
    // The search is case-sensitive, and a name that is not found gives -1.
    EXPECT_EQ(kb_find_compound(&list, "b"), -1);

    std::snprintf(list.compounds[2]->region_name[0], kKbRegionNameSize, "alpha-H");
    EXPECT_EQ(kb_longest_name(&list), 7);
    // This compound has no regions, so its 18 characters do not count; the width stays at the 7 of
    // "alpha-H".
    kb_append_compound(&list, named("a much longer name"));
    EXPECT_EQ(kb_longest_name(&list), 7);
    std::string missing;
    EXPECT_EQ(kb_masses_defined(&list, &missing), 0);
    // None of the compounds has a mass, and the one reported is the first in list order, now C.
    EXPECT_EQ(missing, "C");
}

TEST_F(KbListTest, ReferenceRegionIsTheFirstQuantifiedRegionOfTheReference) {
    struct Case {
        int quantify_1d;
        bool reference;
        std::vector<int> quantified;  // QUANTIFY of regions 0..2
        int mode;
        double left, right;
    };
    const Case cases[] = {
        {1, true, {0, 1, 1}, 2, 2.0, 1.9},   // region 1 is the first quantified one
        {1, true, {0, 0, 0}, 0, 0.0, 0.0},   // no quantified region: mode 0
        {1, false, {1, 1, 1}, 0, 0.0, 0.0},  // no reference compound: mode 0
        {0, true, {1, 0, 0}, 7, 5.0, 4.0},   // 1D quantification off: unchanged
    };
    for (const Case& c : cases) {
        auto state = mv_state_new();
        state->quantify_1d = c.quantify_1d;
        auto compound = named("R", c.reference ? 0 : 1, 3);
        for (int r = 0; r < 3; ++r) compound->quantify[r] = c.quantified[r];
        kb_append_compound(&state->compounds, std::move(compound));
        auto viewer = std::make_unique<ViewerState>();
        // Values the function would not choose itself, so the row with 1D quantification off can
        // show that mode and limits are left alone.
        viewer->reference_region_mode = 7;
        viewer->reference_region[0] = 5.0;
        viewer->reference_region[1] = 4.0;
        mv_set_reference_region(viewer.get(), state.get());
        EXPECT_EQ(viewer->reference_region_mode, c.mode) << c.quantify_1d << c.reference;
        // With mode 0 only the mode is checked, not the limits.
        if (c.mode == 0) continue;
        EXPECT_DOUBLE_EQ(viewer->reference_region[0], c.left);
        EXPECT_DOUBLE_EQ(viewer->reference_region[1], c.right);
    }
}

TEST_F(KbListTest, SelectionWithoutTheReference) {
    KbCompoundList list;
    fill(&list, {"R", "A", "B"});
    // The reference starts out selected although the dialog does not offer it. The check after the
    // dialog shows that its mark is cleared, so no stale selection of the reference survives.
    list.compounds[0]->selected = 1;
    push({check_list([](const plat::ScriptContext& c) {
              EXPECT_EQ(c.title, "load selected metabolites");
              // The dialog rows skip the reference, so row 1 is B, which is index 2 in the list.
              // Code that maps rows back to compounds must allow for this shift.
              EXPECT_EQ(list_lines(c), (std::vector<std::string>{"A", "B"}));
          }),
          ctrl_click(1), plat::step_click("OK")});
    // Without a title of its own the dialog uses "load selected metabolites".
    ASSERT_EQ(kb_select_compounds(&list, 0, nullptr), 0);
    EXPECT_EQ(list.compounds[0]->selected, 0);
    EXPECT_EQ(list.compounds[1]->selected, 0);
    EXPECT_EQ(list.compounds[2]->selected, 1);
    push({plat::step_click("Cancel")});
    // Cancel gives -1, which callers must tell apart from 0 for a confirmed choice.
    EXPECT_EQ(kb_select_compounds(&list, 1, "edit compound", 1), -1);
}

// The file brings a reference R2, a compound B that may already be present, and a new compound C,
// so one load covers replacing, appending and the question about the reference.
TEST_F(KbListTest, LoadingAddsReplacesAndOrders) {
    const std::string file = kb_file("kb.txt", {"R2", "B", "C"});
    // Add answer: B replaced in its slot, C appended; no reference question.
    KbCompoundList list;
    fill(&list, {"R", "A", "B"});
    const KbCompound* old_b = list.compounds[2].get();
    push({check([](DialogRecord* d) { EXPECT_EQ(forms_test::title(d), "Metabolites already exist"); }),
          plat::step_click("OK")});
    ASSERT_EQ(kb_load_compounds(nullptr, &list, 0, nullptr, nullptr, 0, file.c_str(), 600.0, 0.0), 0);
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"R", "A", "B", "R2", "C"}));
    // B keeps its position but is a new object, so pointers to the old compound must not be used
    // after a load.
    EXPECT_NE(list.compounds[2].get(), old_b);
    // With a reference required: the question, answered no.
    KbCompoundList second;
    fill(&second, {"R", "A"});
    // Two answers in the order of the questions: first add or replace, then whether the file's
    // reference takes over. After No, R2 is left out altogether and not added as an ordinary
    // compound.
    push({plat::step_click("OK"), plat::step_answer(plat::BoxResult::No)});
    ASSERT_EQ(kb_load_compounds(nullptr, &second, 0, nullptr, nullptr, 1, file.c_str(), 600.0, 0.0), 0);
    EXPECT_EQ(names_of(second), (std::vector<std::string>{"R", "A", "B", "C"}));
    EXPECT_EQ(shown().back().text, "Replace the already defined reference");
    // By names: an unknown name takes nothing, the others keep the names' order.
    KbCompoundList third;
    const std::vector<std::string> wanted = {"C", "X", "B"};
    // Nothing is queued, since a load by names into an empty list asks nothing here. R2 comes
    // along although it is not named, and it ends in slot 1, so after such a load the reference
    // must be found by its kind and not by its position.
    ASSERT_EQ(kb_load_compounds(nullptr, &third, 0, &wanted, nullptr, 1, file.c_str(), 600.0, 0.0), 0);
    EXPECT_EQ(names_of(third), (std::vector<std::string>{"C", "R2", "B"}));
    EXPECT_EQ(kinds_of(third), (std::vector<int>{1, 0, 1}));
}

TEST_F(KbListTest, FailuresKeepTheListExceptAfterReplace) {
    KbCompoundList list;
    fill(&list, {"R", "A"});
    push({plat::step_click("OK")});
    EXPECT_EQ(kb_load_compounds(nullptr, &list, 0, nullptr, nullptr, 0, dir_.file("none.txt").c_str(), 600.0, 0.0),
              -1);
    // When compounds are added, a failed read leaves the list as it was.
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"R", "A"}));
    // Replace with a window: the list is emptied before the read fails.
    settings_save_int(kKbAddOrReplaceKey, 1);
    // The stored setting 1 preselects replace, so a plain OK confirms it. Unlike the call before,
    // this one passes a window.
    push({plat::step_click("OK")});
    EXPECT_EQ(kb_load_compounds(&shell_, &list, 0, nullptr, nullptr, 0, dir_.file("none.txt").c_str(), 600.0, 0.0),
              -1);
    EXPECT_EQ(list.count, 0);
    // Too many compounds for the list: refused before anything changes.
    KbCompoundList full;
    for (int i = 0; i < kKbMaxCompounds; ++i) kb_append_compound(&full, named(("c" + std::to_string(i)).c_str()));
    // The setting is stored and would carry over from the step above; 0 goes back to adding.
    settings_save_int(kKbAddOrReplaceKey, 0);
    const std::string file = kb_file("new.txt", {"N1", "N2"});
    // The first answer confirms adding, the second closes the message about the limit.
    push({plat::step_click("OK"), ok()});
    // Neither N1 nor N2 is in the list, so both would need new slots beyond the 512. The load is
    // refused as a whole, not filled up as far as possible.
    EXPECT_EQ(kb_load_compounds(nullptr, &full, 0, nullptr, nullptr, 0, file.c_str(), 600.0, 0.0), -1);
    EXPECT_EQ(shown().back().text, "maximum of 512 compounds reached");
    EXPECT_EQ(full.count, kKbMaxCompounds);
    push({ok()});
    EXPECT_EQ(kb_append_compound(&full, named("one more")), -1);
}

// Follows a prediction file through writing, copying and reading. Each folder gets its own copy
// next to the knowledge base, which keeps a knowledge base movable together with its files.
TEST_F(KbListTest, StorageWithPredictionFiles) {
    std::filesystem::create_directories(dir_.file("a"));
    dir_.write("a/pred.txt", "predicted\n");
    KbCompoundList list;
    fill(&list, {"R", "A"});
    std::snprintf(list.compounds[1]->prediction_file, kKbTextSize, "%s", dir_.file("a/pred.txt").c_str());
    const std::string first = dir_.file("b/kb.txt");
    ASSERT_EQ(kb_write(&list, first.c_str()), 0);
    // The compound holds the full path in folder a, but the file stores only the bare name, and
    // the text itself is copied to folder b.
    EXPECT_NE(vexa_test::read_file(first).find("PREDICTION_FILE=\"pred.txt\"\n"), std::string::npos);
    EXPECT_EQ(vexa_test::read_file(dir_.file("b/pred.txt")), "predicted\n");
    const std::string copy = dir_.file("c/kb.txt");
    // The destination comes first, then the source.
    ASSERT_EQ(kb_copy(copy.c_str(), first.c_str()), 0);
    EXPECT_EQ(vexa_test::read_file(copy), vexa_test::read_file(first));
    EXPECT_EQ(vexa_test::read_file(dir_.file("c/pred.txt")), "predicted\n");
    KbCompounds read;
    ASSERT_EQ(kb_read_file(copy.c_str(), read, nullptr, 0, 600.0, 0.0), 2);
    // On reading, the bare name is joined to the folder of the file being read, so the copy refers
    // to c/pred.txt and not to the one in a or b.
    EXPECT_EQ(std::string(read[1]->prediction_file), dir_.file("c/pred.txt"));
    // A disk location's file is its path, read or not.
    DataLocation disk;
    std::snprintf(disk.file_name, kFileNameSize, "%s", dir_.file("nowhere.txt").c_str());
    std::string path;
    EXPECT_EQ(kb_read(&disk, &path), 0);
    EXPECT_EQ(path, dir_.file("nowhere.txt"));
    // The title is the file name without its folder.
    EXPECT_EQ(kb_location_title(&disk), "nowhere.txt");
    EXPECT_EQ(kb_sql_store(&disk, path.c_str()), 0);
    // A prediction file named with a folder is not followed.
    const std::string bad = dir_.write("d.txt", "METABOLITE = \"x\"\nPREDICTION_FILE=\"../a/pred.txt\"\nEND\n");
    push({ok()});
    // The compound is still loaded and counted; only its prediction file is dropped, with a
    // message. The bare names the writer stores never run into this rule.
    ASSERT_EQ(kb_read_file(bad.c_str(), read, nullptr, 0, 600.0, 0.0), 1);
    EXPECT_STREQ(read[0]->prediction_file, "");
    EXPECT_NE(shown().back().text.find("prediction file ../a/pred.txt ignored"), std::string::npos);
}

}  // namespace
