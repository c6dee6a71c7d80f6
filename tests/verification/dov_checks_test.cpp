// The quality checks of fragment patterns: relative box integrals and the
// chemistry check with the correction of pattern items.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "platform/script_queue.h"
#include "synthetic_library.h"
#include "toolkit/ShellManager.h"
#include "toolkit/settings_store.h"
#include "verification/combichem.h"
#include "verification/dov_common.h"
#include "verification/dov_io.h"
#include "verification/dov_util.h"

namespace {

namespace fs = std::filesystem;
namespace lib = synthetic_library;
using vexa_test::read_file;

// Every name is followed by a comma, so the text also shows how many items there are: three
// unmarked items give ",,," and an empty pattern gives "".
std::string item_names(const Pattern* p) {
    std::string out;
    for (int k = 0; k < p->count; ++k) out += std::string(p->items[static_cast<std::size_t>(k)].name) + ",";
    return out;
}

// Fixture for both checks. A test writes spectra under dir_, builds patterns either on its own
// (PatternPtr) or in the global pool, and then reads the marks in the item names and the rows of
// s_. The functions that take a pattern directly need no pool; the dov_check_ commands work on the
// pool and on stored settings.
class PatternChecksTest : public vexa_test::GuiTest {
protected:
    // The pool is global, so it is emptied before each test; a pattern left by another test would
    // shift the indices into pattern_pool_list(). A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override {
        GuiTest::SetUp();
        ToplevelSet(vexa_test::make_test_toplevel("PatternChecksTop"));
        pattern_pool_clear();
        ASSERT_EQ(dov_state_init(&s_, 1), 0);
    }
    // The pool outlives the fixture object and is therefore emptied here as well, while the
    // toplevel is still set.
    void TearDown() override {
        pattern_pool_clear();
        ToplevelSet(nullptr);
        GuiTest::TearDown();
        close_new_windows();
    }
    // A spectrum with the peak P at (2, 2) of height 1e5 and Q at (5, 5) of
    // height q.
    std::string two_peaks(const std::string& name, double q) {
        // P stays at 1e5, so q alone sets the ratio the checks see: 0.5e5 puts Q at one half of P,
        // 0.05e5 at one twentieth.
        const std::string path = dir_.path() + "/lib/" + name + "/1/pdata/1/2rr";
        EXPECT_EQ(vexa_demo::write_2d(path, 128, 256, 100.0, 1000.0, 10.0, {{2.0, 2.0, 1.0e5}, {5.0, 5.0, q}}), 0);
        return path;
    }
    // Loads the stored record first, so the fields not set here keep their values. It must run
    // before the command under test, which takes the input file and result directory from the
    // stored record. With overwrite at 1 an existing report raises no question; a test that wants
    // the question has to set it back to 0 afterwards.
    void store_input(const std::string& input) {
        combichem_parameter p;
        combichem_parameter_load(&p);
        std::snprintf(p.input_file, sizeof p.input_file, "%s", input.c_str());
        std::snprintf(p.result_path, sizeof p.result_path, "%s", dir_.file("results").c_str());
        p.overwrite = 1;
        combichem_parameter_save(&p);
    }
    // Gives an empty text when no box was shown, because back() on an empty list is undefined; a
    // comparison with the expected message then simply fails.
    std::string last_box() const { return shown().empty() ? std::string() : shown().back().text; }
    // Null for a name that has no status row, so a test checks the pointer before it reads the
    // fields. Otherwise it points into s_ itself and shows what the last command left there.
    const PatternCheckStatus* status(const char* name) {
        const int k = dov_pattern_status_index(&s_, name);
        return k < 0 ? nullptr : &s_.checks[static_cast<std::size_t>(k)];
    }
    combichem_parameter plain_;  // all signals, no noise factor
    DovState s_;
};

// --- relative box integrals ----------------------------------------------------------------------

