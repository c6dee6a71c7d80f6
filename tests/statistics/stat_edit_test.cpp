// Taking spectra and buckets out of a PCA and back in with scripted lists,
// the take-out list file, the PCA test set validation, the history of a
// saved reduced table and the refusals that leave the table as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "buckets/bucket_export.h"
#include "buckets/bucket_folder.h"
#include "vuvod/bucket_lib.h"
#include "buckets/bucket_table.h"
#include "common/temp_dir.h"
#include "forms/forms_fixture.h"
#include "forms/forms_register.h"
#include "stat_plot_fixture.h"
#include "statistics/StatEdit.h"
#include "statistics/StatPls.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/model_services.h"

namespace {

using stat_test::boxes;
using stat_test::StatPlotTest;

// Gives every spectrum of the table a path "/data/s<i>/1r", a short name
// "s<i>" and initial id 1 + i % 3 (i from 0), and every bucket a 1D
// descriptor centred at 9 - 0.5 b ppm, 0.5 ppm wide.
void name_table(BucketTable* t) {
    const auto n = static_cast<std::size_t>(t->nSpectra);
    // The name arrays hold pointers into these two blocks, one slot of kBucketNameSize characters
    // per spectrum. The blocks must have their final size before the loop below takes addresses,
    // because a later resize would leave the pointers dangling.
    t->pathBlock.assign(n * kBucketNameSize, '\0');
    t->shortNameBlock.assign(n * kBucketNameSize, '\0');
    t->spectrumPaths.assign(n, nullptr);
    t->shortNames.assign(n, nullptr);
    t->usedSpectrumPaths.assign(n, nullptr);
    t->usedShortNames.assign(n, nullptr);
    t->usedTitles.assign(n, nullptr);
    // Four attribute columns: values is indexed by the spectrum's place in the table, usedValues
    // by its position among the spectra in use. Column 2 carries the initial id and column 3 the
    // user id in these tests.
    t->attributes = std::make_unique<SpectrumAttributeColumns>();
    for (int c = 0; c < 4; ++c) {
        t->attributes->values[c].assign(n, 0);
        t->attributes->usedValues[c].assign(n, 0);
    }
    for (std::size_t i = 0; i < n; ++i) {
        t->spectrumPaths[i] = t->pathBlock.data() + i * kBucketNameSize;
        t->shortNames[i] = t->shortNameBlock.data() + i * kBucketNameSize;
        std::snprintf(t->spectrumPaths[i], kBucketNameSize, "/data/s%zu/1r", i);
        std::snprintf(t->shortNames[i], kBucketNameSize, "s%zu", i);
        // The ids run 1, 2, 3, 1, ... so s4 gets 1 + 4 % 3 = 2 and s5 gets 3. The expected list
        // lines further down begin with this number.
        t->attributes->values[2][i] = 1 + static_cast<int>(i % 3);
    }
    t->descriptors.assign(static_cast<std::size_t>(t->nBuckets), BucketDescriptor{});
    for (int b = 0; b < t->nBuckets; ++b) {
        double* v = t->descriptors[static_cast<std::size_t>(b)].values;
        // Centre, upper edge, lower edge. The third bucket (b = 2) gets 8.0, 8.25 and 7.75, which
        // the reintroduce list later shows as "7.75 - 8.25 ppm".
        v[0] = 9.0 - 0.5 * b;
        v[1] = v[0] + 0.25;
        v[2] = v[0] - 0.25;
    }
    t->b->dimension = 1;
    std::snprintf(t->b->unitName1, sizeof t->b->unitName1, "ppm");
    // The used name arrays still hold null pointers at this point. This call must come after the
    // names and ids are in place, since used_short_names makes strings from those pointers.
    bucket_rebuild_used_names(t);
}

// Copies the names in their current order of use. usedShortNames counts from 0, whereas
// usedSpectrumIndex starts at element 1 and holds table numbers that also start at 1.
std::vector<std::string> used_short_names(const BucketTable* t) {
    std::vector<std::string> out;
    for (int u = 0; u < t->nUsedSpectra; ++u) out.push_back(t->usedShortNames[static_cast<std::size_t>(u)]);
    return out;
}

class StatEditTest : public StatPlotTest {
protected:
    void SetUp() override {
        StatPlotTest::SetUp();
        forms_register();
    }
    // A PCA workspace of n named spectra x b buckets.
    statObject* workspace(int n = 10, int b = 12) {
        statObject* s = pca_workspace(n, b, 3);
        name_table(s->bt.get());
        return s;
    }
    // Answers the next selection list with the given lines chosen; lines
    // receives what it showed.
    static void choose(std::vector<int> chosen, std::vector<std::string>* lines = nullptr,
                       std::string* title = nullptr) {
        // The steps are only queued here and run when a command opens its list, so choose has to
        // come before the command. The callback keeps the bare pointers lines and title, whose
        // targets must live until that command has returned.
        std::vector<plat::ScriptStep> steps;
        steps.push_back(forms_test::check_list([lines, title](const plat::ScriptContext& c) {
            if (lines) *lines = forms_test::list_lines(c);
            if (title) *title = plat::window_text(c.window);
        }));
        // The numbers are line positions in the list shown, from 0, not spectrum numbers. They
        // agree with the spectrum index only while the list holds the whole table.
        for (const int k : chosen) steps.push_back(forms_test::ctrl_click(k));
        steps.push_back(plat::step_click("OK"));
        plat::script_push(steps);
    }
};

// Follows one table through a refused take-out, an accepted one, two partial reintroductions and a
// request with nothing left to do. The steps build on each other: the lists shown later depend on
// what was taken out before.
TEST_F(StatEditTest, TakingOutLeavesSixSpectraAndReintroducingRestoresTheTableOrder) {
    statObject* s = workspace();
    BucketTable* t = s->bt.get();
    // Five of ten: refused, nothing changes.
    std::vector<std::string> lines;
    choose({0, 1, 2, 3, 4}, &lines);
    // Taking out five of ten would leave five, which is refused, while the four taken out below
    // leave six. The refusal comes after the list has been answered, so lines is filled all the
    // same.
    stat_take_out_spectra(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Too few spectra left for calculation"});
    EXPECT_EQ(t->nUsedSpectra, 10);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[4], "       2                 0            s4");

    // Four: the others keep their order with their names and group ids.
    boxes().clear();
    requests().clear();
    choose({1, 3, 4, 7});
    stat_take_out_spectra(nullptr, window(), nullptr);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(used_short_names(t), (std::vector<std::string>{"s0", "s2", "s5", "s6", "s8", "s9"}));
    EXPECT_STREQ(t->usedSpectrumPaths[2], "/data/s5/1r");
    // Position 2 from 0 is now s5, whose initial id is 1 + 5 % 3 = 3. This shows that the group
    // ids moved together with the names.
    EXPECT_EQ(t->attributes->usedValues[2][2], 3);
    // Element 3 of the index is the third spectrum in use, again s5, and its table number counted
    // from 1 is 6.
    EXPECT_EQ(t->usedSpectrumIndex[3], 6);
    // The flag and the scores plot show that the PCA was run again on the reduced table as part of
    // the command.
    EXPECT_EQ(s->svdDoneFlag, 1);
    EXPECT_FALSE(titles(kStatPlotScores).empty());

    // Reintroduce s4 and s1 (listed in table order), then the rest.
    choose({0, 2}, &lines);
    stat_reintroduce_spectra(nullptr, window(), nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"       2                 0            s1",
                                               "       1                 0            s3",
                                               "       2                 0            s4",
                                               "       2                 0            s7"}));
    EXPECT_EQ(used_short_names(t), (std::vector<std::string>{"s0", "s1", "s2", "s4", "s5", "s6", "s8", "s9"}));
    choose({0, 1});
    stat_reintroduce_spectra(nullptr, window(), nullptr);
    EXPECT_EQ(t->nUsedSpectra, 10);
    for (int u = 1; u <= 10; ++u) EXPECT_EQ(t->usedSpectrumIndex[static_cast<std::size_t>(u)], u);
    boxes().clear();
    // With every spectrum in use both commands stop at a message. No list answer is queued,
    // because neither gets as far as opening a list.
    stat_reintroduce_spectra(nullptr, window(), nullptr);
    stat_reset_spectra(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>(2, "Number of spectra has not changed"));
}

