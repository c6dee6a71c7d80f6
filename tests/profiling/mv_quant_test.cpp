// Quantification of one mixture spectrum by line-shape analysis: generated
// 1D mixtures of Lorentz lines of known areas, knowledge bases as literals.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "patterns/pattern.h"
#include "platform/sys_threads.h"
#include "profiling/KbFile.h"
#include "profiling/KbList.h"
#include "profiling/MvLineshape.h"
#include "profiling/MvMultiplet.h"
#include "profiling/MvPeaks.h"
#include "profiling/MvQuant.h"
#include "profiling/MvState.h"
#include "profiling/profile_fixture.h"
#include "toolkit/WUtils.h"
#include "toolkit/settings_store.h"

namespace {

// 16,384 points over 10 .. -2 ppm at 400 MHz (0.293 Hz per point).
constexpr int kSi = 16384;
constexpr double kHigh = 10.0, kWidth = 12.0, kMhz = 400.0;
constexpr double kHalfWidthHz = 0.8;

double point_of(double ppm) { return (kHigh - ppm) * kSi / kWidth; }
double points_per_hz() { return kSi / (kWidth * kMhz); }

// A Lorentz line; its area over all points (pi x height x half width).
struct Line {
    double ppm, height;
};
double area(const Line& l) { return std::numbers::pi * l.height * kHalfWidthHz * points_per_hz(); }

std::vector<std::int32_t> render(const std::vector<Line>& lines) {
    std::vector<double> v(kSi, 0.0);
    const double w = kHalfWidthHz * points_per_hz();
    for (const Line& l : lines)
        for (int k = 0; k < kSi; ++k) {
            const double d = (k - std::round(point_of(l.ppm))) / w;
            v[static_cast<std::size_t>(k)] += l.height / (1.0 + d * d);
        }
    std::vector<std::int32_t> out(kSi);
    for (int k = 0; k < kSi; ++k) out[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(v[static_cast<std::size_t>(k)]);
    return out;
}

// Lines J Hz apart around ppm with the given heights.
std::vector<Line> multiplet(double ppm, double j, std::vector<double> heights) {
    std::vector<Line> out;
    const double n = static_cast<double>(heights.size());
    for (std::size_t k = 0; k < heights.size(); ++k)
        out.push_back({ppm + ((n - 1.0) / 2.0 - static_cast<double>(k)) * j / kMhz, heights[k]});
    return out;
}

std::string region(const char* bounds, const char* head, int protons) {
    return std::string("REGION=") + bounds + "\nMULTIP=" + head + " INTENSITY=" + std::to_string(protons) +
           " INTENSITY_C=1 T1=0.000000 INT_FAC=1.000000 QUANTIFY=1 IDENTIFY=1 KEEPRATIOS=0 \n";
}
std::string compound(const char* kind, const char* name, const std::vector<std::string>& regions) {
    std::string t = std::string(kind) + " = \"" + name + "\"\nRESONANCES = " + std::to_string(regions.size()) + "\n";
    for (const auto& r : regions) t += r;
    t += "TOPOLOGY_MATRIX\n";
    for (std::size_t a = 0; a < regions.size(); ++a) {
        for (std::size_t b = 0; b < regions.size(); ++b) t += a == b ? "1 " : "0 ";
        t += "\n";
    }
    return t + "MAX_COUPLING=18.000000\nCOUPLING_TOLERANCE=0.400000\nMULTIPLET_INTENSITY_TOL=0.200000\n"
               "MULITPLET_USE_INTENSITY_TOL=1\nEND\n\n";
}

// The mixture: TSP at 0 ppm, a doublet at 5 ppm, a triplet at 2 ppm and a
// plain line at 8.5 ppm.
const std::vector<Line> kDoublet = multiplet(5.0, 7.0, {1.0e6, 1.0e6});
const std::vector<Line> kTriplet = multiplet(2.0, 7.0, {5.0e5, 1.0e6, 5.0e5});

class MvQuantTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ui_mode = 8;
        state_ = std::make_unique<ProfilingState>();
    }

    std::string write_mixture(const std::vector<Line>& extra = {}) {
        std::vector<Line> lines = {{0.0, 2.0e6}, {8.5, 1.0e6}};
        lines.insert(lines.end(), kDoublet.begin(), kDoublet.end());
        lines.insert(lines.end(), kTriplet.begin(), kTriplet.end());
        lines.insert(lines.end(), extra.begin(), extra.end());
        const std::string path = dir_.file("nmr/mix/1/pdata/1/1r");
        profile_test::write_spectrum(path, render(lines), kHigh, kWidth);
        return path;
    }
    // Loads the compounds of text; cells, numbering and tables for one spectrum.
    void load(const std::string& text, int algorithm) {
        const std::string kb = dir_.write("kb.txt", "Knowledge base\n#!\n" + text);
        KbCompounds read;
        ASSERT_GT(kb_read_file(kb.c_str(), read, nullptr, 0, kMhz, 0.0), 0);
        KbCompoundList& list = state_->compounds;
        for (auto& c : read) ASSERT_EQ(kb_append_compound(&list, std::move(c)), 0);
        state_->spectrum_count = 1;
        list.spectrum_count = 1;
        list.current_spectrum = 0;
        state_->algorithm_1d = algorithm;
        ASSERT_EQ(mv_cells_alloc(state_.get()), 0);
        mv_number_regions(&list);
        mv_explained_reset(&list);
    }
    std::string standard_kb() const {
        return compound("REFERENCE", "TSP", {region("0.100000,-0.100000", "S", 9)}) +
               compound("METABOLITE", "dbl", {region("5.100000,4.900000", "D N_COUP=1 COUPLING=\" 7.00 \"", 1)}) +
               compound("METABOLITE", "trp",
                        {region("2.100000,1.900000", "T N_COUP=2 COUPLING=\" 7.00  7.00 \"", 2),
                         region("8.600000,8.400000", "R", 0)});
    }
    QuantBlock* block(int c) { return &mv_cell(state_.get(), 0, c)->blocks[kQuantShape]; }

