// The statistics tool as a user reaches it: the tool option starts its
// window, a table written by the batch bucketing of the built viewer is
// opened from the menu bar, and a second workspace is made and listed.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "buckets/bucket_data_sets.h"
#include "common/artifacts.h"
#include "common/temp_dir.h"
#include "common/viewer_run.h"
#include "forms/forms_fixture.h"
#include "platform/png_write.h"
#include "platform/win_system.h"
#include "stat_fixture.h"
#include "stat_tool_fixture.h"
#include "statistics/StatCursor.h"
#include "statistics/StatGroups.h"
#include "statistics/StatViewer.h"
#include "display/cursor_lib.h"
#include "display/graph_lib.h"
#include "toolkit/w_gr_events.h"
#include "viewer/Viewer_mol_cmds.h"
#include "toolkit/WMenu.h"
#include "toolkit/WShell.h"
#include "toolkit/registry.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_loader.h"
#include "viewer/Viewer_menu.h"
#include "viewer/Viewer_requests.h"
#include "viewer/Viewer_startup.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_tool_window.h"

namespace {

using stat_test::StatToolTest;
using stat_test::bar_cascade;
using stat_test::find_entry;

// These tests run the statistics tool in-process and work it as a user does, through menu
// commands, scripted dialogs and injected pointer moves. Each test hands run_tool a callback that
// receives the window; the callback does the work and the checks, and the run itself must end with
// 0. Dialog answers and pointer steps are queued with script_push before the command that consumes
// them, because the command returns only after its forms are done. The window's ViewerState
// carries the result from step to step: opening a table sets stat_current, a PCA fills it and adds
// plot objects, and the later checks read both.
TEST_F(StatToolTest, BothOptionsOpenTheSameWindow) {
    // The whole run is made once per spelling, and the trace names the spelling in any failure
    // message.
    for (const char* option : {"-STAT", "-STATISTICS"}) {
        SCOPED_TRACE(option);
        // Kept outside the callback so that it can be compared after the run has ended and the
        // window's own data is no longer needed.
        std::string title;
        EXPECT_EQ(run_tool(option, [&](ShellRecord* w) {
                      title = plat::window_text(w->window);
                      // No workspace exists before a table is opened, so code that runs on a fresh
                      // window has to cope with a null stat_current.
                      EXPECT_EQ(shell_viewer_state(w)->stat_current, nullptr);
                      const MenuEntry* stat = bar_cascade("Statistics");
                      // A failed ASSERT leaves only the callback, not the test: run_tool still
                      // finishes and its result is still compared with 0.
                      ASSERT_NE(stat, nullptr);
                      EXPECT_EQ(stat->submenu, stat_menu_title());
                      EXPECT_EQ(stat->mnemonic, 'S');
                      // The Workspace cascade is absent on a fresh start; the next test makes it
                      // appear by adding its menu id and rebuilding the menus.
                      EXPECT_EQ(bar_cascade("Workspace"), nullptr);
                      // Dropped names the window takes, by the loader's own match.
                      const auto* accepted = static_cast<const char* const*>(shell_viewer_state(w)->accepted_files);
                      // The match returns 0 for a hit, in the manner of strcmp, so the two
                      // accepted names expect 0 and foo.txt expects anything else.
                      EXPECT_EQ(name_matches_list("x/pdata/1/2rr", accepted, 0), 0);
                      EXPECT_EQ(name_matches_list("a.jdx", accepted, 0), 0);
                      EXPECT_NE(name_matches_list("foo.txt", accepted, 0), 0);
                  }),
                  0);
        EXPECT_EQ(title, std::string("VEXA Statistics, version: ") + kBuildDate);
        // The loop starts the tool twice in one process, so the root of the first run is cleared
        // before the second option is tried.
        clear_viewer_root();
    }
}

TEST_F(StatToolTest, OpenABatchTableFromTheMenuAndAddAWorkspace) {
    // Six seeded spectra and the batch bucketing of the built viewer.
    const std::string tab = batch_table(VEXA_VIEWER_BIN, {1, 2, 3, 4, 5, 6});
    // Checked before the tool starts, so a failed bucketing shows up here and not as a puzzling
    // dialog failure later on.
    ASSERT_TRUE(std::filesystem::exists(tab + "/bucket_table.pars"));

    EXPECT_EQ(run_tool("-STAT", [&](ShellRecord* w) {
                  ViewerState* s = shell_viewer_state(w);
                  MenuEntry* open = find_entry(stat_menu_title(), {"Bucket table", "Open"});
                  ASSERT_NE(open, nullptr);
                  // An entry that only opens a cascade would be no use here: the id is passed to
                  // MenuCommandDispatch and has to lie in the range of menu commands.
                  ASSERT_GE(open->command_id, kMenuFirstId);
                  // Queued ahead of the dispatch, since the dialog opens and closes inside it. The
                  // steps run in order: the title is checked, the path goes into field 1, the
                  // field is read back, and OK ends the form.
                  plat::script_push({forms_test::check([](DialogRecord* d) {
                                         EXPECT_EQ(forms_test::title(d), "get bucket table");
                                     }),
                                     forms_test::set_text(1, tab), forms_test::check([&](DialogRecord* d) {
                                         EXPECT_EQ(forms_test::text_of(d, 1), tab);
                                     }),
                                     plat::step_click("OK")});
                  MenuCommandDispatch(w->window, open->command_id);
                  EXPECT_TRUE(box_with("Bucket table loaded")) << testing::PrintToString(stat_test::boxes());
                  EXPECT_EQ(plat::window_text(w->info_line), "");
                  ASSERT_NE(s->stat_current, nullptr);
                  // Both pointers are asserted before the count is read; a workspace without a
                  // table would otherwise be dereferenced.
                  ASSERT_NE(s->stat_current->bt, nullptr);
                  EXPECT_EQ(s->stat_current->bt->nUsedSpectra, 6);
                  // The lookup has to hand out the very table the workspace owns, so the addresses
                  // are compared and not the contents.
                  EXPECT_EQ(stat_bucket_table(s), s->stat_current->bt.get());

                  // The Workspace menu once the menu ids hold its bit.
                  add_menu_id(s->menu_ids, kMaxMenuIds, kStatWorkspaceMenuId);
                  // The rebuild must come after the id is added and before the lookups below,
                  // which search the newly built Workspace cascade.
                  ASSERT_EQ(build_viewer_menus(w), 0);
                  ASSERT_NE(bar_cascade("Workspace"), nullptr);
                  MenuEntry* made = find_entry(stat_workspace_menu_title(), {"Statistics Object", "New"});
                  MenuEntry* select = find_entry(stat_workspace_menu_title(), {"Statistics Object", "Select"});
                  ASSERT_NE(made, nullptr);
                  ASSERT_NE(select, nullptr);
                  plat::script_push({forms_test::set_text(0, ""), plat::step_click("OK")});
                  MenuCommandDispatch(w->window, made->command_id);
                  // Filled by the script step while the list is open and examined after Cancel has
                  // closed it. The vector is captured by reference, so it must outlive the
                  // dispatch.
                  std::vector<std::string> lines;
                  plat::script_push({forms_test::check_list([&](const plat::ScriptContext& c) {
                                         lines = forms_test::list_lines(c);
                                     }),
                                     plat::step_click("Cancel")});
                  MenuCommandDispatch(w->window, select->command_id);
                  // Two rows are expected, the workspace of the opened table and the one just
                  // made; the assert guards the indexing that follows.
                  ASSERT_EQ(lines.size(), 2u);
                  // The first four characters hold the marker and the row number. Row 0 has blanks
                  // there and row 1 has the arrow, so the new workspace is the marked one.
                  EXPECT_EQ(lines[0].substr(0, 4), "   0");
                  EXPECT_EQ(lines[1].substr(0, 4), "-> 1");
                  EXPECT_NE(lines[1].find("Workspace 1"), std::string::npos);
                  // The trailing blanks belong to the expected text: the context name is padded to
                  // a column, and a change of its width fails here.
                  EXPECT_NE(lines[0].find(" Statistics context: Bucketing     "), std::string::npos);
              }),
              0);
}

// The pixels of the scores plot's data area that are not its background
// (the most common colour there), titles and axis labels left out; the
// window picture is kept as an artifact.
int scores_marks(const vexa_test::TempDir& dir, ShellRecord* w, ViewerState* s) {
    // Redrawn first, so that the surface read below shows the plots as they now stand and not an
    // earlier state.
    redraw_viewer(nullptr, w, nullptr);
    const plat::DrawTarget target = plat::window_draw_target(w->drawing_child);
    // The same -1 is returned when the plot is not found. Either way the caller's check for more
    // than 150 pixels fails, so neither case can pass as a drawn plot.
    if (target.surface == nullptr) return -1;
    const plat::Surface& surf = *target.surface;
    // Saved before the plot is searched for, so the picture is there to look at even when the
    // search fails.
    plat::png_write(surf, vexa_test::artifact_path(dir, "stat_basic_pca.png"));
    for (int i = 0; i < s->object_count; ++i) {
        ViewerObject* o = s->objects[i].get();
        // The kind is tested before data_sets[0] is touched; an object of another kind yields null
        // and is skipped by the next line.
        auto* d = o->kind == kKindStatPlot ? dynamic_cast<StatPlotData*>(o->data_sets[0].record.get()) : nullptr;
        // The blank at the end is part of the label; without it the comparison would match no
        // plot.
        if (d == nullptr || std::string(d->label) != "scores PC1, PC2 ") continue;
        // The rectangle's y counts from the bottom while surface rows count from the top, hence
        // the flip in the loop. With a drawing height of 400 and r.y of 100, y = 0 reads row 400 -
        // 101 = 299. For a rectangle 400 wide and 200 high the loops cover x 1 to 379 and y 25 to
        // 169.
        const GrRect r = o->data_sets[0].rect;
        std::map<uint32_t, int> colours;
        // Below the titles and left of the axis label: only the point marks.
        for (int y = r.h / 8; y < r.h * 85 / 100; ++y)
            for (int x = 1; x < r.w * 19 / 20; ++x)
                ++colours[surf.get(target.origin_x + r.x + x, target.origin_y + g_draw_geometry.height - (r.y + y + 1))];
        // The largest count is taken as the background. If 9700 of 10000 pixels share one colour,
        // the result is 300, whatever colours the marks have. This holds only while the marks
        // cover less of the area than the background does.
        int most = 0, total = 0;
        for (const auto& [colour, n] : colours) {
            most = std::max(most, n);
            total += n;
        }
        return total - most;
    }
    return -1;
}

// Basic PCA from the menu bar on a batch table of two groups of four
// spectra: the window holds the scores and the loadings plot of PC 1/2.
TEST_F(StatToolTest, BasicPcaShowsTheScoresAndLoadingsPlots) {
    const std::string tab = batch_table(VEXA_VIEWER_BIN, {1, 2, 3, 4, 24, 25, 26, 27});
    EXPECT_EQ(run_tool("-STAT", [&](ShellRecord* w) {
                  ViewerState* s = shell_viewer_state(w);
                  MenuEntry* open = find_entry(stat_menu_title(), {"Bucket table", "Open"});
                  // Both entries are looked up before the first dispatch, so a renamed menu path
                  // fails before any dialog is opened.
                  MenuEntry* pca = find_entry(stat_menu_title(), {"PCA", "Basic PCA"});
                  ASSERT_NE(open, nullptr);
                  ASSERT_NE(pca, nullptr);
                  plat::script_push({forms_test::set_text(1, tab), plat::step_click("OK")});
                  MenuCommandDispatch(w->window, open->command_id);
                  ASSERT_NE(s->stat_current, nullptr);
                  // Eight spectra must be in use, or the pixel count and the plots checked below
                  // would rest on a different model.
                  ASSERT_EQ(s->stat_current->bt->nUsedSpectra, 8);
                  std::vector<std::string> forms;
                  // One pair of steps for each of the three forms of Basic PCA: note the title,
                  // then press OK. The titles gather in the order the forms open, which the
                  // comparison after the dispatch checks as well.
                  for (int k = 0; k < 3; ++k)
                      plat::script_push({forms_test::check([&](DialogRecord* d) { forms.push_back(forms_test::title(d)); }),
                                         plat::step_click("OK")});
                  MenuCommandDispatch(w->window, pca->command_id);
                  EXPECT_EQ(forms, (std::vector<std::string>{"Details of PCA calculation",
                                                             "Set parameter for PCA calculation",
                                                             "specify PCA model plot"}));
                  std::vector<std::string> plots;
                  for (int i = 0; i < s->object_count; ++i) {
                      ViewerObject* o = s->objects[i].get();
                      // Other objects give null here and are left out, so the list holds statistic
                      // plots only.
                      auto* d = o->kind == kKindStatPlot ? dynamic_cast<StatPlotData*>(o->data_sets[0].record.get())
                                                         : nullptr;
                      if (d != nullptr) plots.push_back(d->label);
                  }
                  // Sorted so that the comparison does not depend on the order in which the
                  // objects were created; the expected list is written in the same alphabetical
                  // order.
                  std::sort(plots.begin(), plots.end());
                  // Filled marks of a few dozen pixels each for the spectra.
                  EXPECT_GT(scores_marks(dir_, w, s), 150) << "the spectra are drawn in the scores plot";
                  EXPECT_EQ(plots, (std::vector<std::string>{"explained variance", "hotelling's t2 plot",
                                                             "influence plot", "loadings PC1, PC2 ", "scores PC1, PC2 "}))
                      << testing::PrintToString(stat_test::boxes());
                  // The PCA moves the workspace out of the bucketing context it was listed with
                  // after opening a table, and leaves a model that the score plots can use.
                  EXPECT_EQ(s->stat_current->statContext, kStatContextPca);
                  EXPECT_EQ(stat_has_score_model(s), 1);
              }),
              0);
}

// After Basic PCA the view command "cursor" on the scores plot reads out the
// spectrum under the pointer; the plot saved from the Special Tools menu
// loads back with its eight points.
TEST_F(StatToolTest, TheCursorOnTheScoresPlotAndItsPlotFile) {
    const std::string tab = batch_table(VEXA_VIEWER_BIN, {1, 2, 3, 4, 24, 25, 26, 27});
    const std::string folder = dir_.file("scores_plot");
    EXPECT_EQ(run_tool("-STAT", [&](ShellRecord* w) {
                  ViewerState* s = shell_viewer_state(w);
                  ASSERT_TRUE(stat_test::open_table_and_run_basic_pca(w, tab));
                  // The plots are told apart by sub_kind: in these tests 1 is the explained
                  // variance, 2 the scores and 8 the loadings.
                  ViewerObject* scores = stat_test::stat_plot_of_sub_kind(s, 2);
                  ASSERT_NE(scores, nullptr);
                  // The cursor command and the save command take no plot as argument and work on
                  // the selected object, so the selection has to come first.
                  select_object_ptr(s, scores);
                  const PointDisplay* d = stat_plot_record(scores, 0);
                  ASSERT_EQ(d->npoints, 8);
                  plat::Window area = w->drawing_child;
                  // Plot coordinates count from the bottom and injected pointer positions from the
                  // top. With a client height of 600, a point at y = 450 is reached at 600 - 450 =
                  // 150.
                  const int height = plat::client_rect(area).height;
                  // The view command "cursor" on point k of the current plot o:
                  // the read-out there (the window kept as a picture when the
                  // variable shot names a file), then the pointer leaves.
                  const auto readout_at = [&](ViewerObject* o, int k, const char* shot) {
                      // The px and py values are relative to the object's rectangle, so its origin
                      // is added to get a position in the drawing area; k counts from 0.
                      const PointDisplay* p = stat_plot_record(o, 0);
                      const int x = p->px[static_cast<std::size_t>(k)] + o->rect.x;
                      const int y = p->py[static_cast<std::size_t>(k)] + o->rect.y;
                      std::string text;
                      gr_warp_pointer(x, y);
                      // Both steps are queued before multiple_cursor starts, because that call
                      // returns only once the pointer has left the plot. They capture locals by
                      // reference, which holds as they are used up within the same call.
                      plat::script_push(plat::step_run([&](const plat::ScriptContext&) {
                          plat::inject_mouse_move_at(area, x, height - y);
                      }));
                      plat::script_push(plat::step_run([&](const plat::ScriptContext&) {
                          // Read while the pointer is still on the point; after the move below,
                          // the read-out would no longer belong to it.
                          text = stat_cursor_readout();
                          // An unset variable gives null and no picture is written, so an ordinary
                          // run leaves no extra file.
                          if (const char* file = std::getenv(shot)) plat::window_write_png(w->window, file);
                          // Out of the plot: its left edge or, at the window's edge, below it.
                          const GrRect* r = object_data_rect(o, 0);
                          // With the left edge at x = 40 the pointer goes to 39, at half height.
                          // With the edge at 0 that would be -1, outside the window, so it goes
                          // one pixel below the plot instead: for r->y = 50 that is height - 49.
                          if (r->x >= 1) plat::inject_mouse_move_at(area, r->x - 1, height - (r->y + r->h / 2));
                          else plat::inject_mouse_move_at(area, r->x + r->w / 2, height - (r->y - 1));
                      }));
                      // Runs the queued steps and ends when the pointer is out, so the text is set
                      // by the time it is returned.
                      multiple_cursor(w);
                      return text;
                  };
                  const std::string readout = readout_at(scores, 3, "VEXA_STAT_CURSOR_SHOT");
                  // The label as the data-set name of its path (the workspace's
                  // cursor-label option).
                  char name[256] = {};
                  dataset_name_from_path(d->labels[3].c_str(), name, sizeof name);
                  EXPECT_EQ(s->stat_current->displayOptions.cursorLabel, 1);
                  EXPECT_EQ(readout, name);
                  // The comparison above uses the same name helper as a reference, so a mistake in
                  // that helper could hide there; the literal pins the result for the fourth
                  // spectrum.
                  EXPECT_EQ(readout, "s3_10_1");
                  // Leaving the plot has to end the command completely, or the menu commands below
                  // would start while it is still active.
                  EXPECT_EQ(s->command_state, 0);
                  // Special Tools: save, then load the plot.
                  plat::script_push({forms_test::set_text(0, folder), plat::step_click("OK")});
                  MenuCommandDispatch(w->window,
                                      find_entry(stat_menu_title(), {"Special Tools", "Save statistic plot"})->command_id);
                  EXPECT_TRUE(std::filesystem::exists(folder + "/pdsp_file.pdsp"));
                  // The count before loading is also the index of the loaded plot, since it is
                  // appended: with 5 objects before, the new one is objects[5] and the count
                  // becomes 6.
                  const int before = s->object_count;
                  plat::script_push({forms_test::set_text(0, folder), plat::step_click("OK")});
                  MenuCommandDispatch(w->window,
                                      find_entry(stat_menu_title(), {"Special Tools", "Load statistic plot"})->command_id);
                  ASSERT_EQ(s->object_count, before + 1);
                  EXPECT_EQ(stat_plot_record(s->objects[static_cast<std::size_t>(before)].get(), 0)->npoints, 8);
                  // The loadings plot the same way: the loaded one is linked to
                  // the table and the cursor reads out its buckets.
                  ViewerObject* fresh = nullptr;
                  // Searched before the loadings file is loaded, so the plot found is the one the
                  // PCA made; the loop stops at the first hit.
                  for (int i = 0; i < s->object_count && fresh == nullptr; ++i)
                      if (s->objects[i]->kind == kKindStatPlot && s->objects[i]->sub_kind == 8)
                          fresh = s->objects[i].get();
                  ASSERT_NE(fresh, nullptr);
                  select_object_ptr(s, fresh);
                  // A folder of its own, because the file name inside is fixed and the scores plot
                  // is already saved in the other one.
                  const std::string loadings_folder = dir_.file("loadings_plot");
                  plat::script_push({forms_test::set_text(0, loadings_folder), plat::step_click("OK")});
                  MenuCommandDispatch(w->window,
                                      find_entry(stat_menu_title(), {"Special Tools", "Save statistic plot"})->command_id);
                  const int count = s->object_count;
                  plat::script_push({forms_test::set_text(0, loadings_folder), plat::step_click("OK")});
                  MenuCommandDispatch(w->window,
                                      find_entry(stat_menu_title(), {"Special Tools", "Load statistic plot"})->command_id);
                  ASSERT_EQ(s->object_count, count + 1);
                  ViewerObject* loaded = s->objects[static_cast<std::size_t>(count)].get();
                  const PointDisplay* ld = stat_plot_record(loaded, 0);
                  ASSERT_NE(ld, nullptr);
                  const BucketTable& t = *s->stat_current->bt;
                  // The loadings plot has one point per used bucket; the index arithmetic below
                  // needs this to hold.
                  ASSERT_EQ(ld->npoints, t.nUsedBuckets);
                  // The bucket of the largest PC2 loading: no other point near it.
                  const int k = static_cast<int>(std::max_element(ld->y.begin(), ld->y.end()) - ld->y.begin());
                  // Points count from 0, while the index table starts at entry 1 and stores bucket
                  // numbers that also start at 1. For k = 4, entry 5 is read; if it holds 7, the
                  // bucket is descriptors[6].
                  const double* v = t.descriptors[static_cast<std::size_t>(t.usedBucketIndex[k + 1] - 1)].values;
                  char expected[96];
                  std::snprintf(expected, sizeof expected, "bucket: %3.2f - %3.2f ppm", v[1], v[2]);
                  // Saving and loading leave the choice of current plot open, so the loaded one is
                  // selected explicitly before the cursor is used on it.
                  select_object_ptr(s, loaded);
                  EXPECT_EQ(readout_at(loaded, k, "VEXA_STAT_LOADED_SHOT"), expected);
              }),
              0);
}

// The plot of the given label, or null.
ViewerObject* plot_labelled(ViewerState* s, const std::string& label) {
    for (int i = 0; i < s->object_count; ++i) {
        ViewerObject* o = s->objects[i].get();
        // Null for any other kind of object, so the label is compared only where there is one.
        auto* d = o->kind == kKindStatPlot ? dynamic_cast<StatPlotData*>(o->data_sets[0].record.get()) : nullptr;
        if (d != nullptr && label == d->label) return o;
    }
    return nullptr;
}

// The pixels of an object's rectangle on the drawn surface.
std::vector<uint32_t> object_pixels(ShellRecord* w, const ViewerObject* o) {
    const plat::DrawTarget target = plat::window_draw_target(w->drawing_child);
    std::vector<uint32_t> out;
    // Two empty results compare equal, so a missing surface makes the caller's check for a changed
    // picture fail instead of letting it pass.
    if (target.surface == nullptr) return out;
    // Rows are read from the bottom of the rectangle upwards, r.w * r.h values in all. Two results
    // can be compared pixel by pixel only if the rectangle stayed the same in between.
    const GrRect r = o->data_sets[0].rect;
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x)
            out.push_back(target.surface->get(target.origin_x + r.x + x, target.origin_y + g_draw_geometry.height - (r.y + y + 1)));
    return out;
}

