// Profiling runs over a generated data tree: the headless run and its
// values, every refusal of the run, the Profile command with its wizard.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "forms/edit_lib_DAvured.h"
#include "forms/forms_register.h"
#include "profiling/DAvuredViewer.h"
#include "profiling/MvIdentify.h"
#include "profiling/MvRun.h"
#include "profiling/MvSetup.h"
#include "profiling/MvState.h"
#include "profiling/mv_run_fixture.h"
#include "toolkit/WDialog.h"
#include "toolkit/unbuilt.h"
#include "vuvod/match_run.h"

namespace {

using forms_test::check;
using forms_test::ctrl_click;
using forms_test::push;
using mv_run_test::kMixtures;
using mv_run_test::MvRunTest;

double relative(ProfilingState* s, int i, int j) { return mv_cell(s, i, j)->blocks[kQuantArea].relative; }

TEST_F(MvRunTest, HeadlessRunGivesTheGeneratedRatios) {
    ProfilingState* s = mv_window_state_set(viewer_.get(), std::make_unique<ProfilingState>());
    prepare(s, write_mixtures(), write_kb());
    ASSERT_EQ(mv_run(&shell_, s), 0);
    ASSERT_EQ(s->compounds.count, 3);
    EXPECT_STREQ(s->compounds.compounds[0]->name, "REF");
    EXPECT_EQ(s->scaling, 1);  // runs without questions scale by the reference compounds
    for (std::size_t k = 0; k < kMixtures.size(); ++k) {
        const int i = static_cast<int>(k);
        EXPECT_NEAR(relative(s, i, 0), 1.0, 1e-12);
        EXPECT_NEAR(relative(s, i, 1), kMixtures[k].a, 0.02 * kMixtures[k].a) << k;
        EXPECT_NEAR(relative(s, i, 2), kMixtures[k].b, 0.02 * kMixtures[k].b) << k;
        // Identification off: every cell "mixture not tested".
        for (int j = 0; j < 3; ++j) EXPECT_EQ(mv_cell(s, i, j)->flags, 0x1000u);
    }
    // Exact block sums: 11 points of 9000 for the reference.
    EXPECT_EQ(mv_cell(s, 0, 0)->blocks[kQuantArea].region_raw_integral[0], 11.0 * 9000.0);
    EXPECT_TRUE(info_said("integrating spectra finished"));
    EXPECT_EQ(viewer_->geometry_mode, 0);
    EXPECT_STREQ(s->compounds.result_folder, dir_.file("res").c_str());
}

// The refusals of a run: code and message (empty: none expected).
TEST_F(MvRunTest, RefusalsShowTheirMessageAndReturnTheirCode) {
    const std::vector<std::string> spectra = write_mixtures();
    const std::string kb = write_kb();
    struct Case {
        const char* what;
        void (*change)(ProfilingState* s, MvRunTest* t);
        std::vector<plat::ScriptStep> answers;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"no spectra", [](ProfilingState* s, MvRunTest*) { s->spectrum_count = 0; }, {}, -1, ""},
        {"no knowledge base",
         [](ProfilingState* s, MvRunTest*) { s->kb_location.file_name[0] = '\0'; },
         {ok()}, -2, "no metabolites defined"},
        {"no reference region",
         [](ProfilingState* s, MvRunTest* t) {
             const std::string other = t->write_kb(0);
             std::snprintf(s->kb_location.file_name, sizeof s->kb_location.file_name, "%s", other.c_str());
         },
         {ok()}, -7, "No quantification region defined for reference compound"},
        {"no reference chosen",
         [](ProfilingState* s, MvRunTest*) {
             s->run_state = 1;
             s->scaling = 1;
         },
         // all compounds for profiling; none as reference
         {ctrl_click(0), ctrl_click(1), ctrl_click(2), plat::step_click("OK"), plat::step_click("OK"), ok()},
         -3, "no reference compound selected."},
        {"2D data missing",
         [](ProfilingState* s, MvRunTest*) {
             s->run_state = 1;
             s->quantify_hsqc = 1;
             s->identification = 1;
             s->identification_kinds = kMvKind1d | kMvKindCosy;
         },
         {ctrl_click(0), ctrl_click(1), plat::step_click("OK"), ok()}, -8,
         "2D identification / quantification was requestet but\nHSQC,COSY spectra can not be found\n"
         "Please check your configuration\n(Profile->Configure Vantor)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProfilingState* s = mv_window_state_set(viewer_.get(), std::make_unique<ProfilingState>());
        prepare(s, spectra, kb);
        c.change(s, this);
        const std::size_t before = shown().size();
        push(c.answers);
        EXPECT_EQ(mv_run(&shell_, s), c.code);
        if (c.message.empty()) {
            EXPECT_EQ(shown().size(), before);
        } else {
            ASSERT_GT(shown().size(), before);
            EXPECT_EQ(shown().back().text, c.message);
        }
        EXPECT_EQ(plat::script_steps_left(), 0u);
    }
}

int g_match_calls = 0;
int failing_match(MatchRun*) {
    ++g_match_calls;
    return -1;
}

TEST_F(MvRunTest, AFailingLastMatchEndsTheRun) {
    ProfilingState* s = mv_window_state_set(viewer_.get(), std::make_unique<ProfilingState>());
    prepare(s, write_mixtures(), write_kb());
    // One spectra base holding the 1D reference of A.
    const std::string base = dir_.file("sbase");
    std::snprintf(s->exp_types[kExpType1d], kMvNameSize, "1H");
    dir_.write("sbase/ref/A/1H/1r.cpr", "");
    std::snprintf(s->sbase_list.slots[0].path, sizeof s->sbase_list.slots[0].path, "%s", base.c_str());
    s->sbase_list.selected[0] = 1;
    s->sbase_list.vuvodCount = 1;
    s->identification = 1;
    s->identification_kinds = kMvKind1d;
    s->match_method_1d = kMatchPositional;
    const MvMatchCall old = mv_identify_set_match(&failing_match);
    g_match_calls = 0;
    push({ok()});
    EXPECT_EQ(mv_run(&shell_, s), -6);
    mv_identify_set_match(old);
    EXPECT_EQ(shown().back().text, "Out of memory, must stop");
    EXPECT_EQ(g_match_calls, 3);  // once per spectrum: only A has a reference
    // The compounds without a reference spectrum say so in their cells.
    EXPECT_EQ(mv_cell(s, 0, 0)->flags & 0x1u, 0x1u);
    EXPECT_EQ(mv_cell(s, 0, 1)->flags & 0x1u, 0u);
}

}  // namespace