    std::unique_ptr<ProfilingState> state_;
};

TEST_F(MvQuantTest, QuantifiesAMixtureAndWritesTheExplainedSpectrum) {
    const std::string path = write_mixture();
    load(standard_kb(), 3);
    state_->lineshape_ref_signal = 0.0;
    ASSERT_EQ(mv_quantify_spectrum(nullptr, path.c_str(), state_.get(), {}), 0);

    // Line fits recover the whole areas of the doublet and the triplet.
    double doublet = 0.0, triplet = 0.0;
    for (const Line& l : kDoublet) doublet += area(l);
    for (const Line& l : kTriplet) triplet += area(l);
    EXPECT_NEAR(block(1)->region_raw_integral[0], doublet, 0.01 * doublet);
    EXPECT_NEAR(block(2)->region_raw_integral[0], triplet, 0.01 * triplet);
    EXPECT_DOUBLE_EQ(block(2)->region_integral[0], block(2)->region_raw_integral[0] / 2.0);
    // One quantified region: its value with spread -1.
    EXPECT_DOUBLE_EQ(block(1)->integral, block(1)->region_integral[0]);
    EXPECT_EQ(block(1)->integral_error, -1.0);

    // The plain region: exactly the points left .. right - 1, in the sum and
    // in the explained spectrum; INTENSITY 0 keeps the raw integral, its
    // per-proton value 0 makes the compound "not found".
    auto h = std::make_unique<SpectrumHeader>();
    ASSERT_EQ(fb_read(h.get(), path.c_str()), 0);
    std::vector<std::int32_t> data(kSi);
    ASSERT_EQ(io_read_1d(h.get(), data), 0);
    int left = 0, right = 0;
    mv_region_points(h.get(), state_->compounds.compounds[2].get(), 1, &left, &right);
    double sum = 0.0;
    for (int k = left; k < right; ++k) sum += data[static_cast<std::size_t>(k)];
    EXPECT_EQ(block(2)->region_raw_integral[1], sum);
    EXPECT_EQ(block(2)->region_integral[1], 0.0);
    EXPECT_EQ(block(2)->integral, 0.0);
    EXPECT_EQ(block(2)->integral_error, -1.0);
    const std::vector<std::int32_t>& explained = state_->compounds.explained[0];
    for (int k = left; k < right; ++k) ASSERT_EQ(explained[static_cast<std::size_t>(k)], data[static_cast<std::size_t>(k)]);
    EXPECT_EQ(explained[static_cast<std::size_t>(left - 1)], 0);
    EXPECT_EQ(explained[static_cast<std::size_t>(right)], 0);

    // "1r.qy" beside the data file holds the explained spectrum.
    const std::string qy = path + ".qy";
    ASSERT_EQ(std::filesystem::file_size(qy), static_cast<std::uintmax_t>(kSi) * 4);
    std::vector<std::int32_t> back(kSi);
    ASSERT_EQ(io_read_data_file(h.get(), qy.c_str(), std::span<std::int32_t>(back), kSi * 4, 0), kSi * 4);
    EXPECT_EQ(back, explained);
    EXPECT_FALSE(std::filesystem::exists(qy + ".fb"));
}

TEST_F(MvQuantTest, PeakShapeIntegrationAndAFailedReferenceFit) {
    const std::string path = write_mixture();
    load(standard_kb(), 2);
    ASSERT_EQ(mv_quantify_spectrum(nullptr, path.c_str(), state_.get(), {}), 0);
    EXPECT_GT(block(1)->region_raw_integral[0], 0.0);
    EXPECT_GT(block(2)->region_raw_integral[0], 0.0);

    // Line fits without a line at the reference signal go on with free widths.
    state_ = std::make_unique<ProfilingState>();
    load(standard_kb(), 3);
    state_->lineshape_ref_signal = 9.5;
    ASSERT_EQ(mv_quantify_spectrum(nullptr, path.c_str(), state_.get(), {}), 0);
    EXPECT_EQ(state_->compounds.reference_width, -1.0);
    EXPECT_GT(block(1)->region_raw_integral[0], 0.0);
}

