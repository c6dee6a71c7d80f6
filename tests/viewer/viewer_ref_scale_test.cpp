/*
 * Checks how a reference trace fixes the scale of other traces, using small spectra built in
 * memory so that each expected number can be worked out by hand. The common rule is that a region
 * statistic divided by the trace scale gives a value, and a trace is rescaled until its value
 * equals that of the reference. The fixture holds a viewer state and a shell pointing to it; add()
 * makes objects and add_1d() fills them with points. Tests then run the statistics, the reference
 * setting, its application to new objects and the scaling by an object's own mode. Contour levels
 * of 2D data sets are copied rather than computed, and that test needs a file on disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/bucket_values.h"
#include "data/fb_lib.h"
#include "data/shared_records.h"
#include "demo_data.h"
#include "statistics/StatObject.h"
#include "toolkit/WShell.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_ref_scale.h"

namespace {

using vexa_test::ScopedCwd;
using vexa_test::TempDir;

// One ppm point k (1-based) of a RefScale spectrum of si points over
// `width` ppm down to 0: value width - k * width / si.
void refscale_axis(SpectrumHeader& h, int axis, int si, float width) {
    h.SI[axis] = si;
    h.width[axis] = width;
    h.low_edge[axis] = 0.0f;
}

// Each test gets a fresh viewer state and a temporary working directory. The drawing geometry is a
// global, so the fixture copies it before setting 800 x 600 and puts the copy back in the
// destructor; otherwise the size would leak into later tests.
class RefScaleTest : public ::testing::Test {
protected:
    RefScaleTest() : cwd_(dir_.path()), saved_(g_draw_geometry), state_(new_viewer_state()) {
        shell_.client_data = state_.get();
        g_draw_geometry.inner_width = 800;
        g_draw_geometry.inner_height = 600;
    }
    ~RefScaleTest() override {
        free_viewer_state(&state_);
        g_draw_geometry = saved_;
    }
    ViewerState& s() { return *state_; }
    // The new object also becomes the current one, so the object added last is current. Tests that
    // tell current objects from others depend on the order of their add() calls.
    ViewerObject* add(ObjectKind kind) {
        s().input_mode = kInputNew;
        ViewerObject* o = object_for_input_mode(&s(), kind);
        select_object_ptr(&s(), o);
        return o;
    }
    // Appends a 1D NMR data set of the points (point 1 at 10 ppm, 0.01 ppm
    // per point for 1000 points) with the trace scale.
    static int add_1d(ViewerObject* o, const std::vector<int32_t>& points, float scale, float width = 10.0f) {
        // A new object comes with one empty data set.
        const SpectrumHeader* first = object_data_header(o, 0);
        // The first call fills the empty data set, recognised by dim_code 0, and later calls
        // append one. Without this check the first trace would land at index 1 behind an empty
        // data set.
        if (o->data_set_count > 1 || (first != nullptr && first->dim_code != 0)) add_data_set(o, o->kind);
        const int i = o->data_set_count - 1;
        auto* d = dynamic_cast<DataSet1D*>(o->data_sets[i].record.get());
        EXPECT_NE(d, nullptr);
        d->header.DataTypeCode = kDataNmr;
        d->header.dim_code = 1;
        const int si = static_cast<int>(points.size());
        refscale_axis(d->header, 0, si, width);
        refscale_axis(d->header, 1, si, width);
        d->points = points;
        // The trace borrows the buffer of d->points, so this has to follow the assignment above,
        // which may reallocate. Changing the size of points later would leave trace.data dangling.
        d->trace.data = d->points.data();
        d->trace.scale = scale;
        d->region = Region{1, 1, 1, si};
        return i;
    }
    // 1000 points, value v over the ppm range [high, low], 0 elsewhere.
    static std::vector<int32_t> block(std::vector<std::array<double, 3>> ranges) {
        // A range of 9.5 to 7.5 ppm fills points 50 to 250, since 10 - 0.01 * 50 = 9.5 and 10 -
        // 0.01 * 250 = 7.5. The 1e-9 margin keeps both end points in spite of rounding. Where
        // ranges overlap, the later one wins.
        std::vector<int32_t> p(1000, 0);
        for (const auto& r : ranges)
            for (int k = 1; k <= 1000; ++k) {
                const double ppm = 10.0 - 0.01 * k;
                if (ppm <= r[0] + 1e-9 && ppm >= r[1] - 1e-9) p[static_cast<std::size_t>(k - 1)] = static_cast<int32_t>(r[2]);
            }
        return p;
    }
    static float& scale_of(ViewerObject* o, int i) { return object_1d_data(o, i)->scale; }
    // The regions are zeroed first so that nothing is left of a longer list set earlier in the
    // same test. The list must fit into regions_1d, as the copy has no bound of its own.
    void set_mode_1d(int mode, std::vector<float> region) {
        s().ref_scale.mode_1d = mode;
        std::fill(std::begin(s().ref_scale.regions_1d), std::end(s().ref_scale.regions_1d), 0.0f);
        std::copy(region.begin(), region.end(), s().ref_scale.regions_1d);
    }

    // Declaration order matters here: cwd_ is initialised from dir_.path(), so dir_ must come
    // first. Destruction runs the other way round, which ends cwd_ while the directory object
    // still exists.
    TempDir dir_;
    ScopedCwd cwd_;
    DrawGeometry saved_;
    std::unique_ptr<ViewerState> state_;
    ShellRecord shell_{};
};

// Both classes start with values other than the defaults, so a field that the reset skips would
// show. Index -1 stands for no object, because 0 is a valid index.
TEST_F(RefScaleTest, ResetClearsBothClasses) {
    s().ref_scale.reference_set = 1;
    s().ref_scale.class_1d = {5.0, 3, kKind1D};
    s().ref_scale.class_2d = {7.0, 1, kKind2D};
    reset_ref_scale(&s());
    EXPECT_EQ(s().ref_scale.reference_set, 0);
    for (const RefScaleReference* r : {&s().ref_scale.class_1d, &s().ref_scale.class_2d}) {
        EXPECT_EQ(r->value, 0.0);
        EXPECT_EQ(r->object_index, -1);
        EXPECT_EQ(r->kind, 0);
    }
}

// Trace a has the value 1000 / 10 = 100 and b has 2000 / 10 = 200. The factor is 100 / 200 = 0.5,
// and dividing b's scale by it gives 20, where 2000 / 20 = 100 matches the reference. The region 9
// to 8 ppm lies well inside the blocks, so edge points play no part.
TEST_F(RefScaleTest, ReferenceScalesCurrentObjectAndOthersWithExtension) {
    ViewerObject* second = add(kKind1D);
    add_1d(second, block({{9.5, 7.5, 2000}}), 10.0f);
    ViewerObject* o = add(kKind1D);
    const int a = add_1d(o, block({{9.5, 7.5, 1000}}), 10.0f);
    const int b = add_1d(o, block({{9.5, 7.5, 2000}}), 10.0f);
    set_mode_1d(kScaleHighest, {9.0f, 8.0f, 0.0f, 0.0f});

    set_ref_scale_reference(&shell_, o, a);
    EXPECT_FLOAT_EQ(scale_of(o, a), 10.0f);
    EXPECT_FLOAT_EQ(scale_of(o, b), 20.0f);  // factor 0.5 through scale_up
    EXPECT_DOUBLE_EQ(s().ref_scale.class_1d.value, 100.0);
    EXPECT_EQ(s().ref_scale.class_1d.object_index, 1);
    EXPECT_FLOAT_EQ(scale_of(second, 0), 10.0f);  // not current, extension off

    // With the extension on, the object that is not current follows too: its 2000 needs scale 20
    // to reach 100. Trace b is there already, so a second pass must not scale it again.
    s().display.extend_2 = 1;
    set_ref_scale_reference(&shell_, o, a);
    EXPECT_FLOAT_EQ(scale_of(second, 0), 20.0f);
    EXPECT_FLOAT_EQ(scale_of(o, b), 20.0f);  // already at the reference

    // Mode 0 only records the reference.
    reset_ref_scale(&s());
    set_mode_1d(kScaleNone, {9.0f, 8.0f, 0.0f, 0.0f});
    // Back to 10, away from the matching scale of 20, so that an unwanted rescaling in mode 0
    // would be visible.
    scale_of(o, b) = 10.0f;
    set_ref_scale_reference(&shell_, o, a);
    EXPECT_EQ(s().ref_scale.reference_set, 1);
    EXPECT_EQ(s().ref_scale.class_1d.object_index, 1);
    EXPECT_EQ(s().ref_scale.class_1d.kind, kKind1D);
    EXPECT_FLOAT_EQ(scale_of(o, b), 10.0f);

    // A reference trace that scales itself gives the value 0: nothing moves.
    set_mode_1d(kScaleHighest, {9.0f, 8.0f, 0.0f, 0.0f});
    scale_of(o, a) = 0.0f;
    set_ref_scale_reference(&shell_, o, a);
    EXPECT_EQ(s().ref_scale.class_1d.value, 0.0);
    EXPECT_FLOAT_EQ(scale_of(o, b), 10.0f);
}

// The 1D mean leaves out zero points: (10 + 30) / 2 = 20, and a region of zeros gives 0 instead of
// dividing by a count of 0. The noise value is the mean plus 3.5 standard deviations: for 10, 20,
// 30, 40 the mean is 25 and the variance (225 + 25 + 25 + 225) / 4 = 125, which gives about
// 64.131.
TEST_F(RefScaleTest, RegionStatistic1DMethods) {
    struct Case {
        std::vector<int32_t> points;
        int method;
        double expected;
    };
    const Case cases[] = {
        {{0, 0, 10, 30}, kStatMean, 20.0},          // mean of the non-zero points
        {{0, 0, 0, 0}, kStatMean, 0.0},
        {{3, 70, -5, 12}, kStatHighest, 70.0},
        {{10, 20, 30, 40}, kStatNoise, 25.0 + 3.5 * std::sqrt(125.0)},
    };
    const float whole[4] = {3.0f, 0.0f, 0.0f, 0.0f};  // 4 points over 4 ppm: points 1..4
    for (const Case& c : cases) {
        ViewerObject* o = add(kKind1D);
        add_1d(o, c.points, 1.0f, 4.0f);
        EXPECT_NEAR(region_statistic(o, 0, whole, 0, c.method), c.expected, 1e-3) << c.method;
    }
    // Each case above added one object, so index 3 is the noise case with the points 10, 20, 30,
    // 40. The region checks below use the same points, hence the highest value of 40.
    ViewerObject* o = s().objects[3].get();
    EXPECT_NEAR(region_statistic(o, 0, whole, 0, kStatNoise), 64.131, 1e-3);
    // Reversed, oversized and non-finite regions never read outside the points.
    const float reversed[4] = {-50.0f, 90.0f, 0.0f, 0.0f};
    EXPECT_NEAR(region_statistic(o, 0, reversed, 0, kStatHighest), 40.0, 1e-9);
    const float nan_region[4] = {NAN, 1.0f, 0.0f, 0.0f};
    EXPECT_EQ(region_statistic(o, 0, nan_region, 0, kStatMean), 0.0);
    const float outside[4] = {-20.0f, -30.0f, 0.0f, 0.0f};
    EXPECT_EQ(region_statistic(o, 0, outside, 0, kStatMean), 0.0);
}

TEST_F(RefScaleTest, MultipleRegionsSumAndPrint) {
    ViewerObject* o = add(kKind1D);
    add_1d(o, block({{9.5, 7.5, 50}, {5.5, 3.5, 30}}), 4.0f);
    // A region takes four floats, so the 5 to 4 ppm pair at index 8 is region 2. Region 1 is all
    // zeros and is skipped, without ending the loop. The printed integral is a running sum, 50 and
    // then 50 + 30 = 80, and only the returned value is divided by the trace scale of 4.
    float regions[kScaleRegionWords] = {9.0f, 8.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 5.0f, 4.0f, 0.0f, 0.0f};
    testing::internal::CaptureStdout();
    const double v = region_scaling_value(&s(), o, 0, regions, kScaleRegions, kStatRegionSum);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "region 0, p = 9.00 8.00 0.00 0.00 total integral = 50.0\n"
              "region 2, p = 5.00 4.00 0.00 0.00 total integral = 80.0\n");
    EXPECT_DOUBLE_EQ(v, 80.0 / 4.0);
}

TEST_F(RefScaleTest, RegionStatistic2DReadsRegionCells) {
    ViewerObject* o = add(kKind2D);
    auto* d = dynamic_cast<DataSet2D*>(o->data_sets[0].record.get());
    ASSERT_NE(d, nullptr);
    d->header.DataTypeCode = kDataNmr;
    d->header.dim_code = 2;
    refscale_axis(d->header, 0, 4, 4.0f);
    refscale_axis(d->header, 1, 4, 4.0f);
    d->header.reduced_size[0] = 2;
    d->header.reduced_size[1] = 3;
    // The cells outside the 2 x 2 corner hold 99, so reading a wrong row or column would change
    // the results. With rows of 4 cells, indices 0, 1, 4 and 5 are the corner: (0 + 4 + 8 + 12) /
    // 4 = 6. Unlike the 1D mean, the zero counts here.
    d->matrix.assign(16, 99);
    d->matrix[0] = 0;
    d->matrix[1] = 4;
    d->matrix[4] = 8;
    d->matrix[5] = 12;
    o->data_sets[0].origin = kOriginDerived;
    const float two_by_two[4] = {3.0f, 2.0f, 3.0f, 2.0f};
    EXPECT_DOUBLE_EQ(region_statistic(o, 0, two_by_two, 0, kStatMean), 6.0);  // zeros included
    EXPECT_DOUBLE_EQ(region_statistic(o, 0, two_by_two, 0, kStatHighest), 12.0);
    // This region covers points 1 to 3 along one axis but just point 1 along the other, and such a
    // region gives 0. The size checks afterwards make sure that the calls leave reduced_size in
    // the header as it was.
    const float one_by_three[4] = {3.0f, 1.0f, 3.0f, 3.0f};
    EXPECT_EQ(region_statistic(o, 0, one_by_three, 0, kStatMean), 0.0);
    EXPECT_EQ(d->header.reduced_size[0], 2);
    EXPECT_EQ(d->header.reduced_size[1], 3);
}

// A bucket table of two spectra and three buckets built by the test.
struct RefScaleBuckets {
    BucketTable table;
    std::vector<std::string> names{"/d/a/1r", "/d/b/1r"};
    RefScaleBuckets() {
        table.nSpectra = 2;
        table.nBuckets = 3;
        // Each bucket has a row of nSpectra + 1 = 3 values, and the value of spectrum s is in
        // column s + 1; column 0 stays 0. Bucket 1 of spectrum 0 is therefore data[1 * 3 + 1] = 7.
        table.data.assign(9, 0.0);
        const double a[3] = {1, 7, 2};
        for (int b = 0; b < 3; ++b) {
            table.data[static_cast<std::size_t>(b * 3 + 1)] = a[b];
            table.data[static_cast<std::size_t>(b * 3 + 2)] = 4.0;
        }
        // The paths are handed over as pointers into names, so names must stay unchanged and in
        // place while the table may use them. Moving the table out is fine as long as this struct
        // outlives it.
        for (std::string& n : names) table.spectrumPaths.push_back(n.data());
        table.b = std::make_unique<BucketParams>();
    }
};

// Bucket and spectrum are both counted from 0, so bucket 3 of 3 and spectrum 2 of 2 are just out
// of range and give no value, which differs from a stored 0.
TEST_F(RefScaleTest, BucketTableValuesAndMethod) {
    RefScaleBuckets buckets;
    EXPECT_EQ(bucket_table_value(buckets.table, 1, 0), 7.0);
    EXPECT_EQ(bucket_table_value(buckets.table, 2, 1), 4.0);
    EXPECT_FALSE(bucket_table_value(buckets.table, 3, 0).has_value());
    EXPECT_FALSE(bucket_table_value(buckets.table, 0, 2).has_value());

    // The table of the current statistics workspace.
    statObject workspace;
    workspace.bt = std::make_unique<BucketTable>(std::move(buckets.table));
    BucketTable& table = *workspace.bt;
    s().stat_current = &workspace;
    ViewerObject* o = add(kKind1D);
    add_1d(o, block({{9.5, 7.5, 50}}), 2.0f);
    // The path matches the second spectrum, /d/b/1r, without regard to case. Its buckets are all
    // 4, so mode 0 gives 4 / 2 = 2 and mode 2 gives the sum 12 / 2 = 6. Mode 1 takes the mean over
    // normRegion from the trace itself, and a path that is not in the table gives 0.
    std::strcpy(object_data_header(o, 0)->path, "/D/B/1R");
    float regions[kScaleRegionWords] = {};
    table.b->scaleMode = 0;
    EXPECT_DOUBLE_EQ(region_scaling_value(&s(), o, 0, regions, kScaleRegions, kStatBuckets), 4.0 / 2.0);
    table.b->scaleMode = 2;
    EXPECT_DOUBLE_EQ(region_scaling_value(&s(), o, 0, regions, kScaleRegions, kStatBuckets), 12.0 / 2.0);
    table.b->scaleMode = 1;
    const float norm[4] = {9.0f, 8.0f, 0.0f, 0.0f};
    std::copy(norm, norm + 4, table.b->normRegion);
    EXPECT_DOUBLE_EQ(region_scaling_value(&s(), o, 0, regions, kScaleRegions, kStatBuckets),
                     region_statistic(o, 0, norm, 0, kStatMean) / 2.0);
    std::strcpy(object_data_header(o, 0)->path, "/d/c/1r");
    EXPECT_EQ(region_scaling_value(&s(), o, 0, regions, kScaleRegions, kStatBuckets), 0.0);
    // The workspace is a local of this test, while the state lives on until the fixture is
    // destroyed, so the pointer is taken back first.
    s().stat_current = nullptr;
}

TEST_F(RefScaleTest, ApplyScalesNewObjectAndAttached) {
    ViewerObject* o = add(kKind1D);
    add_1d(o, block({{9.5, 7.5, 1000}}), 10.0f);
    add_1d(o, block({{9.5, 7.5, 4000}}), 10.0f);
    auto attached = new_object(kKind1D);
    add_1d(attached.get(), block({{9.5, 7.5, 500}}), 10.0f);
    // attached_owned holds the object and attached is the plain pointer used to reach it. The
    // pointer is taken from the new owner, because the local unique_ptr is empty after the move.
    o->attached_owned = std::move(attached);
    o->attached = o->attached_owned.get();
    set_mode_1d(kScaleHighest, {9.0f, 8.0f, 0.0f, 0.0f});

    // No reference, or both values 0: nothing happens.
    apply_ref_scale(&shell_, o, kAllObjects);
    EXPECT_FLOAT_EQ(scale_of(o, 1), 10.0f);
    s().ref_scale.reference_set = 1;
    s().ref_scale.class_1d.kind = kKind1D;
    apply_ref_scale(&shell_, o, kAllObjects);
    EXPECT_FLOAT_EQ(scale_of(o, 1), 10.0f);

    // Each scale becomes the highest point divided by 200: 1000 gives 5, 4000 gives 20, and the
    // attached object's 500 gives 2.5. The first data set is scaled as well, since the reference
    // lies outside this object.
    s().ref_scale.class_1d.value = 200.0;  // 2000 at scale 10
    apply_ref_scale(&shell_, o, kAllObjects);
    EXPECT_FLOAT_EQ(scale_of(o, 0), 5.0f);
    EXPECT_FLOAT_EQ(scale_of(o, 1), 20.0f);
    EXPECT_FLOAT_EQ(scale_of(o->attached, 0), 2.5f);
    s().ref_scale.reference_set = 0;
    apply_ref_scale(&shell_, o, kAllObjects);
    EXPECT_FLOAT_EQ(scale_of(o, 1), 20.0f);
}

// With its own mode an object uses its first data set as the reference, so a single data set has
// nothing to compare with: no output and scale_reference stays 0. With three, the reference is
// 1000 / 10 = 100; the values 300 and 50, printed before scaling, turn scale 10 into 30 and 5.
TEST_F(RefScaleTest, ScaleAnyObjectsByOwnMode) {
    ViewerObject* single = add(kKind1D);
    add_1d(single, block({{9.5, 7.5, 1000}}), 10.0f);
    single->scaling_mode = kScaleHighest;
    std::copy_n(std::vector<float>{9.0f, 8.0f, 0.0f, 0.0f}.data(), 4, single->scale_regions);
    testing::internal::CaptureStdout();
    scale_any_objects(&shell_, single, 0, kAllObjects, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(single->scale_reference, 0.0);

    ViewerObject* o = add(kKind1D);
    add_1d(o, block({{9.5, 7.5, 1000}}), 10.0f);
    add_1d(o, block({{9.5, 7.5, 3000}}), 10.0f);
    add_1d(o, block({{9.5, 7.5, 500}}), 10.0f);
    o->scaling_mode = kScaleHighest;
    std::copy_n(single->scale_regions, 4, o->scale_regions);
    testing::internal::CaptureStdout();
    scale_any_objects(&shell_, o, 0, kAllObjects, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "scale_any_objects: i = 1, integral = 300.000000\n"
              "scale_any_objects: i = 2, integral = 50.000000\n");
    EXPECT_DOUBLE_EQ(o->scale_reference, 100.0);
    EXPECT_FLOAT_EQ(scale_of(o, 0), 10.0f);
    EXPECT_FLOAT_EQ(scale_of(o, 1), 30.0f);
    EXPECT_FLOAT_EQ(scale_of(o, 2), 5.0f);
}

TEST_F(RefScaleTest, SavedAndParentLevels) {
    const std::string path = dir_.path() + "/lv/10/pdata/1/2rr";
    ASSERT_EQ(vexa_demo::write_2d(path, 64, 64, 400.13, 4001.3, 10.0, {{5.0, 5.0, 1e6}}), 0);
    auto stored = std::make_unique<SpectrumHeader>();
    stored->DataTypeCode = kDataNmr;
    ASSERT_EQ(fb_read(stored.get(), path.c_str()), 0);
    // The stored levels are 1000 to 8000 followed by -1000 to -8000. Stored level k belongs in
    // words[k + 1], so words[1] must become 1000 and words[16] must become -8000.
    for (int k = 0; k < 16; ++k) stored->display_ints[k] = (k < 8 ? 1 : -1) * 1000 * (k % 8 + 1);
    ASSERT_EQ(fb_write(stored.get()), 0);

    ViewerObject* o = add(kKind2D);
    add_data_set(o, kKind2D);
    for (int i = 0; i < 2; ++i) {
        auto* d = dynamic_cast<DataSet2D*>(o->data_sets[i].record.get());
        ASSERT_NE(d, nullptr);
        d->header = *stored;
        d->levels.words[0] = 17;
        // The words start with non-zero values that differ between the two data sets. Word 17 of
        // data set 1 starts at 7 * 17 + 1 = 120, so finding 0 there later shows that the words
        // behind the 16 levels were cleared.
        for (int k = 1; k < 32; ++k) d->levels.words[k] = 7 * k + i;
    }
    o->scaling_mode = kScaleSavedLevels;
    o->scale_reference = 3.0;
    scale_any_objects(&shell_, o, 0, kAllObjects, 1);
    const ContourLevels* l1 = object_contour_levels(o, 1);
    EXPECT_EQ(l1->words[1], 1000);
    EXPECT_EQ(l1->words[16], -8000);
    EXPECT_EQ(l1->words[17], 0);
    EXPECT_EQ(o->scale_reference, 0.0);

    // This makes the two data sets differ in a word beyond the 16 levels, so the comparison holds
    // only if the whole record is carried over.
    object_contour_levels(o, 0)->words[20] = 55;
    o->scaling_mode = kScaleParentLevels;
    scale_any_objects(&shell_, o, 0, 1, 0);
    EXPECT_EQ(std::memcmp(object_contour_levels(o, 0), object_contour_levels(o, 1), sizeof(ContourLevels)), 0);
}

}  // namespace
