#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "data/dataset_maker.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/WShell.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_display.h"
#include "viewer/Viewer_info.h"
#include "viewer/Viewer_loader.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_plot.h"
#include "viewer/Viewer_requests.h"
#include "viewer/Viewer_setup_2d.h"
#include "viewer/Viewer_startup.h"
#include "viewer/Viewer_window.h"
#include "viewer/viewer_test_fixture.h"

namespace {

// A 2D data set of our own: seeded noise and one strong point, written with
// the project's writers as "<root>/<name>/10/pdata/1/2rr" (one tile, so the
// file is row ordered). Both axes cover offset - 10 .. offset ppm.
struct Spot {
    int row;  // 1-based
    int col;
    int32_t value;
};
std::string write_2d(const std::string& root, const std::string& name, int rows, int cols, double offset,
                     Spot spot, unsigned seed = 11) {
    const std::string dir = root + "/" + name + "/10/pdata/1";
    std::filesystem::create_directories(dir);
    SpectrumHeader h{};
    const std::string path = dir + "/2rr";
    std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
    h.BYTORDP = static_cast<uint32_t>(io_host_byte_order());
    const double sf = 400.13, width = 10.0;
    const int sizes[2] = {rows, cols};
    for (int a = 0; a < 2; ++a) {
        h.SF[a] = static_cast<float>(sf);
        h.SI[a] = sizes[a];
        h.XDIM[a] = sizes[a];
        h.width[a] = static_cast<float>(width);
        h.low_edge[a] = static_cast<float>(offset - width);
    }
    if (par_write_reduced(&h) != 0) return "";
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> noise(-100, 100);
    std::vector<int32_t> points(static_cast<std::size_t>(rows) * cols);
    for (int32_t& v : points) v = noise(rng);
    points[static_cast<std::size_t>(spot.row - 1) * cols + (spot.col - 1)] = spot.value;
    const std::int64_t bytes = static_cast<std::int64_t>(points.size() * sizeof(int32_t));
    if (io_write_data_file(&h, path.c_str(), std::span<const int32_t>(points), bytes, 1) != bytes) return "";
    return path;
}

DataSet2D* data_2d(ViewerObject* o, int i) {
    return o && i < o->data_set_count ? dynamic_cast<DataSet2D*>(o->data_sets[i].record.get()) : nullptr;
}

// Cell of the largest magnitude in the display block.
std::size_t peak_cell(const DataSet2D* d) {
    auto it = std::max_element(d->display_block.begin(), d->display_block.end(),
                               [](int32_t a, int32_t b) { return std::abs(a) < std::abs(b); });
    return static_cast<std::size_t>(it - d->display_block.begin());
}

class Setup2dTest : public viewer_test::LoaderTest {
protected:
    static void load(ShellRecord* w, std::vector<std::string>& names) {
        load_objects(names, nullptr, 0, 0, 0, 1, 1, w, nullptr, nullptr);
    }
};

// A transformed 2D data set (full processing parameters) whose first axis
// is narrow (below 1 ppm, unlike the second) is marked with sub-type
// 0x100000; a square one is not.
std::string write_transformed_2d(const std::string& root, const char* sw_p_f1) {
    std::filesystem::create_directories(root);
    vexa_test::DataSetDir dir(root);
    const int order = io_host_byte_order();
    dir.params("procs", vexa_test::axis_params(128, 128, order));
    dir.params("proc2s", vexa_test::axis_params(64, 64, order, sw_p_f1));
    SpectrumHeader h{};
    const std::string path = dir.file("2rr");
    std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
    const std::vector<int32_t> points(64 * 128, 7);
    const std::int64_t bytes = static_cast<std::int64_t>(points.size() * sizeof(int32_t));
    if (io_write_data_file(&h, path.c_str(), std::span<const int32_t>(points), bytes, 1) != bytes) return "";
    return path;
}

TEST_F(Setup2dTest, NarrowDataSetGetsSubType) {
    const std::string narrow = write_transformed_2d(dir_.file("narrow"), "200.0");
    const std::string square = write_transformed_2d(dir_.file("square"), "5000.0");
    ASSERT_FALSE(narrow.empty() || square.empty());
    bool ran = false;
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;  // each name its own object
        std::vector<std::string> names = {narrow, square};
        load(w, names);
        ASSERT_EQ(s->object_count, 2);
        DataSet2D* n = data_2d(s->objects[0].get(), 0);
        ASSERT_NE(n, nullptr);
        ASSERT_LT(n->header.width[0], 1.0f);
        EXPECT_EQ(n->header.subtype, 0x100000);
        EXPECT_EQ(data_2d(s->objects[1].get(), 0)->header.subtype, 0);
        ran = true;
    });
    EXPECT_TRUE(ran);
}

