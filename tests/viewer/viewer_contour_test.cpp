// A 2D data set opened in the viewer is drawn as contours in its slot
// colours, with the automatic levels of its display block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "display/contour_test_support.h"
#include "display/display_types.h"
#include "platform/png_write.h"
#include "platform/surface.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_window.h"
#include "viewer/viewer_test_fixture.h"

namespace {

class ViewerContourTest : public viewer_test::LoaderTest {};

// The levels the display takes: mean + 5 sd of the block, rounded down to
// its decimal step, 100000 for 0.
int32_t expected_first_level(const std::vector<int32_t>& block) {
    int32_t l = static_cast<int32_t>(int_array_noise_level(block.data(), static_cast<int>(block.size()), 5.0));
    double step = 1.0;
    decimal_scale_step(l, &step);
    const auto s = static_cast<int32_t>(step);
    l = (l / s) * s;
    return l == 0 ? 100000 : l;
}

// Whether a pixel of colour rgb lies on each of the four rays from (x, y)
// (y up in a layer of the given height) within reach pixels.
bool surrounded(const plat::Surface& s, int height, int x, int y, int reach, uint32_t rgb) {
    const int dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& d : dirs) {
        bool hit = false;
        for (int k = 1; k <= reach && !hit; ++k) {
            const int px = x + k * d[0], py = y + k * d[1];
            if (px < 0 || py < 0 || px >= s.width || height - py < 0 || height - py >= s.height) break;
            hit = s.get(px, height - py) == rgb;
        }
        if (!hit) return false;
    }
    return true;
}

TEST_F(ViewerContourTest, TwoPeakDataSetShowsClosedContours) {
    const std::string path = contour_test::write_contour_data_set(
        dir_.path(), "peaks", 512, 512, {{150, 170, 14, 4000000}, {360, 330, 18, 3000000}});
    ASSERT_FALSE(path.empty());
    with_viewer([&](ShellRecord* w) {
        load(w, {path});
        ViewerState* s = shell_viewer_state(w);
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        auto* d = dynamic_cast<DataSet2D*>(o->data_sets[0].record.get());
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->display_block.size(), 256u * 256u);
        EXPECT_EQ(d->levels.words[0], 17);
        const int32_t l1 = expected_first_level(d->display_block);
        EXPECT_EQ(d->levels.words[1], l1);
        EXPECT_EQ(d->levels.words[2], 2 * l1);
        EXPECT_EQ(d->levels.words[9], -l1);
        redraw_viewer(nullptr, w, nullptr);
        const plat::Surface* layer = gr_pixmap_surface(o->bgr_spec);
        ASSERT_NE(layer, nullptr);
        const GrRect& r = o->data_sets[0].rect;
        const int x0 = r.x - o->rect.x, y0 = r.y - o->rect.y;
        const uint32_t slot1 = gr_palette_rgb(d->colours.words[1]);
        // Each peak (row, column of the 512-point axes) is ringed by the lowest level.
        for (const auto& [row, column] : {std::pair{150.0, 170.0}, std::pair{360.0, 330.0}}) {
            const int x = x0 + static_cast<int>(column / 511.0 * r.w);
            const int y = y0 + static_cast<int>(row / 511.0 * r.h);
            EXPECT_TRUE(surrounded(*layer, o->rect.h, x, y, r.w / 4, slot1)) << row << " " << column;
        }
        const std::filesystem::path png = std::filesystem::temp_directory_path() / "vexa_contour_2d.png";
        EXPECT_EQ(plat::png_write(*layer, png.string()), 0);
    });
}

TEST_F(ViewerContourTest, ExampleDataSetIsDrawnInItsSlotColours) {
    ASSERT_EQ(vexa_demo::write_examples(dir_.path()), 0);
    with_viewer([&](ShellRecord* w) {
        load(w, {dir_.file(vexa_demo::kExample2d)});
        ViewerState* s = shell_viewer_state(w);
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        auto* d = dynamic_cast<DataSet2D*>(o->data_sets[0].record.get());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->levels.words[1], expected_first_level(d->display_block));
        redraw_viewer(nullptr, w, nullptr);
        const plat::Surface* layer = gr_pixmap_surface(o->bgr_spec);
        ASSERT_NE(layer, nullptr);
        int coloured = 0;
        for (int k = 1; k <= 3; ++k) {
            const uint32_t rgb = gr_palette_rgb(d->colours.words[k]);
            for (int y = 0; y < layer->height; ++y)
                for (int x = 0; x < layer->width; ++x) coloured += layer->get(x, y) == rgb ? 1 : 0;
        }
        EXPECT_GT(coloured, 20);
    });
}

}  // namespace
