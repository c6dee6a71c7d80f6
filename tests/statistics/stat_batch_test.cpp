// The batch command pca as a user runs it ("viewer -c command=pca ..." on a
// table of the batch bucketing) and its failures with a filled batch record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/emf_test_reader.h"
#include "platform/metafile_writer.h"
#include "stat_tool_fixture.h"
#include "statistics/StatBatch.h"
#include "statistics/StatColumns.h"
#include "toolkit/settings_store.h"
#include "tools/cmd_lib.h"

namespace {

using stat_test::StatToolTest;

// The texts of the text records of a metafile.
std::vector<std::string> emf_texts(const vexa_test::EmfFile& f) {
    std::vector<std::string> texts;
    for (const vexa_test::EmfRecord* t : f.of_type(plat::kEmrExtTextOutW))
        texts.push_back(t->utf16(t->u32(48), t->u32(44)));
    return texts;
}

bool has_text(const std::vector<std::string>& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

TEST_F(StatToolTest, BatchPcaWritesItsPageFromTheCommandLine) {
    const std::string tab = batch_table(VEXA_VIEWER_BIN, {1, 2, 3, 4, 24, 25, 26, 27});
    const std::string page = dir_.file("out/deep/page");
    ASSERT_EQ(stat_test::run_batch(VEXA_VIEWER_BIN, dir_.path(),
                                   {"command=pca", "input_dir=" + tab, "output_file=" + page, "number_of_PCs=3"}),
              0);
    const std::string prot = vexa_test::read_file(dir_.file("Vexa.prot"));
    EXPECT_EQ(prot.find("Error detected"), std::string::npos) << prot;
    const std::vector<uint8_t> bytes = vexa_test::read_bytes(page + ".emf");
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(std::string(bytes.begin() + 40, bytes.begin() + 44), " EMF");
    const vexa_test::EmfFile f = vexa_test::emf_parse(bytes);
    ASSERT_EQ(f.error, "");
    EXPECT_EQ(f.records.back().type, 14u);
    const std::vector<std::string> texts = emf_texts(f);
    EXPECT_TRUE(has_text(texts, "variance explained by PC1")) << testing::PrintToString(texts);
    EXPECT_TRUE(has_text(texts, "variance explained by PC2"));
    EXPECT_TRUE(has_text(texts, " VEXA version: Sun Oct 11 08:55:05 2009"));
    EXPECT_TRUE(has_text(texts, " page created: "));

    // An empty folder: no page, the failure in the protocol.
    std::filesystem::create_directories(dir_.file("empty"));
    const std::string none = dir_.file("out/none");
    EXPECT_NE(stat_test::run_batch(VEXA_VIEWER_BIN, dir_.path(),
                                   {"command=pca", "input_dir=" + dir_.file("empty"), "output_file=" + none,
                                    "number_of_PCs=3"}),
              0);
    const std::string failed = vexa_test::read_file(dir_.file("Vexa.prot"));
    EXPECT_NE(failed.find("error code = -1"), std::string::npos) << failed;
    EXPECT_NE(failed.find("can not be read"), std::string::npos) << failed;
    EXPECT_FALSE(std::filesystem::exists(none + ".emf"));
}

// A batch record for the PCA of folder into the page out.
std::unique_ptr<BatchContext> pca_context(const std::string& folder, const std::string& out, int pcs) {
    auto c = std::make_unique<BatchContext>();
    std::snprintf(c->input_dir, sizeof c->input_dir, "%s", folder.c_str());
    std::snprintf(c->output_file, sizeof c->output_file, "%s", out.c_str());
    c->number_of_PCs = pcs;
    return c;
}

TEST_F(StatToolTest, BatchPcaPrintsTheBucketsNearTheGivenPositions) {
    const std::string tab = batch_table(VEXA_VIEWER_BIN, {1, 2, 3, 4, 24, 25, 26, 27});
    const std::string page = dir_.file("page");
    auto c = pca_context(tab, page, 3);
    // The first bucket's centre is 9.98: 10.01 lies 0.03 from every centre,
    // 9.99 0.01 from the first.
    c->bucket_statistics_values[0] = 10.01f;
    c->bucket_statistics_values[1] = 9.99f;
    c->bucket_statistics_count = 2;
    ASSERT_EQ(batch_pca(c.get()), 0) << c->reason;
    EXPECT_EQ(c->error_code, 0);
    EXPECT_EQ(settings_load_int("n_pc", 0), 3);
    const vexa_test::EmfFile f = vexa_test::emf_parse(vexa_test::read_bytes(page + ".emf"));
    ASSERT_EQ(f.error, "");
    const std::vector<std::string> texts = emf_texts(f);
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.find("Statistics of") != std::string::npos; }),
              1);
    EXPECT_TRUE(has_text(texts, " Statistics of 9.9800")) << testing::PrintToString(texts);
    EXPECT_TRUE(has_text(texts, " level:     5.00%)"));
    // The block stands below the variances, all of it on the page.
    int variance_y = -1, block_top = 1 << 30, block_bottom = -1;
    for (const vexa_test::EmfRecord* t : f.of_type(plat::kEmrExtTextOutW)) {
        const std::string text = t->utf16(t->u32(48), t->u32(44));
        const int y = t->i32(40);
        if (text.find("variance explained by PC2") != std::string::npos) variance_y = y;
        if (text.find("Statistics of") != std::string::npos) block_top = y;
        if (text.find(" level:") != std::string::npos) block_bottom = y;
    }
    EXPECT_GT(block_top, variance_y);
    EXPECT_GT(block_bottom, block_top);
    EXPECT_LT(block_bottom, f.header().i32(20) + 1);  // within the drawn bounds
    EXPECT_LE(f.header().i32(20), 1500);
    // The scores plot of PC 1 against PC 2 and its loadings twin.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "PC1"), 2);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "PC2"), 2);
}

