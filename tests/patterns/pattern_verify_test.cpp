// 2D pattern verification: box classes and the tagged result file, the
// auxiliary patterns, the settings form and a run on a stored spectrum.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_seg_int.h"
#include "data/shared_records.h"
#include "peaks/deconvolution_fixture.h"
#include "display/window_lib.h"
#include "forms/form_layout_check.h"
#include "forms/forms_fixture.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "patterns/pattern_verify.h"
#include "patterns/patterns_register.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"
#include "vuvod/exclusion_lib.h"

namespace {

using forms_test::push;
using forms_test::set_text;
using form_layout::cancel;
using form_layout::ok;
using form_layout::pick;

// Writes regions as a plain exclusion file; its path.
std::string pv_exclusion_file(const std::string& path, const std::vector<ExclusionRegion>& regions) {
    // Each line holds a region's four numbers in array order: left, right, bottom, top, that is w2
    // high, w2 low, w1 high, w1 low. Pattern boxes use the other order, w1 before w2. The six
    // decimals of %f round the values slightly, so callers should not place a region edge exactly
    // on a box corner.
    std::FILE* f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    for (const ExclusionRegion& r : regions) std::fprintf(f, "%f %f %f %f\n", r.v[0], r.v[1], r.v[2], r.v[3]);
    std::fclose(f);
    return path;
}

// A step that sees the region editor open.
plat::ScriptStep pv_editor_seen(int* opened) {
    // The step looks at the dialog and does not answer it, so the script needs a further step to
    // close the editor. The counter shows that the step really ran; it is captured as a pointer
    // and must outlive the script.
    return forms_test::check([opened](DialogRecord* d) {
        EXPECT_EQ(forms_test::title(d), "Edit exclusions");
        ++*opened;
    });
}

// Builds a 2D pattern from (item name, box) pairs, each box given as w1 high, w1 low, w2 high, w2
// low. The items keep the order of the list, so tests can address them by index. The result is a
// raw pointer: callers either wrap it in a PatternPtr or hand it to the pattern pool.
Pattern* pv_pattern(const char* name, const std::vector<std::pair<std::string, std::vector<float>>>& boxes) {
    Pattern* p = pattern_new(nullptr);
    str_copy_n(p->name, name, sizeof p->name);
    p->dim = 2;
    for (const auto& [item, box] : boxes) pattern_add_item(p, box, item.c_str());
    return p;
}

// The file without its DATE, USER and HOST lines.
std::string pv_stable_text(const std::string& path) {
    // These three header lines depend on the time, the account and the machine, so they would
    // break an exact comparison. rfind with position 0 matches at the start of a line only. Every
    // kept line gets a newline, even a last line that had none in the file.
    std::istringstream in(vexa_test::read_file(path));
    std::string out, line;
    while (std::getline(in, line))
        if (line.rfind("! DATE", 0) != 0 && line.rfind("! USER", 0) != 0 && line.rfind("! HOST", 0) != 0)
            out += line + "\n";
    return out;
}

// The lines of a tagged block ("" lines excluded).
std::vector<std::string> pv_block(const std::string& text, const std::string& tag) {
    std::vector<std::string> out;
    // The tag must fill a whole line, which keeps header lines such as "! exclusion file" and
    // longer tags from matching. The added 2 skips the newlines on both sides of the tag. A
    // missing block and a block without lines both give an empty vector, so tests that care about
    // the difference search the text for the tag itself.
    const std::size_t at = text.find("\n" + tag + "\n");
    if (at == std::string::npos) return out;
    std::istringstream in(text.substr(at + tag.size() + 2));
    std::string line;
    while (std::getline(in, line) && line != "END") out.push_back(line);
    return out;
}

class PatternVerifyTest : public forms_test::FormsTest {
protected:
    // The pattern pool is shared by all tests of the process. Clearing it here, after the base
    // set-up, makes pool counts and indices start from zero whatever ran before.
    void SetUp() override {
        forms_test::FormsTest::SetUp();
        patterns_register();
        pattern_pool_clear();
    }
    void TearDown() override {
        // Displayed objects may hold pointers to patterns of the pool, as the auxiliary pattern
        // test sets up. The viewer root therefore goes first, then the pool, and the base fixture
        // last.
        clear_viewer_root();
        pattern_pool_clear();
        forms_test::FormsTest::TearDown();
    }

