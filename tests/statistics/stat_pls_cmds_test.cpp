// The PLS commands of the tool window: Basic PLS with its form, its
// refusals and restored action codes; Save as PLS model outside the PLS
// context; the cross and test-set validations with their action codes;
// Predict's question.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "forms/forms_fixture.h"
#include "forms/forms_register.h"
#include "stat_plot_fixture.h"
#include "buckets/bucket_folder.h"
#include "buckets/bucket_table.h"
#include "display/graph_lib.h"
#include "statistics/StatIO.h"
#include "statistics/StatPlots.h"
#include "statistics/StatPls.h"
#include "statistics/StatTraces.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WMenu.h"
#include "toolkit/WReport.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"

namespace {

using stat_test::boxes;
using stat_test::StatPlotTest;
namespace fs = std::filesystem;

// Runs the PLS commands with scripted clicks against the recording viewer of the base fixture.
// pls_workspace gives a table ready for PLS, and pls_done goes on to a model with 2 components.
// Clicks are queued before a command is called, because the command takes them while it runs.
class StatPlsCommandTest : public StatPlotTest {
protected:
    void SetUp() override {
        StatPlotTest::SetUp();
        forms_register();
    }
    // A workspace of a seeded 12 x 20 table of rank 4 and a Y table of 2
    // columns built from it, as the current one.
    statObject* pls_workspace(double x_factor = 1.0, int rank = 4, int n = 12) {
        std::unique_ptr<BucketTable> x = stat_test::make_rank_table(n, 20, rank, 0.0, 5);
        auto s = stat_test::make_object(std::move(x), 0);
        BucketTable& t = *s->bt;
        // Columns have one unused element in front of their rows, so the stride is n + 1, or 13
        // for 12 spectra.
        const auto column = static_cast<std::size_t>(n + 1);
        // Each Y value is an X value plus half of the one four columns further on, so Y depends
        // linearly on X. The Y table has to be filled before x_factor is applied, since the factor
        // is meant to change X alone.
        s->yTable = stat_test::make_table(n, 2, [&](int i, int j) {
            return t.data[static_cast<std::size_t>(j) * column + i] +
                   0.5 * t.data[static_cast<std::size_t>(j + 4) * column + i];
        });
        for (double& v : t.data) v *= x_factor;
        s->statContext = kStatContextBucketing;
        s->currentStatAction = kStatActionBucketing;
        s->lastStatAction = kStatActionNone;
        state_->stat_objects[0] = s.release();
        state_->stat_current = state_->stat_objects[0];
        state_->stat_count = 1;
        return state_->stat_current;
    }
    // The workspace after a Basic PLS of 2 components.
    statObject* pls_done(int n = 12) {
        statObject* s = pls_workspace(1.0, 4, n);
        settings_save_int(kPlsComponentsKey, 2);
        plat::script_push({plat::step_click("OK"), plat::step_click("OK")});
        stat_basic_pls(nullptr, window(), nullptr);
        // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used
        // in a function that has one.
        EXPECT_TRUE(s->plsModel);
        boxes().clear();
        return s;
    }
    // Looks for the exact text anywhere in the list, for commands that may show other boxes before
    // or after it.
    static bool shown(const std::string& text) {
        return std::find(boxes().begin(), boxes().end(), text) != boxes().end();
    }
};

TEST_F(StatPlsCommandTest, BasicPlsBuildsTheModelWithTheChosenComponents) {
    statObject* s = pls_workspace();
    // The form takes its component count from the stored setting, so confirming it unchanged
    // selects 1. All 4 components that the rank allows are still computed, as the last two checks
    // show.
    settings_save_int(kPlsComponentsKey, 1);
    plat::script_push({plat::step_click("OK"), plat::step_click("OK")});
    stat_basic_pls(nullptr, window(), nullptr);
    ASSERT_TRUE(s->plsModel);
    EXPECT_EQ(s->statContext, kStatContextPls);
    EXPECT_EQ(s->currentStatAction, kStatActionBasicPls);
    // On success the former action moves to lastStatAction, here the bucketing code that
    // pls_workspace set.
    EXPECT_EQ(s->lastStatAction, kStatActionBucketing);
    EXPECT_EQ(s->plsModel->selectedComponents, 1);
    EXPECT_EQ(s->plsModel->componentCount, 4);
}

TEST_F(StatPlsCommandTest, AFailedBasicPlsRestoresBothActionsAndKeepsThePreviousModel) {
    statObject* s = pls_workspace();
    plat::script_push({plat::step_click("OK"), plat::step_click("OK")});
    stat_basic_pls(nullptr, window(), nullptr);
    ASSERT_TRUE(s->plsModel);
    // Only the address is kept: the later checks want the very same model object, not an equal one
    // built anew.
    const PlsModel* before = s->plsModel.get();
    // An all-zero table: the previous model stays, both actions return.
    for (double& v : s->bt->data) v = 0.0;
    // Neither code has the value a successful run would leave, which would be Basic PLS with
    // cross-validation as the last action. Any missed restore is therefore visible.
    s->currentStatAction = kStatActionPlsCrossValidation;
    s->lastStatAction = kStatActionBasicPls;
    boxes().clear();
    // No click is queued here: the zero table is refused with its message and needs no form input.
    stat_basic_pls(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Calculation not possible: all table elements zero!"});
    EXPECT_EQ(s->plsModel.get(), before);
    EXPECT_EQ(s->currentStatAction, kStatActionPlsCrossValidation);
    EXPECT_EQ(s->lastStatAction, kStatActionBasicPls);
    // A cancelled form changes nothing either.
    for (double& v : s->bt->data) v = 1.0 + v;
    // A usable table is needed again, otherwise the zero check and not the Cancel would end the
    // command.
    s->bt = stat_test::make_rank_table(12, 20, 4, 0.0, 5);
    plat::script_push({plat::step_click("Cancel")});
    stat_basic_pls(nullptr, window(), nullptr);
    EXPECT_EQ(s->plsModel.get(), before);
    EXPECT_EQ(s->currentStatAction, kStatActionPlsCrossValidation);
}

TEST_F(StatPlsCommandTest, RefusalsWithoutYTableOrOutsideThePlsContext) {
    statObject* s = pls_workspace();
    // Without a Y table there is nothing to fit against, so the command stops with its message and
    // leaves no model. Saving afterwards must answer with a message too, as no model exists.
    s->yTable.reset();
    stat_basic_pls(nullptr, window(), nullptr);
    EXPECT_EQ(boxes().back(), "open or create (new) Y table first");
    EXPECT_FALSE(s->plsModel);
    boxes().clear();
    stat_save_pls_model(nullptr, window(), nullptr);
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(s->plsModel, nullptr);
}

TEST_F(StatPlsCommandTest, CrossValidationRestoresTheActionsUnlessItRan) {
    statObject* s = pls_done();
    // The codes are set to values a completed validation would not leave, so the test can tell
    // restored codes from newly written ones.
    s->currentStatAction = kStatActionPlsCrossValidation;
    s->lastStatAction = kStatActionBucketing;
    // Cancelled form: both codes back.
    plat::script_push({plat::step_click("Cancel"), plat::step_click("OK")});
    stat_pls_cross_validation(nullptr, window(), nullptr);
    EXPECT_EQ(s->currentStatAction, kStatActionPlsCrossValidation);
    EXPECT_EQ(s->lastStatAction, kStatActionBucketing);
    EXPECT_FALSE(shown("PLS cross-validation done"));
    // A model that no longer matches the table cannot be validated: not
    // reported as done, codes back.
    s->plsModel->spectrumCount = 11;
    plat::script_push({plat::step_click("OK"), plat::step_click("OK")});
    stat_pls_cross_validation(nullptr, window(), nullptr);
    s->plsModel->spectrumCount = 12;
    EXPECT_TRUE(shown("PLS cross-validation failed")) << testing::PrintToString(boxes());
    EXPECT_EQ(s->currentStatAction, kStatActionPlsCrossValidation);
    // The default "leave out 10%" runs.
    plat::script_push({plat::step_click("OK"), plat::step_click("OK")});
    stat_pls_cross_validation(nullptr, window(), nullptr);
    EXPECT_TRUE(shown("PLS cross-validation done")) << testing::PrintToString(boxes());
    // A validation that ran leaves Basic PLS as the current action and itself as the last one, so
    // the workspace still counts as holding a PLS model.
    EXPECT_EQ(s->currentStatAction, kStatActionBasicPls);
    EXPECT_EQ(s->lastStatAction, kStatActionPlsCrossValidation);
    EXPECT_EQ(s->displayOptions.plsValidationFlag, 1);
    EXPECT_EQ(s->statContext, kStatContextPls);
}

// The progress window's children of the top-level window that are shown.
int shown_panels() {
    int n = 0;
    for (plat::Window c : plat::window_children(ToplevelGet()))
        if (plat::window_visible(c)) ++n;
    return n;
}

TEST_F(StatPlsCommandTest, CrossValidationClosesItsProgressWindow) {
    // Eight spectra keep leave-one-out at eight groups, which makes the expected list of steps
    // short enough to write out.
    statObject* s = pls_done(8);
    const int before = shown_panels();
    // The observer lambda captures nothing and can reach this list only because it is static. For
    // the same reason the list outlives the test and has to be cleared at the start.
    static std::vector<std::string> seen;
    seen.clear();
    show_progress_observer_set([](const char* text, int i, int n) {
        seen.push_back(std::string(text) + " " + std::to_string(i) + "/" + std::to_string(n));
    });
    // Cancelled form: no progress at all, the actions back.
    s->currentStatAction = kStatActionBasicPls;
    s->lastStatAction = kStatActionBucketing;
    plat::script_push({plat::step_click("Cancel"), plat::step_click("OK")});
    stat_pls_cross_validation(nullptr, window(), nullptr);
    EXPECT_TRUE(seen.empty()) << testing::PrintToString(seen);
    EXPECT_EQ(s->currentStatAction, kStatActionBasicPls);
    EXPECT_EQ(s->lastStatAction, kStatActionBucketing);
    // Leave-one-out: eight groups, steps 0 .. 7 of 7, the window closed.
    plat::script_push({forms_test::check([](DialogRecord* d) { plat::button_click(d->radio_buttons[0].at(0)); }),
                       plat::step_click("OK"), plat::step_click("OK")});
    stat_pls_cross_validation(nullptr, window(), nullptr);
    // Taken off before the checks, so that a failing one cannot leave the observer writing into
    // the list during later tests.
    show_progress_observer_set(nullptr);
    EXPECT_TRUE(shown("PLS cross-validation done")) << testing::PrintToString(boxes());
    // Takes the first eight steps at most. The minimum keeps the end iterator inside the list when
    // fewer were reported, so the test then fails on the comparison and does not read past the
    // end.
    std::vector<std::string> cv(seen.begin(), seen.begin() + std::min<std::size_t>(seen.size(), 8));
    EXPECT_EQ(cv, (std::vector<std::string>{"cross validation running 0/7", "cross validation running 1/7",
                                            "cross validation running 2/7", "cross validation running 3/7",
                                            "cross validation running 4/7", "cross validation running 5/7",
                                            "cross validation running 6/7", "cross validation running 7/7"}));
    EXPECT_EQ(shown_panels(), before);
}

TEST_F(StatPlsCommandTest, TestSetValidationNeedsTenTrainingSpectra) {
    statObject* s = pls_done();
    // Selects the rows first to first + count - 1, counted from 0, and confirms. With plots set, a
    // second OK is queued for the plot form that follows a successful validation. A step left over
    // would be taken by the next command, so none may remain.
    const auto choose = [&](int first, int count, bool plots = false) {
        std::vector<plat::ScriptStep> steps;
        for (int k = first; k < first + count; ++k) steps.push_back(forms_test::ctrl_click(k));
        steps.push_back(plat::step_click("OK"));
        if (plots) steps.push_back(plat::step_click("OK"));
        plat::script_push(steps);
        stat_pls_test_set_validation(nullptr, window(), nullptr);
        EXPECT_EQ(plat::script_steps_left(), 0u);
    };
    // Nine is the largest refused number; the next call shows that ten are enough.
    choose(0, 9);
    EXPECT_EQ(boxes().back(), "too few spectra selected");
    // Rows 3 .. 12 train, 1 and 2 are predicted.
    boxes().clear();
    // Rows 2 to 11 counted from 0 are spectra 3 to 12, and the list in the model counts from 1:
    // element 1 is 3 and element 10 is 12. Spectra 1 and 2 remain for the prediction.
    choose(2, 10, true);
    EXPECT_TRUE(shown("PLS test set validation done")) << testing::PrintToString(boxes());
    const PlsModel& m = *s->plsModel;
    EXPECT_EQ(m.trainingCount, 10);
    EXPECT_EQ(m.testCount, 2);
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(m.trainingList[static_cast<std::size_t>(k)], k + 2);
    // A validation that fails says so and gives both codes back.
    s->currentStatAction = kStatActionPlsCrossValidation;
    s->lastStatAction = kStatActionBucketing;
    // The model was built from 12 spectra, so 11 used ones make the validation fail. The selection
    // of ten is large enough, which rules out the refusal tested first. No plot form follows,
    // hence no second OK.
    s->bt->nUsedSpectra = 11;
    boxes().clear();
    choose(0, 10);
    s->bt->nUsedSpectra = 12;
    EXPECT_EQ(boxes().back(), "PLS test set validation failed");
    EXPECT_FALSE(shown("PLS test set validation done"));
    EXPECT_EQ(s->currentStatAction, kStatActionPlsCrossValidation);
    EXPECT_EQ(s->lastStatAction, kStatActionBucketing);
}

TEST_F(StatPlsCommandTest, PredictAsksBeforeReplacingTheLoadedTable) {
    statObject* s = pls_workspace();
    // The answer No must end the command with workspace and table as they were. That no step is
    // left proves the question was really asked.
    plat::script_push({plat::step_answer(plat::BoxResult::No)});
    stat_predict(nullptr, window(), nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(state_->stat_current, s);
    EXPECT_TRUE(s->bt);
}

// After a basic PLS the scores and loadings plots of the current pair show
// the X block of the model: its X-scores and X-loadings.
TEST_F(StatPlsCommandTest, ScoresAndLoadingsPlotsTakeTheXBlockOfThePlsModel) {
    statObject* s = pls_done();
    const PlsModel& m = *s->plsModel;
    s->scoresPcX = 1;
    s->scoresPcY = 2;
    // This local helper hides the fixture's function of the same name and takes the row count
    // instead of the stride. For 12 rows, component 2 starts at element 1 * 13 + 1 = 14.
    const auto column = [](const std::vector<double>& v, int rows, int k) {
        const auto first = v.begin() + static_cast<std::ptrdiff_t>((k - 1) * (rows + 1) + 1);
        return std::vector<double>(first, first + rows);
    };
    // Basic PLS has already recorded the plots of its own set, so the list must be emptied before
    // the single scores plot can be counted.
    requests().clear();
    stat_scores_plot_current(window(), 0);
    ASSERT_EQ(requests().size(), 1u) << testing::PrintToString(boxes());
    EXPECT_EQ(requests()[0].x_values, column(m.xScores, m.spectrumCount, 1));
    EXPECT_EQ(requests()[0].y_values, column(m.xScores, m.spectrumCount, 2));
    requests().clear();
    stat_loadings_plot_current(window());
    ASSERT_EQ(requests().size(), 1u) << testing::PrintToString(boxes());
    EXPECT_EQ(requests()[0].x_values, column(m.xLoadings, m.xColumnCount, 1));
    EXPECT_EQ(requests()[0].y_values, column(m.xLoadings, m.xColumnCount, 2));
}

TEST(PlsPlotList, EntriesInShowingOrderWithinTheModelsComponents) {
    PlsPlotSelection p;
    // The switches are left at their defaults, under which every kind of plot appears in the list
    // below. Only the pair texts are set here.
    str_copy_n(p.tt.data(), "1 2;2 3|1 3", p.tt.size());
    str_copy_n(p.tu.data(), "1", p.tu.size());
    str_copy_n(p.uu.data(), "1 2", p.uu.size());
    str_copy_n(p.xl.data(), "1 2,x", p.xl.size());  // "x" holds no pair: skipped
    // Checked against the 2 y variables and not the 3 components, so variable 3 is dropped and one
    // Y/Ystar entry remains.
    str_copy_n(p.yy.data(), "1;3", p.yy.size());
    using E = PlsPlotEntry;
    // The order is fixed: index plots first, then T-scores, U-scores, T/U, X-loadings and Y/Ystar.
    // Within a kind the entries follow the text, so "2 3" stands before "1 3".
    EXPECT_EQ(pls_plot_list_build(p, 3, 2),
              (std::vector<E>{{8, 13, 0, 3}, {8, 14, 0, 3}, {8, 15, 0, 0}, {8, 16, 0, 0}, {9, 9, 1, 2}, {9, 9, 2, 3},
                              {9, 9, 1, 3}, {10, 10, 1, 2}, {9, 10, 1, 1}, {11, 11, 1, 2}, {20, 21, 1, 1}}));
    // Two components keep only the first T-scores pair; switches off drop
    // their plots.
    p.on.fill(0);
    p.on[PlsPlotSelection::kTScores] = 1;
    p.on[PlsPlotSelection::kR2Y] = 1;
    // The pairs "2 3" and "1 3" both need component 3 and fall out when only two exist.
    EXPECT_EQ(pls_plot_list_build(p, 2, 2), (std::vector<E>{{8, 16, 0, 0}, {9, 9, 1, 2}}));
    // Ranges: a constant series gets +-0.001, others 10 % of their span.
    const struct {
        std::vector<double> v;
        double min, max;
    } ranges[] = {{{5, 5, 5}, 4.999, 5.001}, {{0, 10, 4}, -1, 11}};
    for (const auto& r : ranges) {
        double lo = 0, hi = 0;
        pls_plot_range(r.v, &lo, &hi);
        EXPECT_DOUBLE_EQ(lo, r.min);
        EXPECT_DOUBLE_EQ(hi, r.max);
    }
}

TEST_F(StatPlsCommandTest, BasicPlsShowsTheSelectedPlots) {
    statObject* s = pls_done();
    const PlsModel& m = *s->plsModel;
    // The expected titles and the column read below hold only for 2 selected components, so the
    // test stops here otherwise.
    ASSERT_EQ(m.selectedComponents, 2);
    // The defaults: every index plot, T and U scores 1,2, T/U 1, X-loadings
    // 1,2 and Y/Ystar of variable 1.
    EXPECT_EQ(titles(0x400000), std::vector<std::string>{"T-scores 1,2"});
    EXPECT_EQ(titles(0x800000), std::vector<std::string>{"U-scores 1,2"});
    EXPECT_EQ(titles(0x1000000), std::vector<std::string>{"T/U-scores 1"});
    EXPECT_EQ(titles(0x2000000), std::vector<std::string>{"X-loadings 1,2"});
    EXPECT_EQ(titles(0x4000000), std::vector<std::string>{"Y,Ystar 1"});
    EXPECT_EQ(titles(0x20000000), std::vector<std::string>{"DModX"});
    const int n = m.spectrumCount;
    for (const StatPlotRequest& r : requests()) {
        if (r.sub_kind == 0x20000000) {
            // The residual norms are stored by component with a stride of n + 1. Component 2 of 12
            // spectra is elements 14 to 25.
            EXPECT_EQ(r.y_values, column(m.xResidualNorm, 2, n + 1, n));  // distances after 2 components
            EXPECT_EQ(r.dimension, 1);
            EXPECT_EQ(r.unit_code, 3);
            EXPECT_EQ(r.point_callback, stat_point_callback);  // its points are spectra
        } else if (r.sub_kind == 0x4000000) {
            // Given against fitted, in Y-table units.
            ASSERT_EQ(r.point_count, n);
            // Fitted values are stored scaled and have to be multiplied by yScale to match the Y
            // table. The plot counts its points from 0 and the model its rows from 1, hence i + 1.
            for (int i = 0; i < n; ++i)
                EXPECT_DOUBLE_EQ(r.y_values[static_cast<std::size_t>(i)],
                                 m.yFitted[static_cast<std::size_t>(i + 1)] * m.yScale);
        } else if (r.sub_kind == 0x10000000) {
            EXPECT_EQ(r.point_count, 2);  // R2Y at 1 and 2 components
            EXPECT_NE(r.point_callback, nullptr);  // the PLS X-loadings of a component
        } else if (r.sub_kind == 0x400000) {
            EXPECT_EQ(r.pc_x, 1);
            EXPECT_EQ(r.pc_y, 2);
            EXPECT_EQ(r.point_labels.size(), static_cast<std::size_t>(n));
        }
    }
    // The form's choice is kept: only DModY next time.
    requests().clear();
    // Nine switches are stored, one per kind of plot, and only the second is on. The form starts
    // from them, so a plain OK must give DModY alone.
    settings_save(kPlsPlotsKey, "%d %d %d %d %d %d %d %d %d", 0, 1, 0, 0, 0, 0, 0, 0, 0);
    plat::script_push({plat::step_click("OK")});
    stat_view_pls_plots(nullptr, window(), nullptr);
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].title, "DModY");
}

// The read text of a file.
std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The description a plot's information writer gives for a workspace.
std::string description_of(ViewerObject* o, const statObject* s) {
    std::FILE* f = std::tmpfile();
    stat_write_plot_description(f, o, 0, s);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    return text;
}

TEST_F(StatPlsCommandTest, DescriptionsReportTheModelOfThePlot) {
    // A model of rank 3 with 2 of its components selected.
    statObject* s = pls_workspace(1.0, 3);
    settings_save_int(kPlsComponentsKey, 2);
    plat::script_push({plat::step_click("OK"), plat::step_click("OK")});
    stat_basic_pls(nullptr, window(), nullptr);
    ASSERT_TRUE(s->plsModel);
    const PlsModel& m = *s->plsModel;
    ASSERT_EQ(m.componentCount, 3);
    ASSERT_EQ(m.selectedComponents, 2);
    ASSERT_FALSE(requests().empty());
    for (const StatPlotRequest& r : requests()) {
        EXPECT_EQ(r.description_writer, stat_plot_description) << r.title;
        EXPECT_EQ(r.callback_object, s) << r.title;
    }
    // A plot of two axes with their texts.
    ViewerObject* o = append_object(state_.get(), kKindStatPlot);
    o->sub_kind = kStatPlotScores;
    ASSERT_NE(add_data_set(o, kKindStatPlot), nullptr);
    PointDisplayPtr display(createPointDisplay(3, 0));
    std::snprintf(display->x_title, sizeof display->x_title, "PC1");
    std::snprintf(display->y_title, sizeof display->y_title, "PC2");
    // The display record passes to the object here, so its titles have to be filled in before this
    // call.
    set_stat_plot_record(o, 0, std::move(display));
    const std::string text = description_of(o, s);
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the text.
    EXPECT_EQ(text.rfind("PC1 (x-axis), PC2 (y-axis)\n\nbucket table info\n", 0), 0u) << text;
    char x_var[64], y_var[64];
    // The model stores what is left unexplained after each component. A residual fraction of 0.25
    // after component 2 would be printed as 75.00%.
    std::snprintf(x_var, sizeof x_var, "total explained X-variance     : %5.2f%%\n", 100.0 * (1.0 - m.xResidualFraction[2]));
    std::snprintf(y_var, sizeof y_var, "total explained Y-variance     : %5.2f%%\n", 100.0 * (1.0 - m.yResidualFraction[2]));
    for (const std::string& line :
         {std::string("\nbucket table info\n"), std::string("number of spectra used         : 12\n"),
          std::string("number of buckets              : 20\n"), std::string("scaling of columns in table    : none\n"),
          std::string("\nPLS model info\nnumber of considered spectra   : 12\nnumber of considered buckets   : 20\n"
                      "number of y-variables          : 2\nnumber of PLS Components       : 2\n\n"),
          std::string(x_var), std::string(y_var)})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
    // Only the label is looked for, since the error itself comes out of the calculation.
    EXPECT_NE(text.find("RMSEC for y-variable 2         : "), std::string::npos) << text;
    EXPECT_EQ(text.find("PCA model info"), std::string::npos);

    // A PCA plot of PCs 1 and 2: their variances and the PCA model.
    s->statContext = kStatContextPca;
    s->nPc = 2;
    s->confidence = 0.95;
    s->explainedVariance = {0.0, 61.25, 20.5, 9.0};
    // The running sums of the line above: 61.25 + 20.5 = 81.75, then 90.75 with the third. With
    // nPc at 2 the report must show 81.75. Element 0 is unused in both arrays.
    s->cumExplainedVariance = {0.0, 61.25, 81.75, 90.75};
    *stat_plot_pc_x(o, 0) = 1;
    *stat_plot_pc_y(o, 0) = 2;
    const std::string pca = description_of(o, s);
    for (const char* line : {"variance explained by PC1      : 61.25%\nvariance explained by PC2      : 20.50%\n",
                             "PCA model info\nnumber of considered spectra   : 12\nnumber of considered buckets   : 20 \n"
                             "number of Principal Components : 2\ntotal explained variance       : 81.75%\n"
                             "confidence level               : 95.00%\n"})
        EXPECT_NE(pca.find(line), std::string::npos) << line << "\nin\n" << pca;
    // Without its workspace only the axis texts are left.
    EXPECT_EQ(description_of(o, nullptr), "PC1 (x-axis), PC2 (y-axis)\n");
}

TEST_F(StatPlsCommandTest, PredictionErrorsOfTheYYstarPlot) {
    statObject* s = pls_done();
    const PlsModel& m = *s->plsModel;
    BucketTable& t = *s->bt;
    std::vector<std::string> names;
    // All names are made before the first pointer is taken. The table keeps bare character
    // pointers, and a growing vector could move its strings and leave those pointers behind.
    for (int i = 0; i < t.nSpectra; ++i) names.push_back("spectrum_" + std::to_string(i));
    for (std::string& name : names) t.usedShortNames.push_back(name.data());
    const std::string file = dir_.file("yy.txt");
    // Writes y variable 2, so the values checked below lie one stride further on: for 12 spectra
    // the first is element 13 + 1 = 14 in both the Y table and the fitted values.
    ASSERT_EQ(pls_write_prediction_errors(file.c_str(), *s, 2), 0);
    std::istringstream in(file_text(file));
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "Spectrum                            given   predicted  difference");
    const int n = m.spectrumCount;
    for (int i = 1; i <= n; ++i) {
        ASSERT_TRUE(std::getline(in, line)) << i;
        const double given = s->yTable->data[static_cast<std::size_t>(n + 1 + i)];
        const double fitted = m.yFitted[static_cast<std::size_t>(n + 1 + i)] * m.yScale;
        char expected[160];
        // The difference is fitted minus given, so a prediction that is too high has a positive
        // sign.
        std::snprintf(expected, sizeof expected, "%-30s  %10.5f  %10.5f  %10.5f", names[static_cast<std::size_t>(i - 1)].c_str(),
                      given, fitted, fitted - given);
        EXPECT_EQ(line, expected);
    }
    // One line per spectrum after the heading and nothing behind them.
    EXPECT_FALSE(std::getline(in, line));
    // A y variable the model lacks writes nothing.
    EXPECT_EQ(pls_write_prediction_errors(dir_.file("none.txt").c_str(), *s, 3), -1);
    EXPECT_FALSE(fs::exists(dir_.file("none.txt")));
}

