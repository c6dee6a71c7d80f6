// PLS as a user does it: the tool window on a batch table, a new Y table
// typed into its editor, Basic PLS with the plot selection, the plots drawn
// into the window with their descriptions, read-outs and popup, the model
// saved and the same spectra predicted with it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/artifacts.h"
#include "forms/forms_fixture.h"
#include "platform/png_write.h"
#include "stat_tool_fixture.h"
#include "display/graph_lib.h"
#include "statistics/StatPlots.h"
#include "statistics/StatPls.h"
#include "toolkit/WMenu.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

using stat_test::boxes;
using stat_test::find_entry;
using stat_test::select_from_list;
using stat_test::StatToolTest;
namespace fs = std::filesystem;

// Finds the entry by its title path below the statistics menu and sends its command id to the
// window, so a test goes through the menu rather than calling the PLS code directly. The tests
// queue the dialog steps before each call, because the command runs its dialogs inside the
// dispatch. A missing entry ends only this helper: the failure is recorded and the calling test
// carries on.
void pls_dispatch(ShellRecord* w, std::vector<std::string> path) {
    MenuEntry* e = find_entry(stat_menu_title(), std::move(path));
    ASSERT_NE(e, nullptr);
    MenuCommandDispatch(w->window, e->command_id);
}

// Each stage builds on the state left by the one before: the opened bucket table, then its Y
// table, then the model, then the plots. The order of the commands therefore can't be changed. The
// ASSERT checks between stages leave the lambda early when something that later lines dereference
// is absent.
TEST_F(StatToolTest, NewYTableBasicPlsAndItsPlots) {
    const std::string tab = batch_table(VEXA_VIEWER_BIN, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // Stored before the tool starts, so the component count is already in the settings when Basic
    // PLS runs.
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
                  // The field number and the value differ on purpose after the fourth row: i % 5
                  // gives 1, 2, 3, 4, 0, 1 and so on up to 2 for row 12.
                  for (int i = 1; i <= 12; ++i) steps.push_back(forms_test::set_text(i, std::to_string(i % 5)));
                  steps.push_back(plat::step_click("OK"));
                  plat::script_push(steps);
                  pls_dispatch(w, {"Other table (Y-table)", "New"});
                  EXPECT_TRUE(box_with("Y table created"));
                  ASSERT_TRUE(s->stat_current->yTable);
                  // Shows that the data counts from one: the fourth value typed is 4 % 5 = 4,
                  // while a zero-based index 4 would hold the fifth value, 5 % 5 = 0.
                  EXPECT_EQ(s->stat_current->yTable->data[4], 4.0);

                  plat::script_push({plat::step_click("OK"), plat::step_click("OK")});
                  pls_dispatch(w, {"PLS", "Basic PLS"});
                  ASSERT_TRUE(s->stat_current->plsModel);
                  // Zero steps left means that both OK clicks found a dialog; a dialog that no
                  // longer opens would leave its click in the queue and disturb the next command.
                  EXPECT_EQ(plat::script_steps_left(), 0u);
                  // Nine default plots: four index plots, T, U, T/U, X-loadings, Y/Ystar.
                  int plots = 0;
                  for (int i = 0; i < s->object_count; ++i)
                      if (s->objects[i]->kind == kKindStatPlot) ++plots;
                  EXPECT_EQ(plots, 9);

                  // View PLS plots sets the second display flag, which the next
                  // Display options OK stores as the 4th of its integers.
                  s->stat_current->displayOptions.displayFlag2 = 0;
                  // The flag was cleared just above, so the 1 checked after the dispatch must come
                  // from this command and not from an earlier state.
                  plat::script_push(plat::step_click("OK"));
                  pls_dispatch(w, {"PLS", "View PLS plots"});
                  EXPECT_EQ(s->stat_current->displayOptions.displayFlag2, 1);
                  plat::script_push(plat::step_click("OK"));
                  pls_dispatch(w, {"Display options"});
                  // Starting at -1 keeps a value that was never loaded from passing as a stored
                  // flag of 1.
                  int first[4] = {-1, -1, -1, -1};
                  EXPECT_EQ(settings_load(kStatDisplayOptionsKey, "%d %d %d %d", &first[0], &first[1], &first[2],
                                          &first[3]),
                            0);
                  EXPECT_EQ(first[3], 1);

                  // The drawing has to happen before the surface is fetched and written. The
                  // picture is kept as an artifact to look at; the test checks only that a surface
                  // exists and that writing it succeeds, not its pixels.
                  redraw_viewer(nullptr, w, nullptr);
                  const plat::DrawTarget target = plat::window_draw_target(w->drawing_child);
                  ASSERT_NE(target.surface, nullptr);
                  EXPECT_EQ(plat::png_write(*target.surface, vexa_test::artifact_path(dir_, "stat_pls_plots.png")), 0);
              }),
              0);
}

