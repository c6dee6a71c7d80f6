// Classification of a peak selection and multiplets added from a peak list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/shared_records.h"
#include "patterns/Viewer_multiplet.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

// 16384 points over 10 ppm at 400 MHz: 4.096 points per Hz.
constexpr float kMcPointsPerHz = 4.096f;

SpectrumHeader mcl_header() {
    SpectrumHeader h{};
    for (int a = 0; a < 2; ++a) {
        h.SF[a] = 400.0f;
        h.width[a] = 10.0f;
        h.SI[a] = 16384;
    }
    return h;
}

// Peaks at 1000 points + the given offsets in Hz, intensity 1.
std::vector<PeakRecord> mcl_peaks(const std::vector<double>& hz, std::vector<double> intensities = {}) {
    // Offsets keep their given order, so a test can pass unsorted peaks. Intensities missing at
    // the end count as 1.
    std::vector<PeakRecord> out;
    for (std::size_t k = 0; k < hz.size(); ++k) {
        PeakRecord p{};
        p.w2 = 1000.0f + static_cast<float>(hz[k]) * kMcPointsPerHz;
        p.intensity = k < intensities.size() ? intensities[k] : 1.0;
        out.push_back(p);
    }
    return out;
}

struct McResult {
    int found = 0;
    Multiplet m;
};

// Without a selection every peak is flagged. The call must return 0 even when nothing is built;
// found tells the two cases apart.
McResult mcl_classify(const std::vector<PeakRecord>& peaks, const std::vector<int32_t>* selection = nullptr,
                      double tolerance = 0.4) {
    const SpectrumHeader h = mcl_header();
    std::vector<int32_t> all(peaks.size(), 1);
    McResult r;
    EXPECT_EQ(multiplet_classify(&h, peaks.data(), static_cast<int>(peaks.size()),
                                 selection ? selection->data() : all.data(), tolerance, &r.m, &r.found),
              0);
    return r;
}

std::vector<int32_t> mcl_leaf_indices(const Multiplet& m) {
    std::vector<int32_t> out;
    multiplet_collect_peaks(m, &out, nullptr);
    return out;
}

TEST(MultipletClassify, EqualSpacingUsesWholePointTolerance) {
    const SpectrumHeader h = mcl_header();
    // 0.4 Hz is trunc(1.6384 + 0.5) = 2 points.
    const float within[] = {100.0f, 110.0f, 122.0f, 130.0f};
    // Gaps are measured against the first one, 10: in the list above, 12 and 8 are each 2 off and
    // pass, though they differ by 4 from each other, while 12.5 is 2.5 off and fails.
    const float beyond[] = {100.0f, 110.0f, 122.5f};
    EXPECT_TRUE(equally_spaced(&h, within, 4, 0.4));
    EXPECT_FALSE(equally_spaced(&h, beyond, 3, 0.4));
    EXPECT_TRUE(equally_spaced(&h, beyond, 2, 0.0));  // fewer than 3 pass
    const float exact[] = {100.0f, 110.0f, 120.0f};
    EXPECT_TRUE(equally_spaced(&h, exact, 3, 0.0));
}

