// Whole-table operations: text export, import of a text table as a table
// folder, appending spectra, the buckets as a pattern, tables from value
// files and the kind labels.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bucket_fixture.h"
#include "buckets/bucket_descriptors.h"
#include "buckets/bucket_export.h"
#include "buckets/bucket_folder.h"
#include "buckets/bucket_pars.h"
#include "buckets/bucket_table.h"
#include "common/temp_dir.h"
#include "forms/forms_fixture.h"
#include "forms/forms_register.h"
#include "patterns/pattern.h"
#include "toolkit/settings_store.h"

namespace {

using bucket_test::BucketTest;
namespace fs = std::filesystem;

// Builds small tables in memory or from text files and checks the whole-table calls on them:
// export, value lookup, appending, patterns and import. small_table supplies the data for the
// export, lookup, append and pattern tests, while BucketImportTest writes text tables and reads
// them in. Calls that open a form get their input from two places filled beforehand: saved
// settings and clicks queued with script_push. The forms are therefore registered, and batch mode
// cleared, before each test. Tables share one matrix layout: nSpectra + 1 cells for each bucket,
// the first of them unused.
class BucketTablesTest : public BucketTest {
protected:
    void SetUp() override {
        BucketTest::SetUp();
        forms_register();
        bucket_clear_batch_mode();
    }
};

// Two spectra "a" and "b", three buckets centred at 9.5, 5.0 and 0.5 ppm;
// the middle bucket is not in use.
std::unique_ptr<BucketTable> small_table() {
    auto t = bucket_table_new();
    t->nSpectra = 2;
    t->nBuckets = 3;
    EXPECT_EQ(bucket_table_alloc_arrays(t.get()), 0);
    const double values[2][3] = {{1.0, 2.0, 3.0}, {4.0, 5.0, 6.25}};
    for (int s = 0; s < 2; ++s) {
        std::snprintf(t->shortNames[static_cast<std::size_t>(s)], kBucketNameSize, "%s", s ? "b" : "a");
        // With two spectra the stride is 3, so bucket 2 of spectrum 1 goes to 2 * 3 + 1 + 1 = 8,
        // the last of nine cells.
        for (int b = 0; b < 3; ++b) t->data[static_cast<std::size_t>(b) * 3 + static_cast<std::size_t>(s) + 1] = values[s][b];
    }
    t->descriptors.resize(3);
    const double centres[3] = {9.5, 5.0, 0.5};
    for (int b = 0; b < 3; ++b) {
        // values[0] is the centre, [1] and [2] are the edges on the ppm axis, and [4] and [5]
        // bound the other axis; buckets_to_pattern turns these four bounds into its rectangles.
        t->descriptors[static_cast<std::size_t>(b)].values[0] = centres[b];
        t->descriptors[static_cast<std::size_t>(b)].values[1] = centres[b] + 0.25;
        t->descriptors[static_cast<std::size_t>(b)].values[2] = centres[b] - 0.25;
        t->descriptors[static_cast<std::size_t>(b)].values[4] = 100.0 + b;
        t->descriptors[static_cast<std::size_t>(b)].values[5] = 90.0 + b;
    }
    // Slot 0 is not an entry and buckets count from 1, so buckets 1 and 3 are in use. The last 0
    // lies beyond nUsedBuckets.
    t->usedBucketIndex = {0, 1, 3, 0};
    t->nUsedBuckets = 2;
    return t;
}

// Layout 2 writes a row for each spectrum and layout 3 a row for each bucket. A bucket not in use
// stays as zeros when used_only is 0 and is dropped when it is 1. Layout 7 is neither, and still
// returns 0 with just the corner field and no newline. Quoted fields are 18 characters plus
// quotes, matching the 20 of a bare number, so columns line up.
TEST_F(BucketTablesTest, ExportLayoutsGiveExactText) {
    auto t = small_table();
    const std::string corner = "\"                  \"";
    const struct {
        int layout, used_only;
        std::string text;
    } cases[] = {
        {2, 0,
         corner + ",\"        9.50000000\",\"        5.00000000\",\"        0.50000000\"\n" +
             "\"                 a\",          1.00000000,          0.00000000,          3.00000000\n" +
             "\"                 b\",          4.00000000,          0.00000000,          6.25000000\n"},
        {2, 1,
         corner + ",\"        9.50000000\",\"        0.50000000\"\n" +
             "\"                 a\",          1.00000000,          3.00000000\n" +
             "\"                 b\",          4.00000000,          6.25000000\n"},
        {3, 0,
         corner + ",\"                 a\",\"                 b\"\n" +
             "\"           9.50000\",          1.00000000,          4.00000000\n" +
             "\"           5.00000\",          0.00000000,          0.00000000\n" +
             "\"           0.50000\",          3.00000000,          6.25000000\n"},
        {3, 1,
         corner + ",\"                 a\",\"                 b\"\n" +
             "\"           9.50000\",          1.00000000,          4.00000000\n" +
             "\"           0.50000\",          3.00000000,          6.25000000\n"},
        {7, 0, corner},
    };
    for (const auto& c : cases) {
        // The trace number joins both inputs: 31 is layout 3 with used_only 1.
        SCOPED_TRACE(c.layout * 10 + c.used_only);
        std::string text;
        ASSERT_EQ(bucket_export_text(t.get(), c.layout, ',', c.used_only, &text), 0);
        EXPECT_EQ(text, c.text);
    }

    // Through the form: the file of the remembered settings.
    const std::string file = dir_.file("out/export.txt");
    settings_save("bucket_outfile", "%s", file.c_str());
    // A setting saved with the delimiter as a number (older files) still reads;
    // it is saved back as the character, which the next export reads the same.
    settings_save("bucket_outformat", "%d %d %d %d", 3, 0, 1, static_cast<int>(','));
    char setting[kSessionPathSize];
    ASSERT_EQ(session_file_path(setting, sizeof setting, "bucket_outformat"), 0);
    // The first pass starts from the delimiter stored as 44, the code of the comma. Its export
    // saves the setting again as a character, which is what the second pass must find.
    for (const char* stored : {"d: 44\n", "c: ,\n"}) {
        SCOPED_TRACE(stored);
        EXPECT_NE(vexa_test::read_file(setting).find(stored), std::string::npos);
        // Without this the second pass could compare the file that the first one wrote.
        std::remove(file.c_str());
        // The click has to be queued before the call, since the form opens inside
        // export_bucket_table and takes its answer from the script.
        plat::script_push(plat::step_click("OK"));
        ASSERT_EQ(export_bucket_table(t.get()), 0);
        EXPECT_EQ(vexa_test::read_file(file), cases[3].text);
        EXPECT_TRUE(shown_with("bucket table successfully exported"));
    }
    EXPECT_EQ(vexa_test::read_file(setting), "$##051206\nd: 3\nd: 0\nd: 1\nc: ,\n");
}

TEST_F(BucketTablesTest, ValueReadsTheOneBasedMatrix) {
    auto t = small_table();
    // The cell is set by its raw index, 8, and read back through zero-based spectrum 1 and bucket
    // 2, which ties the lookup to the layout.
    t->data[static_cast<std::size_t>(2) * 3 + 2] = 42.0;  // last bucket, last spectrum
    EXPECT_EQ(bucket_value(t.get(), 1, 2), 42.0);
    EXPECT_EQ(bucket_value(t.get(), 0, 0), 1.0);
    // Spectrum 2 is one past the last and reads as 0.
    EXPECT_EQ(bucket_value(t.get(), 2, 0), 0.0);
}

TEST_F(BucketTablesTest, KindLabels) {
    // The format picks the bucketing word: 0x4002 and 0x6000 both give "Var.". The dimension shows
    // up in the NMR labels but not in the LCMS or HPLC ones, and type 16384 gets neither a
    // technique nor a dimension.
    const struct {
        int type, dimension, format;
        const char* label;
    } cases[] = {
        {64, 2, 0x4002, "  2D NMR Var.  Bucketing"},
        {64, 1, 2, "  1D NMR Rect. Bucketing"},
        {0x100000, 2, 0x3002, "  LCMS  adv. Bucketing"},
        {1024, 1, 0x9002, "  HPLC   Point Bucketing"},
        {16384, 1, 0x6000, " Var.  Bucketing"},
    };
    for (const auto& c : cases) {
        char out[64];
        EXPECT_STREQ(bucket_kind_labels(out, c.type, c.dimension, c.format), c.label);
    }
}

TEST_F(BucketTablesTest, AppendOffsetsIdsAndRefusesTooManySpectra) {
    auto t = small_table();
    // values[2] holds the ids that the append has to keep clear of; 7 is the largest.
    t->attributes->values[2] = {3, 7};
    const char* paths[2] = {"/x/one/1r", "/x/two/1r"};
    const std::int32_t ids[2] = {1, 2};
    // The 1 asks for shifted ids. The shift is 8, one more than the existing 7, so 1 and 2 become
    // 9 and 10 and cannot collide with ids already there.
    ASSERT_EQ(bucket_append_spectra(t.get(), paths, ids, 1, 2), 0);
    ASSERT_EQ(t->nSpectra, 4);
    EXPECT_EQ(t->nUsedSpectra, 4);
    EXPECT_EQ(t->attributes->values[2], (std::vector<std::int32_t>{3, 7, 9, 10}));
    EXPECT_EQ(t->attributes->values[3][3], 0);
    EXPECT_STREQ(t->spectrumPaths[3], "/x/two/1r");
    EXPECT_STREQ(t->shortNames[1], "b");
    // With 0 the id is taken as given, so 1 stays 1.
    ASSERT_EQ(bucket_append_spectra(t.get(), paths, ids, 0, 1), 0);
    EXPECT_EQ(t->attributes->values[2][4], 1);

    // The table holds 5 spectra now, and 6139 more would make exactly 6144. That total is already
    // refused; one path fewer, 6143 in all, is accepted at the end.
    std::vector<std::string> many(6144 - 5, "/x/p/1r");
    std::vector<const char*> list;
    // The pointers borrow from many, which must stay alive and unchanged until the last append.
    for (const std::string& p : many) list.push_back(p.c_str());
    std::vector<std::int32_t> zero(list.size(), 0);
    EXPECT_EQ(bucket_append_spectra(t.get(), list.data(), zero.data(), 0, static_cast<int>(list.size())), -1);
    EXPECT_TRUE(shown_with("Too many spectra. Can not merge tables"));
    // A refused append must leave the count alone, or the next call would start from the wrong
    // total.
    EXPECT_EQ(t->nSpectra, 5);
    EXPECT_EQ(bucket_append_spectra(t.get(), list.data(), zero.data(), 0, static_cast<int>(list.size()) - 1), 0);
}

TEST_F(BucketTablesTest, BucketsToPattern) {
    auto t = small_table();
    PatternPtr all(buckets_to_pattern(t.get(), 0, nullptr));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->dim, 2);
    ASSERT_EQ(all->count, 3);
    const PatternItem& last = all->items[2];
    // The larger and smaller of each pair are compared because the test leaves open which member
    // holds which edge. The third bucket spans 0.5 plus and minus 0.25 on w2, and 92 to 102 on w1.
    EXPECT_FLOAT_EQ(std::max(last.w2_high, last.w2_low), 0.75f);
    EXPECT_FLOAT_EQ(std::min(last.w2_high, last.w2_low), 0.25f);
    EXPECT_FLOAT_EQ(std::max(last.w1_high, last.w1_low), 102.0f);
    EXPECT_FLOAT_EQ(std::min(last.w1_high, last.w1_low), 92.0f);

