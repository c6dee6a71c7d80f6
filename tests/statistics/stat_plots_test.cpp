// The PCA plots as plot requests: ranges, titles, kinds and limit lines of
// the scores, loadings, explained-variance, T2 and influence plots, their
// refusals, and the plot set built from the stored choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stat_plot_fixture.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"

namespace {

using stat_test::boxes;
using stat_test::StatPlotTest;

// Both axes are fed the same vector, so one pair of limits serves for x and y. For {1, 2, 3, 4, 5}
// the magnitudes differ by 5 - 1 = 4, so the minimum drops from 1 to -3. The span is then 8, the
// lower end -3 - 0.8 = -3.8, and the upper end 5 + 0.1 * 8.8 = 5.88.
TEST(StatPlotRanges, ScoresAreSymmetricThenWidenedLoadingsOnlyWidened) {
    struct Case {
        std::vector<double> x;
        double lo, hi;
    };
    const Case cases[] = {
        {{-2, 0, 5}, -6.0, 6.1},           // symmetric first, 10 % below, 10 % of the widened range above
        {{1, 2, 3, 4, 5}, -3.8, 5.88},     // all positive: the minimum drops by the difference
        {{-5, -1, 2}, -6.0, 6.1},          // the maximum rises instead
    };
    for (const Case& c : cases) {
        double x0, x1, y0, y1;
        stat_scores_plot_ranges(c.x, c.x, 0.1, &x0, &x1, &y0, &y1);
        EXPECT_NEAR(x0, c.lo, 1e-12);
        EXPECT_NEAR(x1, c.hi, 1e-12);
        EXPECT_NEAR(y0, c.lo, 1e-12);
    }
    // The limit-plot rule: 5 % below, 10 % above, a fixed step when degenerate.
    double lo = 0, hi = 10;
    // The upper margin is taken from the range already widened below: 0 drops by 5 % of 10 to
    // -0.5, then 10 rises by 10 % of 10.5 to 11.05. Swapping the two steps would give other
    // numbers.
    stat_limit_plot_range(&lo, &hi, 0.01);
    EXPECT_NEAR(lo, -0.5, 1e-12);
    EXPECT_NEAR(hi, 11.05, 1e-12);
    // With equal ends there is no span to take a percentage of, so the third argument becomes the
    // step on either side.
    lo = hi = 0;
    stat_limit_plot_range(&lo, &hi, 0.0001);
    EXPECT_DOUBLE_EQ(lo, -0.0001);
    EXPECT_DOUBLE_EQ(hi, 0.0001);
}

TEST_F(StatPlotTest, ScoresAndLoadingsOfTheCurrentPair) {
    statObject* s = pca_workspace();
    // A mode other than kInputNew is set beforehand so that both halves of the rule show: the plot
    // is created under kInputNew, and the caller's mode is back afterwards.
    state_->input_mode = kInputReplaceLast;
    stat_scores_plot_current(window(), 0);
    stat_loadings_plot_current(window());
    ASSERT_EQ(requests().size(), 2u);
    // The recorded mode is the one of the latest request, here the loadings plot, because each
    // request overwrites it.
    EXPECT_EQ(g_input_mode_seen, kInputNew);
    EXPECT_EQ(state_->input_mode, kInputReplaceLast);

    // sc and lo refer to elements of the request vector. The additional plot at the end of this
    // test appends to that vector and may move its elements, so neither reference may be read
    // after that call.
    const StatPlotRequest& sc = requests()[0];
    // The comparison is exact and the title of a two-axis plot ends with a blank.
    EXPECT_EQ(sc.title, "scores PC1, PC2 ");
    EXPECT_EQ(sc.object_kind, kKindStatPlot);
    EXPECT_EQ(sc.sub_kind, kStatPlotScores);
    EXPECT_EQ(sc.unit_code, 9);
    EXPECT_EQ(sc.dimension, 2);
    EXPECT_EQ(sc.display_option, 6);
    EXPECT_EQ(sc.visible, 1);
    EXPECT_EQ(sc.pc_x, 1);
    EXPECT_EQ(sc.pc_y, 2);
    EXPECT_EQ(sc.x_axis_text, "PC1");
    EXPECT_EQ(sc.point_count, 10);
    // Result arrays count rows from 1 and leave element 0 of each column unused, so 10 spectra
    // need a stride of 11. PC 1 is read from elements 1 to 10 and PC 2 from 12 to 21.
    EXPECT_EQ(sc.x_values, column(s->scores, 1, 11, 10));
    EXPECT_EQ(sc.y_values, column(s->scores, 2, 11, 10));
    EXPECT_TRUE(sc.z_values.empty());
    ASSERT_EQ(sc.point_labels.size(), 10u);
    EXPECT_EQ(sc.point_labels[3], "spectrum_3");
    EXPECT_FALSE(sc.limit_lines.has_value());
    double x0, x1, y0, y1;
    // The expected limits come from the same function with the margin 0.1, which is why they can
    // be compared exactly and not within a tolerance.
    stat_scores_plot_ranges(sc.x_values, sc.y_values, 0.1, &x0, &x1, &y0, &y1);
    EXPECT_EQ(sc.x_min, x0);
    EXPECT_EQ(sc.y_max, y1);
    EXPECT_EQ(s->displayOptions.scoresMargin, 0.1);

    const StatPlotRequest& lo = requests()[1];
    EXPECT_EQ(lo.title, "loadings PC1, PC2 ");
    EXPECT_EQ(lo.sub_kind, kStatPlotLoadings);
    EXPECT_EQ(lo.unit_code, 7);
    EXPECT_EQ(lo.point_count, 12);
    EXPECT_TRUE(lo.point_labels.empty());
    EXPECT_EQ(lo.parent_x.size(), 12u);
    // Loadings are not made symmetric about zero. The upper margin again uses the lowered minimum:
    // values from 0 to 10 would give -1 and 10 + 0.1 * 11 = 11.1.
    const auto [mn, mx] = std::minmax_element(lo.x_values.begin(), lo.x_values.end());
    const double d = *mx - *mn;
    EXPECT_NEAR(lo.x_min, *mn - 0.1 * d, 1e-12);
    EXPECT_NEAR(lo.x_max, *mx + 0.1 * (*mx - lo.x_min), 1e-12);

    // Short names with "additional info" 2.
    s->displayOptions.additionalInfo = 2;
    // The fixture's short names start 9 characters into the full ones, after "spectrum_", so the
    // label of the fourth point shrinks from "spectrum_3" to "3".
    stat_scores_plot_current(window(), 0);
    EXPECT_EQ(requests().back().point_labels[3], "3");
}

TEST_F(StatPlotTest, MissingResultsAndAFailedCreationMakeNoObject) {
    struct Case {
        const char* name;
        void (*spoil)(statObject*);
        bool scores;
        const char* message;
    };
    // Missing loadings are reported with the same text as missing scores. In the two PLS cases
    // only the action code changes while the results are still those of a PCA, which shows that
    // the code selects the results to look for.
    const Case cases[] = {
        {"no scores", [](statObject* s) { s->scores.clear(); }, true, "no scores calculated"},
        {"no loadings", [](statObject* s) { s->loadings.clear(); }, false, "no scores calculated"},
        {"PLS scores", [](statObject* s) { s->currentStatAction = kStatActionBasicPls; }, true, "no X-scores calculated"},
        {"PLS loadings", [](statObject* s) { s->currentStatAction = kStatActionBasicPls; }, false,
         "no X-loadings calculated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs intact results again. The old workspace must go first, because
        // pca_workspace overwrites slot 0 with a raw pointer and the former object would otherwise
        // be lost.
        stat_free_all_workspaces(state_.get());
        statObject* s = pca_workspace();
        c.spoil(s);
        // Cleared only after the workspace has been built, so that what is counted comes from the
        // plot call alone.
        boxes().clear();
        requests().clear();
        if (c.scores) stat_scores_plot_current(window(), 0);
        else stat_loadings_plot_current(window());
        EXPECT_TRUE(requests().empty());
        EXPECT_EQ(boxes(), std::vector<std::string>{c.message});
    }
    // The viewer cannot make the object: the message, the input mode back,
    // the other plots kept.
    stat_free_all_workspaces(state_.get());
    pca_workspace();
    stat_scores_plot_current(window(), 0);
    // Switched on after the scores plot exists, so there is an object that the failing loadings
    // plot could wrongly take away. The fixture's SetUp switches it off again for the next test.
    fail_creation() = true;
    boxes().clear();
    // Replace-all is the mode in which a new plot would displace the others. The scores plot must
    // survive all the same, because no new object came into being.
    state_->input_mode = kInputReplaceAll;
    stat_loadings_plot_current(window());
    EXPECT_EQ(boxes(), std::vector<std::string>{"can not display points"});
    EXPECT_EQ(state_->input_mode, kInputReplaceAll);
    EXPECT_EQ(objects_of(kStatPlotScores), 1);
}

TEST_F(StatPlotTest, LoadingsExtendTo3DUnlessAtTheLastPc) {
    // The current pair is PC 1 and 2, so with nPc at 2 the second axis already shows the last PC
    // and no third one is left to add.
    statObject* s = pca_workspace(10, 12, 2);
    stat_loadings_plot_current(window());
    stat_loadings_extend_3d(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>{"current number of principal components: 2\nCurrent loadings plot "
                                                "shows PC 2 \nextension not possible"});
    // The one request is the two-axis plot from before; the refused extension asked the viewer for
    // nothing.
    EXPECT_EQ(requests().size(), 1u);
    // Only the count is raised, without a new PCA. The loadings of PC 3 are then read from
    // elements 27 to 38, so the earlier run with nPc 2 must have stored more columns than nPc.
    s->nPc = 3;
    stat_loadings_extend_3d(nullptr, window(), nullptr);
    ASSERT_EQ(requests().size(), 2u);
    const StatPlotRequest& r = requests()[1];
    EXPECT_EQ(r.title, "loadings PC1, PC2, PC3");
    EXPECT_EQ(r.pc_z, 3);
    EXPECT_EQ(r.z_axis_text, "PC3");
    EXPECT_EQ(r.z_values, column(s->loadings, 3, 13, 12));
    // A 3D scores plot of the same PCs.
    const std::vector<double> x = column(s->scores, 1, 11, 10), y = column(s->scores, 2, 11, 10),
                              z = column(s->scores, 3, 11, 10);
    // The caller passes the three columns itself. The title has no comma between the second and
    // third PC here, unlike the loadings title above.
    stat_scores_plot(window(), x, y, z);
    EXPECT_EQ(requests().back().title, "scores PC1, PC2 PC3");
    EXPECT_EQ(requests().back().z_values, z);
}

TEST_F(StatPlotTest, ExplainedVarianceT2AndInfluence) {
    statObject* s = pca_workspace(10, 12, 3);
    stat_explained_variance_plot(window());
    ASSERT_EQ(requests().size(), 1u);
    // A copy and not a reference, since further plots are appended to the request vector while ev
    // is still of interest; t2 and in are copied likewise.
    const StatPlotRequest ev = requests()[0];
    EXPECT_EQ(ev.title, "explained variance");
    EXPECT_EQ(ev.sub_kind, kStatPlotExplainedVariance);
    EXPECT_EQ(ev.dimension, 1);
    // One point per possible PC: the count follows maxPc and not the nPc of 3 chosen for the
    // model.
    EXPECT_EQ(ev.point_count, s->maxPc);
    EXPECT_DOUBLE_EQ(ev.x_max, 1.1 * s->maxPc);
    EXPECT_EQ(ev.x_min, 0.0);
    EXPECT_EQ(ev.y_min, 0.0);
    EXPECT_EQ(ev.y_max, 121.0);
    EXPECT_EQ(ev.x_axis_code, 16384);
    EXPECT_EQ(ev.y_axis_code, 32768);
    EXPECT_EQ(ev.unit_code, 5);
    EXPECT_TRUE(ev.point_labels.empty());
    EXPECT_EQ(ev.parent_y, ev.y_values);
    // The cumulative values count from 1, so the last of maxPc points is element maxPc and element
    // 0 is not plotted.
    EXPECT_EQ(ev.y_values.back(), s->cumExplainedVariance[s->maxPc]);

    // T2 all zero: the y range reaches the limit line at the critical T2
    // (with the margins); without a limit the degenerate range.
    std::fill(s->t2.begin(), s->t2.end(), 0.0);
    stat_hotelling_t2_plot(window());
    const StatPlotRequest t2 = requests().back();
    EXPECT_EQ(t2.title, "hotelling's t2 plot");
    EXPECT_EQ(t2.sub_kind, kStatPlotHotelling);
    EXPECT_EQ(t2.dimension, 1);
    // The critical values are indexed by the number of PCs in the model, here 3.
    const double limit = s->criticalT2[3];
    ASSERT_GT(limit, 0.0);
    // With all T2 values at zero the range runs from 0 to the limit. It drops to -0.05 of the
    // limit, then rises by 10 % of 1.05 times the limit, which gives 1.105.
    EXPECT_NEAR(t2.y_min, -0.05 * limit, 1e-9 * limit);
    EXPECT_NEAR(t2.y_max, 1.105 * limit, 1e-9 * limit);
    // The limits are kept aside because the next plot needs them at zero, while the limit line and
    // the influence plot checked further down need the real ones.
    const std::vector<double> limits = s->criticalT2;
    std::fill(s->criticalT2.begin(), s->criticalT2.end(), 0.0);
    stat_hotelling_t2_plot(window());
    EXPECT_DOUBLE_EQ(requests().back().y_min, -0.01);
    EXPECT_DOUBLE_EQ(requests().back().y_max, 0.01);
    s->criticalT2 = limits;
    ASSERT_TRUE(t2.limit_lines.has_value());
    // The T2 plot has one limit line only, on the y axis at the undivided critical value.
    EXPECT_EQ(t2.limit_lines->x_line, 0);
    EXPECT_EQ(t2.limit_lines->y_line, 1);
    EXPECT_EQ(t2.limit_lines->y_value, s->criticalT2[3]);
    EXPECT_EQ(t2.point_labels.size(), 10u);

    // Influence: T2 far below its limit, the x range reaches the limit line.
    s->t2 = std::vector<double>(s->t2.size(), 1e-3);
    stat_influence_plot_default(window());
    const StatPlotRequest in = requests().back();
    EXPECT_EQ(in.title, "influence plot");
    EXPECT_EQ(in.sub_kind, kStatPlotInfluence);
    EXPECT_EQ(in.dimension, 2);
    EXPECT_EQ(in.unit_code, 3);
    ASSERT_TRUE(in.limit_lines.has_value());
    // The influence plot draws its T2 limit at the critical value divided by 9, whereas the T2
    // plot above uses it as it is.
    const double t2_limit = s->criticalT2[3] / 9.0;
    EXPECT_EQ(in.limit_lines->x_line, 1);
    EXPECT_DOUBLE_EQ(in.limit_lines->x_value, t2_limit);
    EXPECT_EQ(in.limit_lines->y_value, s->criticalDist[3]);
    EXPECT_GT(in.x_max, t2_limit);
    // The lower margin is 5 % of the range from 0 to the limit line. The T2 values of 0.001
    // therefore do not decide how wide the axis is.
    EXPECT_EQ(in.x_min, 0.0 - 0.05 * t2_limit);
    EXPECT_EQ(s->displayOptions.t2LimitFlag, 1);
    EXPECT_EQ(s->displayOptions.distLimitFlag, 1);

    // A classification's influence plot is added beside the model's.
    stat_influence_plot(window(), s, 1, 1, 0);
    EXPECT_EQ(objects_of(kStatPlotInfluence), 2);
    EXPECT_EQ(requests().back().extra_flag, 1);
    // The default call replaces both influence plots, the model's and the one added beside it, by
    // a single new one.
    stat_influence_plot_default(window());
    EXPECT_EQ(objects_of(kStatPlotInfluence), 1);
}

TEST_F(StatPlotTest, MissingDiagnosticsKeepTheOtherPlots) {
    struct Case {
        void (*spoil)(statObject*);
        void (*plot)(ShellRecord*);
        const char* message;
    };
    const Case cases[] = {
        {[](statObject* s) { s->explainedVariance.clear(); }, stat_explained_variance_plot,
         "no explained variance data available"},
        {[](statObject* s) { s->t2.clear(); }, stat_hotelling_t2_plot, "no hotelling's t2 plot data available"},
        {[](statObject* s) { s->distToModel.clear(); }, stat_influence_plot_default, "no influence plot data available"},
    };
    for (const Case& c : cases) {
        stat_free_all_workspaces(state_.get());
        // The window must be emptied too, since the check at the end expects exactly one scores
        // plot and the objects of the previous case would add to it.
        free_all_objects(state_.get());
        statObject* s = pca_workspace();
        // Gives the refused plot something to leave alone. It has to come before the spoiling and
        // before the lists are cleared.
        stat_scores_plot_current(window(), 0);
        c.spoil(s);
        boxes().clear();
        requests().clear();
        c.plot(window());
        EXPECT_TRUE(requests().empty());
        EXPECT_EQ(boxes(), std::vector<std::string>{c.message});
        EXPECT_EQ(objects_of(kStatPlotScores), 1);
    }
}

TEST(StatPcPairs, TextsSplitAndParse) {
    // Semicolon, bar and comma all part the pairs, while a blank belongs to the pair itself.
    EXPECT_EQ(stat_split_pc_pairs("1 2;3 4|5 6"), (std::vector<std::string>{"1 2", "3 4", "5 6"}));
    int a = 0, b = 0;
    EXPECT_EQ(stat_parse_pc_pair("  3 4", &a, &b), 0);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(stat_parse_pc_pair("7", &a, &b), -1);
    EXPECT_EQ(stat_parse_pc_pair("", &a, &b), -1);
    std::string many;
    for (int i = 0; i < 40; ++i) many += "1 2,";
    // At most 32 pairs are kept out of the 40 given, and the next check shows a single piece cut
    // to 31 characters.
    EXPECT_EQ(stat_split_pc_pairs(many.c_str()).size(), 32u);
    EXPECT_EQ(stat_split_pc_pairs(std::string(40, '9').c_str())[0].size(), 31u);
    // Only PCs from 1 to the given maximum are taken: with 5 as maximum, 0 and 99 fall out and 2
    // stays.
    EXPECT_EQ(stat_loadings_1d_pcs("0,2,99", 5), std::vector<int>{2});
    EXPECT_EQ(stat_loadings_1d_pcs("1, 3,5", 5), (std::vector<int>{1, 3, 5}));
}

// The plot set from a stored choice, built without the form.
class StatPlotSetTest : public StatPlotTest {
protected:
    // Writes the stored choice that stat_pca_model_plots reads when it does not ask. In v, index 2
    // switches the explained variance and index 7 the user's pairs, as the tests below show by
    // changing them.
    static void choose(std::vector<int> v, const char* user = "1 2, 2 3", int load1d = 0, const char* text = "1") {
        ASSERT_EQ(v.size(), 13u);
        settings_save(kPcaModelPlotKey, "%d %d %d %d %d %d %d %d %d %d %d %d %d", v[0], v[1], v[2], v[3], v[4], v[5],
                      v[6], v[7], v[8], v[9], v[10], v[11], v[12]);
        settings_save(kUserPcPairsKey, "%s", user);
        settings_save_int(kLoadings1dFlagKey, load1d);
        settings_save(kLoadings1dTextKey, "%s", text);
    }
};

TEST_F(StatPlotSetTest, PredefinedAndUserPairs) {
    struct Case {
        int n, b, npc;
        const char* user;
        int user_on;
        std::vector<std::string> scores;
    };
    // Half of nPc gives the number of ready-made pairs, but 12 PCs yield five and not six. In the
    // third case "5 6" is drawn although nPc is 3, so the user's pairs are not bound by nPc, and
    // the lone "7" is dropped because it is no pair.
    const Case cases[] = {
        {10, 12, 3, "", 0, {"scores PC1, PC2 "}},  // 3 / 2: only PC 1/2
        {14, 16, 12, "", 0,
         {"scores PC1, PC2 ", "scores PC3, PC4 ", "scores PC5, PC6 ", "scores PC7, PC8 ", "scores PC9, PC10 "}},
        {10, 12, 3, "1 2;3 4|5 6, 7", 1, {"scores PC1, PC2 ", "scores PC1, PC2 ", "scores PC3, PC4 ", "scores PC5, PC6 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.npc);
        stat_free_all_workspaces(state_.get());
        free_all_objects(state_.get());
        requests().clear();
        statObject* s = pca_workspace(c.n, c.b, c.npc);
        choose({1, 1, 1, 1, 1, 1, 2, c.user_on, 1, 1, 1, 1, 1}, c.user);
        stat_pca_model_plots(window());
        EXPECT_EQ(titles(kStatPlotScores), c.scores);
        EXPECT_EQ(titles(kStatPlotLoadings).size(), c.scores.size());
        EXPECT_EQ(titles(kStatPlotInfluence).size(), 1u);
        EXPECT_EQ(layout(), kStatLayoutTemplate);
        EXPECT_EQ(s->displayOptions.replacePlots, 1);
        EXPECT_TRUE(boxes().empty()) << testing::PrintToString(boxes());
    }
    // A pair whose second PC is maxPc is skipped.
    requests().clear();
    // Works on the workspace of the last case above, a 10 x 12 table. If its maxPc were 9, the
    // text would be "1 9, 1 8" and only the pair of PC 1 and PC 8 would be drawn.
    statObject* s = current();
    const std::string pair = "1 " + std::to_string(s->maxPc) + ", 1 " + std::to_string(s->maxPc - 1);
    choose({0, 0, 0, 1, 0, 1, 2, 1, 0, 0, 0, 0, 0}, pair.c_str());
    stat_pca_model_plots(window());
    EXPECT_EQ(titles(kStatPlotScores), std::vector<std::string>{"scores PC1, PC" + std::to_string(s->maxPc - 1) + " "});
}

TEST_F(StatPlotSetTest, RefusalsChangeNoPlotAndTurnedOffPlotsGo) {
    statObject* s = pca_workspace();
    choose({1, 1, 1, 1, 1, 1, 2, 0, 1, 0, 0, 0, 0});
    stat_pca_model_plots(window());
    // Counted after the first full build, so the refusals can be held against the exact number of
    // objects and not only against an empty request list.
    const int objects = state_->object_count;
    EXPECT_EQ(objects_of(kStatPlotExplainedVariance), 1);
    struct Case {
        void (*spoil)(statObject*);
        const char* message;
    };
    const Case cases[] = {
        {[](statObject* o) { o->statContext = kStatContextBucketing; }, "do PCA first"},
        {[](statObject* o) { o->maxPc = 1; }, "one dimension only!\ncan not display 2D plots"},
        {[](statObject* o) { o->scores.clear(); }, "nothing to display"},
    };
    for (const Case& c : cases) {
        // The three values are saved and put back instead of building a new workspace, because the
        // plots already in the window belong to this one and have to stay comparable from case to
        // case.
        const int context = s->statContext, max_pc = s->maxPc;
        const std::vector<double> scores = s->scores;
        c.spoil(s);
        boxes().clear();
        requests().clear();
        stat_pca_model_plots(window());
        EXPECT_EQ(boxes(), std::vector<std::string>{c.message});
        EXPECT_TRUE(requests().empty());
        EXPECT_EQ(state_->object_count, objects);
        s->statContext = context;
        s->maxPc = max_pc;
        s->scores = scores;
    }
    // The explained variance turned off: removed at the next rebuild.
    choose({1, 1, 0, 1, 1, 1, 2, 0, 1, 0, 0, 0, 0});
    // Only index 2 of the choice differs from the first build. The rebuild drops the explained
    // variance and still ends with one scores plot, not two.
    stat_pca_model_plots(window());
    EXPECT_EQ(objects_of(kStatPlotExplainedVariance), 0);
    EXPECT_EQ(objects_of(kStatPlotScores), 1);
}

TEST_F(StatPlotSetTest, OneDimensionalLoadingsOfTheListedPcs) {
    statObject* s = pca_workspace(10, 12, 5);
    // A one-dimensional bucket table is what lets loadings be drawn as a spectrum over the bucket
    // axis.
    s->bt->b->dimension = 1;
    s->bt->b->from[0] = 9.5f;
    s->bt->b->to[0] = 0.5f;
    s->bt->b->height = -0.75f;
    // The 1D flag is on and the list reads "0,2,99". With 5 PCs only 2 is within range, hence a
    // single request.
    choose({0, 0, 0, 0, 0, 1, 2, 0, 1, 0, 0, 0, 0}, "1 2", 1, "0,2,99");
    stat_pca_model_plots(window());
    ASSERT_EQ(requests().size(), 1u) << testing::PrintToString(boxes());
    const StatPlotRequest& r = requests()[0];
    EXPECT_EQ(r.object_kind, kKindLoading);
    EXPECT_EQ(r.description, "loadings PC 2");
    EXPECT_EQ(r.point_count, 12);
    // The stride is 12 buckets plus 1, so the loadings of PC 2 are elements 14 to 25.
    EXPECT_EQ(r.y_values, column(s->loadings, 2, 13, 12));
    EXPECT_EQ(g_input_mode_seen, kInputAddSameKind);
    // The PCs really drawn are stored from index 0, and a 0 follows the last one.
    EXPECT_EQ(s->displayOptions.loadings1dPcs[0], 2);
    EXPECT_EQ(s->displayOptions.loadings1dPcs[1], 0);
}

TEST_F(StatPlotSetTest, TheFormsChoiceIsStoredAsThirteenIntegers) {
    statObject* s = pca_workspace();
    // This flag makes the command open its form before plotting. The click has to be queued first,
    // as the command runs through to its end in one call.
    s->displayOptions.askPlots = 1;
    plat::script_push(plat::step_click("OK"));
    stat_pca_model_plots(window());
    // Filled with -1 so that a number the settings store failed to deliver cannot pass for a
    // stored 0 or 1.
    std::vector<int> v(13, -1);
    ASSERT_EQ(settings_load(kPcaModelPlotKey, "%d %d %d %d %d %d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3],
                            &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12]),
              0);
    EXPECT_EQ(v, (std::vector<int>{1, 1, 1, 1, 1, 1, 2, 0, 1, 0, 0, 0, 0}));
    char text[256] = {};
    ASSERT_EQ(settings_load(kUserPcPairsKey, "%s", text), 0);
    EXPECT_STREQ(text, "1 2, 2 3");
    EXPECT_EQ(titles(kStatPlotScores), std::vector<std::string>{"scores PC1, PC2 "});
    // Cancel: nothing changes.
    requests().clear();
    // The settings stored by the OK above are valid by now, so an empty request list can only come
    // from the cancelled form.
    plat::script_push(plat::step_click("Cancel"));
    stat_pca_model_plots(window());
    EXPECT_TRUE(requests().empty());
}

}  // namespace