TEST_F(StatToolTest, BatchPcaFailuresSetTheStatus) {
    std::filesystem::create_directories(dir_.file("empty"));
    // A table whose data file was cut: refused, no PCA on the rows left.
    const std::string cut = dir_.file("cut");
    std::filesystem::copy(batch_table(VEXA_VIEWER_BIN, {1, 2, 3, 4, 24, 25, 26, 27}), cut);
    std::filesystem::resize_file(cut + "/bucket_table", std::filesystem::file_size(cut + "/bucket_table") / 2);
    const std::string few = batch_table(VEXA_VIEWER_BIN, {1, 2, 3});
    struct Case {
        std::string folder;
        const char* reason;
        bool page;
    };
    const Case cases[] = {
        {dir_.file("empty"), "can not be read", false},
        {dir_.file("missing"), "can not be read", false},
        // Three spectra are too few: the page is written without plots.
        {few, kBatchPcaFailed, true},
        {cut, "can not be read", false},
    };
    int k = 0;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.folder);
        const std::string page = dir_.file("page" + std::to_string(k++));
        auto c = pca_context(t.folder, page, 3);
        EXPECT_EQ(batch_pca(c.get()), -1);
        EXPECT_EQ(c->error_code, -1);
        EXPECT_NE(std::string(c->reason).find(t.reason), std::string::npos) << c->reason;
        EXPECT_EQ(std::filesystem::exists(page + ".emf"), t.page);
        if (!t.page) continue;
        const vexa_test::EmfFile f = vexa_test::emf_parse(vexa_test::read_bytes(page + ".emf"));
        EXPECT_EQ(f.error, "");
        EXPECT_TRUE(has_text(emf_texts(f), " VEXA version: "));
        EXPECT_FALSE(has_text(emf_texts(f), "PC1"));
    }
}

// The statistics text of values through a temporary file; "-" when the
// text was refused.
std::string column_text(const std::vector<double>& values, const char* name) {
    std::FILE* f = std::tmpfile();
    if (f == nullptr) return "-";
    const int rc = stat_column_statistics_text(f, values.data(), static_cast<int>(values.size()), 0.05, name);
    std::rewind(f);
    std::string text;
    for (int ch; (ch = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(ch));
    std::fclose(f);
    return rc == 0 ? text : "-";
}

TEST(StatColumnText, PrintsTheStatisticsOfAColumn) {
    const std::string text = column_text({1.0, 2.0, 3.0, 4.0}, "bucket 1 (9.980)");
    EXPECT_EQ(text.rfind("\n Statistics of bucket 1 (9.980)\n mean:      2.50000\n stdDev:    1.29099\n", 0), 0u)
        << text;
    EXPECT_NE(text.find(" relStdDev: 0.51640\n"), std::string::npos);
    EXPECT_NE(text.find(" interquartile -\n Range:     "), std::string::npos);
    const std::string tail = " confidence\n level:     5.00%)\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // A mean too close to 0 for a relative deviation; no values at all.
    const std::string zero = column_text({-1.0, 1.0, -1.0, 1.0}, nullptr);
    EXPECT_EQ(zero.rfind(" mean: ", 0), 0u) << zero;
    EXPECT_NE(zero.find(" relStdDev: ---\n"), std::string::npos);
    EXPECT_EQ(column_text({}, nullptr), "-");
}
}  // namespace

#include "statistics/StatObject.h"

namespace {

bool is_ruler_value(const std::string& t) {
    return !t.empty() && t.find_first_not_of(" -+.0123456789") == std::string::npos &&
           t.find_first_of("0123456789") != std::string::npos;
}

// The batch page's scores and loadings plots carry rulers by the stored
// axis mode: none without one, ruler values with inner rulers.
TEST_F(StatToolTest, BatchPcaPageCarriesRulersByTheAxisMode) {
    const std::string tab = batch_table(VEXA_VIEWER_BIN, {1, 2, 3, 4, 24, 25, 26, 27});
    std::vector<long> values;
    for (const int axis : {0, 1}) {
        StatDisplayOptions o;
        stat_display_options_read(&o);
        o.axisMode = axis;
        ASSERT_EQ(stat_display_options_write(o), 0);
        const std::string page = dir_.file("rulers" + std::to_string(axis));
        auto c = pca_context(tab, page, 3);
        ASSERT_EQ(batch_pca(c.get()), 0) << c->reason;
        const vexa_test::EmfFile f = vexa_test::emf_parse(vexa_test::read_bytes(page + ".emf"));
        ASSERT_EQ(f.error, "");
        const std::vector<std::string> texts = emf_texts(f);
        values.push_back(std::count_if(texts.begin(), texts.end(), is_ruler_value));
    }
    EXPECT_GE(values[1], values[0] + 8);  // both axes of both plots
}

}  // namespace