TEST_F(PatternChecksTest, VotesFollowTheFactor) {
    const std::string s = two_peaks("s1", 0.5e5);
    // The first and third box are the same, so they tie for the largest integral, while the middle
    // one sits on Q with half the height.
    PatternPtr p(lib::make_pattern("X", {lib::box_at(2.0, 2.0), lib::box_at(5.0, 5.0), lib::box_at(2.0, 2.0)}));
    std::vector<int> votes;
    struct Case {
        // Q is at about 0.5 of the largest box. Factor 4 lets boxes down to 1/4 pass, so Q gets a
        // vote; factor 1.5 asks for 1/1.5 = 0.67 and Q fails. Factor 0.25 has to give the same
        // votes as 4, so it does not matter which way round the ratio is entered.
        double factor;
        std::vector<int> votes;
    };
    // Factor 1: only the boxes that tie with the largest (the same box twice).
    for (const Case& c : {Case{1.0, {1, 0, 1}}, Case{4.0, {1, 1, 1}}, Case{0.25, {1, 1, 1}}, Case{1.5, {1, 0, 1}}}) {
        SCOPED_TRACE(c.factor);
        ASSERT_EQ(pattern_box_votes(p.get(), s.c_str(), plain_, c.factor, &votes), 0);
        EXPECT_EQ(votes, c.votes);
    }
    // No positive box, or no spectrum.
    const std::string bare = dir_.path() + "/lib/bare/1/pdata/1/2rr";
    // The only peak is negative, which leaves no positive integral to serve as the largest one;
    // the result is -1 instead of a list of votes.
    ASSERT_EQ(vexa_demo::write_2d(bare, 128, 256, 100.0, 1000.0, 10.0, {{2.0, 2.0, -1.0e5}}), 0);
    PatternPtr negative(lib::make_pattern("N", {lib::box_at(2.0, 2.0)}));
    EXPECT_EQ(pattern_box_votes(negative.get(), bare.c_str(), plain_, 1.0, &votes), -1);
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));  // the reader's message
    EXPECT_EQ(pattern_box_votes(p.get(), dir_.file("none/2rr").c_str(), plain_, 1.0, &votes), -1);
}

TEST_F(PatternChecksTest, VotesOfTheFirst2048BoxesOnly) {
    const std::string s = two_peaks("s1", 0.5e5);
    // Two boxes more than the limit, so that a cut at the limit can be told from a loop that is
    // off by one.
    std::vector<std::array<float, 4>> boxes(kCheckMaxBoxes + 2, lib::box_at(2.0, 2.0, 0.05));
    PatternPtr p(lib::make_pattern("X", boxes));
    ASSERT_EQ(p->count, kCheckMaxBoxes + 2);
    std::vector<int> votes;
    // The message about the surplus needs an answer, and it must be queued before the call that
    // opens the box.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    // Exceeding the limit is not an error: the call returns 0 and gives votes for the boxes that
    // fit.
    ASSERT_EQ(pattern_box_votes(p.get(), s.c_str(), plain_, 1.0, &votes), 0);
    EXPECT_EQ(votes.size(), static_cast<std::size_t>(kCheckMaxBoxes));
    EXPECT_EQ(last_box(), "pattern X: more than 2048 boxes, only the first 2048 are checked");
}

TEST_F(PatternChecksTest, HalfTheSpectraKeepABox) {
    // Q passes at factor 4 in the spectra of 0.5e5, fails in those of 0.05e5.
    std::vector<std::string> paths = {two_peaks("a", 0.5e5), two_peaks("b", 0.5e5), two_peaks("c", 0.05e5),
                                      two_peaks("d", 0.05e5), two_peaks("e", 0.05e5)};
    // One code line per path, in the same order. Each line names X among other fragments, so all
    // five spectra count for pattern X.
    const std::vector<std::string> codes = {"X Y1", "X Y2", "X Y3", "X Y4", "X Y5"};
    PatternPtr p(lib::make_pattern("X", {lib::box_at(2.0, 2.0), lib::box_at(5.0, 5.0)}));
    // The third argument limits how many of the paths are used. With 4 spectra Q passes in a and
    // b, 2 of 4, and exactly half is enough to keep the box. Nothing is marked and the result is
    // 0.
    EXPECT_EQ(pattern_relative_integral_check(p.get(), paths, 4, codes, plain_, 4.0), 0);
    EXPECT_EQ(item_names(p.get()), ",,");
    // With the fifth spectrum Q passes in only 2 of 5, less than half, so its item gets the name
    // "-" and the result is 1. The box on P is the largest in each spectrum and stays unmarked.
    EXPECT_EQ(pattern_relative_integral_check(p.get(), paths, 5, codes, plain_, 4.0), 1);
    EXPECT_EQ(item_names(p.get()), ",-,");
    // No spectrum names the fragment: -1 and the pattern unchanged.
    PatternPtr z(lib::make_pattern("Z", {lib::box_at(5.0, 5.0)}));
    EXPECT_EQ(pattern_relative_integral_check(z.get(), paths, 5, codes, plain_, 4.0), -1);
    EXPECT_EQ(item_names(z.get()), ",");
    PatternPtr none(lib::make_pattern("X", {}));
    // A pattern without items gives -1 even though the spectra name its fragment.
    EXPECT_EQ(pattern_relative_integral_check(none.get(), paths, 5, codes, plain_, 4.0), -1);
}

