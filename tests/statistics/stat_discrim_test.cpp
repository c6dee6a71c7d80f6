// The search for discriminating variables on a PCA of a table written by the
// batch bucketing: the form and the spectra list answered, the markers of
// the loadings plot and the result file read back.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "buckets/bucket_folder.h"
#include "common/temp_dir.h"
#include "buckets/bucket_table.h"
#include "display/graph_lib.h"
#include "forms/forms_fixture.h"
#include "forms/forms_register.h"
#include "stat_plot_fixture.h"
#include "statistics/StatDiscrim.h"
#include "toolkit/settings_store.h"

namespace {

using stat_test::StatPlotTest;

class StatDiscrimTest : public StatPlotTest {
protected:
    void SetUp() override {
        StatPlotTest::SetUp();
        forms_register();
    }
    // A PCA workspace on eight spectra, 0..3 of class 1 (a line at 5 ppm)
    // and 4..7 of class 0, and its loadings plot as the current object.
    statObject* workspace() {
        std::vector<std::string> inputs;
        for (int i = 0; i < 8; ++i)
            inputs.push_back(bucket_test::write_1d_set(dir_.file("spectra"), "s" + std::to_string(i),
                                                       stat_test::class_points(i < 4 ? 1 : 0, static_cast<unsigned>(i))));
        const std::string folder = make_table_of("tab", inputs);
        std::unique_ptr<statObject> s = stat_object_new();
        s->bt = bucket_table_new();
        s->bt->location = table_location(folder);
        EXPECT_EQ(read_bucket_table(s->bt.get()), 0);
        s->confidence = 0.95;
        s->nPc = 2;
        EXPECT_EQ(pca_run(s.get(), 0, 1), 0);
        s->displayOptions.cursorLabel = 1;
        state_->stat_objects[0] = s.release();
        state_->stat_current = state_->stat_objects[0];
        state_->stat_count = 1;
        const int p = current()->bt->nUsedBuckets;
        ViewerObject* o = append_object(state_.get(), kKindStatPlot);
        o->sub_kind = kStatPlotLoadings;
        PointDisplay* d = createPointDisplay(p, 0);
        d->mode = 1;  // a plot of buckets
        d->markers.assign(static_cast<std::size_t>(p), 0);
        set_stat_plot_record(o, 0, PointDisplayPtr(d));
        select_object_ptr(state_.get(), o);
        plot_ = d;
        return current();
    }
    // The working-matrix value of used spectrum u, used bucket k (0-based).
    double work(int u, int k) {
        const BucketTable& t = *current()->bt;
        return t.usedData[static_cast<std::size_t>(k) * (t.nUsedSpectra + 1) + u + 1];
    }
    // Runs the search with the stored settings, marking the list lines.
    void run(std::vector<int> lines, bool file_shown = true) {
        std::vector<plat::ScriptStep> steps{plat::step_click("OK")};
        for (int l : lines) steps.push_back(forms_test::ctrl_click(l));
        steps.push_back(plat::step_click("OK"));
        if (file_shown) steps.push_back(stat_test::close_file_display());
        plat::script_push(std::move(steps));
        stat_discriminating_variables(nullptr, window(), nullptr);
        EXPECT_EQ(plat::script_steps_left(), 0u);
    }
    static std::string session_result() {
        char path[kFileNameSize];
        EXPECT_EQ(session_file_path(path, sizeof path, "discriminating_variables.txt"), 0);
        return path;
    }
    PointDisplay* plot_ = nullptr;
};

TEST_F(StatDiscrimTest, SignSeparatedBucketsAreMarkedAndListed) {
    statObject* s = workspace();
    const BucketTable& t = *s->bt;
    const int p = t.nUsedBuckets;
    // Flag 0: the session file, whatever name the form holds.
    const std::string named = dir_.file("named.txt");
    settings_save("distrib_compare", "%F %F %d", 0.0, 100.0, 0);
    settings_save("distrib_compare_result", "%s", named.c_str());
    run({0, 1, 2, 3});
    EXPECT_FALSE(std::filesystem::exists(named));
    EXPECT_EQ(boxes().front(), "Please select a group of spectra.\nThis group will be compared to all other spectra");

    // Factor 0 and 100 %: every chosen value above 0 and every other below
    // (marker 4096, "+") or the reverse (128, "-").
    std::vector<int> expected(static_cast<std::size_t>(p), 0);
    int plus = 0, minus = 0;
    for (int k = 0; k < p; ++k) {
        bool up = true, down = true;
        for (int u = 0; u < 8; ++u) {
            up = up && (u < 4 ? work(u, k) > 0 : work(u, k) < 0);
            down = down && (u < 4 ? work(u, k) < 0 : work(u, k) > 0);
        }
        expected[static_cast<std::size_t>(k)] = up ? 4096 : down ? 128 : 0;
        plus += up;
        minus += down;
    }
    ASSERT_GT(plus, 0);
    ASSERT_GT(minus, 0);
    EXPECT_EQ(plot_->markers, expected);
    // An earlier marker stays where the search finds nothing.
    const auto quiet = std::find(expected.begin(), expected.end(), 0);
    ASSERT_NE(quiet, expected.end());
    plot_->markers[static_cast<std::size_t>(quiet - expected.begin())] = *quiet = 77;
    run({0, 1, 2, 3});
    EXPECT_EQ(plot_->markers, expected);

    const std::string text = vexa_test::read_file(session_result());
    EXPECT_EQ(text.rfind("! TITLE = search discriminating variables\n", 0), 0u) << text;
    char bucketing[128];
    std::snprintf(bucketing, sizeof bucketing, "!\n# bucketing\n# %f - %f. %f\n\n", t.b->from[0], t.b->to[0], t.b->height);
    EXPECT_NE(text.find(bucketing), std::string::npos) << text;
    // The first "+" line: centre, the two means' magnitudes and the test.
    int first = 0;
    while (expected[static_cast<std::size_t>(first)] != 4096) ++first;
    const double centre = t.descriptors[static_cast<std::size_t>(t.usedBucketIndex[first + 1] - 1)].values[0];
    double m0 = 0, m1 = 0;
    for (int u = 0; u < 8; ++u) (u < 4 ? m0 : m1) += work(u, first) / 4;
    char line[96];
    std::snprintf(line, sizeof line, "%7.3f +  %10.4f ", centre, std::fabs(m0) + std::fabs(m1));
    EXPECT_NE(text.find(std::string("\n") + line), std::string::npos) << line << "\n" << text;
    char counts[64];
    std::snprintf(counts, sizeof counts, "#count1 = %d\n#count2 = %d\n", plus, minus);
    std::string lists = "\n\nSpectra group 1\n";
    for (int u = 0; u < 8; ++u) lists += std::string(t.usedShortNames[static_cast<std::size_t>(u)]) + "\n" +
                                         (u == 3 ? "\n\nSpectra group 2\n" : "");
    EXPECT_NE(text.find(std::string(counts) + lists), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - lists.size()), lists);
}

