// The statistics workspace record: the command guard, the list labels, the
// display options in the settings and freeing what a record owns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buckets/bucket_table.h"
#include "stat_fixture.h"
#include "statistics/StatObject.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"

namespace {

using stat_test::boxes;

class StatObjectTest : public stat_test::StatTest {};

// A record with a table of 3 spectra by 4 buckets in use.
std::unique_ptr<statObject> object_with_table(int used_spectra = 3, int used_buckets = 4) {
    // The arrays are allocated for the full 3 by 4 size first, and only then are the used counts
    // lowered. A record with 0 spectra or 0 buckets in use therefore still has a real table with
    // valid arrays, which is a different state from having no table at all.
    auto s = stat_object_new();
    s->bt = bucket_table_new();
    s->bt->nSpectra = 3;
    s->bt->nBuckets = 4;
    EXPECT_EQ(bucket_table_alloc_arrays(s->bt.get()), 0);
    s->bt->nUsedSpectra = used_spectra;
    s->bt->nUsedBuckets = used_buckets;
    return s;
}

// Each row puts a record into one state, asks the guard once and compares the returned table, the
// message boxes and the three state fields. A requirement or prohibition of 0 means no condition,
// so the row with a usable table and three zeros is allowed.
TEST_F(StatObjectTest, ContextCheckRefusesWithTheReasonAndChangesNothing) {
    struct Case {
        int table;  // 0 none, 1 usable, 2 no spectra used, 3 no buckets used
        int context, action;
        // required_context is compared with statContext, while required_action and forbidden are
        // compared with currentStatAction. The messages say "context" for all of them, so the
        // wording does not show which field caused a refusal.
        int required_context, required_action, forbidden;
        const char* text;  // null: allowed; "": refused silently
    };
    // Codes 3 and 7 share one message, as do 4 and 8, so the text alone does not identify the
    // code. Context 4 and action 10 have no text of their own and are refused silently. The row
    // with action 2 and forbidden 5 shows that a prohibition only bites when it equals the current
    // action.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, "open or create (new) bucket table first"},
        {2, 1, 1, 0, 0, 0, "open or create (new) bucket table first"},
        {3, 1, 1, 0, 0, 0, "open or create (new) bucket table first"},
        {1, 1, 1, 0, 0, 0, nullptr},
        {1, 1, 1, 2, 0, 0, "do PCA first"},
        {1, 1, 1, 3, 0, 0, "do PLS first"},
        {1, 1, 1, 4, 0, 0, ""},
        {1, 2, 2, 2, 0, 5, nullptr},
        {1, 2, 5, 2, 0, 5, "function not available in classification context"},
        {1, 1, 0, 0, 1, 0, "function available in bucketing context only"},
        {1, 1, 0, 0, 2, 0, "function available in basic PCA context only"},
        {1, 1, 0, 0, 3, 0, "function available in testset validation context only"},
        {1, 1, 0, 0, 4, 0, "function available in cross validation context only"},
        {1, 1, 0, 0, 5, 0, "function available in classification context only"},
        {1, 1, 0, 0, 6, 0, "function available in basic PLS context only"},
        {1, 1, 0, 0, 7, 0, "function available in testset validation context only"},
        {1, 1, 0, 0, 8, 0, "function available in cross validation context only"},
        {1, 1, 0, 0, 9, 0, "function available in prediction context only"},
        {1, 1, 0, 0, 10, 0, ""},
        {1, 1, 1, 0, 0, 1, "function not available in bucketing context"},
        {1, 1, 2, 0, 0, 2, "function not available in basic PCA context"},
        {1, 1, 3, 0, 0, 3, "function not available in testset validation context"},
        {1, 1, 7, 0, 0, 7, "function not available in testset validation context"},
        {1, 1, 4, 0, 0, 4, "function not available in cross validation context"},
        {1, 1, 8, 0, 0, 8, "function not available in cross validation context"},
        {1, 1, 6, 0, 0, 6, "function not available in basic PLS context"},
        {1, 1, 9, 0, 0, 9, "function not available in prediction context"},
        {1, 1, 10, 0, 0, 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "table " << c.table << " context " << c.context << " action " << c.action
                                        << " needs " << c.required_context << "/" << c.required_action
                                        << " forbids " << c.forbidden);
        // The boxes collect over the rows, and each row compares the whole list, so a message left
        // from the row before would fail this one.
        boxes().clear();
        auto s = c.table == 0 ? stat_object_new() : object_with_table(c.table == 2 ? 0 : 3, c.table == 3 ? 0 : 4);
        s->statContext = c.context;
        s->currentStatAction = c.action;
        // The 7 is a marker: in each row but the one whose action is also 7, a guard that copied
        // the current action into the last one would be noticed.
        s->lastStatAction = 7;
        BucketTable* t = stat_check_context(s.get(), c.required_context, c.required_action, c.forbidden);
        if (c.text == nullptr) {
            // An allowed command gets the record's own table, not a copy, so ownership stays with
            // the record.
            EXPECT_EQ(t, s->bt.get());
            EXPECT_TRUE(boxes().empty());
        } else {
            EXPECT_EQ(t, nullptr);
            // An empty text stands for no box at all. Comparing with a list that holds one empty
            // string would instead demand that an empty box had been shown.
            EXPECT_EQ(boxes(), std::string(c.text).empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{c.text});
        }
        EXPECT_EQ(s->statContext, c.context);
        EXPECT_EQ(s->currentStatAction, c.action);
        EXPECT_EQ(s->lastStatAction, 7);
    }
    boxes().clear();
    // A null record has a message of its own and is handled before any field is read.
    EXPECT_EQ(stat_check_context(nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Developper: statObject is zero !"});
}

// Whole strings are compared because the padding is part of the label: the part after the colon
// and its blank is 14 characters wide, as in "PCA" with 11 blanks or "Visualization" with one. A
// new label has to keep that width or the text beside it shifts.
TEST(StatLabels, ContextAndActionLabelsKeepTheirPadding) {
    std::vector<std::string> contexts, actions;
    for (int i = 0; i < 5; ++i) contexts.emplace_back(stat_context_label(i));
    for (int i = 0; i < 10; ++i) actions.emplace_back(stat_action_label(i));
    EXPECT_EQ(contexts, (std::vector<std::string>{
                            " Statistics context: unknown       ", " Statistics context: Bucketing     ",
                            " Statistics context: PCA           ", " Statistics context: PLS           ",
                            " Statistics context: Visualization "}));
    EXPECT_EQ(actions, (std::vector<std::string>{
                           "last action: unknown       ", "last action: bucketing     ",
                           "last action: basic PCA     ", "last action: PCA TSV       ",
                           "last action: PCA CV        ", "last action: Classifcation ",
                           "last action: basic PLS     ", "last action: PLS TSV       ",
                           "last action: PLS CV        ", "last action: Prediction    "}));
    // Codes just outside the ranges 0 to 4 and 0 to 9 give an empty string, not null, so a caller
    // can print the result without a test.
    EXPECT_STREQ(stat_context_label(5), "");
    EXPECT_STREQ(stat_action_label(-1), "");
}

TEST_F(StatObjectTest, DisplayOptionsDefaultsClampAndSaveOrder) {
    StatDisplayOptions o;
    o.zoneGrouping = 2;
    // With neither settings entry stored, this read shows the defaults. The 2 put into
    // zoneGrouping beforehand must not survive it.
    stat_display_options_read(&o);
    EXPECT_EQ(o.zoneGrouping, 0);  // the whole block starts zeroed
    EXPECT_EQ(o.symbolRadius, 5);
    EXPECT_EQ(o.showSolidBalls, 1);
    EXPECT_EQ(o.displayFlag1, 1);
    EXPECT_EQ(o.displayFlag2, 1);
    EXPECT_EQ(o.titleRow, 1);
    EXPECT_EQ(o.cursorLabel, 1);
    EXPECT_EQ(o.useBucketArea, 1);
    EXPECT_EQ(o.useBucketScale, 1);
    EXPECT_EQ(o.lastOption, 1);
    // One sum covers the nine options whose default is 0, which is enough as long as none of them
    // is negative.
    EXPECT_EQ(o.showGrid + o.additionalInfo + o.axisMode + o.showExclusionAreas + o.extendedDisplay +
                  o.showPreparedSpectrum + o.shortNameFlag + o.wordsToSkip + o.usePointColour,
              0);

    // The settings line holds the seventeen options in its own order.
    for (const auto& [row, expected] : std::vector<std::pair<int, int>>{{0, 1}, {25, 10}, {7, 7}}) {
        // The line is written by hand so that the test fixes the stored order independently of the
        // writing function. The title row is the eleventh value and is limited to 1 to 10 on
        // reading: 0 becomes 1, 25 becomes 10 and 7 stays.
        ASSERT_EQ(settings_save(kStatDisplayOptionsKey, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", 1, 2,
                                3, 4, 5, 6, 7, 8, 9, 10, row, 12, 13, 14, 15, 16, 17),
                  0);
        stat_display_options_read(&o);
        EXPECT_EQ(o.titleRow, expected) << row;
    }
    // Each option holds its own position in the line as its value, so two swapped fields would
    // show. The 11 is absent since that position is the title row, checked above.
    EXPECT_EQ((std::vector<int>{o.showGrid, o.additionalInfo, o.displayFlag1, o.displayFlag2, o.showExclusionAreas,
                                o.axisMode, o.extendedDisplay, o.showPreparedSpectrum, o.symbolRadius,
                                o.shortNameFlag, o.wordsToSkip, o.cursorLabel, o.usePointColour, o.showSolidBalls,
                                o.lastOption, o.useBucketArea}),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17}));
    // useBucketScale is not among the seventeen values but has a key of its own, and without that
    // key it falls back to 1.
    EXPECT_EQ(o.useBucketScale, 1);  // no "stat_disp_options2"