TEST_F(PatternChecksTest, IntegralCommandWritesItsReportAndStatus) {
    // Each fragment stands for one outcome: X has a pattern and spectra, Z a pattern but no
    // spectrum, E an empty pattern, W no pattern at all. Core has a pattern and is named by every
    // spectrum, yet gets no line in the report.
    std::string text = "FRAGMENTS\nX\nZ\nE\nW\nCore\nEND\nFILELIST\n";
    text += two_peaks("a", 0.5e5) + " X Core\n" + two_peaks("b", 0.5e5) + " X Core\n";
    text += two_peaks("c", 0.05e5) + " X Core\n" + two_peaks("d", 0.05e5) + " X Core\nEND\n";
    const std::string input = dir_.write("lib.txt", text);
    store_input(input);
    const std::string report = dir_.file("rel.txt");
    settings_save("rel_box_integral", "%s", report.c_str());
    // At factor 4 the box on Q passes in a and b (0.5 of P) and fails in c and d (0.05 of P). That
    // is 2 of 4, just enough for X to be OK.
    settings_save_double("rel_box_int_fac", 4.0);
    ASSERT_EQ(pattern_pool_add(lib::make_pattern("X", {lib::box_at(2.0, 2.0), lib::box_at(5.0, 5.0)})), 1);
    ASSERT_EQ(pattern_pool_add(lib::make_pattern("Z", {lib::box_at(5.0, 5.0)})), 1);
    ASSERT_EQ(pattern_pool_add(lib::make_pattern("E", {})), 1);
    ASSERT_EQ(pattern_pool_add(lib::make_pattern("Core", {lib::box_at(8.0, 8.0)})), 1);
    // The steps are used in the order they are pushed: first the form is accepted, then the window
    // with the report is closed.
    plat::script_push(plat::step_click("OK"));
    plat::script_push(plat::step_close());  // the report shown
    // Whatever the command prints is captured and dropped, so it does not mix with the test
    // output.
    testing::internal::CaptureStdout();
    dov_check_relative_box_integrals(&s_);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(report),
              "relative box integrals\n\npattern            status\n-------------------------\n"
              "X                  OK\nZ                  not OK\nE                  pattern is empty\n"
              "W                  not found\n");
    ASSERT_NE(status("X"), nullptr);
    // 1 stands for a passed check and -1 for a failed one. The bit in checks tells that the check
    // was made at all, so Z counts as checked although no spectrum names it.
    EXPECT_EQ(status("X")->integral_result, 1);
    EXPECT_EQ(status("X")->checks, kCheckIntegrals);
    EXPECT_EQ(status("Z")->integral_result, -1);
    EXPECT_EQ(status("Z")->checks, kCheckIntegrals);
    // An empty pattern is reported but not counted as checked; its bit stays clear, like that of
    // Core.
    EXPECT_EQ(status("E")->checks, 0);
    EXPECT_EQ(status("Core")->checks, 0);
    // The command records its work per pattern only; the state's own checks_run remains 0.
    EXPECT_EQ(s_.checks_run, 0);
    EXPECT_EQ(std::string(status("Z")->status_text), " integrals:-");
}