    PatternPtr used(buckets_to_pattern(t.get(), 1, nullptr));
    ASSERT_TRUE(used);
    EXPECT_EQ(used->count, 2);
    // The flags follow the list of used buckets, not all three: entry 0 drops the one at 9.5 ppm
    // and entry 1 keeps the one at 0.5 ppm, whose lower edge is 0.25.
    const int keep[2] = {0, 1};
    PatternPtr kept(buckets_to_pattern(t.get(), 1, keep));
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->count, 1);
    EXPECT_FLOAT_EQ(std::min(kept->items[0].w2_high, kept->items[0].w2_low), 0.25f);

    // Positions come from the descriptors, so without them there is no pattern and the result is
    // null.
    t->descriptors.clear();
    EXPECT_EQ(buckets_to_pattern(t.get(), 0, nullptr), nullptr);
}

TEST_F(BucketTablesTest, TableFromValuesReadsAtMostTheFirstLinesCount) {
    auto templ = small_table();
    const std::string file = dir_.write("values.txt",
                                        "header line\n"
                                        "a x 1.5 2.5\n"
                                        "b y -3 +4 5.25 6\n");
    auto t = bucket_table_new();
    bucket_set_batch_mode();  // no text window
    // The table gets four buckets, but the first value line has just two numbers. Row b is
    // therefore cut after +4, and its third cell reads 0 instead of 5.25.
    ASSERT_EQ(bucket_table_from_values(t.get(), templ.get(), file.c_str(), 4, 1, 2), 0);
    bucket_clear_batch_mode();
    EXPECT_EQ(t->nSpectra, 2);
    EXPECT_EQ(t->nBuckets, 4);
    EXPECT_EQ((std::vector<double>{bucket_value(t.get(), 0, 0), bucket_value(t.get(), 0, 1),
                                   bucket_value(t.get(), 1, 0), bucket_value(t.get(), 1, 1),
                                   bucket_value(t.get(), 1, 2)}),
              (std::vector<double>{1.5, 2.5, -3.0, 4.0, 0.0}));
    EXPECT_STREQ(t->shortNames[1], "b");
    EXPECT_EQ(t->b->dataType, 16384);
    EXPECT_STREQ(t->b->unitName1, "numval");
    EXPECT_EQ(t->b->to[0], 4.0f);
    ASSERT_EQ(t->descriptors.size(), 4u);
    // Buckets are centred on their number counted from 1, so index 2 sits at 3.0, with an edge 0.1
    // below.
    EXPECT_DOUBLE_EQ(t->descriptors[2].values[0], 3.0);
    EXPECT_DOUBLE_EQ(t->descriptors[2].values[1], 2.9);
}

