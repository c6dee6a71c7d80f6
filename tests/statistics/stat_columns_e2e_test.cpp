// Column statistics as a user reaches them: a table written by the batch
// bucketing of the built viewer, Basic PCA from the menu bar, then "Bucket
// table" > "Statistics" and the loadings popup's "statistic of a bucket",
// with a recording test server standing for the data viewer.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "display/graph_lib.h"
#include "forms/forms_fixture.h"
#include "stat_soap_recorder.h"
#include "stat_tool_fixture.h"
#include "statistics/StatPlots.h"
#include "statistics/StatViewer.h"
#include "toolkit/WMenu.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"

namespace {

using stat_test::find_entry;
using stat_test::StatToolTest;

// Sends two kinds of statistics from one session to one recorder, which keeps its transfers across
// commands, so the second command's result is entry 1. The table statistics need only the open
// table, while the bucket statistic also needs the loadings plot that Basic PCA leaves, selected
// and with the pointer on one of its points. The recorder is created before the session starts, so
// it is there when the first command sends.
TEST_F(StatToolTest, TableStatisticsAndBucketStatisticReachTheDataViewer) {
    const std::string tab = batch_table(VEXA_VIEWER_BIN, {1, 2, 3, 4, 5, 6, 7, 8});
    stat_test::SoapRecorder server;
    EXPECT_EQ(run_tool("-STAT", [&](ShellRecord* w) {
                  ViewerState* s = shell_viewer_state(w);
                  ASSERT_TRUE(stat_test::open_table_and_run_basic_pca(w, tab));
                  const BucketTable& t = *s->stat_current->bt;
                  const std::vector<int32_t>& ids = t.attributes->usedValues[2];
                  // With a single group id the command does not ask whether to run per group; a
                  // second id would bring a question the script has no answer for.
                  ASSERT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), 1u) << "one initial group";

                  // Two buckets chosen, one pass over all spectra without a question.
                  std::vector<std::string> lines;
                  // The lines are copied while the form is open, as the checks after the dispatch
                  // need them.
                  plat::script_push({forms_test::check_list([&](const plat::ScriptContext& c) {
                                         lines = forms_test::list_lines(c);
                                     }),
                                     forms_test::ctrl_click(0), forms_test::ctrl_click(2), plat::step_click("OK")});
                  MenuCommandDispatch(w->window,
                                      find_entry(stat_menu_title(), {"Bucket table", "Statistics"})->command_id);
                  EXPECT_EQ(static_cast<int>(lines.size()), t.nUsedBuckets);
                  std::vector<stat_test::RecordedTransfer> got = server.transfers();
                  ASSERT_EQ(got.size(), 1u) << testing::PrintToString(stat_test::boxes());
                  EXPECT_EQ(got[0].command_type, 2);
                  EXPECT_EQ(got[0].command, 4);
                  EXPECT_EQ(got[0].box_whiskers.size(), 2u);
                  ASSERT_EQ(got[0].info_texts.size(), 2u);
                  EXPECT_NE(lines[2].find(*got[0].info_texts[1]), std::string::npos) << lines[2];

                  // The loadings popup entry on the point under the pointer.
                  ViewerObject* loadings = nullptr;
                  // Found by kind and sub-kind rather than by a fixed position among the objects;
                  // the last match is kept.
                  for (int i = 0; i < s->object_count; ++i)
                      if (s->objects[i]->kind == kKindStatPlot && s->objects[i]->sub_kind == kStatPlotLoadings)
                          loadings = s->objects[i].get();
                  ASSERT_NE(loadings, nullptr);
                  select_object_ptr(s, loadings);
                  const PointDisplay* d = stat_plot_record(loadings, 0);
                  PopupContext* at = last_pointer_position(w);
                  // Point positions are relative to the plot, the pointer's to the window, so the
                  // plot's origin is added: px 50 in a plot at x 10 gives 60. Index 1 is the
                  // second point.
                  at->x = d->px[1] + loadings->rect.x;
                  at->y = d->py[1] + loadings->rect.y;
                  const MenuEntry* entry = nullptr;
                  // The menu ends at an entry with neither label nor kind. An entry without a
                  // label but with a kind does not end it, hence the null test before the label is
                  // compared; only the label's beginning has to match.
                  for (const MenuEntry* e = stat_loadings_popup_menu(w); e->label != nullptr || e->kind != 0; ++e)
                      if (e->label != nullptr && std::string(e->label).rfind("statistic of a bucket", 0) == 0) entry = e;
                  ASSERT_NE(entry, nullptr);
                  entry->handler(nullptr, w, nullptr);
                  got = server.transfers();
                  ASSERT_EQ(got.size(), 2u);
                  // One value and one group colour for each of the eight spectra, where the first
                  // transfer had one box per bucket.
                  EXPECT_EQ(got[1].values.size(), 8u);
                  EXPECT_EQ(got[1].integers.size(), 8u);
                  EXPECT_EQ(got[1].title->rfind("bucket ", 0), 0u) << *got[1].title;
              }),
              0);
}

}  // namespace
