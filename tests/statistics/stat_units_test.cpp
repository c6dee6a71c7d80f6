// The bucket look-up at a plot position, the buckets around a position, the
// unit classes, the MS bucket check and the popup tables of the statistics
// plots.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "platform/script_queue.h"
#include "stat_fixture.h"
#include "stat_pca_fixture.h"
#include "statistics/StatUnits.h"
#include "statistics/StatViewer.h"
#include "toolkit/WShell.h"
#include "toolkit/WMenu.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// A table of one spectrum whose buckets have the given centres and bounds
// ({c1, a1, b1, c2, a2, b2} per bucket).
std::unique_ptr<BucketTable> described(int type, int dimension, const std::vector<std::vector<double>>& buckets) {
    // The table holds one spectrum, whose values do not matter to the look-ups; they work on the
    // descriptors. Those are 0-based, one per inner list. A list of three numbers fills the first
    // axis only, and the caller must not pass more numbers than a descriptor holds.
    const int n = static_cast<int>(buckets.size());
    auto t = stat_test::make_table(1, n, [](int, int j) { return j; });
    t->b->dataType = type;
    t->b->dimension = dimension;
    for (const auto& v : buckets) {
        BucketDescriptor d;
        for (std::size_t k = 0; k < v.size(); ++k) d.values[k] = v[k];
        t->descriptors.push_back(d);
    }
    return t;
}

