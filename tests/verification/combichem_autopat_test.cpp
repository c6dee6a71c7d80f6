// Automatic definition of fragment patterns from a library's spectra.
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
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "verification/combichem.h"
#include "verification/dov_io.h"

namespace {

namespace fs = std::filesystem;
namespace lib = synthetic_library;
using vexa_test::read_file;

TEST(FragmentPatternCodes, SplitPartnersAndDroppedFragments) {
    std::string before, after;
    code_split_at_fragment("B2", "A1 B2 C3", &before, &after);
    EXPECT_EQ(before, "A1 ");
    EXPECT_EQ(after, " C3");
    code_split_at_fragment("C3", "A1 B2 C3", &before, &after);
    EXPECT_EQ(after, "");
    const std::vector<std::string> codes = {"A1 B2 C3", "A1 B5 C3", "A2 B5 C3", "A1 B5 C4", "A1 B2 C3"};
    std::vector<std::uint8_t> marks(codes.size(), 0);
    // Only codes[1] equals codes[0] with B2 replaced by B5. codes[2] differs in A2 as well and
    // codes[3] in C4, and codes[4] still has B2.
    EXPECT_EQ(codes_with_swapped_fragment("B2", "B5", codes[0], codes, 5, &marks), 1);
    EXPECT_EQ(marks, (std::vector<std::uint8_t>{0, 1, 0, 0, 0}));
    EXPECT_EQ(codes_with_swapped_fragment("B2", "B7", codes[0], codes, 5, &marks), 0);

    // The three lists run in parallel by index. X9 occurs in no code, so its threshold -2 and its
    // reference have to go with it, or the later values would belong to the wrong fragments.
    std::vector<std::string> fragments = {"A1", "X9", "B2", "B5"};
    std::vector<int> thresholds = {0, -2, -1, 3};
    std::vector<std::string> references = {"", "/r/x", "/r/b2", ""};
    EXPECT_EQ(fragment_list_drop_absent(&fragments, &thresholds, &references, codes, 5), 1);
    EXPECT_EQ(fragments, (std::vector<std::string>{"A1", "B2", "B5"}));
    EXPECT_EQ(thresholds, (std::vector<int>{0, -1, 3}));
    EXPECT_EQ(references, (std::vector<std::string>{"", "/r/b2", ""}));

    std::vector<int> counters(3, 0);
    fragment_counts_adjust("A1 B5 C3", fragments, &counters, 1);
    fragment_counts_adjust("A1 B2", fragments, &counters, -1);
    // A1 is raised and lowered again, B2 only lowered and B5 only raised. C3 is not in the list
    // and touches no counter.
    EXPECT_EQ(counters, (std::vector<int>{0, -1, 1}));

    struct Noise {
        float in[4], out[4];
    };
    // Left and bottom must hold the larger value. The first case has both pairs reversed and comes
    // out exchanged; the second is in order already and must stay so.
    for (const Noise& n : {Noise{{0, 2, 100, 120}, {2, 0, 120, 100}}, Noise{{2, 0, 120, 100}, {2, 0, 120, 100}}}) {
        combichem_parameter p{};
        p.noise_left = n.in[0];
        p.noise_right = n.in[1];
        p.noise_bottom = n.in[2];
        p.noise_top = n.in[3];
        noise_area_order(&p);
        EXPECT_EQ((std::vector<float>{p.noise_left, p.noise_right, p.noise_bottom, p.noise_top}),
                  (std::vector<float>(n.out, n.out + 4)));
    }
}

// The tests store a small library, queue the answers for the dialogs and then run the definition.
// They work through shared state: lib.txt and the stored parameters describe the input, the
// pattern pool takes the result, and stdout_ keeps what the last define() printed.
class FragmentPatternsTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ToplevelSet(vexa_test::make_test_toplevel("FragmentPatternsTop"));
        // The pool outlives a single test; a fragment pattern left over would bring up the
        // overwrite question, for which the next test has queued no answer.
        pattern_pool_clear();
    }
    void TearDown() override {
        pattern_pool_clear();
        ToplevelSet(nullptr);
        GuiTest::TearDown();
        close_new_windows();
    }
    std::string compound(const std::string& name, const std::vector<std::string>& fragments, bool one_d = false,
                         std::vector<vexa_demo::Peak2d> extra = {}) {
        const std::string path = dir_.path() + "/lib/" + name + "/1/pdata/1/" + (one_d ? "1r" : "2rr");
        const int rc = one_d ? lib::write_compound_1d(path, fragments)
                             : lib::write_compound_2d(path, fragments, true, std::move(extra));
        // EXPECT and not ASSERT, which returns without a value and so does not compile in a
        // function that returns a string.
        EXPECT_EQ(rc, 0);
        return path;
    }
    // Every combination of A1, A2 with B1, B2, B3; extra words after each code.
    std::string full_library(bool one_d = false, const std::string& head = "FRAGMENTS\nA1\nA2\nB1\nB2\nB3\nEND\n",
                             const std::string& tail = "") {
        // Each line is the path of a spectrum followed by its code, for example
        // ".../lib/A1B2/1/pdata/1/2rr A1 B2"; the loops make six.
        std::string text = head + "FILELIST\n";
        for (const char* a : {"A1", "A2"})
            for (const char* b : {"B1", "B2", "B3"})
                text += compound(std::string(a) + b, {a, b}, one_d) + " " + a + " " + b + tail + "\n";
        return store(text + "END\n");
    }
    std::string store(const std::string& text) {
        const std::string input = dir_.write("lib.txt", text);
        combichem_parameter p;
        // Loading first keeps the stored values of the parameters not set here.
        combichem_parameter_load(&p);
        std::snprintf(p.input_file, sizeof p.input_file, "%s", input.c_str());
        // Entered in the wrong order: stored the right way round.
        p.noise_left = 9.0f;
        p.noise_right = 9.8f;
        p.noise_bottom = 9.0f;
        p.noise_top = 9.8f;
        p.noise_factor = 10.0f;
        combichem_parameter_save(&p);
        return input;
    }
    int define(std::string* out = nullptr) {
        // A bare name goes in; after a successful run the string holds the full path of the input.
        std::string input = "lib.txt";
        testing::internal::CaptureStdout();
        const int rc = combichem_define_patterns(nullptr, &input);
        stdout_ = testing::internal::GetCapturedStdout();
        if (out) *out = input;
        return rc;
    }
    Pattern* pool(const char* name) { return pattern_find_by_name(pattern_pool_list(), pattern_pool_count(), name); }
    // The fragments whose peaks lie inside a box of the pattern, give or take
    // two points (boxes narrower than a point hold the peak's point).
    static std::vector<std::string> enclosed(const Pattern* p, bool one_d = false) {
        // Two points are 20/128 = 0.156 ppm in w1 and 20/256 = 0.078 ppm in w2, but only 20/4096 =
        // 0.005 ppm in 1D, which has far more points.
        const float t1 = 20.0f / 128, t2 = one_d ? 20.0f / 4096 : 20.0f / 256;
        std::vector<std::string> out;
        for (const lib::Fragment& f : lib::kFragments)
            for (int k = 0; k < p->count; ++k) {
                const PatternItem& it = p->items[static_cast<std::size_t>(k)];
                // In 1D the w1 limits say nothing about the peak, so only w2 decides there.
                const bool w1 = one_d || (it.w1_high + t1 >= f.f1 && it.w1_low - t1 <= f.f1);
                if (w1 && it.w2_high + t2 >= f.f2 && it.w2_low - t2 <= f.f2) {
                    out.emplace_back(f.name);
                    // One box is enough; without the break a fragment with several boxes would be
                    // listed more than once and the comparisons with one-name lists would fail.
                    break;
                }
            }
        return out;
    }
    std::string stdout_;
};

