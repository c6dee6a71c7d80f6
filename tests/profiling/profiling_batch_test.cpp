// The batch command nmr_classify: from the command line against a class
// model folder, and its failures with a filled batch record.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/emf_test_reader.h"
#include "platform/metafile_writer.h"
#include "profiling/mv_batch.h"
#include "statistics/StatIO.h"
#include "statistics/StatPca.h"
#include "statistics/stat_tool_fixture.h"
#include "toolkit/ShellManager.h"
#include "toolkit/settings_store.h"
#include "tools/cmd_lib.h"

namespace {

std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class MvBatchTest : public stat_test::StatToolTest {
protected:
    void SetUp() override {
        StatToolTest::SetUp();
        // Eight spectra of two classes, their class model, and a spectrum
        // far from both classes.
        for (int i = 0; i < 9; ++i)
            inputs_.push_back(bucket_test::write_1d_set(
                dir_.file("spectra"), i < 8 ? "s" + std::to_string(i) : "odd",
                stat_test::class_points(i < 8 ? i / 4 : 2, static_cast<unsigned>(i % 8) + 1)));
        auto model = stat_object_new();
        DataLocation l = table_location(make_table_of("train", {inputs_.begin(), inputs_.begin() + 8}));
        ASSERT_EQ(load_bucket_table(model.get(), &l, 0), 0);
        model->confidence = model->confidenceUsed = 0.95;
        model->nPc = 2;
        ASSERT_EQ(pca_run(model.get(), 0, 1), 0);
        model_ = dir_.file("model");
        ASSERT_EQ(write_simca_model(model.get(), model_.c_str()), 0);
    }
    // A batch record classifying the inputs, in reverse order, into out.
    std::unique_ptr<BatchContext> classify_context(const std::string& classifier, const std::string& out) {
        auto c = std::make_unique<BatchContext>();
        std::snprintf(c->classifier, sizeof c->classifier, "%s", classifier.c_str());
        std::snprintf(c->output_file, sizeof c->output_file, "%s", out.c_str());
        for (auto it = inputs_.rbegin(); it != inputs_.rend(); ++it) c->input_list[c->input_count++] = it->data();
        return c;
    }
    std::vector<std::string> inputs_;
    std::string model_;
};

TEST_F(MvBatchTest, NmrClassifyFromTheCommandLine) {
    std::string list = "FILELIST\n";
    for (const std::string& p : inputs_) list += p + "\n";
    dir_.write("list.txt", list + "END\n");
    const std::string out = dir_.file("out/cls");
    ASSERT_EQ(stat_test::run_batch(VEXA_VIEWER_BIN, dir_.path(),
                                   {"command=nmr_classify", "input_file=" + dir_.file("list.txt"),
                                    "output_file=" + out, "classifier=" + model_}),
              0);
    const std::string prot = vexa_test::read_file(dir_.file("Vexa.prot"));
    EXPECT_EQ(prot.find("Error detected"), std::string::npos) << prot;
    const std::vector<std::string> lines = lines_of(out + ".classification");
    ASSERT_GE(lines.size(), inputs_.size() + 2);
    EXPECT_EQ(lines[0].substr(0, 1), "!");
    const std::size_t first = lines.size() - inputs_.size();
    EXPECT_EQ(lines[first - 2], "! Classifier = " + model_);
    EXPECT_EQ(lines[first - 1], "");
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string& line = lines[first + i];
        EXPECT_EQ(line.rfind(inputs_[i] + "   d = ", 0), 0u) << line;
        int group = -1;
        double d = 0, t = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + inputs_[i].size(), "   d = %lf   t2 = %lf   group = %d", &d, &t, &group),
                  3);
        // The far spectrum lies off the model, the training spectra on it.
        if (i == 8) EXPECT_GT(d, 1.0);
        else EXPECT_LE(d, 1.0);
    }
    const vexa_test::EmfFile page = vexa_test::emf_parse(vexa_test::read_bytes(out + ".emf"));
    EXPECT_EQ(page.error, "");

    // A classifier that does not exist.
    EXPECT_NE(stat_test::run_batch(VEXA_VIEWER_BIN, dir_.path(),
                                   {"command=nmr_classify", "input_file=" + dir_.file("list.txt"),
                                    "output_file=" + dir_.file("none"), "classifier=" + dir_.file("nomodel")}),
              0);
    const std::string failed = vexa_test::read_file(dir_.file("Vexa.prot"));
    EXPECT_NE(failed.find("classifier " + dir_.file("nomodel") + " is not existing"), std::string::npos) << failed;
    EXPECT_FALSE(std::filesystem::exists(dir_.file("none.classification")));
}