TEST(StatUnits, NearestBucketByTableKind) {
    // 1D NMR buckets 9.5 (9.75 .. 9.25), 9.0 (9.25 .. 8.75), 8.5 (8.75 .. 8.25).
    const auto nmr = described(64, 1, {{9.5, 9.75, 9.25}, {9.0, 9.25, 8.75}, {8.5, 8.75, 8.25}});
    // The arguments are y (-1 where there is none), x, a switch to accept the nearest bucket even
    // if none contains x, an optional array of marks, and an optional window. The result is a
    // 0-based position, or -1 for no hit.
    EXPECT_EQ(find_nearest_bucket(nmr.get(), -1, 9.1, 0, nullptr, nullptr), 1);
    // 9.25 is the edge shared by the first two buckets and belongs to neither, so only the look-up
    // with the switch finds one.
    EXPECT_EQ(find_nearest_bucket(nmr.get(), -1, 9.25, 0, nullptr, nullptr), -1);  // on the boundary
    EXPECT_EQ(find_nearest_bucket(nmr.get(), -1, 9.25, 1, nullptr, nullptr), 0);   // ties: the first
    EXPECT_EQ(find_nearest_bucket(nmr.get(), -1, 12.0, 0, nullptr, nullptr), -1);
    EXPECT_EQ(find_nearest_bucket(nmr.get(), -1, 12.0, 1, nullptr, nullptr), 0);
    // A window leaves out only buckets at least the window away.
    const double window[2] = {0.6, 0.0};
    // 10.0 lies in no bucket, but the centre 9.5 is 0.5 away and so within the window of 0.6. The
    // other centres, 1.0 and 1.5 away, drop out.
    EXPECT_EQ(find_nearest_bucket(nmr.get(), -1, 10.0, 0, nullptr, window), 0);
    std::vector<int> marks(3, 0);
    // All three centres are at most 0.5 from 9.0, so all are marked, while the result is still the
    // nearest one alone.
    EXPECT_EQ(find_nearest_bucket(nmr.get(), -1, 9.0, 0, marks.data(), window), 1);
    EXPECT_EQ(marks, (std::vector<int>{1, 1, 1}));
    // The list of used buckets gives the position: bucket 2 taken out.
    auto reduced = described(64, 1, {{9.5, 9.75, 9.25}, {9.0, 9.25, 8.75}, {8.5, 8.75, 8.25}});
    reduced->nUsedBuckets = 2;
    // Bucket numbers are 1-based and start at entry 1. 8.4 lies in bucket 3, which is second in
    // the list, so the result is position 1 and not 2.
    reduced->usedBucketIndex = {0, 1, 3, 0};
    EXPECT_EQ(find_nearest_bucket(reduced.get(), -1, 8.4, 0, nullptr, nullptr), 1);

    // 2D NMR compares both axes.
    const auto nmr2 = described(64, 2, {{5, 6, 4, 5, 6, 4}, {5, 6, 4, 2, 3, 1}});
    EXPECT_EQ(find_nearest_bucket(nmr2.get(), 2.5, 5.0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(find_nearest_bucket(nmr2.get(), 3.5, 5.0, 0, nullptr, nullptr), -1);

    // LC-MS: mass and time with y of at least 0, mass alone below.
    const auto lcms = described(0x100000, 2, {{100, 99.5, 100.5, 1, 0.5, 1.5}, {100, 99.5, 100.5, 4, 3.5, 4.5}});
    EXPECT_EQ(find_nearest_bucket(lcms.get(), 4.2, 100.1, 0, nullptr, nullptr), 1);
    EXPECT_EQ(find_nearest_bucket(lcms.get(), -1, 100.1, 0, nullptr, nullptr), 0);
    // HPLC: x only, bounds in rising order; other kinds have no rule.
    const auto hplc = described(1024, 1, {{1, 0.5, 1.5}, {2, 1.5, 2.5}});
    EXPECT_EQ(find_nearest_bucket(hplc.get(), -1, 1.9, 0, nullptr, nullptr), 1);
    const auto point = described(16384, 1, {{1, 0.5, 1.5}});
    // Even the nearest-bucket switch finds nothing for this table kind, although x is exactly on
    // the centre.
    EXPECT_EQ(find_nearest_bucket(point.get(), -1, 1.0, 1, nullptr, nullptr), -1);
}

// The refusals below are reported in message boxes, which this fixture lets the tests read through
// box_with.
class StatUnitsTest : public stat_test::StatTest {};

TEST_F(StatUnitsTest, BucketsNearAPosition) {
    const auto nmr = described(64, 1, {{9.5, 9.75, 9.25}, {9.0, 9.25, 8.75}, {8.5, 8.75, 8.25}, {8.0, 8.25, 7.75}});
    std::vector<int> list;
    // The bucket that holds the position comes first in the list, then its neighbours, here up to
    // two on each side; the result is the number of entries.
    EXPECT_EQ(stat_buckets_near(nmr.get(), 9.6, &list, 2), 3);
    EXPECT_EQ(list, (std::vector<int>{0, 1, 2}));
    // Neighbours stop at the number of buckets minus 2.
    EXPECT_EQ(stat_buckets_near(nmr.get(), 8.6, &list, 2), 3);
    EXPECT_EQ(list, (std::vector<int>{2, 0, 1}));

    const auto nmr2 = described(64, 2, {{5, 6, 4, 5, 6, 4}});
    EXPECT_EQ(stat_buckets_near(nmr2.get(), 5.0, &list, 1), -1);
    EXPECT_TRUE(box_with("NMR or POINT tables must have 1D origin"));

    // LC-MS: the bucket nearest to each mass step, once each, ended by -1.
    auto lcms = described(0x100000, 2, {{100, 99.5, 100.5, 1, 0, 2}, {101, 100.5, 101.5, 1, 0, 2},
                                        {100.02, 99.5, 100.5, 3, 2, 4}, {99, 98.5, 99.5, 1, 0, 2}});
    // The height is the mass step. Steps of 1.0 around 100 reach the buckets at 99 and 101; the
    // bucket at 100.02 is passed over because the one at 100 is nearer. The closing -1 is not part
    // of the returned count of 3.
    lcms->b->height = 1.0f;
    EXPECT_EQ(stat_buckets_near(lcms.get(), 100.0, &list, 2), 3);
    EXPECT_EQ(list, (std::vector<int>{0, 3, 1, -1}));

    const auto hplc = described(1024, 1, {{1, 0.5, 1.5}});
    // This kind gives 0 entries and a message, whereas the 2D table above gave -1.
    EXPECT_EQ(stat_buckets_near(hplc.get(), 1.0, &list, 1), 0);
    EXPECT_TRUE(box_with("Not yet implemented "));
}

TEST(StatUnits, UnitClasses) {
    // The twelve codes 0 to 11 fall into four classes, and a code and the one 6 above it share a
    // class, such as 2 and 8.
    const std::vector<std::vector<int>> classes = {{0, 1, 6, 7}, {2, 8}, {3, 4, 9, 10}, {5, 11}};
    for (std::size_t c = 0; c < classes.size(); ++c)
        for (const int a : classes[c])
            for (int b = -1; b <= 12; ++b) {
                bool same = false;
                for (const int m : classes[c]) same = same || m == b;
                EXPECT_EQ(stat_units_compatible(a, b), same) << a << " " << b;
            }
    EXPECT_TRUE(stat_units_compatible(3, 10));
    EXPECT_FALSE(stat_units_compatible(2, 5));
    // A code out of range is not even compatible with itself, so a plain test for equality would
    // not do.
    EXPECT_FALSE(stat_units_compatible(-1, -1));
    EXPECT_FALSE(stat_units_compatible(12, 12));
    EXPECT_TRUE(stat_unit_class0(7));
    EXPECT_TRUE(stat_unit_is_class2(8));
    EXPECT_TRUE(stat_unit_is_class3(9));
    EXPECT_TRUE(stat_unit_is_class5(11));
    EXPECT_FALSE(stat_unit_is_class5(4));
}

// --- Check MS Buckets ---

// A viewer state with a statistics object, freed after each test.
class StatStateTest : public stat_test::StatTest {
protected:
    void SetUp() override {
        StatTest::SetUp();
        state_ = new_viewer_state();
        // The shell has to point to the state before the next call, which looks the state up
        // through it. That call also leaves stat_current set, and the tests use it without a check
        // of their own.
        shell_.client_data = state_.get();
        ASSERT_NE(stat_current_object(&shell_), nullptr);
    }
    void TearDown() override {
        // The workspaces hang on the state, so they are released while state_ still exists and
        // before the base fixture is taken down.
        stat_free_all_workspaces(state_.get());
        StatTest::TearDown();
    }
    std::unique_ptr<ViewerState> state_;
    // Only borrows the state through client_data; state_ owns it.
    ShellRecord shell_{};
};

class StatMsCheckTest : public StatStateTest {
protected:
    // Borrowed from the state and valid until TearDown.
    statObject* current() { return state_->stat_current; }
    // The whole report written by the check, or an empty string where the file does not exist. The
    // test with the cancelled form relies on the latter.
    std::string report() {
        char path[1024];
        session_file_path(path, sizeof path, "impossible_masses");
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(StatMsCheckTest, NmrTablesAreRefused) {
    current()->bt = described(64, 1, {{9.5, 9.75, 9.25}});
    // Called after each exchange of the table in these tests, so that the tool's bucketing state
    // fits the new table before the command runs.
    stat_set_bucketing_state(current());
    stat_check_ms_buckets(nullptr, &shell_, nullptr);
    EXPECT_TRUE(box_with("Command available for MS spectra bucket tables only"));
}

TEST_F(StatMsCheckTest, MassesWithoutAFormulaAreListedAndTakenOutOnYes) {
    // [M+H]+ of C6H12O6, and two masses no formula explains.
    current()->bt = described(4, 1, {{181.070665, 181.0, 181.1}, {3.3, 3.2, 3.4}, {0.7, 0.6, 0.8}});
    stat_set_bucketing_state(current());
    // The answers are queued before the command, because it runs its dialogs to the end before it
    // returns: OK for the settings form, closing the report window, then Yes to taking the masses
    // out.
    plat::script_push({plat::step_click("OK"), plat::step_close(), plat::step_answer(plat::BoxResult::Yes)});
    stat_check_ms_buckets(nullptr, &shell_, nullptr);
    EXPECT_EQ(report(),
              "could not calculate sum formulas using \n"
              "elements C H N O P S for the following masses:\n"
              "3.300000 m/z\n"
              "0.700000 m/z\n");
    // The flags are 1-based with entry 0 unused: buckets 2 and 3, the masses 3.3 and 0.7, are out,
    // and the explained first one stays in.
    EXPECT_EQ(current()->bt->bucketExcluded, (std::vector<int32_t>{0, 0, 1, 1}));

    // No: the flags stay as they were.
    current()->bt->bucketExcluded.assign(4, 0);
    plat::script_push({plat::step_click("OK"), plat::step_close(), plat::step_answer(plat::BoxResult::No)});
    stat_check_ms_buckets(nullptr, &shell_, nullptr);
    EXPECT_EQ(current()->bt->bucketExcluded, (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST_F(StatMsCheckTest, ACancelledSettingsFormWritesNothing) {
    current()->bt = described(4, 1, {{3.3, 3.2, 3.4}});
    stat_set_bucketing_state(current());
    // A single step is enough: after Cancel neither a report window nor a question may follow.
    plat::script_push(plat::step_click("Cancel"));
    stat_check_ms_buckets(nullptr, &shell_, nullptr);
    EXPECT_EQ(report(), "");
    EXPECT_EQ(current()->bt->bucketExcluded, (std::vector<int32_t>{0, 0}));
}

// --- popup tables ---

std::string popup_help(const char* help) { return help ? help : "none"; }

// "| label (m) help" per entry, "|" alone for a separator.
std::string popup_dump(const MenuEntry* e) {
    std::string out;
    // The table ends with an entry whose label is null; a null table gives an empty string.
    for (; e && e->label; ++e) {
        if (e->kind == kMenuSeparator) {
            out += "|\n";
            continue;
        }
        // The mnemonic is a number and is cast so that it prints as a letter. Most help texts
        // begin with a blank of their own, hence the two blanks after the bracket in the expected
        // strings.
        out += std::string("\"") + e->label + "\" (" + static_cast<char>(e->mnemonic) + ") " + popup_help(e->help) + "\n";
    }
    return out;
}

// The labels of a table, "|" for separators.
std::string popup_labels(const MenuEntry* e) {
    std::string out;
    for (; e && e->label; ++e) out += e->kind == kMenuSeparator ? std::string("| ") : std::string(e->label) + "; ";
    return out;
}

TEST(StatPopups, ScoresTables) {
    EXPECT_EQ(popup_dump(stat_scores_popup_menu(nullptr)),
              "|\n"
              "\"show Hotelling T2 \" (T)  switch the display of the Hotellings T2 ellipse on/off\n"
              "\"show Group Hotelling T2 \" (G)  switch the display of the groupwise Hotellings T2 ellipse on/off\n"
              "\"Export scores values as text \" (E)  scores can be stored as text into a user defined file\n"
              "\"show extended view (3D) \" (3)  2D scores plots (e.g. PC1/PC2) are extended to 3D plots "
              "(e.g. PC1/PC2/PC3)\n"
              "\"flip x coordinates \" (x) the direction of the x-axis gets reversed\n"
              "\"flip y coordinates \" (y) the direction of the y-axis gets reversed\n");
    EXPECT_EQ(popup_dump(stat_scores_export_menu()),
              "|\n\"Export scores values as text \" (E)  scores can be stored as text into a user defined file\n");
}

class StatPopupTest : public StatStateTest {
protected:
    // The loadings table for a plot of the object kind and sub-kind over a
    // table of the data type, with or without descriptions, and format flags.
    std::string table_for(int kind, int sub_kind, int type, bool descriptions, int format) {
        statObject* s = state_->stat_current;
        // make_table gives a table without descriptors, which is what the popup takes as having no
        // descriptions.
        s->bt = descriptions ? described(type, 1, {{1, 0.5, 1.5}}) : stat_test::make_table(1, 1, [](int, int) { return 1.0; });
        // Needed for the second form, which is not told the type; for the first it repeats the
        // same value.
        s->bt->b->dataType = type;
        s->bt->b->format = format;
        // Objects pile up over the calls of one test. That does no harm, as the menu is built for
        // the current object set below.
        ViewerObject* o = append_object(state_.get(), kind);
        o->sub_kind = sub_kind;
        state_->current = o;
        return popup_labels(stat_loadings_popup_menu(&shell_));
    }
};

TEST_F(StatPopupTest, LoadingsTableByKindDescriptionsFlagsAndPlsPlots) {
    // The labels are compared to the letter, including their trailing blanks; the semicolon and
    // blank at the end come from popup_labels.
    const std::string l1 = "export as text; ", l2 = "show units ; ", l3 = "show bucket annotations; ",
                      l4 = "edit bucket annotations; ", l5 = "save current buckets as pattern; ",
                      l6 = "set up vuvod search             ; ", l7 = "search buckets in vuvod spectra ; ",
                      l8 = "load search results into viewer ; ", l9 = "show extended view (3D) ; ",
                      l10 = "statistic of a bucket     ; ", l11 = "export bucket intensities ; ",
                      l12 = "search discriminating variables; ", l13 = "search loading on display ; ",
                      l14 = "compare loadings with list; ", l15 = "correlation between variables; ",
                      m1 = "sum formula from mass   ; ", m2 = "setup mass search ; ",
                      m3 = "search for current mass in VUVOD ; ", m4 = "search for some masses in VUVOD ; ",
                      m5 = "load search results into viewer ; ", m6 = "search for masses in VUVOD ; ", s = "| ";
    const std::string nmr = s + l1 + l2 + l3 + l4 + l5 + s + l6 + l7 + l8 + s + l9 + l10 + l11 + l12 + l13 + l14 + l15;
    // The PLS form of the table lacks the 3D view, the search for discriminating variables, the
    // search on display and the comparison with a list.
    const std::string nmr_pls = s + l1 + l2 + l3 + l4 + l5 + s + l6 + l7 + l8 + s + l10 + l11 + l15;
    const std::string plain = s + l1 + l2 + s + l6 + l7 + l8 + s + l9 + l10 + l11 + l15;
    const std::string plain_pls = s + l1 + l2 + s + l6 + l7 + l8 + s + l10 + l11 + l15;
    // Differs from the full NMR table by two entries: no saving of buckets as a pattern and no
    // search on display.
    const std::string pointwise = s + l1 + l2 + l3 + l4 + s + l6 + l7 + l8 + s + l9 + l10 + l11 + l12 + l14 + l15;
    const std::string pointwise_pls = s + l1 + l2 + l3 + l4 + s + l6 + l7 + l8 + s + l10 + l11 + l15;
    const std::string ms = s + l1 + l2 + l3 + l4 + m1 + s + m2 + m3 + m4 + m5 + s + l9 + l10 + l11 + l12 + l13 + l14;
    // One entry for all masses takes the place of the two searches for the current mass and for
    // some masses.
    const std::string ms_pls = s + l1 + l2 + l3 + l4 + m1 + s + m2 + m6 + m5 + s + l10 + l11;
    const std::string hplc = s + l1 + l2 + s + l9 + l10 + l11;
    const std::string loading_1d = s + l6 + l7 + l8;
    // The PLS mark is a bit added to the sub-kind, so a comparison of the whole sub-kind with 8
    // would miss these plots.
    constexpr int kPlot = kKindStatPlot, kLoading = kKindLoading, kPls = 0x2000000;
    struct Case {
        int kind, sub_kind, type;
        bool descriptions;
        int format;
        std::string expected;
    };
    // Format 0x8000 alone selects the pointwise table, but together with 0x4000 the full one
    // returns. A 1D loadings object gets the search entries only, and over MS tables an empty
    // menu. For type 1024 neither descriptions nor the PLS bit change anything.
    const Case cases[] = {
        {kPlot, 8, 64, true, 0, nmr},
        {kPlot, 8 | kPls, 64, true, 0, nmr_pls},
        {kPlot, 8, 64, false, 0, plain},
        {kPlot, 8 | kPls, 16384, false, 0, plain_pls},
        {kLoading, 8, 64, true, 0, loading_1d},
        {kLoading, 8, 64, false, 0, plain},
        {kPlot, 8, 64, true, 0x8000, pointwise},
        {kPlot, 8 | kPls, 64, true, 0x8000, pointwise_pls},
        {kPlot, 8, 64, true, 0x8000 | 0x4000, nmr},
        {kPlot, 8, 0x80000, true, 0, nmr},
        {kPlot, 8, 4, true, 0, ms},
        {kPlot, 8 | kPls, 0x100000, true, 0, ms_pls},
        {kLoading, 8, 4, true, 0, ""},
        {kLoading, 8, 0x100000, true, 0, ""},
        {kPlot, 8, 1024, false, 0, hplc},
        {kPlot, 8 | kPls, 1024, true, 0, hplc},
    };
    for (const Case& c : cases)
        EXPECT_EQ(table_for(c.kind, c.sub_kind, c.type, c.descriptions, c.format), c.expected)
            << c.kind << " " << c.sub_kind << " " << c.type << " " << c.descriptions << " " << c.format;
}

TEST_F(StatPopupTest, HelpTextsOfTheLoadingsEntries) {
    // Called for what it sets up, the table and the current object; the returned labels are not
    // needed here.
    table_for(kKindStatPlot, 8, 4, true, 0);
    const std::string ms = popup_dump(stat_loadings_popup_menu(&shell_));
    // The example unit in the help follows the table type: m/z here, ppm for the NMR table further
    // down.
    EXPECT_NE(ms.find("\"show units \" (+)  units (e.g. m/z) can be shown at each loading\n"), std::string::npos);
    // An entry without help text is dumped as none.
    EXPECT_NE(ms.find("\"search for current mass in VUVOD \" (m) none\n"), std::string::npos);
    table_for(kKindStatPlot, 8, 64, true, 0);
    const std::string nmr = popup_dump(stat_loadings_popup_menu(&shell_));
    EXPECT_NE(nmr.find("\"show units \" (+)  units (e.g. ppm) can be shown at each loading\n"), std::string::npos);
    EXPECT_NE(nmr.find("\"compare loadings with list\" (+)  loadings can be compared to a list of ppm values (e.g. "
                       "obtained via the Analytical Vantor tool)\n"),
              std::string::npos);
    EXPECT_NE(nmr.find("\"correlation between variables\" (l)  select loadings with left mouse clicks and get "
                       "correlation factors between them\n"),
              std::string::npos);
    // Without a current object there is no table.
    state_->current = nullptr;
    EXPECT_EQ(stat_loadings_popup_menu(&shell_), nullptr);
}

}  // namespace
