// Compounds defined automatically from spectra: protons per region, codes
// and couplings from stored multiplets, the region pattern of a 1D spectrum
// and a knowledge base built from the references of a spectra base.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "buckets/bucket_data_sets.h"
#include "common/gui_fixture.h"
#include "common/temp_dir.h"
#include "data/dataset_maker.h"
#include "data/fb_lib.h"
#include "data/hlist_file.h"
#include "data/multiplet_records.h"
#include "data/services.h"
#include "patterns/segment_services.h"
#include "profiling/KbFile.h"
#include "profiling/kb_auto.h"
#include "profiling/kb_compound.h"
#include "vuvod/ref_spectrum_fixture.h"

namespace {

// 16,384 points over 10 .. 0 ppm with narrow lines at the shifts.
std::vector<std::int32_t> lines_at(const std::vector<double>& shifts) {
    const int n = 16384;
    std::vector<std::int32_t> p(n);
    for (int i = 0; i < n; ++i) {
        // Point 0 lies at 10 ppm and the shift falls by 10 / 16384, about 0.0006 ppm, per point,
        // so 5.0 ppm is point 8192 and 0 ppm itself is not reached.
        const double ppm = 10.0 - i * 10.0 / n;
        double v = 0.0;
        for (const double at : shifts) v += 1e6 / (1.0 + std::pow((ppm - at) / 0.002, 2));
        p[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(v);
    }
    return p;
}

TEST(KbAutoProtons, SplitsTheCarbonProtonsByTheIntegrals) {
    struct Case {
        std::vector<double> integrals;
        int n_h;
        std::vector<int> protons;
        int result;
    };
    // In the first case the integrals sum to 6 for 6 protons, so 2.1, 0.9 and 3.0 round to 2, 1
    // and 3. In the last, 7 protons over three equal integrals are 2.33 each; rounded they make 6
    // instead of 7, and the result is -1.
    const Case cases[] = {
        {{2.1, 0.9, 3.0}, 6, {2, 1, 3}, 0},
        // As many regions as protons: one each, whatever the integrals.
        {{5.0, 1.0, 1.0, 1.0}, 4, {1, 1, 1, 1}, 0},
        {{1.0, 1.0, 1.0}, 7, {2, 2, 2}, -1},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.n_h);
        std::unique_ptr<KbCompound> c = kb_compound_new();
        // A new compound has no regions, so the count must be set to the number of integrals
        // before the split.
        c->region_count = static_cast<int>(t.integrals.size());
        EXPECT_EQ(kb_assign_protons(c.get(), t.integrals, t.n_h, 0), t.result);
        if (t.result != 0) continue;
        EXPECT_EQ(std::vector<int>(c->protons, c->protons + c->region_count), t.protons);
    }
}

// A multiplet of lines at the given points with one coupling per level.
Multiplet level(const char* name, int depth, std::vector<Multiplet> sub, double coupling, std::vector<float> lines) {
    Multiplet m;
    m.depth = depth;
    std::snprintf(m.name, sizeof m.name, "%s", name);
    // The counts and the intensities are sized before the vectors are moved from; read after the
    // move, the sizes would no longer be those of the arguments.
    m.n_multiplet = static_cast<int>(sub.size());
    m.sub = std::move(sub);
    // A coupling of 0 stands for none and leaves the list empty, as for the single peaks and the
    // multiplet "m" below.
    if (coupling > 0) {
        m.coupling = {coupling};
        m.n_coupling = 1;
    }
    m.n_peaks = static_cast<int>(lines.size());
    m.intensity.assign(lines.size(), 1.0);
    m.s = std::make_shared<std::vector<float>>(std::move(lines));
    return m;
}

TEST(KbAutoCodes, StoredMultipletsGiveCodesAndSpacings) {
    // A point p lies at 10 - 0.01 p ppm, so 5.1 ppm is point 490, and one point is 6 Hz wide.
    SpectrumHeader h{};
    h.SI[0] = 1000;
    h.width[0] = 10.0f;
    h.step[0] = 0.01f;
    h.hz_per_point[0] = 6.0f;
    h.dim_code = 1;
    std::unique_ptr<KbCompound> c = kb_compound_new();
    c->region_count = 2;
    c->region_x1[0] = 5.1;  // points 490 .. 510
    c->region_x2[0] = 4.9;
    c->region_x1[1] = 3.1;  // points 690 .. 710
    c->region_x2[1] = 2.9;
    const std::vector<Multiplet> peaks(3, level("", 0, {}, 0.0, {500.0f}));
    std::vector<Multiplet> list;
    list.push_back(level("dt", 2, {level("t", 1, peaks, 1.2, {497, 498, 499}), level("t", 1, peaks, 1.2, {501, 502, 503})},
                         7.0, {497, 498, 499, 501, 502, 503}));
    // An unnamed multiplet of three lines 2 and 3 points apart.
    Multiplet m = level("m", 1, peaks, 0.0, {695, 697, 700});
    m.intensity = {1.0, 4.0, 2.0};
    list.push_back(m);
    kb_codes_from_multiplets(c.get(), h, list);
    EXPECT_STREQ(c->multip[0], "DT");
    EXPECT_EQ(c->npeaks[0], 6);
    ASSERT_EQ(c->n_coup[0], 5);
    // The spacings follow the couplings, not the points: 1.2 within a triplet and 7.0 - 2 * 1.2 =
    // 4.6 between the last line of one and the first of the next. From the points they would be 6
    // and 12 Hz.
    const std::vector<double> dt{1.2, 1.2, 4.6, 1.2, 1.2};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(c->spacing[0][i], dt[static_cast<std::size_t>(i)], 1e-9) << i;
    EXPECT_STREQ(c->multip[1], "ARTIFICIAL");
    ASSERT_EQ(c->n_coup[1], 2);
    // Without couplings the spacings come from the points: 2 * 6 Hz and 3 * 6 Hz.
    EXPECT_DOUBLE_EQ(c->spacing[1][0], 12.0);
    EXPECT_DOUBLE_EQ(c->spacing[1][1], 18.0);
    // A ratio is the strongest intensity divided by that of the line: 4 / 1, 4 / 4 and 4 / 2.
    EXPECT_DOUBLE_EQ(c->ratio[1][0], 4.0);
    EXPECT_DOUBLE_EQ(c->ratio[1][1], 1.0);
    EXPECT_DOUBLE_EQ(c->ratio[1][2], 2.0);
}

// The pattern integration the program registers, for the test's life.
class KbAutoTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // Filling a copy keeps the other registered services in place and leaves old_ untouched
        // for the restore.
        DataServices t = old_;
        segment_services_fill(&t);
        data_services_register(t);
    }
    void TearDown() override {
        // The services are registered for the whole process, so without the restore later tests
        // would run with the pattern integration too.
        data_services_register(old_);
        GuiTest::TearDown();
    }
    // Initialised when the fixture is constructed, before SetUp registers the changed table; read
    // any later, it would save the wrong one.
    DataServices old_ = data_services_registered();
};

