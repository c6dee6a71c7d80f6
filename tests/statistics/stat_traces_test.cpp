// The loadings, average and bucket-spectrum traces over the bucket axis and
// the scores overview of one spectrum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "stat_plot_fixture.h"
#include "statistics/StatGroups.h"
#include "statistics/StatTraces.h"

namespace {

using stat_test::boxes;
using stat_test::StatPlotTest;

class StatTracesTest : public StatPlotTest {
protected:
    // A PCA workspace of 10 spectra x 12 buckets, 1D NMR from 9.5 ppm in
    // 0.5 ppm buckets, bucket 4 left out of use.
    statObject* traces_workspace() {
        statObject* s = pca_workspace(10, 12, 3);
        BucketTable* t = s->bt.get();
        t->b->dimension = 1;
        // Twelve buckets of 0.5 ppm cover the 6 ppm from 9.5 down to 3.5. The height is negative
        // because the ppm axis falls from the first bucket to the last.
        t->b->from[0] = 9.5f;
        t->b->to[0] = 3.5f;
        t->b->height = -0.5f;
        // The flags are 1-based, so this is the bucket at index 3 of the 0-based traces. It is set
        // before the PCA run, so that the loadings are made without it.
        t->bucketExcluded[4] = 1;
        EXPECT_EQ(pca_run(s, 0, 1), 0);
        return s;
    }
};

TEST_F(StatTracesTest, TheThreeTracesShareTheDisplayScale) {
    statObject* s = traces_workspace();
    BucketTable* t = s->bt.get();
    ASSERT_EQ(t->nUsedBuckets, 11);
    // The largest value of spectrum 2 over the buckets in use.
    const int o = t->usedSpectrumIndex[3];
    double largest = 0;
    for (int k = 1; k <= t->nUsedBuckets; ++k)
        largest = std::max(largest, t->data[static_cast<std::size_t>(t->usedBucketIndex[k] - 1) * 11 + o]);
    // Values up to 0.8 of the normalisation: unscaled.
    t->computedScale = largest / 0.8;
    std::vector<double> spectrum = stat_bucket_spectrum_points(s, 2);
    EXPECT_EQ(s->displayOptions.displayScale, 1.0);
    ASSERT_EQ(spectrum.size(), 12u);
    EXPECT_EQ(spectrum[3], 0.0);  // the excluded bucket
    EXPECT_DOUBLE_EQ(spectrum[0], t->data[static_cast<std::size_t>(o)] / t->computedScale);
    const std::vector<double> average = stat_average_points(s);
    // columnMeans is 1-based, the trace 0-based.
    EXPECT_DOUBLE_EQ(average[0], s->columnMeans[1]);
    EXPECT_EQ(average[3], 0.0);

    // Values up to 250: scale 250, the other two traces divided by it.
    t->computedScale = largest / 250.0;
    // This call has to come before the other two traces: it stores the display scale in the
    // workspace, and they divide by what they find there.
    spectrum = stat_bucket_spectrum_points(s, 2);
    EXPECT_NEAR(s->displayOptions.displayScale, 250.0, 1e-9 * 250);
    // Dividing by the scale brings the largest point to 1; the margin covers rounding.
    for (const double v : spectrum) EXPECT_LE(std::fabs(v), 1.0 + 1e-12);
    EXPECT_DOUBLE_EQ(stat_average_points(s)[0], s->columnMeans[1] / s->displayOptions.displayScale);
    const std::vector<double> loadings = stat_loadings_points(s, 1);
    ASSERT_EQ(loadings.size(), 12u);
    EXPECT_EQ(loadings[3], 0.0);
    EXPECT_DOUBLE_EQ(loadings[4], s->loadings[4] / s->displayOptions.displayScale);  // used bucket 4 is bucket 5

    double first = 0, last = 0;
    stat_bucket_axis(*t->b, &first, &last);
    // Both ends move by half of the height of -0.5: 9.5 - 0.25 = 9.25 and 3.5 - 0.25 = 3.25.
    EXPECT_DOUBLE_EQ(first, 9.25);
    EXPECT_DOUBLE_EQ(last, 3.25);
}

TEST_F(StatTracesTest, RefusalsKeepTheInputModeAndTheCurrentObject) {
    statObject* s = traces_workspace();
    // A selected object and an unusual input mode are set up first, so that a refusal that changes
    // either of them is noticed at the end.
    ViewerObject* current = append_object(state_.get(), kKindStatPlot);
    select_object_ptr(state_.get(), current);
    state_->input_mode = kInputReplaceAll;
    s->bt->b->dimension = 2;
    EXPECT_EQ(stat_loadings_spectrum(window(), s, 1, 0), -1);
    // Back to one dimension, so that the next refusals come from the failed creation and not from
    // the kind of table.
    s->bt->b->dimension = 1;
    fail_creation() = true;
    EXPECT_EQ(stat_average_spectrum(window(), s), -1);
    EXPECT_EQ(stat_scores_overview(window(), s, 0), -1);
    fail_creation() = false;
    // With creation working again, the emptied vectors are the only reason left to refuse.
    s->loadings.clear();
    s->scores.clear();
    EXPECT_EQ(stat_bucket_spectrum(window(), s, 0), -1);
    EXPECT_EQ(stat_scores_overview(window(), s, 0), -1);
    // Five refused calls, one message each, in the order of the calls.
    EXPECT_EQ(boxes(), (std::vector<std::string>{"1D Loadings only available for 1D or LC_MS data",
                                                 "can not display loadings spectrum", "can not display points",
                                                 "no loadings data available", "no scores data available"}));
    EXPECT_EQ(state_->input_mode, kInputReplaceAll);
    EXPECT_EQ(state_->current, current);
}

TEST_F(StatTracesTest, TheScoresOverviewReplacesTheOldOneAnd2dObjects) {
    statObject* s = traces_workspace();
    // The range takes in zero though the smallest value is 1: it spans 0 to 4, and a tenth of that
    // span is added at both ends, giving -0.4 and 4.4.
    std::vector<double> y = {2.0, 4.0, 1.0};
    double low = 0, high = 0;
    stat_overview_range(y, 0.1, &low, &high);
    EXPECT_DOUBLE_EQ(low, -0.4);
    EXPECT_DOUBLE_EQ(high, 4.4);

    append_object(state_.get(), 4);  // a 2D NMR object
    // Sub-kind 4 is that of the overview itself, so this object stands for an earlier one that has
    // to give way.
    append_object(state_.get(), kKindStatPlot)->sub_kind = 4;
    requests().clear();
    ASSERT_EQ(stat_scores_overview(window(), s, 1), 0);
    ASSERT_EQ(requests().size(), 1u);
    const StatPlotRequest& r = requests()[0];
    EXPECT_EQ(r.title, "scores overview");
    EXPECT_EQ(r.sub_kind, 4);
    ASSERT_EQ(r.point_count, s->maxPc);
    // The points run over the components of one spectrum. The second component starts at offset
    // 11, and spectrum 1, counted from 0, is its row 2.
    EXPECT_EQ(r.y_values[1], s->scores[11 + 2]);
    EXPECT_DOUBLE_EQ(r.x_min, -0.1 * s->maxPc);
    EXPECT_NE(r.data_title.find("number of considered buckets   : 11\n"), std::string::npos);
    EXPECT_EQ(state_->object_count, 1);
    // The plot was requested in this mode, whatever mode was set before the call.
    EXPECT_EQ(g_input_mode_seen, kInputNew);
}

}  // namespace

