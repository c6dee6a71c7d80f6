// The result settings form, saving and discarding the results of match
// runs, and the check list over match entries.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../forms/form_layout_check.h"
#include "../forms/form_script_steps.h"
#include "../forms/forms_fixture.h"
#include "match_fixture.h"
#include "forms/edit_lib_1.h"
#include "toolkit/WMenu.h"
#include "toolkit/settings_store.h"
#include "vuvod/match_files.h"
#include "vuvod/match_forms.h"
#include "vuvod/match_panel_ops.h"
#include "vuvod/match_run.h"

namespace {

using forms_test::checked_choice;
using forms_test::push;
using forms_test::retype;
using form_layout::ok;
using form_layout::pick;
using match_test::MatchTest;

// Steps pushed before a call are used up in order by the form that the call opens, so each test
// has to queue its answers first. The run handed out by scored_run belongs to the test, and the
// functions under test get it as a raw pointer.
class MatchPanelOpsTest : public MatchTest {
protected:
    // A run of three references scored 0.9, 0.6 and 0.3.
    std::unique_ptr<MatchRun> scored_run() {
        auto run = match_test::make_run({"/d/a/1r", "/d/b/1r", "/d/c/1r"});
        const float scores[] = {0.9f, 0.6f, 0.3f};
        // Both score columns get the same value, so an entry's mean equals either score and a
        // cut-off picks the same entries whichever of them is compared.
        for (int i = 0; i < 3; ++i) run->intensity[i] = run->lineshape[i] = scores[i];
        return run;
    }
    // A file that cannot be opened gives an empty text. A search for something that must be absent
    // would then pass by itself, so a test should also look for something that must be present.
    static std::string read(const std::string& path) {
        std::string text;
        if (std::FILE* f = std::fopen(path.c_str(), "r")) {
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
            std::fclose(f);
        }
        return text;
    }
};

// The first round enters 50 for both values, which is refused because green must be strictly
// greater. The second round retypes only field 0, so the yellow result of 0.5 also shows that the
// form kept the 50 typed before. Percentages come back as fractions: 80 becomes 0.8.
TEST_F(MatchPanelOpsTest, EqualThresholdsBringTheFormBackUntilGreenIsAboveYellow) {
    float green = 0.0f, yellow = 0.0f;
    push(form_steps::joined({retype(0, "50"), retype(1, "50"), {ok()}}));
    push(form_steps::joined({retype(0, "80"), {ok()}}));
    EXPECT_EQ(match_settings(&green, &yellow, nullptr, nullptr, nullptr, 10, nullptr, nullptr, {}, 0, 0, nullptr), 0);
    EXPECT_TRUE(shown_with("threshold green / yellow must be greater than\nthreshold yellow /red"));
    EXPECT_FLOAT_EQ(green, 0.8f);
    EXPECT_FLOAT_EQ(yellow, 0.5f);
    // The thresholds are remembered for the next form.
    float g2 = 0.0f, y2 = 0.0f;
    // The fresh variables start at 0, so 0.8 can only come from the store. A load result of 0
    // means the record was found.
    ASSERT_EQ(settings_load("match_thresholds", "%f %f", &g2, &y2), 0);
    EXPECT_FLOAT_EQ(g2, 0.8f);
}

TEST_F(MatchPanelOpsTest, DiscardModesHandBackThresholdOrKeepCount) {
    struct Case {
        int choice;
        float threshold;
        int keep;
    };
    // Every case types 40 and 3 into the same two fields, and the choice alone decides what comes
    // back: choice 1 gives 40 / 100 = 0.4 and no count, choice 2 gives the count 3 and no
    // threshold, and choice 0 gives neither.
    for (const Case& c : {Case{1, 0.4f, 0}, Case{2, 0.0f, 3}, Case{0, 0.0f, 0}}) {
        SCOPED_TRACE(c.choice);
        float green = 0.0f, yellow = 0.0f, threshold = 0.0f;
        int mode = 3, keep = 0;  // a list mode the form does not offer: it opens at "no discard"
        // The check has to come before the pick, or it would see the new choice instead of the one
        // the form opened with.
        push({forms_test::check([](DialogRecord* d) { EXPECT_EQ(checked_choice(d, 2), 0); }), pick(2, c.choice)});
        push(form_steps::joined({retype(3, "40"), retype(4, "3"), {ok()}}));
        ASSERT_EQ(match_settings(&green, &yellow, &mode, &threshold, &keep, 10, nullptr, nullptr, {}, 0, 0, nullptr), 0);
        EXPECT_EQ(mode, c.choice);
        EXPECT_FLOAT_EQ(threshold, c.threshold);
        EXPECT_EQ(keep, c.keep);
    }
}

TEST_F(MatchPanelOpsTest, CancelledSettingsStoreNothing) {
    float green = 0.0f, yellow = 0.0f;
    push({form_layout::cancel()});
    EXPECT_EQ(match_settings(&green, &yellow, nullptr, nullptr, nullptr, 10, nullptr, nullptr, {}, 0, 0, nullptr), -1);
    float g = 0.0f, y = 0.0f;
    // A non-zero load means there is no stored record, so cancelling must leave before the
    // thresholds are written.
    EXPECT_NE(settings_load("match_thresholds", "%f %f", &g, &y), 0);
}

TEST_F(MatchPanelOpsTest, SavingWritesThePassingResultsAndLeavesTheRunsWhole) {
    auto run = scored_run();
    MatchRun* runs[] = {run.get()};
    const char* masters[] = {"/d/master/1r"};
    const std::string file = root() + "/saved.prot";
    // With a cut-off of 0.5 the scores 0.9 and 0.6 pass and 0.3 does not, so the third name must
    // be missing from the file.
    ASSERT_EQ(save_match_results(masters, runs, 1, file.c_str(), 0.5f, 0), 0);
    const std::string text = read(file);
    EXPECT_NE(text.find("/d/a/1r"), std::string::npos);
    EXPECT_NE(text.find("/d/b/1r"), std::string::npos);
    EXPECT_EQ(text.find("/d/c/1r"), std::string::npos);
    // The panel's run keeps all three results in their order.
    EXPECT_EQ(run->count, 3);
    // Filtering for the file must not shorten or reorder the run that the panel still shows, so
    // the entry that failed the cut-off is the one checked here.
    EXPECT_STREQ(run->names[2], "/d/c/1r");
    EXPECT_FLOAT_EQ(run->intensity[2], 0.3f);
    // Read back: one run of the two passing results.
    std::vector<std::string> paths;
    std::vector<std::unique_ptr<MatchRun>> back;
    ASSERT_EQ(read_match_results(&paths, &back, 8, file.c_str(), nullptr), 1);
    ASSERT_EQ(back.size(), 1u);
    // The count is taken anew from the name list, so the check below does not depend on a count
    // set while reading.
    match_count_spectra(back[0].get());
    EXPECT_EQ(back[0]->count, 2);
}

TEST_F(MatchPanelOpsTest, UnwritableTargetReportsTheFileAndChangesNothing) {
    auto run = scored_run();
    MatchRun* runs[] = {run.get()};
    // The parent folder does not exist, so the file cannot be created.
    const std::string file = root() + "/no such folder/saved.prot";
    EXPECT_EQ(save_match_results(nullptr, runs, 1, file.c_str(), 0.0f, 0), -1);
    EXPECT_TRUE(shown_with("error writing match results to file"));
    EXPECT_TRUE(shown_with(file));
    EXPECT_EQ(run->count, 3);
}

TEST_F(MatchPanelOpsTest, DiscardRemovesTheTickedEntriesOnly) {
    auto run = scored_run();
    std::vector<std::string> removed;
    // Nothing ticked: nothing removed.
    push({forms_test::check([](DialogRecord* d) {
              EXPECT_EQ(forms_test::title(d), "Discard matches (will be removed)");
              for (int i = 0; i < 3; ++i) EXPECT_EQ(std::string(forms_test::field(d, i).label).find("DELETED"), std::string::npos);
          }),
          ok()});
    // A confirmed form with nothing ticked returns 0, the number removed, which callers can tell
    // apart from the -1 of a cancelled one.
    EXPECT_EQ(discard_matches(run.get(), &removed), 0);
    EXPECT_EQ(run->count, 3);
    EXPECT_TRUE(removed.empty());
    // The second ticked: it goes, the rest keep their order and scores.
    push({form_layout::toggle(1), ok()});
    EXPECT_EQ(discard_matches(run.get(), &removed), 1);
    EXPECT_EQ(run->count, 2);
    EXPECT_STREQ(run->names[0], "/d/a/1r");
    EXPECT_STREQ(run->names[1], "/d/c/1r");
    // Closing the gap must also move the terminating null up, because the name list is read up to
    // its first null.
    EXPECT_EQ(run->names[2], nullptr);
    EXPECT_FLOAT_EQ(run->intensity[1], 0.3f);
    EXPECT_EQ(removed, std::vector<std::string>{"/d/b/1r"});
    // Cancel: -1, the run as it was.
    push({form_layout::cancel()});
    EXPECT_EQ(discard_matches(run.get(), &removed), -1);
    EXPECT_EQ(run->count, 2);
}

TEST_F(MatchPanelOpsTest, CheckListShowsKeptEntriesClearedAndMarksTheTicked) {
    const char* names[] = {"a", "b", nullptr};
    const float a[] = {0.5f, 0.25f}, b[] = {0.75f, 1.0f};
    // A mark of 1 means the entry is kept and its box is clear; 0 means it is removed and its box
    // is ticked. The boxes are therefore the inverse of the marks.
    int marks[] = {1, 1};
    push({forms_test::check([](DialogRecord* d) {
              // Searching backwards from position 0 can only match at the start, so this tests
              // that the label begins with the name.
              EXPECT_EQ(std::string(forms_test::field(d, 0).label).rfind("a ", 0), 0u);
              EXPECT_NE(std::string(forms_test::field(d, 0).label).find("0.500  0.750"), std::string::npos);
              for (int i = 0; i < 2; ++i) EXPECT_FALSE(plat::button_checked(d->controls[static_cast<std::size_t>(i)]));
          }),
          ok()});
    EXPECT_EQ(match_select_entries("t", "DELETED", names, a, b, marks, 2, kSelectCheckBoxes), 1);
    EXPECT_EQ(marks[0], 1);
    EXPECT_EQ(marks[1], 1);
    // A removed entry shows ticked with the suffix and stays marked 0.
    marks[1] = 0;
    push({forms_test::check([](DialogRecord* d) {
              EXPECT_NE(std::string(forms_test::field(d, 1).label).find("DELETED"), std::string::npos);
              EXPECT_TRUE(plat::button_checked(d->controls[1]));
          }),
          ok()});
    EXPECT_EQ(match_select_entries("t", "DELETED", names, a, b, marks, 2, kSelectCheckBoxes), 1);
    EXPECT_EQ(marks[1], 0);
    push({form_layout::cancel()});
    // Cancel returns 0 and OK returns 1 here, unlike discard_matches, where 0 is a confirmed form
    // without removals.
    EXPECT_EQ(match_select_entries("t", "DELETED", names, a, b, marks, 2, kSelectCheckBoxes), 0);
}

TEST_F(MatchPanelOpsTest, PopupTablesFollowTheMethod) {
    MatchRun run;
    // The record is never allocated: the lookup needs no buffers for these methods, only the
    // method field.
    run.method = kMatchSubSpectra;
    const MenuEntry* t = match_popup_for_method(&run);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t[0].label, "calc concentration ");
    EXPECT_STREQ(t[2].label, "PERCH tools      ");
    // A null label ends the table, so this method has three entries. The trailing blanks in the
    // labels are part of the compared text.
    EXPECT_EQ(t[3].label, nullptr);
    run.method = kMatchConstant;
    t = match_popup_for_method(&run);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t[2].label, "Dodad ovedu      ");
    EXPECT_STREQ(t[3].label, "Calc concentrations ");
    run.method = kMatchPositional;
    EXPECT_EQ(match_popup_for_method(&run), nullptr);
}

}  // namespace