    // The verification case: an HSQC's kept peaks against four boxes with
    // one exclusion region.
    VerificationInput case_input() const {
        VerificationInput in;
        in.spectrum_path = "/d/exp/1/pdata/1/2rr";
        // The input keeps a plain pointer to the fixture's string, so result_ must not change or
        // go away while the input is in use.
        in.result_file = result_.c_str();
        in.exclusion_file = "solvent.excl";
        in.molecule = "/d/exp/1/pdata/1/aspirin.mol";
        in.description = "exp_1_1";
        in.block.noise_left = 2.0f, in.block.noise_right = 0.0f;
        in.block.noise_bottom = 120.0f, in.block.noise_top = 100.0f, in.block.noise_factor = 5.0f;
        in.exclusions = {ExclusionRegion{{4.9f, 4.7f, 80.0f, 60.0f}}};
        // Each peak is w1, w2 and its intensity relative to the largest, so 0.8 is printed as
        // 80.000%. The first lies in boxes A and B, the second in B alone. The fourth has w1 =
        // 60.0, exactly the lower edge of C, and the third is far from every box.
        in.peaks = {{50.0f, 3.50f, 1.0}, {51.0f, 3.55f, 0.8}, {30.0f, 1.20f, 0.6}, {60.0f, 2.00f, 0.4}};
        return in;
    }
    static Pattern* case_pattern() {
        return pv_pattern("hsqc", {{"A", {50.5f, 49.5f, 3.52f, 3.48f}},
                                   {"B", {52.0f, 49.0f, 3.6f, 3.4f}},
                                   {"C", {61.0f, 60.0f, 2.1f, 1.9f}},
                                   {"D", {65.0f, 62.0f, 4.8f, 4.5f}}});
    }
    // Runs the assignment into the result file; the file's stable text.
    std::string run(const VerificationInput& in, Pattern* p, Pattern** peaks = nullptr,
                    Pattern** exclusions = nullptr) {
        // The file is opened with "w", so a second run in the same test replaces the first result.
        // It has to be closed before it is read back, or buffered output could be missing from the
        // text. Leaving peaks and exclusions null asks for no auxiliary patterns.
        std::FILE* f = std::fopen(result_.c_str(), "w");
        EXPECT_NE(f, nullptr);
        EXPECT_EQ(verify_pattern_peaks(f, in, p, peaks, exclusions), 0);
        std::fclose(f);
        return pv_stable_text(result_);
    }

