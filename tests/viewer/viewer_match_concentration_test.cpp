// The concentration commands of the match result popups in a started
// headless viewer: the scaffold concentration from the explored matched
// areas and the compound concentration from a clicked multiplet.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../forms/form_layout_check.h"
#include "../forms/form_script_steps.h"
#include "data/multiplet_records.h"
#include "demo_data.h"
#include "platform/win_inject.h"
#include "toolkit/settings_store.h"
#include "viewer_match_panel_fixture.h"
#include "vuvod/match_concentration.h"
#include "vuvod/match_panel_ops.h"
#include "vuvod/match_run.h"

namespace {

namespace fs = std::filesystem;
using match_panel_test::MatchPanelTest;

plat::ScriptStep mc_run(std::function<void()> f) {
    return plat::step_run([f](const plat::ScriptContext&) { f(); });
}

class MatchConcentrationTest : public MatchPanelTest {
protected:
    void SetUp() override {
        MatchPanelTest::SetUp();
        match_set_current_result_panel(-1);
        ASSERT_EQ(vexa_demo::write_examples(dir_.path()), 0);
        spectrum_ = dir_.file(vexa_demo::kExample1d);
    }
    // A left click at column x of the object (window pixels, y up).
    static std::vector<plat::ScriptStep> click_at(ShellRecord* w, int x, int y) {
        const plat::Window area = w->drawing_child;
        const int h = plat::client_rect(area).height;
        return {mc_run([=] { plat::inject_button_at(area, x, h - y, plat::kButtonLeft, true); }),
                mc_run([=] { plat::inject_button_at(area, x, h - y, plat::kButtonLeft, false); })};
    }
    // The object's run: the one spectrum, a stored concentration.
    static MatchRun* object_run(ViewerObject* o, const std::string& path, double concentration) {
        o->match_run = match_panel_test::make_match_run({path}, {0.2f});
        MatchRun* run = o->match_run.get();
        EXPECT_EQ(match_run_alloc_lists(run), 1);
        run->concentrations[0] = concentration;
        run->method = kMatchConstant;
        return run;
    }
    std::string spectrum_;
};

TEST_F(MatchConcentrationTest, CompoundConcentrationFromAClickedMultiplet) {
    with_viewer([&](ShellRecord* w) {
        load(w, {spectrum_});
        ViewerState* s = shell_viewer_state(w);
        ViewerObject* o = s->current;
        ASSERT_NE(o, nullptr);
        // Without multiplets.
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        calc_compound_concentration(nullptr, w, nullptr);
        EXPECT_TRUE(box_with("no multiplets available"));

        // One multiplet of two peaks at the middle of the shown region.
        const Region& r = *object_data_region(o, 0);
        const GrRect& rect = *object_data_rect(o, 0);
        const int centre = (r.first_col + r.last_col) / 2;
        std::vector<PeakRecord> peaks(2);
        peaks[0].w2 = static_cast<float>(centre - 2);
        peaks[1].w2 = static_cast<float>(centre + 2);
        peaks[0].volume = 30.0;
        peaks[1].volume = 10.0;
        set_peak_list(o, 0, peaks);
        Multiplet m;
        m.n_peaks = 2;
        m.peak_index = {0, 1};
        m.s = std::make_shared<std::vector<float>>(std::vector<float>{peaks[0].w2, peaks[1].w2});
        m.center = static_cast<float>(centre);
        multiplet_list_ref(o, 0)->push_back(m);
        const int x = rect.x + rect.w / 2, y = rect.y + rect.h / 2;
        MatchRun* run = object_run(o, object_data_header(o, 0)->path, 4.0);
        const std::string table = dir_.file("verification.txt");
        std::snprintf(run->result_file, sizeof run->result_file, "%s", table.c_str());

        // A click far from it.
        for (const plat::ScriptStep& st : click_at(w, rect.x + 2, y)) plat::script_push(st);
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        calc_compound_concentration(nullptr, w, nullptr);
        EXPECT_TRUE(box_with("move closer to an existing multiplet"));
        EXPECT_EQ(run->mixture_counts[0], 0);

        // At the multiplet: 2 protons, factor 3.
        settings_save("new_verif_comp_conc", "%F %d", 3.0, 2);
        for (const plat::ScriptStep& st : click_at(w, x, y)) plat::script_push(st);
        plat::script_push(plat::step_click("OK"));
        calc_compound_concentration(nullptr, w, nullptr);
        EXPECT_DOUBLE_EQ(run->values[0], 40.0 * 3.0 / 2.0 / 4.0);
        EXPECT_EQ(run->ext_values_a[0], 2);
        EXPECT_FLOAT_EQ(run->intensity[0], 1.0f);
        EXPECT_FLOAT_EQ(run->lineshape[0], 1.0f);
        EXPECT_EQ(run->mixture_counts[0], 1);
        float shift = 0.0f;
        std::memcpy(&shift, &run->ext_values_b[0], sizeof shift);
        EXPECT_NEAR(shift, 5.0f, 0.05f);
        EXPECT_TRUE(fs::exists(table));

        // A stored concentration of 0 keeps the verified one.
        run->concentrations[0] = 0.0;
        run->values[0] = 7.0;
        for (const plat::ScriptStep& st : click_at(w, x, y)) plat::script_push(st);
        plat::script_push(plat::step_click("OK"));
        calc_compound_concentration(nullptr, w, nullptr);
        EXPECT_DOUBLE_EQ(run->values[0], 7.0);
        EXPECT_EQ(run->ext_values_a[0], 2);
        EXPECT_EQ(s->command_state, 0);
    });
}

TEST_F(MatchConcentrationTest, ScaffoldConcentrationOfTheMatchedAreas) {
    with_viewer([&](ShellRecord* w) {
        load(w, {spectrum_, spectrum_});
        ViewerState* s = shell_viewer_state(w);
        ViewerObject* o = s->current;
        ASSERT_NE(o, nullptr);
        ASSERT_GE(o->data_set_count, 2);
        const char* name = data_set_name(o, 1);
        MatchRun* run = object_run(o, name, 0.0);
        run->method = kMatchSubSpectra;
        // One matched area around the line at 3.80 ppm, the reference at
        // 0 ppm (a fifth of its height).
        const SpectrumHeader* h = object_data_header(o, 1);
        const auto point = [&](float ppm) {
            return static_cast<int>((h->low_edge[1] + h->width[1] - ppm) / h->step[1]);
        };
        run->region_counts[0] = 1;
        run->master_regions[0] = Region{1, 1, point(3.85f), point(3.75f)};
        run->ref_signal_ppm = 0.0f;
        run->user_factor = 1.0;
        const int panel = model_show_match_result_panel(w, nullptr, "master", "Match result panel", run, 0.75f,
                                                         0.5f, 0, 1, 0, 0.0f, 0, nullptr);
        ASSERT_GT(panel, 0);
        match_set_current_result_panel(panel);
        // The explorer ends on ESC; one area: no list, no factor form.
        const auto explore = [&](std::vector<plat::ScriptStep> then) {
            plat::script_push(mc_run([] { plat::inject_char(27); }));
            for (const plat::ScriptStep& st : then) plat::script_push(st);
            calc_scaffold_concentration(nullptr, w, nullptr);
            EXPECT_EQ(s->command_state, 0);
            return run->concentrations[0];
        };
        const double once = explore({});
        // The line at 3.80 ppm is five times as high as the reference.
        EXPECT_GT(once, 1.0);
        run->user_factor = 2.0;
        EXPECT_NEAR(explore({}), 2.0 * once, 1e-3 * once);
        // A factor of 0 brings the form.
        run->user_factor = 0.0;
        bool asked = false;
        explore({forms_test::check([&](DialogRecord* d) { asked = forms_test::title(d) == "Calculate concentration"; }),
                 plat::step_click("OK")});
        EXPECT_TRUE(asked);
        EXPECT_EQ(run->concentrations[0], 0.0);

        // Two areas: the user picks the second (the line at 2.30 ppm, 0.6
        // times the first one's height) from the list.
        run->user_factor = 1.0;
        run->region_counts[0] = 2;
        run->master_regions[1] = Region{1, 1, point(2.35f), point(2.25f)};
        std::vector<std::string> lines;
        const double second =
            explore({forms_test::check_list([&](const plat::ScriptContext& c) { lines = forms_test::list_lines(c); }),
                     plat::step_click_line(1), plat::step_click("OK")});
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[1].find("    2.35     2.25   "), std::string::npos) << lines[1];
        EXPECT_NEAR(second, 0.6 * once, 0.06 * once);
    });
}

}  // namespace
