// The profiling tool's road into the statistics code: with the no-dialog
// flag set, a list of spectra is classified against a class-model folder
// without any form, with the groups of the workspace classification.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "buckets/bucket_folder.h"
#include "data/profiling_records.h"
#include "profiling/MvResultText.h"
#include "statistics/StatIO.h"
#include "statistics/StatModel.h"
#include "statistics/StatObject.h"
#include "statistics/StatPca.h"
#include "statistics/stat_fixture.h"

namespace {

using stat_test::boxes;

class MvClassifyTest : public stat_test::StatTest {
protected:
    void TearDown() override {
        stat_clear_batch_mode();
        StatTest::TearDown();
    }
};

TEST_F(MvClassifyTest, TheRequestGetsTheGroupsOfTheWorkspaceClassification) {
    // Eight spectra of two classes and their class model.
    std::vector<std::string> inputs;
    for (int i = 0; i < 8; ++i)
        inputs.push_back(bucket_test::write_1d_set(dir_.file("spectra"), "s" + std::to_string(i),
                                                   stat_test::class_points(i / 4, static_cast<unsigned>(i) + 1)));
    auto model = stat_object_new();
    DataLocation l = table_location(make_table_of("train", inputs));
    ASSERT_EQ(load_bucket_table(model.get(), &l, 0), 0);
    model->confidence = model->confidenceUsed = 0.95;
    model->nPc = 2;
    ASSERT_EQ(pca_run(model.get(), 0, 1), 0);
    const std::string folder = dir_.file("model");
    ASSERT_EQ(write_simca_model(model.get(), folder.c_str()), 0);

    std::vector<const char*> list;
    for (const std::string& p : inputs) list.push_back(p.c_str());
    // The workspace classification of the same list.
    auto s = stat_object_new();
    plat::script_push({stat_test::close_file_display()});  // the classification table shown
    ASSERT_EQ(stat_classify(s.get(), folder.c_str(), list.data(), 8), 0);
    std::vector<int> expected(8);
    for (int i = 0; i < 8; ++i) stat_class_group(s.get(), i, &expected[static_cast<std::size_t>(i)], nullptr, nullptr);

    // The request: no form, no window, the same groups.
    stat_set_batch_mode();
    boxes().clear();
    const std::size_t shown_before = shown().size();
    std::vector<int> groups(8, -1);
    std::vector<double> t(8), d(8);
    ASSERT_EQ(stat_classify_spectra(nullptr, folder.c_str(), list.data(), 8, 0, t.data(), d.data(), groups.data()), 0);
    EXPECT_EQ(groups, expected);
    EXPECT_EQ(shown().size(), shown_before);
    EXPECT_TRUE(boxes().empty()) << testing::PrintToString(boxes());
    for (int i = 0; i < 8; ++i) EXPECT_LT(d[static_cast<std::size_t>(i)], 1.0) << i;

    // A profiling run's classification: the groups become the NMR flags;
    // an MS model that cannot be read fails with -2.
    auto run = std::make_unique<ProfilingState>();
    ProfilingState& p = *run;
    for (int i = 0; i < 8; ++i) p.spectrum_names[i] = const_cast<char*>(list[static_cast<std::size_t>(i)]);
    p.spectrum_count = 8;
    p.nmr_classification = 1;
    p.classification_flags = 0x1;
    std::snprintf(p.nmr_classifier_location.folder_name, kFileNameSize, "%s", folder.c_str());
    std::snprintf(p.ms_classifier_location.folder_name, kFileNameSize, "%s", dir_.file("no_model").c_str());
    std::fill(std::begin(p.nmr_not_in_model), std::end(p.nmr_not_in_model), -1);
    ASSERT_EQ(mv_classify_spectra(nullptr, &p), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p.nmr_not_in_model[i], expected[static_cast<std::size_t>(i)]) << i;
    p.classification_flags = 0x3;
    EXPECT_EQ(mv_classify_spectra(nullptr, &p), -2);
    // Called from an interactive session, the dialogs come back afterwards.
    stat_clear_batch_mode();
    bucket_clear_batch_mode();
    EXPECT_EQ(mv_classify_spectra(nullptr, &p), -2);
    EXPECT_EQ(stat_batch_mode(), 0);
    EXPECT_EQ(bucket_batch_mode(), 0);
    p.spectrum_count = 0;  // the names are the test's
}

}  // namespace
