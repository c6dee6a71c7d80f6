// Bucket tables in the statistics tool: loading a folder, titles, the old
// single-file layout, refusals, and merging two tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "buckets/bucket_folder.h"
#include "buckets/bucket_table.h"
#include "forms/forms_fixture.h"
#include "stat_fixture.h"
#include "statistics/StatIO.h"
#include "toolkit/WReport.h"
#include "toolkit/l_proc_lib.h"

namespace {

using stat_test::boxes;

// Adds one helper to the shared fixture: placing a title file where the loader will look for it.
class StatIoTest : public stat_test::StatTest {
protected:
    // Takes the path of a data file, not of its folder: for ".../s1/10/pdata/1/1r" the text goes
    // to ".../s1/10/pdata/1/title". The stream is a temporary, so it is closed at the end of the
    // statement and a load that follows sees the full text.
    static void write_title(const std::string& data_path, const std::string& text) {
        std::ofstream(std::filesystem::path(data_path).parent_path() / "title") << text;
    }
};

// Loads the same folder into one object four times and changes a single condition between the
// loads: name labels, title labels, cursor label 2, and last another data type. Each load replaces
// s->bt, so pointers into the earlier table must not be kept.
TEST_F(StatIoTest, LoadReadsTheFolderAndTitlesOnlyForNmrTablesWhenAsked) {
    const std::string folder = make_table("tab", 3);
    auto s = stat_object_new();
    stat_display_options_read(&s->displayOptions);
    DataLocation l = table_location(folder);
    ASSERT_EQ(load_bucket_table(s.get(), &l, 0), 0);
    ASSERT_NE(s->bt, nullptr);
    EXPECT_EQ(s->bt->nSpectra, 3);
    EXPECT_EQ(s->bt->nUsedSpectra, 3);
    // The fixture's buckets are 0.5 ppm wide over 9.5 to 0.5 ppm, which gives 9.0 / 0.5 = 18.
    EXPECT_EQ(s->bt->nBuckets, 18);
    EXPECT_EQ(s->bt->nUsedBuckets, 18);
    EXPECT_NE(std::string(s->bt->spectrumPaths[2]).find("s2/10/pdata/1/1r"), std::string::npos);
    EXPECT_EQ(s->bt->titles[0], nullptr);  // labels are names: no titles read

    // Titles as labels: an NMR table reads them at load; without a title
    // file a spectrum gets an empty one.
    write_title(s->bt->spectrumPaths[0], "first line\nsecond, words here\n");
    // Row 2 of the title picks "second, words here" and skipping one word leaves "words here", the
    // label expected below.
    s->displayOptions.additionalInfo = 3;
    s->displayOptions.titleRow = 2;
    s->displayOptions.wordsToSkip = 1;
    // Static because the observer captures nothing and so cannot name an ordinary local. It
    // outlives the test body, hence the clear before use.
    static std::vector<std::string> progress;
    progress.clear();
    show_progress_observer_set([](const char* text, int i, int n) {
        progress.push_back(std::string(text) + " " + std::to_string(i) + "/" + std::to_string(n));
    });
    ASSERT_EQ(load_bucket_table(s.get(), &l, 0), 0);
    // Taken off before the later loads, which would otherwise go on appending to the list. Three
    // spectra give four reports, as the count starts at 0/3 and ends at 3/3.
    show_progress_observer_set(nullptr);
    EXPECT_EQ(progress, (std::vector<std::string>{"reading titles 0/3", "reading titles 1/3", "reading titles 2/3",
                                                  "reading titles 3/3"}));
    ASSERT_NE(s->bt->titles[0], nullptr);
    EXPECT_STREQ(s->bt->titles[0].get(), "words here");
    ASSERT_NE(s->bt->titles[1], nullptr);
    EXPECT_STREQ(s->bt->titles[1].get(), "");
    // Compares addresses, not text: usedTitles points into the strings that titles owns and is
    // valid just as long as they are.
    EXPECT_EQ(s->bt->usedTitles[0], s->bt->titles[0].get());

    // Another data type: no titles at load.
    std::string pars;
    {
        // Read in a block of its own so that the file is closed before it is written again below.
        std::ifstream in(folder + "/bucket_table.pars");
        pars.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Title labels are switched off again, which leaves the cursor label as the one reason to read
    // titles in the next load.
    s->displayOptions.additionalInfo = 0;
    s->displayOptions.cursorLabel = 2;
    ASSERT_EQ(load_bucket_table(s.get(), &l, 0), 0);
    EXPECT_NE(s->bt->titles[0], nullptr);  // cursor label 2 also reads them
    const std::size_t at = pars.find("data type=64");
    if (at != std::string::npos) {
        const std::size_t end = pars.find('\n', at);
        std::string changed = pars;
        // Replaces from the key up to, but not including, the newline, so the lines that follow
        // stay intact. Were it the last line without a newline, end would be npos and replace
        // would stop at the end of the string.
        changed.replace(at, end - at, "data type=128");
        std::ofstream(folder + "/bucket_table.pars") << changed;
        ASSERT_EQ(load_bucket_table(s.get(), &l, 0), 0);
        EXPECT_EQ(s->bt->b->dataType, 128);
        // The cursor label is still 2 here, so the data type alone keeps the titles from being
        // read.
        EXPECT_EQ(s->bt->titles[0], nullptr);
    } else {
        ADD_FAILURE() << "no data type line in the information file";
    }
}

// Starts with a load that works, so that the two failing ones have a table to lose. After both,
// the object must still point to that first table.
TEST_F(StatIoTest, BadFoldersAreRefusedAndTheObjectKeepsNoHalfTable) {
    const std::string folder = make_table("tab", 2);
    auto s = stat_object_new();
    DataLocation good = table_location(folder);
    ASSERT_EQ(load_bucket_table(s.get(), &good, 0), 0);
    BucketTable* before = s->bt.get();

    // A folder without an information file.
    std::filesystem::create_directories(dir_.file("empty"));
    DataLocation empty = table_location(dir_.file("empty"));
    // Emptied before the call because the check compares the whole list; a message left from
    // earlier would make it fail.
    boxes().clear();
    EXPECT_EQ(load_bucket_table(s.get(), &empty, 0), -1);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Error loading bucket table"});
    EXPECT_EQ(s->bt.get(), before);

    // An information file that cannot be read.
    std::filesystem::create_directories(dir_.file("broken"));
    std::ofstream(dir_.file("broken/bucket_table.pars")) << "garbage\n";
    DataLocation broken = table_location(dir_.file("broken"));
    boxes().clear();
    EXPECT_EQ(load_bucket_table(s.get(), &broken, 0), -1);
    EXPECT_TRUE(box_with("error reading bucket table")) << testing::PrintToString(boxes());
    EXPECT_TRUE(box_with(dir_.file("broken/bucket_table")));
    EXPECT_EQ(s->bt.get(), before);
}

// Runs the upgrade twice on the same old file: declined, which must leave the object without a
// table, then accepted with a target folder typed into the form.
TEST_F(StatIoTest, OldSingleFileTableIsUpgradedAfterYes) {
    // An old table: a file with "<name>.pars" beside it whose first line
    // holds the old version; made here from a folder table.
    const std::string folder = make_table("tab", 2);
    const std::string old_name = dir_.file("old_table");
    std::filesystem::copy_file(folder + "/bucket_table", old_name);
    {
        std::ifstream in(folder + "/bucket_table.pars");
        const std::string rest((std::istreambuf_iterator<char>(in)), {});
        // Swaps the first line for the old version mark and keeps the rest. Without a newline,
        // find returns npos, npos + 1 wraps to 0 and the whole text would be kept.
        std::ofstream(old_name + ".pars") << "$##021009\n" << rest.substr(rest.find('\n') + 1);
    }
    DataLocation l;
    // folder_name is the old data file itself, so file_name names a path below a plain file, which
    // cannot exist. The loader has to recognise the old layout from this.
    str_copy_n(l.folder_name, old_name, sizeof l.folder_name);
    str_copy_n(l.file_name, old_name + "/bucket_table", sizeof l.file_name);

    auto s = stat_object_new();
    // Answers are queued before the call that asks for them, since the load does not return until
    // its box is answered.
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    EXPECT_EQ(load_bucket_table(s.get(), &l, 0), -1);
    EXPECT_EQ(s->bt, nullptr);

    const std::string target = dir_.file("upgraded");
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    // The second step serves the form that follows the Yes: it types the target folder into field
    // 0 and confirms.
    plat::script_push({forms_test::set_text(0, target), plat::step_click("OK")});
    const int rc = load_bucket_table(s.get(), &l, 0);
    if (rc == 0) {
        ASSERT_NE(s->bt, nullptr);
        EXPECT_EQ(s->bt->nSpectra, 2);
        std::ifstream in(target + "/history");
        const std::string history((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(history.find("Bucket table imported from " + old_name), std::string::npos) << history;
    } else {
        ADD_FAILURE() << "upgrade failed: " << testing::PrintToString(boxes());
    }
}

// A table of n spectra (no buckets' values needed beyond the ids) with
// initial ids 1 .. n in column 2 and paths "a<k>".
std::unique_ptr<BucketTable> small_table(const char* stem, int n, int buckets, double base) {
    // Paths and attribute values are indexed from 0, but the data rows from 1: a bucket takes n +
    // 1 slots and slot 0 stays unused. With n = 5 and base 1000, bucket 2 of the first spectrum is
    // at 2 * 6 + 1 = 13 and holds 1021, so a value tells its table, bucket and spectrum.
    auto t = bucket_table_new();
    t->nSpectra = n;
    t->nBuckets = buckets;
    EXPECT_EQ(bucket_table_alloc_arrays(t.get()), 0);
    for (int k = 0; k < n; ++k) {
        std::snprintf(t->spectrumPaths[static_cast<std::size_t>(k)], kBucketNameSize, "%s%d", stem, k + 1);
        t->attributes->values[2][static_cast<std::size_t>(k)] = k + 1;
        for (int b = 0; b < buckets; ++b)
            t->data[static_cast<std::size_t>(b) * (n + 1) + k + 1] = base + 10 * b + k + 1;
    }
    return t;
}

// Merges a table with two spectra taken out with a complete one, then checks the index list,
// names, ids and both matrices, and at last the mode that merges names alone.
TEST_F(StatIoTest, MergeAppendsSpectraInUseNamesAndRaisedIds) {
    auto a = small_table("a", 10, 3, 0.0);
    // Spectra 4 and 7 taken out: 8 in use.
    std::vector<int32_t> used = {0, 1, 2, 3, 5, 6, 8, 9, 10};
    // Slot 0 of the list is a placeholder; the spectrum numbers start at slot 1 and count from 1.
    for (std::size_t u = 0; u < used.size(); ++u) a->usedSpectrumIndex[u] = used[u];
    a->nUsedSpectra = 8;
    // The highest id in a is 3, so the ids 1, 2, 1, 2, 1 of b must come out as 4, 5, 4, 5, 4 to
    // stay distinct from those of a.
    for (int k = 0; k < 10; ++k) a->attributes->values[2][static_cast<std::size_t>(k)] = k % 3 + 1;  // 1 .. 3
    auto b = small_table("b", 5, 3, 1000.0);
    for (int k = 0; k < 5; ++k) b->attributes->values[2][static_cast<std::size_t>(k)] = k % 2 + 1;  // 1 .. 2

    // Both owners are passed by address: on success a holds the result and b is emptied, so b must
    // not be used afterwards.
    ASSERT_EQ(merge_bucket_tables(&a, &b, 0), 0);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(a->nSpectra, 15);
    EXPECT_EQ(a->nUsedSpectra, 13);
    // Slots 1 to 13 are compared. The gaps at 4 and 7 stay, and the five spectra of b are numbered
    // on from a's total of 10, not from its 8 in use.
    EXPECT_EQ(std::vector<int32_t>(a->usedSpectrumIndex.begin() + 1, a->usedSpectrumIndex.begin() + 14),
              (std::vector<int32_t>{1, 2, 3, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_STREQ(a->spectrumPaths[9], "a10");
    EXPECT_STREQ(a->spectrumPaths[10], "b1");
    // The used paths count from 0, so index 8 is the first entry after the eight used ones of a.
    EXPECT_STREQ(a->usedSpectrumPaths[8], "b1");
    EXPECT_EQ(std::vector<int32_t>(a->attributes->values[2].begin() + 10, a->attributes->values[2].end()),
              (std::vector<int32_t>{4, 5, 4, 5, 4}));
    // The raw matrix holds b's rows after a's; the working matrix the rows
    // in use.
    EXPECT_EQ(a->data[2 * 16 + 11], 1000.0 + 20 + 1);
    // The working matrix has 13 + 1 slots per bucket. Its row 4 is spectrum 5, because spectrum 4
    // is out, which gives 10 + 5; row 9 is the first spectrum of b.
    EXPECT_EQ(a->usedData[1 * 14 + 4], 10.0 + 5);
    EXPECT_EQ(a->usedData[1 * 14 + 9], 1000.0 + 10 + 1);

    // Names only: the matrices stay.
    auto c = small_table("c", 2, 3, 0.0);
    auto d = small_table("d", 1, 3, 0.0);
    const std::vector<double> before = c->data;
    // With 1 as the last argument nSpectra grows to 3 while the data keeps its old layout of 2 + 1
    // slots per bucket. Indexing it by the new count would read wrong cells.
    ASSERT_EQ(merge_bucket_tables(&c, &d, 1), 0);
    EXPECT_EQ(c->nSpectra, 3);
    EXPECT_EQ(c->data, before);
    EXPECT_STREQ(c->spectrumPaths[2], "d1");
}

// The merge must get its memory before it changes either table, so a failure leaves the counts and
// array sizes as they were and b still owned by the caller.
TEST_F(StatIoTest, AMergeThatCannotBeAllocatedLeavesBothTables) {
    auto a = small_table("a", 10, 3, 0.0);
    auto b = small_table("b", 5, 3, 0.0);
    const std::uint64_t old = bucket_set_alloc_limit(100);
    boxes().clear();
    EXPECT_EQ(merge_bucket_tables(&a, &b, 0), -1);
    // Put back before the checks, so that a failing ASSERT cannot leave the low limit in force for
    // later tests.
    bucket_set_alloc_limit(old);
    EXPECT_EQ(boxes(), std::vector<std::string>{"out of memory error"});
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->nSpectra, 10);
    EXPECT_EQ(a->data.size(), 3u * 11u);
    EXPECT_EQ(a->spectrumPaths.size(), 10u);
    EXPECT_EQ(b->nSpectra, 5);
}

}  // namespace
