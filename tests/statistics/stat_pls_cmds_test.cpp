// The PLS commands of the tool window: Basic PLS with its form, its
// refusals and restored action codes; Save as PLS model outside the PLS
// context; the cross and test-set validations with their action codes;
// Predict's question.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "forms/forms_fixture.h"
#include "forms/forms_register.h"
#include "stat_plot_fixture.h"
#include "statistics/StatPls.h"
#include "toolkit/settings_store.h"

namespace {

using stat_test::boxes;
using stat_test::StatPlotTest;

class StatPlsCommandTest : public StatPlotTest {
protected:
    void SetUp() override {
        StatPlotTest::SetUp();
        forms_register();
    }
    // A workspace of a seeded 12 x 20 table of rank 4 and a Y table of 2
    // columns built from it, as the current one.
    statObject* pls_workspace(double x_factor = 1.0) {
        std::unique_ptr<BucketTable> x = stat_test::make_rank_table(12, 20, 4, 0.0, 5);
        auto s = stat_test::make_object(std::move(x), 0);
        BucketTable& t = *s->bt;
        s->yTable = stat_test::make_table(12, 2, [&](int i, int j) {
            return t.data[static_cast<std::size_t>(j) * 13 + i] + 0.5 * t.data[static_cast<std::size_t>(j + 4) * 13 + i];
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
    statObject* pls_done() {
        statObject* s = pls_workspace();
        settings_save_int(kPlsComponentsKey, 2);
        plat::script_push({plat::step_click("OK")});
        stat_basic_pls(nullptr, window(), nullptr);
        EXPECT_TRUE(s->plsModel);
        boxes().clear();
        return s;
    }
    static bool shown(const std::string& text) {
        return std::find(boxes().begin(), boxes().end(), text) != boxes().end();
    }
};

TEST_F(StatPlsCommandTest, BasicPlsBuildsTheModelWithTheChosenComponents) {
    statObject* s = pls_workspace();
    settings_save_int(kPlsComponentsKey, 1);
    plat::script_push({plat::step_click("OK")});
    stat_basic_pls(nullptr, window(), nullptr);
    ASSERT_TRUE(s->plsModel);
    EXPECT_EQ(s->statContext, kStatContextPls);
    EXPECT_EQ(s->currentStatAction, kStatActionBasicPls);
    EXPECT_EQ(s->lastStatAction, kStatActionBucketing);
    EXPECT_EQ(s->plsModel->selectedComponents, 1);
    EXPECT_EQ(s->plsModel->componentCount, 4);
}

TEST_F(StatPlsCommandTest, AFailedBasicPlsRestoresBothActionsAndKeepsThePreviousModel) {
    statObject* s = pls_workspace();
    plat::script_push({plat::step_click("OK")});
    stat_basic_pls(nullptr, window(), nullptr);
    ASSERT_TRUE(s->plsModel);
    const PlsModel* before = s->plsModel.get();
    // An all-zero table: the previous model stays, both actions return.
    for (double& v : s->bt->data) v = 0.0;
    s->currentStatAction = kStatActionPlsCrossValidation;
    s->lastStatAction = kStatActionBasicPls;
    boxes().clear();
    stat_basic_pls(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Calculation not possible: all table elements zero!"});
    EXPECT_EQ(s->plsModel.get(), before);
    EXPECT_EQ(s->currentStatAction, kStatActionPlsCrossValidation);
    EXPECT_EQ(s->lastStatAction, kStatActionBasicPls);
    // A cancelled form changes nothing either.
    for (double& v : s->bt->data) v = 1.0 + v;
    s->bt = stat_test::make_rank_table(12, 20, 4, 0.0, 5);
    plat::script_push({plat::step_click("Cancel")});
    stat_basic_pls(nullptr, window(), nullptr);
    EXPECT_EQ(s->plsModel.get(), before);
    EXPECT_EQ(s->currentStatAction, kStatActionPlsCrossValidation);
}

TEST_F(StatPlsCommandTest, RefusalsWithoutYTableOrOutsideThePlsContext) {
    statObject* s = pls_workspace();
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
    s->currentStatAction = kStatActionPlsCrossValidation;
    s->lastStatAction = kStatActionBucketing;
    // Cancelled form: both codes back.
    plat::script_push({plat::step_click("Cancel")});
    stat_pls_cross_validation(nullptr, window(), nullptr);
    EXPECT_EQ(s->currentStatAction, kStatActionPlsCrossValidation);
    EXPECT_EQ(s->lastStatAction, kStatActionBucketing);
    EXPECT_FALSE(shown("PLS cross-validation done"));
    // A model that no longer matches the table cannot be validated: not
    // reported as done, codes back.
    s->plsModel->spectrumCount = 11;
    plat::script_push({plat::step_click("OK")});
    stat_pls_cross_validation(nullptr, window(), nullptr);
    s->plsModel->spectrumCount = 12;
    EXPECT_TRUE(shown("PLS cross-validation failed")) << testing::PrintToString(boxes());
    EXPECT_EQ(s->currentStatAction, kStatActionPlsCrossValidation);
    // The default "leave out 10%" runs.
    plat::script_push({plat::step_click("OK")});
    stat_pls_cross_validation(nullptr, window(), nullptr);
    EXPECT_TRUE(shown("PLS cross-validation done")) << testing::PrintToString(boxes());
    EXPECT_EQ(s->currentStatAction, kStatActionBasicPls);
    EXPECT_EQ(s->lastStatAction, kStatActionPlsCrossValidation);
    EXPECT_EQ(s->displayOptions.plsValidationFlag, 1);
    EXPECT_EQ(s->statContext, kStatContextPls);
}

TEST_F(StatPlsCommandTest, TestSetValidationNeedsTenTrainingSpectra) {
    statObject* s = pls_done();
    const auto choose = [&](int first, int count) {
        std::vector<plat::ScriptStep> steps;
        for (int k = first; k < first + count; ++k) steps.push_back(forms_test::ctrl_click(k));
        steps.push_back(plat::step_click("OK"));
        plat::script_push(steps);
        stat_pls_test_set_validation(nullptr, window(), nullptr);
        EXPECT_EQ(plat::script_steps_left(), 0u);
    };
    choose(0, 9);
    EXPECT_EQ(boxes().back(), "too few spectra selected");
    // Rows 3 .. 12 train, 1 and 2 are predicted.
    boxes().clear();
    choose(2, 10);
    EXPECT_TRUE(shown("PLS test set validation done")) << testing::PrintToString(boxes());
    const PlsModel& m = *s->plsModel;
    EXPECT_EQ(m.trainingCount, 10);
    EXPECT_EQ(m.testCount, 2);
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(m.trainingList[static_cast<std::size_t>(k)], k + 2);
    // A validation that fails says so and gives both codes back.
    s->currentStatAction = kStatActionPlsCrossValidation;
    s->lastStatAction = kStatActionBucketing;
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
    plat::script_push({plat::step_answer(plat::BoxResult::No)});
    stat_predict(nullptr, window(), nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(state_->stat_current, s);
    EXPECT_TRUE(s->bt);
}

}  // namespace
