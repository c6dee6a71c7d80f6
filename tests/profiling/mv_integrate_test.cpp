// Integration and quantification of a profiling run: reference integrals
// of whole spectra, the area algorithms, normalisation and concentrations.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "buckets/bucket_data_sets.h"
#include "data/fb_lib.h"
#include "data/services.h"
#include "patterns/pattern.h"
#include "peaks/Viewer_peak.h"
#include "peaks/stored_peak_list.h"
#include "patterns/segment_services.h"
#include "profiling/MvIntegrate.h"
#include "profiling/MvRun.h"
#include "profiling/MvState.h"
#include "profiling/kb_compound.h"
#include "profiling/MvWeights.h"
#include "profiling/mv_run_fixture.h"
#include "toolkit/settings_store.h"

namespace {

using mv_run_test::kMixtures;
using mv_run_test::MvRunTest;

// Puts a ready-made run on the shared run fixture. Tests adjust the returned state, call mv_run on
// it and then read the result cells. Several of them go on to call single steps such as
// mv_normalise or mv_hsqc_area on the cells the run left behind.
class MvIntegrateTest : public MvRunTest {
protected:
    // The state is handed over to the viewer window and only a raw pointer comes back. It stays
    // usable until the window gets another state or the fixture's TearDown clears it, so a test
    // must not delete it.
    ProfilingState* run_state(int algorithm = 0) {
        ProfilingState* s = mv_window_state_set(viewer_.get(), std::make_unique<ProfilingState>());
        prepare(s, write_mixtures(), write_kb());
        s->algorithm_1d = algorithm;
        return s;
    }
    // Compound 0 is the reference, 1 is A and 2 is B. The block lives inside the cell, so the
    // cells must have been allocated, here by mv_run, before this is called.
    static QuantBlock& area(ProfilingState* s, int i, int j) { return mv_cell(s, i, j)->blocks[kQuantArea]; }
};

// Calls the integral on its own, without a run: first a sum too large for an int, then files that
// are missing, empty, cut in mid-point or too short for their header.
TEST_F(MvIntegrateTest, ReferenceIntegralsSumInSixtyFourBitsAndReportTheirFailures) {
    ProfilingState s{};
    // 1024 points of 2e9: far beyond 32 bits.
    const std::string big = dir_.file("big/1/pdata/1/1r");
    profile_test::write_spectrum(big, std::vector<std::int32_t>(1024, 2000000000));
    double v = 0.0;
    ASSERT_EQ(mv_reference_integral(&s, big.c_str(), &v), 0);
    // The sum is 2.048e12; two such points already exceed a signed 32-bit value. It is a whole
    // number far below 2 to the 53rd, so a double holds it exactly and no tolerance is needed.
    EXPECT_EQ(v, 1024.0 * 2e9);

    const std::string missing = dir_.file("none/1/pdata/1/1r");
    const std::string empty = dir_.file("empty/1/pdata/1/1r");
    profile_test::write_spectrum(empty, std::vector<std::int32_t>(16, 1));
    std::filesystem::resize_file(empty, 0);
    const std::string unreadable = dir_.file("odd/1/pdata/1/1r");
    profile_test::write_spectrum(unreadable, std::vector<std::int32_t>(16, 1));
    // Points take four bytes, so six bytes are one and a half points. The size is neither zero nor
    // a multiple of four, which keeps this case apart from the empty file and from the short one
    // below.
    std::filesystem::resize_file(unreadable, 6);  // not a whole number of points
    struct Case {
        std::string path, message;
        int boxes;  // the reader's own I/O message comes first
    };
    for (const Case& c : {Case{missing, "could not find spectrum", 1}, Case{empty, "file is empty", 1},
                          Case{unreadable, "error reading spectrum", 2}}) {
        // Answers are queued before the call, one for each box it will raise. The unreadable file
        // raises two, and the comparison with the last box shown then looks at the integral's own
        // message rather than the reader's.
        for (int k = 0; k < c.boxes; ++k) push({ok()});
        EXPECT_EQ(mv_reference_integral(&s, c.path.c_str(), &v), -1) << c.path;
        EXPECT_EQ(shown().back().text, c.message + "\n" + c.path);
    }
    // Whole points, but fewer than the header's: refused with both counts.
    const std::string half = dir_.file("half/1/pdata/1/1r");
    profile_test::write_spectrum(half, std::vector<std::int32_t>(16, 1));
    // 32 bytes hold 8 whole points while the header still promises 16, so the division into points
    // succeeds and only the comparison with the header can refuse the file.
    std::filesystem::resize_file(half, 32);
    push({ok()});
    EXPECT_EQ(mv_reference_integral(&s, half.c_str(), &v), -1);
    EXPECT_EQ(shown().back().text, half + " holds 8 of 16 points");
}

// The middle mixture is the boundary case: its points equal the threshold of 2000 and are dropped
// like the 1000s of the first. Only points strictly above it are summed.
TEST_F(MvIntegrateTest, AlgorithmOneIgnoresPointsAtTheNoiseThreshold) {
    ProfilingState* s = run_state(1);
    s->noise_handling = 1;
    s->user_noise_levels[kNoise1d] = 2000;  // A's block: 1000, 2000 and 4000 in the three mixtures
    ASSERT_EQ(mv_run(&shell_, s), 0);
    EXPECT_EQ(area(s, 0, 1).region_raw_integral[0], 0.0);
    EXPECT_EQ(area(s, 1, 1).region_raw_integral[0], 0.0);
    EXPECT_EQ(area(s, 2, 1).region_raw_integral[0], 11.0 * 4000.0);
    // The region integral is the raw one per proton: 11 points of 4000 give 44000, and A's 2
    // protons make that 22000.
    EXPECT_EQ(area(s, 2, 1).region_integral[0], 11.0 * 4000.0 / 2.0);
}

// Both functions must work from the stored integrals and not from their own earlier output, or a
// second call would scale the results again.
TEST_F(MvIntegrateTest, AZeroReferenceClearsTheSpectrumsBlocksAndNormalisingAgainChangesNothing) {
    ProfilingState* s = run_state();
    ASSERT_EQ(mv_run(&shell_, s), 0);
    // Relative quantification: no weights, no concentrations.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s->sample_weights[i], 0.0);
        EXPECT_EQ(s->reference_weights[i], 0.0);
        EXPECT_EQ(area(s, i, 1).concentration, 0.0);
    }
    // A copy of the whole cells is compared byte for byte, so a change in any field, even in the
    // last bit of a double, fails the test.
    const std::vector<ProfilingResultCell> before(s->cells.get(), s->cells.get() + s->cell_count);
    mv_normalise(s);
    mv_concentrations(s);
    EXPECT_EQ(std::memcmp(before.data(), s->cells.get(), s->cell_count * sizeof(ProfilingResultCell)), 0);

