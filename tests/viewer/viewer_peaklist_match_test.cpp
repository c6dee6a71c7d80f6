// The peak-list match of the viewer's "Match" command and of the current
// spectrum: the master's peak list against the stored lists of three
// references, each loaded into the master's object and removed again.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../forms/form_layout_check.h"
#include "demo_data.h"
#include "peaks/Viewer_peak.h"
#include "toolkit/settings_store.h"
#include "viewer_match_panel_fixture.h"
#include "vuvod/Viewer_match.h"
#include "vuvod/match_commands.h"
#include "vuvod/match_panel_ops.h"
#include "vuvod/match_peaklist.h"
#include "vuvod/vuvod_select.h"
#include "vuvod/vuvod_select.h"

namespace {

namespace fs = std::filesystem;
using match_panel_test::MatchPanelTest;

// Stores named peaks at the points as the data set's peak list.
void plm_write_peaks(const std::string& path, const std::vector<float>& points) {
    // The header is read from the data set at the path first, since write_peak_list_file takes
    // that header, not the path, to know which data set the list belongs to.
    SpectrumHeader h{};
    ASSERT_EQ(fb_read(&h, path.c_str()), 0);
    std::vector<PeakRecord> peaks(points.size());
    for (std::size_t k = 0; k < points.size(); ++k) {
        peaks[k].w2 = points[k];
        // Volumes follow the position in the list, so three points give 100, 200 and 300. Lists of
        // equal length therefore agree in volume peak by peak and differ only in where the peaks
        // lie.
        peaks[k].volume = 100.0 * static_cast<double>(k + 1);
        std::snprintf(peaks[k].name, sizeof peaks[k].name, "p%zu", k);
    }
    ASSERT_EQ(write_peak_list_file(&h, kKind1D, peaks.data(), static_cast<int>(peaks.size())), 0);
}

plat::ScriptStep plm_click(const char* text) { return plat::step_click(text); }

// Builds one master and three references before each test: the same peaks, the peaks moved by 4
// points, and a shorter list lying elsewhere. The tests then reach these references through
// base_spectra() by index, so the order set there is part of the fixture.
class PeakListMatchTest : public MatchPanelTest {
protected:
    void SetUp() override {
        MatchPanelTest::SetUp();
        // With the current panel reset to -1, an id above zero later on shows that the match
        // itself made a result panel.
        match_set_current_result_panel(-1);
        ASSERT_EQ(vexa_demo::write_examples(dir_.path()), 0);
        master_ = dir_.file(vexa_demo::kExample1d);
        const std::vector<float> peaks = {2000.0f, 6000.0f, 9000.0f};
        // The master's list has to be stored before its directory is copied below. The reference
        // "same" gets no list of its own afterwards and depends on the copied one.
        plm_write_peaks(master_, peaks);
        const std::string same = dir_.file("base/same/10/pdata/1/1r");
        const std::string shifted = dir_.file("base/shifted/10/pdata/1/1r");
        const std::string apart = dir_.file("base/apart/10/pdata/1/1r");
        for (const std::string& p : {same, shifted, apart}) {
            fs::create_directories(fs::path(p).parent_path());
            for (const auto& e : fs::directory_iterator(fs::path(master_).parent_path()))
                fs::copy(e.path(), fs::path(p).parent_path() / e.path().filename(),
                         fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        }
        // 4 points are about 0.0024 ppm here; far: no peak within 0.01 ppm.
        plm_write_peaks(shifted, {2004.0f, 6004.0f, 9004.0f});
        // Each of these peaks is 1000 points, about 0.6 ppm, from the nearest master peak: too far
        // for a tolerance of 0.01 ppm, near enough for 1 ppm. The master's peak at 9000 is 2000
        // points, about 1.2 ppm, from 7000 and so has no partner even at 1 ppm.
        plm_write_peaks(apart, {3000.0f, 7000.0f});
        // Index 0 is the shifted reference, 1 the identical one and 2 the one apart; the tests use
        // these numbers.
        match_panel_test::base_spectra() = {shifted, same, apart};
        settings_save_int("data_source_select", kDataFromVuvod);
        // The installed answer supplies the references when a match asks for its spectra, so the
        // scripts hold no steps for picking them.
        vuvod_spectra_source_set_answer(&match_panel_test::select_base_spectra);
    }
    void TearDown() override {
        // The answer function outlives the fixture object, so it is taken out here before the base
        // class tears down.
        vuvod_spectra_source_set_answer(nullptr);
        MatchPanelTest::TearDown();
    }
    std::string master_;
};

TEST_F(PeakListMatchTest, MasterAgainstThreeReferences) {
    with_viewer([&](ShellRecord* w) {
        load(w, {master_});
        ViewerState* s = shell_viewer_state(w);
        ViewerObject* o = s->current;
        ASSERT_NE(o, nullptr);
        // Wizard with the peak-list method, the references, the result
        // settings, the peak-list options, the result text.
        plat::script_push({form_layout::pick(1, 2), plm_click("Next >"), plm_click("OK"), plm_click("OK"),
                           plm_click("OK"), plat::step_close()});
        // The whole dialog sequence is queued before this call because match_cb works through it
        // before returning; the checks below rely on the finished result.
        match_cb(nullptr, w, nullptr);
        EXPECT_EQ(s->command_state, 0);
        EXPECT_EQ(s->text_callback, nullptr);
        // The references were removed again; the master's list is its own.
        EXPECT_EQ(o->data_set_count, 1);
        // Three peaks also rule out a leftover list of the reference apart, which has two.
        EXPECT_EQ(peak_count(o, 0), 3);
        const int id = match_current_result_panel();
        ASSERT_GT(id, 0);
        const MatchRun& run = *record_of_id(id).runs[0];
        ASSERT_EQ(run.count, 3);
        // Results are looked up by path, so the checks do not depend on the order in which the run
        // keeps its spectra.
        const int shifted = match_find_spectrum(run, match_panel_test::base_spectra()[0].c_str());
        const int same = match_find_spectrum(run, match_panel_test::base_spectra()[1].c_str());
        const int apart = match_find_spectrum(run, match_panel_test::base_spectra()[2].c_str());
        ASSERT_GE(same, 0);
        // Identical lists give full intensity. The shifted list still pairs all its peaks, but the
        // 4 points of distance must cost something, hence a value between 0.5 and 1.
        EXPECT_NEAR(run.intensity[static_cast<std::size_t>(same)], 1.0f, 1e-4f);
        EXPECT_GT(run.intensity[static_cast<std::size_t>(shifted)], 0.5f);
        EXPECT_LT(run.intensity[static_cast<std::size_t>(shifted)], 1.0f);
        // Find mode 1: a master peak without a partner is no match.
        EXPECT_EQ(run.intensity[static_cast<std::size_t>(apart)], 0.0f);
        // The options are stored, the table file written.
        float t[3] = {};
        // Starting from -1 makes a value that settings_load did not fill in stand out from a
        // stored 0 or 1.
        int missing = -1, intensity = -1, choice = -1, find = -1;
        ASSERT_EQ(settings_load("match.peaks", "%f %f %f %d %d %d %d", &t[0], &t[1], &t[2], &missing, &intensity,
                                &choice, &find),
                  0);
        EXPECT_EQ(choice, kPeakChoiceAnnotated);
        EXPECT_EQ(find, 1);
        EXPECT_TRUE(fs::exists("match_result.txt.table"));
    });
}

TEST_F(PeakListMatchTest, AtLeastOnePeakIgnoresTheMissingPeaks) {
    with_viewer([&](ShellRecord* w) {
        load(w, {master_});
        ViewerState* s = shell_viewer_state(w);
        ViewerObject* o = s->current;
        ASSERT_NE(o, nullptr);
        // The run is built by hand with the reference apart alone and intensity 0, so the
        // comparison can be called directly without the wizard.
        auto run = match_panel_test::make_match_run({match_panel_test::base_spectra()[2]}, {0.0f});
        // Every reference peak finds a master peak within 1 ppm, one master
        // peak stays without a partner.
        settings_save("match.peaks", "%f %f %f %d %d %d %d", 1.0f, 0.01f, 0.01f, 0, 0, 0, 0);
        PeakListOptions options;
        plat::script_push(plm_click("OK"));
        ASSERT_TRUE(peaklist_options_ask(&options, 1, 0));
        EXPECT_EQ(options.find, 0);
        // The stored number of missing peaks is 0, yet with find mode 0 the dialog hands back
        // INT_MAX, which puts no limit on master peaks without a partner.
        EXPECT_EQ(options.missing, INT_MAX);
        EXPECT_EQ(peaklist_compare_references(w, o, run.get(), options, 1), 1);
        EXPECT_GT(run->intensity[0], 0.0f);
        // Only the find mode changes; missing stays at INT_MAX and the tolerances stay wide. The
        // unpaired master peak at 9000 alone now brings the intensity down to 0.
        options.find = 1;
        peaklist_compare_references(w, o, run.get(), options, 1);
        EXPECT_EQ(run->intensity[0], 0.0f);
        EXPECT_EQ(o->data_set_count, 1);
    });
}

TEST_F(PeakListMatchTest, CurrentSpectrumAgainstTheReferences) {
    with_viewer([&](ShellRecord* w) {
        load(w, {master_});
        ViewerState* s = shell_viewer_state(w);
        ViewerObject* o = s->current;
        ASSERT_NE(o, nullptr);
        // This empties the list held by the object but leaves the stored file alone, which is why
        // reload_peak_list can bring the three peaks back further down.
        set_peak_list(o, 0, {});
        ASSERT_EQ(match_run_alloc_of_panel(o), 1);
        o->match_run->method = kMatchPeakList;
        o->match_defined = 1;
        // One answer is enough here: the missing peaks are reported in a message box and the
        // command ends before any options are asked for.
        plat::script_push(plat::step_answer(plat::BoxResult::Ok));
        match_current_spectrum(nullptr, w, nullptr, 0, 0, 1);
        EXPECT_TRUE(box_with("The current spectrum needs to be peak picked first"));
        EXPECT_EQ(s->command_state, 0);

        // With its peaks: the references, the options (all peaks, find mode
        // 0 from all-zero defaults), the result settings.
        ASSERT_EQ(reload_peak_list(o, 0), 0);
        ASSERT_EQ(peak_count(o, 0), 3);
        // Find mode and missing count are stored as 0, and the tolerances as 0.01 ppm, about 16
        // points, so a shift of 4 points is still within reach.
        settings_save("match.peaks", "%f %f %f %d %d %d %d", 0.01f, 0.01f, 0.01f, 0, 0, 0, 0);
        plat::script_push({plm_click("OK"), plm_click("OK"), plm_click("OK")});
        match_current_spectrum(nullptr, w, nullptr, kMatchOfferBases | kMatchOfferTree, 0, 1);
        EXPECT_EQ(s->command_state, 0);
        EXPECT_EQ(o->data_set_count, 1);
        // The result is read from the object's own match_run, whereas the wizard test finds its
        // run through the id of a result panel.
        const MatchRun& run = *o->match_run;
        ASSERT_EQ(run.count, 3);
        const int same = match_find_spectrum(run, match_panel_test::base_spectra()[1].c_str());
        ASSERT_GE(same, 0);
        EXPECT_NEAR(run.intensity[static_cast<std::size_t>(same)], 1.0f, 1e-4f);
        EXPECT_TRUE(fs::exists("match_result.txt"));
    });
}

}  // namespace
