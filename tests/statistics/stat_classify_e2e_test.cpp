// A class model as a user makes and uses it: a table written by the batch
// bucketing of the built viewer is opened from the menu, its PCA is saved
// as a class model from the menu, and Classify buckets eight training
// spectra and an outlier like the model and writes the report.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "buckets/bucket_data_sets.h"
#include "forms/forms_fixture.h"
#include "stat_tool_fixture.h"
#include "statistics/StatIO.h"
#include "statistics/StatModel.h"
#include "statistics/StatPca.h"
#include "toolkit/WDialog.h"

namespace {

using stat_test::boxes;
using stat_test::find_entry;
using stat_test::select_from_list;

// Carries one model through its whole life on disk: generated spectra become a table folder in a
// batch process, the menu session opens that folder, and the PCA it computes is saved to a model
// folder that Classify reads back. The answers to the dialogs are queued before each command is
// dispatched, so the order of the steps has to match the order in which the dialogs open.
// report_rows turns the written report back into records, which are compared with the names
// collected while the spectra were made.
struct ReportRow {
    std::string name;
    double d = 0, t = 0;
    int group = -1;
};

// The spectrum rows of a classification report.
std::vector<ReportRow> report_rows(const std::string& path) {
    // A report that cannot be opened yields no rows, so its absence shows up in the caller's row
    // count.
    std::ifstream in(path);
    std::vector<ReportRow> rows;
    for (std::string line; std::getline(in, line);) {
        ReportRow r;
        // Lines without this mark are no spectrum rows and are skipped. The name is whatever
        // stands before it, so a name with blanks stays whole.
        const std::size_t tab = line.find("\t:\t d = ");
        if (tab == std::string::npos) continue;
        r.name = line.substr(0, tab);
        // The scan starts at the mark, and a row counts only if all three numbers are read.
        // "s0_10_1\t:\t d = 0.5 \t t2  = 0.7 \t group = 0" gives d 0.5, t 0.7 and group 0.
        if (std::sscanf(line.c_str() + tab, "\t:\t d = %lf \t t2  = %lf \t group = %d", &r.d, &r.t, &r.group) == 3)
            rows.push_back(r);
    }
    return rows;
}

using stat_test::StatToolTest;

TEST_F(StatToolTest, SaveAsClassModelThenClassifyFromTheMenu) {
    // Eight spectra of two classes, an outlier, and the batch table.
    std::string training = "FILELIST\n", classify = "FILELIST\n";
    std::vector<std::string> names;
    for (int i = 0; i < 9; ++i) {
        const std::string name = i < 8 ? "s" + std::to_string(i) : "odd";
        // i / 4 puts spectra 0 to 3 in class 0 and 4 to 7 in class 1. The ninth takes class 2,
        // which no training spectrum has; i = 5 passes 1 and 6, i = 8 passes 2 and 1.
        const std::string path = bucket_test::write_1d_set(
            dir_.file("spectra"), name, stat_test::class_points(i < 8 ? i / 4 : 2, static_cast<unsigned>(i % 8) + 1));
        // The outlier goes into the classify list only, so the model is built without it.
        if (i < 8) training += path + "\n";
        classify += path + "\n";
        names.push_back(name + "_10_1");  // the short name of <name>/10/pdata/1
    }
    dir_.write("train.txt", training + "END\n");
    dir_.write("classify.txt", classify + "END\n");
    const std::string tab = dir_.file("tab"), model = dir_.file("model"), report = dir_.file("report.txt");
    ASSERT_EQ(stat_test::run_batch(VEXA_VIEWER_BIN, dir_.path(), {"command=nmr_1d_bucket_table", "input_file=" + dir_.file("train.txt"),
                                                 "output_dir=" + tab, "bucket_width=0.04", "left_ppm=10",
                                                 "right_ppm=0.5", "bucket_mode=0", "bucket_scale_mode=0",
                                                 "normalization_region_left=0", "normalization_region_right=0"}),
              0);

    EXPECT_EQ(run_tool("-STAT", [&](ShellRecord* w) {
                  ViewerState* state = shell_viewer_state(w);
                  MenuEntry* open = find_entry(stat_menu_title(), {"Bucket table", "Open"});
                  MenuEntry* save = find_entry(stat_menu_title(), {"PCA", "Save as class model"});
                  MenuEntry* classify_entry = find_entry(stat_menu_title(), {"Classification", "Classify"});
                  MenuEntry* again = find_entry(stat_menu_title(), {"Classification", "View result table"});
                  ASSERT_TRUE(open && save && classify_entry && again);
                  // The form opens inside the dispatch, so its answers must be queued first.
                  plat::script_push({forms_test::set_text(1, tab), plat::step_click("OK")});
                  MenuCommandDispatch(w->window, open->command_id);
                  statObject* s = state->stat_current;
                  ASSERT_TRUE(s && s->bt);

                  // The PCA as the Basic PCA command leaves it.
                  s->confidence = s->confidenceUsed = 0.95;
                  s->nPc = 2;
                  ASSERT_EQ(pca_run(s, 0, 1), 0);
                  // pca_run was called directly, so the context and action are set by hand before
                  // the save command runs.
                  s->statContext = kStatContextPca;
                  s->currentStatAction = kStatActionBasicPca;
                  plat::script_push({forms_test::set_text(0, model), plat::step_click("OK")});
                  MenuCommandDispatch(w->window, save->command_id);
                  std::ifstream in(model + "/class_model.txt");
                  std::vector<std::string> lines;
                  for (std::string line; std::getline(in, line);) lines.push_back(line);
                  ASSERT_GE(lines.size(), 2u);
                  EXPECT_EQ(lines[0], "#VEXA3.0 SIMCA model file");
                  // Only the 15 fixed characters are compared, not the checksum behind them; being
                  // the last line matters as much as being there.
                  EXPECT_EQ(lines.back().substr(0, 15), "<!VEXACHECKSUM:");

                  // Classify the eight and the outlier against the model.
                  std::vector<plat::ScriptStep> steps = {plat::step_answer(plat::BoxResult::Yes),
                                                         forms_test::set_text(1, model), plat::step_click("OK")};
                  // Choosing the list file takes several steps, which have to sit between the
                  // model form and the closing of the table.
                  for (plat::ScriptStep& step : select_from_list(dir_.file("classify.txt"))) steps.push_back(step);
                  steps.push_back(stat_test::close_file_display());  // the classification table
                  steps.push_back(plat::step_click("OK"));              // the plots of the result
                  steps.push_back(forms_test::set_text(0, report));
                  steps.push_back(plat::step_click("OK"));
                  steps.push_back(stat_test::close_file_display());  // the report
                  plat::script_push(steps);
                  // Cleared so that the row count check below prints only the messages of this
                  // command.
                  boxes().clear();
                  MenuCommandDispatch(w->window, classify_entry->command_id);
                  // A dialog that did not open would leave its steps in the queue.
                  EXPECT_EQ(plat::script_steps_left(), 0u);
                  // Fetched again after the command rather than trusting the pointer taken before
                  // it.
                  s = state->stat_current;
                  ASSERT_TRUE(s && s->bt && s->classModel);
                  EXPECT_EQ((std::vector<int>{s->statContext, s->currentStatAction}),
                            (std::vector<int>{kStatContextPca, kStatActionClassification}));

                  const std::vector<ReportRow> rows = report_rows(report);
                  // Stops here on a wrong count, because rows[8] and names[i] are indexed below.
                  ASSERT_EQ(rows.size(), 9u) << testing::PrintToString(boxes());
                  for (std::size_t i = 0; i < rows.size(); ++i) {
                      SCOPED_TRACE(i);
                      EXPECT_EQ(rows[i].name, names[i]);
                      // The report holds decimal text, and a ratio just beside the limit can be
                      // printed as exactly 1. Its side is then lost, so the group is recomputed
                      // only for rows where neither value reads 1.
                      if (rows[i].d != 1.0 && rows[i].t != 1.0)
                          EXPECT_EQ(rows[i].group, class_group_of(rows[i].d, rows[i].t));
                  }
                  // Row 8 is the outlier, last in the list. d is relative to the critical
                  // distance, so above 1 means off the model.
                  EXPECT_GT(rows[8].d, 1.0);
                  EXPECT_NE(rows[8].group, 0);

                  // "View result table" shows the report again.
                  plat::script_push({stat_test::close_file_display()});
                  MenuCommandDispatch(w->window, again->command_id);
                  EXPECT_EQ(plat::script_steps_left(), 0u);
              }),
              0);
}

}  // namespace