    // dir_ belongs to the base fixture, which is constructed before this member, so it can be used
    // in the initialiser.
    std::string result_ = dir_.file("pattern_verification.txt");
};

// A peak counts in each box that holds it: A sums 1.0 and B sums 1.0 + 0.8 = 1.8. Integrals are
// scaled to the largest box, so B is 100 and A is 1.0 / 1.8 = 55.55556. The fourth peak sits on
// the edge of C, which is not inside, so C stays empty and that peak is listed as outside. D has a
// corner in the exclusion region; it gets its own block and is left out of the count of empty
// boxes.
TEST_F(PatternVerifyTest, CaseGivesClassesColoursAndTheTaggedFile) {
    PatternPtr p(case_pattern());
    const std::string text = run(case_input(), p.get());
    const std::string expected =
        "! TITLE = pattern verification\n"
        "! FILE  = " + result_ + "\n"
        "!\n"
        "! pattern        = hsqc\n"
        "! spectrum       = /d/exp/1/pdata/1/2rr\n"
        "! molecule       = /d/exp/1/pdata/1/aspirin.mol\n"
        "! exclusion file = solvent.excl\n"
        "\n"
        "number of empty pattern regions        : 1\n"
        "\n"
        "peaks located in named areas\n"
        "w1 = 50.000, w2 =  3.500, int = 100.000 A \n"
        "w1 = 50.000, w2 =  3.500, int = 100.000 B \n"
        "w1 = 51.000, w2 =  3.550, int = 80.000 B \n"
        "\n"
        "\n"
        "empty pattern regions\n"
        "61.000 60.000 2.100  1.900 : integral: 0.000   C\n"
        "\n"
        "number of peaks outside pattern regions: 2\n"
        "\n"
        "\n"
        "The following peaks are not in the defined regions:\n"
        "30.000, 1.200 ppm, intensity: 60.000%\n"
        "60.000, 2.000 ppm, intensity: 40.000%\n"
        "\n"
        "VERIFIED_PATTERN_ITEMS\n"
        "BOTTOM=50.50000 TOP=49.50000 LEFT=3.52000 RIGHT=3.48000 INTEGRAL=55.55556 NAME=\"A\"\n"
        "BOTTOM=52.00000 TOP=49.00000 LEFT=3.60000 RIGHT=3.40000 INTEGRAL=100.00000 NAME=\"B\"\n"
        "END\n"
        "\n"
        "EMPTY_PATTERN_ITEMS\n"
        "BOTTOM=61.00000 TOP=60.00000 LEFT=2.10000 RIGHT=1.90000 INTEGRAL=0.00000 NAME=\"C\"\n"
        "END\n"
        "\n"
        "EXCLUDED_PATTERN_ITEMS\n"
        "BOTTOM=65.00000 TOP=62.00000 LEFT=4.80000 RIGHT=4.50000 NAME=\"D\"\n"
        "END\n"
        "\n"
        "PEAKS_INSIDE_PATTERN\n"
        "W1=50.00000 W2=3.50000 INTEGRAL=100.00000 NAME=A\n"
        "W1=50.00000 W2=3.50000 INTEGRAL=100.00000 NAME=B\n"
        "W1=51.00000 W2=3.55000 INTEGRAL=80.00000 NAME=B\n"
        "END\n"
        "\n"
        "PEAKS_OUTSIDE_PATTERN\n"
        "W1=30.00000 W2=1.20000 INTEGRAL=60.00000\n"
        "W1=60.00000 W2=2.00000 INTEGRAL=40.00000\n"
        "END\n"
        "\n"
        "EXCLUSIONS\n"
        "BOTTOM=80.00000 TOP=60.00000 LEFT=4.90000 RIGHT=4.70000\n"
        "END\n"
        "\n"
        "NOISE\n"
        "BOTTOM=120.00000 TOP=100.00000 LEFT=2.00000 RIGHT=0.00000 NOISE_FACTOR=5.0\n"
        "END\n"
        "\n";
    EXPECT_EQ(text, expected);
    // The classes are also written back into the pattern as item colours, in item order A, B, C,
    // D. The caller's pattern is therefore changed by the run.
    const std::vector<int> colours = {p->items[0].colour, p->items[1].colour, p->items[2].colour, p->items[3].colour};
    EXPECT_EQ(colours, (std::vector<int>{kVerifyColourVerified, kVerifyColourVerified, kVerifyColourEmpty,
                                         kVerifyColourExcluded}));
}

// Optional parts vanish completely instead of appearing with an empty value. Without its region D
// is classified like any other box: no peak falls into it, so the empty count rises from 1 to 2.
TEST_F(PatternVerifyTest, WithoutExclusionsOrMoleculeTheirLinesAndBlocksAreLeftOut) {
    PatternPtr p(case_pattern());
    VerificationInput in = case_input();
    in.exclusions.clear();
    in.molecule = nullptr;
    const std::string text = run(in, p.get());
    EXPECT_EQ(text.find("! exclusion file"), std::string::npos);
    EXPECT_EQ(text.find("! molecule"), std::string::npos);
    EXPECT_EQ(text.find("\nEXCLUSIONS\n"), std::string::npos);
    EXPECT_EQ(text.find("\nEXCLUDED_PATTERN_ITEMS\n"), std::string::npos);
    // D is now an empty box.
    EXPECT_EQ(pv_block(text, "EMPTY_PATTERN_ITEMS").size(), 2u);
    EXPECT_NE(text.find("number of empty pattern regions        : 2\n"), std::string::npos);
    // No peak outside: no list and no block.
    in.peaks.resize(2);
    // The same pattern is assigned a second time, now with just the first two peaks, and both lie
    // in B. The searched text also fixes the layout: one blank line after the zero count and then
    // the next block, with no peak list in between.
    const std::string inside_only = run(in, p.get());
    EXPECT_NE(inside_only.find("number of peaks outside pattern regions: 0\n\nVERIFIED"), std::string::npos);
    EXPECT_EQ(inside_only.find("PEAKS_OUTSIDE_PATTERN"), std::string::npos);
}

TEST_F(PatternVerifyTest, ExclusionNeedsACornerStrictlyInside) {
    // The region is left, right, bottom, top, whereas the boxes below start with w1. In box order
    // this region reads {80, 60, 4.9, 4.7}, so a corner counts when 60 < w1 < 80 and 4.7 < w2 <
    // 4.9.
    const ExclusionRegion region{{4.9f, 4.7f, 80.0f, 60.0f}};
    struct Case {
        std::vector<float> box;  // w1 high, w1 low, w2 high, w2 low
        int excluded;
    };
    const std::vector<Case> cases = {
        {{65.0f, 62.0f, 4.8f, 4.5f}, 1},   // corner (62, 4.8) inside
        {{85.0f, 75.0f, 5.0f, 4.8f}, 1},   // corner (75, 4.8) inside
        {{65.0f, 62.0f, 4.7f, 4.5f}, 0},   // corner on the right edge
        {{80.0f, 70.0f, 5.0f, 4.9f}, 0},   // corners on the bottom and left edges
        {{90.0f, 50.0f, 5.5f, 4.0f}, 0},   // box around the region: no corner inside
    };
    // The third box touches the region with w2 = 4.7 and the fourth with w2 = 4.9 and w1 = 80;
    // equality does not count as inside. The last box encloses the region, yet its corners lie at
    // w1 90 or 50 and w2 5.5 or 4.0, so it is not excluded even though the two overlap.
    for (const Case& c : cases) {
        PatternPtr p(pv_pattern("x", {{"", c.box}}));
        EXPECT_EQ(pattern_item_excluded(p->items[0], &region, 1), c.excluded) << c.box[0] << " " << c.box[2];
    }
    PatternPtr p(pv_pattern("x", {{"", {65.0f, 62.0f, 4.8f, 4.5f}}}));
    // This box is excluded when the region counts, as in the first case. With a count of 0 the
    // region pointer is given but must have no effect.
    EXPECT_EQ(pattern_item_excluded(p->items[0], &region, 0), 0);
}

TEST_F(PatternVerifyTest, AuxiliaryPatternsReplaceThoseOfTheirNamesInThePool) {
    // The order of adding matters below: index 0 is the old "peaks", 1 the old "exclusions" and 2
    // "keep". The pool receives the raw pointers, so they must not be wrapped in a PatternPtr as
    // well.
    ASSERT_EQ(pattern_pool_add(pv_pattern("peaks", {{"old", {1, 0, 1, 0}}})), 1);
    ASSERT_EQ(pattern_pool_add(pv_pattern("exclusions", {{"old", {1, 0, 1, 0}}})), 1);
    ASSERT_EQ(pattern_pool_add(pv_pattern("keep", {{"k", {1, 0, 1, 0}}})), 1);
    // A displayed list holding the old "peaks" loses it before it is freed.
    ViewerRoot* root = get_viewer_root();
    root->state = new_viewer_state();
    ViewerObject* o = append_object(root->state.get(), kKind2D);
    ASSERT_NE(o, nullptr);
    o->patterns.push_back(pattern_pool_list()[0]);
    o->patterns.push_back(pattern_pool_list()[2]);

    PatternPtr p(case_pattern());
    Pattern* peaks = nullptr;
    Pattern* exclusions = nullptr;
    // Passing the two output pointers is what makes the run build the auxiliary patterns and put
    // them into the pool. p itself stays outside the pool and is owned by the test.
    run(case_input(), p.get(), &peaks, &exclusions);
    ASSERT_NE(peaks, nullptr);
    ASSERT_NE(exclusions, nullptr);
    // Only the pointer to the replaced pattern may leave the displayed list. A stale entry would
    // point to a freed pattern, and the new "peaks" is not put in its place.
    ASSERT_EQ(o->patterns.size(), 1u);
    EXPECT_STREQ(o->patterns[0]->name, "keep");

    std::vector<std::string> names;
    for (int k = 0; k < pattern_pool_count(); ++k) names.emplace_back(pattern_pool_list()[k]->name);
    // The old entries are removed and the new ones appended, so "keep" moves to the front. Pool
    // indices taken before a run do not hold after it.
    EXPECT_EQ(names, (std::vector<std::string>{"keep", "peaks", "exclusions"}));

    // Boxes of w1 +- 0.5 and w2 +- 0.05 around P3 and P5.
    ASSERT_EQ(peaks->count, 2);
    EXPECT_EQ(peaks->dim, 2);
    EXPECT_STREQ(peaks->description, "exp_1_1");
    const PatternItem& b3 = peaks->items[0];
    const PatternItem& b5 = peaks->items[1];
    const float got[8] = {b3.w1_high, b3.w1_low, b3.w2_high, b3.w2_low, b5.w1_high, b5.w1_low, b5.w2_high, b5.w2_low};
    const float want[8] = {30.5f, 29.5f, 1.25f, 1.15f, 60.5f, 59.5f, 2.05f, 1.95f};
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(got[k], want[k], 1e-5) << k;
    EXPECT_EQ(b3.colour, gr_foreground_colour());

    ASSERT_EQ(exclusions->count, 1);
    const PatternItem& e = exclusions->items[0];
    // The region's numbers change places from left, right, bottom, top to w1 high, w1 low, w2
    // high, w2 low. They are not computed with, so they are compared exactly.
    EXPECT_EQ(std::vector<float>({e.w1_high, e.w1_low, e.w2_high, e.w2_low}),
              std::vector<float>({80.0f, 60.0f, 4.9f, 4.7f}));
    EXPECT_EQ(e.colour, kVerifyColourExcluded);
    EXPECT_STREQ(exclusions->author, user_name());
}

TEST_F(PatternVerifyTest, KeptPeaksAreAboveATenthOfTheLargestVolumeInPpm) {
    SpectrumHeader h{};
    fb_init_2d_plain(&h, nullptr, 0, 256, 512, 0.0f, 160.0f, 0.0f, 10.0f);
    h.DataTypeCode = kDataNmr;
    std::vector<PeakRecord> picked(5);
    // The threshold is a tenth of 100, and a volume of exactly 10 is dropped together with 5. The
    // negative volume is judged by its size and keeps its sign, giving -0.8.
    const double volumes[] = {100.0, -80.0, 60.0, 5.0, 10.0};
    for (int k = 0; k < 5; ++k) {
        picked[k].w1 = 10.0f + 20.0f * k;
        picked[k].w2 = 30.5f + 40.0f * k;
        picked[k].volume = volumes[k];
    }
    const std::vector<VerifyPeak> kept = verification_kept_peaks(&h, picked);
    ASSERT_EQ(kept.size(), 3u);
    const std::vector<double> relative = {kept[0].relative, kept[1].relative, kept[2].relative};
    EXPECT_EQ(relative, (std::vector<double>{1.0, -0.8, 0.6}));
    float w1 = 0.0f, w2 = 0.0f;
    // The kept positions come from the same conversion as used here, axis 1 for w1 and axis 2 for
    // w2, so exact equality is expected. The third kept peak is also the third picked one, since
    // the input order is preserved.
    unit_point_to_value(&h, 1, picked[2].w1, &w1);
    unit_point_to_value(&h, 2, picked[2].w2, &w2);
    EXPECT_EQ(kept[2].w1, w1);
    EXPECT_EQ(kept[2].w2, w2);
    // An empty list has no largest volume to scale by and must simply give an empty result.
    EXPECT_TRUE(verification_kept_peaks(&h, {}).empty());
}

// --- settings ------------------------------------------------------------------------------

class VerificationSettingsTest : public PatternVerifyTest {
protected:
    // The -1 values cannot be confused with the expected results, so a value the call leaves unset
    // shows up in the comparison.
    struct Out {
        int mode = -1, exclusion_mode = -1, location = -1;
        char exclusion_file[192] = "";
        char molecule[192] = "";
        char pattern_file[192] = "";
        IntegrationParams block{};
        double t1 = -1, t2 = -1, w1 = -1, w2 = -1;
    };
    // All values asked (the command's call).
    int all(Out* o) {
        return verification_settings(&o->mode, o->exclusion_file, &o->block, &o->exclusion_mode, &o->t1, &o->t2,
                                     &o->w1, &o->w2, &o->location, o->molecule, o->pattern_file);
    }
    // The verification's own call: no mode, location, files or w1.
    int least(Out* o) {
        // A null or empty argument means that the value is not asked. That also changes the form:
        // rows that are not asked are missing, so field numbers in a script fit one kind of call
        // only.
        return verification_settings(nullptr, o->exclusion_file, &o->block, &o->exclusion_mode, &o->t1, &o->t2,
                                     nullptr, &o->w2, nullptr, {}, {});
    }
    static std::string session(const char* name) {
        char path[kSessionPathSize];
        session_file_path(path, sizeof path, name);
        return path;
    }
};

// Accepting the form untouched returns the defaults and stores them. In these settings formats %f
// belongs to a float and %F to a double, so the pointers passed to settings_load have to match.
// Starting t at -1 makes sure that the zeros come from the store.
TEST_F(VerificationSettingsTest, DefaultsAndThresholdsStoredAsZero) {
    Out o;
    push({ok()});
    ASSERT_EQ(all(&o), 0);
    EXPECT_EQ(std::vector<float>({o.block.noise_left, o.block.noise_right, o.block.noise_bottom, o.block.noise_top,
                                  o.block.noise_factor}),
              std::vector<float>({2.0f, 0.0f, 120.0f, 100.0f, 5.0f}));
    EXPECT_EQ(std::vector<double>({o.t1, o.t2, o.w1, o.w2}), std::vector<double>({0.0, 0.0, 50.0, 20.0}));
    EXPECT_EQ(o.mode, 0);
    EXPECT_EQ(o.exclusion_mode, 0);
    EXPECT_EQ(o.location, 1);
    EXPECT_STREQ(o.molecule, "molecule.mol");
    EXPECT_STREQ(o.pattern_file, "pattern.txt");
    EXPECT_EQ(std::string(o.exclusion_file), session(kVerifyExclusionFile));

    float v[5];
    double t[2] = {-1, -1};
    int mode = -1;
    ASSERT_EQ(settings_load(kVerifyKeySettings, "%f %f %f %f %f %F %F %d", &v[0], &v[1], &v[2], &v[3], &v[4], &t[0],
                            &t[1], &mode),
              0);
    EXPECT_EQ(std::vector<double>({t[0], t[1]}), std::vector<double>({0.0, 0.0}));
    double c[2];
    ASSERT_EQ(settings_load(kVerifyKeyCoupling, "%F %F", &c[0], &c[1]), 0);
    EXPECT_EQ(std::vector<double>({c[0], c[1]}), std::vector<double>({50.0, 20.0}));

    // Cancel gives -1.
    push({cancel()});
    EXPECT_EQ(all(&o), -1);
}

TEST_F(VerificationSettingsTest, ANoiseRegionEnteredBackwardsIsStoredAndUsedSwapped) {
    // Stored beforehand, so the form starts from 12 and 7 instead of the defaults 50 and 20.
    ASSERT_EQ(settings_save(kVerifyKeyCoupling, "%F %F", 12.0, 7.0), 0);
    Out o;
    // Fields without method and structure: 1 left, 2 right, 3 bottom, 4 top.
    push({set_text(1, "0.5"), set_text(2, "3"), set_text(3, "100"), set_text(4, "120"), ok()});
    ASSERT_EQ(least(&o), 0);
    EXPECT_EQ(std::vector<float>({o.block.noise_left, o.block.noise_right, o.block.noise_bottom, o.block.noise_top}),
              std::vector<float>({3.0f, 0.5f, 120.0f, 100.0f}));
    EXPECT_EQ(o.w2, 7.0);
    float v[5];
    double t[2];
    int mode = 0;
    ASSERT_EQ(settings_load(kVerifyKeySettings, "%f %f %f %f %f %F %F %d", &v[0], &v[1], &v[2], &v[3], &v[4], &t[0],
                            &t[1], &mode),
              0);
    EXPECT_EQ(std::vector<float>({v[0], v[1], v[2], v[3]}), std::vector<float>({3.0f, 0.5f, 120.0f, 100.0f}));
    // Coupling w1 was not asked: its stored value stays.
    double c[2];
    ASSERT_EQ(settings_load(kVerifyKeyCoupling, "%F %F", &c[0], &c[1]), 0);
    EXPECT_EQ(std::vector<double>({c[0], c[1]}), std::vector<double>({12.0, 7.0}));
}

TEST_F(VerificationSettingsTest, EditedExclusionsGoToTheSessionFileAndTheModeBecomesTwo) {
    // The last regions (the editor starts from them) hold one region.
    ExclusionRegion last[kExclusionSlots] = {};
    // Slot 0 stays all zero on purpose. The session file read below has a single line, which shows
    // that unused slots are not written out.
    last[1] = ExclusionRegion{{4.9f, 4.7f, 80.0f, 60.0f}};
    ASSERT_EQ(exclusions_save_last(last), 0);
    Out o;
    int editor = 0;
    // The script follows the order of the dialogs: the choice in field 10, OK for the form, then
    // the look at the editor and its own OK. The picked entry is 1, but the mode handed back is 2,
    // and the file name points to the session copy of the edited regions.
    push({pick(10, 1), ok(), pv_editor_seen(&editor), ok()});
    ASSERT_EQ(least(&o), 0);
    EXPECT_EQ(editor, 1);
    EXPECT_EQ(vexa_test::read_file(session(kVerifyExclusionFile)), "4.900000 4.700000 80.000000 60.000000\n");
    EXPECT_EQ(o.exclusion_mode, 2);
    EXPECT_EQ(std::string(o.exclusion_file), session(kVerifyExclusionFile));
}

// --- a run on a stored spectrum ------------------------------------------------------------

std::vector<std::string> g_progress;
// The observer is a plain function pointer and cannot carry state, so the calls are collected in a
// global list that SetUp clears. A null text becomes an empty string, which is why a closing call
// appears as " 2/2" with a leading blank.
void pv_progress(const char* text, int i, int n) {
    g_progress.push_back(std::string(text ? text : "") + " " + std::to_string(i) + "/" + std::to_string(n));
}

// Adds a real data set on disk to the pattern fixture, so that verify_pattern_2d can read, pick
// and assign by itself. The expected positions are derived from the header of the written file,
// and each progress call is recorded.
class VerifySpectrumTest : public PatternVerifyTest {
protected:
    void SetUp() override {
        PatternVerifyTest::SetUp();
        g_progress.clear();
        show_progress_observer_set(&pv_progress);
        // 128 x 128 points over 10 .. 0 ppm on both axes: a strong peak, a
        // weaker one and a tiny one.
        const std::vector<std::int32_t> m = decon_test::gauss_matrix(
            128, 128, {{40, 90, 4.0e6, 1.5, 1.5}, {100, 30, 2.0e6, 1.5, 1.5}, {20, 20, 1.0e5, 1.5, 1.5}}, 50.0);
        // write_matrix also fills header_, which ppm_at needs, so the positions can be computed
        // only after this call. All three peaks have the same widths, so volumes go with heights:
        // the tiny one reaches 1.0e5 / 4.0e6 = 0.025 of the strongest and falls below the tenth
        // that is needed.
        path_ = decon_test::write_matrix(dir_.path() + "/hsqc", 128, 128, m, 400.0, 0, &header_);
        ASSERT_FALSE(path_.empty());
        strong_ = ppm_at(40, 90);
        weak_ = ppm_at(100, 30);
    }
    void TearDown() override {
        // The observer is process-wide and would otherwise keep recording during later tests.
        show_progress_observer_set(nullptr);
        PatternVerifyTest::TearDown();
    }
    std::pair<float, float> ppm_at(float row, float col) {
        float w1 = 0.0f, w2 = 0.0f;
        unit_point_to_value(&header_, 1, row, &w1);
        unit_point_to_value(&header_, 2, col, &w2);
        return {w1, w2};
    }
    // A box of +- d ppm around a position.
    static std::vector<float> box(std::pair<float, float> at, float d) {
        return {at.first + d, at.first - d, at.second + d, at.second - d};
    }
    IntegrationParams noise() const {
        IntegrationParams b{};
        // The region covers w2 9.8 to 8.5 and w1 5.8 to 4.5 ppm, roughly rows 54 to 70 and columns
        // 3 to 19 at 10 / 128 ppm a point. None of the three peak centres lies there.
        b.noise_left = 9.8f, b.noise_right = 8.5f, b.noise_bottom = 5.8f, b.noise_top = 4.5f, b.noise_factor = 5.0f;
        return b;
    }
    SpectrumHeader header_{};
    std::string path_;
    std::pair<float, float> strong_, weak_;
};

TEST_F(VerifySpectrumTest, PicksAssignsAndWritesTheResultFile) {
    // X surrounds the strong peak by 0.3 ppm, just under four points on each side. Y covers w1 8.5
    // to 7.5 and w2 5.5 to 4.5, where no peak was placed, so it must come out empty.
    PatternPtr p(pv_pattern("expected", {{"X", box(strong_, 0.3f)}, {"Y", {8.5f, 7.5f, 5.5f, 4.5f}}}));
    const IntegrationParams b = noise();
    Pattern* peaks = nullptr;
    ASSERT_EQ(verify_pattern_2d(path_.c_str(), p.get(), &peaks, nullptr, result_.c_str(), &b, 0.0, 20.0, nullptr,
                                nullptr),
              0);
    const std::string text = pv_stable_text(result_);
    const std::vector<std::string> verified = pv_block(text, "VERIFIED_PATTERN_ITEMS");
    ASSERT_EQ(verified.size(), 1u) << text;
    EXPECT_NE(verified[0].find("INTEGRAL=100.00000 NAME=\"X\""), std::string::npos);
    EXPECT_EQ(pv_block(text, "EMPTY_PATTERN_ITEMS").size(), 1u);
    // The weaker peak lies outside; the tiny one takes no part.
    const std::vector<std::string> outside = pv_block(text, "PEAKS_OUTSIDE_PATTERN");
    ASSERT_EQ(outside.size(), 1u);
    float w1 = 0.0f, w2 = 0.0f;
    ASSERT_EQ(std::sscanf(outside[0].c_str(), "W1=%f W2=%f", &w1, &w2), 2) << outside[0];
    // The picked maximum need not match the nominal centre exactly; 0.2 ppm is about two and a
    // half points.
    EXPECT_NEAR(w1, weak_.first, 0.2);
    EXPECT_NEAR(w2, weak_.second, 0.2);
    EXPECT_EQ(text.find("! spectrum       = " + path_ + "\n") != std::string::npos ||
                  text.find("! spectrum = " + path_ + "\n") != std::string::npos,
              true)
        << text;
    EXPECT_NE(text.find("NOISE\nBOTTOM=5.80000 TOP=4.50000 LEFT=9.80000 RIGHT=8.50000 NOISE_FACTOR=5.0\n"),
              std::string::npos);
    ASSERT_NE(peaks, nullptr);
    EXPECT_EQ(peaks->count, 1);
    // Without an exclusion file no exclusion region is used.
    EXPECT_TRUE(pv_block(text, "EXCLUSIONS").empty());
    ASSERT_FALSE(g_progress.empty());
    // The total of 2 does not count boxes: the failure test has a pattern with one box and expects
    // the same numbers.
    EXPECT_EQ(g_progress.front(), "integrating pattern regions 0/2");
    EXPECT_EQ(g_progress.back(), " 2/2");
}

TEST_F(VerifySpectrumTest, AnExistingExclusionFileIsReadAndCounts) {
    // The region holds a corner of the box around the strong peak.
    const float w1 = strong_.first + 0.3f, w2 = strong_.second + 0.3f;
    const std::string excl = pv_exclusion_file(dir_.file("solvent.excl"),
                                               {ExclusionRegion{{w2 + 0.1f, w2 - 0.1f, w1 + 0.1f, w1 - 0.1f}}});
    // The last regions are not what the run reads.
    ExclusionRegion last[kExclusionSlots] = {};
    // A region in the far corner of the spectrum. If the run took it instead of the file, X would
    // be verified; if it took both, the EXCLUSIONS block would have two lines.
    last[0] = ExclusionRegion{{9.9f, 9.8f, 9.9f, 9.8f}};
    ASSERT_EQ(exclusions_save_last(last), 0);
    PatternPtr p(pv_pattern("expected", {{"X", box(strong_, 0.3f)}}));
    const IntegrationParams b = noise();
    ASSERT_EQ(verify_pattern_2d(path_.c_str(), p.get(), nullptr, nullptr, result_.c_str(), &b, 0.0, 20.0,
                                excl.c_str(), nullptr),
              0);
    const std::string text = pv_stable_text(result_);
    EXPECT_NE(text.find("exclusion file = " + excl + "\n"), std::string::npos);
    EXPECT_EQ(pv_block(text, "EXCLUDED_PATTERN_ITEMS").size(), 1u);
    EXPECT_EQ(pv_block(text, "EXCLUSIONS").size(), 1u);
    EXPECT_EQ(pv_block(text, "VERIFIED_PATTERN_ITEMS").size(), 0u);
}

TEST_F(VerifySpectrumTest, FailuresCloseTheProgressAndAnswerMinusOne) {
    PatternPtr p(pv_pattern("expected", {{"X", box(strong_, 0.3f)}}));
    const IntegrationParams b = noise();
    // Answers are queued in advance for the message boxes that the failing run may open.
    push({plat::step_answer(plat::BoxResult::Ok), plat::step_answer(plat::BoxResult::Ok)});
    const std::string missing = dir_.path() + "/none/1/pdata/1/2rr";
    EXPECT_EQ(verify_pattern_2d(missing.c_str(), p.get(), nullptr, nullptr, result_.c_str(), &b, 0.0, 20.0, nullptr,
                                nullptr),
              -1);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, "invalid spectrum name");
    // The failure comes before the result file is opened, so no empty or partial file is left
    // behind.
    EXPECT_FALSE(std::filesystem::exists(result_));

    // A data file that cannot be picked after its header was read (the
    // picker's messages go to the log).
    std::filesystem::resize_file(path_, 0);
    g_progress.clear();
    const int old_mode = ui_mode;
    ui_mode = 8;
    const int r = verify_pattern_2d(path_.c_str(), p.get(), nullptr, nullptr, result_.c_str(), &b, 0.0, 20.0,
                                    nullptr, nullptr);
    // ui_mode is global, so it is restored before the checks.
    ui_mode = old_mode;
    EXPECT_EQ(r, -1);
    ASSERT_FALSE(g_progress.empty());
    EXPECT_EQ(g_progress.front(), "integrating pattern regions 0/2");
    EXPECT_EQ(g_progress.back(), " 2/2");
}

}  // namespace
