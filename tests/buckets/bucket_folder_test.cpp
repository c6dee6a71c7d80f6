// Bucket-table folders: the data file in its binary and text layouts, the
// history and info files, the import marker, path repairs and renaming.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "bucket_data_sets.h"
#include "bucket_fixture.h"
#include "buckets/bucket_folder.h"
#include "buckets/bucket_pars.h"
#include "buckets/bucket_table.h"
#include "data/io_base.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/settings_store.h"

namespace {

using bucket_test::BucketTest;
using bucket_test::read_text_file;
using bucket_test::write_text_file;
namespace fs = std::filesystem;

// Most tests here build a table in the test folder, write it, then load it into a second table
// that was given nothing but the location, so a comparison tests what the files hold and not what
// is still in memory.
class BucketFolderTest : public BucketTest {
protected:
    // Runs the base set-up first, then fixes the clock text and the user and host names. History
    // lines contain all three, so without this the exact text comparisons below would differ from
    // run to run and from machine to machine. Batch mode is off because the renaming tests answer
    // boxes from a script.
    void SetUp() override {
        BucketTest::SetUp();
        bucket_clear_batch_mode();
        time_string_override("Thu 2026-01-01 12:00:00");
        text_header_identity_override("tester", "testhost");
    }
    // Passes null to both overrides before the base tear-down, so that the fixed time and names do
    // not carry over into later tests.
    void TearDown() override {
        time_string_override(nullptr);
        text_header_identity_override(nullptr, nullptr);
        BucketTest::TearDown();
    }

    // A 1D table of ns spectra and nb buckets over 10 .. 0 ppm in folder;
    // value(s, b) = 10 s + b + 0.5.
    std::unique_ptr<BucketTable> make_table(const std::string& folder, int ns, int nb, int format) {
        auto t = bucket_test::plain_1d_table(folder, ns, nb, format);
        for (int s = 0; s < ns; ++s) {
            // The depth of this path matters: the text layout test expects the row label
            // set0_10_1, which is taken from the parts set0, 10 and 1 of set0/10/pdata/1/1r.
            std::snprintf(t->spectrumPaths[static_cast<std::size_t>(s)], kBucketNameSize, "%s/set%d/10/pdata/1/1r",
                          dir_.path().c_str(), s);
            t->attributes->values[2][static_cast<std::size_t>(s)] = s + 1;
            // Halves are exact in binary, so tests may compare with EXPECT_EQ. Spectrum 2, bucket
            // 1 gives 10 * 2 + 1 + 0.5 = 21.5, and with fewer than ten buckets no two cells share
            // a value, so a swapped row or column shows up.
            for (int k = 0; k < nb; ++k) t->data[value_at(*t, s, k)] = 10.0 * s + k + 0.5;
        }
        // The folder is made here because some tests put files into it before the table itself has
        // been written.
        fs::create_directories(folder);
        // The spectra exist, so reading offers no renaming.
        for (int s = 0; s < ns; ++s) write_text_file(t->spectrumPaths[static_cast<std::size_t>(s)], "x");
        return t;
    }
    static std::size_t value_at(const BucketTable& t, int s, int k) { return bucket_test::table_value_at(t, s, k); }
    // Copies nothing but the location, so sizes, paths and values have to come from disk. The
    // check is an EXPECT because the ASSERT macros need a function that returns void.
    std::unique_ptr<BucketTable> read_back(const BucketTable& t) {
        auto back = bucket_table_new();
        back->location = t.location;
        EXPECT_EQ(read_bucket_table(back.get()), 0);
        return back;
    }
    // The counts are asserted before the loops, since differing sizes would make the indexing run
    // outside the smaller table. A failed ASSERT leaves this helper but not the test that called
    // it.
    static void expect_same_values(const BucketTable& a, const BucketTable& b) {
        ASSERT_EQ(a.nSpectra, b.nSpectra);
        ASSERT_EQ(a.nBuckets, b.nBuckets);
        for (int s = 0; s < a.nSpectra; ++s)
            for (int k = 0; k < a.nBuckets; ++k) EXPECT_DOUBLE_EQ(a.data[value_at(a, s, k)], b.data[value_at(b, s, k)]);
    }
};

TEST_F(BucketFolderTest, BinaryFileHoldsSpectraByBucketsAndReadsBackInEitherByteOrder) {
    auto t = make_table(dir_.file("tab"), 2, 3, 0x1002);
    ASSERT_EQ(write_bucket_table_data(t.get(), nullptr, 0, 1, 0, nullptr), 0);
    const std::string data = t->location.file_name;
    // The binary file is bare doubles without a header: 2 spectra times 3 buckets times 8 bytes is
    // 48.
    EXPECT_EQ(fs::file_size(data), 2u * 3u * 8u);
    expect_same_values(*t, *read_back(*t));

    // The same values stored in the other byte order, as the information file says.
    std::string bytes = read_text_file(data);
    // Reverses each group of 8 bytes in place, which turns every double into the other byte order.
    // The end iterator stays inside the string because the size is a multiple of 8.
    for (std::size_t i = 0; i < bytes.size(); i += 8) std::reverse(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i) + 8);
    write_text_file(data, bytes);
    // The order is 0 or 1, so subtracting from 1 gives the opposite of the host's. Just the
    // information file is saved afterwards; writing the data again would undo the reversal made
    // above.
    t->b->byteOrder = 1 - io_host_byte_order();
    ASSERT_EQ(bucket_pars_save(t.get(), &t->location, 0, 0), 0);
    expect_same_values(*t, *read_back(*t));
}