TEST_F(MvQuantTest, PeaksTakenByAMetaboliteAreOfferedToNoLaterRegion) {
    const std::string path = write_mixture();
    const std::string singlet = region("0.100000,-0.100000", "S", 9);
    load(compound("REFERENCE", "TSP", {singlet}) + compound("METABOLITE", "first", {singlet}) +
             compound("METABOLITE", "second", {singlet}),
         2);
    ASSERT_EQ(mv_quantify_spectrum(nullptr, path.c_str(), state_.get(), {}), 0);
    // The reference left the line free; the first metabolite took it.
    EXPECT_GT(block(0)->region_raw_integral[0], 0.0);
    EXPECT_EQ(block(1)->region_raw_integral[0], block(0)->region_raw_integral[0]);
    EXPECT_EQ(block(2)->region_raw_integral[0], 0.0);
    EXPECT_EQ(block(2)->integral_error, -1.0);
    int taken = 0;
    for (const ProfilingPeak& p : state_->compounds.peak_tables[0])
        if (std::string(p.compound) == "first") ++taken;
    EXPECT_EQ(taken, 1);
}

TEST_F(MvQuantTest, UnreadableSpectraFail) {
    load(standard_kb(), 2);
    EXPECT_EQ(mv_quantify_spectrum(nullptr, dir_.file("none/1r").c_str(), state_.get(), {}), -1);
    // Parameters without readable data points.
    const std::string path = write_mixture();
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    EXPECT_EQ(mv_quantify_spectrum(nullptr, path.c_str(), state_.get(), {}), -1);
}

TEST_F(MvQuantTest, RegionNumbersServeCouplingsThenRatiosThenTheRest) {
    KbCompoundList& list = state_->compounds;
    for (int i = 0; i < 2; ++i) {
        auto c = std::make_unique<KbCompound>();
        c->region_count = 3;
        list.compounds[static_cast<std::size_t>(i)] = std::move(c);
    }
    list.count = 2;
    // compound 0: plain, ratios, couplings; compound 1: couplings, plain, ratios
    list.compounds[0]->ratios_fixed[1] = 1;
    list.compounds[0]->n_coup[2] = 1;
    list.compounds[1]->n_coup[0] = 2;
    list.compounds[1]->ratios_fixed[2] = 1;
    mv_number_regions(&list);
    EXPECT_EQ(list.region_count, 6);
    const std::vector<int> first = {list.compounds[0]->global_region[0], list.compounds[0]->global_region[1],
                                    list.compounds[0]->global_region[2]};
    const std::vector<int> second = {list.compounds[1]->global_region[0], list.compounds[1]->global_region[1],
                                     list.compounds[1]->global_region[2]};
    EXPECT_EQ(first, (std::vector<int>{4, 2, 0}));
    EXPECT_EQ(second, (std::vector<int>{1, 5, 3}));
    int c = -1, r = -1;
    ASSERT_EQ(mv_find_region(&list, 5, &c, &r), 0);
    EXPECT_EQ(c * 10 + r, 11);
    EXPECT_EQ(mv_find_region(&list, 6, &c, &r), -1);
}

TEST(MvQuantStatistics, MeanSpreadAndCorrections) {
    const std::int32_t q[3] = {1, 1, 0};
    const double t1[3] = {0.0, 0.0, 0.0}, fac[3] = {0.0, 2.0, 0.0};
    struct Case {
        std::vector<double> values;
        std::vector<std::int32_t> quantify;
        double mean, spread;
    };
    const Case cases[] = {
        {{3.0, 0.0, 0.0}, {1, 0, 0}, 3.0, -1.0},                 // one region
        {{3.0, 0.0, 5.0}, {1, 1, 1}, 0.0, -1.0},                 // a region of 0
        {{2.0, 4.0, 0.0}, {1, 1, 0}, 3.0, std::sqrt(2.0)},       // sample deviation
        {{2.0, 4.0, 0.0}, {0, 0, 0}, 0.0, 0.0},                  // none quantified
    };
    for (const Case& c : cases) {
        std::vector<double> v = c.values;
        double mean = 9, spread = 9;
        std::int32_t corrected = 1;
        mv_region_statistics(3, c.quantify.data(), t1, t1, 0.0, v.data(), &mean, &spread, &corrected);
        EXPECT_DOUBLE_EQ(mean, c.mean);
        EXPECT_DOUBLE_EQ(spread, c.spread);
    }
    // INT_FAC and T1 corrections once, however often the statistics run.
    const double t1b[3] = {2.0, 0.0, 0.0};
    double v[3] = {1.0, 1.0, 0.0};
    double mean = 0, spread = 0;
    std::int32_t corrected = 0;
    for (int k = 0; k < 2; ++k) mv_region_statistics(3, q, t1b, fac, 2.0, v, &mean, &spread, &corrected);
    EXPECT_DOUBLE_EQ(v[0], 1.0 / (1.0 - std::exp(-1.0)));
    EXPECT_DOUBLE_EQ(v[1], 2.0);
    EXPECT_EQ(corrected, 1);
}

TEST_F(MvQuantTest, RepetitionTimeFromTheAcquisition) {
    const std::string path = write_mixture();
    std::ofstream(dir_.file("nmr/mix/1/acqus")) << "##TITLE= t\n##$SW= 20\n##$SFO1= 400\n##$TD= 65536\n"
                                                   "##$D= (0..63)\n0 2\n##$P= (0..63)\n10\n##END=\n";
    auto h = std::make_unique<SpectrumHeader>();
    ASSERT_EQ(fb_read(h.get(), path.c_str()), 0);
    EXPECT_NEAR(mv_repetition_time(h.get(), 1), 6.12601, 1e-9);
    EXPECT_EQ(mv_repetition_time(h.get(), 0), -1.0);
    EXPECT_EQ(mv_repetition_time(h.get(), 2), -1.0);
}

