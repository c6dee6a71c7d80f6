// PLS as a user does it: the tool window on a batch table, a new Y table
// typed into its editor, Basic PLS with the plot selection, and the plots
// drawn into the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/artifacts.h"
#include "forms/forms_fixture.h"
#include "platform/png_write.h"
#include "stat_tool_fixture.h"
#include "statistics/StatPls.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

using stat_test::find_entry;
using stat_test::StatToolTest;

void pls_dispatch(ShellRecord* w, std::vector<std::string> path) {
    MenuEntry* e = find_entry(stat_menu_title(), std::move(path));
    ASSERT_NE(e, nullptr);
    MenuCommandDispatch(w->window, e->command_id);
}

TEST_F(StatToolTest, NewYTableBasicPlsAndItsPlots) {
    const std::string tab = batch_table(VEXA_VIEWER_BIN, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    settings_save_int(kPlsComponentsKey, 2);
    EXPECT_EQ(run_tool("-STAT", [&](ShellRecord* w) {
                  ViewerState* s = shell_viewer_state(w);
                  plat::script_push({forms_test::set_text(1, tab), plat::step_click("OK")});
                  pls_dispatch(w, {"Bucket table", "Open"});
                  ASSERT_NE(s->stat_current, nullptr);
                  ASSERT_EQ(s->stat_current->bt->nUsedSpectra, 12);

                  // One column "conc", the ids not copied, twelve values typed.
                  std::vector<plat::ScriptStep> steps = {forms_test::set_text(6, "conc"), plat::step_click("OK"),
                                                         plat::step_answer(plat::BoxResult::No)};
                  for (int i = 1; i <= 12; ++i) steps.push_back(forms_test::set_text(i, std::to_string(i % 5)));
                  steps.push_back(plat::step_click("OK"));
                  plat::script_push(steps);
                  pls_dispatch(w, {"Other table (Y-table)", "New"});
                  EXPECT_TRUE(box_with("Y table created"));
                  ASSERT_TRUE(s->stat_current->yTable);
                  EXPECT_EQ(s->stat_current->yTable->data[4], 4.0);

                  plat::script_push({plat::step_click("OK"), plat::step_click("OK")});
                  pls_dispatch(w, {"PLS", "Basic PLS"});
                  ASSERT_TRUE(s->stat_current->plsModel);
                  EXPECT_EQ(plat::script_steps_left(), 0u);
                  // Nine default plots: four index plots, T, U, T/U, X-loadings, Y/Ystar.
                  int plots = 0;
                  for (int i = 0; i < s->object_count; ++i)
                      if (s->objects[i]->kind == kKindStatPlot) ++plots;
                  EXPECT_EQ(plots, 9);

                  redraw_viewer(nullptr, w, nullptr);
                  const plat::DrawTarget target = plat::window_draw_target(w->drawing_child);
                  ASSERT_NE(target.surface, nullptr);
                  EXPECT_EQ(plat::png_write(*target.surface, vexa_test::artifact_path(dir_, "stat_pls_plots.png")), 0);
              }),
              0);
}

}  // namespace
