// The combined 1D/J-resolved analysis command on spectra written to a
// temporary data tree.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "data/shared_records.h"
#include "patterns/Viewer_multiplet.h"
#include "peaks/Viewer_measure_jres.h"
#include "peaks/jres_combined_fixture.h"
#include "platform/script_queue.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_window.h"

namespace {

using jres_test::JresCombinedTest;
using jres_test::kPoints;

// The stored settings of the analysis.
struct Stored {
    int points = 0, procno = 0, mode = 0;
    double width = 0.0;
    int verify = 0;
    char molfile[kSettingsTextSize] = {};
    int noise = 0;
};

Stored stored() {
    Stored s;
    EXPECT_EQ(settings_load(kJresProjectionKey, kJresProjectionFormat, &s.points, &s.procno, &s.mode, &s.width,
                            &s.verify, s.molfile, &s.noise),
              0);
    return s;
}

TEST_F(JresCombinedTest, ProjectsAlignsFitsAndStoresTheLists) {
    const SpectrumHeader jh = write_jres(jres_test::three_multiplets());
    const SpectrumHeader probe = write_1d("one", std::vector<std::int32_t>(kPoints, 0), axis());
    // The 1D data: the projected trace 3 points to the right.
    const std::vector<std::int32_t> data = moved_trace(reference(jh, probe), 3);
    const SpectrumHeader oh = write_1d("one", data, axis());
    const Reference ref = reference(jh, oh);
    ASSERT_EQ(ref.multiplets, 3);
    ASSERT_GE(ref.lines.size(), 4u);
    ViewerObject* jres = jres_object(jh);
    ViewerObject* one = object_of({oh}, {data});
    // Stored: projection mode 2 and verify on, a width of 2.5 Hz, the
    // display level as noise.
    settings_save(kJresProjectionKey, kJresProjectionFormat, 7, 3, 2, 2.5, 1, "x.mol", 1);

    plat::script_push(plat::step_answer(plat::BoxResult::Yes));  // the spectra on screen
    std::map<std::string, std::string> seen;
    answer_form(&seen);
    testing::internal::CaptureStdout();
    run_measure_entry("TEST: JRES mult");
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(texts().front(), kJresPairQuestion);
    EXPECT_EQ(seen.count("Jres projection modes"), 0u);
    EXPECT_EQ(seen.count("name of molfile"), 0u);
    EXPECT_DOUBLE_EQ(std::atof(seen["average line widh  "].c_str()), 2.5);
    const Stored st = stored();
    EXPECT_EQ(st.points, kPoints);
    EXPECT_EQ(st.procno, -1);
    EXPECT_EQ(st.mode, 0);
    EXPECT_EQ(st.verify, 0);
    EXPECT_STREQ(st.molfile, "x.mol");
    EXPECT_EQ(st.noise, 1);

    // The J-resolved list, marked changed.
    const int n = static_cast<int>(ref.lines.size());
    ASSERT_EQ(peak_count(jres, 0), n);
    EXPECT_EQ(jres->data_sets[0].peaks_changed, 1);
    // The 1D list: one peak per projected line, moved with its multiplet.
    ASSERT_EQ(peak_count(one, 0), n);
    EXPECT_EQ(one->data_sets[0].peaks_changed, 1);
    const PeakRecord* peaks = peak_list(one, 0);
    for (int k = 0; k < n; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(peaks[k].w2, static_cast<float>(static_cast<int>(ref.lines[static_cast<std::size_t>(k)].w2) + 3));
        // The names come from the J-resolved peaks.
        EXPECT_STREQ(peaks[k].name, ref.lines[static_cast<std::size_t>(k)].name);
    }
    EXPECT_NE(console().find("peaks shifted by 3 points \n"), std::string::npos) << console();
    // One multiplet per run of lines, each of exactly its run's peaks.
    ASSERT_EQ(multiplet_count(one, 0), 3);
    const Multiplet* m = multiplet_list(one, 0);
    EXPECT_EQ(m[0].n_peaks, 1);
    EXPECT_EQ(m[1].n_peaks, 2);
    EXPECT_EQ(m[2].n_peaks, 1);
    // The fitted trace joins the 1D object.
    ASSERT_EQ(one->data_set_count, 2);
    EXPECT_STREQ(object_data_header(one, 1)->path, kJresFittedTitle);
    // The fit follows the 1D lines.
    const std::int32_t* fitted = object_data_points(one, 1);
    const int top = static_cast<int>(peaks[0].w2);
    EXPECT_GT(fitted[top - 1], data[static_cast<std::size_t>(top) - 1] / 2);
    EXPECT_LT(std::abs(fitted[100]), data[static_cast<std::size_t>(top) - 1] / 50);
    EXPECT_EQ(s().object_count, 2);
    EXPECT_EQ(this->s().command_state, 0);
    // Without verify no report is written.
    char report[kSessionPathSize];
    ASSERT_EQ(session_file_path(report, sizeof report, kJresReportFile), 0);
    EXPECT_FALSE(std::filesystem::exists(report));
}

// The question about the spectra on screen, answered yes.
void take_the_spectra() { plat::script_push(plat::step_answer(plat::BoxResult::Yes)); }

TEST_F(JresCombinedTest, RefusesASpectrumThatIsNotJresolved) {
    // 2 ppm along J: not narrow.
    on_screen(jres_test::three_multiplets(), 1, 2.0f);
    take_the_spectra();
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    run_measure_entry("Combined 1D/J-resolved analysis");
    ASSERT_EQ(texts().size(), 2u);
    EXPECT_EQ(texts()[1], std::string(kJresNotJresolved) + "\n" + object_data_header(jres_, 0)->path);
    int points = 0;
    EXPECT_NE(settings_load(kJresProjectionKey, "%d", &points), 0);  // no form
    EXPECT_EQ(peak_count(one_, 0), 0);
    EXPECT_EQ(peak_count(jres_, 0), 0);
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(JresCombinedTest, OverlaidAndPickedSpectraNeedAYes) {
    on_screen(jres_test::three_multiplets(), 2);
    // No: nothing changes.
    take_the_spectra();
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    run_measure_entry("Combined 1D/J-resolved analysis");
    EXPECT_EQ(texts().back(), kJresOverlaidQuestion);
    EXPECT_EQ(one_->data_set_count, 2);
    // Yes keeps the first data set only; a cancelled form stops.
    take_the_spectra();
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    plat::script_push(plat::step_click("Cancel"));
    run_measure_entry("Combined 1D/J-resolved analysis");
    EXPECT_EQ(one_->data_set_count, 1);
    int points = 0;
    EXPECT_NE(settings_load(kJresProjectionKey, "%d", &points), 0);

    // A picked spectrum answered No keeps its peaks.
    PeakRecord mine{};
    mine.w2 = 300.0f;
    std::snprintf(mine.name, sizeof mine.name, "%s", "mine");
    set_peak_list(one_, 0, {mine});
    take_the_spectra();
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    run_measure_entry("Combined 1D/J-resolved analysis");
    const std::vector<std::string> t = texts();
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[t.size() - 2], kJresPickedQuestion);
    EXPECT_EQ(t.back(), kJresPeaksKept);
    ASSERT_EQ(peak_count(one_, 0), 1);
    EXPECT_STREQ(peak_list(one_, 0)[0].name, "mine");
    EXPECT_EQ(peak_count(jres_, 0), 0);
    EXPECT_EQ(s().command_state, 0);
}

TEST_F(JresCombinedTest, ARegionWithoutLinesFindsNoMultiplets) {
    on_screen({});
    take_the_spectra();
    answer_form(nullptr);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    testing::internal::CaptureStdout();
    run_measure_entry("Combined 1D/J-resolved analysis");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(texts().back(), kJresProjectionFailed);
    EXPECT_EQ(peak_count(jres_, 0), 0);
    EXPECT_EQ(peak_count(one_, 0), 0);
    EXPECT_EQ(one_->data_set_count, 1);
    // The confirmed form was saved.
    EXPECT_EQ(stored().points, kPoints);
}

TEST_F(JresCombinedTest, PickedJresolvedListIsReplacedOnlyAfterAYes) {
    const Reference ref = on_screen(jres_test::three_multiplets());
    const PeakRecord line = ref.lines_2d[1];
    PeakRecord old{};
    old.w1 = line.w1 + 2.0f;  // within 10 points of the new peak
    old.w2 = line.w2 - 3.0f;
    std::snprintf(old.name, sizeof old.name, "%s", "H%s old");
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        set_peak_list(jres_, 0, {old});
        jres_->data_sets[0].peaks_changed = 0;
        set_peak_list(one_, 0, {});
        if (one_->data_set_count > 1) remove_data_set(&s(), one_, 1);
        take_the_spectra();
        answer_form(nullptr);
        plat::script_push(plat::step_answer(replace ? plat::BoxResult::Yes : plat::BoxResult::No));
        testing::internal::CaptureStdout();
        run_measure_entry("Combined 1D/J-resolved analysis");
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(texts().back(), kJresOverwriteJresQuestion);
        if (!replace) {
            ASSERT_EQ(peak_count(jres_, 0), 1);
            EXPECT_EQ(jres_->data_sets[0].peaks_changed, 0);
        } else {
            ASSERT_EQ(peak_count(jres_, 0), static_cast<int>(ref.lines_2d.size()));
            EXPECT_EQ(jres_->data_sets[0].peaks_changed, 1);
            EXPECT_STREQ(peak_list(jres_, 0)[1].name, "H%s old");
            EXPECT_STREQ(peak_list(jres_, 0)[0].name, ref.lines_2d[0].name);
        }
        // The 1D list is made either way, its names linked to the J-resolved list.
        ASSERT_EQ(peak_count(one_, 0), static_cast<int>(ref.lines.size()));
        EXPECT_STREQ(peak_list(one_, 0)[1].name, "H%s old");
    }
}

}  // namespace