// The line count picks the kind and equal spacing confirms it. In {0, 7, 15} the gaps are 28.7 and
// 32.8 points, 4.1 apart and over the 2 allowed, so the name is "m" and there is no description.
// Nine equally spaced lines have no kind either.
TEST(MultipletClassify, FirstOrderKindsByLineCount) {
    struct Case {
        std::vector<double> hz;
        const char* name;
        MultipletKindId kind;
        bool has_kind;
    } cases[] = {
        {{0}, "s", MultipletKindId::singulet, true},
        {{0, 7}, "d", MultipletKindId::doublet, true},
        {{0, 7, 14}, "t", MultipletKindId::triplet, true},
        {{0, 7, 15}, "m", MultipletKindId::triplet, false},
        {{0, 7, 14, 21}, "q", MultipletKindId::quartet, true},
        {{0, 7, 14, 21, 28}, "qin", MultipletKindId::quintett, true},
        {{0, 7, 14, 21, 29}, "m", MultipletKindId::quintett, false},
        {{0, 7, 14, 21, 28, 35}, "h", MultipletKindId::hexett, true},
        {{0, 7, 14, 21, 28, 35, 42}, "sep", MultipletKindId::septett, true},
        {{0, 7, 14, 21, 28, 35, 40}, "m", MultipletKindId::septett, false},
        {{0, 7, 14, 21, 28, 35, 42, 49, 56}, "m", MultipletKindId::septett, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz.size());
        const McResult r = mcl_classify(mcl_peaks(c.hz));
        ASSERT_EQ(r.found, 1);
        EXPECT_STREQ(r.m.name, c.name);
        EXPECT_EQ(r.m.description, c.has_kind ? multiplet_kind(c.kind) : nullptr);
        EXPECT_EQ(r.m.depth, 0);
        EXPECT_EQ(r.m.n_peaks, static_cast<int>(c.hz.size()));
        EXPECT_EQ(r.m.n_coupling, static_cast<int>(c.hz.size()) - 1);
        if (!c.has_kind && c.hz.size() > 2) EXPECT_STREQ(r.m.j_info, "");
    }
}

TEST(MultipletClassify, DoubletValuesFromTheSelection) {
    // Unsorted input with an unselected peak between: sorted by position,
    // original indices kept, intensities relative to the first line.
    std::vector<PeakRecord> peaks = mcl_peaks({7.0, 3.0, 0.0}, {1.8, 5.0, 2.0});
    // Sorting puts the 0 Hz line, index 2, before the 7 Hz line, index 0; index 1 lies between
    // them but is not selected.
    const std::vector<int32_t> selection = {1, 0, 1};
    const McResult r = mcl_classify(peaks, &selection);
    ASSERT_EQ(r.found, 1);
    EXPECT_STREQ(r.m.name, "d");
    EXPECT_EQ(r.m.peak_index, (std::vector<int32_t>{2, 0}));
    ASSERT_EQ(r.m.coupling.size(), 1u);
    EXPECT_NEAR(r.m.coupling[0], 7.0, 1e-4);
    EXPECT_STREQ(r.m.j_info, "7.00");
    // Relative to the first line, 1.8 / 2.0 = 0.9, while the sum stays raw: 2.0 + 1.8 = 3.8.
    EXPECT_EQ(r.m.intensity, (std::vector<double>{1.0, 0.9}));
    EXPECT_DOUBLE_EQ(r.m.intensity_sum, 3.8);
    EXPECT_FLOAT_EQ(r.m.center, (peaks[0].w2 + peaks[2].w2) / 2);
    // A doublet expects 1 : 1, so the squared deviation is (1 - 0.9)^2 = 0.01, divided by the sum
    // of squares 1 + 0.81.
    EXPECT_DOUBLE_EQ(r.m.lsq, 0.01 / 1.81);

    // No peak selected: nothing is built.
    const std::vector<int32_t> none = {0, 0, 0};
    EXPECT_EQ(mcl_classify(peaks, &none).found, 0);
}