// The T2 limit line and the Hotelling ellipse of eight spectra lie inside
// their plots although no spectrum reaches them.
TEST_F(StatToolTest, TheT2LimitAndTheHotellingEllipseAreInsideTheirPlots) {
    const std::string tab = batch_table(VEXA_VIEWER_BIN, {1, 2, 3, 4, 24, 25, 26, 27});
    EXPECT_EQ(run_tool("-STAT", [&](ShellRecord* w) {
                  ViewerState* s = shell_viewer_state(w);
                  plat::script_push({forms_test::set_text(1, tab), plat::step_click("OK")});
                  MenuCommandDispatch(w->window, find_entry(stat_menu_title(), {"Bucket table", "Open"})->command_id);
                  ASSERT_NE(s->stat_current, nullptr);
                  // Basic PCA of two PCs.
                  plat::script_push({plat::step_click("OK"), forms_test::check([](DialogRecord* d) {
                                         // The fields are found by label, so the test does not
                                         // depend on their position; one index i serves
                                         // field_table, radio_buttons and controls.
                                         for (std::size_t i = 0; i < d->field_table.size(); ++i) {
                                             // A field may have no label, and a std::string must
                                             // not be built from a null pointer.
                                             const std::string label =
                                                 d->field_table[i].label != nullptr ? d->field_table[i].label : "";
                                             // The two labels differ only by the leading word, and
                                             // starts_with keeps them apart: the longer one begins
                                             // with "select" and so never matches the second test.
                                             if (label.starts_with("select number of principal components"))
                                                 plat::button_click(d->radio_buttons.at(i).at(0));
                                             if (label.starts_with("number of principal components"))
                                                 ButtonTextSet(d->controls[i], "2");
                                         }
                                     }),
                                     plat::step_click("OK"), plat::step_click("OK")});
                  MenuCommandDispatch(w->window, find_entry(stat_menu_title(), {"PCA", "Basic PCA"})->command_id);
                  // Shows that the typed number reached the calculation; the limit read below is
                  // indexed by this count.
                  ASSERT_EQ(s->stat_current->nPc, 2);
                  plat::script_push(plat::step_click("OK"));
                  MenuCommandDispatch(w->window, find_entry(stat_menu_title(), {"PCA", "View results"})->command_id);
                  // Nothing may be left in the queue: a leftover step would mean that an expected
                  // form did not open, and it would answer the wrong dialog later.
                  EXPECT_EQ(plat::script_steps_left(), 0u);
                  statObject* so = s->stat_current;
                  ViewerObject* t2 = plot_labelled(s, "hotelling's t2 plot");
                  ViewerObject* scores = plot_labelled(s, "scores PC1, PC2 ");
                  ASSERT_NE(t2, nullptr);
                  ASSERT_NE(scores, nullptr);
                  redraw_viewer(nullptr, w, nullptr);
                  const PointDisplay* limit = stat_plot_record(t2, 0);
                  double largest = 0.0;
                  for (double v : limit->y) largest = std::max(largest, v);
                  // The case under test needs every spectrum below the limit. If one lay above it,
                  // the axis would reach that far anyway and the check on the line would prove
                  // nothing.
                  ASSERT_LT(largest, so->criticalT2[static_cast<std::size_t>(so->nPc)]);
                  EXPECT_EQ(limit->hline_on, 1);
                  EXPECT_EQ(limit->hline_inside, 1);

                  // "show Hotelling T2 " from the scores plot's popup.
                  select_object_ptr(s, scores);
                  // Taken after a redraw and before the toggle, so that the ellipse is what
                  // differs from the later picture.
                  const std::vector<uint32_t> before = object_pixels(w, scores);
                  stat_toggle_hotelling_ellipse(nullptr, w, nullptr);
                  redraw_viewer(nullptr, w, nullptr);
                  PointDisplay* p = stat_plot_record(scores, 0);
                  // A positive half axis shows that the ellipse has been worked out; with zero the
                  // four bounds below would hold for any centre inside the plot.
                  ASSERT_GT(p->ellipse_a[0], 0.0);
                  const SpectrumHeader& h = *p->header;
                  // The header stores the upper limit and the extent, so the lower limit is their
                  // difference: an edge of 3 and a width of 6 give -3 to 3. Index 1 is the
                  // horizontal axis and index 0 the vertical one.
                  const double x_max = h.low_edge[1], x_min = x_max - h.width[1];
                  const double y_max = h.low_edge[0], y_min = y_max - h.width[0];
                  // Centre minus and plus the half axis give the ellipse's outermost points; all
                  // four must lie strictly inside the axis limits.
                  EXPECT_LT(x_min, p->ellipse_x[0] - p->ellipse_a[0]);
                  EXPECT_GT(x_max, p->ellipse_x[0] + p->ellipse_a[0]);
                  EXPECT_LT(y_min, p->ellipse_y[0] - p->ellipse_b[0]);
                  EXPECT_GT(y_max, p->ellipse_y[0] + p->ellipse_b[0]);
                  EXPECT_NE(object_pixels(w, scores), before);
                  const plat::DrawTarget target = plat::window_draw_target(w->drawing_child);
                  ASSERT_NE(target.surface, nullptr);
                  EXPECT_EQ(plat::png_write(*target.surface, vexa_test::artifact_path(dir_, "stat_hotelling_ellipse.png")), 0);
              }),
              0);
}