TEST_F(FragmentPatternsTest, PartnerDifferencingGivesEachFragmentItsOwnPeaks) {
    const std::string input = full_library();
    plat::script_push(plat::step_click("OK"));  // the parameter form
    std::string used;
    ASSERT_EQ(define(&used), 0);
    EXPECT_EQ(used, input);
    ASSERT_EQ(pattern_pool_count(), 5);
    for (const lib::Fragment& f : lib::kFragments) {
        SCOPED_TRACE(f.name);
        Pattern* p = pool(f.name);
        ASSERT_NE(p, nullptr);
        // Exactly its own name: a partner's peak left in a box would add a second one.
        EXPECT_EQ(enclosed(p), std::vector<std::string>{f.name});
        ASSERT_GE(p->count, 1);
        EXPECT_STREQ(p->items[0].name, "?");
        EXPECT_STREQ(p->author, user_name());
        EXPECT_NE(std::string(p->description).find("_1_1"), std::string::npos) << p->description;
    }
    EXPECT_NE(stdout_.find("\n\nLooking for:  A1, at same position:  A2\n-----"), std::string::npos) << stdout_;
    EXPECT_NE(stdout_.find("Looking for:  B2, at same position:  B1 B3\n"), std::string::npos) << stdout_;
    // The confirmed sizes, the ordered noise area and the record of the run.
    char path[kSessionPathSize];
    ASSERT_EQ(session_file_path(path, sizeof path, "autopat_2d.txt"), 0);
    EXPECT_EQ(read_file(path), "2.000000 0.050000 2.000000 0.050000 2.000000 0.050000\n");
    ASSERT_EQ(session_file_path(path, sizeof path, "autopat.txt"), 0);
    // store() saved the noise area as 9.0 to 9.8; the record ends with both pairs exchanged.
    EXPECT_EQ(read_file(path), "0.000000 0.000000 2.000000 0.050000 2.000000 0.050000 2.000000 0.050000 "
                               "2.000000 0.050000 2.000000 0.050000 " +
                                   input + " 9.800000 9.000000 9.800000 9.000000\n");
    combichem_parameter p;
    combichem_parameter_load(&p);
    EXPECT_FLOAT_EQ(p.noise_left, 9.8f);
    EXPECT_FLOAT_EQ(p.noise_top, 9.0f);

    // Again: the question, No leaves the pool as it is; Yes replaces it.
    Pattern* before = pool("A1");
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    EXPECT_EQ(define(), -1);
    EXPECT_EQ(pool("A1"), before);
    EXPECT_EQ(pattern_pool_count(), 5);
    EXPECT_EQ(shown().back().text, "Patterns already defined. Do you want to overwrite");
    // The question comes before the form, so the answers are queued in this order. After No the
    // form does not appear, hence the single step above.
    plat::script_push(plat::step_answer(plat::BoxResult::Yes));
    plat::script_push(plat::step_click("OK"));
    EXPECT_EQ(define(), 0);
    EXPECT_EQ(pattern_pool_count(), 5);
    // Looked up again, because the pattern that "before" points to has been replaced.
    EXPECT_EQ(enclosed(pool("A1")), std::vector<std::string>{"A1"});
}