// A spectrum whose line at 60 % of the points grows with y while a fixed
// line at 20 % stays the largest value of every row.
std::vector<std::int32_t> y_points(double y, unsigned seed) {
    const int n = 2048;
    std::vector<std::int32_t> p(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // A Gaussian with a standard deviation of 4 points, so each line is narrow against the
        // 2048 points and the three centres, near 410, 1229 and 1638, don't overlap.
        const auto line = [&](double centre, double height) {
            return height * std::exp(-0.5 * std::pow((i - centre) / 4.0, 2));
        };
        // The baseline is 100 plus a repeatable ripple of 0 to 16; for seed 1 at point 0 it is 100
        // + 37 % 17 = 103. With y up to 3.75 the growing line reaches 375000, well below the fixed
        // 1000000. The third line varies between 200000 and 240000 with the seed alone, which
        // gives the model variation that doesn't follow y.
        const double v = 100.0 + (seed * 37 + static_cast<unsigned>(i) * 11) % 17 + line(n * 0.2, 1e6) +
                         line(n * 0.6, 1e5 * y) + line(n * 0.8, 2e5 * (1.0 + 0.1 * (seed % 3)));
        p[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(v);
    }
    return p;
}

// The text a plot's information writer gives.
std::string summary_of(ViewerObject* o) {
    // The handler writes to a FILE, so a temporary file catches its output; the rewind is needed
    // between writing and reading the same stream. A plot without a handler gives an empty string.
    std::FILE* f = std::tmpfile();
    if (o->summary_handler) o->summary_handler(f, o, 0);
    std::rewind(f);
    std::string text;
    // The character is held as an int so that EOF stays distinct from every byte value.
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    return text;
}

// Returns the first plot with exactly this sub kind, or nullptr if there is none. The viewer state
// keeps ownership, so the pointer is good only while the object stays in its list.
ViewerObject* plot_of(ViewerState* s, int sub_kind) {
    for (int i = 0; i < s->object_count; ++i)
        if (s->objects[i]->kind == kKindStatPlot && s->objects[i]->sub_kind == sub_kind) return s->objects[i].get();
    return nullptr;
}

// A file that can't be opened gives an empty vector, so callers notice it through their checks on
// the number of lines. A final newline doesn't add an empty line.
std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Follows one set of values through the whole cycle: typed y, fitted y, the error list, the saved
// model and the prediction report. The fitted values taken from the model in memory are the
// reference for both later outputs.
TEST_F(StatToolTest, BasicPlsSaveAsModelAndPredictFromTheMenus) {
    const int n = 12;
    std::vector<double> y;
    std::vector<std::vector<std::int32_t>> spectra;
    for (int i = 0; i < n; ++i) {
        // Gives 1.00, 1.25 and so on up to 3.75, all exact with the two decimals typed into the
        // editor later.
        y.push_back(1.0 + 0.25 * i);
        spectra.push_back(y_points(y.back(), static_cast<unsigned>(i) + 1));
    }
    const std::string tab = batch_table_of(VEXA_VIEWER_BIN, spectra);
    const std::string model = dir_.file("pls"), report = dir_.file("prediction.txt");
    settings_save_int(kPlsComponentsKey, 2);
    EXPECT_EQ(run_tool("-STAT", [&](ShellRecord* w) {
                  ViewerState* state = shell_viewer_state(w);
                  plat::script_push({forms_test::set_text(1, tab), plat::step_click("OK")});
                  pls_dispatch(w, {"Bucket table", "Open"});
                  ASSERT_NE(state->stat_current, nullptr);
                  std::vector<plat::ScriptStep> steps = {forms_test::set_text(6, "conc"), plat::step_click("OK"),
                                                         plat::step_answer(plat::BoxResult::No)};
                  for (int i = 1; i <= n; ++i) {
                      char v[32];
                      std::snprintf(v, sizeof v, "%.2f", y[static_cast<std::size_t>(i - 1)]);
                      steps.push_back(forms_test::set_text(i, v));
                  }
                  steps.push_back(plat::step_click("OK"));
                  plat::script_push(steps);
                  pls_dispatch(w, {"Other table (Y-table)", "New"});
                  ASSERT_TRUE(state->stat_current->yTable);

                  plat::script_push({plat::step_click("OK"), plat::step_click("OK")});
                  pls_dispatch(w, {"PLS", "Basic PLS"});
                  statObject* s = state->stat_current;
                  ASSERT_TRUE(s->plsModel);
                  const PlsModel& m = *s->plsModel;
                  std::vector<double> fitted;
                  // The model's fitted values count from one and are scaled; multiplying by yScale
                  // brings them back to the typed units, and the copy counts from zero like y. The
                  // tolerance of 0.05 below is a fifth of the 0.25 step between neighbouring
                  // samples, so swapped samples would fail.
                  for (int i = 1; i <= n; ++i) fitted.push_back(m.yFitted[static_cast<std::size_t>(i)] * m.yScale);
                  // The region follows y: the fit is close.
                  for (int i = 0; i < n; ++i) EXPECT_NEAR(fitted[static_cast<std::size_t>(i)], y[static_cast<std::size_t>(i)], 0.05);

                  // Every plot describes the model it was made from.
                  ViewerObject* t_scores = plot_of(state, 0x400000);
                  ASSERT_NE(t_scores, nullptr);
                  const std::string text = summary_of(t_scores);
                  EXPECT_NE(text.find("\nPLS model info\nnumber of considered spectra   : 12\n"), std::string::npos) << text;
                  EXPECT_NE(text.find("number of PLS Components       : 2\n"), std::string::npos) << text;
                  // X-loadings points read out their bucket centres in ppm.
                  ViewerObject* loadings = plot_of(state, 0x2000000);
                  ASSERT_NE(loadings, nullptr);
                  PointDisplay* p = stat_plot_record(loadings, 0);
                  // Guards the callback and the access to element 0 that follow.
                  ASSERT_TRUE(p != nullptr && p->parent_text_callback != nullptr && !p->parent_x.empty());
                  std::string readout;
                  p->parent_text_callback(p, 0, readout);
                  char centre[32];
                  // The expected text is formatted from the point's own x value, so the check
                  // holds for whatever bucket comes first.
                  std::snprintf(centre, sizeof centre, "%3.2f", p->parent_x[0]);
                  EXPECT_EQ(readout, centre);
                  EXPECT_LT(p->parent_x[0], 10.0);
                  // The Y/Ystar popup entry lists given and fitted values.
                  ViewerObject* yy = plot_of(state, 0x4000000);
                  ASSERT_NE(yy, nullptr);
                  const auto* popup = static_cast<const MenuEntry*>(yy->extra_popup);
                  ASSERT_NE(popup, nullptr);
                  // The handler is called directly and is given no plot, so the plot must be made
                  // the current one first. Its index in the popup is fixed at 1, which ties this
                  // test to the order of the entries.
                  state->current = yy;
                  plat::script_push({stat_test::close_file_display()});
                  popup[1].handler(nullptr, w, nullptr);
                  EXPECT_EQ(plat::script_steps_left(), 0u);
                  char errors[kFileNameSize] = {};
                  ASSERT_EQ(session_file_path(errors, sizeof errors, kPlsPredictionErrorFile), 0);
                  const std::vector<std::string> rows = lines_of(errors);
                  // One line more than there are spectra: row 0 comes before the samples, so row 3
                  // belongs to y[2], which is 1.5.
                  ASSERT_EQ(rows.size(), static_cast<std::size_t>(n) + 1);
                  double given = 0, predicted = 0, difference = 0;
                  char name[64];
                  ASSERT_EQ(std::sscanf(rows[3].c_str(), "%63s %lf %lf %lf", name, &given, &predicted, &difference), 4);
                  EXPECT_NEAR(given, y[2], 1e-5);
                  EXPECT_NEAR(predicted, fitted[2], 1e-5);
                  // The spectra commands of PLS are reached from the menu.
                  boxes().clear();
                  pls_dispatch(w, {"PLS", "Number of Spectra", "Reset"});
                  EXPECT_EQ(boxes(), std::vector<std::string>{"Number of spectra has not changed"});

                  plat::script_push({forms_test::set_text(0, model), plat::step_click("OK"),
                                     plat::step_answer(plat::BoxResult::No)});
                  pls_dispatch(w, {"PLS", "Save as PLS model"});
                  EXPECT_TRUE(box_with("PLS model saved"));
                  EXPECT_EQ(lines_of(model + "/pls00").size(), 11u);
                  // The folder's bucket description is the bucket table's, not the Y table's.
                  EXPECT_EQ(fs::file_size(model + "/bucket_description"), static_cast<std::uintmax_t>(s->bt->nBuckets) * 152u);

                  // Predict the same spectra with the stored model.
                  steps = {plat::step_answer(plat::BoxResult::Yes), forms_test::set_text(1, model), plat::step_click("OK")};
                  // Steps are played in the order they are queued: the model folder first, then
                  // the spectra list, the first file display, the report name and the second
                  // display.
                  for (plat::ScriptStep& step : select_from_list(dir_.file("list.txt"))) steps.push_back(step);
                  steps.push_back(stat_test::close_file_display());
                  steps.push_back(forms_test::set_text(0, report));
                  steps.push_back(plat::step_click("OK"));
                  steps.push_back(stat_test::close_file_display());
                  plat::script_push(steps);
                  pls_dispatch(w, {"Prediction", "Predict"});
                  EXPECT_EQ(plat::script_steps_left(), 0u) << testing::PrintToString(boxes());
                  const std::vector<std::string> lines = lines_of(report);
                  ASSERT_FALSE(lines.empty());
                  EXPECT_NE(lines[0].find("VEXA PLS prediction"), std::string::npos) << lines[0];
                  int predicted_rows = 0;
                  for (const std::string& line : lines) {
                      const std::size_t colon = line.find("\t:");
                      // Keeps only the result rows, which start with "s" and hold a tab and colon
                      // before the value. The number after the "s" is the zero-based sample, so a
                      // row starting with "s2" is compared with fitted[2].
                      if (colon == std::string::npos || line.rfind("s", 0) != 0) continue;
                      const int i = std::atoi(line.c_str() + 1);
                      ASSERT_GE(i, 0);
                      ASSERT_LT(i, n);
                      double v = 0.0;
                      ASSERT_EQ(std::sscanf(line.c_str() + colon + 2, "%lf", &v), 1) << line;
                      // Compared with the fit, not with the typed y, and much more tightly than
                      // the 0.05 above: the stored model must reproduce what the model in memory
                      // gave for the same spectra.
                      EXPECT_NEAR(v, fitted[static_cast<std::size_t>(i)], 1e-6) << line;
                      ++predicted_rows;
                  }
                  // Without this count, a report with no matching rows would pass the loop
                  // unchecked.
                  EXPECT_EQ(predicted_rows, n) << testing::PrintToString(lines);
              }),
              0);
}

}  // namespace