// The read-out box beside the pointer on the last point of the right-most
// plot (the explained variance) lies inside the drawing area.
TEST_F(StatToolTest, TheReadOutBoxOfTheRightMostPlotStaysInsideTheWindow) {
    const std::string tab = batch_table(VEXA_VIEWER_BIN, {1, 2, 3, 4, 24, 25, 26, 27});
    EXPECT_EQ(run_tool("-STAT", [&](ShellRecord* w) {
                  ViewerState* s = shell_viewer_state(w);
                  ASSERT_TRUE(stat_test::open_table_and_run_basic_pca(w, tab));
                  ViewerObject* variance = stat_test::stat_plot_of_sub_kind(s, 1);
                  ASSERT_NE(variance, nullptr);
                  select_object_ptr(s, variance);
                  // Turns on the text at the cursor for this plot; it is set before the redraw and
                  // before the cursor command starts.
                  variance->cursor_text = 1;
                  redraw_viewer(nullptr, w, nullptr);
                  const PointDisplay* p = stat_plot_record(variance, 0);
                  plat::Window area = w->drawing_child;
                  // Width and height of the drawing area are the limits for the box, and the
                  // height also serves to flip y for the pointer.
                  const plat::WinRect client = plat::client_rect(area);
                  // Every point, the last ones at the window's right edge.
                  for (std::size_t k = 0; k < static_cast<std::size_t>(p->npoints); ++k) {
                      SCOPED_TRACE(k);
                      const int x = p->px[k] + variance->rect.x, y = p->py[k] + variance->rect.y;
                      // Starts with zero size, so if no box was shown the width is still 0 and the
                      // assert below stops the test before meaningless bounds are compared.
                      GrRect box{};
                      std::string text;
                      gr_warp_pointer(x, y);
                      plat::script_push(plat::step_run(
                          [&](const plat::ScriptContext&) { plat::inject_mouse_move_at(area, x, client.height - y); }));
                      plat::script_push(plat::step_run([&](const plat::ScriptContext&) {
                          // Box and text are both copied while the pointer is on the point; the
                          // move that follows takes it out of the plot.
                          box = text_box_shown();
                          text = stat_cursor_readout();
                          const GrRect* r = object_data_rect(variance, 0);
                          // This plot is the right-most one, so there is room on its left and one
                          // pixel before its edge is still inside the window.
                          plat::inject_mouse_move_at(area, r->x - 1, client.height - (r->y + r->h / 2));
                      }));
                      multiple_cursor(w);
                      ASSERT_GT(box.w, 0) << text;
                      EXPECT_GE(box.x, 0) << text;
                      // The far edge is tested, not just the corner: a box 80 wide at x = 720 just
                      // fits a client width of 800, at 721 it fails.
                      EXPECT_LE(box.x + box.w, client.width) << text;
                      EXPECT_GE(box.y, 0) << text;
                      EXPECT_LE(box.y + box.h, client.height) << text;
                  }
              }),
              0);
}

}  // namespace