TEST_F(FragmentPatternsTest, OneDimensionalLibrary) {
    full_library(true);
    plat::script_push(plat::step_click("OK"));
    ASSERT_EQ(define(), 0);
    ASSERT_EQ(pattern_pool_count(), 5);
    for (const lib::Fragment& f : lib::kFragments) {
        SCOPED_TRACE(f.name);
        Pattern* p = pool(f.name);
        ASSERT_NE(p, nullptr);
        ASSERT_GE(p->count, 1);
        // B1 and A1 share their line at 2.0 ppm; otherwise each has its own.
        const std::vector<std::string> in = enclosed(p, true);
        EXPECT_NE(std::find(in.begin(), in.end(), f.name), in.end());
        EXPECT_FLOAT_EQ(p->items[0].w1_high, 1.0f);
        EXPECT_FLOAT_EQ(p->items[0].w1_low, 0.5f);
    }
    EXPECT_EQ(enclosed(pool("B2"), true), std::vector<std::string>{"B2"});
    char path[kSessionPathSize];
    ASSERT_EQ(session_file_path(path, sizeof path, "autopat_1d.txt"), 0);
    EXPECT_EQ(read_file(path), "0.050000 0.050000 0.050000\n");
}

TEST_F(FragmentPatternsTest, ThresholdAndCoOccurrence) {
    // A2's peak is missing from A2 B3: with "N" its partial pattern is empty.
    std::string text = "FRAGMENTS\nA1\nA2\nB1\nB2\nB3\nEND\nTHRESHOLD\n0 N 0 0 0\nEND\nFILELIST\n";
    for (const char* a : {"A1", "A2"})
        for (const char* b : {"B1", "B2", "B3"}) {
            std::vector<std::string> f = {b};
            // False only for A2 with B3: the code still names A2, but the spectrum holds no peak
            // of it.
            if (std::string(a) == "A1" || std::string(b) != "B3") f.emplace_back(a);
            text += compound(std::string(a) + b, f) + " " + a + " " + b + "\n";
        }
    store(text + "END\n");
    plat::script_push(plat::step_click("OK"));
    ASSERT_EQ(define(), 0);
    EXPECT_NE(stdout_.find("ATTENTION: pattern A2-A1 empty\n"), std::string::npos) << stdout_;
    // A1 is present in all three of its spectra, so the difference taken the other way round keeps
    // its peaks.
    EXPECT_EQ(stdout_.find("ATTENTION: pattern A1-A2 empty\n"), std::string::npos) << stdout_;
    // Without a partial pattern A2 comes from what its compounds share.
    ASSERT_NE(pool("A2"), nullptr);
    EXPECT_EQ(enclosed(pool("A2")), std::vector<std::string>{"A2"});

    // Compounds without partners whose fragments always come together:
    // nothing beyond the companion is left, each gets an empty pattern.
    pattern_pool_clear();
    // The two codes differ in both words, so neither is a partner of the other, and A1 always
    // comes with B1 as A2 does with B2.
    store("FRAGMENTS\nA1\nA2\nB1\nB2\nEND\nFILELIST\n" + compound("c1", {"A1", "B1"}) + " A1 B1\n" +
          compound("c2", {"A2", "B2"}) + " A2 B2\nEND\n");
    plat::script_push(plat::step_click("OK"));
    ASSERT_EQ(define(), 0);
    EXPECT_NE(stdout_.find("ATTENTION: pattern empty, dummy added\n"), std::string::npos) << stdout_;
    for (const char* name : {"A1", "A2", "B1", "B2"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(pool(name), nullptr);
        EXPECT_EQ(pool(name)->count, 0);
        EXPECT_STREQ(pool(name)->author, user_name());
    }
}

TEST_F(FragmentPatternsTest, CorePatternKeepsPeaksOfATenthOfTheSpectra) {
    // The core fragment is a word of every code; one compound has a stray peak.
    auto library = [this](int copies) {
        std::string text = "FRAGMENTS\nA1\nA2\nB1\nB2\nB3\ncore\nEND\nFILELIST\n";
        int n = 0;
        for (int k = 0; k < copies; ++k)
            for (const char* a : {"A1", "A2"})
                for (const char* b : {"B1", "B2", "B3"}) {
                    // The break leaves just the innermost loop. That is enough, because n stays at
                    // copies and the outer loops then run through without adding anything.
                    if (n == copies) break;
                    std::vector<vexa_demo::Peak2d> extra;
                    if (n == 0) extra.push_back({8.0, 3.5, 1.0e5});
                    // The running number gives each repeat of a combination its own folder;
                    // otherwise the spectra would overwrite one another.
                    const std::string name = std::string(a) + b + "_" + std::to_string(n++);
                    text += compound(name, {a, b}, false, extra) + " " + a + " " + b + " core\n";
                }
        return store(text + "END\n");
    };
    auto core_holds_stray = [this] {
        Pattern* core = pool("core");
        if (!core) return false;
        for (int k = 0; k < core->count; ++k) {
            const PatternItem& it = core->items[static_cast<std::size_t>(k)];
            // The box has to contain 8.0 in w1; in w2 it may miss 3.5 by up to 0.08, about two
            // points.
            if (it.w1_high >= 8.0f && it.w1_low <= 8.0f && it.w2_high >= 3.42f && it.w2_low <= 3.58f) return true;
        }
        return false;
    };
    // A tenth of 9 spectra is 0.9, so the one spectrum with the stray peak is enough to keep it.
    library(9);
    plat::script_push(plat::step_click("OK"));
    ASSERT_EQ(define(), 0);
    ASSERT_NE(pool("core"), nullptr);
    EXPECT_TRUE(core_holds_stray());
    // The core pattern keeps no item of a fragment pattern.
    EXPECT_EQ(enclosed(pool("core")), std::vector<std::string>{});
    EXPECT_STREQ(pool("core")->items[0].name, "?");

    // With the old patterns still in the pool, the second run would ask about overwriting first,
    // and the queued OK would not fit.
    pattern_pool_clear();
    fs::remove_all(dir_.file("lib"));
    // A tenth of 25 is 2.5, more than the single spectrum with the stray peak, so the peak drops
    // out.
    library(25);
    plat::script_push(plat::step_click("OK"));
    ASSERT_EQ(define(), 0);
    EXPECT_FALSE(core_holds_stray());
}

TEST_F(FragmentPatternsTest, CorePickFailureKeepsTheFragmentPatterns) {
    // The compound of the core alone is picked only for the core pattern.
    const std::string bare = compound("bare", {});
    full_library(false, "FRAGMENTS\nA1\nA2\nB1\nB2\nB3\ncore\nEND\n", " core");
    std::string text = read_file(dir_.file("lib.txt"));
    // rfind, because the fragment list has an END of its own; the line must go in before the one
    // that closes the file list.
    text.insert(text.rfind("END"), bare + " core\n");
    store(text);
    // Removed only after the input names it, so the run meets an entry it can't open.
    fs::remove(bare);
    plat::script_push(plat::step_click("OK"));
    for (int k = 0; k < 3; ++k) plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    // The run still succeeds: the five fragment patterns stay, and only core is absent.
    ASSERT_EQ(define(), 0);
    EXPECT_EQ(pattern_pool_count(), 5);
    EXPECT_EQ(pool("core"), nullptr);
    ASSERT_GE(shown().size(), 2u);
    EXPECT_EQ(shown()[shown().size() - 2].text, "Can't open " + bare + " for auto peak picking");
    EXPECT_EQ(shown().back().text, "find_core: peak picking failed");
}

TEST_F(FragmentPatternsTest, StopsLeaveThePoolUnchanged) {
    // This pattern is not named like a fragment, and the runs below queue no answer to the
    // overwrite question although the pool is not empty.
    pattern_pool_add(lib::make_pattern("other", {lib::box_at(1, 1)}));
    auto only_other = [this] {
        EXPECT_EQ(pattern_pool_count(), 1);
        EXPECT_NE(pool("other"), nullptr);
    };
    // Mixed dimensions.
    store("FRAGMENTS\nA1\nEND\nFILELIST\n" + compound("c1", {"A1"}) + " A1\n" + compound("c2", {"A1"}, true) +
          " A1\nEND\n");
    // This stop comes ahead of the form, so the error box is the only dialog answered.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(define(), -1);
    EXPECT_EQ(shown().back().text, "Error in Zanthe input file");
    only_other();
    // Cancel of the form.
    full_library();
    plat::script_push(plat::step_click("Cancel"));
    EXPECT_EQ(define(), -1);
    only_other();
    // A fragment used in no code: No stops, Yes drops it.
    full_library(false, "FRAGMENTS\nA1\nX9\nA2\nB1\nB2\nB3\nEND\n");
    plat::script_push(plat::step_click("OK"));
    plat::script_push(plat::step_answer(plat::BoxResult::No));
    EXPECT_EQ(define(), -1);
    EXPECT_EQ(shown().back().text, "Warning: fragment from fragment list not found in struct codes\nContinue?");
    only_other();
    // A reference spectrum that is not one of the input's.
    full_library(false, "FRAGMENTS\nA1 ref=/no/such/2rr\nA2\nB1\nB2\nB3\nEND\n");
    plat::script_push(plat::step_click("OK"));
    EXPECT_EQ(define(), -1);
    only_other();
    // An empty input name.
    std::string empty;
    // Called directly, because define() always passes lib.txt.
    EXPECT_EQ(combichem_define_patterns(nullptr, &empty), -1);
}

}  // namespace