// Both sizes above 256: the whole data set is read thinned onto 256 x 256,
// the largest magnitude of each cell kept. The second name is the
// compressed companion's name "Arr.cpr", which loads the 2rr beside it.
TEST_F(Setup2dTest, DataSetsAreReadThinnedTo256x256) {
    struct Case {
        int rows, cols;
        Spot spot;
        const char* suffix;
    };
    const Case cases[] = {{1024, 2048, {700, 300, 5000000}, "/2rr"}, {512, 300, {100, 250, -4000000}, "/Arr.cpr"}};
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        const std::string p = write_2d(dir_.path(), "set" + std::to_string(c.rows), c.rows, c.cols, 10.0, c.spot);
        ASSERT_FALSE(p.empty());
        paths.push_back(p);
    }
    bool ran = false;
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        s->input_mode = kInputNew;  // each name its own object
        for (std::size_t k = 0; k < 2; ++k) {
            const Case& c = cases[k];
            const std::string dir = paths[k].substr(0, paths[k].size() - 4);
            std::vector<std::string> names = {dir + c.suffix};
            load(w, names);
            EXPECT_EQ(names[0], paths[k]);
            ASSERT_EQ(s->object_count, static_cast<int>(k + 1));
            ViewerObject* o = s->objects[k].get();
            EXPECT_EQ(o->kind, kKind2D);
            EXPECT_EQ(o->display_switch, 2);
            DataSet2D* d = data_2d(o, 0);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->header.reduced_size[0], 256);
            EXPECT_EQ(d->header.reduced_size[1], 256);
            ASSERT_EQ(d->display_block.size(), 65536u);
            const std::size_t cell = peak_cell(d);
            EXPECT_EQ(d->display_block[cell], c.spot.value);
            // The point lands in the cell of its proportional place.
            const int row = static_cast<int>(cell / 256), col = static_cast<int>(cell % 256);
            EXPECT_NEAR(row, (c.spot.row - 1) * 256.0 / c.rows, 1.0) << c.rows;
            EXPECT_NEAR(col, (c.spot.col - 1) * 256.0 / c.cols, 1.0) << c.rows;
            EXPECT_EQ(o->draw_handler, draw_contours);
            EXPECT_EQ(o->plot_handler, plot_object_2d);
            EXPECT_EQ(o->summary_handler, nmr_info);
            EXPECT_EQ(d->colours.words[0], 17);  // one data set: the default colours
        }
        ran = true;
    });
    EXPECT_TRUE(ran);
}