// Interleaved components cannot be found by cutting the list in two: {0, 2, 6, 8, 12, 14} splits
// into 0, 6, 12 and 2, 8, 14, two triplets of 6 Hz that are 2 Hz apart. In the ddd each component
// is a dd itself, hence depth 2 and four leaves on each side.
TEST(MultipletClassify, TreesOfMultiplets) {
    struct Case {
        const char* what;
        std::vector<double> hz;
        const char* name;
        int depth;
        std::vector<std::vector<int32_t>> components;  // leaf peak indices per component
    } cases[] = {
        {"dd from gaps 7, 3, 7", {0, 7, 10, 17}, "dd", 1, {{0, 1}, {2, 3}}},
        {"dt of interleaved triplets", {0, 2, 6, 8, 12, 14}, "dt", 1, {{0, 2, 4}, {1, 3, 5}}},
        {"dt of separate triplets", {0, 6, 12, 20, 26, 32}, "dt", 1, {{0, 1, 2}, {3, 4, 5}}},
        {"dq of separate quartets", {0, 5, 10, 15, 40, 45, 50, 55}, "dq", 1, {{0, 1, 2, 3}, {4, 5, 6, 7}}},
        {"dq of interleaved quartets", {0, 2, 6, 8, 12, 14, 18, 20}, "dq", 1, {{0, 2, 4, 6}, {1, 3, 5, 7}}},
        {"ddd", {0, 7, 10, 17, 30, 37, 40, 47}, "ddd", 2, {{0, 1, 2, 3}, {4, 5, 6, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const McResult r = mcl_classify(mcl_peaks(c.hz));
        ASSERT_EQ(r.found, 1);
        EXPECT_STREQ(r.m.name, c.name);
        EXPECT_EQ(r.m.depth, c.depth);
        EXPECT_EQ(r.m.description, multiplet_kind(MultipletKindId::doublet));
        ASSERT_EQ(r.m.sub.size(), c.components.size());
        for (std::size_t k = 0; k < c.components.size(); ++k)
            EXPECT_EQ(mcl_leaf_indices(r.m.sub[k]), c.components[k]) << k;
        EXPECT_TRUE(r.m.peak_index.empty());
    }

    // The dd in detail: components with 7 Hz, 10 Hz between their centres.
    const McResult dd = mcl_classify(mcl_peaks({0, 7, 10, 17}, {2.0, 2.0, 3.0, 3.0}));
    // The component centres lie at 3.5 and 13.5 Hz from the first line's offset, which gives the
    // coupling of 10.
    ASSERT_EQ(dd.m.sub.size(), 2u);
    EXPECT_NEAR(dd.m.sub[0].coupling[0], 7.0, 1e-4);
    EXPECT_NEAR(dd.m.sub[1].coupling[0], 7.0, 1e-4);
    ASSERT_EQ(dd.m.coupling.size(), 1u);
    EXPECT_NEAR(dd.m.coupling[0], 10.0, 1e-4);
    EXPECT_STREQ(dd.m.j_info, "10.00");
    EXPECT_STREQ(dd.m.sub[0].name, "d");
    // Unlike the lines of a doublet, components are not scaled to the first: 2 + 2 = 4 and 3 + 3 =
    // 6. The uneven 4 : 6 is not scored either, as lsq stays 0.
    EXPECT_EQ(dd.m.intensity, (std::vector<double>{4.0, 6.0}));  // the components' raw sums
    EXPECT_DOUBLE_EQ(dd.m.intensity_sum, 10.0);
    EXPECT_EQ(dd.m.lsq, 0.0);
    EXPECT_EQ(*dd.m.s, (std::vector<float>{dd.m.sub[0].center, dd.m.sub[1].center}));
    EXPECT_EQ(dd.m.n_multiplet, 2);
}

TEST(MultipletClassify, MultipletOfMultipletsWithoutKind) {
    const SpectrumHeader h = mcl_header();
    std::vector<PeakRecord> peaks = mcl_peaks({0, 7});
    const int32_t idx[] = {0, 1};
    // The builder takes the kind as given: with nullptr the name is "m", although two lines would
    // classify as a doublet.
    std::optional<Multiplet> a = make_multiplet_from_peaks(&h, nullptr, peaks.data(), idx, 2);
    ASSERT_TRUE(a);
    EXPECT_STREQ(a->name, "m");
    EXPECT_EQ(a->lsq, 0.0);
    // The same part serves twice, so no distance between parts is demanded.
    Multiplet parts[] = {*a, *a};
    std::optional<Multiplet> m = make_multiplet_of_multiplets(&h, nullptr, parts, 2);
    ASSERT_TRUE(m);
    EXPECT_STREQ(m->name, "m");
    EXPECT_EQ(m->description, nullptr);
    EXPECT_EQ(m->depth, 1);
    EXPECT_FALSE(make_multiplet_from_peaks(&h, nullptr, peaks.data(), idx, 0));
}

class MultipletCreateTest : public mouse_test::MouseWindowTest {
protected:
    ViewerObject* spectrum(const std::vector<PeakRecord>& peaks) {
        ViewerObject* o = add(kKind1D, 1);
        trace_1d(o, 0, 16384, 1, 16384);
        set_peak_list(o, 0, peaks);
        return o;
    }
};

TEST_F(MultipletCreateTest, ModesAppendCountAndMark) {
    // A weak second line: no doublet by intensity, a doublet without the test.
    ViewerObject* o = spectrum(mcl_peaks({0, 7, 100}, {1.0, 0.3, 1.0}));

    // Mode 1 needs flags. The failure is shown in a box, so its answer must be queued before the
    // call; nothing is added and the list is not marked as changed.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    EXPECT_EQ(multipletCreateFromPeaklist(o, 0, nullptr, 18.0, 0.1, 0.15, 1), -1);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, kMultipletCreateFailed);
    EXPECT_EQ(multiplets_changed(o, 0), 0);

    // Mode 1 makes one multiplet of the flagged peaks; the weak second line, 0.3 against 1.0, does
    // not prevent the doublet even with 0.15 given for the intensity test.
    const std::vector<int32_t> first_two = {1, 1, 0};
    EXPECT_EQ(multipletCreateFromPeaklist(o, 0, first_two.data(), 18.0, 0.1, 0.15, 1), 1);
    ASSERT_EQ(multiplet_count(o, 0), 1);
    EXPECT_STREQ(multiplet_list(o, 0)[0].name, "d");
    EXPECT_EQ(multiplets_changed(o, 0), 1);

    // Mode 0 without flags: every peak takes part; appended after the first.
    const int with_test = multipletCreateFromPeaklist(o, 0, nullptr, 18.0, 0.1, 0.15, 0);
    // The intensity test keeps 1.0 and 0.3 from pairing, so each peak becomes a singlet. The
    // result counts only the new ones, 3, while the list grows from 1 to 4 and keeps the earlier
    // doublet at index 0.
    EXPECT_EQ(with_test, 3);  // three singlets
    ASSERT_EQ(multiplet_count(o, 0), 4);
    for (int k = 1; k < 4; ++k) EXPECT_STREQ(multiplet_list(o, 0)[k].name, "s") << k;

    clear_multiplets(o, 0);
    // A negative limit switches the intensity test off, so the 7 Hz pair is a doublet again and
    // the peak at 100 Hz stays alone.
    const int without_test = multipletCreateFromPeaklist(o, 0, nullptr, 18.0, 0.1, -1.0, 0);
    EXPECT_EQ(without_test, 2);  // the doublet and the far singlet
    ASSERT_EQ(multiplet_count(o, 0), 2);
    int doublets = 0;
    for (int k = 0; k < 2; ++k) doublets += std::strcmp(multiplet_list(o, 0)[k].name, "d") == 0;
    EXPECT_EQ(doublets, 1);

    // Mode 0 with flags: flag-0 peaks take no part.
    clear_multiplets(o, 0);
    const std::vector<int32_t> last_only = {0, 0, 1};
    EXPECT_EQ(multipletCreateFromPeaklist(o, 0, last_only.data(), 18.0, 0.1, -1.0, 0), 1);
    ASSERT_EQ(multiplet_count(o, 0), 1);
    // The index refers to the full peak list, not to the flagged peaks, where it would be 0.
    EXPECT_EQ(multiplet_list(o, 0)[0].peak_index, (std::vector<int32_t>{2}));
}

}  // namespace