TEST_F(BucketFolderTest, ShortBinaryFileIsReportedAndRefused) {
    auto t = make_table(dir_.file("tab"), 2, 3, 0x1002);
    ASSERT_EQ(write_bucket_table_data(t.get(), nullptr, 0, 1, 0, nullptr), 0);
    // 40 bytes is one double short of the 48 that 3 buckets and 2 spectra need, so the reader has
    // to compare the file size with the counts from the information file.
    fs::resize_file(t->location.file_name, 40);
    auto back = bucket_table_new();
    back->location = t->location;
    EXPECT_EQ(read_bucket_table(back.get()), -1);
    // The message names the file, both sizes and the counts behind the expected size: 3 * 2 * 8 =
    // 48.
    EXPECT_TRUE(shown_with(std::string(t->location.file_name) + "\nsize=40, should be=48\nnB=3 nS=2"));
}

TEST_F(BucketFolderTest, TextLayoutTwoIsWrittenExactlyAndReadBack) {
    // Format 2 without the 0x1000 bit gives a text file, while the same number with the bit gives
    // the binary one used in the other tests.
    auto t = make_table(dir_.file("tab"), 2, 2, 2);
    t->b->multiplier = 100.0f;  // kept in the information file, values stored as they are
    ASSERT_EQ(write_bucket_table_data(t.get(), nullptr, 0, 1, 0, nullptr), 0);
    const std::string text = read_text_file(t->location.file_name);
    // One line per spectrum below a header of bucket centres. Two buckets over 10 .. 0 ppm are 5
    // ppm wide, so their centres are 7.5 and 2.5. Padding and decimals are part of the
    // expectation.
    const std::string expected =
        "\"                  \" \"        7.50000000\" \"        2.50000000\"\n"
        "\"set0_10_1           \"           0.50000000           1.50000000\n"
        "\"set1_10_1           \"          10.50000000          11.50000000\n";
    EXPECT_EQ(text, expected);
    // With a multiplier of 100 in the information file, equal values here also show that reading
    // does not apply it to the data.
    auto back = read_back(*t);
    expect_same_values(*t, *back);
    // Saving what was read changes nothing.
    ASSERT_EQ(write_bucket_table_data(back.get(), nullptr, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(read_text_file(t->location.file_name), expected);
}

TEST_F(BucketFolderTest, TextLayoutThreeIsReadAndOldLayoutsAreRefused) {
    auto t = make_table(dir_.file("tab"), 2, 2, 3);
    // Saves the information file alone, which gives the reader the layout and the counts; the data
    // file is then written by hand.
    ASSERT_EQ(bucket_pars_save(t.get(), &t->location, 0, 0), 0);
    // Layout 3 is turned round against layout 2: each line is a bucket and each column a spectrum,
    // so line b0 gives 1.5 to spectrum 0 and 2.5 to spectrum 1. The two lines use blanks and tabs
    // to show that both separate values, and the labels need not match the table's own.
    write_text_file(t->location.file_name, "\"h\" \"a\" \"b\"\n\"b0\" 1.5 2.5\n\"b1\"\t3.5\t4.5\n");
    auto back = read_back(*t);
    EXPECT_EQ(back->data[value_at(*back, 0, 0)], 1.5);
    EXPECT_EQ(back->data[value_at(*back, 1, 0)], 2.5);
    EXPECT_EQ(back->data[value_at(*back, 0, 1)], 3.5);
    EXPECT_EQ(back->data[value_at(*back, 1, 1)], 4.5);

    for (const int layout : {0, 1}) {
        t->b->format = layout;
        ASSERT_EQ(bucket_pars_save(t.get(), &t->location, 0, 0), 0);
        auto old = bucket_table_new();
        old->location = t->location;
        // Clears the texts collected so far; otherwise the message from layout 0 would satisfy the
        // check for layout 1.
        texts().clear();
        EXPECT_EQ(read_bucket_table(old.get()), -1);
        EXPECT_TRUE(shown_with("Old format cannot be loaded\nif this is a problem, please contact ")) << layout;
    }
}

TEST_F(BucketFolderTest, UnreadableFolderLeavesTheTable) {
    auto t = make_table(dir_.file("tab"), 2, 2, 0x1002);
    fs::create_directories(dir_.file("empty"));
    // Points a table that is already filled at a folder that exists but holds no files, so the
    // failing read has something it could damage.
    std::snprintf(t->location.file_name, sizeof t->location.file_name, "%s", dir_.file("empty/bucket_table").c_str());
    const double kept = t->data[value_at(*t, 1, 1)];
    // The failure has to be noticed before the arrays are replaced: counts and values are checked
    // to be the old ones afterwards.
    EXPECT_EQ(read_bucket_table(t.get()), -1);
    EXPECT_EQ(t->nSpectra, 2);
    EXPECT_EQ(t->nBuckets, 2);
    EXPECT_EQ(t->data[value_at(*t, 1, 1)], kept);
    EXPECT_EQ(bucket_table_probe(&t->location), -1);
}

TEST_F(BucketFolderTest, UsedOnlyWritesTheSpectraInUse) {
    auto t = make_table(dir_.file("tab"), 3, 2, 0x1002);
    t->nUsedSpectra = 2;
    // The index list counts from 1 in both senses: entry 0 is not used, and the entries hold
    // spectrum numbers starting at 1. Values 1 and 3 therefore pick the spectra at positions 0 and
    // 2 and skip the middle one.
    t->usedSpectrumIndex[1] = 1;
    t->usedSpectrumIndex[2] = 3;
    // The third argument, 1 here and 0 in the other tests, limits the output to the spectra in
    // use. The file shrinks to 2 * 2 * 8 = 32 bytes and the information file must agree, or the
    // read below would fail on the size.
    ASSERT_EQ(write_bucket_table_data(t.get(), nullptr, 1, 1, 0, nullptr), 0);
    EXPECT_EQ(fs::file_size(t->location.file_name), 2u * 2u * 8u);
    auto back = read_back(*t);
    ASSERT_EQ(back->nSpectra, 2);
    // The spectra in use close up: what was at position 2 is at position 1 after reading, path and
    // values together. Its bucket 1 still holds 21.5.
    EXPECT_STREQ(back->spectrumPaths[1], t->spectrumPaths[2]);
    EXPECT_EQ(back->data[value_at(*back, 1, 1)], 21.5);
    EXPECT_EQ(bucket_table_probe(&t->location), 3);
}

TEST_F(BucketFolderTest, HistoryLinesAreNumberedOnAndCopiedForDerivedTables) {
    const std::string history = dir_.file("a/history");
    fs::create_directories(dir_.file("a"));
    // Appending to a history that does not exist creates it and starts at number 1.
    ASSERT_EQ(bucket_history_append(history.c_str(), "made"), 0);
    EXPECT_EQ(read_text_file(history), "1 <Thu 2026-01-01 12:00:00> <tester> <testhost> <made>\n");
    // The free line separates counting lines from reading numbers. The file has five lines but its
    // last number is 4, so the next entry must be 5 and not 6.
    write_text_file(history, "1 <t> <u> <h> <a>\n2 <t> <u> <h> <b>\nfree text\n3 <t> <u> <h> <c>\n4 <t> <u> <h> <d>\n");
    ASSERT_EQ(bucket_history_append(history.c_str(), "e"), 0);
    EXPECT_NE(read_text_file(history).find("\n5 <Thu 2026-01-01 12:00:00> <tester> <testhost> <e>\n"), std::string::npos);

    DataLocation a, b;
    std::snprintf(a.folder_name, sizeof a.folder_name, "%s", dir_.file("a").c_str());
    std::snprintf(b.folder_name, sizeof b.folder_name, "%s", dir_.file("b").c_str());
    fs::create_directories(dir_.file("b"));
    // With a different target the source history is copied first, then a line naming the source
    // folder is added as number 6, and the given text follows as number 7.
    ASSERT_EQ(bucket_history_add(&a, &b, "scaled"), 0);
    const std::string derived = read_text_file(dir_.file("b/history"));
    EXPECT_EQ(derived, read_text_file(history) + "6 <Thu 2026-01-01 12:00:00> <tester> <testhost> <Bucket table derived from " +
                           dir_.file("a") + ">\n7 <Thu 2026-01-01 12:00:00> <tester> <testhost> <scaled>\n");
    const std::string before = read_text_file(history);
    // With the same source and target nothing is copied and no "derived from" line appears. The
    // new entry is number 6, because deriving b left the history of a as it was.
    ASSERT_EQ(bucket_history_add(&a, &a, "again"), 0);
    EXPECT_EQ(read_text_file(history), before + "6 <Thu 2026-01-01 12:00:00> <tester> <testhost> <again>\n");
}

TEST_F(BucketFolderTest, InfoAndHistoryAreShownWithTheirPrefixes) {
    const std::string folder = dir_.file("t");
    // The third line is longer than the display takes: of its 1500 characters 1024 are expected in
    // the output, and the rest is dropped instead of being wrapped.
    write_text_file(folder + "/info", "first line\nsecond\n" + std::string(1500, 'x') + "\n");
    write_text_file(folder + "/history", "1 <a>\n");
    std::string shown;
    {
        char* buffer = nullptr;
        std::size_t size = 0;
        // A memory stream sets the buffer and size on flush or close, so both are read after
        // fclose. The buffer belongs to the caller and has to be freed.
        std::FILE* out = open_memstream(&buffer, &size);
        bucket_info_history_show(out, folder.c_str());
        std::fclose(out);
        shown.assign(buffer, size);
        std::free(buffer);
    }
    // 33 blanks is the width of "Contents of info file          : ", so that continuation lines
    // start below the text of the first one.
    const std::string blanks(33, ' ');
    EXPECT_EQ(shown, "bucket table info file exists\nContents of info file          : first line\n" + blanks + "second\n" +
                         blanks + std::string(1024, 'x') + "\n\n" +
                         "bucket table history file exists\nContents of history file       : 1 <a>\n\n");
    // Without the info file its whole section disappears, heading included, and no message takes
    // its place; the history section is unchanged.
    fs::remove(folder + "/info");
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    bucket_info_history_show(out, folder.c_str());
    std::fclose(out);
    EXPECT_EQ(std::string(buffer, size), "bucket table history file exists\nContents of history file       : 1 <a>\n\n");
    std::free(buffer);
}

TEST_F(BucketFolderTest, ImportMarkerAndOldSingleFileTables) {
    auto t = make_table(dir_.file("old"), 2, 2, 0x1002);
    // Neither sign of an import is present yet: the field is 0 and the folder has no marker. The
    // two are then tried one at a time, and either is enough.
    EXPECT_EQ(bucket_table_is_imported(t.get()), 0);
    t->imported = 1;
    EXPECT_EQ(bucket_table_is_imported(t.get()), 1);
    t->imported = 0;
    write_text_file(dir_.file("old/bucket_imported"), "/data/source.txt\n");
    char source[kBucketNameSize] = {};
    // The field is back at 0, so the answer comes from the marker file. Its line is handed back as
    // the source path without the line end.
    EXPECT_EQ(bucket_table_is_imported(t.get(), source, sizeof source), 1);
    EXPECT_STREQ(source, "/data/source.txt");

    // An old table: data file and information file side by side, any name.
    std::snprintf(t->location.file_name, sizeof t->location.file_name, "%s", dir_.file("old/mytable").c_str());
    ASSERT_EQ(write_bucket_table_data(t.get(), nullptr, 0, 0, 0, nullptr), 0);
    // The question is put with the name of the data file, not with that of the .pars file beside
    // it.
    EXPECT_EQ(is_bucket_pars_file(t->location.file_name), 1);
    // The folder "new" is not created by the test, so the import has to make it before it can put
    // the files there.
    DataLocation now;
    std::snprintf(now.folder_name, sizeof now.folder_name, "%s", dir_.file("new").c_str());
    std::snprintf(now.file_name, sizeof now.file_name, "%s", dir_.file("new/bucket_table").c_str());
    // Besides starting a history at number 1, this call brings the table over under its new name;
    // the read below from the new location depends on it.
    ASSERT_EQ(bucket_import_history(&now, dir_.file("old/mytable").c_str(), 0), 0);
    EXPECT_EQ(read_text_file(dir_.file("new/history")),
              "1 <Thu 2026-01-01 12:00:00> <tester> <testhost> <Bucket table imported from " + dir_.file("old/mytable") +
                  ">\n");
    auto back = bucket_table_new();
    back->location = now;
    ASSERT_EQ(read_bucket_table(back.get()), 0);
    expect_same_values(*t, *back);
    EXPECT_TRUE(fs::exists(dir_.file("new/bucket_description")));
}

TEST_F(BucketFolderTest, SpecialIntegrationPathsLoseOrGainTheirSuffix) {
    auto t = make_table(dir_.file("tab"), 3, 2, 0x1002);
    // Three cases: a lower case suffix, an upper case one, and a plain path. Beside the plain one
    // a file with the suffix exists on disk, while the first two have no files at all.
    std::snprintf(t->spectrumPaths[0], kBucketNameSize, "%s", dir_.file("a/1r.s").c_str());
    std::snprintf(t->spectrumPaths[1], kBucketNameSize, "%s", dir_.file("b/1r.S").c_str());
    std::snprintf(t->spectrumPaths[2], kBucketNameSize, "%s", dir_.file("c/1r").c_str());
    write_text_file(dir_.file("c/1r.s"), "x");
    // Returns copies as strings, because the repair edits the path buffers in place and a saved
    // pointer would show the new text.
    const auto paths = [&] {
        return std::vector<std::string>{t->spectrumPaths[0], t->spectrumPaths[1], t->spectrumPaths[2]};
    };
    const auto before = paths();
    // With integration mode 0 the paths must stay, even those that end in a suffix. Mode 4, set
    // further down, is the one where the repair acts.
    t->b->integrationMode = 0;
    bucket_fix_file_names(t.get(), 0);
    EXPECT_EQ(paths(), before);
    t->b->integrationMode = 4;
    t->b->format = 0x3002;  // advanced: untouched
    bucket_fix_file_names(t.get(), 0);
    EXPECT_EQ(paths(), before);
    t->b->format = 0x1002;
    bucket_fix_file_names(t.get(), 0);
    EXPECT_EQ(paths(), (std::vector<std::string>{dir_.file("a/1r"), dir_.file("b/1r"), dir_.file("c/1r")}));
    // Works on the paths left by the call before. Argument 1 adds the suffix where such a file
    // exists, which is just c/1r.s; a and b stay plain. Argument 0 above removed it without
    // needing a file.
    bucket_fix_file_names(t.get(), 1);
    EXPECT_EQ(paths(), (std::vector<std::string>{dir_.file("a/1r"), dir_.file("b/1r"), dir_.file("c/1r.s")}));
}

TEST_F(BucketFolderTest, MovedSpectraAreRenamedByTheirCommonFolder) {
    auto t = make_table(dir_.file("tab"), 2, 2, 0x1002);
    ASSERT_EQ(write_bucket_table_data(t.get(), nullptr, 0, 1, 0, nullptr), 0);
    // The information file is named after the data file with .pars added. Its text is kept to show
    // later that accepting the update really changed it.
    const std::string pars_before = read_text_file(std::string(t->location.file_name) + ".pars");
    // The spectra moved from <dir> to <dir>/moved.
    const std::string old_root = dir_.path();
    fs::create_directories(dir_.file("moved"));
    // Moves the files but not the paths stored in the table, so on reading the spectra are missing
    // and the renaming is offered.
    for (int s = 0; s < 2; ++s) fs::rename(dir_.file("set" + std::to_string(s)), dir_.file("moved/set" + std::to_string(s)));
    const char* paths[] = {t->spectrumPaths[0], t->spectrumPaths[1]};
    // The proposal ends at a folder and not at the last equal character: the paths share
    // "<dir>/set", but the result is "<dir>".
    EXPECT_EQ(bucket_rename_proposal(paths, 2), old_root);
    // The form is answered with OK without typing anything, so its texts must be filled in
    // beforehand: the text to find from the proposal, the new one from this setting.
    ASSERT_EQ(settings_save("rename2", "%s", (old_root + "/moved").c_str()), 0);

    using plat::BoxResult;
    // Rename? yes; the form; first new name: no (nothing changes); the form
    // again; yes; update the parameter file? yes.
    plat::script_push({plat::step_answer(BoxResult::Yes), plat::step_click("OK"), plat::step_answer(BoxResult::No),
                       plat::step_run([&](const plat::ScriptContext&) {
                           EXPECT_STREQ(t->spectrumPaths[0], paths[0]);
                       }),
                       plat::step_click("OK"), plat::step_answer(BoxResult::Yes), plat::step_answer(BoxResult::Yes)});
    auto back = bucket_table_new();
    back->location = t->location;
    // The scripted answers are used up inside this call, which is why they had to be queued before
    // it.
    ASSERT_EQ(read_bucket_table(back.get()), 0);
    EXPECT_EQ(std::string(back->spectrumPaths[1]), dir_.file("moved/set1/10/pdata/1/1r"));
    const std::string pars_after = read_text_file(std::string(t->location.file_name) + ".pars");
    // The last answer allowed the update, so the new paths are on disk as well as in memory and
    // the next read has nothing to rename.
    EXPECT_NE(pars_after.find(dir_.file("moved/set0")), std::string::npos);
    EXPECT_NE(pars_after, pars_before);
}

TEST_F(BucketFolderTest, RenamingEndsWhenThePathLacksTheFindText) {
    auto t = make_table(dir_.file("tab"), 2, 2, 0x1002);
    ASSERT_EQ(write_bucket_table_data(t.get(), nullptr, 0, 1, 0, nullptr), 0);
    const std::string pars_before = read_text_file(std::string(t->location.file_name) + ".pars");
    // Removing the spectra is what makes the reader offer the renaming at all.
    for (int s = 0; s < 2; ++s) fs::remove_all(dir_.file("set" + std::to_string(s)));
    // The second path starts outside the test folder, so the two have no folder in common and a
    // text found in one need not occur in the other.
    std::snprintf(t->spectrumPaths[1], kBucketNameSize, "/elsewhere/set1/1r");
    ASSERT_EQ(bucket_pars_save(t.get(), &t->location, 0, 0), 0);
    // Taken after the save with the foreign path, since this is the state the file must still have
    // when the renaming has been given up.
    const std::string pars_saved = read_text_file(std::string(t->location.file_name) + ".pars");
    ASSERT_EQ(settings_save("rename2", "%s", "/new"), 0);
    using plat::BoxResult;
    // The proposal is "" (no common folder): type one; the second path
    // lacks it: "try again?" no.
    plat::script_push({plat::step_answer(BoxResult::Yes), plat::step_click("OK"), plat::step_answer(BoxResult::No)});
    (void)pars_before;
    auto back = bucket_table_new();
    back->location = t->location;
    // Giving up the renaming is no read error: the table is loaded and the result is 0, while the
    // box tells that the file on disk was left alone.
    ASSERT_EQ(read_bucket_table(back.get()), 0);
    EXPECT_TRUE(shown_with("Parameter file on disk not updated\nnot all spectra were renamed\nnot all (new) spectra exist on disk"));
    EXPECT_EQ(read_text_file(std::string(t->location.file_name) + ".pars"), pars_saved);
}

TEST_F(BucketFolderTest, TheDatabaseAnswersNothing) {
    auto t = make_table(dir_.file("tab"), 1, 1, 0x1002);
    // Storing to the database reports -1 and must not fall back to writing the table as a file.
    EXPECT_EQ(bucket_table_store_sql(t.get(), &t->location, t->spectrumPaths.data(), 1), -1);
    EXPECT_FALSE(fs::exists(t->location.file_name));
}

}  // namespace