// Walks through the early exits in the order the command reaches them: no patterns, cancelled
// form, unreadable input, refused overwriting, unopenable report. Item names and status rows may
// change only after all of these are passed.
TEST_F(PatternChecksTest, IntegralCommandStopsBeforeAnyChange) {
    const std::string report = dir_.file("rel.txt");
    settings_save("rel_box_integral", "%s", report.c_str());
    // No patterns.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    dov_check_relative_box_integrals(&s_);
    EXPECT_EQ(last_box(), "no patterns defined");

    ASSERT_EQ(pattern_pool_add(lib::make_pattern("X", {lib::box_at(2.0, 2.0)})), 1);
    const std::string good = dir_.write("lib.txt", "FRAGMENTS\nX\nEND\nFILELIST\n" + two_peaks("a", 1e5) + " X\nEND\n");
    // Has fragments but no FILELIST section, so the file itself can be opened while its content is
    // refused.
    const std::string no_spectra = dir_.write("none.txt", "FRAGMENTS\nX\nEND\n");
    // The single item of X must still have an empty name and no status row may carry a check bit.
    auto unchanged = [&] {
        EXPECT_EQ(item_names(pattern_pool_list()[0]), ",");
        for (const PatternCheckStatus& c : s_.checks) EXPECT_EQ(c.checks, 0);
    };
    // Cancelled form.
    store_input(good);
    plat::script_push(plat::step_click("Cancel"));
    dov_check_relative_box_integrals(&s_);
    EXPECT_FALSE(fs::exists(report));
    // An input file without spectra.
    store_input(no_spectra);
    plat::script_push(plat::step_click("OK"));
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    dov_check_relative_box_integrals(&s_);
    EXPECT_NE(last_box().find("error reading Zanthe input file"), std::string::npos) << last_box();
    EXPECT_NE(last_box().find(no_spectra), std::string::npos) << last_box();
    unchanged();
    // A report that exists, No to overwriting and no new name.
    store_input(good);
    combichem_parameter p;
    combichem_parameter_load(&p);
    // store_input() has just set overwrite to 1, which would skip the question; it has to be
    // cleared after that call, not before.
    p.overwrite = 0;
    combichem_parameter_save(&p);
    dir_.write("rel.txt", "old");
    // Accept the form, refuse to overwrite, then cancel the request for another name. The old
    // content of the report must survive this.
    plat::script_push(plat::step_click("OK"));
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    plat::script_push(plat::step_click("Cancel"));
    dov_check_relative_box_integrals(&s_);
    EXPECT_EQ(read_file(report), "old");
    unchanged();
    // A report that cannot be opened.
    const std::string blocked = dir_.write("blocker", "x") + "/rel.txt";
    settings_save("rel_box_integral", "%s", blocked.c_str());
    store_input(good);
    plat::script_push(plat::step_click("OK"));
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    testing::internal::CaptureStdout();
    dov_check_relative_box_integrals(&s_);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(last_box().find("unable to open file for writing"), std::string::npos) << last_box();
    unchanged();
}

// --- chemistry -------------------------------------------------------------------------------------

ChemistryArea area(int signals, float left, float right, float bottom = 0, float top = 0) {
    // The arguments follow the ppm axes, which run from high to low: left is the larger w2 border
    // and bottom the larger w1 border. A 1D area leaves bottom and top at 0.
    ChemistryArea a;
    a.signals = signals;
    a.left = left;
    a.right = right;
    a.bottom = bottom;
    a.top = top;
    return a;
}