TEST_F(MvQuantTest, PickingThresholdByNoiseHandling) {
    // Noise of +/- 100 in -0.5 .. -1.5 ppm only.
    std::vector<std::int32_t> p(kSi, 0);
    for (int k = static_cast<int>(point_of(-0.5)); k < static_cast<int>(point_of(-1.5)); ++k)
        p[static_cast<std::size_t>(k)] = (k % 7) * 30 - 90;
    const std::string path = dir_.file("nmr/noise/1/pdata/1/1r");
    profile_test::write_spectrum(path, p, kHigh, kWidth);
    auto h = std::make_unique<SpectrumHeader>();
    ASSERT_EQ(fb_read(h.get(), path.c_str()), 0);
    state_->noise_area_1h[0] = 0.0f;  // stored factor 0 would switch the threshold off
    state_->noise_area_1h[1] = 9.0f;
    state_->noise_area_1h[2] = 8.0f;
    state_->user_noise_levels[kNoise1d] = 1234;
    state_->noise_handling = 0;
    // mean + 3.5 standard deviations of the noise (60) over -0.5 .. -1.5 ppm
    EXPECT_NEAR(mv_pick_threshold(state_.get(), h.get(), p), 210, 2);
    state_->noise_handling = 2;
    EXPECT_EQ(mv_pick_threshold(state_.get(), h.get(), p), 0);
    state_->noise_handling = 1;
    EXPECT_EQ(mv_pick_threshold(state_.get(), h.get(), p), 1234);
    state_->noise_handling = 3;
    EXPECT_EQ(mv_pick_threshold(state_.get(), h.get(), p), 0);
}

TEST_F(MvQuantTest, RegionPointsStayInsideTheData) {
    const std::string path = write_mixture();
    auto h = std::make_unique<SpectrumHeader>();
    ASSERT_EQ(fb_read(h.get(), path.c_str()), 0);
    KbCompound c{};
    c.region_x1[0] = -1.0;
    c.region_x2[0] = -5.0;  // beyond the last point
    c.region_x1[1] = 12.0;  // before the first
    c.region_x2[1] = 9.0;
    int left = 0, right = 0;
    mv_region_points(h.get(), &c, 0, &left, &right);
    EXPECT_EQ(right, kSi - 3);
    EXPECT_EQ(left, static_cast<int>(std::floor(point_of(-1.0) + 0.5)));
    mv_region_points(h.get(), &c, 1, &left, &right);
    EXPECT_EQ(left, 0);
}

TEST(MvSubsets, CombinationsAndSpacing) {
    int idx[3] = {0, 1, 2};
    int n = 1;
    while (next_combination(idx, 3, 5)) ++n;
    EXPECT_EQ(n, 10);
    EXPECT_EQ(idx[0] * 100 + idx[1] * 10 + idx[2], 234);
    std::vector<ProfilingPeak> t(4, ProfilingPeak{});
    const float pos[4] = {10.0f, 11.5f, 20.0f, 40.0f};
    for (int k = 0; k < 4; ++k) t[static_cast<std::size_t>(k)].position = pos[k];
    const int a[2] = {0, 1}, b[2] = {1, 2}, c[2] = {2, 3};
    EXPECT_EQ(mv_check_spacing(t, a, 2, 30.0), 0);  // below 2 points
    EXPECT_EQ(mv_check_spacing(t, b, 2, 30.0), 1);
    EXPECT_EQ(mv_check_spacing(t, c, 2, 15.0), 0);  // beyond the largest coupling
    EXPECT_EQ(mv_check_spacing(t, a, 2, 0.0), 1);   // no limit
}

}  // namespace

