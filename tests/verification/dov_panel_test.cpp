// The result panel of the verification tool window: colours, navigation,
// verdict buttons, entry labels and the entry lists, run headless in a
// started Zanthe window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dov_window_fixture.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "vuvod/SampleRack.h"
#include "toolkit/WShell.h"
#include "verification/dov_common.h"
#include "verification/dov_menus.h"
#include "verification/dov_panel.h"
#include "verification/dov_util.h"
#include "viewer/Viewer_panel.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_window.h"

namespace {

using dov_window_test::panel_rack;

// Fixture for tests whose body runs inside a started tool window. SetUp writes the spectrum files
// and fill turns them into entries, so entries[i], paths_[i] and entry number i + 1 belong
// together.
class DovPanelTest : public dov_window_test::ToolWindowTest {
protected:
    // Three 1D spectra on disk with the given codes as the tool's entries.
    void fill(DovState* s, const std::vector<std::string>& codes) {
        // codes may hold at most three strings, because paths_ is indexed without a check. Only
        // the fields set below change; others, such as external_verdict, keep what they had.
        // Verdict 3 is a start value that yields no verdict text.
        s->entry_count = static_cast<int>(codes.size());
        for (std::size_t i = 0; i < codes.size(); ++i) {
            DovResultEntry& e = s->entries[i];
            e.number = static_cast<int>(i) + 1;
            e.spectrum = paths_[i];
            e.structure_code = codes[i];
            e.verdict = e.overall_verdict = 3;
        }
    }
    void SetUp() override {
        ToolWindowTest::SetUp();
        for (const char* n : {"e1", "e2", "e3"})
            paths_.push_back(viewer_test::write_1d(dir_.file(n), 1024, 400.0, 10.0, 10.0, {{5.0, 1.0e6}}));
    }
    std::vector<std::string> paths_;
};

TEST_F(DovPanelTest, NextAndPreviousFollowModeAndKeptFragments) {
    // An ASSERT inside the lambda leaves only the lambda, not the test function, so the rest of
    // run_in still runs.
    run_in(kDovModeZanthe, [&](ShellRecord* w) {
        DovState* s = dov_state_of(w);
        ASSERT_NE(s, nullptr);
        fill(s, {"A1 B1", "A1 B2", "A11 B2"});
        // Starting on the last entry makes both steps wrap: 3 forward gives 1, and 1 backward
        // gives 3 again.
        s->current_number = 3;
        EXPECT_EQ(dov_step_entry(w, 1), 0);
        EXPECT_EQ(s->current_number, 1);
        EXPECT_EQ(dov_step_entry(w, -1), 0);
        EXPECT_EQ(s->current_number, 3);
        // No entry with "+": the same entry is shown again.
        s->navigation_mode = 1;
        // The result is 0 although the number stays at 3, so 0 does not mean that the entry
        // changed.
        EXPECT_EQ(dov_step_entry(w, 1), 0);
        EXPECT_EQ(s->current_number, 3);
        s->navigation_mode = 0;
        struct Case {
            std::vector<std::string> kept;
            int from, direction, result, to;
        };
        // Fragments are compared as whole words, and an entry must hold every kept one. From 3
        // forward, entry 1 (A1 B1) lacks B2 and entry 2 fits. From 2 backward, 1 and 3 fail, since
        // A11 is not A1, and the search ends on 2 with success. If nothing fits, the result is -1
        // and the number stays.
        const Case cases[] = {
            {{"A1", "B2"}, 3, 1, 0, 2},   // only entry 2 holds both words
            {{"A1", "B2"}, 2, -1, 0, 2},  // round the list back to itself
            {{"A", "B2"}, 1, 1, -1, 1},   // A is no word of A1: none qualifies
        };
        for (const Case& c : cases) {
            s->kept_fragments = c.kept;
            s->current_number = c.from;
            EXPECT_EQ(dov_step_entry(w, c.direction), c.result) << c.kept[0];
            EXPECT_EQ(s->current_number, c.to) << c.kept[0];
        }
        // Busy: nothing moves.
        s->kept_fragments.clear();
        // The kept fragments are cleared first, so the refusal can only come from busy; otherwise
        // the step from 1 would reach 2.
        s->busy = 1;
        EXPECT_EQ(dov_step_entry(w, 1), -1);
        EXPECT_EQ(s->current_number, 1);
        s->busy = 0;
    });
}

TEST_F(DovPanelTest, VerdictButtonColoursTheCellAndLabelsTheEntry) {
    run_in(kDovModeZanthe, [&](ShellRecord* w) {
        DovState* s = dov_state_of(w);
        ASSERT_NE(s, nullptr);
        fill(s, {"A1 B1", "A1 B2", "A2 B2"});
        // With verification alone each cell has one colour, which is the state the first half of
        // the test checks.
        s->calculation_modes = kCalcVerify;
        const int id = dov_build_result_panel(w);
        SampleRack* rack = panel_rack(id);
        ASSERT_NE(rack, nullptr);
        EXPECT_EQ(dov_window_test::panel_title(id), "Zanthe result panel");
        EXPECT_EQ(rack->colour_count, 1);
        // Entry number 2 is index 1 in entries, result_verdicts and the rack positions checked
        // below.
        s->current_number = 2;
        dov_show_current_entry(w);
        // The verdict shows at once: the panel is asked to repaint.
        plat::run_until_idle();
        const plat::Window area = rack->container->window->drawing_child;
        // The idle run must have drained earlier paint requests; otherwise the pending paint found
        // after the button call would prove nothing.
        ASSERT_FALSE(plat::paint_pending(area));
        // The callback is called directly and takes its window from the second argument; the
        // widget and the call data are null.
        dov_set_negative_cb(nullptr, w, nullptr);
        EXPECT_TRUE(plat::paint_pending(area));
        // The negative button stores verdict 0 in two places, the entry and the separate
        // result_verdicts array, and both must agree.
        EXPECT_EQ(s->entries[1].verdict, 0);
        EXPECT_EQ(s->result_verdicts[1], 0);
        EXPECT_EQ(rack->positions[1].colours[0], tool_window_verdict_colour(0));
        // The neighbouring cell still has the colour of the start verdict 3, so only the current
        // entry was recoloured.
        EXPECT_EQ(rack->positions[0].colours[0], tool_window_verdict_colour(3));
        EXPECT_EQ(dov_entry_result_text(s, 2), "not verified    ");
        // External results: two colours per cell, the external one first.
        s->calculation_modes |= kCalcExternal;
        s->entries[1].external_verdict = 1;
        // The panel is built again for the added mode, so the rack is looked up anew by the new id
        // instead of using the earlier pointer.
        rack = panel_rack(dov_build_result_panel(w));
        ASSERT_NE(rack, nullptr);
        EXPECT_EQ(rack->colour_count, 2);
        EXPECT_EQ(rack->positions[1].colours[0], tool_window_verdict_colour(1));
        EXPECT_EQ(rack->positions[1].colours[1], tool_window_verdict_colour(0));
        model_close_panels_of_kind(-1);
    });
}

TEST(DovPanelTexts, ResultTextsAndFieldSplit) {
    DovState s;
    ASSERT_EQ(dov_state_init(&s, 1), 0);
    s.entry_count = 1;
    struct Case {
        int modes, own, overall, external;
        const char* text;
    };
    // Without kCalcDov the entry's own verdict decides: own 1 with overall 0 gives "verified".
    // With kCalcDov the overall verdict decides: own 0 with overall 1 gives the same text. Own
    // verdicts 3 and 4 give no text. kCalcExternal appends its part, where 0 shows as (-) and 7 as
    // (error). The trailing blanks belong to the expected strings.
    const Case cases[] = {
        {0, 1, 0, 0, "verified   "},
        {0, 2, 1, 0, "unclear   "},
        {0, 3, 1, 0, ""},
        {0, 4, 1, 0, ""},
        {0, -1, 1, 0, "not verified    "},
        {kCalcDov, 0, 1, 0, "verified   "},
        {kCalcExternal, 1, 0, 0, "verified   extern results: (-) "},
        {kCalcExternal, 3, 0, 7, "extern results: (error) "},
    };
    for (const Case& c : cases) {
        s.calculation_modes = c.modes;
        s.entries[0].verdict = c.own;
        s.entries[0].overall_verdict = c.overall;
        s.entries[0].external_verdict = c.external;
        EXPECT_EQ(dov_entry_result_text(&s, 1), c.text) << c.own;
    }
    // Entry numbers start at 1, so 0 names no entry and gives an empty text.
    EXPECT_EQ(dov_entry_result_text(&s, 0), "");
    struct Split {
        const char* value;
        const char* directory;
        const char* file;
    };
    // The split is at the last separator of either kind, and the separator stays with the file
    // part. With no separator, or only one at the very start, the whole value becomes the
    // directory and the file part is empty.
    const Split splits[] = {
        {"C:\\a\\b/c.txt", "C:\\a\\b", "/c.txt"},
        {"/a/b\\c.txt", "/a/b", "\\c.txt"},
        {"c.txt", "c.txt", ""},
        {"/c.txt", "/c.txt", ""},
    };
    for (const Split& c : splits) {
        std::string d, f;
        dov_split_dir_file(c.value, &d, &f);
        EXPECT_EQ(d, c.directory) << c.value;
        EXPECT_EQ(f, c.file) << c.value;
    }
}

// The result panel and the pattern panel opened with it both start at
// 10,10; neither may hide the other.
TEST_F(DovPanelTest, ResultAndPatternPanelsDoNotOverlap) {
    run_in(kDovModeZanthe, [&](ShellRecord* w) {
        DovState* s = dov_state_of(w);
        ASSERT_NE(s, nullptr);
        fill(s, {"A1 B1", "A1 B2", "A2 B2"});
        s->calculation_modes = kCalcVerify;
        s->current_number = 1;
        dov_show_current_entry(w);
        ASSERT_NE(shell_viewer_state(w)->current, nullptr);
        Pattern t{};
        std::snprintf(t.name, sizeof t.name, "A1");
        t.dim = 2;
        ASSERT_EQ(pattern_pool_add(pattern_new(&t)), 1);
        ASSERT_GE(dov_build_result_panel(w), 0);
        // Pending window work is finished before the rectangles are read.
        plat::run_until_idle();
        std::vector<plat::WinRect> rects;
        // Unused slots have a null panel, so that test must come before the slot's window is
        // reached.
        for (const PanelSlot& slot : panel_slots)
            if (slot.panel && (slot.kind == kPanelDovResult || slot.kind == kPanelPattern))
                rects.push_back(plat::window_rect(slot.panel->window->window));
        ASSERT_EQ(rects.size(), 2u);
        const plat::WinRect& a = rects[0];
        const plat::WinRect& b = rects[1];
        // Two rectangles are apart if one ends before the other begins in x or in y. Touching
        // edges count as apart: x 10 with width 200 leaves x 210 free.
        EXPECT_TRUE(a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y)
            << a.x << "," << a.y << " " << a.width << "x" << a.height << " and " << b.x << "," << b.y << " "
            << b.width << "x" << b.height;
        // At least one panel must still be at x 10, so the overlap is not avoided by moving both
        // away.
        EXPECT_EQ(std::min(a.x, b.x), 10);
        model_close_panels_of_kind(-1);
        // The pattern was put into the pool by hand, so the pool is emptied here as well as the
        // panels.
        pattern_pool_clear();
    });
}

TEST_F(DovPanelTest, ClickedEntryReplacesTheShownSpectrum) {
    run_in(kDovModeZanthe, [&](ShellRecord* w) {
        DovState* s = dov_state_of(w);
        ViewerState* vs = shell_viewer_state(w);
        ASSERT_NE(s, nullptr);
        fill(s, {"A1 B1", "A1 B2", "A2 B2"});
        s->current_number = 1;
        dov_show_current_entry(w);
        ASSERT_GE(vs->object_count, 1);
        dov_show_selected_entries(w, {paths_[2]}, paths_[2].c_str());
        // Names are gathered from every data set of every object. Comparing the whole list shows
        // both that the first spectrum is gone and that the new one appears just once.
        std::vector<std::string> shown;
        for (int k = 0; k < vs->object_count; ++k)
            for (int d = 0; d < vs->objects[k]->data_set_count; ++d)
                shown.emplace_back(data_set_name(vs->objects[k].get(), d));
        EXPECT_EQ(shown, std::vector<std::string>{paths_[2]});
        // The current number follows the chosen path: paths_[2] is entry 3.
        EXPECT_EQ(s->current_number, 3);
    });
}

TEST_F(DovPanelTest, CorrectionList) {
    run_in(kDovModeZanthe, [&](ShellRecord* w) {
        DovState* s = dov_state_of(w);
        ASSERT_NE(s, nullptr);
        fill(s, {"A1 B1", "A1 B2", "A2 B2"});
        // The groups are built after fill, when the state already holds the codes.
        ASSERT_EQ(dov_build_structcode_groups(s), 0);
        std::vector<std::string> found;
        EXPECT_EQ(dov_select_spectra_for_correction(w, "C7", &found), 0);
        EXPECT_TRUE(found.empty());
        // The result is the number of matches, and the paths come in entry order. B2 is in entries
        // 2 and 3; "A1 B2" needs both words and leaves only entry 2.
        EXPECT_EQ(dov_select_spectra_for_correction(w, "B2", &found), 2);
        EXPECT_EQ(found, (std::vector<std::string>{paths_[1], paths_[2]}));
        EXPECT_EQ(dov_select_spectra_for_correction(w, "A1 B2", &found), 1);
        EXPECT_TRUE(model_panel_of_kind_open(kPanelFragment));
        // The panel of the successful call is closed first, so the last check can show that the
        // failed call opened none.
        model_close_panels_of_kind(-1);
        // The answer to the message box must be queued before the call that shows it.
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        dov_force_colour_failure(1);
        EXPECT_EQ(dov_select_spectra_for_correction(w, "B2", &found), -1);
        dov_force_colour_failure(0);
        EXPECT_EQ(shown().back().text, "out of memory");
        EXPECT_FALSE(model_panel_of_kind_open(kPanelFragment));
    });
}

// The input file's exclusion regions go with every shown spectrum; display
// bit 16 switches their display on.
TEST_F(DovPanelTest, ShownSpectraTakeTheExclusionRegions) {
    run_in(kDovModeZanthe, [&](ShellRecord* w) {
        DovState* s = dov_state_of(w);
        ViewerState* vs = shell_viewer_state(w);
        ASSERT_NE(s, nullptr);
        fill(s, {"A1 B1", "A1 B2", "A2 B2"});
        s->current_number = 1;
        dov_show_current_entry(w);
        ASSERT_GE(vs->object_count, 1);
        // With no exclusions in the state, the shown object gets an empty list.
        EXPECT_TRUE(vs->current->region_bars.empty());  // none in the state
        s->exclusion_count = 2;
        s->exclusions[0] = {4.9f, 4.6f, 0.0f, 0.0f};
        s->exclusions[1] = {1.2f, 1.0f, 0.0f, 0.0f};
        // The regions are handed over in both passes; only the switch depends on the display flag.
        for (int display : {0, kDisplayExclusions}) {
            s->display_flags = display;
            dov_show_selected_entries(w, {paths_[1]}, paths_[1].c_str());
            ViewerObject* o = nullptr;
            for (int k = 0; k < vs->object_count; ++k)
                if (data_set_name(vs->objects[k].get(), 0) == paths_[1]) o = vs->objects[k].get();
            ASSERT_NE(o, nullptr);
            // The exclusions are laid end to end, four floats each, in the order of the state.
            EXPECT_EQ(o->region_bars, (std::vector<float>{4.9f, 4.6f, 0.0f, 0.0f, 1.2f, 1.0f, 0.0f, 0.0f}));
            EXPECT_EQ(o->region_bar_switch, display ? 1 : 0);
            // Another spectrum takes its place, so the next pass has to show paths_[1] anew under
            // the changed flag.
            dov_show_selected_entries(w, {paths_[0]}, paths_[0].c_str());
        }
    });
}

}  // namespace