TEST_F(PatternChecksTest, ItemsInAreasIncludeTheirBorders) {
    // An item holds its high and low w1 border, then its high and low w2 border. Item 0 covers 7.2
    // to 7.4 in w2; item 1 covers 2 to 3 in w2 and 120 to 130 in w1.
    PatternPtr p(lib::make_pattern("X", {{0.5f, 0.4f, 7.4f, 7.2f}, {130.0f, 120.0f, 3.0f, 2.0f}}));
    const ChemistryArea a = area(1, 7.2f, 7.0f);  // touches item 0 at 7.2
    EXPECT_EQ(chemistry_item_in_area(p.get(), 0, a, 1), 1);
    // The area ends at 7.1 and the item begins at 7.2, so they do not touch. The next call touches
    // the other border, at 7.4, and counts again.
    EXPECT_EQ(chemistry_item_in_area(p.get(), 0, area(1, 7.1f, 7.0f), 1), 0);
    EXPECT_EQ(chemistry_item_in_area(p.get(), 0, area(1, 7.5f, 7.4f), 1), 1);
    // 2D: w1 against bottom and top as well.
    EXPECT_EQ(chemistry_item_in_area(p.get(), 1, area(1, 2.5f, 2.2f, 125.0f, 110.0f), 2), 1);
    // The w2 ranges overlap, but 100 to 110 misses the item's 120 to 130 in w1.
    EXPECT_EQ(chemistry_item_in_area(p.get(), 1, area(1, 2.5f, 2.2f, 110.0f, 100.0f), 2), 0);
    // The same area counts once the last argument is 1, because w1 is then ignored.
    EXPECT_EQ(chemistry_item_in_area(p.get(), 1, area(1, 2.5f, 2.2f, 110.0f, 100.0f), 1), 1);
    std::vector<int> counters;
    // Item 0 lies wholly in 2.5 to 8.0 and item 1 reaches in with its part from 2.5 to 3. The
    // counters come back with one entry per item, though the vector started empty.
    EXPECT_EQ(chemistry_count_items_in_area(p.get(), area(2, 8.0f, 2.5f), &counters, 1), 2);
    EXPECT_EQ(counters, (std::vector<int>{1, 1}));
}

TEST_F(PatternChecksTest, CorrectionWorkedExamples) {
    const std::vector<std::string> paths = {two_peaks("s", 1e5)};
    const std::vector<std::string> codes = {"F other"};
    // One area of 2, two items inside and one outside.
    PatternPtr p1(lib::make_pattern("F", {lib::box_at(2, 2, 0.1), lib::box_at(2, 3, 0.1), lib::box_at(2, 8, 0.1)}));
    // Two signals meet two items, so both are claimed and named "+". The item that no area holds
    // gets "-".
    chemistry_correct_pattern(p1.get(), {area(2, 4.0f, 1.0f, 9.0f, 0.0f)}, 2, paths, 1, codes, plain_);
    EXPECT_EQ(item_names(p1.get()), "+,+,-,");
    // One area of 1 with two items inside: nothing claimed.
    PatternPtr p2(lib::make_pattern("F", {lib::box_at(2, 2, 0.1), lib::box_at(2, 3, 0.1)}));
    // One signal for two items does not say which of them is meant, so both get "?", even with a
    // spectrum of the fragment at hand.
    chemistry_correct_pattern(p2.get(), {area(1, 4.0f, 1.0f, 9.0f, 0.0f)}, 2, paths, 1, codes, plain_);
    EXPECT_EQ(item_names(p2.get()), "?,?,");
    // Without a spectrum of the fragment the conflict stays undecided too.
    chemistry_correct_pattern(p2.get(), {area(1, 4.0f, 1.0f, 9.0f, 0.0f)}, 2, paths, 1, {"G"}, plain_);
    EXPECT_EQ(item_names(p2.get()), "?,?,");
    // A holds X and Y, B only Y: B claims Y first, then A claims X.
    PatternPtr p3(lib::make_pattern("F", {lib::box_at(2, 2, 0.1), lib::box_at(2, 5, 0.1)}));
    // Both areas hold the item at 5, only the wider one the item at 2. Once the narrow area has
    // claimed 5, a single free item is left for the one signal of the wide area. Without taking
    // claimed items out, the wide area would still see two items for one signal.
    chemistry_correct_pattern(p3.get(), {area(1, 6.0f, 1.0f, 9.0f, 0.0f), area(1, 6.0f, 4.0f, 9.0f, 0.0f)}, 2,
                              paths, 1, codes, plain_);
    EXPECT_EQ(item_names(p3.get()), "+,+,");
    // The same with a third item outside both areas: the claims account for
    // X and Y, never for the outer one.
    PatternPtr p4(lib::make_pattern("F", {lib::box_at(2, 2, 0.1), lib::box_at(2, 5, 0.1), lib::box_at(2, 8, 0.1)}));
    // The added item at 8 lies beyond the left border 6.0 of both areas, so it ends as "-" while
    // the other two are claimed as before.
    chemistry_correct_pattern(p4.get(), {area(1, 6.0f, 1.0f, 9.0f, 0.0f), area(1, 6.0f, 4.0f, 9.0f, 0.0f)}, 2,
                              paths, 1, codes, plain_);
    EXPECT_EQ(item_names(p4.get()), "+,+,-,");
}

