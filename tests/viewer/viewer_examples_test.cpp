// The example data sets of the installation: the build writes them into the
// example folder, and they open as a 1D and a 2D NMR object.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "data/io_read.h"
#include "demo_data.h"
#include "viewer/Viewer_loader.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/viewer_test_fixture.h"

namespace {

using vexa_test::read_file;

using ExampleDataTest = viewer_test::LoaderTest;

TEST_F(ExampleDataTest, ExamplesOpenAsOneAndTwoDimensionalObjects) {
    ASSERT_EQ(vexa_demo::write_examples(dir_.path()), 0);
    const std::string one = dir_.file(vexa_demo::kExample1d), two = dir_.file(vexa_demo::kExample2d);
    // Written in the tiles the layout check keeps: opening rewrites no data file.
    const std::string written = read_file(two);
    ASSERT_EQ(written.size(), 256u * 256u * 4u);
    bool ran = false;
    with_viewer([&](ShellRecord* w) {
        ran = true;
        std::vector<std::string> names{one, two};
        load_objects(names, nullptr, 0, 0, 0, 1, 1, w, nullptr, nullptr);
        ViewerState* s = shell_viewer_state(w);
        ASSERT_EQ(s->object_count, 2);
        ViewerObject* o1 = s->objects[0].get();
        ViewerObject* o2 = s->objects[1].get();
        EXPECT_EQ(o1->kind, kKind1D);
        EXPECT_EQ(object_data_header(o1, 0)->SI[0], 16384);
        EXPECT_FLOAT_EQ(object_data_header(o1, 0)->width[0], 10.0f);
        EXPECT_EQ(object_1d_data(o1, 0)->loaded, 1);
        EXPECT_EQ(o2->kind, kKind2D);
        const SpectrumHeader* h2 = object_data_header(o2, 0);
        EXPECT_EQ(h2->SI[0], 256);
        EXPECT_EQ(h2->SI[1], 256);
        EXPECT_FLOAT_EQ(h2->SF[1], 400.13f);
        EXPECT_EQ(h2->XDIM[0], 64);
        EXPECT_EQ(h2->XDIM[1], 64);
        // A processed 2D NMR set: F1 in ppm, 10 .. 0, as F2.
        EXPECT_EQ(h2->DataTypeCode, kDataNmr);
        EXPECT_NEAR(h2->width[0] + h2->low_edge[0], 10.0, 1e-4);
        EXPECT_NEAR(h2->low_edge[0], 0.0, 1e-4);
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(read_file(two) == written);
}

// A tiled 2D data set reads back as the same matrix as its one-tile form.
TEST(ExampleData, TiledTwoDimensionalSetHoldsTheOneTilePoints) {
    vexa_test::TempDir dir;
    const std::vector<vexa_demo::Peak2d> peaks{{7.0, 3.0, 1.0e6}, {2.0, 8.0, 5.0e5}};
    std::vector<std::vector<int32_t>> matrices;
    for (const int tile : {0, 64}) {
        SCOPED_TRACE(tile);
        const std::string path = dir.file("t" + std::to_string(tile) + "/10/pdata/1/2rr");
        ASSERT_EQ(vexa_demo::write_2d(path, 128, 256, 400.13, 4001.3, 10.0, peaks, 7, tile, tile), 0);
        SpectrumHeader h{};
        ASSERT_EQ(fb_read(&h, path.c_str()), 0);
        EXPECT_EQ(h.XDIM[0], tile ? tile : 128);
        EXPECT_EQ(h.XDIM[1], tile ? tile : 256);
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::vector<int32_t> out(128 * 256);
        EXPECT_EQ(io_read_2d_complete(&h, fd, out), 0);
        ::close(fd);
        matrices.push_back(out);
    }
    EXPECT_TRUE(matrices[0] == matrices[1]);
    EXPECT_EQ(vexa_demo::write_2d(dir.file("bad/2rr"), 128, 256, 400.13, 4001.3, 10.0, peaks, 7, 48, 64), -1);
}

// What the build left in the installation's example folder is what the
// generator writes (seeded: the same bytes every time).
TEST(ExampleFolder, HoldsTheGeneratedDataSets) {
    vexa_test::TempDir fresh;
    ASSERT_EQ(vexa_demo::write_examples(fresh.path()), 0);
    const std::string installed = std::string(VEXA_SHARE_DIR) + "/example/";
    for (const char* file : {"nmr_1d/10/pdata/1/1r", "nmr_1d/10/pdata/1/procs", "nmr_2d/10/pdata/1/2rr",
                             "nmr_2d/10/pdata/1/procs", "nmr_2d/10/pdata/1/proc2s"}) {
        SCOPED_TRACE(file);
        const std::string made = read_file(fresh.file(file));
        ASSERT_FALSE(made.empty());
        EXPECT_TRUE(read_file(installed + file) == made);
    }
}

}  // namespace
