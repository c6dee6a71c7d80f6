// The loading search as a user reaches it: a batch table opened from the
// menu bar, Basic PCA, then "search loading on display " from the popup of
// the loadings plot marks the loadings near the position in the picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/artifacts.h"
#include "display/graph_lib.h"
#include "forms/forms_fixture.h"
#include "platform/png_write.h"
#include "platform/win_system.h"
#include "stat_tool_fixture.h"
#include "statistics/StatPlots.h"
#include "statistics/StatViewer.h"
#include "toolkit/WMenu.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

using stat_test::StatToolTest;
using stat_test::find_entry;

// The pixels of the object's data area, bottom-up as the surface holds them.
std::vector<uint32_t> loading_area_pixels(ShellRecord* w, ViewerObject* o) {
    // Redraws first, so that the surface shows the current marks and not an earlier state.
    redraw_viewer(nullptr, w, nullptr);
    const plat::DrawTarget target = plat::window_draw_target(w->drawing_child);
    std::vector<uint32_t> out;
    // Without a surface the result is empty; two empty pictures have no differing pixel, so the
    // test then fails at its last check.
    if (target.surface == nullptr) return out;
    const int height = plat::client_rect(w->drawing_child).height;
    // The rectangle counts y from the bottom of the window and the surface from the top. With a
    // height of 100 and r.y = 10, the first row read is 100 - 11 = 89 below the origin.
    const GrRect r = o->data_sets[0].rect;
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x)
            out.push_back(target.surface->get(target.origin_x + r.x + x, target.origin_y + height - (r.y + y + 1)));
    return out;
}

// The steps run inside the callback while the tool's window is open. A failing ASSERT there leaves
// just the callback, and the tool still ends and returns its code.
TEST_F(StatToolTest, SearchLoadingOnDisplayMarksTheLoadingsNearThePosition) {
    const std::string tab = batch_table(VEXA_VIEWER_BIN, {1, 2, 3, 4, 24, 25, 26, 27});
    EXPECT_EQ(run_tool("-STAT", [&](ShellRecord* w) {
                  ViewerState* s = shell_viewer_state(w);
                  ASSERT_TRUE(stat_test::open_table_and_run_basic_pca(w, tab));
                  ViewerObject* loadings = stat_test::stat_plot_of_sub_kind(s, kStatPlotLoadings);
                  ASSERT_NE(loadings, nullptr);
                  // The popup command receives no object, just the window, so the plot has to be
                  // the selected one.
                  select_object_ptr(s, loadings);
                  // Must be taken before the handler runs, as the picture to compare with.
                  const std::vector<uint32_t> before = loading_area_pixels(w, loadings);
                  // The buckets of the line near 8 ppm (centres 0.04 ppm apart).
                  settings_save("search_ppm_loading", "%F %F", 7.99, 0.03);
                  const MenuEntry* search = nullptr;
                  // The table ends at an entry with neither label nor kind. An entry without a
                  // label but with a kind does not end it, so the label is tested again before it
                  // is compared.
                  for (const MenuEntry* e = stat_loadings_popup_menu(w); e->label != nullptr || e->kind != 0; ++e)
                      if (e->label != nullptr && std::string(e->label) == "search loading on display ") search = e;
                  ASSERT_NE(search, nullptr);
                  // The OK is queued first, because the handler opens its form and waits for the
                  // answer. The form starts from the position and tolerance saved above.
                  plat::script_push(plat::step_click("OK"));
                  search->handler(nullptr, w, nullptr);
                  const PointDisplay* d = stat_plot_record(loadings, 0);
                  std::vector<int> marked;
                  for (std::size_t k = 0; k < d->selection_flags.size(); ++k)
                      if (d->selection_flags[k] == 8192) marked.push_back(static_cast<int>(k));
                  const BucketTable& t = *s->stat_current->bt;
                  ASSERT_FALSE(marked.empty()) << testing::PrintToString(stat_test::boxes());
                  for (const int k : marked) {
                      // Two shifts meet here: points count from 0 but the used list from slot 1,
                      // and the list holds bucket numbers from 1 while descriptors count from 0.
                      // Point 0 reads slot 1, and a bucket number 2 there leads to descriptor 1.
                      const int b = t.usedBucketIndex[static_cast<std::size_t>(k) + 1] - 1;
                      EXPECT_LT(std::abs(t.descriptors[static_cast<std::size_t>(b)].values[0] - 7.99), 0.03) << k;
                  }
                  const std::vector<uint32_t> after = loading_area_pixels(w, loadings);
                  const plat::DrawTarget target = plat::window_draw_target(w->drawing_child);
                  // The picture is kept for looking at; no check depends on it.
                  if (target.surface != nullptr)
                      plat::png_write(*target.surface, vexa_test::artifact_path(dir_, "stat_loading_search.png"));
                  // Guards the loop below, which indexes both pictures by the length of the first.
                  ASSERT_EQ(before.size(), after.size());
                  int changed = 0;
                  for (std::size_t k = 0; k < before.size(); ++k) changed += before[k] != after[k];
                  EXPECT_GT(changed, 0) << "the marked loadings are drawn in the highlight colour";
              }),
              0);
}

}  // namespace