TEST_F(StatEditTest, RefusalsChangeNothing) {
    statObject* s = workspace();
    BucketTable* t = s->bt.get();
    // A cancelled list.
    plat::script_push({forms_test::ctrl_click(0), plat::step_click("Cancel")});
    // The line was marked before Cancel, so this also shows that a mark alone has no effect.
    stat_take_out_spectra(nullptr, window(), nullptr);
    EXPECT_EQ(t->nUsedSpectra, 10);
    // Advanced tables are recalculated, never reintroduced or reset.
    t->nUsedSpectra = 8;
    // The count was lowered to 8 by hand so that there is something to reintroduce; otherwise the
    // commands could refuse because the number of spectra has not changed. The bit set here marks
    // the table as advanced.
    t->b->format |= 0x2000;
    stat_reintroduce_spectra(nullptr, window(), nullptr);
    stat_reset_spectra(nullptr, window(), nullptr);
    ASSERT_EQ(boxes().size(), 2u);
    // rfind with start position 0 returns 0 exactly when the text begins with the given string, so
    // the rest of the message is left open.
    EXPECT_EQ(boxes()[0].rfind("Advanced bucket tables are always re-calculated\nand saved if spectra change. Re-introducing", 0), 0u);
    EXPECT_EQ(boxes()[1].rfind("Advanced bucket tables are always re-calculated\nand saved if spectra change. Reset to an", 0), 0u);
    EXPECT_EQ(t->nUsedSpectra, 8);
    // After a classification none of the commands runs.
    boxes().clear();
    // The advanced bit is cleared so that the classification is what stops the three commands.
    t->b->format &= ~0x2000;
    s->currentStatAction = kStatActionClassification;
    stat_take_out_spectra(nullptr, window(), nullptr);
    stat_reset_buckets(nullptr, window(), nullptr);
    stat_test_set_validation(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>(3, "function not available in classification context"));
    // The requests are not cleared within this test, so the check covers the cancelled and the
    // refused commands above as well.
    EXPECT_TRUE(requests().empty());
}

TEST_F(StatEditTest, UserDefinedSpectraAreTakenOutWithoutAList) {
    statObject* s = workspace();
    BucketTable* t = s->bt.get();
    // A user id other than 0 in column 3 is what marks a spectrum as user defined. The used
    // columns have to be rebuilt afterwards to carry the new ids.
    for (const int o : {2, 7}) t->attributes->values[3][static_cast<std::size_t>(o)] = 4;
    bucket_rebuild_used_names(t);
    stat_take_out_user_spectra(nullptr, window(), nullptr);
    EXPECT_EQ(used_short_names(t), (std::vector<std::string>{"s0", "s1", "s3", "s4", "s5", "s6", "s8", "s9"}));
}

