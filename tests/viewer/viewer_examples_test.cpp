// The example data sets of the installation: the build writes them into the
// example folder, and they open as a 1D and a 2D NMR object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "data/fb_lib.h"
#include "demo_data.h"
#include "viewer/Viewer_loader.h"
#include "viewer/Viewer_objects.h"
#include "viewer/viewer_test_fixture.h"

namespace {

using vexa_test::read_file;

using ExampleDataTest = viewer_test::LoaderTest;

TEST_F(ExampleDataTest, ExamplesOpenAsOneAndTwoDimensionalObjects) {
    ASSERT_EQ(vexa_demo::write_examples(dir_.path()), 0);
    const std::string one = dir_.file(vexa_demo::kExample1d), two = dir_.file(vexa_demo::kExample2d);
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
    });
    EXPECT_TRUE(ran);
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