    s->scaling = 0;
    // Only the middle spectrum loses its reference, in every quantification slot. With scaling 0
    // that integral is the divisor, so the spectrum has nothing to be divided by.
    for (int slot = 0; slot < kQuantBlocks; ++slot) mv_cell(s, 1, 0)->blocks[slot].integral = 0.0;
    mv_normalise(s);
    // The loop includes compound 0, so the reference's own cell must be cleared too. Errors become
    // -1 and values 0, which keeps an unknown error distinct from an error of zero.
    for (int j = 0; j < 3; ++j)
        for (int slot = 0; slot < kQuantBlocks; ++slot) {
            const QuantBlock& b = mv_cell(s, 1, j)->blocks[slot];
            EXPECT_EQ(b.integral_error, -1.0);
            EXPECT_EQ(b.relative, 0.0);
            EXPECT_EQ(b.relative_error, -1.0);
            EXPECT_EQ(b.region_raw_integral[0], 0.0);
        }
    // The last spectrum still has its reference, so its result must survive the clearing of its
    // neighbour.
    EXPECT_NEAR(area(s, 2, 1).relative, kMixtures[2].a, 0.02 * kMixtures[2].a);
}

TEST_F(MvIntegrateTest, GlobalWeightsGiveConcentrations) {
    ProfilingState* s = run_state();
    s->quantification_type = 4;
    // Must be stored before the run. The first number is the sample weight, which divides the
    // concentration; the second is the reference weight, which multiplies the relative value. For
    // a = 2 the relative value is 2 x 0.5 = 1.0 and the concentration 1.0 / 2.0 = 0.5.
    ASSERT_EQ(settings_save(kMvGlobalWeightsKey, "%F %F", 2.0, 0.5), 0);
    ASSERT_EQ(mv_run(&shell_, s), 0);
    for (std::size_t k = 0; k < kMixtures.size(); ++k) {
        // f = 0.5 x 100 / 100, concentration = relative x f / 2
        const QuantBlock& b = area(s, static_cast<int>(k), 1);
        EXPECT_NEAR(b.concentration, kMixtures[k].a * 0.5 / 2.0, 0.02 * kMixtures[k].a);
        EXPECT_NEAR(b.relative, kMixtures[k].a * 0.5, 0.01 * kMixtures[k].a);
    }
}