// The validation moves the chosen spectra to the front of the order in use and computes the PCA on
// those alone, while the others stay in use behind them. The expected eigenvalues come from a
// separate PCA restricted to the same four spectra.
TEST_F(StatEditTest, TestSetValidationModelsTheChosenSpectra) {
    statObject* s = workspace();
    BucketTable* t = s->bt.get();
    choose({0, 4, 6});
    // Three chosen spectra are too few; the four chosen further down are enough.
    stat_test_set_validation(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>{"number of selected spectra too low!"});
    EXPECT_EQ(used_short_names(t).front(), "s0");

    // The eigenvalues of a PCA of the four chosen spectra alone.
    std::unique_ptr<statObject> alone = stat_test::make_object(stat_test::make_rank_table(10, 12, 4, 0.05, 7), 0);
    // The comparison at the end needs this table to hold the same data as the workspace, so its
    // arguments must stay in step with what pca_workspace builds.
    alone->nPc = 3;
    const int chosen[] = {3, 5, 7, 8};
    for (int k = 0; k < 4; ++k) alone->bt->usedSpectrumIndex[static_cast<std::size_t>(k) + 1] = chosen[k];
    // Lowering the count makes the PCA read just the first four entries written above.
    alone->bt->nUsedSpectra = 4;
    ASSERT_EQ(pca_run(alone.get(), 0, 1), 0);

    boxes().clear();
    choose({2, 4, 6, 7});
    stat_test_set_validation(nullptr, window(), nullptr);
    EXPECT_TRUE(boxes().empty()) << boxes().front();
    EXPECT_EQ(t->nUsedSpectra, 10);
    // The chosen s4, s6 and s7 trade places with s0, s1 and s3, the unchosen spectra among the
    // first four. s2 is chosen and already lies there. The swaps are why the tail reads s0, s5,
    // s1, s3 instead of being in table order.
    EXPECT_EQ(used_short_names(t), (std::vector<std::string>{"s4", "s6", "s2", "s7", "s0", "s5", "s1", "s3", "s8", "s9"}));
    // The pairs: 0 <-> 4, 1 <-> 6, 3 <-> 7 (position 2 stays).
    EXPECT_EQ(t->usedSpectrumIndex[1], 5);
    // Column 0 separates the two sets by position: 0 for the four spectra of the model, 1 for the
    // six that are tested against it.
    const std::vector<int32_t> classify(t->attributes->usedValues[0].begin(), t->attributes->usedValues[0].begin() + 10);
    EXPECT_EQ(classify, (std::vector<int32_t>{0, 0, 0, 0, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(s->currentStatAction, kStatActionPcaTestSet);
    EXPECT_EQ(s->lastStatAction, kStatActionPcaTestSet);
    // Setting 0 belongs to attribute column 0, the one that has just been filled with the two
    // sets.
    EXPECT_EQ(s->groupIdSettings[0], 1);
    EXPECT_EQ(s->svdDoneFlag, 0);
    ASSERT_EQ(s->maxPc, alone->maxPc);
    // The eigenvalues are stored from element 1. The tolerance is relative to the first one, so
    // small eigenvalues are not held to a precision that rounding cannot give.
    for (int k = 1; k <= s->maxPc; ++k) EXPECT_NEAR(s->eigenvalues[k], alone->eigenvalues[k], 1e-9 * alone->eigenvalues[1]);
}

TEST(StatTakeOutList, FileRoundTripAndReading) {
    vexa_test::TempDir dir;
    auto list = std::make_unique<TakeOutList>();
    // The values survive the text form unchanged: multiples of 0.25 and whole numbers are exact
    // both in six decimals and in binary, which allows EXPECT_EQ on doubles below. second is at
    // least 1, so no entry is a zero pair that reading would skip.
    for (int k = 0; k < kTakeOutEntries; ++k) {
        list->first[k] = k % 2 ? 0.0 : 0.125 * k;
        list->second[k] = 1.0 + k;
        std::snprintf(list->names[k], kTakeOutNameSize, "b%d", k);
    }
    const std::string file = dir.file("list.txt");
    ASSERT_EQ(takeout_list_write(file.c_str(), *list), 0);
    const std::string text = vexa_test::read_file(file);
    // The first line takes 21 characters with its line end and the start of the second another 13,
    // together 34. This fixes the format: two numbers with six decimals, a comma between them,
    // then a blank and the name.
    EXPECT_EQ(text.substr(0, 34), "0.000000,1.000000 b0\n0.000000,2.00");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 256);
    auto back = std::make_unique<TakeOutList>();
    ASSERT_EQ(takeout_list_read(file.c_str(), back.get()), 256);
    for (int k = 0; k < kTakeOutEntries; ++k) {
        EXPECT_EQ(back->first[k], list->first[k]);
        EXPECT_EQ(back->second[k], list->second[k]);
        EXPECT_STREQ(back->names[k], list->names[k]);
    }

    // Zero lines are skipped, a long name is cut to 31 characters, CR LF
    // ends are dropped and an empty line ends the list.
    const std::string long_name(60, 'x');
    // Line by line: the first is entry 0, the zero pair is passed over, the long name is entry 1
    // and "3,4" is entry 2 with an empty name. The empty line stops the reading before "5,6".
    dir.write("short.txt", "1.5,2.5 first\r\n0.000000,0.000000 ignored\n0,7.25 " + long_name +
                               "\n3,4\n\n5,6 after the end\n");
    ASSERT_EQ(takeout_list_read(dir.file("short.txt").c_str(), back.get()), 3);
    EXPECT_STREQ(back->names[0], "first");
    EXPECT_EQ(back->second[1], 7.25);
    EXPECT_EQ(std::string(back->names[1]), long_name.substr(0, 31));
    EXPECT_EQ(back->first[2], 3.0);
    EXPECT_STREQ(back->names[2], "");
    // back held 256 entries from the read before, so a count of 3 shows that the old entries no
    // longer count.
    EXPECT_EQ(takeout_list_count(*back), 3);
    // A line without a second value ends the list too.
    dir.write("nosecond.txt", "1,2 a\n3, b\n5,6 c\n");
    // "3, b" has no number after its comma. Reading stops there with one entry, and the valid
    // third line is not reached.
    EXPECT_EQ(takeout_list_read(dir.file("nosecond.txt").c_str(), back.get()), 1);
    // A file that cannot be opened gives -1, which a caller can tell apart from an empty list.
    EXPECT_EQ(takeout_list_read(dir.file("missing.txt").c_str(), back.get()), -1);
}

// Merging adds the centre of each flagged bucket as the pair (0, centre) unless that pair is in
// the list already, and returns how many entries it added.
TEST(StatTakeOutList, MergingFlaggedBucketsAddsNoDuplicatePair) {
    BucketTable t;
    t.nBuckets = 4;
    t.descriptors.assign(4, BucketDescriptor{});
    // The centres are 8, 7, 6 and 5 ppm for buckets 1 to 4.
    for (int b = 0; b < 4; ++b) t.descriptors[static_cast<std::size_t>(b)].values[0] = 8.0 - b;
    // The flags count from 1 and element 0 belongs to no bucket, so buckets 1, 3 and 4 are
    // flagged.
    t.bucketExcluded = {0, 1, 0, 1, 1};
    TakeOutList list;
    list.second[0] = 6.0;  // bucket 3, already listed
    std::snprintf(list.names[0], kTakeOutNameSize, "known");
    EXPECT_EQ(takeout_list_merge_flagged(&list, &t), 2);
    EXPECT_EQ(list.second[1], 8.0);
    EXPECT_EQ(list.second[2], 5.0);
    // A new entry is named after its place in the list counted from 1, not after its bucket:
    // buckets 1 and 4 become "2" and "3".
    EXPECT_STREQ(list.names[1], "2");
    EXPECT_STREQ(list.names[2], "3");
    EXPECT_EQ(takeout_list_count(list), 3);
}

TEST_F(StatEditTest, BucketsFromTheListAreTakenOutAndReintroduced) {
    statObject* s = workspace();
    BucketTable* t = s->bt.get();
    // Buckets 3 (8 ppm) and 7 (6 ppm); 20 ppm is no bucket.
    const std::string file = dir_.write("list.txt", "0,8.0 eight\n0,20 none\n0,6.01 six\n");
    // The command finds its list file through this setting. The value 6.01 is not the centre of a
    // bucket but lies between 5.75 and 6.25, and still leads to bucket 7.
    settings_save(kTakeOutListKey, "%s", file.c_str());
    std::vector<std::string> lines;
    std::string title;
    // The command first opens a form, answered by this OK, and then the selection list. The
    // answers must be queued in that order.
    plat::script_push(plat::step_click("OK"));
    choose({0, 1}, &lines, &title);
    stat_take_out_buckets_from_list(nullptr, window(), nullptr);
    EXPECT_EQ(title, "Select buckets to exclude");
    EXPECT_EQ(lines, (std::vector<std::string>{"8.000 eight", "6.010 six"}));
    EXPECT_EQ(t->bucketExcluded[3], 1);
    EXPECT_EQ(t->bucketExcluded[7], 1);
    // usedBucketIndex is filled from element 1 and holds bucket numbers from 1, the same numbering
    // as bucketExcluded.
    for (int u = 1; u <= t->nUsedBuckets; ++u) {
        EXPECT_NE(t->usedBucketIndex[static_cast<std::size_t>(u)], 3);
        EXPECT_NE(t->usedBucketIndex[static_cast<std::size_t>(u)], 7);
    }
    EXPECT_EQ(t->nUsedBuckets, 10);

    choose({1}, &lines, &title);
    stat_reintroduce_buckets(nullptr, window(), nullptr);
    EXPECT_EQ(title, "reintroduce buckets");
    EXPECT_EQ(lines, (std::vector<std::string>{"7.75 - 8.25 ppm ", "5.75 - 6.25 ppm "}));
    EXPECT_EQ(t->bucketExcluded[7], 0);
    EXPECT_EQ(t->nUsedBuckets, 11);
    stat_reset_buckets(nullptr, window(), nullptr);
    EXPECT_EQ(t->nUsedBuckets, 12);
    boxes().clear();
    stat_reset_buckets(nullptr, window(), nullptr);
    stat_reintroduce_buckets(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>(2, "no buckets have been taken out so far"));

    // An empty list.
    boxes().clear();
    // The zero pair is skipped on reading, so the file has a line but the list has no entry. The
    // setting still names this file. The first form opens as before, but no selection list
    // follows.
    dir_.write("list.txt", "0,0 nothing\n");
    plat::script_push(plat::step_click("OK"));
    stat_take_out_buckets_from_list(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>{"list is empty"});
}

TEST_F(StatEditTest, AFailedPcaKeepsTheChange) {
    statObject* s = workspace();
    BucketTable* t = s->bt.get();
    // Every bucket but one flagged: nothing varies any more.
    for (int b = 2; b <= 12; ++b) t->bucketExcluded[static_cast<std::size_t>(b)] = 1;
    requests().clear();
    // The flags are turned into the list of buckets in use before the PCA is tried. When the PCA
    // then fails, neither is put back: the flags stay set and a single bucket stays in use.
    stat_apply_bucket_takeout(window());
    EXPECT_EQ(t->bucketExcluded[5], 1);
    EXPECT_EQ(t->nUsedBuckets, 1);
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(state_->object_count, 0);
}

// A PLS workspace of the named 10 x 12 table with a Y table whose value is
// 1 + the spectrum's index (named like the table), after a Basic PLS.
class StatPlsEditTest : public StatEditTest {
protected:
    statObject* pls_workspace() {
        statObject* s = workspace();
        // The generator's row number counts from 1, so s0 gets the value 1 and s9 gets 10. Each
        // value thereby identifies its spectrum, which expect_model_of uses to find rows that were
        // mixed up.
        s->yTable = stat_test::make_table(10, 1, [](int i, int) { return static_cast<double>(i); });
        name_table(s->yTable.get());
        // The context is set to something other than PLS so that the check below shows that Basic
        // PLS itself switched it.
        s->statContext = kStatContextBucketing;
        basic_pls();
        // The ASSERT macros need a function that returns void, so this helper, which returns the
        // workspace, uses EXPECT.
        EXPECT_TRUE(s->plsModel);
        EXPECT_EQ(s->statContext, kStatContextPls);
        boxes().clear();
        return s;
    }
    // Answers the two forms of Basic PLS.
    static void basic_pls_forms() { plat::script_push({plat::step_click("OK"), plat::step_click("OK")}); }
    void basic_pls() {
        // The answers have to be queued before the command that opens the forms.
        basic_pls_forms();
        stat_basic_pls(nullptr, window(), nullptr);
    }
    // The spectra of the model: both tables hold the same spectra at the
    // same positions, and the model's Y rows are their values.
    static void expect_model_of(const statObject* s, const std::vector<std::string>& names) {
        const BucketTable& x = *s->bt;
        const BucketTable& y = *s->yTable;
        EXPECT_EQ(used_short_names(&x), names);
        EXPECT_EQ(used_short_names(&y), names);
        // A failing ASSERT leaves just this helper, and the test that called it goes on. It is
        // needed here because the lines below dereference the model.
        ASSERT_TRUE(s->plsModel);
        ASSERT_EQ(s->plsModel->spectrumCount, static_cast<int>(names.size()));
        // The index and usedData start at element 1, hence u + 1. With a single Y column, element
        // u + 1 is the row of spectrum u. The stored values are scaled, and multiplying by yScale
        // gives back the original number: 6 for s5.
        for (std::size_t u = 0; u < names.size(); ++u) {
            EXPECT_EQ(y.usedSpectrumIndex[u + 1], x.usedSpectrumIndex[u + 1]);
            const double given = y.usedData[u + 1] * s->plsModel->yScale;
            EXPECT_NEAR(given, 1.0 + std::stoi(names[u].substr(1)), 1e-12) << names[u];
        }
    }
};

// Flagged buckets leave a PLS's list in use and the model is made again on
// the rest, still in the PLS context.
TEST_F(StatPlsEditTest, FlaggedBucketsLeaveThePlsModel) {
    statObject* s = pls_workspace();
    BucketTable& t = *s->bt;
    ASSERT_EQ(s->plsModel->xColumnCount, 12);
    // One element more than there are buckets, because the flags are addressed by bucket numbers
    // from 1.
    t.bucketExcluded.assign(static_cast<std::size_t>(t.nBuckets) + 1, 0);
    t.bucketExcluded[2] = t.bucketExcluded[7] = 1;
    basic_pls_forms();
    stat_pls_apply_bucket_takeout(window());
    // No steps left means that both forms of Basic PLS were opened again, so the model was really
    // made anew and not merely kept.
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(t.nUsedBuckets, 10);
    for (int u = 1; u <= t.nUsedBuckets; ++u) {
        EXPECT_NE(t.usedBucketIndex[static_cast<std::size_t>(u)], 2);
        EXPECT_NE(t.usedBucketIndex[static_cast<std::size_t>(u)], 7);
    }
    EXPECT_EQ(s->statContext, kStatContextPls);
    ASSERT_TRUE(s->plsModel);
    EXPECT_EQ(s->plsModel->xColumnCount, 10);
}

TEST_F(StatPlsEditTest, SpectraLeaveAndReturnWithTheirYRows) {
    statObject* s = pls_workspace();
    const std::vector<std::string> all = {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9"};
    // Five of ten: refused, both tables keep their spectra.
    choose({0, 1, 2, 3, 4});
    // No form answers are queued: the refusal comes before Basic PLS would start.
    stat_pls_take_out_spectra(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Too few spectra left for calculation"});
    expect_model_of(s, all);

    // Four: Basic PLS again on the six left, the Y rows moved with them.
    boxes().clear();
    // The list is answered first and the two forms of Basic PLS after it, so the queue has to be
    // filled in this order.
    choose({1, 3, 4, 7});
    basic_pls_forms();
    stat_pls_take_out_spectra(nullptr, window(), nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_TRUE(boxes().empty()) << testing::PrintToString(boxes());
    EXPECT_EQ(s->statContext, kStatContextPls);
    expect_model_of(s, {"s0", "s2", "s5", "s6", "s8", "s9"});

    // Reintroduced in table order, then the reset.
    std::vector<std::string> lines;
    // The lines are chosen in reverse, s4 before s1, to show that the order of the clicks has no
    // influence on the order of the table.
    choose({2, 0}, &lines);
    basic_pls_forms();
    stat_pls_reintroduce_spectra(nullptr, window(), nullptr);
    EXPECT_EQ(lines.size(), 4u);
    expect_model_of(s, {"s0", "s1", "s2", "s4", "s5", "s6", "s8", "s9"});
    // The reset opens no list, so the two forms are all that has to be answered.
    basic_pls_forms();
    stat_pls_reset_spectra(nullptr, window(), nullptr);
    expect_model_of(s, all);
    boxes().clear();
    stat_pls_reintroduce_spectra(nullptr, window(), nullptr);
    stat_pls_reset_spectra(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>(2, "Number of spectra has not changed"));
}

TEST_F(StatPlsEditTest, RefusalsChangeNothing) {
    statObject* s = pls_workspace();
    // The address is kept to show at the end that the model is still the same object and was not
    // replaced by an equal one.
    const PlsModel* model = s->plsModel.get();
    // A cancelled list.
    plat::script_push({forms_test::ctrl_click(0), plat::step_click("Cancel")});
    stat_pls_take_out_spectra(nullptr, window(), nullptr);
    EXPECT_EQ(s->bt->nUsedSpectra, 10);
    // Advanced tables are never reintroduced or reset.
    s->bt->nUsedSpectra = s->yTable->nUsedSpectra = 8;
    // Both tables were set to 8 spectra by hand, so that an unchanged number of spectra cannot be
    // the reason for the refusal.
    s->bt->b->format |= kBucketAdvancedFormat;
    stat_pls_reintroduce_spectra(nullptr, window(), nullptr);
    stat_pls_reset_spectra(nullptr, window(), nullptr);
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[0].rfind("Advanced bucket tables are always re-calculated\nand saved if spectra change. Re-introducing", 0), 0u);
    EXPECT_EQ(boxes()[1].rfind("Advanced bucket tables are always re-calculated\nand saved if spectra change. Reset to an", 0), 0u);
    s->bt->b->format &= ~kBucketAdvancedFormat;
    // Without a Y table in use, or outside the PLS context.
    boxes().clear();
    // The Y table object still exists, but with no column in use it is treated as if no Y table
    // were open.
    s->yTable->nUsedBuckets = 0;
    stat_pls_take_out_spectra(nullptr, window(), nullptr);
    stat_pls_reset_spectra(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>(2, "open or create (new) Y table first"));
    s->yTable->nUsedBuckets = 1;
    // The Y column is in use again by now, which leaves the PCA context as the reason for the
    // refusal.
    s->statContext = kStatContextPca;
    boxes().clear();
    stat_pls_reset_spectra(nullptr, window(), nullptr);
    EXPECT_EQ(boxes().size(), 1u);
    EXPECT_EQ(s->bt->nUsedSpectra, 8);
    EXPECT_EQ(s->plsModel.get(), model);
    EXPECT_EQ(plat::script_steps_left(), 0u);
}

// Builds the table by hand with just the fields set here, first for the spectra part of the text,
// then for the buckets and finally for the case with nothing taken out.
TEST(StatModifiedHistory, ItemsSeparatorsAndTheCut) {
    BucketTable t;
    t.b = std::make_unique<BucketParams>();
    t.b->dimension = 1;
    t.nSpectra = 310;
    t.nUsedSpectra = 10;
    // One element for each table number from 1 to 310, plus the unused element 0.
    t.usedSpectrumIndex.assign(311, 0);
    for (int u = 1; u <= 10; ++u) t.usedSpectrumIndex[static_cast<std::size_t>(u)] = u;
    std::vector<std::string> names;
    for (int i = 0; i < 310; ++i) names.push_back("n" + std::to_string(i));
    // The table gets pointers into the strings themselves. They are taken after names is complete,
    // since a growing vector moves its strings, and names must stay unchanged while t is in use.
    for (std::string& n : names) t.shortNames.push_back(n.data());
    std::string expected = "Spectra taken out:n10";
    // Of the 300 spectra taken out, n10 to n309, the text names 256, n10 to n265. The dots stand
    // for the other 44.
    for (int i = 11; i < 10 + 256; ++i) expected += "\n    n" + std::to_string(i);
    expected += ",...... \n";
    EXPECT_EQ(stat_modified_history_text(&t, 0), expected);
    // With 1 as the second argument the text is this fixed sentence, although 300 spectra are
    // still out of use.
    EXPECT_EQ(stat_modified_history_text(&t, 1), "Dynamic table recalculated");

    // Six flagged buckets of a 1D table, every spectrum in use.
    t.nSpectra = t.nUsedSpectra = 10;
    t.nBuckets = 8;
    t.descriptors.assign(8, BucketDescriptor{});
    for (int b = 0; b < 8; ++b) t.descriptors[static_cast<std::size_t>(b)].values[0] = 9.5 - b;
    t.bucketExcluded = {0, 1, 1, 0, 1, 1, 1, 0, 1};
    // The flagged buckets 1, 2, 4, 5, 6 and 8 appear by their centres. The fourth item is followed
    // by a line break, so 4.5 and 2.5 stand on the second line.
    EXPECT_EQ(stat_modified_history_text(&t, 0), "Buckets taken out: 9.5000,8.5000,6.5000,5.5000,    \n4.5000,2.5000\n");
    std::fill(t.bucketExcluded.begin(), t.bucketExcluded.end(), 0);
    EXPECT_EQ(stat_modified_history_text(&t, 0), "bucket table written from memory, no spectra or buckets taken out");
}

// A workspace on a table folder written by the batch bucketing.
class StatSaveTest : public StatEditTest {
protected:
    statObject* stored_workspace(int n) {
        const std::string folder = make_table("tab", n);
        std::unique_ptr<statObject> s = stat_object_new();
        s->bt = bucket_table_new();
        s->bt->location = table_location(folder);
        EXPECT_EQ(read_bucket_table(s->bt.get()), 0);
        // The save command refuses outside a PCA or PLS context, so one is set by hand without
        // running a PCA.
        s->statContext = kStatContextPca;
        s->currentStatAction = kStatActionBasicPca;
        // release() hands the object over to the plain pointer in state_; otherwise the unique_ptr
        // would delete it when this function returns.
        state_->stat_objects[0] = s.release();
        state_->stat_current = state_->stat_objects[0];
        state_->stat_count = 1;
        return state_->stat_current;
    }
    // Answers the output form with folder.
    static void answer_output(const std::string& folder, bool exists = false) {
        // The question about an existing folder comes after the form's OK, so its answer has to be
        // queued second.
        plat::script_push({forms_test::set_text(0, folder), plat::step_click("OK")});
        if (exists) plat::script_push(plat::step_answer(plat::BoxResult::Yes));  // "... already exists"
    }
};

TEST_F(StatSaveTest, ASavedReducedTableHoldsTheSpectraInUseAndTheHistory) {
    statObject* s = stored_workspace(10);
    BucketTable* t = s->bt.get();
    // The folder name, the format and the data are copied before the save, so that the checks
    // afterwards compare with the old values and not with the table itself.
    const std::string own = t->location.folder_name;
    const std::vector<int32_t> marks = {0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    // One mark for each spectrum by its table index from 0, where 1 takes it out: the second and
    // the fourth spectrum.
    stat_compact_used_spectra(t, marks);
    const std::string taken1 = t->shortNames[1], taken3 = t->shortNames[3];
    const int format = t->b->format;
    const std::vector<double> data = t->data;
    const std::string out = dir_.file("mod");
    answer_output(out);
    stat_save_modified_table_cmd(nullptr, window(), nullptr);
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes().back().rfind("Bucket table reduced by taken out spectra or buckets\nis saved to disk.", 0), 0u);
    // The table in memory is the original one.
    EXPECT_EQ(t->nSpectra, 10);
    EXPECT_EQ(t->nUsedSpectra, 8);
    EXPECT_EQ(t->b->format, format);
    EXPECT_EQ(t->data, data);
    EXPECT_EQ(std::string(t->location.folder_name), own);

    auto back = bucket_table_new();
    back->location = table_location(out);
    ASSERT_EQ(read_bucket_table(back.get()), 0);
    // Read back, the saved table has 8 spectra in total and not 10 with 8 in use: the two taken
    // out were not written at all.
    EXPECT_EQ(back->nSpectra, 8);
    EXPECT_EQ(back->nUsedSpectra, 8);
    for (int u = 0; u < 8; ++u) EXPECT_STREQ(back->shortNames[static_cast<std::size_t>(u)], t->usedShortNames[static_cast<std::size_t>(u)]);
    const std::string history = vexa_test::read_file(out + "/history");
    // The names are joined as in stat_modified_history_text, by a line break and four blanks. They
    // are read from the table because the batch bucketing chose them, not name_table.
    EXPECT_NE(history.find("Spectra taken out:" + taken1 + "\n    " + taken3), std::string::npos) << history;

    // In a PLS context a Y table is needed first.
    boxes().clear();
    s->statContext = kStatContextPls;
    // stored_workspace gives the object no Y table, so the change of context is enough for this
    // refusal.
    stat_pls_save_modified_table(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>{"open or create (new) Y table first"});

    // Outside a PCA or PLS context nothing is saved.
    boxes().clear();
    s->statContext = kStatContextBucketing;
    stat_save_modified_table_cmd(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>{"do PCA or PLS first"});
}

TEST_F(StatSaveTest, YTableModeZeroAsksBeforeItDeletesYTables) {
    statObject* s = stored_workspace(6);
    settings_save_int(kYTableSaveModeKey, 0);
    const std::string out = dir_.file("other");
    // Writing these files also creates the output folder, which is why answer_output is told that
    // the folder exists.
    dir_.write("other/ytable.1", "y");
    dir_.write("other/ytable.1.pars", "p");
    // Three answers in order: the folder form, Yes to using the existing folder, and No to
    // deleting the Y tables.
    answer_output(out, true);
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    EXPECT_EQ(save_modified_table(s, nullptr, nullptr, 0), -1);
    EXPECT_TRUE(std::filesystem::exists(out + "/ytable.1"));
    // The question comes before anything is written, so after a No the folder has no bucket table
    // either.
    EXPECT_FALSE(std::filesystem::exists(out + "/bucket_table"));

    // A mass-spectrometry table handles no Y tables: no question.
    s->bt->b->dataType = 4;
    // No third answer is queued here. The Y table staying in place shows that this data type
    // neither asks nor deletes.
    answer_output(out, true);
    EXPECT_EQ(save_modified_table(s, nullptr, nullptr, 0), 0);
    EXPECT_TRUE(std::filesystem::exists(out + "/ytable.1"));
    EXPECT_TRUE(std::filesystem::exists(out + "/bucket_table"));

    s->bt->b->dataType = 64;
    answer_output(out, true);
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    EXPECT_EQ(save_modified_table(s, nullptr, nullptr, 0), 0);
    // A Yes removes the parameter file along with the Y table it belongs to.
    EXPECT_FALSE(std::filesystem::exists(out + "/ytable.1"));
    EXPECT_FALSE(std::filesystem::exists(out + "/ytable.1.pars"));
    EXPECT_EQ(plat::script_steps_left(), 0u);
}

// A recalculation that writes part of its work folder and fails.
int failing_recalc(const BucketTable*, int, DataLocation* out) {
    char folder[1024] = {};
    session_file_path(folder, sizeof folder, "bt_tmp");
    std::filesystem::create_directories(folder);
    std::FILE* f = std::fopen((std::string(folder) + "/bucket_table").c_str(), "w");
    if (f) {
        std::fputs("1 2", f);
        std::fclose(f);
    }
    // The output location is set although the function fails, so the caller gets an error code
    // together with a folder that holds an incomplete table.
    bucket_location_set_folder(out, folder);
    return -3;
}

TEST_F(StatSaveTest, AFailedDynamicRecalculationKeepsTheTable) {
    statObject* s = stored_workspace(10);
    BucketTable* t = s->bt.get();
    t->b->format |= 0x2000;
    const std::vector<double> data = t->data;
    // Registering returns the function set before. It is put back right after the call, ahead of
    // the ASSERT that could end the test, so that later tests do not run with the failing one.
    const DynamicRecalcFn old = stat_set_dynamic_recalc(failing_recalc);
    // The caller gets -1 and not the -3 of the recalculation itself.
    EXPECT_EQ(stat_recalc_dynamic_table(window(), 0), -1);
    stat_set_dynamic_recalc(old);
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[0].rfind("Advanced bucket tables must be re-calculated", 0), 0u);
    EXPECT_EQ(boxes()[1], "Error while re-calculating dynamic table");
    // Both the address and the contents are compared: the table was neither replaced by the
    // incomplete one nor altered in place.
    EXPECT_EQ(s->bt.get(), t);
    EXPECT_EQ(t->data, data);
    EXPECT_EQ(t->nUsedSpectra, 10);
    EXPECT_EQ(s->statContext, kStatContextPca);
    EXPECT_EQ(plat::script_steps_left(), 0u);  // no save form opened
}

TEST_F(StatEditTest, NewUserGroupsAndTheirDeletion) {
    statObject* s = workspace(8, 12);
    BucketTable* t = s->bt.get();
    s->groupIdSettings = {0, 0, 1, 0};
    // No user ids yet: the new group is 1 without a form.
    choose({1, 2});
    // The queue holds just the answer to the list, so no steps left and the new id 1 together show
    // that no form was needed.
    stat_new_user_group(nullptr, window(), nullptr);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    EXPECT_EQ(t->attributes->values[3], (std::vector<int32_t>{0, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(t->attributes->usedValues[3][2], 1);
    // Making a group also switches the display over to it: column 3 becomes the grouping and its
    // setting becomes 1.
    EXPECT_EQ(s->displayOptions.zoneGrouping, 3);
    EXPECT_EQ(s->groupIdSettings[3], 1);
    // Then the form proposes the next id.
    std::string form;
    choose({5});
    // The highest user id so far is 1, so the form offers 2, and OK accepts it unchanged. The
    // callback notes the title to show which form was opened.
    plat::script_push({forms_test::check([&form](DialogRecord* d) { form = forms_test::title(d); }),
                       plat::step_click("OK")});
    stat_new_user_group(nullptr, window(), nullptr);
    EXPECT_EQ(form, "Select initial group ID");
    EXPECT_EQ(t->attributes->values[3][5], 2);
    // A cancelled list changes nothing.
    plat::script_push(plat::step_click("Cancel"));
    stat_new_user_group(nullptr, window(), nullptr);
    EXPECT_EQ(t->attributes->values[3], (std::vector<int32_t>{0, 1, 1, 0, 0, 2, 0, 0}));

    // Deleting clears the user ids of the table and of the spectra in use, and the grouping falls
    // back from 3 to 0.
    stat_delete_user_groups(nullptr, window(), nullptr);
    EXPECT_EQ(t->attributes->values[3], std::vector<int32_t>(8, 0));
    EXPECT_EQ(t->attributes->usedValues[3], std::vector<int32_t>(8, 0));
    EXPECT_EQ(s->displayOptions.zoneGrouping, 0);
    EXPECT_TRUE(boxes().empty());
}

// The attribute-table choice of the test: the names holding "s1" or "s3"
// pass (none with g_match_none).
bool g_match_none = false;
// Receives the spectrum paths, such as "/data/s1/1r", not the short names, which is why it looks
// for "/s1/" with both slashes. matched gets 1 or 0 for each name, and the return value is the
// number of hits.
int match_names(const char* const* names, int n, int* matched) {
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const std::string name = names[i];
        matched[i] = !g_match_none && (name.find("/s1/") != std::string::npos || name.find("/s3/") != std::string::npos);
        count += matched[i];
    }
    return count;
}

TEST_F(StatEditTest, UserGroupsFromAnAttributeTable) {
    statObject* s = workspace(6, 12);
    BucketTable* t = s->bt.get();
    // An older user id on s5: it must survive the attempt without a match and be gone after the
    // successful one.
    t->attributes->values[3][5] = 4;
    bucket_rebuild_used_names(t);
    ViewerServices v = viewer_services_registered();
    // The registered services are copied and one function is exchanged, so the others stay as they
    // were. The previous set is registered again before the final checks.
    v.attribute_table_matches = match_names;
    const ViewerServices old = viewer_services_register(v);
    g_match_none = true;
    stat_group_ids_from_table(nullptr, window(), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Requested combination of keys and values not found\nor none of the "
                                                "spectra names in table found on display"});
    EXPECT_EQ(t->attributes->values[3], (std::vector<int32_t>{0, 0, 0, 0, 0, 4}));
    g_match_none = false;
    stat_group_ids_from_table(nullptr, window(), nullptr);
    viewer_services_register(old);
    // The matching s1 and s3 get id 1 and the remaining spectra 0. The old 4 on s5 disappears, so
    // the command replaces the user ids and does not add to them.
    EXPECT_EQ(t->attributes->values[3], (std::vector<int32_t>{0, 1, 0, 1, 0, 0}));
    EXPECT_EQ(t->attributes->usedValues[3], (std::vector<int32_t>{0, 1, 0, 1, 0, 0}));
    EXPECT_EQ(s->groupIdSettings[3], 1);
}

TEST_F(StatEditTest, GroupIdDisplayIsSavedAndSetsTheCriticalIds) {
    statObject* s = workspace(10, 12);
    s->groupIdSettings = {0, 0, 1, 2};
    std::string form;
    plat::script_push({forms_test::check([&form](DialogRecord* d) { form = forms_test::title(d); }),
                       plat::step_click("OK")});
    stat_set_group_id_display(nullptr, window(), nullptr);
    EXPECT_EQ(form, "Set group ID display");
    char text[64] = {};
    ASSERT_EQ(settings_load(kStatGroupIdsKey, "%s", std::span<char>(text)), 0);
    // The grouping becomes 2 because element 2 of the settings holds the 1; the 2 in element 3
    // does not decide it.
    EXPECT_EQ(s->displayOptions.zoneGrouping, 2);
    std::array<int32_t, 4> read{};
    stat_group_ids_read(&read);
    EXPECT_EQ(read, (std::array<int32_t, 4>{0, 0, 1, 2}));
    // Cancel: nothing saved, nothing changes.
    s->groupIdSettings = {0, 0, 2, 1};
    // The settings were changed in memory just before, so a save in spite of Cancel would show up
    // as {0, 0, 2, 1} in the values read back.
    plat::script_push(plat::step_click("Cancel"));
    stat_set_group_id_display(nullptr, window(), nullptr);
    stat_group_ids_read(&read);
    EXPECT_EQ(read, (std::array<int32_t, 4>{0, 0, 1, 2}));
    EXPECT_EQ(s->groupIdSettings, (std::array<int32_t, 4>{0, 0, 2, 1}));
}

}  // namespace
