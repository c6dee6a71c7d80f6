// Taking spectra out of a PCA as a user does it: the tool window on a
// batch table, Basic PCA, two spectra marked from the selection toolbar's
// list, the reduced table saved, the spectra reintroduced and all of them
// loaded into the window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "buckets/bucket_folder.h"
#include "buckets/bucket_table.h"
#include "common/artifacts.h"
#include "common/temp_dir.h"
#include "display/graph_lib.h"
#include "forms/forms_fixture.h"
#include "platform/ctl_toolbar.h"
#include "platform/png_write.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "stat_tool_fixture.h"
#include "toolkit/WButtons.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_info.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

using stat_test::find_entry;
using stat_test::StatToolTest;

// Drives editing and display of a PCA through the tool's own menus: spectra are taken out, saved
// and reintroduced, a scores point is clicked, and spectra are rescaled by the bucket region. The
// small helpers build script steps, which are queued first and then used up while a menu command
// runs its forms or its pointer loop. The tests check the table held by the current workspace and
// the viewer's objects side by side, since both must change together. Most checks therefore depend
// on the order open table, Basic PCA, then edit.
void dispatch(ShellRecord* w, std::vector<std::string> path) {
    MenuEntry* e = find_entry(stat_menu_title(), std::move(path));
    // A missing entry ends only this helper; the calling test goes on, and its next checks fail in
    // turn.
    ASSERT_NE(e, nullptr);
    MenuCommandDispatch(w->window, e->command_id);
}

// Clicks button k of the open selection toolbar.
plat::ScriptStep toolbar_button(int k) {
    return plat::step_run([k](const plat::ScriptContext&) {
        // The toolbar does not exist yet when the step is queued, so it is looked up when the step
        // runs. The button number is captured by value because the step outlives this call.
        ShellRecord* b = ButtonShellGet();
        ASSERT_NE(b, nullptr);
        WindowRaise(b->window);
        // Only a child that has toolbar buttons can be clicked; other children of the panel report
        // none and are passed over.
        plat::Window bar = nullptr;
        for (plat::Window c : plat::window_children(b->toolbar_panel))
            if (plat::toolbar_button_count(c) > 0) bar = c;
        ASSERT_NE(bar, nullptr);
        // The click goes to the middle of the button: one that starts at 24 and is 24 wide is hit
        // at 36.
        const plat::WinRect r = plat::toolbar_button_rect(bar, k);
        plat::inject_button_at(bar, r.x + r.width / 2, r.y + r.height / 2, plat::kButtonLeft, true);
        // Press and release at the same spot together make the click, so neither may be dropped.
        plat::inject_button_at(bar, r.x + r.width / 2, r.y + r.height / 2, plat::kButtonLeft, false);
    });
}

// A pointer move in the drawing area: the choice's loop waits for it.
plat::ScriptStep pointer_move(ShellRecord* w) {
    return plat::step_run([w](const plat::ScriptContext&) { plat::inject_mouse_move_at(w->drawing_child, 3, 3); });
}

// Closing the selection toolbar ends the choice.
plat::ScriptStep close_toolbar() {
    return plat::step_run([](const plat::ScriptContext&) {
        ShellRecord* b = ButtonShellGet();
        ASSERT_NE(b, nullptr);
        // The close message is posted and not carried out on the spot, so the step returns first
        // and the choice's own loop handles the closing.
        plat::Message m;
        m.code = plat::Msg::Close;
        m.window = b->window;
        plat::post(b->window, m);
    });
}

// Number of points in the first scores plot that has a record, or -1 if there is none. The tests
// use it to see that the plot was rebuilt along with the table, and -1 can never equal an expected
// count.
int scores_points(ViewerState* s) {
    for (int i = 0; i < s->object_count; ++i) {
        ViewerObject* o = s->objects[i].get();
        if (o->kind != kKindStatPlot || o->sub_kind != 2) continue;
        if (const PointDisplay* p = stat_plot_record(o, 0)) return p->npoints;
    }
    return -1;
}