// A second data set joins the object: it is read only when its ppm range
// meets the first one's; a data set beside it stays unread and unaligned.
TEST_F(Setup2dTest, OverlayIsReadOnlyWhenAligned) {
    const std::string first = write_2d(dir_.path(), "a", 512, 300, 10.0, {200, 100, 3000000});
    const std::string near = write_2d(dir_.path(), "b", 512, 300, 12.0, {300, 150, 2000000});
    const std::string far = write_2d(dir_.path(), "c", 512, 300, 100.0, {300, 150, 2000000});
    ASSERT_FALSE(first.empty() || near.empty() || far.empty());
    bool ran = false;
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        std::vector<std::string> names = {first};
        load(w, names);
        ASSERT_EQ(s->object_count, 1);
        s->input_mode = kInputAddSameKind;
        names = {near};
        load(w, names);
        ViewerObject* o = s->objects[0].get();
        ASSERT_EQ(o->data_set_count, 2);
        EXPECT_EQ(o->data_sets[1].aligned, 1);
        DataSet2D* d = data_2d(o, 1);
        ASSERT_NE(d, nullptr);
        ASSERT_FALSE(d->display_block.empty());
        EXPECT_EQ(d->display_block[peak_cell(d)], 2000000);
        // Two data sets: every level of each in its own colour.
        EXPECT_EQ(data_2d(o, 0)->colours.words[5], o->data_sets[0].colour);
        EXPECT_EQ(d->colours.words[5], o->data_sets[1].colour);

        names = {far};
        load(w, names);
        ASSERT_EQ(o->data_set_count, 3);
        EXPECT_EQ(o->data_sets[2].aligned, 0);
        EXPECT_TRUE(data_2d(o, 2)->display_block.empty());
        ran = true;
    });
    EXPECT_TRUE(ran);
}

// A column shift reads the new region into the display block, so that the
// contours drawn afterwards are those of the region the rulers show.
TEST_F(Setup2dTest, ShiftRereadsTheDisplayedRegion) {
    const std::string path = write_2d(dir_.path(), "shift", 64, 64, 10.0, {10, 40, 3000000});
    ASSERT_FALSE(path.empty());
    bool ran = false;
    with_viewer([&](ShellRecord* w) {
        ViewerState* s = shell_viewer_state(w);
        std::vector<std::string> names = {path};
        load(w, names);
        ASSERT_EQ(s->object_count, 1);
        DataSet2D* d = data_2d(s->objects[0].get(), 0);
        ASSERT_NE(d, nullptr);
        d->region = Region{1, 64, 1, 32};
        ASSERT_EQ(read_2d_display_data(d), 0);
        ASSERT_EQ(d->display_block.size(), 64u * 32u);
        EXPECT_LT(std::abs(d->display_block[peak_cell(d)]), 3000000);  // the spot lies right of the region

        display_command(w, kDisplayShiftRight, 0);  // a quarter: columns 9..40
        EXPECT_EQ(d->region.first_col, 9);
        EXPECT_EQ(d->region.last_col, 40);
        ASSERT_EQ(d->display_block.size(), 64u * 32u);
        const std::size_t cell = peak_cell(d);
        EXPECT_EQ(d->display_block[cell], 3000000);
        EXPECT_EQ(cell / 32, 9u);   // row 10
        EXPECT_EQ(cell % 32, 31u);  // column 40 is the region's last

        display_command(w, kDisplayOverview, 0);
        ASSERT_EQ(d->display_block.size(), 64u * 64u);
        EXPECT_EQ(peak_cell(d), 9u * 64u + 39u);
        ran = true;
    });
    EXPECT_TRUE(ran);
}

// The region reads: a matrix in memory keeps the largest magnitude per
// cell; without a matrix a descriptor below 1 reads nothing.
TEST(ReadDisplayRegion, MatrixOrFile) {
    SpectrumHeader h{};
    h.dim_code = 2;
    h.SI[0] = 4;
    h.SI[1] = 4;
    h.reduced_size[0] = 2;
    h.reduced_size[1] = 2;
    const std::vector<int32_t> m = {1, -9, 2, 3,  //
                                    4, 5,  6, -7, //
                                    0, 0,  8, 1,  //
                                    2, 0,  0, 0};
    const Region whole{1, 4, 1, 4};
    std::vector<int32_t> out(4, 99);
    ASSERT_EQ(read_display_region(&h, &whole, -1, out, m), 0);
    EXPECT_EQ(out, (std::vector<int32_t>{-9, -7, 2, 8}));
    EXPECT_EQ(h.reduced_size[0], 2);  // the header keeps its grid
    EXPECT_EQ(read_display_region(&h, &whole, 0, out, {}), -1);
}

}  // namespace
