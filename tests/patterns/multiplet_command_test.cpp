// " Automated multiplet analysis (1D NMR)": refusals, the questions, the
// stored search settings and their form, and the loop over the data sets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "forms/forms_fixture.h"
#include "patterns/Viewer_multiplet.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/multiplet_search.h"
#include "peaks/Viewer_peak.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WMenu.h"
#include "toolkit/WReport.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/settings_store.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

// 16384 points over 10 ppm at 400 MHz: 4.096 points per Hz.
constexpr float kMcDoubletGap = 7.0f * 4.096f;

PeakRecord mc_peak(float w2, double intensity) {
    PeakRecord p{};
    p.w1 = 1.0f;
    p.w2 = w2;
    p.intensity = intensity;
    return p;
}

class MultipletCommandTest : public mouse_test::MouseWindowTest {
protected:
    // A 1D NMR object of n data sets of 16384 points; data sets listed in
    // with_peaks get a 7 Hz doublet.
    ViewerObject* spectra(int n, const std::vector<int>& with_peaks) {
        ViewerObject* o = add(kKind1D, n);
        for (int i = 0; i < n; ++i) trace_1d(o, i, 16384, 1, 16384);
        for (int i : with_peaks) set_peak_list(o, i, {mc_peak(4000.0f, 1.0), mc_peak(4000.0f + kMcDoubletGap, 0.9)});
        return o;
    }
    void answer(plat::BoxResult r) { plat::script_push(plat::step_answer(r)); }
    void run() { automated_multiplet_analysis(nullptr, rec_, nullptr); }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const plat::ShownRecord& r : shown()) out.push_back(r.text);
        return out;
    }
};