namespace {

TEST(MvSubsets, ScoringOfKnownMultiplets) {
    // Five candidates 10 points apart and a triplet of 10 Hz at 1 point per Hz.
    const std::vector<double> pos = {0, 10, 20, 30, 40}, inten = {100, 200, 100, 50, 100};
    const double spacing[2] = {10.0, 10.0}, ratio[3] = {1.0, 0.5, 1.0};
    MvSubsetQuery q;
    q.positions = pos;
    q.intensities = inten;
    q.npeaks = 3;
    q.n_coup = 2;
    q.spacing = spacing;
    q.ratio = ratio;
    q.coupling_tolerance = 1.0;
    long scored = 0;
    EXPECT_EQ(mv_best_subset(q, &scored), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(scored, 10);
    // Spacings beyond the largest coupling are cut before scoring.
    q.max_distance = 15.0;
    EXPECT_EQ(mv_best_subset(q, &scored), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(scored, 3);
    // Defined ratios: only 100-200-100 matches 1 : 2 : 1 within 20 %.
    q.ratios_defined = true;
    q.intensity_tolerance = 0.2;
    EXPECT_EQ(mv_best_subset(q, &scored), (std::vector<int>{0, 1, 2}));
    const std::vector<double> flat = {100, 100, 100, 100, 100};
    q.intensities = flat;
    EXPECT_TRUE(mv_best_subset(q, &scored).empty());
    // A floor above every line rejects all; a cancel request stops at once.
    q.intensities = inten;
    q.floor = 1000.0;
    EXPECT_TRUE(mv_best_subset(q, &scored).empty());
    q.floor = 0.0;
    std::atomic<int> cancel{1};
    q.cancel = &cancel;
    EXPECT_TRUE(mv_best_subset(q, &scored).empty());
    EXPECT_EQ(scored, 0);
}

}  // namespace

namespace {

// Advanced peak-shape analysis: the line shape measured at the reference
// signal, the ranges of the multiplet regions deconvolved on the workers.
TEST_F(MvQuantTest, AdvancedAnalysisDeconvolvesTheMultipletRanges) {
    // The mixture with a little noise (the deconvolution needs some).
    std::vector<Line> lines = {{0.0, 2.0e6}, {8.5, 1.0e6}};
    lines.insert(lines.end(), kDoublet.begin(), kDoublet.end());
    lines.insert(lines.end(), kTriplet.begin(), kTriplet.end());
    std::vector<std::int32_t> points = render(lines);
    std::uint32_t seed = 12345;
    for (std::int32_t& v : points) {
        seed = seed * 1664525u + 1013904223u;
        v += static_cast<std::int32_t>(seed >> 20) - 2048;
    }
    const std::string path = dir_.file("nmr/noisy/1/pdata/1/1r");
    profile_test::write_spectrum(path, points, kHigh, kWidth);
    const auto run = [&](int threads) {
        state_ = std::make_unique<ProfilingState>();
        load(standard_kb(), 4);
        state_->lineshape_ref_signal = 0.0;
        AppProcessorsReserve(plat::processor_count() - threads);
        const int rc = mv_quantify_spectrum(nullptr, path.c_str(), state_.get(), {});
        AppProcessorsReserve(0);
        return rc;
    };
    ASSERT_EQ(run(1), 0);
    const MvLineShape shape = mv_last_reference_lineshape();
    EXPECT_NEAR(shape.width, kHalfWidthHz, 0.1);
    EXPECT_NEAR(shape.fraction, 1.0, 0.1);
    const std::vector<ProfilingPeak> table = state_->compounds.peak_tables[0];
    const std::vector<std::int32_t> explained = state_->compounds.explained[0];
    const QuantBlock one = *block(1), two = *block(2);

    // Sorted lines at the doublet and the triplet; none at the plain
    // region's line, whose range is not deconvolved.
    ASSERT_FALSE(table.empty());
    for (std::size_t k = 1; k < table.size(); ++k) ASSERT_LE(table[k - 1].position, table[k].position);
    const auto near = [&](double ppm) {
        for (const ProfilingPeak& p : table)
            if (std::fabs(p.position - point_of(ppm)) < 2.0 && p.intensity > 1.0e5) return true;
        return false;
    };
    for (const Line& l : kDoublet) EXPECT_TRUE(near(l.ppm)) << l.ppm;
    for (const Line& l : kTriplet) EXPECT_TRUE(near(l.ppm)) << l.ppm;
    EXPECT_TRUE(near(0.0));
    EXPECT_FALSE(near(8.5));
    EXPECT_GT(one.region_raw_integral[0], 0.0);
    // The 1 : 2 : 1 triplet is found by its ratio-weighted lines.
    EXPECT_GT(two.region_raw_integral[0], 0.0);
    // The plain region's sum counts in areas: the strongest line's height
    // over its area; the strongest line is the reference's.
    const KbCompound* trp = state_->compounds.compounds[2].get();
    auto h = std::make_unique<SpectrumHeader>();
    ASSERT_EQ(fb_read(h.get(), path.c_str()), 0);
    int left = 0, right = 0;
    mv_region_points(h.get(), trp, 1, &left, &right);
    double sum = 0.0;
    for (int k = left; k < right; ++k) sum += points[static_cast<std::size_t>(k)];
    double strongest = 0.0;
    for (const ProfilingPeak& p : table) strongest = std::max(strongest, p.intensity);
    const double factor = strongest / area({0.0, 2.0e6});
    EXPECT_NEAR(two.region_raw_integral[1] / sum, factor, 0.15 * factor);

    // The work folder of the ranges is gone afterwards.
    char session[kSessionPathSize];
    ASSERT_EQ(session_dir_path(session, sizeof session), 0);
    for (const auto& e : std::filesystem::directory_iterator(session))
        EXPECT_NE(e.path().filename().string().rfind("maxent.", 0), 0u) << e.path();

    // Eight workers give the same table and results bit for bit.
    ASSERT_EQ(run(8), 0);
    const std::vector<ProfilingPeak>& again = state_->compounds.peak_tables[0];
    ASSERT_EQ(again.size(), table.size());
    for (std::size_t k = 0; k < table.size(); ++k) {
        EXPECT_EQ(again[k].position, table[k].position);
        EXPECT_EQ(again[k].intensity, table[k].intensity);
    }
    EXPECT_EQ(state_->compounds.explained[0], explained);
    EXPECT_EQ(std::memcmp(block(1), &one, sizeof one), 0);
    EXPECT_EQ(std::memcmp(block(2), &two, sizeof two), 0);
}

TEST_F(MvQuantTest, PeakTablesOfPickedAndDeconvolvedLines) {
    const std::string path = write_mixture();
    load(standard_kb(), 4);
    auto h = std::make_unique<SpectrumHeader>();
    ASSERT_EQ(fb_read(h.get(), path.c_str()), 0);
    std::vector<std::int32_t> data(kSi);
    ASSERT_EQ(io_read_1d(h.get(), data), 0);
    KbCompoundList& list = state_->compounds;
    double factor = 0.0;
    std::string message;
    // No line at the reference signal: the line width stays unknown.
    EXPECT_EQ(mv_peak_table(&list, h.get(), data, 0, 4, 9.5, &factor, &message), -1);
    EXPECT_EQ(message, "Could not determine linewidth of spectrum " + path);
    EXPECT_TRUE(list.peak_tables[0].empty());
    // A threshold above every point: the picker's two guards only.
    EXPECT_EQ(mv_peak_table(&list, h.get(), data, 0x7fffffff, 2, 0.0, &factor, &message), 0);
    EXPECT_TRUE(list.peak_tables[0].empty());
    EXPECT_EQ(factor, 1.0);

    // 16,384 maxima: the first 8,192 of them.
    std::vector<std::int32_t> comb(2 * kSi, 0);
    for (std::size_t k = 1; k < comb.size(); k += 2) comb[k] = 1000;
    const std::string many = dir_.file("nmr/comb/1/pdata/1/1r");
    profile_test::write_spectrum(many, comb, kHigh, kWidth);
    ASSERT_EQ(fb_read(h.get(), many.c_str()), 0);
    ASSERT_EQ(mv_peak_table(&list, h.get(), comb, 0, 2, 0.0, &factor, &message), 0);
    ASSERT_EQ(list.peak_tables[0].size(), static_cast<std::size_t>(kMvMaxTablePeaks));
    // Successive maxima from the start of the spectrum.
    const std::vector<ProfilingPeak>& kept = list.peak_tables[0];
    EXPECT_LT(kept.front().position, 16.0f);
    EXPECT_EQ(kept.back().position - kept.front().position, 2.0f * (kMvMaxTablePeaks - 1));
}

TEST_F(MvQuantTest, RangesOfTheRegionsAndTheirWorkOrder) {
    // Two compounds whose regions, widened by 0.1 ppm, overlap; a plain and
    // a LINESHAPE region beside them.
    load(compound("METABOLITE", "a", {region("5.100000,4.950000", "S", 1), region("8.600000,8.400000", "R", 0)}) +
             compound("METABOLITE", "b",
                      {region("4.850000,4.700000", "S", 1), region("3.100000,2.900000", "LINESHAPE", 1)}),
         4);
    const KbCompoundList& list = state_->compounds;
    struct Case {
        bool lineshape, plain, merge;
        int items;
    } cases[] = {{false, false, false, 2}, {false, false, true, 1}, {true, true, false, 4}, {true, true, true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lineshape << c.plain << c.merge);
        PatternPtr p(mv_regions_pattern(&list, 0.1, c.lineshape, c.plain, c.merge));
        ASSERT_TRUE(p);
        ASSERT_EQ(p->count, c.items);
        const PatternItem& first = p->items[0];
        EXPECT_EQ(first.w1_high, 200.0f);
        EXPECT_EQ(first.w1_low, -20.0f);
        EXPECT_FLOAT_EQ(first.w2_high, 5.2f);
        EXPECT_FLOAT_EQ(first.w2_low, c.merge ? 4.6f : 4.85f);
    }
    Pattern header;
    mv_pattern_template(list.compounds[1].get(), 7, &header);
    EXPECT_STREQ(header.name, "b");
    EXPECT_STREQ(header.author, "VEXA Metabolite Modul");
    EXPECT_EQ(header.origin, 1);
    EXPECT_EQ(header.dim, 2);
    EXPECT_EQ(header.capacity, 7);
    EXPECT_EQ(header.count, 0);

    // Six ranges of widths 1 .. 6: widest first, then wide and narrow mixed.
    mv_pattern_template(nullptr, 6, &header);
    PatternPtr ranges(pattern_new(&header));
    for (int w = 1; w <= 6; ++w) {
        const float box[4] = {200.0f, -20.0f, static_cast<float>(w), 0.0f};
        ASSERT_TRUE(pattern_add_item(ranges.get(), box, ""));
    }
    EXPECT_EQ(mv_range_work_order(ranges.get()), (std::vector<int>{5, 0, 3, 2, 1, 4}));
}

// A doublet of doublets with couplings 0.5, 7 and 0.5 Hz whose close lines
// (1.7 points apart) no subset may take: the advanced analysis finds it in
// its third pass, after merging lines closer than 1 Hz; one pass finds none.
TEST(MvFitRegion, AdvancedAnalysisMergesCloseLinesInItsThirdPass) {
    for (int algorithm : {4, 2}) {
        SCOPED_TRACE(algorithm);
        KbCompoundList list;
        list.spectrum_count = 1;
        auto c = std::make_unique<KbCompound>();
        std::strcpy(c->name, "dd");
        c->kind = 1;
        c->region_count = 1;
        c->npeaks[0] = 4;
        c->n_coup[0] = 3;
        c->spacing[0][0] = 0.5;
        c->spacing[0][1] = 7.0;
        c->spacing[0][2] = 0.5;
        c->max_coupling = 18.0;
        c->coupling_tolerance = 0.4;
        list.compounds[0] = std::move(c);
        list.count = 1;
        list.peak_tables.assign(1, {});
        const double pos[4] = {100.0, 101.7, 125.5, 127.2}, inten[4] = {100, 90, 100, 90};
        for (int k = 0; k < 4; ++k) {
            ProfilingPeak p{};
            p.position = static_cast<float>(pos[k]);
            p.intensity = inten[k];
            list.peak_tables[0].push_back(p);
        }
        std::vector<std::int32_t> data(256, 0), explained(256, 0);
        SpectrumHeader header{};
        MvSpectrumContext x;
        x.header = &header;
        x.data = data;
        x.explained = explained;
        x.points_per_hz = 3.4;
        x.algorithm = algorithm;
        int method = -1, check = -1;
        const double value = mv_fit_region(x, &list, 50, 200, 0, 0, 1, &method, &check);
        int marked = 0;
        for (const ProfilingPeak& p : list.peak_tables[0]) marked += std::string(p.compound) == "dd";
        if (algorithm == 4) {
            EXPECT_EQ(value, 380.0);
            EXPECT_EQ(marked, 4);
        } else {
            EXPECT_EQ(value, 0.0);
            EXPECT_EQ(marked, 0);
        }
        EXPECT_EQ(list.compounds[0]->n_coup[0], 3);  // the knowledge base keeps its pattern
    }
}

// A triplet of 7 Hz with ratios 1 : 0.5 : 1 (reciprocal, as the knowledge
// base keeps them) against three candidate lines of the given heights: the
// region's value and the number of peaks it took.
std::pair<double, int> fit_triplet(int algorithm, const double (&heights)[3]) {
    KbCompoundList list;
    list.spectrum_count = 1;
    auto c = std::make_unique<KbCompound>();
    std::strcpy(c->name, "t");
    c->kind = 1;
    c->region_count = 1;
    c->npeaks[0] = 3;
    c->n_coup[0] = 2;
    c->spacing[0][0] = c->spacing[0][1] = 7.0;
    c->ratio[0][0] = 1.0;
    c->ratio[0][1] = 0.5;
    c->ratio[0][2] = 1.0;
    c->ratios_fixed[0] = 1;
    c->multiplet_intensity_tol = 0.2;
    c->max_coupling = 18.0;
    c->coupling_tolerance = 0.4;
    list.compounds[0] = std::move(c);
    list.count = 1;
    list.peak_tables.assign(1, {});
    const double points_per_hz = 2.0;
    for (int k = 0; k < 3; ++k) {
        ProfilingPeak p{};
        p.position = static_cast<float>(100.0 + k * 7.0 * points_per_hz);
        p.intensity = heights[k];
        list.peak_tables[0].push_back(p);
    }
    std::vector<std::int32_t> data(256, 0), explained(256, 0);
    SpectrumHeader header{};
    MvSpectrumContext x;
    x.header = &header;
    x.data = data;
    x.explained = explained;
    x.points_per_hz = points_per_hz;
    x.algorithm = algorithm;
    int method = -1, check = -1;
    const double value = mv_fit_region(x, &list, 50, 200, 0, 0, 1, &method, &check);
    int marked = 0;
    for (const ProfilingPeak& p : list.peak_tables[0]) marked += std::string(p.compound) == "t";
    return {value, marked};
}

TEST(MvFitRegion, LineRatiosWeighTheIntensitiesOfEveryAlgorithm) {
    struct Case {
        int algorithm;
        double heights[3];
        int marked;
    };
    const Case cases[] = {
        {4, {1000, 2000, 1000}, 3}, {4, {1000, 1000, 1000}, 0}, {2, {1000, 2000, 1000}, 3},
        {2, {1000, 1000, 1000}, 0}, {3, {1000, 2000, 1000}, 3}, {3, {1000, 1000, 1000}, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << t.algorithm << ": " << t.heights[1]);
        const auto [value, marked] = fit_triplet(t.algorithm, t.heights);
        EXPECT_EQ(marked, t.marked);
        if (t.algorithm == 4) EXPECT_EQ(value, t.marked ? 4000.0 : 0.0);
        if (t.marked == 0) EXPECT_EQ(value, 0.0);
    }
}

}  // namespace

// LINESHAPE regions: the compound's reference spectrum in a spectra base
// gives the line shape the mixture is deconvolved with.
class MvLineshapeTest : public MvQuantTest {
protected:
    // A spectra base whose compound "cmpd" has a 1D reference of lines.
    void write_reference(const std::vector<Line>& lines) {
        const std::string base = dir_.file("base");
        const std::string ref = base + "/ref/cmpd/1H/1r";
        profile_test::write_spectrum(ref, render(lines), kHigh, kWidth);
        std::ofstream(ref + ".cpr").put('\n');
        VuvodSelection& bases = state_->sbase_list;
        bases.vuvodCount = 2;
        std::snprintf(bases.slots[0].path, sizeof bases.slots[0].path, "%s", dir_.file("off").c_str());
        bases.selected[0] = 0;
        std::snprintf(bases.slots[1].path, sizeof bases.slots[1].path, "%s", base.c_str());
        bases.selected[1] = 1;
        std::snprintf(state_->exp_types[kExpType1d], kMvNameSize, "1H");
    }
    void load_lineshape(const char* bounds) {
        load(compound("REFERENCE", "TSP", {region("0.100000,-0.100000", "S", 9)}) +
                 compound("METABOLITE", "ls", {region(bounds, "LINESHAPE", 2)}),
             2);
        std::snprintf(state_->compounds.compounds[1]->vuvod_compound_name, kKbTextSize, "cmpd");
    }
};

TEST_F(MvLineshapeTest, ReferenceSignalAreasThatReachTheRegion) {
    write_reference({{3.0, 1.0e6}});
    struct Case {
        const char* bounds;
        int result;
    } cases[] = {
        {"3.100000,2.900000", 0},  // inside the signal's area
        {"3.020000,2.700000", 0},  // the area covers the region partly
        {"2.500000,2.300000", -1},  // no area reaches it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bounds);
        state_->compounds = KbCompoundList{};
        load_lineshape(c.bounds);
        std::vector<double> psf;
        ASSERT_EQ(mv_reference_lineshape(state_.get(), state_->compounds.compounds[1].get(), 0, &psf), c.result);
        if (c.result != 0) continue;
        // The points of the area around the line, its top among them.
        ASSERT_GE(psf.size(), 4u);
        EXPECT_NEAR(*std::max_element(psf.begin(), psf.end()), 1.0e6, 1.0);
    }
    // Without an enabled base holding the compound there is no line shape.
    state_->sbase_list.selected[1] = 0;
    std::vector<double> psf;
    EXPECT_EQ(mv_reference_lineshape(state_.get(), state_->compounds.compounds[1].get(), 0, &psf), -1);
}

TEST_F(MvLineshapeTest, QuantifiesByTheReferenceLineShape) {
    write_reference({{3.0, 1.0e6}});
    // The mixture holds half of the reference's line; and none of it.
    for (const double height : {5.0e5, 0.0}) {
        SCOPED_TRACE(height);
        state_ = std::make_unique<ProfilingState>();
        write_reference({{3.0, 1.0e6}});
        const std::string path = write_mixture(height > 0.0 ? std::vector<Line>{{3.0, height}} : std::vector<Line>{});
        load_lineshape("3.100000,2.900000");
        ASSERT_EQ(mv_quantify_spectrum(nullptr, path.c_str(), state_.get(), {}), 0);
        EXPECT_EQ(block(1)->region_method[0], 2);
        const std::vector<std::int32_t>& explained = state_->compounds.explained[0];
        const auto top = static_cast<std::size_t>(std::lround(point_of(3.0)));
        // The area of the reference's signal: the mixture's line is half of
        // it; without a line what is found is next to nothing.
        std::vector<double> psf;
        ASSERT_EQ(mv_reference_lineshape(state_.get(), state_->compounds.compounds[1].get(), 0, &psf), 0);
        double reference = 0.0;
        for (double v : psf) reference += v;
        if (height == 0.0) {
            EXPECT_LT(block(1)->region_raw_integral[0], 1e-4 * reference);
            EXPECT_LT(explained[top], 1e-4 * 1.0e6);
            continue;
        }
        EXPECT_NEAR(block(1)->region_raw_integral[0], 0.5 * reference, 0.01 * reference);
        EXPECT_DOUBLE_EQ(block(1)->region_integral[0], block(1)->region_raw_integral[0] / 2.0);
        // The explained spectrum holds the reference's line at the mixture's height.
        EXPECT_NEAR(explained[top], height, 0.05 * height);
    }
}

TEST_F(MvLineshapeTest, ALineShapeNearTheEndAddsOnlyInsideTheSpectrum) {
    // A reference line 12 points before the end, its signal running past it;
    // the mixture holds the line too.
    const double end = kHigh - (kSi - 12) * kWidth / kSi;
    write_reference({{end, 1.0e6}});
    const std::string path = write_mixture({{end, 1.0e6}});
    char bounds[64];
    std::snprintf(bounds, sizeof bounds, "%f,%f", end + 0.01, end - 0.01);
    load_lineshape(bounds);
    ASSERT_EQ(mv_quantify_spectrum(nullptr, path.c_str(), state_.get(), {}), 0);
    // The line was added (its points past the end left out).
    const std::vector<std::int32_t>& explained = state_->compounds.explained[0];
    EXPECT_EQ(explained.size(), static_cast<std::size_t>(kSi));
    EXPECT_GT(explained[kSi - 1], 0);
}

TEST_F(MvLineshapeTest, MissingReferenceFailsTheSpectrum) {
    const std::string path = write_mixture();
    load_lineshape("3.100000,2.900000");
    EXPECT_EQ(mv_quantify_spectrum(nullptr, path.c_str(), state_.get(), {}), -1);
}
