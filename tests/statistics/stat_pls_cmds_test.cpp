// The PLS commands of the tool window: Basic PLS with its form, its
// refusals and restored action codes; Save as PLS model outside the PLS
// context.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