// ------------------------------------------------------------ import

class BucketImportTest : public BucketTablesTest {
protected:
    // A quoted text table of two spectra (existing files) and ten buckets
    // with one line of position headers.
    std::string write_table(const std::vector<double>& headers) {
        std::string text = "\"\"";
        for (std::size_t c = 0; c < headers.size(); ++c) text += " \"b" + std::to_string(c) + "\"";
        text += "\n\"\"";
        for (double h : headers) text += " \"" + std::to_string(h) + "\"";
        text += "\n";
        for (int s = 0; s < 2; ++s) {
            // The file exists but holds one byte, so the import has to work without a readable
            // spectrum behind the name.
            const std::string path = dir_.write("spectra/s" + std::to_string(s) + "/10/pdata/1/1r", "x");
            text += "\"" + path + "\"";
            // Each value names its own cell: spectrum 1 and bucket 3 give 103.5, so a swapped row
            // or column shows up at once.
            for (std::size_t c = 0; c < headers.size(); ++c) text += " \"" + std::to_string(s * 100 + c + 0.5) + "\"";
            text += "\n";
        }
        return dir_.write("table.txt", text);
    }
    static void remember(const std::string& file, int position_headers) {
        // These are the form's starting values, which is why a bare click on OK is enough to
        // import the file.
        settings_save("attribute_table_fname", "%s %d %d %d", file.c_str(), 0, position_headers, 0);
    }
};