TEST_F(StatPlsCommandTest, PlotsCarryBucketPositionsCallbacksAndThePopup) {
    statObject* s = pls_workspace();
    BucketTable& t = *s->bt;
    t.descriptors.assign(20, BucketDescriptor{});
    for (int b = 0; b < 20; ++b) {
        // Every bucket gets its own centre, second position and name, so a mix-up of buckets would
        // show. Bucket 3 has 9.0 - 0.75 = 8.25, 0.5 * 3 = 1.5 and "b3".
        t.descriptors[static_cast<std::size_t>(b)].values[0] = 9.0 - 0.25 * b;
        t.descriptors[static_cast<std::size_t>(b)].values[3] = 0.5 * b;
        std::snprintf(t.descriptors[static_cast<std::size_t>(b)].label, 80, "b%d", b);
    }
    settings_save_int(kPlsComponentsKey, 2);
    plat::script_push({plat::step_click("OK"), plat::step_click("OK")});
    stat_basic_pls(nullptr, window(), nullptr);
    ASSERT_TRUE(s->plsModel);
    ASSERT_EQ(t.nUsedBuckets, 20);
    int seen = 0;
    // Request k and object k belong together because the window was empty before and each
    // successful creation appended one object. A failed or replaced plot would break this pairing.
    for (std::size_t k = 0; k < requests().size(); ++k) {
        const StatPlotRequest& r = requests()[k];
        ViewerObject* o = state_->objects[static_cast<int>(k)].get();
        if (r.sub_kind == 0x2000000) {  // X-loadings: bucket centres, units and names
            ASSERT_EQ(r.parent_x.size(), 20u);
            EXPECT_EQ(r.parent_x[3], 9.0 - 0.75);
            EXPECT_EQ(r.parent_y[3], 1.5);
            EXPECT_EQ(r.point_labels[3], "b3");
            ++seen;
        }
        // R2X and R2Y show a loadings spectrum of the clicked component;
        // a click on a bucket does nothing.
        if (r.sub_kind == 0x8000000 || r.sub_kind == 0x10000000) EXPECT_NE(r.point_callback, nullptr) << r.title;
        if (r.sub_kind == 0x2000000) EXPECT_EQ(r.point_callback, nullptr);
        // Only the Y/Ystar plot has the prediction-error entry.
        EXPECT_EQ(o->extra_popup, r.sub_kind == 0x4000000 ? pls_yystar_popup_menu() : nullptr) << r.title;
    }
    // Makes sure the X-loadings branch was entered once; without it the bucket checks could be
    // skipped unnoticed.
    EXPECT_EQ(seen, 1);
    // A click on R2X point 2 of a 1D table: the X-loadings of component 2
    // over the bucket axis; the workspace's own loadings stay as they were.
    t.b->dimension = 1;
    t.b->height = 0.25f;
    // The callback is copied out first, because clearing the requests below destroys the request
    // that holds it.
    StatPointCallback r2x = nullptr;
    for (const StatPlotRequest& r : requests())
        if (r.sub_kind == 0x8000000) r2x = r.point_callback;
    ASSERT_NE(r2x, nullptr);
    requests().clear();
    // Points are counted from 0, so index 1 means component 2. For 20 buckets its loadings start
    // at element 21 + 1 = 22, which is what the loop below reads.
    r2x(window(), nullptr, 1);
    ASSERT_EQ(requests().size(), 1u) << testing::PrintToString(boxes());
    const StatPlotRequest& trace = requests()[0];
    EXPECT_EQ(trace.object_kind, kKindLoading);
    const PlsModel& m = *s->plsModel;
    ASSERT_EQ(trace.y_values.size(), 20u);
    for (int k = 1; k <= 20; ++k)
        EXPECT_DOUBLE_EQ(trace.y_values[static_cast<std::size_t>(k - 1)], m.xLoadings[static_cast<std::size_t>(21 + k)]);
    // This array belongs to the PCA results. Drawing PLS loadings must not fill it, or a later
    // command could take them for a PCA's.
    EXPECT_TRUE(s->loadings.empty());
    // The menu consists of a separator, one entry and a closing element whose label is null.
    const MenuEntry* popup = pls_yystar_popup_menu();
    ASSERT_EQ(popup[0].kind, kMenuSeparator);
    EXPECT_STREQ(popup[1].label, "show prediction error ");
    EXPECT_EQ(popup[1].mnemonic, 'e');
    EXPECT_EQ(popup[1].handler, pls_show_prediction_error);
    EXPECT_EQ(popup[2].label, nullptr);
}

