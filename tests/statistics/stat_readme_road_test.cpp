// README's statistics road as a newcomer follows it: the tool window, the
// menus by the names README gives (which are the ones on the menu bar), the
// series table, Basic PCA with its plots, the Y table opened at once and
// Basic PLS.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/artifacts.h"
#include "forms/forms_fixture.h"
#include "platform/png_write.h"
#include "stat_tool_fixture.h"
#include "statistics/StatPls.h"
#include "toolkit/WMenu.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

namespace fs = std::filesystem;
using stat_test::StatToolTest;

// README.md with every run of blanks and line ends as one blank.
std::string readme_text() {
    std::ifstream in(fs::path(VEXA_TEST_DATA_DIR).parent_path().parent_path() / "README.md");
    std::string text, word;
    while (in >> word) text += word + " ";
    return text;
}

// The entry of the menu bar by its path ("Statistics", "PCA", "Basic PCA"),
// checked to be named so in README; null when the bar has none.
MenuEntry* bar_entry(const std::vector<std::string>& path, const std::string& readme) {
    std::string shown;
    for (const std::string& p : path) shown += (shown.empty() ? "" : " > ") + p;
    EXPECT_NE(readme.find(shown), std::string::npos) << shown;
    const MenuEntry* top = stat_test::bar_cascade(path[0].c_str());
    if (top == nullptr) return nullptr;
    return stat_test::find_entry(top->submenu, std::vector<std::string>(path.begin() + 1, path.end()));
}

void dispatch(ShellRecord* w, const std::vector<std::string>& path, const std::string& readme) {
    MenuEntry* e = bar_entry(path, readme);
    ASSERT_NE(e, nullptr) << path.back();
    MenuCommandDispatch(w->window, e->command_id);
}

int stat_plots(const ViewerState* s) {
    int plots = 0;
    for (int i = 0; i < s->object_count; ++i)
        if (s->objects[i]->kind == kKindStatPlot) ++plots;
    return plots;
}

TEST_F(StatToolTest, TheReadmeStatisticsRoad) {
    const std::string readme = readme_text();
    ASSERT_NE(readme.find("$VEXA/scripts/run -STAT"), std::string::npos);
    // The shipped table of the series (step 1 of the road), copied so that
    // the installation stays as built.
    const std::string table = dir_.file("table");
    fs::copy(std::string(VEXA_SHARE_DIR) + "/example/nmr_series/table", table, fs::copy_options::recursive);
    EXPECT_EQ(run_tool("-STAT", [&](ShellRecord* w) {
                  ViewerState* s = shell_viewer_state(w);
                  plat::script_push({forms_test::set_text(1, table), plat::step_click("OK")});
                  dispatch(w, {"Statistics", "Bucket table", "Open"}, readme);
                  ASSERT_NE(s->stat_current, nullptr);
                  ASSERT_EQ(s->stat_current->bt->nUsedSpectra, 24);

                  // Basic PCA asks for its plots and draws them.
                  for (int k = 0; k < 3; ++k) plat::script_push(plat::step_click("OK"));
                  dispatch(w, {"Statistics", "PCA", "Basic PCA"}, readme);
                  EXPECT_EQ(plat::script_steps_left(), 0u);
                  ViewerObject* scores = stat_test::stat_plot_of_sub_kind(s, 2);
                  ASSERT_NE(scores, nullptr);
                  EXPECT_GT(stat_plots(s), 1);
                  EXPECT_NE(bar_entry({"Statistics", "PCA", "View results"}, readme), nullptr);

                  // The Y table of the folder is loaded at once.
                  stat_test::boxes().clear();
                  dispatch(w, {"Statistics", "Other table (Y-table)", "Open"}, readme);
                  EXPECT_TRUE(box_with("Y-table loaded"));
                  ASSERT_TRUE(s->stat_current->yTable);
                  EXPECT_EQ(s->stat_current->yTable->nBuckets, 1);

                  plat::script_push({plat::step_click("OK"), plat::step_click("OK")});
                  dispatch(w, {"Statistics", "PLS", "Basic PLS"}, readme);
                  EXPECT_TRUE(s->stat_current->plsModel);
                  EXPECT_EQ(plat::script_steps_left(), 0u);
                  EXPECT_NE(bar_entry({"Statistics", "Other table (Y-table)", "New"}, readme), nullptr);

                  redraw_viewer(nullptr, w, nullptr);
                  const plat::DrawTarget target = plat::window_draw_target(w->drawing_child);
                  ASSERT_NE(target.surface, nullptr);
                  EXPECT_EQ(plat::png_write(*target.surface, vexa_test::artifact_path(dir_, "stat_readme_road.png")),
                            0);
              }),
              0);
}

}  // namespace