    o.useBucketScale = 0;
    o.titleRow = 3;
    ASSERT_EQ(stat_display_options_write(o), 0);
    // The fallback passed here is 1, so a 0 can only come from a stored value.
    EXPECT_EQ(settings_load_int(kStatDisplayOptions2Key, 1), 0);
    // A fresh record is read, so the radius of 9 must have travelled through the settings: it came
    // from the handwritten line and was written back with the rest.
    StatDisplayOptions back;
    stat_display_options_read(&back);
    EXPECT_EQ(back.titleRow, 3);
    EXPECT_EQ(back.symbolRadius, 9);
    EXPECT_EQ(back.useBucketScale, 0);
}

TEST_F(StatObjectTest, FreeReleasesOwnedPartsAndKeepsTheRecord) {
    auto s = object_with_table();
    // The second table and the two vectors give the free call something to release in each kind of
    // owned part, tables as well as arrays.
    s->combinedBt = bucket_table_new();
    s->scores.assign(10, 1.0);
    s->criticalT2.assign(3, 2.0);
    s->statContext = 2;
    str_copy_n(s->statObjectName.data(), "kept", s->statObjectName.size());
    // Freeing drops the tables and arrays but leaves plain fields such as the context and the
    // name. Resetting those takes the separate clear call below, so code that reuses a record must
    // not expect a free to return it to its initial state.
    stat_object_free(s.get());
    EXPECT_EQ(s->bt, nullptr);
    EXPECT_EQ(s->combinedBt, nullptr);
    EXPECT_TRUE(s->scores.empty());
    EXPECT_TRUE(s->criticalT2.empty());
    EXPECT_EQ(s->statContext, 2);
    EXPECT_STREQ(s->statObjectName.data(), "kept");
    stat_object_clear(s.get());
    EXPECT_EQ(s->statContext, 0);
    EXPECT_STREQ(s->statObjectName.data(), "");
    // There is nothing to compare here; the call only has to return when given null.
    stat_object_free(nullptr);
}

}  // namespace
