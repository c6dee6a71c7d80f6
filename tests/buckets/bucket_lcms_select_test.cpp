// The LC-MS spectra selection: rounds of folder searches and picks, their
// group ids, and the table's spectra made from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buckets/bucket_lcms_select.h"
#include "buckets/bucket_table.h"
#include "buckets/bucket_wizard.h"
#include "forms/forms_fixture.h"

using namespace forms_test;

namespace {

// Dialogs are answered from steps queued before the call under test, so each test lists its
// answers in the exact order in which the boxes appear.
class LcmsSelectTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        table_ = bucket_table_new();
    }
    // An empty file below the test folder; its path.
    std::string touch(const std::string& name) { return dir_.write(name, ""); }
    std::vector<std::string> spectra() const {
        std::vector<std::string> out;
        for (int i = 0; i < table_->nSpectra; ++i) out.emplace_back(table_->spectrumPaths[static_cast<std::size_t>(i)]);
        return out;
    }
    // Returns the whole attribute row and not just the first nSpectra entries, so a comparison
    // also fails when the row is longer than the list of spectra.
    std::vector<int> ids() const {
        return std::vector<int>(table_->attributes->values[2].begin(), table_->attributes->values[2].end());
    }
    // The list's lines are checked, then lines are picked and OK clicked.
    static std::vector<plat::ScriptStep> pick(std::vector<std::string> expected, std::vector<int> lines) {
        // The expected lines are captured by value because the step runs later, when the arguments
        // of this function are gone.
        std::vector<plat::ScriptStep> steps{check_list([expected](const plat::ScriptContext& c) {
            EXPECT_EQ(c.title, "Select ms directories for bucket table");
            EXPECT_EQ(list_lines(c), expected);
        })};
        // A click with Ctrl adds to the selection, so several lines can be picked in one round.
        for (int line : lines) steps.push_back(ctrl_click(line));
        steps.push_back(plat::step_click("OK"));
        return steps;
    }
    static plat::ScriptStep answer(bool yes) {
        return plat::step_answer(yes ? plat::BoxResult::Yes : plat::BoxResult::No);
    }
    std::unique_ptr<BucketTable> table_;
    // Room for 60 characters and the terminator, matching the width of 60 that the folder form
    // shows. A longer test path would be cut by snprintf.
    char folder_[61] = {};
};

