// Classification against a class model: spectrum lists without a form,
// the results against those of the model's own training spectra, and the
// failures that leave an empty workspace.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "buckets/bucket_driver.h"
#include "buckets/bucket_folder.h"
#include "buckets/bucket_table.h"
#include "stat_fixture.h"
#include "toolkit/settings_store.h"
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
            EXPECT_EQ(s->classModel->joinedFlag, 1);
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

// The bucketing methods as the program's start registers them.
class AdvancedClassifyTest : public stat_test::StatTest {
protected:
    void SetUp() override {
        StatTest::SetUp();
    }
};

TEST_F(AdvancedClassifyTest, AModelOfAnAdvancedTableIsRebuiltInTheNewBuckets) {
    // Six spectra with lines at 7, 5 and 3 ppm, bucketed by their peaks.
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i)
        paths.push_back(bucket_test::write_peaks_1d_set(dir_.file("spectra"), "a" + std::to_string(i),
                                      {{7.0, 5e5 * (1 + 0.1 * (i % 3))}, {5.0, 8e5 * (1 + 0.07 * (i % 4))},
                                       {3.0, 1e6 * (1 + 0.05 * i)}}));
    bucket_set_batch_mode();
    auto t = bucket_table_new();
    const std::string tab = dir_.file("adv");
    str_copy_n(t->location.folder_name, tab, sizeof t->location.folder_name);
    str_copy_n(t->location.file_name, tab + "/bucket_table", sizeof t->location.file_name);
    std::filesystem::create_directories(tab);
    t->b->from[0] = 9.5f;
    t->b->to[0] = 0.5f;
    t->b->height = 0.005f;
    t->b->scaleMode = 3;
    std::vector<const char*> list;
    for (const std::string& p : paths) list.push_back(p.c_str());
    std::vector<std::int32_t> ids(6, 0), user(6, 0);
    ASSERT_EQ(bucket_spectra(t.get(), list.data(), ids.data(), user.data(), 6, kBucketMethodAdvanced, 1, nullptr, 0, 0),
              0) << testing::PrintToString(boxes()) << testing::PrintToString(stat_test::info_lines());
    auto model = stat_object_new();
    DataLocation l = table_location(tab);
    ASSERT_EQ(load_bucket_table(model.get(), &l, 0), 0);
    ASSERT_NE(model->bt->b->format & 0x2000, 0);
    model->confidence = model->confidenceUsed = 0.95;
    model->nPc = 2;
    ASSERT_EQ(pca_run(model.get(), 0, 1), 0);
    const std::string folder = dir_.file("model");
    ASSERT_EQ(write_simca_model(model.get(), folder.c_str()), 0);

    // Two new spectra, one with a line the training spectra lack.
    const std::string like = bucket_test::write_peaks_1d_set(dir_.file("spectra"), "new0", {{7.0, 5.5e5}, {5.0, 8e5}, {3.0, 1.1e6}});
    const std::string other = bucket_test::write_peaks_1d_set(dir_.file("spectra"), "new1", {{7.0, 5e5}, {6.0, 2e6}, {3.0, 1e6}});
    const char* fresh[] = {like.c_str(), other.c_str()};
    auto s = stat_object_new();
    boxes().clear();
    ASSERT_EQ(stat_classify(s.get(), folder.c_str(), fresh, 2), 0) << testing::PrintToString(boxes());
    char tmp_model[1024];
    ASSERT_EQ(session_file_path(tmp_model, sizeof tmp_model, "classify_tmp_model"), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::string(tmp_model) + "/class_model.txt"));
    EXPECT_EQ(std::string(s->classModel->classModelLocation.current_file), std::string(tmp_model) + "/bucket_table.txt");
    // The model of the training spectra in the new buckets: one more for
    // the line at 6 ppm.
    EXPECT_EQ(s->classModel->modelBucketCount, model->bt->nBuckets + 1);
    // Only the new spectra are classified.
    ASSERT_EQ(s->bt->nSpectra, 2);
    EXPECT_NE(std::string(s->bt->usedSpectrumPaths[0]).find("/new0/"), std::string::npos);
    EXPECT_NE(std::string(s->bt->usedSpectrumPaths[1]).find("/new1/"), std::string::npos);
    int groups[2];
    double d[2];
    for (int i = 0; i < 2; ++i) stat_class_group(s.get(), i, &groups[i], &d[i], nullptr);
    EXPECT_LT(d[0], d[1]);
    bucket_clear_batch_mode();
}

}  // namespace
