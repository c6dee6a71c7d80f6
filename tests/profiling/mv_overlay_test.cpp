// The relative quantification's status table and the compound overlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/pattern_records.h"
#include "profiling/MvOverlay.h"
#include "profiling/MvRelative.h"
#include "profiling/mv_results_fixture.h"
#include "profiling/profile_lib.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

using mv_test::make_compound;
using mv_test::MvResultsTest;

// --- relative to a reference ---------------------------------------------------------

TEST(MvRelativeStatus, ChangeAndStatusBits) {
    // The rows show how the status is put together: 1 for a zero reference, 2 for a zero test
    // value, 4 for a rise, 8 for no rise, 16 for a change inside the threshold, 32 and 64 for a
    // negative reference and test value. From 10 to 0 gives 2 + 8 = 10. The threshold itself is
    // outside: with 0.0 an unchanged 10 gives 8, not 16.
    struct Case {
        double r, t, threshold;
        double change;
        std::uint32_t status;
    };
    const Case cases[] = {
        {10, 15, 0.2, 0.5, 4},   {10, 9, 0.2, -0.1, 16}, {10, 0, 0.2, -1.0, 10}, {0, 5, 0.2, 1.0, 5},
        {0, 0, 0.2, 0.0, 19},    {0, 0, 0.0, 0.0, 11},   {-10, -5, 0.2, -0.5, 32 | 64 | 4},
        {10, -5, 0.2, -1.5, 64 | 8}, {10, 10, 0.0, 0.0, 8},  {8, 9, 0.2, 0.125, 16},
    };
    for (const Case& c : cases) {
        // The start value 99 matches no expected change, so a call that leaves the output
        // unwritten fails.
        double change = 99.0;
        EXPECT_EQ(mv_relative_status(c.r, c.t, c.threshold, &change), c.status) << c.r << " " << c.t;
        EXPECT_DOUBLE_EQ(change, c.change) << c.r << " " << c.t;
    }
}

TEST_F(MvResultsTest, RelativeChangesOfTheTestSpectraAgainstTheReference) {
    three_compounds();
    spectra(3);
    // Spectrum 0 is the reference; raw integral sums, relative values and
    // integrals of the peak-shape block.
    const double raw[3][3] = {{10, 10, 0}, {15, 9, 5}, {10, 0, 0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            shape(i, j).raw_integral_sum = raw[i][j];
            // Doubling reference and test value alike leaves the relative change as it was, while
            // the integrals give (3 - 1) / 1 = 2. The expected change thus tells which field was
            // read.
            shape(i, j).relative = 2.0 * raw[i][j];
            shape(i, j).integral = i == 0 ? 1.0 : 3.0;
        }
    // Two test spectra times three compounds, stored spectrum by spectrum: entry 4 is spectrum 2,
    // compound 1, where 10 falls to 0 and the change is -1.
    std::vector<double> changes(6);
    std::vector<std::uint32_t> status(6);
    mv_relative_changes(&s(), 2, changes.data(), status.data(), 0, 0.2, 0);
    EXPECT_EQ(status, (std::vector<std::uint32_t>{4, 16, 5, 16, 10, 19}));
    EXPECT_DOUBLE_EQ(changes[0], 0.5);
    EXPECT_DOUBLE_EQ(changes[4], -1.0);
    // Value kind 1: the relative value with a sub-kind, else the integral.
    mv_relative_changes(&s(), 2, changes.data(), status.data(), 1, 0.2, 1);
    // Spectrum 1, compound 1 by relative values: (18 - 20) / 20 = -0.1.
    EXPECT_DOUBLE_EQ(changes[1], -0.1);
    mv_relative_changes(&s(), 2, changes.data(), status.data(), 1, 0.2, 0);
    EXPECT_DOUBLE_EQ(changes[0], 2.0);
    // The area algorithms read the area block.
    s().algorithm_1d = 0;
    mv_relative_changes(&s(), 2, changes.data(), status.data(), 0, 0.2, 0);
    // The area block was not filled here, so reference and test value are both zero and the status
    // is 16 + 2 + 1.
    EXPECT_EQ(status[0], 19u);
}

// --- compound patterns ------------------------------------------------------------------

std::unique_ptr<KbCompound> two_d_compound(int regions) {
    auto c = make_compound("Ala", 1, {});
    for (int r = 0; r < regions; ++r) {
        c->region_count = regions;
        std::snprintf(c->region_name[r], sizeof c->region_name[r], "r%d", r);
        c->region_x1[r] = 1.0 + r;
        c->region_x2[r] = 0.9 + r;
        c->region_y1[r] = 20.0 + r;
        c->region_y2[r] = 19.0 + r;
        c->centre_x[r] = 0.95 + r;
        c->centre_y[r] = 19.5 + r;
        // Region 1 alone is not quantified, which lets the tests tell the two pattern colours
        // apart.
        c->quantify[r] = r != 1;
    }
    return c;
}

TEST(MvOverlayPatterns, ThreeMutuallyCoupledRegionsGiveNineBoxes) {
    auto c = two_d_compound(3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) c->topology[i][j] = 1;
    // Ordered pairs are counted and the diagonal belongs to them, so three regions give 3 x 3.
    EXPECT_EQ(mv_count_coupled_pairs(c.get()), 9);
    PatternPtr p = mv_topology_pattern(c.get(), 0, 5, 6);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->count, 9);
    EXPECT_STREQ(p->name, "Ala");
    EXPECT_STREQ(p->author, "VEXA Metabolite Modul");
    // Item (i, j): w1 from region j, w2 from region i, coloured by region i.
    const PatternItem& item = p->items[1 * 3 + 2];
    EXPECT_STREQ(item.name, "r1:r2");
    // Both axes take the first-axis bounds, since a box here joins two regions of the same kind of
    // axis: 3.0 is region_x1[2] and 2.0 is region_x1[1].
    EXPECT_FLOAT_EQ(item.w1_high, 3.0f);
    EXPECT_FLOAT_EQ(item.w2_high, 2.0f);
    // Region 1 is not quantified and gets the second colour passed in; item 0 belongs to the
    // quantified region 0 and gets the first.
    EXPECT_EQ(item.colour, 6);
    EXPECT_EQ(p->items[0].colour, 5);
    // Uncoupled: the diagonal only.
    auto d = two_d_compound(3);
    EXPECT_EQ(mv_topology_pattern(d.get(), 1, 5, 6)->count, 3);
}