TEST_F(KbAutoTest, OneDimensionalPatternGivesTheRegions) {
    SpectrumHeader three{}, ten{};
    const std::string a = bucket_test::write_1d_set(dir_.file("a"), "three", lines_at({8.0, 5.0, 2.0}));
    const std::string b = bucket_test::write_1d_set(
        dir_.file("b"), "ten", lines_at({9.5, 8.5, 7.5, 6.5, 5.5, 4.5, 3.5, 2.5, 1.5, 0.5}));
    ASSERT_EQ(fb_read(&three, a.c_str()), 0);
    ASSERT_EQ(fb_read(&ten, b.c_str()), 0);
    std::unique_ptr<KbCompound> c = kb_compound_new();
    ASSERT_EQ(kb_prefill_compound(c.get(), &three, nullptr, nullptr, nullptr, 0.0, 0.0, 0), 0);
    ASSERT_EQ(c->region_count, 3);
    for (int k = 0; k < 3; ++k) {
        // The regions are expected from high to low ppm, at 8, 5 and 2, with x1 as the upper
        // bound.
        const double centre = 8.0 - 3.0 * k;
        EXPECT_GT(c->region_x1[k], centre);
        EXPECT_LT(c->region_x2[k], centre);
        EXPECT_LT(c->region_x1[k] - c->region_x2[k], 0.2);
        EXPECT_STREQ(c->multip[k], "M");
        EXPECT_EQ(c->quantify[k], 1);
        // With no 2D spectrum given there are no carbon bounds, and they stay 0.
        EXPECT_EQ(c->region_y1[k], 0.0);
    }
    // Ten areas are too many for a compound.
    std::unique_ptr<KbCompound> d = kb_compound_new();
    EXPECT_EQ(kb_prefill_compound(d.get(), &ten, nullptr, nullptr, nullptr, 0.0, 0.0, 0), -1);
}

