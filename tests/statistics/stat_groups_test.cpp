// Group colours and symbols of the statistics plots, the Hotelling and
// group confidence ellipses and the popup toggles of a scores plot.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "display/graph_lib.h"
#include "forms/forms_fixture.h"
#include "forms/forms_register.h"
#include "stat_plot_fixture.h"
#include "statistics/StatDist.h"
#include "statistics/StatGroups.h"
#include "statistics/StatPls.h"
#include "toolkit/settings_store.h"

namespace {

using stat_test::boxes;
using stat_test::StatPlotTest;

// A table of n spectra in use whose group columns c hold ids[c].
std::unique_ptr<BucketTable> grouped_table(int n, const std::vector<std::vector<int>>& ids) {
    // Builds only what the group masks need: the spectrum counts and the four id columns.
    auto t = std::make_unique<BucketTable>();
    t->nSpectra = t->nUsedSpectra = n;
    t->attributes = std::make_unique<SpectrumAttributeColumns>();
    for (int c = 0; c < 4; ++c) {
        // Columns are filled with zeros first, so an omitted list or a short one leaves id 0,
        // which stands for no group.
        t->attributes->usedValues[c].assign(static_cast<std::size_t>(n), 0);
        if (static_cast<std::size_t>(c) < ids.size())
            for (std::size_t u = 0; u < ids[static_cast<std::size_t>(c)].size(); ++u)
                t->attributes->usedValues[c][u] = ids[static_cast<std::size_t>(c)][u];
    }
    return t;
}

// Turns the colour masks back into colour indices, so that expectations can be written as plain
// group numbers.
std::vector<int> colour_indices(const GroupMasks& m) {
    std::vector<int> out;
    for (const uint32_t mask : m.colour) out.push_back(stat_mask_colour_index(mask));
    return out;
}

TEST(StatGroupMasks, LaterColumnsFollowTheEarlierOnesAndReplaceTheirColours) {
    // Initial ids 1..3 and critical ids shown by colour.
    auto t = grouped_table(6, {{}, {0, 1, 2, 0, 2, 0}, {1, 2, 3, 1, 2, 3}, {}});
    statObject s;
    // One setting per id column: 0 leaves the column out, 1 shows it by colour and 2 by symbol.
    s.groupIdSettings = {0, 1, 1, 0};
    GroupMasks m = stat_group_masks(&s, t.get(), 6);
    EXPECT_TRUE(m.has_colour);
    EXPECT_FALSE(m.has_symbol);
    // Column 2 gives the colours 1 to 3. The ids of column 1 are moved up by 3 and replace them
    // where they are not 0: spectrum 2 has id 1 and becomes 4, spectrum 3 has id 2 and becomes 5.
    // Spectrum 6 has id 0 in column 1 and keeps 3.
    EXPECT_EQ(colour_indices(m), (std::vector<int>{1, 4, 5, 1, 5, 3}));

    // User-defined ids as symbols: their own base, starting at bit 0.
    t->attributes->usedValues[3] = {0, 0, 2, 0, 0, 1};
    s.groupIdSettings = {0, 0, 1, 2};
    m = stat_group_masks(&s, t.get(), 6);
    // Raw masks are compared here: id 1 sets bit 0, giving 1, and id 2 sets bit 1, giving 2. The
    // ids are not shifted by those of the colour column.
    EXPECT_EQ(m.symbol, (std::vector<uint32_t>{0, 0, 2, 0, 0, 1}));
    EXPECT_EQ(colour_indices(m), (std::vector<int>{1, 2, 3, 1, 2, 3}));

    // In the classification context a shown column 0 alone colours.
    t->attributes->usedValues[0] = {1, 0, 0, 1, 1, 0};
    s.groupIdSettings = {1, 1, 1, 2};
    s.currentStatAction = kStatActionClassification;
    m = stat_group_masks(&s, t.get(), 6);
    // The other columns are still switched on in the settings, but neither their colours nor the
    // symbols of column 3 appear.
    EXPECT_EQ(colour_indices(m), (std::vector<int>{1, 0, 0, 1, 1, 0}));
    EXPECT_FALSE(m.has_symbol);
    // Outside it column 0 takes no part.
    s.currentStatAction = kStatActionBasicPca;
    s.groupIdSettings = {1, 0, 1, 0};
    EXPECT_EQ(colour_indices(stat_group_masks(&s, t.get(), 6)), (std::vector<int>{1, 2, 3, 1, 2, 3}));
}

TEST(StatEllipses, T2LimitAndConfidenceClamp) {
    // The limit is 2 (n * n - 1) / (n (n - 2)) times the F value. For n = 10 that is 2 * 99 / 80 *
    // 4.46, about 11.04.
    EXPECT_NEAR(stat_t2_limit(10, 4.46), 2.0 * 99.0 / 80.0 * 4.46, 1e-9);
    // With two points the divisor n - 2 would be 0, so the limit is given as 0.
    EXPECT_EQ(stat_t2_limit(2, 4.46), 0.0);
    // The confidence is held within 0.001 to 0.999; values inside that range pass unchanged.
    EXPECT_EQ(stat_clamp_group_confidence(1.5), 0.999);
    EXPECT_EQ(stat_clamp_group_confidence(0.0), 0.001);
    EXPECT_EQ(stat_clamp_group_confidence(0.9), 0.9);
}

TEST(StatEllipses, AScoresPlotIsLaidOutAroundTheBoundingBoxOfATurnedEllipse) {
    SpectrumHeader h{};
    h.SI[0] = h.SI[1] = 1000;
    PointDisplay p;
    // The record only points to the header, so the fitted ranges are read from h afterwards.
    p.header = &h;
    p.npoints = 2;
    p.x = {0.0, 1.0};
    p.y = {0.0, 1.0};
    // Turned by 90 degrees: 0.5 wide and 2 high around (3, 0).
    p.ellipse_x[1] = 3.0;
    // Before turning, the semi-axis of 2 lies along x. Turned by 90 degrees, the ellipse reaches
    // from 2.5 to 3.5 in x and from -2 to 2 in y, well beyond the two points, so it decides the
    // layout.
    p.ellipse_a[1] = 2.0;
    p.ellipse_b[1] = 0.5;
    p.ellipse_angle[1] = std::numbers::pi / 2.0;
    stat_fit_scores_plot(&p, 0.1);
    // Index 1 of the header is the x axis and index 0 the y axis. The field low_edge holds the
    // upper end of the range, and the lower end follows by subtracting the width.
    const double x_max = h.low_edge[1], x_min = x_max - h.width[1];
    const double y_max = h.low_edge[0], y_min = y_max - h.width[0];
    EXPECT_GT(x_max, 3.5);
    EXPECT_LT(x_max, 5.0);  // not the unturned semi-axis
    // The ellipse itself ends at 2.5 on the left, so a lower end below -3.5 shows that the range
    // reaches equally far on both sides of zero.
    EXPECT_LT(x_min, -3.5);
    EXPECT_GT(y_max, 2.0);
    EXPECT_LT(y_min, -2.0);
    EXPECT_FLOAT_EQ(h.step[1], h.width[1] / 1000.0f);
    EXPECT_EQ(h.SI[1], 1000);
}

TEST(StatEllipses, AnUncorrelatedGroupLiesAlongThePlotAxes) {
    // x spread 1, y spread 3, no correlation.
    const double x[] = {1, -1, 1, -1}, y[] = {3, 3, -3, -3};
    GroupEllipse e;
    ASSERT_TRUE(stat_group_ellipse(x, y, 4, &e));
    // Variances divide by n - 1: the y values give 36 / 3 = 12 and the x values 4 / 3. The larger
    // one is reported as va, whichever axis it belongs to.
    EXPECT_NEAR(e.va, 12.0, 1e-9);
    EXPECT_NEAR(e.vb, 4.0 / 3.0, 1e-9);
    // An axis has no direction, so a quarter turn either way is accepted.
    EXPECT_NEAR(std::fabs(e.angle), std::numbers::pi / 2, 1e-9);  // the longer axis along y
    const double x2[] = {3, 3, -3, -3}, y2[] = {1, -1, 1, -1};
    ASSERT_TRUE(stat_group_ellipse(x2, y2, 4, &e));
    // For the same reason an angle of 0 and one of pi both mean that the longer axis lies along x.
    EXPECT_NEAR(std::fmod(std::fabs(e.angle), std::numbers::pi), 0.0, 1e-9);
    // Two points are too few for an ellipse, and the function reports failure.
    EXPECT_FALSE(stat_group_ellipse(x, y, 2, &e));
}

// Fixture that puts a scores plot on top of the PCA workspace, so that the toggles and drawing
// functions find a current object to work on.
class StatGroupPlotTest : public StatPlotTest {
protected:
    void SetUp() override {
        StatPlotTest::SetUp();
        forms_register();
    }
    // A scores plot of the workspace's PCs 1 / 2 with its own point record
    // of n points, as the current object.
    PointDisplay* scores_plot(int n, int pc_y = 2) {
        ViewerObject* o = append_object(state_.get(), kKindStatPlot);
        o->sub_kind = kStatPlotScores;
        *stat_plot_pc_x(o, 0) = 1;
        *stat_plot_pc_y(o, 0) = pc_y;
        PointDisplay* p = createPointDisplay(n, 0);
        // The plot owns the record from here on, and the returned pointer is borrowed. Calling
        // this again in a test adds a further plot and makes that one current.
        set_stat_plot_record(o, 0, PointDisplayPtr(p));
        select_object_ptr(state_.get(), o);
        return p;
    }
};

TEST_F(StatGroupPlotTest, GroupEllipsesStopAtSlot31AndSmallGroupsHaveNone) {
    statObject* s = pca_workspace(40, 12, 3);
    s->bt->attributes = std::make_unique<SpectrumAttributeColumns>();
    std::vector<int32_t>& initial = s->bt->attributes->usedValues[2];
    initial.assign(40, 0);
    // Group 1: spectra 0..7; groups 2..33 of one spectrum each.
    for (int u = 8; u < 40; ++u) initial[static_cast<std::size_t>(u)] = u - 6;
    // Group 1 is the only one with enough points for an ellipse. The loop before it gives spectrum
    // index 8 the id 2 and index 39 the id 33.
    for (int u = 0; u < 8; ++u) initial[static_cast<std::size_t>(u)] = 1;
    s->ellipseConfidence = 0.9;
    PointDisplay* p = scores_plot(40);
    // The result is the number of groups, 33, although the slots end at 31. Groups 32 and 33 are
    // counted but have no ellipse.
    EXPECT_EQ(stat_draw_group_ellipses(s, p, 1), 33);
    EXPECT_GT(p->ellipse_a[1], 0.0);
    EXPECT_GT(p->ellipse_b[1], 0.0);
    // Groups of a single spectrum leave their slot at zero.
    for (int k = 2; k <= 31; ++k) EXPECT_EQ(p->ellipse_a[k], 0.0) << k;
    EXPECT_EQ(p->ellipse_a[0], 0.0);  // the overall slot is not touched

    // The group's semi-axes: its variances times the limit of its 8 points.
    std::vector<double> x, y;
    for (int u = 0; u < 8; ++u) {
        x.push_back(s->scores[static_cast<std::size_t>(u) + 1]);
        // With 40 spectra a score column takes 41 places, the first unused. PC 1 thus starts at
        // index 1 and PC 2 at 41 + 1 = 42.
        y.push_back(s->scores[41 + static_cast<std::size_t>(u) + 1]);
    }
    GroupEllipse e;
    ASSERT_TRUE(stat_group_ellipse(x.data(), y.data(), 8, &e));
    // The F quantile has 2 and n - 2 degrees of freedom, here 8 - 2 = 6.
    const double limit = stat_t2_limit(8, f_quantile(0.9, 2, 6));
    EXPECT_NEAR(p->ellipse_a[1], std::sqrt(e.va * limit), 1e-9);
    EXPECT_NEAR(p->ellipse_x[1], e.cx, 1e-12);

    // Switched off and not forced: every group slot is cleared.
    stat_draw_group_ellipses(s, p, 0);
    EXPECT_EQ(p->ellipse_a[1], 0.0);
}

TEST_F(StatGroupPlotTest, HotellingEllipseFromTheEigenvalues) {
    statObject* s = pca_workspace(10, 12, 3);
    PointDisplay* p = scores_plot(10);
    s->confidence = 0.95;
    stat_draw_hotelling_ellipse(s, p, 1);
    const double limit = stat_t2_limit(10, f_quantile(0.95, 2, 8));
    // Eigenvalues count from 1 like the PCs, and each is the variance of the scores along its PC.
    // The semi-axis is the root of that variance times the limit.
    EXPECT_NEAR(p->ellipse_a[0], std::sqrt(limit * s->eigenvalues[1]), 1e-9);
    EXPECT_NEAR(p->ellipse_b[0], std::sqrt(limit * s->eigenvalues[2]), 1e-9);
    stat_draw_hotelling_ellipse(s, p, 0);
    EXPECT_EQ(p->ellipse_a[0], 0.0);
}

TEST_F(StatGroupPlotTest, ACancelledConfidenceLeavesTheSwitchOnWithoutRecomputation) {
    statObject* s = pca_workspace(10, 12, 3);
    PointDisplay* p = scores_plot(10);
    // A marker value: if the ellipses were recomputed or cleared, the 7.0 would be gone.
    p->ellipse_a[1] = 7.0;
    plat::script_push(plat::step_click("Cancel"));
    stat_toggle_group_ellipses(nullptr, window(), nullptr);
    // The switch is turned on even though the question for the confidence was cancelled; only the
    // drawing is skipped.
    EXPECT_EQ(s->displayOptions.groupEllipseSwitch, 1);
    EXPECT_EQ(p->ellipse_a[1], 7.0);

    // Off again: cleared without a question.
    stat_toggle_group_ellipses(nullptr, window(), nullptr);
    EXPECT_EQ(s->displayOptions.groupEllipseSwitch, 0);
    EXPECT_EQ(p->ellipse_a[1], 0.0);
    EXPECT_EQ(plat::script_steps_left(), 0u);
}

TEST_F(StatGroupPlotTest, ExtendedViewOfTheLastPcIsRefused) {
    statObject* s = pca_workspace(10, 12, 3);
    scores_plot(10, 3);
    requests().clear();
    // The extended view needs the PC after the one on the y axis. The plot shows PC 3 of 3, so
    // none is left and no plot request may be made.
    stat_scores_extend_3d(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>{"current number of principal components: 3\nCurrent scores plot shows "
                                                "PC 3 \nextension not possible"});
    EXPECT_TRUE(requests().empty());
    (void)s;
}

TEST_F(StatGroupPlotTest, PlotsAreColouredByTheirGroups) {
    statObject* s = pca_workspace(6, 12, 3);
    s->bt->attributes = std::make_unique<SpectrumAttributeColumns>();
    s->bt->attributes->usedValues[2] = {1, 2, 1, 2, 3, 3};
    s->groupIdSettings = {0, 0, 1, 0};
    // Each entry differs from its index, so a group number stored in place of its colour would be
    // noticed.
    for (int k = 0; k < 256; ++k) state_->colour_table[k] = 100 + k;
    PointDisplay* p = scores_plot(6);
    stat_apply_group_colours(window(), 0);
    ASSERT_EQ(p->colours.size(), 6u);
    const int32_t* table = state_->colour_table;
    // A group id picks the table entry of the same number, so id 1 gives 101 and id 3 gives 103.
    EXPECT_EQ(p->colours, (std::vector<int32_t>{table[1], table[2], table[1], table[2], table[3], table[3]}));
    EXPECT_EQ(s->displayOptions.colourByGroup, 1);
    // Without a colour column every point takes the data set's entry.
    s->groupIdSettings = {0, 0, 0, 0};
    stat_apply_group_colours(window(), 0);
    EXPECT_EQ(p->colours, std::vector<int32_t>(6, table[0]));
}

}  // namespace