// The table of ids and columns decides between one-hot columns and the
// ids as values of the first column.
TEST(YTableBuild, InitialIdsBecomeOneHotColumnsOrTheFirstColumn) {
    struct Case {
        std::vector<int> ids;
        int columns;
        std::vector<std::vector<double>> expected;  // per column, per spectrum
    };
    // One-hot columns need a column for each id from 0 up: ids up to 2 fit into 3 columns. Ids up
    // to 4 do not fit into 2, so they become plain values in the first column and the second stays
    // zero. One column for {3, 1} is the same case.
    const Case cases[] = {
        {{0, 1, 2, 0}, 3, {{1, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
        {{0, 1, 2, 3, 4}, 2, {{0, 1, 2, 3, 4}, {0, 0, 0, 0, 0}}},
        {{3, 1}, 1, {{3, 1}}},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.ids.size());
        auto t = stat_test::make_table(n, 4, [](int i, int j) { return i + j + 1.0; });
        // The initial ids live in the table's attributes, which must be allocated before they can
        // be filled. They count spectra from 0, unlike the data columns.
        ASSERT_EQ(bucket_table_alloc_titles(t.get()), 0);
        for (int i = 0; i < n; ++i) t->attributes->values[2][static_cast<std::size_t>(i)] = c.ids[static_cast<std::size_t>(i)];
        auto y = y_table_build(*t, c.columns, true);
        ASSERT_TRUE(y);
        EXPECT_EQ(y->nSpectra, n);
        EXPECT_EQ(y->nBuckets, c.columns);
        EXPECT_EQ(y->nUsedBuckets, c.columns);
        EXPECT_EQ(y->b->dimension, 1);
        for (int j = 0; j < c.columns; ++j)
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(y->data[static_cast<std::size_t>(j * (n + 1) + i + 1)],
                          c.expected[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)])
                    << c.columns << " columns, spectrum " << i << " column " << j;
        // Without the copy the whole array is zero, including the unused element in front of each
        // column.
        auto plain = y_table_build(*t, c.columns, false);
        for (double v : plain->data) EXPECT_EQ(v, 0.0);
    }
}

// Adds a table folder on disk to the PLS fixture, as the Y table commands write a file there and
// read it back. Batch mode is switched on after the base SetUp and off before the base TearDown,
// so it does not reach other tests.
class YTableCommandTest : public StatPlsCommandTest {
protected:
    void SetUp() override {
        StatPlsCommandTest::SetUp();
        stat_set_batch_mode();
    }
    void TearDown() override {
        stat_clear_batch_mode();
        StatPlsCommandTest::TearDown();
    }
    // A loaded table folder of n spectra with these initial ids, current.
    statObject* folder_workspace(const std::vector<int>& ids) {
        folder_ = make_table("tab", static_cast<int>(ids.size()));
        auto s = stat_object_new();
        DataLocation l = table_location(folder_);
        EXPECT_EQ(load_bucket_table(s.get(), &l, 0), 0);
        // A loaded table may come without attributes; the ids have nowhere to go until they are
        // allocated.
        if (!s->bt->attributes) EXPECT_EQ(bucket_table_alloc_titles(s->bt.get()), 0);
        for (std::size_t i = 0; i < ids.size(); ++i) s->bt->attributes->values[2][i] = ids[i];
        state_->stat_objects[0] = s.release();
        state_->stat_current = state_->stat_objects[0];
        state_->stat_count = 1;
        return state_->stat_current;
    }
    // The texts of the question boxes shown since the mark.
    static std::vector<std::string> questions(std::size_t from) {
        std::vector<std::string> texts;
        const auto& shown = plat::script_records();
        for (std::size_t k = from; k < shown.size(); ++k)
            if (shown[k].kind == plat::ShownKind::Box) texts.push_back(shown[k].text);
        return texts;
    }
    std::string folder_;
};

TEST_F(YTableCommandTest, NewAsksCopiesTheIdsAndReadsTheFileBack) {
    statObject* s = folder_workspace({0, 1, 2, 3, 4, 0});
    // Two columns for ids up to 4: the ids go into the first column.
    std::size_t mark = plat::script_records().size();
    // The order follows the command: column count and version name, OK, Yes to copying the ids,
    // then a value typed into the editor and its OK. A changed order would feed a step to the
    // wrong box.
    plat::script_push({forms_test::set_text(5, "2"), forms_test::set_text(6, "v1"), plat::step_click("OK"),
                       plat::step_answer(plat::BoxResult::Yes), forms_test::set_text(8, "7.5"), plat::step_click("OK")});
    stat_ytable_new(nullptr, window(), nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(questions(mark), std::vector<std::string>{"copy initial group ID's into first column of Y table"});
    EXPECT_TRUE(shown("Y table created")) << testing::PrintToString(boxes());
    ASSERT_TRUE(s->yTable);
    EXPECT_TRUE(fs::exists(folder_ + "/ytable.v1"));
    const BucketTable& y = *s->yTable;
    ASSERT_EQ(y.nSpectra, 6);
    ASSERT_EQ(y.nBuckets, 2);
    EXPECT_STREQ(y.shortNames[5], s->bt->shortNames[5]);
    // Column 1 holds the ids of the six spectra in elements 1 to 6. The last spectrum has id 0
    // again, hence the special case for i = 5.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(y.data[static_cast<std::size_t>(i + 1)], i == 5 ? 0 : i);
    EXPECT_EQ(y.data[static_cast<std::size_t>(7 + 1)], 7.5);  // typed into column 2, spectrum 1

    // The remembered name again asks to overwrite; No keeps the table.
    mark = plat::script_records().size();
    // No name is typed, as the form still offers v1, whose file now exists. After No, neither a
    // new table nor the editor follows.
    plat::script_push({plat::step_click("OK"), plat::step_answer(plat::BoxResult::No)});
    stat_ytable_new(nullptr, window(), nullptr);
    EXPECT_EQ(questions(mark), std::vector<std::string>{"A Y table with this description\nalready exists for current "
                                                        "bucket table.\nDo you want to overwrite?"});
    EXPECT_EQ(s->yTable->nBuckets, 2);

    // A version name that would leave the folder is refused.
    boxes().clear();
    // The name becomes part of the file name ytable.<name>, so one with a path in it would end up
    // outside the table's folder.
    plat::script_push({forms_test::set_text(6, "../x"), plat::step_click("OK")});
    stat_ytable_new(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>{"invalid Y table name"});
    EXPECT_FALSE(fs::exists(folder_ + "/../x"));

    // Edit with spectra taken out: the warning, then the editor.
    s->bt->nUsedSpectra = 5;
    boxes().clear();
    plat::script_push({forms_test::set_text(2, "-1.25"), plat::step_click("OK")});
    stat_ytable_edit(nullptr, window(), nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes().front().rfind("Attention:\nThe number of spectra in bucket table has changed", 0), 0u);
    // The file is read into a fresh table, which shows that the edit was saved and not only made
    // in memory. The 7.5 typed earlier must still be there beside the new value.
    auto back = bucket_table_new();
    y_table_location(*s->bt, "v1", &back->location);
    ASSERT_EQ(read_bucket_table(back.get()), 0);
    EXPECT_EQ(back->data[2], -1.25);
    EXPECT_EQ(back->data[7 + 1], 7.5);
}

TEST_F(YTableCommandTest, NewWithOneHotColumnsAndEditRefusals) {
    // The highest id is 2 and three columns are asked for, so each id gets its own column. The
    // question then speaks of the Y table as a whole and not of its first column.
    statObject* s = folder_workspace({0, 1, 2, 2});
    const std::size_t mark = plat::script_records().size();
    plat::script_push({forms_test::set_text(5, "3"), forms_test::set_text(6, "w"), plat::step_click("OK"),
                       plat::step_answer(plat::BoxResult::Yes),
                       plat::step_click("OK")});
    stat_ytable_new(nullptr, window(), nullptr);
    EXPECT_EQ(questions(mark), std::vector<std::string>{"copy initial group ID's into Y table"});
    ASSERT_TRUE(s->yTable);
    const double expected[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}};
    // With 4 spectra the stride is 5, so column j starts at element 5 * j + 1. Spectra 3 and 4
    // share id 2 and both have a 1 in the last column.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s->yTable->data[static_cast<std::size_t>(j * 5 + i + 1)], expected[j][i]);
    EXPECT_TRUE(fs::exists(folder_ + "/ytable.w"));
    // With the table gone from the workspace, Edit refuses even though its file is still on disk.
    s->yTable.reset();
    boxes().clear();
    stat_ytable_edit(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>{"open or create (new) Y table first"});
}

TEST_F(YTableCommandTest, ATableThatCannotBeReadBackLeavesNoYTable) {
    statObject* s = folder_workspace({0, 1, 2, 0});
    // An earlier Y table is in place, so the test can show that it is gone after the failure and
    // not left standing for the new one.
    s->yTable = y_table_build(*s->bt, 1, false);
    const int used = s->bt->nUsedSpectra;
    // A folder stands where the new table's file would go: the table is
    // written nowhere and cannot be read back.
    const std::string blocked = folder_ + "/ytable.v9";
    // The inner folder keeps the blocking one non-empty, so a plain remove cannot clear the way.
    // It also serves as proof afterwards that nothing was deleted.
    fs::create_directories(blocked + "/inside");
    // The blocking folder counts as an existing table, so Yes answers the overwrite question
    // first. No then declines copying the ids, and the last OK closes the editor.
    plat::script_push({forms_test::set_text(6, "v9"), plat::step_click("OK"), plat::step_answer(plat::BoxResult::Yes),
                       plat::step_answer(plat::BoxResult::No), plat::step_click("OK")});
    stat_ytable_new(nullptr, window(), nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(boxes().back(), "reading Y table from disk failed") << testing::PrintToString(boxes());
    EXPECT_FALSE(s->yTable);
    EXPECT_TRUE(fs::is_directory(blocked + "/inside"));
    EXPECT_EQ(s->bt->nUsedSpectra, used);
}

}  // namespace
