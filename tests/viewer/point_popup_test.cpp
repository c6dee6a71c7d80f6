#include "viewer/Viewer_pointcmds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "common/temp_dir.h"
#include "display/graph_lib.h"
#include "statistics/stat_display_request.h"
#include "viewer/Viewer_objects.h"
#include "viewer/Viewer_tools.h"

namespace {

TEST(PointPopup, DataKindBySubKindAndPath) {
    ViewerObject o;
    struct Case {
        int sub_kind;
        const char* path;
        int kind;
    };
    const Case cases[] = {
        {0x80000, "/d/s/1/pdata/1/1r", 2},  {0x80000, "/d/s/1/pdata/1/2rr", 4}, {0x100000, "x.cdf", 4096},
        {0x100000, "x.ascii", 4096},         {0x100000, "x.xml", 2048},          {2, "x.cdf", 2},
    };
    for (const Case& c : cases) {
        o.sub_kind = c.sub_kind;
        EXPECT_EQ(point_data_kind(&o, c.path), c.kind) << c.path;
    }
}

TEST(PointPopup, MassSearchTextAndFile) {
    const std::vector<MassSearchHit> hits = {{"glucose", 180.0634, "C6H12O6"}, {"fructose", 180.0634, "C6H12O6"}};
    EXPECT_EQ(mass_search_text(180.06339, 0, 5, hits),
              "Mass search for 180.06339,[M+H]+,search range: 5.00 ppm\n"
              "glucose         180.0634 C6H12O6\n"
              "fructose        180.0634 C6H12O6\n");
    EXPECT_EQ(mass_search_text(1, 1, 2, {}).substr(0, 26), "Mass search for 1.00000,[M");
    EXPECT_NE(mass_search_text(1, 1, 2, {}).find("[M-H]-,"), std::string::npos);
    EXPECT_NE(mass_search_text(1, 2, 2, {}).find("neutral,"), std::string::npos);
    vexa_test::TempDir dir;
    const std::string path = dir.file("mass_search.txt");
    ASSERT_EQ(write_mass_search_file(path.c_str(), 180.06339, 0, 5, hits), 0);
    EXPECT_EQ(vexa_test::read_file(path), mass_search_text(180.06339, 0, 5, hits));
}

TEST(PointPopup, ObjectWithoutPlotRecordIsNoPointPlot) {
    ViewerObject o;
    PointPopupContext context{&o, {0, 0}};
    testing::internal::CaptureStdout();
    load_point_spectrum_cmd(nullptr, nullptr, &context);
    select_point_spectra_cmd(nullptr, nullptr, &context);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "object is not POINT_2D\nobject is not POINT_2D\n");
}

TEST(ToolObjects, RequestNewSetsVisibleAndClearsWriter) {
    StatPlotRequest values;
    values.title = "t";
    values.description_writer = [](void*, ViewerObject*, int) {};
    values.extra_flag = 0;
    auto kept = stat_display_request_new(values);
    EXPECT_EQ(kept->visible, 1);
    EXPECT_NE(kept->description_writer, nullptr);
    values.extra_flag = 1;
    auto cleared = stat_display_request_new(values);
    EXPECT_EQ(cleared->description_writer, nullptr);
    EXPECT_EQ(cleared->title, "t");
}

TEST(ToolObjects, NormaliseAxesByPowersOfTen) {
    SpectrumHeader h{};
    PointDisplay* d = createPointDisplay(2, 0);
    d->header = &h;
    d->x = {0, 5000};
    d->y = {0, 200000};
    int xe = -1;
    EXPECT_EQ(normalise_point_axes(d, 0, 5000, 0, 200000, &xe), 3);
    EXPECT_EQ(xe, 1);
    EXPECT_EQ(d->x[1], 500);
    EXPECT_EQ(h.SI[1], 500000000);
    EXPECT_EQ(d->y[1], 200);
    EXPECT_EQ(normalise_point_axes(d, 0, 1073.741824, 0, 0, &xe), 0);
    EXPECT_EQ(xe, 0);
    // A non-finite range stops instead of dividing forever.
    EXPECT_EQ(normalise_point_axes(d, 0, 1.0 / 0.0, 0, 1, &xe), 0);
    point_display_free(&d);
}

TEST(ToolObjects, ReplaceHeapString) {
    std::string field = "old";
    replace_heap_string(field, nullptr);
    EXPECT_EQ(field, "old");
    replace_heap_string(field, "new");
    EXPECT_EQ(field, "new");
    replace_heap_string(field, "");
    EXPECT_EQ(field, "");
}

}  // namespace