// Adds the files and settings the chemistry command needs. A test calls library(), pushes the
// steps for the form and boxes, and then calls run(); steps pushed later would find no box to
// answer.
class ChemistryCommandTest : public PatternChecksTest {
protected:
    // Patterns P1 .. P3 of the worked examples, P4 without a name text, P6
    // empty; P5 has no pattern. Spectra hold every fragment.
    void library(bool mixed = false) {
        // P1, P5 and P6 share the description d1, so a description may serve several fragments;
        // the outcome then depends on the pattern alone.
        std::string text =
            "FRAGMENTS\nP1 name=d1\nP2 name=d2\nP3 name=d3\nP4\nP5 name=d1\nP6 name=d1\nEND\nFILELIST\n";
        text += two_peaks("a", 1e5) + " P1 P2 P3 P4 P5 P6\n";
        if (mixed) {
            // Adds a 1D spectrum next to the 2D one, which the command cannot handle in one run.
            const std::string one = dir_.path() + "/lib/b/1/pdata/1/1r";
            EXPECT_EQ(lib::write_compound_1d(one, {"A1"}), 0);
            text += one + " P1\n";
        }
        store_input(dir_.write("lib.txt", text + "END\n"));
        // Each row gives the signals and then left, right, bottom and top. d1 expects 2 signals
        // between 4.0 and 1.0, d2 only 1 in the same area, and d3 has the two overlapping areas of
        // the worked example.
        const std::string d = dir_.write("chem.txt",
                                         "NAME d1\n2 4.0 1.0 9.0 0.0\nEND\n\nNAME d2\n1 4.0 1.0 9.0 0.0\nEND\n\n"
                                         "NAME d3\n1 6.0 1.0 9.0 0.0\n1 6.0 4.0 9.0 0.0\nEND\n");
        settings_save("cc_chemistry_list", "%s", d.c_str());
        settings_save("cc_chemistry_out", "%s", dir_.file("chem_report.txt").c_str());
        // The pool order fixes the indices used by the tests: P1 is 0 and P4 is 3. P6 comes right
        // after P4, since P5 gets no pattern.
        pattern_pool_add(lib::make_pattern("P1", {lib::box_at(2, 2, 0.1), lib::box_at(2, 3, 0.1), lib::box_at(2, 8, 0.1)}));
        pattern_pool_add(lib::make_pattern("P2", {lib::box_at(2, 2, 0.1), lib::box_at(2, 3, 0.1)}));
        pattern_pool_add(lib::make_pattern("P3", {lib::box_at(2, 2, 0.1), lib::box_at(2, 5, 0.1)}));
        pattern_pool_add(lib::make_pattern("P4", {lib::box_at(2, 2, 0.1)}));
        pattern_pool_add(lib::make_pattern("P6", {}));
    }
    // Passes the pool as it is at the moment of the call, so it also serves for the empty pool.
    // The result is 0 when done, -1 on failure and -2 when the form is cancelled.
    int run(std::string* descriptions = nullptr, std::string* input = nullptr) {
        testing::internal::CaptureStdout();
        const int rc = dov_check_chemistry(&s_, pattern_pool_list(), pattern_pool_count(), descriptions, input);
        testing::internal::GetCapturedStdout();
        return rc;
    }
};