TEST_F(KbAutoTest, KnowledgeBaseFromSpectraBaseReferences) {
    const std::string base = dir_.file("base");
    std::vector<std::string> paths;
    const std::vector<std::vector<double>> shifts{{7.0, 3.0}, {6.0}, {4.0, 2.0, 1.0}};
    for (std::size_t i = 0; i < shifts.size(); ++i) {
        const std::string c = "compound" + std::to_string(i);
        paths.push_back(vuvod_test::write_compressed_1d(base + "/ref/" + c + "/" + c + "_1h", lines_at(shifts[i])));
    }
    paths.push_back(dir_.file("missing/1r"));  // an unreadable header is skipped
    std::vector<const char*> one_d;
    // The pointers refer to the strings in paths, so nothing may be added to paths from here on.
    for (const std::string& p : paths) one_d.push_back(p.c_str());
    const std::string kb = dir_.file("kb/auto.kb");
    std::filesystem::create_directories(dir_.file("kb"));
    ASSERT_EQ(kb_create_from_spectra(kb.c_str(), one_d, {}, {}, 0.1, 0.01), 0);
    KbCompounds read;
    // Four paths went in and three compounds come out, in the order of the paths; the missing
    // spectrum does not fail the whole run.
    ASSERT_EQ(kb_read_file(kb.c_str(), read, nullptr, 0, 600.0, 0.0), 3);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::string(read[i]->name), "compound" + std::to_string(i));
        EXPECT_EQ(read[i]->region_count, static_cast<int>(shifts[i].size()));
        EXPECT_EQ(std::string(read[i]->comment), "created by automation");
    }
    // No spectra at all still writes a (empty) knowledge base; one that
    // cannot be written fails.
    EXPECT_EQ(kb_create_from_spectra(dir_.file("kb/empty.kb").c_str(), {}, {}, {}, 0.1, 0.01), 0);
    EXPECT_TRUE(std::filesystem::exists(dir_.file("kb/empty.kb")));
    // A regular file stands where the path needs a folder, so opening the knowledge base fails
    // whatever rights the user has.
    bucket_test::write_text_file(dir_.file("blocker"), "x");
    EXPECT_EQ(kb_create_from_spectra(dir_.file("blocker/auto.kb").c_str(), one_d, {}, {}, 0.1, 0.01), -1);
}


TEST_F(KbAutoTest, HsqcCrossPeaksGiveTheRegionsWithTheirAssignments) {
    // Three cross peaks over 64 x 128 points of noise, one of them assigned.
    const std::string root = dir_.file("hsqc");
    std::filesystem::create_directories(root);
    vexa_test::DataSetDir d(root);
    d.params("procs", vexa_test::axis_params(128, 16, 0, "512.0", "512.0", "6.0"));
    d.params("proc2s", vexa_test::axis_params(64, 16, 0, "256.0", "128.0", "60.0"));
    // The fixed seed repeats the same noise on each run. It stays within 100, while the weakest
    // cross peak is 8000.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-100, 100);
    std::vector<std::int32_t> m(64 * 128);
    for (auto& v : m) v = noise(rng);
    const int peaks[3][3] = {{50, 20, 10000}, {56, 40, 8000}, {62, 60, 9000}};
    // Row and column count from 1 and the matrix is stored row by row: {50, 20} is element 49 *
    // 128 + 19 = 6291.
    for (const auto& e : peaks) m[static_cast<std::size_t>(e[0] - 1) * 128 + static_cast<std::size_t>(e[1] - 1)] = e[2];
    // The size and the 16 x 16 tiles must agree with the two parameter files above, or the points
    // would be read back at other places.
    vexa_test::write_bytes(d.file("2rr"), vexa_test::tiled_bytes(m, 64, 128, 16, 16, 0));
    SpectrumHeader h{};
    ASSERT_EQ(fb_read(&h, d.file("2rr").c_str()), 0);
    std::vector<UserPeak> list(2);
    list[0].number = 1;
    list[1].number = 1;
    // The position is that of the second cross peak, row 56 and column 40, so one region of the
    // three should take the name.
    list[1].w1 = 56.0f;
    list[1].w2 = 40.0f;
    std::snprintf(list[1].name, sizeof list[1].name, "CH2-3");
    // The list is not passed to the prefill, which finds the assignment only through what is
    // stored here; the order of the two calls matters.
    ASSERT_EQ(append_hlist(&h, list, 0), 0);

    std::unique_ptr<KbCompound> c = kb_compound_new();
    ASSERT_EQ(kb_prefill_compound(c.get(), nullptr, &h, &h, nullptr, 1.0, 0.1, 0), 0);
    ASSERT_EQ(c->region_count, 3);
    int named = 0;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // The count leaves open which region has the name, so the test does not depend on the
        // order of the cross peaks.
        named += std::string(c->region_name[k]) == "CH2-3" ? 1 : 0;
        // The carbon bounds of a cross peak region, widened by 5 % after the
        // half expansion.
        EXPECT_GT(c->region_y1[k], c->region_y2[k]);
        EXPECT_GT(c->region_x1[k], c->region_x2[k]);
        // Each region is linked with itself on the diagonal of the topology.
        EXPECT_EQ(c->topology[k][k], 1);
    }
    EXPECT_EQ(named, 1);
}

}  // namespace