TEST_F(BucketImportTest, RangeFromThePositionHeaders) {
    std::vector<double> down, up, narrow;
    for (int c = 0; c < 10; ++c) {
        down.push_back(9.5 - c);
        up.push_back(0.5 + c);
        narrow.push_back(4.5 - 0.25 * c);
    }
    // The range is taken from the headers for down, which falls from 9.5 to 0.5. Rising headers,
    // and falling ones that cover only 4.5 to 2.25, give 10.0 to -0.5 instead.
    const struct {
        std::vector<double> headers;
        float from, to;
    } cases[] = {{down, 9.5f, 0.5f}, {up, 10.0f, -0.5f}, {narrow, 10.0f, -0.5f}};
    for (const auto& c : cases) {
        remember(write_table(c.headers), 1);
        auto t = bucket_table_new();
        // OK accepts the import form, and No declines storing the table as a folder, so the result
        // stays in memory.
        plat::script_push({plat::step_click("OK"), plat::step_answer(plat::BoxResult::No)});
        ASSERT_EQ(import_bucket_table(t.get()), 0);
        EXPECT_EQ(t->nSpectra, 2);
        ASSERT_EQ(t->nBuckets, 10);
        EXPECT_FLOAT_EQ(t->b->from[0], c.from);
        EXPECT_FLOAT_EQ(t->b->to[0], c.to);
        EXPECT_EQ(t->b->format, 0x5002);
        EXPECT_EQ(t->imported, 1);
        EXPECT_STREQ(t->descriptors[3].label, "b3");
        // The header is kept as the bucket's centre even in the cases where the range ignores it.
        EXPECT_DOUBLE_EQ(t->descriptors[9].values[0], c.headers[9]);
        EXPECT_DOUBLE_EQ(bucket_value(t.get(), 1, 3), 103.5);
    }
}