TEST_F(ChemistryCommandTest, ReportStatusAndTable) {
    library();
    plat::script_push(plat::step_click("OK"));
    plat::script_push(plat::step_close());  // the report shown
    std::string descriptions, input;
    ASSERT_EQ(run(&descriptions, &input), 0);
    // P4 has no line because it has no description to compare with. P5 and P6 are listed although
    // nothing could be checked for them.
    EXPECT_EQ(read_file(dir_.file("chem_report.txt")),
              "compared patterns\n\npattern            status\n-------------------------\n"
              "P1                 not OK\nP2                 not OK\nP3                 OK\n"
              "P5                 not found\nP6                 empty\n\n\n");
    EXPECT_EQ(item_names(pattern_pool_list()[0]), "+,+,-,");
    EXPECT_EQ(item_names(pattern_pool_list()[3]), ",");  // P4 untouched
    struct Want {
        const char* name;
        int result, checks;
    };
    // The report says "not OK" for both P1 and P2, but the status tells them apart: -1 for an item
    // outside the areas, 0 for a conflict left undecided. P4 and P6 also show 0, and only the
    // clear check bit tells that they were not checked.
    for (const Want& w : {Want{"P1", -1, kCheckChemistry}, Want{"P2", 0, kCheckChemistry},
                          Want{"P3", 1, kCheckChemistry}, Want{"P4", 0, 0}, Want{"P6", 0, 0}}) {
        SCOPED_TRACE(w.name);
        ASSERT_NE(status(w.name), nullptr);
        EXPECT_EQ(status(w.name)->chemistry_result, w.result);
        EXPECT_EQ(status(w.name)->checks, w.checks);
    }
    EXPECT_EQ(s_.calculation_modes, 0);
    // The two texts return the files the run used, in the form the table loader below takes them.
    EXPECT_EQ(descriptions, dir_.file("chem.txt"));
    EXPECT_EQ(input, dir_.file("lib.txt"));

    ASSERT_EQ(dov_load_chemistry_table(&s_, descriptions.c_str(), input.c_str()), 0);
    ASSERT_EQ(s_.chemistry.size(), 5u);  // P1, P2, P3, P5, P6: every fragment with a description
    EXPECT_EQ(s_.chemistry[0].description, "d1");
    // The table refers to the pattern in the pool itself and makes no copy, so it is only good as
    // long as the pool keeps that pattern.
    EXPECT_EQ(s_.chemistry[0].pattern, pattern_pool_list()[0]);
    EXPECT_EQ(s_.chemistry[2].areas.size(), 2u);
    EXPECT_EQ(s_.chemistry[3].pattern, nullptr);  // P5
    EXPECT_FLOAT_EQ(s_.chemistry[0].areas[0].bottom, 9.0f);
}

TEST_F(ChemistryCommandTest, Failures) {
    // No patterns.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    // This case has to come before library(), which fills the pool.
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(last_box(), "no patterns defined");
    library();
    // Cancel.
    plat::script_push(plat::step_click("Cancel"));
    // A cancelled form has its own code, so a caller can tell it from an error.
    EXPECT_EQ(run(), -2);
    EXPECT_FALSE(fs::exists(dir_.file("chem_report.txt")));
    // A report that cannot be created.
    const std::string blocked = dir_.write("blocker", "x") + "/r.txt";
    settings_save("cc_chemistry_out", "%s", blocked.c_str());
    plat::script_push(plat::step_click("OK"));
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(run(), -1);
    // The message puts the result directory in front of the setting as it was entered, so an
    // absolute path appears in full behind it.
    EXPECT_EQ(last_box(), "can not create " + dir_.file("results") + "/" + blocked);
    for (const PatternCheckStatus& c : s_.checks) EXPECT_EQ(c.checks, 0);
    // The items are still unmarked: the report has to be open before any pattern is corrected.
    EXPECT_EQ(item_names(pattern_pool_list()[0]), ",,,");
}

TEST_F(ChemistryCommandTest, MixedDimensionsLeaveAnEmptyReport) {
    library(true);
    // Only the form needs a step. This failure queues no box answer and no report window to close.
    plat::script_push(plat::step_click("OK"));
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(read_file(dir_.file("chem_report.txt")), "");
    EXPECT_EQ(item_names(pattern_pool_list()[0]), ",,,");
    // The loader refuses the same mixture on its own and leaves the table empty rather than half
    // filled.
    EXPECT_EQ(dov_load_chemistry_table(&s_, dir_.file("chem.txt").c_str(), dir_.file("lib.txt").c_str()), -1);
    EXPECT_TRUE(s_.chemistry.empty());
}

}  // namespace