// One compound without a mass is enough to turn the whole run back to type 0, with a single
// message although three spectra are quantified.
TEST_F(MvIntegrateTest, AMissingMassMakesTheQuantificationRelativeAndSaysSoOnce) {
    ProfilingState* s = mv_window_state_set(viewer_.get(), std::make_unique<ProfilingState>());
    prepare(s, write_mixtures(), write_kb(1, 100.0, 0.0));
    s->run_state = 1;
    s->quantification_type = 1;
    // The steps are consumed in the order given: two rows picked in a form, its OK button, then
    // the answer to the box about the missing mass. The check that no steps are left proves that
    // the box really came up.
    push({forms_test::ctrl_click(0), forms_test::ctrl_click(1), plat::step_click("OK"), ok()});
    ASSERT_EQ(mv_run(&shell_, s), 0);
    EXPECT_EQ(s->quantification_type, 0);
    int said = 0;
    for (const auto& r : shown())
        if (r.text.rfind("Mass of B is missing in knowledge base.\n", 0) == 0) ++said;
    EXPECT_EQ(said, 1);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    // This is A, not the compound named in the message: the fallback takes the concentrations from
    // the whole run, not just from B.
    EXPECT_EQ(area(s, 0, 1).concentration, 0.0);
}

}  // namespace

namespace {

// A 2D header in memory: 1024 x 1024 points over 10 .. 0 ppm on both axes.
SpectrumHeader hsqc_header() {
    // One ppm is 102.4 points on these axes. peak_at has the 10 ppm edge and this factor built in,
    // so a change of size or width here must be made there as well.
    SpectrumHeader h{};
    h.DataTypeCode = kDataNmr;
    h.dim_code = 2;
    for (int a = 0; a < 2; ++a) {
        h.SI[a] = 1024;
        h.SF[a] = 400.0f;
        h.width[a] = 10.0f;
        h.low_edge[a] = 0.0f;
        h.step[a] = 10.0f / 1024.0f;
    }
    return h;
}

// One box item over w1 and w2 ppm ranges.
PatternPtr box(float w1_high, float w1_low, float w2_high, float w2_low) {
    // The template only gives the dimension and the number of items; the ranges are filled in on
    // the new pattern. The tests pass its raw pointer on, so the returned owner has to outlive
    // those calls.
    Pattern templ{};
    templ.dim = 2;
    templ.count = 1;
    PatternPtr p(pattern_new(&templ));
    PatternItem& it = p->items[0];
    it.w1_high = w1_high;
    it.w1_low = w1_low;
    it.w2_high = w2_high;
    it.w2_low = w2_low;
    return p;
}

// Converts ppm to points counted from the high-ppm edge: 5.0 ppm becomes (10 - 5) x 102.4 = 512.
// The result fits 1024-point axes; for other sizes the caller has to rescale it.
PeakRecord peak_at(double w1_ppm, double w2_ppm, double volume) {
    PeakRecord p;
    p.w1 = static_cast<float>((10.0 - w1_ppm) * 102.4);
    p.w2 = static_cast<float>((10.0 - w2_ppm) * 102.4);
    p.volume = volume;
    return p;
}

TEST_F(MvIntegrateTest, AutomatedHsqcPeaksBelowATenthOfTheirItemGoAndTheLargestAreCounted) {
    ProfilingState* s = run_state();
    ASSERT_EQ(mv_run(&shell_, s), 0);  // compounds and cells
    s->algorithm_hsqc = 1;
    const SpectrumHeader h = hsqc_header();
    // A (2 protons) with four peaks, B (0 protons: no per-proton value) with one.
    const PatternPtr a = box(6.0f, 4.0f, 6.0f, 4.0f), b = box(9.0f, 7.0f, 9.0f, 7.0f);
    // Indexed by compound like the cells. A null entry means that the compound has no pattern, as
    // for the reference here.
    Pattern* patterns[3] = {nullptr, a.get(), b.get()};
    std::vector<PeakRecord> peaks = {peak_at(5.0, 5.0, 100.0), peak_at(5.1, 5.1, 9.0), peak_at(4.9, 4.9, 50.0),
                                     peak_at(5.2, 4.8, 12.0), peak_at(8.0, 8.0, 30.0)};
    mv_cell(s, 0, 1)->blocks[kQuantHsqc].hsqc_expected[0] = 2;  // the reference shows two
    s->compounds.compounds[2]->protons[0] = 0;
    // In A's box the largest volume is 100, so the limit is 10: the peak of 9 goes and 12 stays,
    // leaving three found. Two are expected, so 100 + 50 = 150 is counted, or 75 for each of the 2
    // protons. The list is edited in place, which moves the volume 12 peak from index 3 to index
    // 2.
    mv_hsqc_assign_peaks(s, 0, &h, patterns, &peaks);
    ASSERT_EQ(peaks.size(), 4u);  // only the peak of volume 9 is gone
    for (const PeakRecord& p : peaks) EXPECT_NE(p.volume, 9.0);
    const QuantBlock& qa = mv_cell(s, 0, 1)->blocks[kQuantHsqc];
    EXPECT_EQ(qa.hsqc_found[0], 3);
    EXPECT_EQ(qa.region_raw_integral[0], 150.0);  // the two largest
    EXPECT_EQ(qa.region_integral[0], 75.0);
    EXPECT_STREQ(peaks[0].name, "A");
    EXPECT_STREQ(peaks[2].name, "");  // volume 12: beyond the reference's count
    const QuantBlock& qb = mv_cell(s, 0, 2)->blocks[kQuantHsqc];
    EXPECT_EQ(qb.region_raw_integral[0], 30.0);
    // With 0 protons there is nothing to divide by: the raw integral is kept and the per-proton
    // value is 0.
    EXPECT_EQ(qb.region_integral[0], 0.0);
}

}  // namespace

