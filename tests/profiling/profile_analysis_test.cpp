// The pattern profile analysis: input file and lists, the run with its
// console, log and result texts, the fit by regions with absolute amounts,
// and the fit by buckets with several widths and its debug data sets.
#include "patterns/profile_analysis.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "profiling/profile_fixture.h"

namespace {

using profile_test::add_line;
using profile_test::ProfileTest;
using profile_test::scaled_sum;
using profile_test::write_spectrum;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Builds the expected short result line. The name is padded to 65 columns but not cut there, and
// the blank before the newline is part of the compared text.
std::string row(const std::string& name, double percent, double c) {
    char text[512];
    std::snprintf(text, sizeof text, "%-65s  %7.3f   [%7.3f] \n", name.c_str(), percent, c);
    return text;
}

TEST_F(ProfileTest, InputFileKeysSectionsAndLimits) {
    std::string regions;
    // Region k runs from k.5 to k.25, so a stored region shows which line it came from. 66 lines
    // are two more than are kept.
    for (int k = 1; k <= 66; ++k) regions += "region " + std::to_string(k) + " = " + std::to_string(k) + ".5, " +
                                             std::to_string(k) + ".25\n";
    const std::string path = dir_.write(
        "in.txt",
        "# comment with mixture_spectra = no\n! first width = 9\n\n"
        "  the mixture_spectra list =   /a/mix list.txt\r\n"
        "reference_spectra=/a/refs.txt\n"
        "first width = 1\nlast width = 3\n"
        "EXCLUSIONS\nnumber of exclusions = 1\nregion 1 = 4.9, 4.7\n"
        "KEEPREGIONS\nnumber of keepregions = 66\n" + regions +
        "NOISE\nleft = 11.0\nno key here = 5\nnoise_factor = 2.5\nmixt_noise_factor = 1.5\n"
        "debug output = 1\n"
        "NORMALISATION\nleft = 0.1\nright = -0.1\nEND\n");
    ProfileInput in;
    ASSERT_EQ(profile_read_input(path.c_str(), &in), 0);
    // The key is found inside a longer phrase. Blanks before the value and the carriage return
    // after it are dropped, while the blank inside the path stays.
    EXPECT_EQ(in.mixture_list, "/a/mix list.txt");
    EXPECT_EQ(in.reference_list, "/a/refs.txt");
    EXPECT_EQ(in.first_width, 1);
    EXPECT_EQ(in.last_width, 3);
    ASSERT_EQ(in.exclusions.size(), 1u);
    // The bounds keep the order in which they are written, with the larger value as left.
    EXPECT_DOUBLE_EQ(in.exclusions[0].left, 4.9);
    EXPECT_DOUBLE_EQ(in.exclusions[0].right, 4.7);
    // 64 of 66 regions; the two further region lines are skipped, not read as keys.
    ASSERT_EQ(in.keep.size(), 64u);
    EXPECT_DOUBLE_EQ(in.keep[63].left, 64.5);
    EXPECT_DOUBLE_EQ(in.keep[63].right, 64.25);
    EXPECT_DOUBLE_EQ(in.noise_region.left, 11.0);
    // The NOISE section gives no right bound, so the field stays at 0.0. The later right = -0.1
    // belongs to NORMALISATION and must not reach it.
    EXPECT_DOUBLE_EQ(in.noise_region.right, 0.0);
    EXPECT_DOUBLE_EQ(in.noise_factor, 2.5);
    EXPECT_DOUBLE_EQ(in.mixt_noise_factor, 1.5);
    EXPECT_DOUBLE_EQ(in.normalisation.left, 0.1);
    EXPECT_DOUBLE_EQ(in.normalisation.right, -0.1);
    EXPECT_EQ(in.debug_output, 0) << "debug output counts only on the last line";

    ProfileInput last;
    // Here the key stands on the last line, which also has no newline at its end, and it takes
    // effect.
    ASSERT_EQ(profile_read_input(dir_.write("last.txt", "first width = 2\ndebug output = 1").c_str(), &last), 0);
    EXPECT_EQ(last.debug_output, 1);

    EXPECT_EQ(profile_read_input(dir_.file("missing.txt").c_str(), &last), -1);
    // The whole console text is compared, so the two reads before must have printed nothing, not
    // even for the regions dropped above the limit.
    EXPECT_EQ(console_, dir_.file("missing.txt") + " could not be opened\n");
}

TEST_F(ProfileTest, ListEntriesItemsAndLimits) {
    const std::string list = dir_.write("list.txt",
                                        "FILELIST\n# note\n\n/d/a/1r  weight=2.5  weight_standard=1.000\n"
                                        "/d/b/1r tspweight=3 noise=120 M_ref=90.5 NP_ref=3\n"
                                        "/d/c/1r\tm_Norm=20 M_Norm=180 NP_Norm=9\nEND\n");
    // The mask selects which items of an entry are read; an item left out of it keeps its default
    // although the file gives a value.
    const unsigned all = kProfileItemWeight | kProfileItemAreaWeight | kProfileItemNoise;
    const std::vector<ProfileReference> refs = profile_read_reference_list(list, all | kProfileItemReference);
    // FILELIST, END, the comment and the blank line yield no entries.
    ASSERT_EQ(refs.size(), 3u);
    EXPECT_EQ(refs[0].name, "/d/a/1r");
    EXPECT_EQ(refs[0].weight, 2.5);
    // user_noise tells a level given in the list from one still to be calculated; this entry has
    // no noise= item.
    EXPECT_EQ(refs[0].user_noise, 0);
    EXPECT_EQ(refs[1].weight, 1.0) << "tspweight= is no weight=";
    EXPECT_EQ(refs[1].area_weight, 3.0);
    EXPECT_EQ(refs[1].noise, 120);
    EXPECT_EQ(refs[1].user_noise, 1);
    EXPECT_EQ(refs[1].molar_mass, 90.5);
    EXPECT_EQ(refs[1].protons, 3.0);
    // The same file is read with a mask without weights, so the 2.5 of the first entry is ignored.
    const std::vector<ProfileMixture> mixes = profile_read_mixture_list(list, kProfileItemNoise | kProfileItemStandard);
    ASSERT_EQ(mixes.size(), 3u);
    EXPECT_EQ(mixes[0].weight, 1.0) << "weights not read: 1.0";
    EXPECT_EQ(mixes[2].name, "/d/c/1r");
    // m_Norm and M_Norm differ only in the case of one letter, so the keys must be matched with
    // case: 20 is the mass and 180 the molar mass. The tab after the name ends it just as a blank
    // does.
    EXPECT_EQ(mixes[2].standard_mass, 20.0);
    EXPECT_EQ(mixes[2].standard_molar_mass, 180.0);
    EXPECT_EQ(mixes[2].standard_protons, 9.0);
    EXPECT_TRUE(console_.empty()) << console_;

    std::string many;
    for (int k = 0; k < kProfileMaxListEntries; ++k) many += "/d/" + std::to_string(k) + "/1r\n";
    // Reaching the limit is not fatal: the entries read so far are returned and the console gets a
    // note.
    EXPECT_EQ(profile_read_reference_list(dir_.write("many.txt", many), all).size(), 1023u);
    EXPECT_EQ(console_, "Developper: N_PROFILE_SPECTRA too low\n");
    console_.clear();
    // A list that cannot be opened gives an empty vector; the reason appears on the console alone.
    EXPECT_TRUE(profile_read_mixture_list(dir_.file("none.txt"), all).empty());
    EXPECT_EQ(console_, dir_.file("none.txt") + " could not be opened for reading\n");
}

TEST(ProfilePoints, RegionSumsNoiseAndZeroing) {
    const std::vector<std::int32_t> d = {1, 2, 3, 4, 100};
    // The right bound is not counted: points 1 and 2 give 2 + 3 = 5. With the bounds clamped to 0
    // and 5, the next call adds all five points, 110.
    EXPECT_EQ(profile_region_sum(d, 1, 3), 5.0);
    EXPECT_EQ(profile_region_sum(d, -5, 99), 110.0) << "bounds are clamped to the data";
    EXPECT_EQ(profile_noise_level(d, 0, 3, 0.0), 0);
    EXPECT_EQ(profile_noise_level(d, 2, 2, 1.0), 0) << "fewer than 2 points";
    // Here the right bound does count. Points 0 to 3 have the mean 2.5 and the sample deviation
    // sqrt(5 / 3) = 1.29; their sum 3.79 is cut to 3.
    EXPECT_EQ(profile_noise_level(d, 0, 3, 1.0), 3) << "2.5 + 1.29, truncated";
    std::vector<std::int32_t> z = d;
    // The limit itself survives: 1 and 2 become 0, 3 stays.
    profile_zero_below(z, 3);
    EXPECT_EQ(z, (std::vector<std::int32_t>{0, 0, 3, 4, 100}));
    // The list holds start and end indices in turn, and both pairs reach beyond the data. The
    // first clears points 3 and 4; the second touches points that are already 0. Point 2 lies in
    // neither and keeps its 3.
    const std::vector<std::int32_t> pairs = {3, 9, -2, 1};
    profile_zero_regions(z, pairs);
    EXPECT_EQ(z, (std::vector<std::int32_t>{0, 0, 3, 0, 0}));
}

// Equal axes copy; an axis two points higher moves every point two places
// down and drops the two above the mixture's edge; a shorter reference
// fills only its own points and nothing is read past its end.
TEST(ProfilePoints, RemapOntoTheMixtureGrid) {
    // One point per ppm. The results below fit a point k lying at low_edge + (SI - 1 - k) * width
    // / SI, so mixture point 0 is at 7 ppm and point 7 at 0 ppm.
    SpectrumHeader mix{}, ref{};
    mix.SI[0] = 8;
    mix.width[0] = 8.0f;
    mix.low_edge[0] = 0.0f;
    ref = mix;
    const std::vector<std::int32_t> p = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<std::int32_t> out(8);
    profile_remap(mix, ref, p, out);
    EXPECT_EQ(out, p);
    // Reference point j now lies at 9 - j ppm and lands on mixture index j - 2. Indices 6 and 7
    // receive no point and hold 7 and 8, the values the reference has at those indices, not zeros.
    ref.low_edge[0] = 2.0f;
    profile_remap(mix, ref, p, out);
    EXPECT_EQ(out, (std::vector<std::int32_t>{3, 4, 5, 6, 7, 8, 7, 8}));
    ref.low_edge[0] = 4.0f;  // 4 points over 8 .. 4 ppm... shifted by half the width
    ref.width[0] = 4.0f;
    ref.SI[0] = 4;
    // The four points lie at 7 to 4 ppm, which are mixture indices 0 to 3. The rest becomes 0
    // although out still held values from the call before.
    const std::vector<std::int32_t> short_ref = {1, 2, 3, 4};
    profile_remap(mix, ref, short_ref, out);
    EXPECT_EQ(out, (std::vector<std::int32_t>{1, 2, 3, 4, 0, 0, 0, 0}));
    ref.low_edge[0] = 0.0f;  // 4 points of 2 ppm over 4 .. 0 ppm: every second mixture point
    // Reference point j lies at 6 - 2j ppm and lands on index 2j + 1, so 1, 2, 3, 4 go to indices
    // 1, 3, 5, 7. The indices between hold 1, 3, 0, 0, as if the reference had first been copied
    // in order and padded with zeros. Code that uses the result must not take such gaps for zeros.
    ref.width[0] = 4.0f * 2.0f;
    profile_remap(mix, ref, short_ref, out);
    EXPECT_EQ(out, (std::vector<std::int32_t>{1, 1, 3, 2, 0, 3, 0, 4}));
}

TEST(ProfileLeastSquares, SolvesOverdeterminedSystems) {
    // b = 2 a1 - 0.5 a2 exactly.
    const std::vector<double> a = {1, 0, 0, 1, 1, 1, 2, 3};
    const std::vector<double> b = {2, -0.5, 1.5, 2.5};
    // The caller sizes x to the number of unknowns.
    std::vector<double> x(2);
    ASSERT_EQ(profile_least_squares(a, 4, 2, b, x), 0);
    EXPECT_NEAR(x[0], 2.0, 1e-12);
    EXPECT_NEAR(x[1], -0.5, 1e-12);
    EXPECT_EQ(profile_least_squares(a, 4, 2, std::vector<double>(3), x), -1) << "b too short";
}

// The example of the mixture command, fitted by its two keep regions.
TEST_F(ProfileTest, FitByRegionsGivesTheConcentrationsAndTheTexts) {
    const Example e = write_example();
    const std::string input = write_input(e.mixture + "  weight=1.000  weight_standard=1.000\n",
                                          e.ref1 + "   weight=1.000  weight_standard=1.000\n" + e.ref2 +
                                              "   weight=1.000  weight_standard=1.000\n",
                                          keep_regions());
    std::vector<double> factors;
    ASSERT_EQ(run(input, &factors), 0);
    ASSERT_EQ(factors.size(), 2u);
    // The returned factors apply to the unscaled reference points, so multiplying by e.t turns
    // them into the concentrations printed in the result.
    EXPECT_NEAR(factors[0] * e.t, 2.0, 1e-9);
    EXPECT_NEAR(factors[1] * e.t, 0.5, 1e-9);

    const std::string res = vexa_test::read_file(dir_.file("out/profile_analysis.res"));
    const std::string log = vexa_test::read_file(dir_.file("out/profile_analysis.log"));
    const std::string heading = "\nProfile 1.95 (11.05.2006)\ntask executed Thu 2026-12-17 00:00:00\n\n";
    // rfind with position 0 matches at the very start only, so this tests that the text begins
    // with the heading.
    EXPECT_EQ(res.rfind(heading, 0), 0u) << res;
    EXPECT_EQ(log.rfind(heading, 0), 0u) << log;
    // The console opens with a longer text of its own, so it is compared apart from the two files.
    EXPECT_EQ(console_.rfind("\n\nProfile 1.95 (11.05.2006))\n\nProgram takes spectra of mixtures and references\n"
                             "and calculates relative concentrations\n\ntask executed Thu 2026-12-17 00:00:00\n\n",
                             0),
              0u);
    // Every listing and result line goes to all three.
    char caption[128];
    std::snprintf(caption, sizeof caption, "%76s  %s\n", "[% mixtweight]", "[abs conc]");
    // The percent column is the concentration relative to the mixture weight: with weight 1.000,
    // 2.0 gives 200.0 and 0.5 gives 50.0.
    const std::string results = "\nmixture " + e.mixture + ", weight = 1.000\n" + caption + "\n" +
                                row(e.ref1, 200.0, 2.0) + row(e.ref2, 50.0, 0.5);
    // console_ is not const, unlike the two local strings. Without the cast the list would mix two
    // pointer types and its type could not be deduced.
    for (const std::string* text : {&res, &log, static_cast<const std::string*>(&console_)}) {
        EXPECT_TRUE(contains(*text, "input parameter file         " + input + "\n")) << *text;
        EXPECT_TRUE(contains(*text, "number of keep regions       2\nkept region 1                8.300000 - 7.800000\n"));
        EXPECT_TRUE(contains(*text, "log file with more details   " + dir_.file("out/profile_analysis.log") + "\n"));
        EXPECT_TRUE(contains(*text, results)) << *text;
    }
    EXPECT_TRUE(contains(log, "Region integration : " + e.mixture + "\nnoise level   = 0 (calculated)\n"
                              "norm integral = 25000.000\n"));
    // A finished run also enters its result file in the file history.
    EXPECT_TRUE(contains(vexa_test::read_file(file_history_path()),
                         dir_.file("out/profile_analysis.res") + "\t (Pattern profile 1D NMR)"));
}

// A reference whose axis starts 40 points higher is brought onto the
// mixture's grid before it is integrated: the same factors.
TEST_F(ProfileTest, ShiftedReferenceIsRemappedOntoTheMixtureGrid) {
    const Example e = write_example();
    // The spectrum file is read as raw bytes, four for each point, which is why the copy below
    // counts in bytes.
    const std::string ref1 = vexa_test::read_file(e.ref1);
    std::vector<std::int32_t> points(profile_test::kSi, 0);
    // The data move 40 places up in index. The first 40 points stay 0, and the last 40 of the
    // original are left out because they no longer fit.
    std::memcpy(points.data() + 40, ref1.data(), (profile_test::kSi - 40) * 4);
    const std::string shifted = data("shifted");
    const double step = 10.0 / profile_test::kSi;
    // The axis start rises by the same 40 steps while the width stays 10.0, so a signal keeps its
    // ppm value and only its index changes.
    write_spectrum(shifted, points, 10.0 + 40 * step, 10.0);
    const std::string input = write_input(e.mixture + " weight=1\n", shifted + "\n" + e.ref2 + "\n", keep_regions());
    std::vector<double> factors;
    ASSERT_EQ(run(input, &factors), 0);
    ASSERT_EQ(factors.size(), 2u);
    // Integrating at the old indices without remapping would miss the signals by 40 points; the
    // factors must equal those of the unshifted example.
    EXPECT_NEAR(factors[0] * e.t, 2.0, 1e-9);
    EXPECT_NEAR(factors[1] * e.t, 0.5, 1e-9);
}

// Masses give the long row (a list entry without weight counts 1.0).
TEST_F(ProfileTest, AbsoluteAmounts) {
    const Example e = write_example();
    const std::string input = write_input(e.mixture + " m_Norm=10 M_Norm=200 NP_Norm=9\n",
                                          e.ref1 + " M_ref=100 NP_ref=3\n" + e.ref2 + " M_ref=50 NP_ref=0\n",
                                          keep_regions());
    // The factors are optional: a null pointer is accepted and the result file is still written.
    ASSERT_EQ(run(input, nullptr), 0);
    const std::string res = vexa_test::read_file(dir_.file("out/profile_analysis.res"));
    EXPECT_TRUE(contains(res, "m_Norm=10.000, M_Norm=200.000, NP_Norm=9.0\n")) << res;
    // explained integral of C1: 2 x 7500 / 25000 = 0.3 (x 1.0 weight); amount
    // = (100 / 200) x 10 x (9 / 3) x 0.3 x 2.0.
    char text[512];
    // The amount is 0.5 * 10 * 3 * 0.3 * 2.0 = 9.000. The row also repeats the molar mass and
    // proton number it was calculated from.
    std::snprintf(text, sizeof text, "%-65s  %7.3f [%.3f]  m(X) = %.3f (M_ref=%.3f, NP_ref=%.1f)\n", e.ref1.c_str(),
                  200.0, 2.0, 0.5 * 10 * 3 * 0.3 * 2.0, 100.0, 3.0);
    EXPECT_TRUE(contains(res, text)) << res;
    // With NP_ref=0 the proton ratio 9 / 0 has no value, so the amount is given as 0.0 while
    // percent and concentration are printed as usual.
    std::snprintf(text, sizeof text, "%-65s  %7.3f [%.3f]  m(X) = %.3f (M_ref=%.3f, NP_ref=%.1f)\n", e.ref2.c_str(),
                  50.0, 0.5, 0.0, 50.0, 0.0);
    EXPECT_TRUE(contains(res, text)) << res;
}

// A mixture that is 3 x ref1 + ref2 on one axis: every bucket width finds
// 0.75 and 0.25, and the passes of widths 1..3 add up.
class ProfileBucketTest : public ProfileTest {
protected:
    void write_series(int si, std::vector<std::string>* paths) {
        std::vector<std::int32_t> r1(static_cast<std::size_t>(si), 0), r2(static_cast<std::size_t>(si), 0);
        // Both references share this line at nine tenths of the axis, the signal used for scaling.
        // The mixture holds it 3 + 1 = 4 times, so after scaling the shares are 3 / 4 and 1 / 4.
        add_line(&r1, si * 9 / 10, 1000);
        add_line(&r2, si * 9 / 10, 1000);
        // The two lines that tell the references apart lie at different places, 300 high at one
        // fifth and 700 high at one half, so the fit can separate them.
        add_line(&r1, si / 5, 300);
        add_line(&r2, si / 2, 700);
        *paths = {data("mix"), data("ref1"), data("ref2")};
        write_spectrum((*paths)[0], scaled_sum(r1, 3, r2, 1));
        write_spectrum((*paths)[1], r1);
        write_spectrum((*paths)[2], r2);
    }
};

TEST_F(ProfileBucketTest, WidthsAddTheirConcentrations) {
    std::vector<std::string> p;
    write_series(profile_test::kSi, &p);
    // With zero keep regions the fit works on buckets, one pass for each width from first to last.
    const std::string input = write_input(p[0] + "\n", p[1] + "\n" + p[2] + "\n",
                                          "\nKEEPREGIONS\nnumber of keepregions = 0\nEND\nfirst width = 1\nlast width  = 3\n");
    std::vector<double> factors;
    ASSERT_EQ(run(input, &factors), 0);
    ASSERT_EQ(factors.size(), 2u);
    // Three passes each add 0.75, giving 2.25. The factor is multiplied by 25000, the integral of
    // the scaling signal in the reference, to get back to the concentration.
    EXPECT_NEAR(factors[0] * 25000.0, 3 * 0.75, 1e-9);
    EXPECT_NEAR(factors[1] * 25000.0, 3 * 0.25, 1e-9);
    EXPECT_TRUE(contains(console_, "WIDTH = 1\n"));
    EXPECT_TRUE(contains(console_, "WIDTH = 3\n"));
    // Without a weight the results are percent of the total.
    const std::string res = vexa_test::read_file(dir_.file("out/profile_analysis.res"));
    EXPECT_TRUE(contains(res, "\nmixture " + p[0] + ", weight = 0.000\n")) << res;
    // The percentages refer to the sum of the concentrations: 2.25 / (2.25 + 0.75) = 75 %. The
    // bracket keeps the sum over the passes and is not averaged.
    EXPECT_TRUE(contains(res, row(p[1], 75.0, 2.25))) << res;
}

// Debug output on a 32,768-point axis with width 3: 10,922 buckets in
// every data set written.
TEST_F(ProfileBucketTest, DebugOutputWritesTheExplainedParts) {
    std::vector<std::string> p;
    write_series(32768, &p);
    // Equal first and last widths give a single pass.
    const std::string input = write_input(p[0] + "\n", p[1] + "\n" + p[2] + "\n",
                                          "first width = 3\nlast width = 3\ndebug output = 1\n");
    ASSERT_EQ(run(input, nullptr), 0);
    // The reference as used in the fit goes into a data set beside its original, while the
    // mixture, the fit and the difference go to folders directly under the test folder.
    const std::string used = dir_.file("nmr/ref1/1/pdata/used/1r");
    for (const std::string& file : {used, dir_.file("usedmixt/1r"), dir_.file("fitspec/1r"), dir_.file("diffspec/1r")}) {
        SCOPED_TRACE(file);
        // 32768 / 3 leaves two points over, which make no bucket of their own. At four bytes a
        // point the file has 43688 bytes.
        EXPECT_EQ(std::filesystem::file_size(file), 10922u * 4);
        SpectrumHeader h{};
        ASSERT_EQ(fb_read(&h, file.c_str()), 0);
        // The header must state the bucket count too, otherwise a reader would expect the original
        // 32768 points.
        EXPECT_EQ(h.SI[0], 10922);
    }
    EXPECT_TRUE(contains(console_, "diff to fit "));
}

// A reference without normalisation signal ends its pass; the run goes on.
// A mixture without one is scaled by 1.0.
TEST_F(ProfileBucketTest, UnscalableReferenceEndsThePass) {
    std::vector<std::string> p;
    write_series(profile_test::kSi, &p);
    std::vector<std::int32_t> empty(profile_test::kSi, 0);
    // This line at one fifth is the sole signal; nothing stands at nine tenths, where the scaling
    // looks.
    add_line(&empty, profile_test::kSi / 5, 300);
    const std::string flat = data("flat");
    write_spectrum(flat, empty);
    const std::string input = write_input(p[0] + "\n", flat + "\n" + p[1] + "\n",
                                          "first width = 1\nlast width = 1\n");
    std::vector<double> factors;
    // The failed scaling is reported on the console, not through the return value.
    ASSERT_EQ(run(input, &factors), 0);
    EXPECT_TRUE(contains(console_, flat + " cannot be scaled properly\n")) << console_;
    // The second reference could be scaled but gets 0.0 as well, because the pass ends before
    // anything is added. Exact comparison is right here, as the factors keep their start value.
    EXPECT_EQ(factors, (std::vector<double>{0.0, 0.0}));
    EXPECT_TRUE(contains(vexa_test::read_file(dir_.file("out/profile_analysis.res")), row(flat, 0.0, 0.0)));

    // Cleared so that the last check of this test sees the messages of the second run alone.
    console_.clear();
    const std::string input2 = write_input(flat + "\n", p[1] + "\n", "first width = 1\nlast width = 1\n");
    ASSERT_EQ(run(input2, &factors), 0);
    // b is the flat mixture unscaled (its C1 line only), A is ref1 / 25000:
    // the factor x / 25000 = sum c1^2 / (sum s^2 + sum c1^2) = 0.09 / 1.09.
    ASSERT_EQ(factors.size(), 1u);
    // Both lines have the same shape and do not overlap, so the sums of squares compare as the
    // squared heights: (300 / 1000)^2 = 0.09 against 1 for the scaling line. That gives 0.09 /
    // 1.09 = 9 / 109, about 0.083.
    EXPECT_NEAR(factors[0], 9.0 / 109.0, 1e-12);
    EXPECT_FALSE(contains(console_, "cannot be scaled"));
}

// Two arguments: log and result under their default names in the current folder.
TEST_F(ProfileTest, DefaultFilesAndMissingInput) {
    // The first argument is the program name, so the count of 2 means just the input file was
    // given.
    const char* argv[] = {"profile", "nothing.txt"};
    EXPECT_EQ(profile_analysis(2, argv, nullptr), -1);
    EXPECT_TRUE(contains(console_, "nothing.txt could not be opened\n"));
    // The log and the result are opened before the input is read, so both exist after a failed
    // run, and the result already has its heading.
    EXPECT_TRUE(std::filesystem::exists(dir_.file(kProfileDefaultLog)));
    EXPECT_TRUE(contains(vexa_test::read_file(dir_.file(kProfileDefaultResult)), "Profile 1.95 (11.05.2006)"));
    console_.clear();
    // Without an input file the usage is printed and the call fails.
    const char* none[] = {"profile"};
    EXPECT_EQ(profile_analysis(1, none, nullptr), -1);
    EXPECT_TRUE(contains(console_, "\n\nUsage:\nprofile name\n(name = name of a suitable input file)\n\n"));
}

// A result that cannot be made (its temp name is too long for the folder)
// leaves no earlier run's result behind.
TEST_F(ProfileTest, AnEarlierResultIsRemovedWhenTheRunStarts) {
    // The name is short enough to be created, as the assertion below requires, but leaves too
    // little room for the longer temp name.
    const std::string old = dir_.file(std::string(250, 'r'));
    {
        std::FILE* f = std::fopen(old.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("earlier run\n", f);
        std::fclose(f);
    }
    const std::string log = dir_.file("run.log");
    // The third argument names the log and the fourth the result.
    const char* argv[] = {"profile", "nothing.txt", log.c_str(), old.c_str()};
    EXPECT_EQ(profile_analysis(4, argv, nullptr), -1);
    // Were the old file left in place, its text could be taken for the result of the failed run.
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(std::filesystem::exists(log));
}

}  // namespace