TEST_F(BucketImportTest, SavedAsFolderAndReloaded) {
    std::vector<double> headers;
    for (int c = 0; c < 10; ++c) headers.push_back(9.5 - c);
    const std::string file = write_table(headers);
    remember(file, 1);
    const std::string folder = dir_.file("imported");
    auto t = bucket_table_new();
    // The answers are used in order: accept the import, agree to store it, type the folder,
    // confirm. A step missing or moved would answer the wrong window.
    plat::script_push({plat::step_click("OK"), plat::step_answer(plat::BoxResult::Yes),
                       forms_test::set_text(0, folder), plat::step_click("OK")});
    ASSERT_EQ(import_bucket_table(t.get()), 0);
    // The folder remembers the text file it came from.
    EXPECT_EQ(vexa_test::read_file(folder + "/bucket_imported"), file + "\n");
    EXPECT_NE(vexa_test::read_file(folder + "/history").find("inported table saved in VEXA bucket table folder"),
              std::string::npos);
    EXPECT_TRUE(shown_with("Imported table successfully stored in VEXA\nbucket table folder and reloaded for usage"));
    EXPECT_EQ(fs::file_size(folder + "/bucket_description"), 10u * 152u);
    // The table in memory is the one read back from the folder.
    EXPECT_STREQ(t->location.current_file, (folder + "/bucket_table").c_str());
    EXPECT_EQ(t->nSpectra, 2);
    EXPECT_DOUBLE_EQ(bucket_value(t.get(), 1, 9), 109.5);
    EXPECT_EQ(bucket_table_is_imported(t.get()), 1);
}

// The line and field rules of the plain-text reader: CR LF, lines without a
// letter or digit skipped, short rows padded with 0, extra fields dropped, a
// last line without its newline, and numbers as "%lf" reads them.
TEST_F(BucketImportTest, TabTableLineAndFieldRules) {
    const std::string file = dir_.write("rules.txt",
                                        "name\tb0\tb1\tb2\r\n"
                                        "s0\t1.5\t-2\t+3e2\r\n"
                                        "\r\n"
                                        "---\t...\n"
                                        "s1\t 7 \t\t0x10\n"
                                        "s2\t1e400\t4.9e-324\tnan\n"
                                        "s3\t5\n"
                                        "s4\t+-3\t0.1\t2.2250738585072011e-308\n"
                                        "  s5  \t1.7976931348623157e308\t-0\t12abc\t99\t98");
    auto t = bucket_table_new();
    // The empty line and the one of dashes and dots do not count, so s0 to s5 fill rows 0 to 5
    // without gaps. The 1 goes with tabs; the quoted, blank-separated tables pass 0.
    ASSERT_EQ(bucket_import_text_table(t.get(), file.c_str(), 1, 0, 0), 0);
    ASSERT_EQ(t->nSpectra, 6);
    ASSERT_EQ(t->nBuckets, 3);
    EXPECT_STREQ(t->descriptors[2].label, "b2");
    EXPECT_STREQ(t->spectrumPaths[5], "s5");
    const double inf = HUGE_VAL;
    // Reading stops at the first character that does not fit: 0x10 gives 0 and 12abc gives 12. +-3
    // is no number and gives 0, while 1e400 overflows to infinity.
    const double want[6][3] = {{1.5, -2.0, 300.0},
                               {7.0, 0.0, 0.0},
                               {inf, std::strtod("4.9e-324", nullptr), NAN},
                               {5.0, 0.0, 0.0},
                               {0.0, std::strtod("0.1", nullptr), std::strtod("2.2250738585072011e-308", nullptr)},
                               {std::strtod("1.7976931348623157e308", nullptr), -0.0, 12.0}};
    for (int s = 0; s < 6; ++s)
        for (int b = 0; b < 3; ++b) {
            // Bits are compared because == would take -0.0 for 0.0. NaN is tested apart, as its
            // bit pattern is not fixed.
            const double got = bucket_value(t.get(), s, b);
            if (std::isnan(want[s][b]))
                EXPECT_TRUE(std::isnan(got)) << s << "," << b;
            else
                EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want[s][b])) << s << "," << b;
        }
    ASSERT_EQ(t->usedData.size(), t->data.size());
    // A byte comparison is needed here, since the NaN cell would make the vectors unequal to
    // themselves.
    EXPECT_EQ(std::memcmp(t->usedData.data(), t->data.data(), t->data.size() * sizeof(double)), 0);
}