TEST_F(MultipletCommandTest, RefusalsChangeNothing) {
    // Not a 1D NMR object: the current-object check speaks, nothing else.
    add(kKind2D, 1);
    answer(plat::BoxResult::Ok);
    run();
    EXPECT_EQ(shown().size(), 1u);
    EXPECT_EQ(s().command_state, 0);

    ViewerObject* o = spectra(2, {});
    answer(plat::BoxResult::Ok);
    run();
    EXPECT_EQ(texts().back(), kMultipletNoPeaks);
    EXPECT_EQ(multiplets_changed(o, 0), 0);
    EXPECT_EQ(s().command_state, 0);

    // A cancelled form: no data set touched, the state released.
    set_peak_list(o, 1, {mc_peak(100.0f, 1.0)});
    answer(plat::BoxResult::No);
    plat::script_push(plat::step_click("Cancel"));
    run();
    EXPECT_EQ(texts().back(), kMultipletApplyToAll);
    EXPECT_EQ(multiplets_changed(o, 1), 0);
    EXPECT_EQ(multiplet_count(o, 1), 0);
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(MultipletCommandTest, FirstDataSetWithPeaksOrAllOfThem) {
    for (bool all : {false, true}) {
        SCOPED_TRACE(all);
        ViewerObject* o = spectra(2, {1});
        s().multiplet_flags[0] = s().multiplet_flags[1] = s().multiplet_flags[2] = 0;
        answer(all ? plat::BoxResult::Yes : plat::BoxResult::No);
        plat::script_push(plat::step_click("OK"));
        run();
        EXPECT_EQ(texts().back(), kMultipletApplyToAll);
        ASSERT_EQ(multiplet_count(o, 1), 1);
        EXPECT_STREQ(multiplet_list(o, 1)[0].name, "d");
        EXPECT_STREQ(multiplet_list(o, 1)[0].j_info, "7.00");
        EXPECT_EQ(multiplets_changed(o, 1), 1);
        EXPECT_EQ(multiplets_changed(o, 0), all ? 1 : 0);
        EXPECT_EQ(multiplet_count(o, 0), 0);
        for (int w = 0; w < 3; ++w) {
            EXPECT_EQ(o->data_sets[1].multiplet_flags[w], 1);
            EXPECT_EQ(o->data_sets[0].multiplet_flags[w], all ? 1 : 0);
            EXPECT_EQ(s().multiplet_flags[w], 1);
        }
        EXPECT_EQ(s().command_state, 0);
    }
}

TEST_F(MultipletCommandTest, ASecondRunAsksBeforeOverwriting) {
    ViewerObject* o = spectra(1, {0});
    plat::script_push(plat::step_click("OK"));
    run();
    ASSERT_EQ(multiplet_count(o, 0), 1);
    const std::size_t before = shown().size();

    // No: the first result stays and the next command may start.
    answer(plat::BoxResult::No);
    run();
    ASSERT_EQ(shown().size(), before + 1);
    EXPECT_EQ(texts().back(), kMultipletOverwrite);
    EXPECT_EQ(multiplet_count(o, 0), 1);
    EXPECT_EQ(s().command_state, 0);

    // Yes: the list is searched again (a changed peak list gives a singlet).
    set_peak_list(o, 0, {mc_peak(9000.0f, 5.0)});
    answer(plat::BoxResult::Yes);
    plat::script_push(plat::step_click("OK"));
    run();
    ASSERT_EQ(multiplet_count(o, 0), 1);
    EXPECT_STREQ(multiplet_list(o, 0)[0].name, "s");
}

// Injects ESC (once) when the progress of the starts moves for the first
// time, that is after the form has closed and the panel has opened.
void mc_escape_at_first_step(const char*, int i, int n) {
    static bool sent = false;
    if (n == 0) {  // re-arm
        sent = false;
        return;
    }
    if (i == 1 && !sent) {
        sent = true;
        plat::inject_key_press(plat::kKeyEscape);
    }
}

TEST_F(MultipletCommandTest, ACancelledSearchKeepsItsPartOfTheResultAndTheLoopGoesOn) {
    // Data set 0: the doublet, then a cluster of 12 peaks whose size shows
    // the progress and whose first start reaches the keyboard poll. Data
    // set 1: the doublet alone.
    ViewerObject* o = spectra(2, {1});
    std::vector<PeakRecord> peaks = {mc_peak(4000.0f, 1.0), mc_peak(4000.0f + kMcDoubletGap, 0.9)};
    for (int k = 0; k < 12; ++k) peaks.push_back(mc_peak(10000.0f + 5.0f * static_cast<float>(k), 1.0));
    set_peak_list(o, 0, peaks);

    // The progress panel processes pending events through the viewer's
    // hook, which leaves typed characters queued for the search's poll.
    PendingEventsHookSet(gr_wait_key);
    mc_escape_at_first_step(nullptr, 0, 0);
    show_progress_observer_set(mc_escape_at_first_step);
    answer(plat::BoxResult::Yes);
    plat::script_push(plat::step_click("OK"));
    answer(plat::BoxResult::Ok);  // the cancel message
    run();
    show_progress_observer_set(nullptr);
    PendingEventsHookSet(nullptr);

    ASSERT_GE(shown().size(), 2u);
    EXPECT_EQ(texts()[shown().size() - 2], kMultipletApplyToAll);
    EXPECT_EQ(texts().back(), kMultipletSearchCancelled);
    // The cluster finished before the cancel stays, with its coupling text.
    ASSERT_EQ(multiplet_count(o, 0), 1);
    EXPECT_STREQ(multiplet_list(o, 0)[0].name, "d");
    EXPECT_STREQ(multiplet_list(o, 0)[0].j_info, "7.00");
    EXPECT_EQ(multiplet_list(o, 0)[0].peak_index, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(multiplets_changed(o, 0), 1);
    // The loop went on to the next data set.
    ASSERT_EQ(multiplet_count(o, 1), 1);
    EXPECT_STREQ(multiplet_list(o, 1)[0].name, "d");
    EXPECT_EQ(multiplets_changed(o, 1), 1);
    for (int w = 0; w < 3; ++w) EXPECT_EQ(o->data_sets[1].multiplet_flags[w], 1);
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(MultipletCommandTest, SearchSettingsFormShowsPerCentAndStoresFractions) {
    double it = -1.0, ct = -1.0, mc = -1.0;
    // Nothing stored: the defaults.
    std::vector<std::string> seen;
    plat::script_push(forms_test::check([&seen](DialogRecord* d) {
        for (int k = 0; k < 3; ++k) seen.push_back(forms_test::text_of(d, k));
    }));
    plat::script_push(plat::step_click("Cancel"));
    EXPECT_EQ(multiplet_search_settings(&it, &ct, &mc), -1);
    EXPECT_EQ(seen, (std::vector<std::string>{"18", "0.1", "15"}));
    EXPECT_EQ(it, -1.0);  // nothing changed
    double stored[3] = {};
    int replace = 0;
    EXPECT_NE(settings_load(kMultipletSearchKey, kMultipletSearchFormat, &stored[0], &stored[1], &stored[2],
                            &replace),
              0);  // nothing saved

    // A stored 0.15 shows 15; entering 20 stores 0.2, the fourth value kept.
    ASSERT_EQ(settings_save(kMultipletSearchKey, kMultipletSearchFormat, 0.15, 0.3, 12.0, 1), 0);
    seen.clear();
    plat::script_push(forms_test::check([&seen](DialogRecord* d) {
        for (int k = 0; k < 3; ++k) seen.push_back(forms_test::text_of(d, k));
    }));
    for (plat::ScriptStep& step : forms_test::retype(2, "20")) plat::script_push(std::move(step));
    plat::script_push(plat::step_click("OK"));
    EXPECT_EQ(multiplet_search_settings(&it, &ct, &mc), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"12", "0.3", "15"}));
    EXPECT_DOUBLE_EQ(it, 0.2);
    EXPECT_DOUBLE_EQ(ct, 0.3);
    EXPECT_DOUBLE_EQ(mc, 12.0);
    ASSERT_EQ(settings_load(kMultipletSearchKey, kMultipletSearchFormat, &stored[0], &stored[1], &stored[2],
                            &replace),
              0);
    EXPECT_DOUBLE_EQ(stored[0], 0.2);
    EXPECT_DOUBLE_EQ(stored[1], 0.3);
    EXPECT_DOUBLE_EQ(stored[2], 12.0);
    EXPECT_EQ(replace, 1);
}

TEST(MultipletMenu, CascadeOfTheAnalysisMenu) {
    const MenuEntry* cascade = nullptr;
    for (const MenuEntry* e = peak_analysis_menu(); e != nullptr && e->label != nullptr; ++e)
        if (std::strcmp(e->label, "Multiplet") == 0) cascade = e;
    ASSERT_NE(cascade, nullptr);
    ASSERT_EQ(cascade->submenu, multiplet_menu());
    struct Expected {
        const char* label;
        int mnemonic;
        MenuHandler handler;
        const char* help;
    };
    const Expected expected[] = {
        {" Automated multiplet analysis (1D NMR)", '1', automated_multiplet_analysis,
         " identify multiplets in a 1D NMR spectrum"},
        {" Interactive multiplet define (1D NMR)", 'I', interactive_multiplet_define_cb,
         " identify multiplets in a 1D NMR spectrum"},
        {" Report", 'R', multiplet_report_cb, " write multiplet information to file"},
    };
    const MenuEntry* e = cascade->submenu;
    for (const Expected& x : expected) {
        ASSERT_NE(e->label, nullptr);
        EXPECT_STREQ(e->label, x.label);
        EXPECT_EQ(e->mnemonic, x.mnemonic);
        EXPECT_EQ(e->handler, x.handler);
        EXPECT_STREQ(e->help, x.help);
        ++e;
    }
    EXPECT_EQ(e->label, nullptr);
}

}  // namespace