TEST(MvOverlayPatterns, BoxesFromBoundsOrCentresAndThe1DFallback) {
    auto c = two_d_compound(2);
    // The last two arguments widen the box on w1 and w2. With 0.0 and 0.05, region 0 keeps 20.0 on
    // w1 and spans 1.0 + 0.05 to 0.9 - 0.05 on w2.
    PatternPtr p = mv_compound_pattern(c.get(), "_x", 0, 5, 6, 0.0, 0.05);
    ASSERT_TRUE(p);
    EXPECT_STREQ(p->name, "Ala_x");
    ASSERT_EQ(p->count, 2);
    EXPECT_FLOAT_EQ(p->items[0].w1_high, 20.0f);
    EXPECT_FLOAT_EQ(p->items[0].w2_high, 1.05f);
    EXPECT_FLOAT_EQ(p->items[0].w2_low, 0.85f);
    // With 1 as the third argument the box is built around the centre, and at zero margins it
    // still reaches 0.025 to each side: 20.5 + 0.025 on w1 and 1.95 - 0.025 on w2 for region 1.
    p = mv_compound_pattern(c.get(), nullptr, 1, 5, 6, 0.0, 0.0);
    EXPECT_FLOAT_EQ(p->items[1].w1_high, 20.525f);
    EXPECT_FLOAT_EQ(p->items[1].w2_low, 1.925f);
    // A compound without second-axis regions has no 2D pattern; its 1D
    // pattern spans 200 .. -20 ppm on w1.
    auto plain = make_compound("Lac", 1, {{"CH3", 1.37, 1.29, 3, 1}, {"CH", 4.15, 4.07, 1, 0}});
    EXPECT_FALSE(mv_compound_pattern(plain.get(), nullptr, 0, 5, 6, 0.0, 0.0));
    p = mv_compound_pattern_1d(plain.get(), 0, 5, 6);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->count, 2);
    EXPECT_FLOAT_EQ(p->items[0].w1_high, 200.0f);
    EXPECT_FLOAT_EQ(p->items[0].w1_low, -20.0f);
    EXPECT_FLOAT_EQ(p->items[1].w2_high, 4.15f);
    EXPECT_EQ(p->items[1].colour, 6);
    // A compound without regions gives a null pattern, so callers have to test the result before
    // reading its items.
    EXPECT_FALSE(mv_compound_pattern_1d(make_compound("none", 1, {}).get(), 0, 5, 6));
}

