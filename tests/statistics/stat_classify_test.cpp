// Classification against a class model: spectrum lists without a form,
// the results against those of the model's own training spectra, and the
// failures that leave an empty workspace.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "stat_fixture.h"
#include "statistics/StatIO.h"
#include "statistics/StatModel.h"
#include "statistics/StatPca.h"

namespace {

using stat_test::boxes;

class ClassifyTest : public stat_test::StatTest {
protected:
    // Eight training spectra (four of each class), their PCA model in
    // <dir>/model, and an outlier; the workspace keeps the model's results.
    void SetUp() override {
        StatTest::SetUp();
        for (int i = 0; i < 8; ++i)
            inputs_.push_back(bucket_test::write_1d_set(dir_.file("spectra"), "s" + std::to_string(i),
                                                        stat_test::class_points(i / 4, static_cast<unsigned>(i) + 1)));
        outlier_ = bucket_test::write_1d_set(dir_.file("spectra"), "odd", stat_test::class_points(2, 3));
        model_ = stat_object_new();
        DataLocation l = table_location(make_table_of("train", inputs_));
        ASSERT_EQ(load_bucket_table(model_.get(), &l, 0), 0);
        model_->confidence = model_->confidenceUsed = 0.95;
        model_->nPc = 2;
        ASSERT_EQ(pca_run(model_.get(), 0, 1), 0);
        ASSERT_EQ(write_simca_model(model_.get(), folder().c_str()), 0);
        boxes().clear();
    }
    std::string folder() const { return dir_.file("model"); }
    // The model's own d and t of training spectrum i (0-based).
    double model_ratio(const std::vector<double>& values, const std::vector<double>& limits, int i) const {
        const int ld = model_->bt->nSpectra + 1, k = model_->nPc;
        return values[static_cast<std::size_t>((k - 1) * ld + i + 1)] / limits[static_cast<std::size_t>(k)];
    }
    std::vector<std::string> inputs_;
    std::string outlier_;
    std::unique_ptr<statObject> model_;
};

TEST_F(ClassifyTest, AListIsClassifiedInItsOrderWithoutAForm) {
    stat_set_batch_mode();
    const char* list[] = {inputs_[6].c_str(), outlier_.c_str(), inputs_[1].c_str()};
    double t[3] = {}, d[3] = {};
    int groups[3] = {-1, -1, -1};
    ASSERT_EQ(stat_classify_spectra(nullptr, folder().c_str(), list, 3, 0, t, d, groups), 0)
        << testing::PrintToString(boxes());
    EXPECT_TRUE(boxes().empty()) << testing::PrintToString(boxes());
    EXPECT_TRUE(shown().empty());
    // A training spectrum lands where the model put it.
    const int training[] = {6, -1, 1};
    for (int k : {0, 2}) {
        EXPECT_NEAR(d[k], model_ratio(model_->distToModel, model_->criticalDist, training[k]), 1e-6) << k;
        EXPECT_NEAR(t[k], model_ratio(model_->t2, model_->criticalT2, training[k]), 1e-6) << k;
    }
    // The outlier is off the model.
    EXPECT_GT(d[1], 1.0);
    EXPECT_NE(groups[1], 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(groups[k], class_group_of(d[k], t[k])) << k;

    // The outputs for t and d may be left out.
    int again[3] = {};
    ASSERT_EQ(stat_classify_spectra(nullptr, folder().c_str(), list, 3, 0, nullptr, nullptr, again), 0);
    EXPECT_EQ(std::vector<int>(again, again + 3), std::vector<int>(groups, groups + 3));
    EXPECT_TRUE(shown().empty());
    stat_clear_batch_mode();
}

TEST_F(ClassifyTest, TheTrainingSpectraJoinTheClassifiedOnes) {
    const char* list[] = {outlier_.c_str(), inputs_[2].c_str(), inputs_[5].c_str()};
    const int ld = 12, model_ld = 9, npc = model_->nPc;
    const auto at = [](int i, int k, int stride) { return static_cast<std::size_t>((k - 1) * stride + i); };
    for (int merge = 0; merge < 2; ++merge) {
        SCOPED_TRACE(merge ? "merge" : "join");
        auto s = stat_object_new();
        plat::script_push({stat_test::close_file_display()});
        ASSERT_EQ(stat_classify(s.get(), folder().c_str(), list, 3), 0);
        const std::vector<double> own_t2 = s->t2;
        if (merge) {
            ASSERT_EQ(stat_merge_model_spectra(&s->classModel->classModelLocation, s.get()), 0);
            EXPECT_EQ(s->classModel->trainingMerged, 1);
        } else {
            class_model_join_spectra(s.get());
            EXPECT_EQ(s->classModel->joinedFlag, 1);
        }
        ASSERT_EQ(s->bt->nSpectra, 11);
        ASSERT_EQ(s->bt->nUsedSpectra, 11);
        // The classified spectra first, the model's eight behind with the
        // values the model stored for them.
        for (int i = 1; i <= 3; ++i) {
            EXPECT_EQ(s->t2[at(i, npc, ld)], own_t2[at(i, npc, 4)]) << i;
            EXPECT_EQ(s->bt->attributes->values[0][static_cast<std::size_t>(i - 1)], 1) << i;
        }
        for (int i = 1; i <= 8; ++i) {
            EXPECT_NEAR(s->distToModel[at(3 + i, npc, ld)], model_->distToModel[at(i, npc, model_ld)], 1e-12) << i;
            EXPECT_NEAR(s->t2[at(3 + i, npc, ld)], model_->t2[at(i, npc, model_ld)], 1e-12) << i;
            if (!merge) EXPECT_NEAR(s->scores[at(3 + i, 1, ld)], model_->scores[at(i, 1, model_ld)], 1e-12) << i;
        }
        EXPECT_NE(std::string(s->bt->spectrumPaths[3]).find("/s0/"), std::string::npos);
        if (!merge) EXPECT_NEAR(s->t2AtNpc[1], s->t2[at(1, npc, ld)] / 8, 1e-12);
    }
    // Without the scores file the join shows why and changes nothing.
    auto s = stat_object_new();
    plat::script_push({stat_test::close_file_display()});
    ASSERT_EQ(stat_classify(s.get(), folder().c_str(), list, 3), 0);
    std::filesystem::remove(folder() + "/class_model_scores.txt");
    boxes().clear();
    class_model_join_spectra(s.get());
    EXPECT_EQ(boxes(), std::vector<std::string>{"can not open class model scores file\n" + folder() +
                                                "/class_model_scores.txt"});
    EXPECT_EQ(s->bt->nSpectra, 3);
    EXPECT_EQ(s->classModel->joinedFlag, 0);
}

TEST_F(ClassifyTest, FailuresLeaveAnEmptyWorkspace) {
    // A missing model folder.
    const char* list[] = {inputs_[0].c_str()};
    int group = 0;
    EXPECT_EQ(stat_classify_spectra(nullptr, dir_.file("none").c_str(), list, 1, 0, nullptr, nullptr, &group), -1);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Class model folder does not exist\n" + dir_.file("none")});

    // The selection of the spectra cancelled: -1 and no message; the
    // workspace holds neither table nor model.
    auto s = stat_object_new();
    DataLocation l = table_location(dir_.file("train"));
    ASSERT_EQ(load_bucket_table(s.get(), &l, 0), 0);
    s->currentStatAction = kStatActionBasicPca;
    boxes().clear();
    plat::script_push({plat::step_click("Cancel"), plat::step_answer(plat::BoxResult::No)});
    EXPECT_EQ(stat_classify(s.get(), folder().c_str(), nullptr, 0), -1);
    EXPECT_TRUE(boxes().empty()) << testing::PrintToString(boxes());
    EXPECT_EQ(s->bt, nullptr);
    EXPECT_EQ(s->classModel, nullptr);
    EXPECT_EQ((std::vector<int>{s->statContext, s->currentStatAction, s->lastStatAction}),
              (std::vector<int>{kStatContextPca, kStatActionClassification, kStatActionBasicPca}));

    // A model whose file is no model.
    std::ofstream(folder() + "/class_model.txt") << "#VEXA3.0 PLS model file\n";
    EXPECT_EQ(stat_classify(s.get(), folder().c_str(), list, 1), -1);
    EXPECT_EQ(boxes(), std::vector<std::string>{kClassModelNotAModel});
    EXPECT_EQ(s->classModel, nullptr);
}

}  // namespace