namespace {

TEST_F(StatTracesTest, DisplayOptionsReachEveryPlotAndExclusionsTheSpectra) {
    statObject* s = traces_workspace();
    ViewerObject* plot = append_object(state_.get(), kKindStatPlot);
    ViewerObject* spectrum = append_object(state_.get(), kKind1D);
    // The values mostly differ from one another, so an option written to the wrong slot shows up
    // below.
    s->displayOptions.symbolRadius = 9;
    s->displayOptions.axisMode = 2;
    s->displayOptions.additionalInfo = 3;
    s->displayOptions.unitAnnotationBits = 3;
    s->displayOptions.showExclusionAreas = 1;
    // One region from 4.9 to 4.7, followed by a pair of zeros; the spectrum is expected to receive
    // the list unchanged, zeros included.
    s->bt->exclusionCopy = {4.9f, 4.7f, 0.0f, 0.0f};
    stat_apply_display_options(window(), s);
    // Gives null if the record is of another type, which the next line turns into a clean test
    // failure.
    const auto* d = dynamic_cast<const StatPlotData*>(plot->data_sets[0].record.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->display_state[0], 3);  // the label mode, apart from the axes mode
    EXPECT_EQ(d->display_state[2], 9);
    EXPECT_EQ(d->display_state[6], 3);
    EXPECT_EQ(plot->axes_mode, 2);
    EXPECT_EQ(spectrum->region_bar_switch, 1);
    EXPECT_EQ(spectrum->region_bars, (std::vector<float>{4.9f, 4.7f, 0.0f, 0.0f}));
    // The regions belong to the spectra only; a statistics plot gets none.
    EXPECT_TRUE(plot->region_bars.empty());
    // The option off: the regions are hidden again.
    s->displayOptions.showExclusionAreas = 0;
    stat_apply_display_options(window(), s);
    EXPECT_EQ(spectrum->region_bar_switch, 0);
}

TEST(StatBucketUnitText, PositionsWithTheUnitsOfTheTableKind) {
    struct Case {
        int x_unit, y_unit;
        double x, y;
        const char* text;
    };
    // The unit code decides the text and the decimals: 4 gives ppm with three, 64 m/z with four,
    // 128 min with two, and 0 the bare number. A y unit of 0 leaves out the second coordinate.
    const Case cases[] = {{4, 0, 8.25, 0.0, "8.250 ppm"},
                          {4, 4, 1.0, 3.0, "1.000 ppm, 3.000 ppm"},
                          {64, 128, 301.12346, 2.5, "301.1235 m/z, 2.50 min"},
                          {128, 0, 12.345, 0.0, "12.35 min"},
                          {0, 0, 7.0, 0.0, "7"}};
    for (const Case& c : cases) {
        PointDisplay d;
        // Points are counted from 1, so the first entry is a filler.
        d.parent_x = {0.0, c.x};
        d.parent_y = {0.0, c.y};
        d.x_unit = c.x_unit;
        d.y_unit = c.y_unit;
        std::string text;
        stat_bucket_unit_text(&d, 1, text);
        EXPECT_EQ(text, c.text);
        // The same string is passed again, so this also checks that old text is cleared and not
        // kept.
        stat_bucket_unit_text(&d, 2, text);  // past the points: nothing
        EXPECT_EQ(text, "");
    }
}

}  // namespace