namespace {

TEST_F(StatGroupPlotTest, ExtendedViewTakesPcaScoresOrThePlsXScores) {
    statObject* s = pca_workspace(10, 12, 3);
    scores_plot(10, 2);
    // PCA: the scores of PCs 1, 2 and 3.
    requests().clear();
    stat_scores_extend_3d(nullptr, window(), nullptr);
    ASSERT_EQ(requests().size(), 1u);
    // The arguments are the column, the places per column and the values wanted: 10 spectra take
    // 11 places because the first is unused.
    EXPECT_EQ(requests()[0].z_values, column(s->scores, 3, 11, 10));
    EXPECT_EQ(requests()[0].x_values, column(s->scores, 1, 11, 10));

    // Basic PLS: the X-scores of the model (8 rows of its own).
    ASSERT_TRUE(pls_model_new(s));
    PlsModel& m = *s->plsModel;
    // The model has 8 rows where the table has 10 spectra. Its columns therefore take 9 places,
    // and using the table's count would pick wrong values.
    m.spectrumCount = 8;
    m.componentCount = 3;
    m.xScores.assign(9 * 3, 0.0);
    for (int k = 1; k <= 3; ++k)
        for (int u = 1; u <= 8; ++u) m.xScores[static_cast<std::size_t>((k - 1) * 9 + u)] = 100.0 * k + u;
    // The current action decides the source: from here the view must read the model's X-scores
    // instead of the PCA scores.
    s->currentStatAction = kStatActionBasicPls;
    scores_plot(8, 2);
    requests().clear();
    stat_scores_extend_3d(nullptr, window(), nullptr);
    ASSERT_EQ(requests().size(), 1u);
    const StatPlotRequest& r = requests()[0];
    EXPECT_EQ(r.y_values, column(m.xScores, 2, 9, 8));
    EXPECT_EQ(r.z_values, column(m.xScores, 3, 9, 8));
    // The values encode their place as 100 * component + row, so 301 is component 3, row 1.
    EXPECT_EQ(r.z_values.front(), 301.0);
    EXPECT_TRUE(boxes().empty());
}

}  // namespace