TEST_F(MvBatchTest, NmrClassifyReportListsTheInputsInOrderAndShowsTheModel) {
    const std::string out = dir_.file("cls");
    auto c = classify_context(model_, out);
    ASSERT_EQ(batch_nmr_classify(c.get()), 0) << c->reason;
    EXPECT_EQ(c->error_code, 0);
    const std::vector<std::string> lines = lines_of(out + ".classification");
    ASSERT_GE(lines.size(), inputs_.size());
    for (std::size_t i = 0; i < inputs_.size(); ++i)
        EXPECT_EQ(lines[lines.size() - 1 - i].rfind(inputs_[i] + "   d = ", 0), 0u);
    char prop[512];
    ASSERT_EQ(session_file_path(prop, sizeof prop, "class_prop.txt"), 0);
    const std::vector<std::string> shown = lines_of(prop);
    ASSERT_EQ(shown.size(), inputs_.size() + 2);
    EXPECT_EQ(shown[0], "");
    EXPECT_EQ(shown[1], " Model   : " + model_);
    EXPECT_EQ(shown[2], " Spectra : " + inputs_.back());
    EXPECT_EQ(shown[3], "          " + inputs_[7]);
    // The page holds the model line and the plot of the classification.
    const vexa_test::EmfFile page = vexa_test::emf_parse(vexa_test::read_bytes(out + ".emf"));
    ASSERT_EQ(page.error, "");
    bool model_line = false;
    for (const vexa_test::EmfRecord* t : page.of_type(plat::kEmrExtTextOutW))
        model_line = model_line || t->utf16(t->u32(48), t->u32(44)) == " Model   : " + model_;
    EXPECT_TRUE(model_line);
    EXPECT_FALSE(page.of_type(plat::kEmrEllipse).empty());
}

TEST_F(MvBatchTest, NmrClassifyFailures) {
    std::filesystem::create_directories(dir_.file("not_a_model"));
    dir_.write("blocker", "a file where a folder should be\n");
    struct Case {
        std::string classifier, out;
        int code;
        std::string reason;
    };
    const Case cases[] = {
        {dir_.file("nomodel"), dir_.file("a"), -1, "classifier " + dir_.file("nomodel") + " is not existing"},
        {dir_.file("not_a_model"), dir_.file("b"), -1, "classification failed"},
        {model_, dir_.file("blocker/c"), -2,
         "output file " + dir_.file("blocker/c") + ".classification can not be opened for write"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.reason);
        ShellRecord* before = CurrentWindowGet();
        auto c = classify_context(t.classifier, t.out);
        EXPECT_EQ(batch_nmr_classify(c.get()), -1);
        EXPECT_EQ(c->error_code, t.code);
        EXPECT_EQ(std::string(c->reason), t.reason);
        EXPECT_FALSE(std::filesystem::exists(t.out + ".classification"));
        EXPECT_FALSE(std::filesystem::exists(t.out + ".emf"));
        EXPECT_EQ(CurrentWindowGet(), before);
    }
}

TEST(HiddenViewerWindow, IsCurrentWhileItLives) {
    ShellRecord* before = CurrentWindowGet();
    {
        std::unique_ptr<HiddenViewerWindow> w = make_hidden_viewer_window();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(CurrentWindowGet(), &w->shell);
        EXPECT_EQ(shell_viewer_state(&w->shell), w->state.get());
        EXPECT_EQ(w->shell.window, plat::Window{});
    }
    EXPECT_EQ(CurrentWindowGet(), before);
}

}  // namespace