namespace {

TEST_F(MvIntegrateTest, AnUnreadableSpectrumEndsTheIntegration) {
    ProfilingState* s = run_state();
    // Parameters without readable points.
    std::filesystem::remove(s->spectrum_names[2]);
    // A folder under the spectrum's name makes the path exist while its points cannot be read, so
    // the run gets past a mere existence check and fails on reading.
    std::filesystem::create_directory(s->spectrum_names[2]);
    push({ok(), ok()});  // the reader's message, then the run's
    EXPECT_EQ(mv_run(&shell_, s), -7);
    EXPECT_TRUE(info_said("error integrating spectra"));
    EXPECT_FALSE(info_said("integrating spectra finished"));
    const std::string why = std::string(s->spectrum_names[2]) + " is a folder, not a data set";
    // The reason is kept in the state as well as shown, and the box text is the general message
    // followed by this same reason.
    EXPECT_EQ(s->quantification_failure, why);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, "error integrating spectra\n" + why);
    EXPECT_EQ(plat::script_steps_left(), 0u);
}

}  // namespace

namespace {

TEST_F(MvIntegrateTest, HsqcAreasBySegmentation) {
    // The segmentation services as the program registers them, for this test.
    struct Services {
        // The old registration is saved before the constructor body replaces it. The destructor
        // puts it back even when a failed ASSERT leaves the test early, so later tests do not
        // inherit these services.
        DataServices old = data_services_registered();
        Services() {
            DataServices t = old;
            segment_services_fill(&t);
            data_services_register(t);
        }
        ~Services() { data_services_register(old); }
    } services;
    ProfilingState* s = run_state();
    ASSERT_EQ(mv_run(&shell_, s), 0);  // compounds and cells
    // The first mixture's HSQC: 64 x 64 points over 10 .. 0 ppm, a square of
    // 100 for A (points 16 .. 31) and one of -50 for B (points 40 .. 47).
    const auto value = [](int r, int c) {
        // A point is 10 / 64 = 0.15625 ppm wide. Points 16 to 31 therefore span 7.5 to 5.0 ppm and
        // points 40 to 47 span 3.75 to 2.5 ppm, which the two boxes below just enclose.
        if (r >= 16 && r < 32 && c >= 16 && c < 32) return 100;
        if (r >= 40 && r < 48 && c >= 40 && c < 48) return -50;
        return 0;
    };
    bucket_test::write_2d_set(dir_.file("hsqc"), "mix1", 64, 16, value);
    // The set is written as experiment 10 and moved to the number under which the run looks for
    // HSQC data. Only mix1 gets one, which is why the second spectrum reports -1 further down.
    std::filesystem::rename(dir_.file("hsqc/mix1/10"), root() + "/mix1/" + std::to_string(s->expnos[kExpnoHsqc]));
    const PatternPtr a = box(7.6f, 5.0f, 7.6f, 5.0f), b = box(4.0f, 2.5f, 4.0f, 2.5f);
    Pattern* patterns[3] = {nullptr, a.get(), b.get()};
    ASSERT_EQ(mv_hsqc_area(s, patterns, "protocol.txt"), 0);
    const QuantBlock& qa = mv_cell(s, 0, 1)->blocks[kQuantHsqc];
    EXPECT_EQ(qa.region_raw_integral[0], 16.0 * 16.0 * 100.0);
    EXPECT_EQ(qa.region_integral[0], 16.0 * 16.0 * 100.0 / 2.0);
    EXPECT_EQ(qa.integral, qa.region_integral[0]);
    EXPECT_EQ(qa.raw_integral_sum, 16.0 * 16.0 * 100.0);
    // A negative integral counts as 0; no pattern or no HSQC data: -1.
    EXPECT_EQ(mv_cell(s, 0, 2)->blocks[kQuantHsqc].region_raw_integral[0], 0.0);
    EXPECT_EQ(mv_cell(s, 0, 0)->blocks[kQuantHsqc].integral, -1.0);
    EXPECT_EQ(mv_cell(s, 1, 1)->blocks[kQuantHsqc].integral, -1.0);

    // Algorithm 2: the stored peak list of the data set, its peaks named
    // after the compounds that took them and stored again.
    auto h = std::make_unique<SpectrumHeader>();
    const std::string hsqc = root() + "/mix1/" + std::to_string(s->expnos[kExpnoHsqc]) + "/pdata/1/2rr";
    ASSERT_EQ(fb_read(h.get(), hsqc.c_str()), 0);
    std::vector<PeakRecord> stored = {peak_at(6.5, 6.5, 40.0), peak_at(6.0, 6.0, 20.0), peak_at(3.0, 3.0, 7.0)};
    // peak_at counts on 1024 points and this data set has 64, a factor of 16. The peak at 6.5 ppm
    // goes from 358.4 to 22.4, inside A's square.
    for (PeakRecord& p : stored) {  // on the 64-point axes
        p.w1 /= 16.0f;
        p.w2 /= 16.0f;
    }
    ASSERT_EQ(write_peak_list_file(h.get(), kPeakKind2dNmr, stored.data(), 3), 0);
    s->algorithm_hsqc = 2;
    ASSERT_EQ(mv_hsqc_peak_shape(s, patterns), 0);
    EXPECT_EQ(mv_cell(s, 0, 1)->blocks[kQuantHsqc].hsqc_found[0], 2);
    // Both of A's peaks count, 40 + 20, as 20 is well above a tenth of 40. B takes the single peak
    // of 7.
    EXPECT_EQ(mv_cell(s, 0, 1)->blocks[kQuantHsqc].region_raw_integral[0], 60.0);
    EXPECT_EQ(mv_cell(s, 0, 2)->blocks[kQuantHsqc].region_raw_integral[0], 7.0);
    std::vector<PeakRecord> back;
    // Read back from disk, so the names are shown to have been stored and not just set in memory.
    ASSERT_EQ(read_stored_peak_list(h.get(), &back), 0);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_STREQ(back[0].name, "A");
    EXPECT_STREQ(back[2].name, "B");

    // The run's HSQC step builds the patterns from the compounds: the
    // reference and A get the square's carbon range, B keeps none.
    for (int j : {0, 1}) {
        KbCompound& c = *s->compounds.compounds[static_cast<std::size_t>(j)];
        c.region_x1[0] = c.region_y1[0] = 7.6;
        c.region_x2[0] = c.region_y2[0] = 5.0;
        c.centre_x[0] = c.centre_y[0] = 6.3;
    }
    // Back from the peak list to areas; the raw sums expected next are those of the segmented
    // square, 25600, for the reference and A alike.
    s->algorithm_hsqc = 0;
    ASSERT_EQ(mv_quantify_hsqc(&shell_, s), 0);
    for (int j : {0, 1}) EXPECT_EQ(mv_cell(s, 0, j)->blocks[kQuantHsqc].raw_integral_sum, 16.0 * 16.0 * 100.0) << j;
    // Per proton: 9 of the reference against 2 of A.
    EXPECT_NEAR(mv_cell(s, 0, 1)->blocks[kQuantHsqc].relative, 4.5, 1e-12);
    EXPECT_EQ(mv_cell(s, 0, 2)->blocks[kQuantHsqc].integral, -1.0);  // no pattern
    EXPECT_EQ(mv_cell(s, 0, 2)->blocks[kQuantHsqc].relative, -1.0);  // not quantified, not -1 / reference
}

// Works on hand-filled cells without a run or a window. In an HSQC block an integral of -1 is a
// marker and has to pass through untouched, while in an area block it is an ordinary number.
TEST(MvNormalise, AnHsqcBlockThatWasNotIntegratedStaysNotQuantified) {
    auto s = std::make_unique<ProfilingState>();
    for (int j = 0; j < 2; ++j) {
        s->compounds.compounds[static_cast<std::size_t>(j)] = kb_compound_new();
        s->compounds.compounds[static_cast<std::size_t>(j)]->kind = j;
        // Equal masses make the mass ratio 1, so only the two weights show up in the expected
        // values.
        s->compounds.compounds[static_cast<std::size_t>(j)]->mass = 100.0;
    }
    s->compounds.count = 2;
    s->spectrum_count = 1;
    ASSERT_EQ(mv_cells_alloc(s.get()), 0);
    s->quantification_type = 4;
    s->reference_weights[0] = 2.0;
    s->sample_weights[0] = 0.5;
    for (const int slot : {kQuantArea, kQuantHsqc}) {
        mv_cell(s.get(), 0, 0)->blocks[slot].integral = 2800.0;  // the reference
        mv_cell(s.get(), 0, 1)->blocks[slot].integral = -1.0;    // area: a negative sum; HSQC: no pattern
    }
    // If the weight were applied to the previous result, the second pass would double the
    // reference's relative value from 2 to 4.
    for (int pass = 0; pass < 2; ++pass) {  // recomputed from the integrals: the same twice
        mv_normalise(s.get());
        mv_concentrations(s.get());
        const QuantBlock& hsqc = mv_cell(s.get(), 0, 1)->blocks[kQuantHsqc];
        EXPECT_EQ(hsqc.integral, -1.0);
        EXPECT_EQ(hsqc.relative, -1.0);
        EXPECT_EQ(hsqc.relative_error, -1.0);
        EXPECT_EQ(hsqc.concentration, -1.0);
        // A 1D area of -1 is a measured value and is divided as usual.
        EXPECT_DOUBLE_EQ(mv_cell(s.get(), 0, 1)->blocks[kQuantArea].relative, -1.0 / 2800.0 * 2.0);
        // The reference divided by itself is 1, times its weight 2.0, over the sample weight 0.5.
        EXPECT_DOUBLE_EQ(mv_cell(s.get(), 0, 0)->blocks[kQuantHsqc].concentration, 4.0);
    }
}

}  // namespace

namespace {

// With scaling 2 the divisor is the sum over the whole spectrum instead of the reference
// compound's integral.
TEST_F(MvIntegrateTest, EntireSpectrumScaling) {
    ProfilingState* s = run_state();
    s->run_state = 1;
    s->scaling = 2;
    push({forms_test::ctrl_click(0), forms_test::ctrl_click(1), forms_test::ctrl_click(2), plat::step_click("OK")});
    ASSERT_EQ(mv_run(&shell_, s), 0);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    for (std::size_t k = 0; k < kMixtures.size(); ++k) {
        const double a = 11.0 * 2000.0 * kMixtures[k].a, b = 11.0 * 1000.0 * kMixtures[k].b;
        // The total takes raw intensities, with no division by protons, and includes the
        // reference's block of 11 x 9000 = 99000. Only A's own integral is taken per proton: for a
        // = 2 it is 44000 / 2 = 22000, which is then divided by the total of that same spectrum.
        const double total = 11.0 * 9000.0 + a + b;
        const int i = static_cast<int>(k);
        EXPECT_EQ(s->ref_integrals_1d[i], total);
        EXPECT_NEAR(area(s, i, 1).relative, a / 2.0 / total, 1e-12);
    }
}

}  // namespace