TEST_F(StatToolTest, TakeOutSaveReintroduceAndLoadTheSpectra) {
    const std::string tab = batch_table(VEXA_VIEWER_BIN, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    const std::string mod = dir_.file("mod");
    EXPECT_EQ(run_tool("-STAT", [&](ShellRecord* w) {
                  ViewerState* s = shell_viewer_state(w);
                  plat::script_push({forms_test::set_text(1, tab), plat::step_click("OK")});
                  dispatch(w, {"Bucket table", "Open"});
                  ASSERT_NE(s->stat_current, nullptr);
                  // A plain pointer into the workspace, which keeps ownership. It is used up to
                  // the end of the test, so taking out and reintroducing must work on this same
                  // table object.
                  BucketTable* t = s->stat_current->bt.get();
                  ASSERT_EQ(t->nUsedSpectra, 10);
                  for (int k = 0; k < 3; ++k) plat::script_push(plat::step_click("OK"));
                  dispatch(w, {"PCA", "Basic PCA"});
                  ASSERT_EQ(scores_points(s), 10);
                  // Copied before the table is edited. The indexes count from 0, so 1 and 4 are
                  // spectra 2 and 5, the same rows that are clicked in the list below.
                  const std::string taken1 = t->shortNames[1], taken4 = t->shortNames[4];

                  // Spectra 2 and 5 marked through the toolbar's list; closing the
                  // toolbar ends the choice, then the PC form of the PCA.
                  std::string list_title;
                  // The order matters: button 0 asks for the list, the pointer move lets the
                  // waiting loop go on, and the list is answered. Then the toolbar is closed, a
                  // second move wakes the loop again to notice it, and the last OK answers the PCA
                  // form.
                  plat::script_push({toolbar_button(0), pointer_move(w),
                                     forms_test::check_list([&](const plat::ScriptContext& c) {
                                         list_title = plat::window_text(c.window);
                                     }),
                                     forms_test::ctrl_click(1), forms_test::ctrl_click(4), plat::step_click("OK"),
                                     close_toolbar(), pointer_move(w), plat::step_click("OK")});
                  dispatch(w, {"PCA", "Number of Spectra", "Take out spectra interactively"});
                  EXPECT_EQ(list_title, "spectra ignored");
                  EXPECT_EQ(t->nUsedSpectra, 8);
                  // The plot has to follow the table: 10 spectra less the 2 marked leaves 8 in
                  // both.
                  EXPECT_EQ(scores_points(s), 8);

                  plat::script_push({forms_test::set_text(0, mod), plat::step_click("OK")});
                  dispatch(w, {"PCA", "Number of Spectra", "Save modified tables"});
                  EXPECT_TRUE(box_with("Bucket table reduced by taken out spectra or buckets"));
                  // Saving writes the reduced table to the folder but leaves the open one whole:
                  // 10 spectra are still held, of which 8 are in use, so the two can be brought
                  // back.
                  EXPECT_EQ(t->nSpectra, 10);

                  // The list now offers only the two spectra taken out, so they are rows 0 and 1.
                  // The second OK answers the form of the PCA that is run again.
                  plat::script_push({forms_test::ctrl_click(0), forms_test::ctrl_click(1), plat::step_click("OK"),
                                     plat::step_click("OK")});
                  dispatch(w, {"PCA", "Number of Spectra", "Reintroduce spectra"});
                  EXPECT_EQ(t->nUsedSpectra, 10);
                  // The index counts from 1 and must be back in its first order. Reintroduced
                  // spectra put at the end, as in 1, 3, 4, 6 and so on up to 10, then 2, 5, would
                  // give the right count but fail here.
                  for (int u = 1; u <= 10; ++u) EXPECT_EQ(t->usedSpectrumIndex[static_cast<std::size_t>(u)], u);
                  EXPECT_EQ(scores_points(s), 10);

                  // The rebuilt plot set as the user sees it.
                  redraw_viewer(nullptr, w, nullptr);
                  const plat::DrawTarget target = plat::window_draw_target(w->drawing_child);
                  ASSERT_NE(target.surface, nullptr);
                  EXPECT_EQ(plat::png_write(*target.surface, vexa_test::artifact_path(dir_, "stat_reintroduced.png")), 0);

                  dispatch(w, {"Select spectra", "All spectra"});
                  // Several spectra may share one object, so data sets are added up and not
                  // objects; the statistic plots are left out.
                  int spectra = 0;
                  for (int i = 0; i < s->object_count; ++i)
                      if (s->objects[i]->kind != kKindStatPlot) spectra += s->objects[i]->data_set_count;
                  EXPECT_EQ(spectra, 10);
                  EXPECT_EQ(plat::script_steps_left(), 0u);

                  // The saved table is read into a new, separate one, so the count of 8 comes from
                  // the files and not from the table in memory.
                  auto back = bucket_table_new();
                  back->location = table_location(mod);
                  ASSERT_EQ(read_bucket_table(back.get()), 0);
                  EXPECT_EQ(back->nUsedSpectra, 8);
                  const std::string history = vexa_test::read_file(mod + "/history");
                  // The history names the spectra one to a line, the second and later ones
                  // indented by four blanks.
                  EXPECT_NE(history.find("Spectra taken out:" + taken1 + "\n    " + taken4), std::string::npos)
                      << history;
              }),
              0);
}

}  // namespace