// A table larger than one tile each way lands cell by cell, in both matrices,
// with the unused first cell of every bucket 0.
TEST_F(BucketImportTest, LargeTableEveryCell) {
    // Different counts of rows and columns expose a swapped index.
    constexpr int rows = 203, columns = 131;
    std::string text = "\"\"";
    for (int c = 0; c < columns; ++c) text += " \"b" + std::to_string(c) + "\"";
    text += "\n";
    for (int r = 0; r < rows; ++r) {
        text += "\"s" + std::to_string(r) + "\"";
        // Columns stay below 1000, so no two cells share a value, and .25 is exact in binary,
        // which allows the plain comparison below.
        for (int c = 0; c < columns; ++c) text += " \"" + std::to_string(r * 1000 + c) + ".25\"";
        text += "\n";
    }
    const std::string file = dir_.write("large.txt", text);
    auto t = bucket_table_new();
    ASSERT_EQ(bucket_import_text_table(t.get(), file.c_str(), 0, 0, 0), 0);
    ASSERT_EQ(t->nSpectra, rows);
    ASSERT_EQ(t->nBuckets, columns);
    // Counting mismatches gives one result for 26593 cells instead of a message for each.
    int wrong = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) wrong += bucket_value(t.get(), r, c) != r * 1000 + c + 0.25;
    EXPECT_EQ(wrong, 0);
    // Bucket c starts at c * 204, so the last one, 130, has its unused cell at 26520.
    for (int c = 0; c < columns; ++c) EXPECT_EQ(t->data[static_cast<std::size_t>(c) * (rows + 1)], 0.0);
    EXPECT_EQ(t->usedData, t->data);
    EXPECT_STREQ(t->spectrumPaths[rows - 1], ("s" + std::to_string(rows - 1)).c_str());
}

TEST_F(BucketImportTest, Failures) {
    const std::string missing = dir_.file("missing.txt");
    remember(missing, 0);
    auto t = bucket_table_new();
    // One click is enough, because a failed load returns before the question about a folder.
    plat::script_push(plat::step_click("OK"));
    EXPECT_EQ(import_bucket_table(t.get()), -1);
    EXPECT_TRUE(shown_with(missing + ":\nRequested table could not be loaded"));

    // A line of labels with no spectrum below it counts as empty, with a message of its own.
    const std::string empty = dir_.write("empty.txt", "\"\" \"b0\" \"b1\"\n");
    remember(empty, 0);
    plat::script_push(plat::step_click("OK"));
    EXPECT_EQ(import_bucket_table(t.get()), -1);
    EXPECT_TRUE(shown_with(empty + ":\nRequested table appears to be empty"));

    // Cancelled forms: -1, the table filled before stays filled.
    remember(write_table({3.0, 2.0, 1.0}), 0);
    plat::script_push(plat::step_click("Cancel"));
    EXPECT_EQ(import_bucket_table(t.get()), -1);
    // The table is filled before the folder is asked for, so cancelling at that point reports -1
    // but leaves the three buckets in t.
    plat::script_push({plat::step_click("OK"), plat::step_answer(plat::BoxResult::Yes), plat::step_click("Cancel")});
    EXPECT_EQ(import_bucket_table(t.get()), -1);
    EXPECT_EQ(t->nBuckets, 3);
    EXPECT_DOUBLE_EQ(t->descriptors[1].values[0], 2.0);
}

}  // namespace