TEST_F(StatDiscrimTest, AllSpectraChosenLeaveGroupTwoEmpty) {
    statObject* s = workspace();
    const int p = s->bt->nUsedBuckets;
    const std::string named = dir_.file("out/named.txt");
    settings_save("distrib_compare", "%F %F %d", 0.0, 50.0, 1);
    settings_save("distrib_compare_result", "%s", named.c_str());
    run({0, 1, 2, 3, 4, 5, 6, 7});
    // Group 2 needs no spectrum: half of the chosen above 0 marks "+".
    int plus = 0;
    for (int k = 0; k < p; ++k) {
        int above = 0;
        for (int u = 0; u < 8; ++u) above += work(u, k) > 0;
        EXPECT_EQ(plot_->markers[static_cast<std::size_t>(k)], above >= 4 ? 4096 : 0) << k;
        plus += above >= 4;
    }
    ASSERT_GT(plus, 0);
    const std::string text = vexa_test::read_file(named);
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 18), "\n\nSpectra group 2\n");
}

TEST_F(StatDiscrimTest, NoChoiceUnopenableFileAndCancel) {
    workspace();
    settings_save("distrib_compare", "%F %F %d", 0.0, 100.0, 1);
    // Nothing chosen: the message, nothing marked.
    run({}, false);
    EXPECT_EQ(boxes().back(), "no spectra selected");
    EXPECT_EQ(plot_->markers, std::vector<int32_t>(plot_->markers.size(), 0));

    // A result file that cannot be opened: still marked, nothing written.
    const std::string blocker = dir_.write("blocker", "x");
    settings_save("distrib_compare_result", "%s", (blocker + "/r.txt").c_str());
    run({0, 1, 2, 3}, false);
    EXPECT_NE(std::count(plot_->markers.begin(), plot_->markers.end(), 4096), 0);
    EXPECT_NE(boxes().back().find("could not be opened"), std::string::npos) << boxes().back();

    // The form cancelled: nothing asked further.
    boxes().clear();
    plat::script_push({plat::step_click("Cancel")});
    stat_discriminating_variables(nullptr, window(), nullptr);
    EXPECT_TRUE(boxes().empty());
}

}  // namespace