namespace {

TEST_F(StatToolTest, AClickOnAScoresPointShowsItsSpectrumTracesAndOverview) {
    const std::string tab = batch_table(VEXA_VIEWER_BIN, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(run_tool("-STAT", [&](ShellRecord* w) {
                  ViewerState* s = shell_viewer_state(w);
                  plat::script_push({forms_test::set_text(1, tab), plat::step_click("OK")});
                  dispatch(w, {"Bucket table", "Open"});
                  ASSERT_NE(s->stat_current, nullptr);
                  for (int k = 0; k < 3; ++k) plat::script_push(plat::step_click("OK"));
                  dispatch(w, {"PCA", "Basic PCA"});
                  ASSERT_EQ(scores_points(s), 10);
                  // Switched on before the click, because the click decides by it what is shown
                  // for the point.
                  s->stat_current->displayOptions.extendedDisplay = 1;
                  ViewerObject* scores = nullptr;
                  for (int i = 0; i < s->object_count; ++i)
                      if (s->objects[i]->kind == kKindStatPlot && s->objects[i]->sub_kind == 2) scores = s->objects[i].get();
                  ASSERT_NE(scores, nullptr);
                  // Point positions are taken from the record after a redraw, so that px and py
                  // match what is on the screen.
                  redraw_viewer(nullptr, w, nullptr);
                  const PointDisplay* p = stat_plot_record(scores, 0);
                  // Point 3 counts from 0 and is thus the fourth spectrum; the object's origin is
                  // added since the positions are relative to it.
                  const int x = p->px[3] + scores->rect.x, y = p->py[3] + scores->rect.y;
                  const int height = plat::client_rect(w->drawing_child).height;
                  plat::inject_mouse_move_at(w->drawing_child, x, height - y);
                  plat::inject_button_at(w->drawing_child, x, height - y, plat::kButtonLeft, true);
                  plat::inject_button_at(w->drawing_child, x, height - y, plat::kButtonLeft, false);
                  // The injected events have to be worked off before the objects are counted.
                  plat::run_until_idle();

                  // The spectrum behind the point in a 1D object, its three
                  // traces in one loadings object and its scores overview.
                  const std::string path = s->stat_current->bt->usedSpectrumPaths[3];
                  int spectra = 0, traces = 0, overviews = 0;
                  std::string loaded;
                  for (int i = 0; i < s->object_count; ++i) {
                      ViewerObject* o = s->objects[i].get();
                      // The flag bit is masked out first, so a 1D object counts as one whether or
                      // not the bit is set.
                      if ((o->kind & ~kKindFlag) == kKind1D) {
                          spectra += o->data_set_count;
                          loaded = data_set_name(o, 0);
                      }
                      if (o->kind == kKindLoading) traces += o->data_set_count;
                      if (o->kind == kKindStatPlot && o->sub_kind == 4) ++overviews;
                  }
                  EXPECT_EQ(spectra, 1);
                  EXPECT_NE(path.find(loaded), std::string::npos) << loaded << " of " << path;
                  // All traces must sit in loading objects: the spectrum's buckets, the mean
                  // spectrum and the loadings of PC 1, as the summary below names them.
                  EXPECT_EQ(traces, 3);
                  EXPECT_EQ(overviews, 1);

                  // The properties text of the loading plot describes each trace.
                  for (int i = 0; i < s->object_count; ++i) {
                      ViewerObject* o = s->objects[i].get();
                      if (o->kind != kKindLoading) continue;
                      // The summary is written to a stream, so a temporary file takes it; it is
                      // rewound before reading, or the read would start at its end.
                      std::FILE* f = std::tmpfile();
                      ASSERT_NE(f, nullptr);
                      write_object_summary(f, o, kAllObjects, 0);
                      std::rewind(f);
                      std::string text;
                      // The character is held in an int because EOF lies outside the range of
                      // character values.
                      for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
                      std::fclose(f);
                      const std::string label = data_set_label(o, 0);
                      // A data set without a label gives the plain line, with no blank before the
                      // line break, so the expected text has two forms.
                      EXPECT_NE(text.find(label.empty() ? "buckets of spectrum\n" : "buckets of spectrum " + label + "\n"),
                                std::string::npos)
                          << text;
                      EXPECT_NE(text.find("buckets of mean spectrum\n"), std::string::npos) << text;
                      EXPECT_NE(text.find(std::string(data_set_info(o, 2)) + "\n"), std::string::npos) << text;
                      EXPECT_EQ(std::string(data_set_info(o, 2)), "loadings PC 1");
                  }
                  // The workspace counts spectra from 1, so point 3 is stored as 4.
                  EXPECT_EQ(s->stat_current->selectedSpectrum, 4);
                  redraw_viewer(nullptr, w, nullptr);
                  const plat::DrawTarget target = plat::window_draw_target(w->drawing_child);
                  ASSERT_NE(target.surface, nullptr);
                  EXPECT_EQ(plat::png_write(*target.surface, vexa_test::artifact_path(dir_, "stat_point_click.png")), 0);
              }),
              0);
}

}  // namespace

namespace {

// A spectrum of 2048 points over 10 .. 0 ppm with a line at 2.5 ppm (inside
// the normalisation region) of the given height and a fixed line at 6 ppm.
std::vector<std::int32_t> region_points(double height) {
    std::vector<std::int32_t> p(2048);
    for (int i = 0; i < 2048; ++i) {
        // A bell-shaped line that has its full height h at the given point and about 0.61 h four
        // points away.
        const auto line = [&](double at, double h) { return h * std::exp(-0.5 * std::pow((i - at) / 4.0, 2)); };
        // On 2048 points from 10 down to 0 ppm, 2.5 ppm is point 2048 * 0.75 = 1536 and 6 ppm is
        // about 2048 * 0.4 = 819. With a height of 2e4, point 1536 becomes 20100 with the base of
        // 100.
        p[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(100.0 + line(1536, height) + line(819, 1e5));
    }
    return p;
}

// Display options answered OK with the bucket-scale option set as given.
plat::ScriptStep bucket_scale_answer(bool on) {
    return forms_test::check([on](DialogRecord* d) {
        for (std::size_t i = 0; i < d->field_table.size(); ++i) {
            const char* label = d->field_table[i].label;
            // A field may have no label, so null is tested before the string is built.
            if (label != nullptr && std::string(label).starts_with("use bucket scale as default scale")) {
                plat::button_check_set(d->controls[i], on);
                // Ends at the first match, so the failure below is reported only if no field has
                // the expected label.
                return;
            }
        }
        ADD_FAILURE() << "no bucket-scale choice";
    });
}

// Checks that the bucket-scale option carries the table's row scaling over to the shown spectra,
// first with all objects linked, then for the reference alone, and at last on opening a table
// again.
TEST_F(StatToolTest, BucketScaleOptionRescalesTheShownSpectra) {
    // The three lines in the region from 3.0 to 2.0 ppm differ in height while the one at 6 ppm is
    // the same in each, so scaling by the region has a visible effect.
    const std::string tab = batch_table_of(VEXA_VIEWER_BIN, {region_points(2e4), region_points(8e4), region_points(4e4)},
                                           1, "3.0", "2.0");
    // The option is kept in the settings store, so it is set to off before the tool starts; a
    // value left from another run would change the first state.
    settings_save_int(kStatDisplayOptions2Key, 0);
    EXPECT_EQ(run_tool("-STAT", [&](ShellRecord* w) {
                  ViewerState* s = shell_viewer_state(w);
                  plat::script_push({forms_test::set_text(1, tab), plat::step_click("OK")});
                  dispatch(w, {"Bucket table", "Open"});
                  ASSERT_NE(s->stat_current, nullptr);
                  BucketTable* t = s->stat_current->bt.get();
                  ASSERT_EQ(t->b->scaleMode, 1);
                  dispatch(w, {"Select spectra", "All spectra"});
                  std::vector<ViewerObject*> spectra;
                  for (int i = 0; i < s->object_count; ++i)
                      if ((s->objects[i]->kind & ~kKindFlag) == kKind1D) spectra.push_back(s->objects[i].get());
                  ASSERT_EQ(spectra.size(), 3u);
                  // The second spectrum is watched because its line in the region is four times
                  // that of the first, so scaling to the first must change its factor.
                  const double before = object_1d_data(spectra[1], 0)->scale;

                  // The viewer links all objects: each one takes mode 4 with
                  // the table's region and is scaled to the first.
                  s->display.extend_2 = 1;
                  // The option is set in the open form and OK then applies it; both steps are
                  // queued before the menu command.
                  plat::script_push({bucket_scale_answer(true), plat::step_click("OK")});
                  dispatch(w, {"Display options"});
                  EXPECT_EQ(s->ref_scale.mode_1d, kScaleDisplayed);
                  for (ViewerObject* o : spectra) {
                      EXPECT_EQ(o->scaling_mode, kScaleDisplayed);
                      EXPECT_FLOAT_EQ(o->scale_regions[0], 3.0f);
                      EXPECT_FLOAT_EQ(o->scale_regions[1], 2.0f);
                  }
                  EXPECT_NE(object_1d_data(spectra[1], 0)->scale, before);
                  // The default of -1 tells a missing key from a stored 0, so the check proves
                  // that the choice was saved.
                  EXPECT_EQ(settings_load_int(kStatDisplayOptions2Key, -1), 1);

                  // Not linked: only the reference takes the mode of the other
                  // row scalings and of the option off.
                  s->display.extend_2 = 0;
                  struct Case {
                      bool on;
                      int row_scaling, mode;
                  };
                  // Each case sets the option and the row scaling and names the mode the reference
                  // must take: off gives noise scaling, on gives bucket scaling for 0 and 2 and
                  // none for 3. Row scaling 1 with the option on was covered by the linked pass.
                  for (const Case& c : {Case{false, 1, kScaleNoise}, Case{true, 0, kScaleBuckets},
                                        Case{true, 2, kScaleBuckets}, Case{true, 3, kScaleNone}}) {
                      // Changed in the open table directly, which saves a bucketing run per case;
                      // the files on disk keep row scaling 1.
                      t->b->scaleMode = c.row_scaling;
                      plat::script_push({bucket_scale_answer(c.on), plat::step_click("OK")});
                      dispatch(w, {"Display options"});
                      EXPECT_EQ(spectra[0]->scaling_mode, c.mode) << c.on << " " << c.row_scaling;
                      // The third spectrum keeps the mode it got while the objects were linked,
                      // which shows that the change stops at the reference.
                      EXPECT_EQ(spectra[2]->scaling_mode, kScaleDisplayed) << c.on << " " << c.row_scaling;
                  }
                  // Opening the table with the option on scales by it again.
                  plat::script_push({forms_test::set_text(1, tab), plat::step_click("OK")});
                  // The last case left the option on and row scaling 3 in memory. The table read
                  // from disk has row scaling 1 again, so the reference returns to the displayed
                  // region that starts at 3.0 ppm.
                  dispatch(w, {"Bucket table", "Open"});
                  EXPECT_EQ(s->ref_scale.mode_1d, kScaleDisplayed);
                  EXPECT_FLOAT_EQ(s->ref_scale.regions_1d[0], 3.0f);
                  EXPECT_EQ(plat::script_steps_left(), 0u);
              }),
              0);
}

}  // namespace