TEST_F(LcmsSelectTest, RoundsGiveGroupIdsAndDerivedFilesAreLeftOut) {
    const std::string run1 = touch("a/run1.cdf"), run2 = touch("a/run2.cdf"), run3 = touch("b/run3.cdf");
    // The name contains .cdf but ends differently, so a search that merely looked for the text
    // would list it by mistake.
    touch("a/run1.cdf.msPeaks");
    touch("a/notes.txt");
    std::snprintf(folder_, sizeof folder_, "%s/a", dir_.path().c_str());
    push(pick({run1, run2}, {0, 1}));
    // Yes asks for a further round. The form then replaces the folder, so the second list is
    // expected to show the file from b and none from a.
    push({answer(true),
          check([](DialogRecord* d) {
              EXPECT_EQ(title(d), "select LCMS spectra");
              EXPECT_EQ(rows(d), (std::vector<Row>{{kDialogFolder, "LCMS directory", 60}}));
          }),
          set_text(0, dir_.path() + "/b"), plat::step_click("OK")});
    push(pick({run3}, {0}));
    push({answer(false)});
    // The last argument is 7, yet the ids start at 0: without the question for a group id,
    // switched off by the 0 before it, the start value is not used.
    ASSERT_EQ(select_lcms_spectra(table_.get(), kLcmsCdf, folder_, sizeof folder_, 0, 7), 0);
    EXPECT_EQ(spectra(), (std::vector<std::string>{run1, run2, run3}));
    // The id belongs to the round and not to the file: both picks of round one get 0 and the pick
    // of round two gets 1.
    EXPECT_EQ(ids(), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(table_->nUsedSpectra, 3);
    EXPECT_STREQ(table_->usedSpectrumPaths[2], run3.c_str());
}

TEST_F(LcmsSelectTest, EmptyPicksEmptyFoldersAndACancelledFolderKeepWhatWasPicked) {
    const std::string ctx = touch("h/trace.ctx");
    // This folder does not exist, which makes the first search come back empty and brings up the
    // message checked below.
    std::snprintf(folder_, sizeof folder_, "%s/none", dir_.path().c_str());
    // Round 1 finds nothing; round 2 (folder asked) picks nothing; round 3
    // picks the trace; the folder question of round 4 is cancelled.
    push({plat::step_answer(plat::BoxResult::Ok), answer(true), set_text(0, dir_.path() + "/h"),
          plat::step_click("OK")});
    push({check_list([](const plat::ScriptContext&) {}), plat::step_click("Cancel"), answer(true),
          plat::step_click("OK")});
    push(pick({ctx}, {0}));
    push({answer(true), plat::step_click("Cancel")});
    // Neither the empty rounds nor the cancelled folder question turn the result into an error, as
    // something was picked in between.
    ASSERT_EQ(select_lcms_spectra(table_.get(), kLcmsHplcCtx, folder_, sizeof folder_, 0, 0), 0);
    EXPECT_EQ(shown().front().text, "no spectra found\nPlease select an other folder");
    EXPECT_EQ(spectra(), std::vector<std::string>{ctx});
    // The pick came in the third round but has id 0, so rounds without a pick use up no group id.
    EXPECT_EQ(ids(), std::vector<int>{0});
}

TEST_F(LcmsSelectTest, AskedGroupIdsStartAtTheFirstOne) {
    const std::string csv = touch("c/run.csv");
    std::snprintf(folder_, sizeof folder_, "%s/c", dir_.path().c_str());
    push(pick({csv}, {0}));
    // The group form comes after the pick. It is confirmed unchanged, so the 3 passed in below is
    // offered and becomes the id.
    push({check([](DialogRecord* d) { EXPECT_EQ(title(d), "Select initial group ID"); }), plat::step_click("OK"),
          answer(false)});
    ASSERT_EQ(select_lcms_spectra(table_.get(), kLcmsCsv, folder_, sizeof folder_, 1, 3), 0);
    EXPECT_EQ(ids(), std::vector<int>{3});
}

TEST_F(LcmsSelectTest, BadTypesAndTooLongNamesStoreNothing) {
    const std::string kept = touch("k/old.cdf");
    const char* old_paths[] = {kept.c_str()};
    // Gives the table a spectrum beforehand, so that a refused call that cleared or replaced the
    // list would be noticed.
    ASSERT_EQ(bucket_set_spectra(table_.get(), old_paths, nullptr, 1), 0);
    std::snprintf(folder_, sizeof folder_, "%s", dir_.path().c_str());
    // No steps are queued for these two calls: a type out of range must be refused before a box is
    // opened.
    EXPECT_EQ(select_lcms_spectra(table_.get(), 5, folder_, sizeof folder_, 0, 0), -1);
    EXPECT_EQ(select_lcms_spectra(table_.get(), -1, folder_, sizeof folder_, 0, 0), -1);
    // The filler makes the full path 181 characters long whatever the test folder is called. With
    // a folder path of 20 it is 154 characters: 20 + 1 + 2 + 154 + 4 = 181.
    const std::string deep = "d/" + std::string(180 - dir_.path().size() - 6, 'x') + ".cdf";
    touch(deep);
    ASSERT_GT(dir_.file(deep).size(), kLcmsNameMax);
    push({plat::step_answer(plat::BoxResult::Ok)});
    // One answer is queued and it belongs to the message, so a single name that is too long ends
    // the call before the pick list appears.
    EXPECT_EQ(select_lcms_spectra(table_.get(), kLcmsCdf, folder_, sizeof folder_, 0, 0), -1);
    EXPECT_EQ(shown().back().text, "one or more file names too long");
    EXPECT_EQ(spectra(), std::vector<std::string>{kept});
}

TEST_F(LcmsSelectTest, TheWizardsSpectraPageTakesChromatogramsFromTheFolders) {
    const std::string ctx = touch("w/trace.ctx");
    touch("w/run.cdf");
    char search[kBucketNameSize] = {};
    std::snprintf(search, sizeof search, "%s/w", dir_.path().c_str());
    std::vector<char> buffer(4 * kBucketNameSize);
    char* list[4] = {};
    // The type starts as the one for .cdf files, yet the list is expected to offer the .ctx file
    // alone, so this starting value does not decide what is searched.
    std::int32_t initial[4] = {}, user[4] = {}, type = kLcmsCdf, source = 0;
    int count = 0;
    char file_list[kBucketNameSize] = {};
    push(pick({ctx}, {0}));
    push({answer(false)});
    EXPECT_EQ(bucket_spectra_page(table_.get(), 0, list, buffer.data(), initial, user, &count, 3, &type, &source,
                                  search, file_list),
              1);
    EXPECT_EQ(spectra(), std::vector<std::string>{ctx});
}

TEST(BucketSetSpectra, PathsAndIdsBecomeTheTablesSpectra) {
    auto t = bucket_table_new();
    const char* paths[] = {"/x/a.cdf", "/x/b.cdf"};
    const std::int32_t ids[] = {4, 9};
    ASSERT_EQ(bucket_set_spectra(t.get(), paths, ids, 2), 0);
    EXPECT_EQ(t->nSpectra, 2);
    EXPECT_EQ(t->nUsedSpectra, 2);
    EXPECT_STREQ(t->spectrumPaths[1], "/x/b.cdf");
    // The attribute arrays count from 0, so the second spectrum's id 9 is at position 1.
    EXPECT_EQ(t->attributes->usedValues[2][1], 9);
    // The index list counts from 1, unlike the arrays above: entry 2 stands for the second
    // spectrum and holds 2.
    EXPECT_EQ(t->usedSpectrumIndex[2], 2);
    // A second call replaces the spectra instead of adding to them, and null ids give 0 to each
    // spectrum.
    ASSERT_EQ(bucket_set_spectra(t.get(), paths, nullptr, 1), 0);
    EXPECT_EQ(t->nSpectra, 1);
    EXPECT_EQ(t->attributes->values[2][0], 0);

    // Memory running short leaves the table without spectra.
    const std::uint64_t old = bucket_set_alloc_limit(16);
    // The limit is put back straight after this call, before the checks, so that it affects
    // nothing else.
    EXPECT_EQ(bucket_set_spectra(t.get(), paths, ids, 2), -1);
    bucket_set_alloc_limit(old);
    // Unlike a refused selection, a failed allocation does not keep the earlier spectrum: count
    // and path list are both empty, so they still agree with each other.
    EXPECT_EQ(t->nSpectra, 0);
    EXPECT_TRUE(t->spectrumPaths.empty());
}

}  // namespace