TEST(MvOverlayPatterns, TraceScaleAndAZeroLargestValue) {
    const MvTraceGeometry g = mv_trace_geometry(300, 30, 10, 1000.0);
    EXPECT_DOUBLE_EQ(g.base, 90 + 30 + 10);
    // The scale is 90 / 1000 / 2 = 0.045, so the largest value of 1000 is drawn 45 units high.
    EXPECT_DOUBLE_EQ(g.scale, (270.0 - 180.0) / 1000.0 * 0.5);
    // A trace without any nonzero point draws with scale 1.
    EXPECT_DOUBLE_EQ(mv_trace_geometry(300, 30, 10, 0.0).scale, 1.0);
}

TEST(MvOverlayDrawing, AnObjectOfAnotherKindLosesItsCompounds) {
    auto c = make_compound("Lac", 1, {{"CH3", 1.37, 1.29, 3, 1}});
    ViewerObject molecule;
    molecule.kind = kKindMolecule;
    // The object holds a plain pointer while c owns the compound, so emptying the list destroys
    // nothing and c can be used again below.
    molecule.compounds.push_back(c.get());
    molecule.profiling_overlay = 1;
    mv_draw_compound_overlay(&molecule);
    EXPECT_TRUE(molecule.compounds.empty());
    // A 1D object without a shown data set keeps them and draws nothing.
    ViewerObject spectrum;
    spectrum.kind = kKind1D;
    spectrum.compounds.push_back(c.get());
    mv_draw_compound_overlay(&spectrum);
    EXPECT_EQ(spectrum.compounds.size(), 1u);
}


// --- drawing on a displayed spectrum ---------------------------------------------------------

class MvOverlayWindowTest : public mouse_test::MouseWindowTest {};

// Whole texts are compared, so "Ala" does not count a region label such as "Ala-CH3".
int texts_named(const std::vector<GrTextRecord>& log, const std::string& text) {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const GrTextRecord& r) { return r.text == text; }));
}

TEST_F(MvOverlayWindowTest, RegionsAndTheQuantificationTraceWithItsValue) {
    ViewerObject* o = add(kKind1D, 1, GrRect{100, 100, 400, 300});
    trace_1d(o, 0, 1024, 1, 1024);
    o->bgr_ppl = gr_pixmap_create(&o->rect, -1);
    auto c = make_compound("Lac", 1, {{"CH3", 1.37, 1.29, 3, 1}, {"CH", 4.15, 4.07, 1, 0}});
    QuantBlock block{};
    // The value is drawn as a percentage with two decimals: 0.1234 becomes "12.34". The second
    // region would read "50.00", but its quantify flag is 0.
    block.region_integral[0] = 0.1234;
    block.region_integral[1] = 0.5;
    o->compounds.push_back(c.get());
    // The data set keeps the address of this local block, which therefore has to live through all
    // the draws below.
    o->data_sets[0].quant_block = &block;
    gr_text_log_start();
    mv_draw_compound_overlay(o);
    std::vector<GrTextRecord> log = gr_text_log_take();
    // The value of the quantified region only, at its trace's last point.
    EXPECT_EQ(texts_named(log, "12.34"), 1);
    EXPECT_EQ(texts_named(log, "50.00"), 0);
    // A trace without any point above zero draws at the base with scale 1.
    auto* d = dynamic_cast<DataSet1D*>(o->data_sets[0].record.get());
    // Zeroing the points makes the largest value 0. The value's text must then sit exactly on the
    // base, as the last trace point has no height.
    std::fill(d->points.begin(), d->points.end(), 0);
    gr_text_log_start();
    mv_draw_compound_overlay(o);
    log = gr_text_log_take();
    const auto value = std::find_if(log.begin(), log.end(), [](const GrTextRecord& r) { return r.text == "12.34"; });
    ASSERT_NE(value, log.end());
    EXPECT_EQ(value->y, mv_trace_geometry(300, 0, 0, 0.0).base);
    // Two compounds: both patterns, named in the legend.
    auto other = make_compound("Ala", 1, {{"Ala-CH3", 1.52, 1.44, 3, 1}});
    o->compounds.push_back(other.get());
    gr_text_log_start();
    mv_draw_compound_overlay(o);
    log = gr_text_log_take();
    // At least one is asked for, not exactly one, as the number of places that draw a compound's
    // name is not what is tested.
    EXPECT_GE(texts_named(log, "Ala"), 1);
    EXPECT_GE(texts_named(log, "Lac"), 1);
}

}  // namespace
