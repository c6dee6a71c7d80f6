// A left click on a point of a statistics plot in a tool window runs the
// plot's point callback: the plots whose points are spectra load the source
// of the clicked spectrum, with the traces and scores overview of a PCA's
// extended display; loadings plots show units and bucket annotations, and a
// 3D plot answers its view entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chemistry/mol_lib_2.h"
#include "chemistry/mol_manager.h"
#include "display/graph_lib.h"
#include "forms/forms_fixture.h"
#include "stat_pca_fixture.h"
#include "statistics/StatCursor.h"
#include "statistics/StatGroups.h"
#include "statistics/StatObject.h"
#include "statistics/StatPca.h"
#include "statistics/StatPlots.h"
#include "statistics/StatTraces.h"
#include "statistics/StatViewer.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_startup.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/model_tool_window.h"
#include "viewer/model/model_window.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

std::vector<std::string>& click_loads() {
    static std::vector<std::string> names;
    return names;
}
void record_click_load(std::vector<std::string>& names, char**, int, int, int, int, int, ShellRecord*, const MsScanRef*,
                 const LoadOptions*) {
    click_loads().insert(click_loads().end(), names.begin(), names.end());
}

std::vector<std::string>& drawn_texts() {
    static std::vector<std::string> texts;
    return texts;
}

// Drawing operations that keep the texts a point display draws.
const PointDrawOps kTextRecorder{
    [](int) {},          [](int) {},         [](int) {},        [](int, int) {},
    [](int, int) {},     [](const char* t, int, int) { drawn_texts().emplace_back(t); },
    [](int, int, int, int) {}, [](int, int, int, int) {}, [] { return 8; }, [] { return 12; },
    [] { return 1; },    [] { return 2; },   [] { return 3; }};

class StatPointClickTest : public mouse_test::MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        s().input_mode = kInputNew;
        stat_ = stat_test::make_object(stat_test::make_rank_table(10, 12, 4, 0.05, 7), 0);
        stat_->nPc = 3;
        BucketTable* t = stat_->bt.get();
        for (int i = 0; i < 10; ++i) names_.push_back("spectrum_" + std::to_string(i));
        for (std::string& n : names_) t->usedSpectrumPaths.push_back(n.data());
        for (std::string& n : names_) t->usedShortNames.push_back(n.data() + 9);
        t->msSource = 2;
        t->b->dimension = 1;
        t->b->from[0] = 9.5f;
        t->b->to[0] = 3.5f;
        t->b->height = -0.5f;
        t->b->unitCode1 = t->b->unitCode2 = 4;
        ASSERT_EQ(pca_run(stat_.get(), 0, 1), 0);
        stat_->statContext = kStatContextPca;
        stat_->currentStatAction = kStatActionBasicPca;
        stat_->scoresPcX = 1;
        stat_->scoresPcY = 2;
        s().stat_current = stat_.get();
        // The viewer's own object creation and removal.
        saved_tools_ = tool_window_services();
        tool_window_register();
        saved_ = install_model_window(ModelWindow{});
        ModelWindow ops = saved_;
        ops.load_object_names = record_click_load;
        install_model_window(ops);
        click_loads().clear();
        boxes_.clear();
        const MessageOutput out{[](const char* t) { boxes_.emplace_back(t ? t : ""); }, nullptr,
                                [](const char* t) { message_line_text() = t ? t : ""; }};
        message_output_set(&out);
    }
    void TearDown() override {
        point_display_set_draw_ops(nullptr);
        install_model_window(saved_);
        install_tool_window_services(saved_tools_);
        s().stat_current = nullptr;
        MouseWindowTest::TearDown();
    }
    // The plot the command made: the window's last object.
    ViewerObject* last_object() { return s().objects[static_cast<std::size_t>(s().object_count - 1)].get(); }
    // Point k of a plot in window pixels (y up).
    static std::pair<int, int> point(ViewerObject* o, int k) {
        const PointDisplay* d = stat_plot_record(o, 0);
        return {d->px[static_cast<std::size_t>(k)] + o->rect.x, d->py[static_cast<std::size_t>(k)] + o->rect.y};
    }
    // A left click as the display delivers it, run through the window's loop.
    void click(int x, int y) {
        plat::inject_mouse_move_at(area_, x, height_ - y);
        plat::inject_button_at(area_, x, height_ - y, plat::kButtonLeft, true);
        plat::inject_button_at(area_, x, height_ - y, plat::kButtonLeft, false);
        plat::run_until_idle();
    }
    int objects_of_kind(int kind, int sub_kind = -1) {
        int n = 0;
        for (int k = 0; k < s().object_count; ++k) {
            const ViewerObject* o = s().objects[static_cast<std::size_t>(k)].get();
            if (o->kind == kind && (sub_kind < 0 || o->sub_kind == sub_kind)) ++n;
        }
        return n;
    }
    // The texts the current object's plot draws.
    std::vector<std::string> texts_of(ViewerObject* o) {
        drawn_texts().clear();
        point_display_set_draw_ops(&kTextRecorder);
        point_display_draw(stat_plot_record(o, 0));
        point_display_set_draw_ops(nullptr);
        return drawn_texts();
    }
    static bool has(const std::vector<std::string>& v, const std::string& t) {
        return std::find(v.begin(), v.end(), t) != v.end();
    }

    static inline std::vector<std::string> boxes_;
    std::unique_ptr<statObject> stat_;
    std::vector<std::string> names_;
    ModelWindow saved_{};
    ToolWindowServices saved_tools_{};
};

TEST_F(StatPointClickTest, AClickOnAScoresPointLoadsItsSpectrumAndKeepsThePlotCurrent) {
    stat_scores_plot_current(rec_, 0);
    ViewerObject* scores = last_object();
    ASSERT_EQ(scores->sub_kind, kStatPlotScores);
    redraw_viewer(nullptr, rec_, nullptr);
    const auto [x, y] = point(scores, 3);
    click(x, y);
    EXPECT_EQ(click_loads(), std::vector<std::string>{"spectrum_3"});
    EXPECT_EQ(stat_->selectedSpectrum, 4);
    EXPECT_EQ(s().current, scores);
    EXPECT_EQ(s().input_mode, kInputNew);
    EXPECT_EQ(s().command_state, 0);

    // The Hotelling T2 plot's points are spectra too.
    stat_hotelling_t2_plot(rec_);
    ViewerObject* t2 = last_object();
    redraw_viewer(nullptr, rec_, nullptr);
    click_loads().clear();
    const auto [hx, hy] = point(t2, 7);
    click(hx, hy);
    EXPECT_EQ(click_loads(), std::vector<std::string>{"spectrum_7"});
}

TEST_F(StatPointClickTest, TheExtendedDisplayAddsTracesAndOverviewOnlyInThePcaContext) {
    stat_->displayOptions.extendedDisplay = 1;
    stat_scores_plot_current(rec_, 0);
    ViewerObject* scores = last_object();
    redraw_viewer(nullptr, rec_, nullptr);
    const auto [x, y] = point(scores, 2);
    click(x, y);
    EXPECT_EQ(click_loads(), std::vector<std::string>{"spectrum_2"});
    ASSERT_EQ(objects_of_kind(kKindLoading), 1);
    for (int k = 0; k < s().object_count; ++k) {
        if (s().objects[static_cast<std::size_t>(k)]->kind == kKindLoading) {
            EXPECT_EQ(s().objects[static_cast<std::size_t>(k)]->data_set_count, 3);  // spectrum, average, loadings
        }
    }
    EXPECT_EQ(objects_of_kind(kKindStatPlot, 4), 1);
    EXPECT_EQ(s().current, scores);

    // A second click replaces the traces and the overview.
    click_loads().clear();
    redraw_viewer(nullptr, rec_, nullptr);
    const auto [x5, y5] = point(scores, 5);
    click(x5, y5);
    EXPECT_EQ(click_loads(), std::vector<std::string>{"spectrum_5"});
    EXPECT_EQ(objects_of_kind(kKindLoading), 1);
    EXPECT_EQ(objects_of_kind(kKindStatPlot, 4), 1);

    // In the PLS context only the source is loaded.
    stat_->statContext = kStatContextPls;
    const int before = s().object_count;
    click_loads().clear();
    redraw_viewer(nullptr, rec_, nullptr);
    const auto [x1, y1] = point(scores, 1);
    click(x1, y1);
    EXPECT_EQ(click_loads(), std::vector<std::string>{"spectrum_1"});
    EXPECT_EQ(s().object_count, before);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(StatPointClickTest, AsciiSpectraTakeTheTableThresholdOrAskForItOnce) {
    BucketTable* t = stat_->bt.get();
    t->msSource = 1;
    t->msThreshold = 0.0;
    // No threshold file: the form, preset from the setting; cancel loads nothing.
    settings_save(kDspSourceKey, "%d %F", 0, 275.0);
    double preset = 0.0;
    plat::script_push({forms_test::check([&](DialogRecord* d) { preset = std::stod(forms_test::text_of(d, 0)); }),
                       plat::step_click("Cancel")});
    EXPECT_EQ(stat_spectrum_source(stat_.get(), 0), std::nullopt);
    EXPECT_EQ(preset, 275.0);
    EXPECT_EQ(t->msThreshold, 0.0);
    // The answer is stored with the table and under the setting.
    plat::script_push({forms_test::set_text(0, "350"), plat::step_click("OK")});
    stat_spectrum_source(stat_.get(), 0);
    EXPECT_EQ(t->msThreshold, 350.0);
    int kind = -1;
    double saved = 0.0;
    ASSERT_EQ(settings_load(kDspSourceKey, "%d %F", &kind, &saved), 0);
    EXPECT_EQ(saved, 350.0);
    // Later clicks ask nothing.
    stat_spectrum_source(stat_.get(), 1);
    EXPECT_EQ(plat::script_steps_left(), 0u);
    // The NMR path is the spectrum itself.
    t->msSource = 2;
    EXPECT_EQ(stat_spectrum_source(stat_.get(), 4), "spectrum_4");
    // An XML peak list that cannot be converted: nothing to load.
    t->msSource = 0;
    EXPECT_EQ(stat_spectrum_source(stat_.get(), 4), "");
}

TEST_F(StatPointClickTest, LoadingsShowUnitsAndEditedAnnotations) {
    BucketTable* t = stat_->bt.get();
    t->descriptors.resize(12);
    for (int k = 0; k < 12; ++k) {
        double* v = t->descriptors[static_cast<std::size_t>(k)].values;
        v[0] = 9.25 - 0.5 * k;
        v[1] = v[0] + 0.25;
        v[2] = v[0] - 0.25;
    }
    std::snprintf(t->descriptors[2].label, sizeof t->descriptors[2].label, "lactate");
    stat_loadings_plot_current(rec_);
    ViewerObject* load = last_object();
    ASSERT_EQ(load->sub_kind, kStatPlotLoadings);
    PointDisplay* p = stat_plot_record(load, 0);
    ASSERT_EQ(p->labels.size(), 12u);
    EXPECT_EQ(p->labels[2], "lactate");
    EXPECT_EQ(p->y_unit, 0);  // a 1D table has one position axis
    redraw_viewer(nullptr, rec_, nullptr);
    EXPECT_FALSE(has(texts_of(load), "lactate"));
    EXPECT_FALSE(has(texts_of(load), "8.250 ppm"));

    // Units on, then annotations on: both drawn.
    select_object_ptr(&s(), load);
    stat_toggle_units(nullptr, rec_, nullptr);
    EXPECT_TRUE(has(texts_of(load), "8.250 ppm"));
    stat_toggle_annotations(nullptr, rec_, nullptr);
    EXPECT_TRUE(has(texts_of(load), "lactate"));
    EXPECT_EQ(stat_->displayOptions.unitAnnotationBits, 3);

    // Editing the annotation of the bucket under the popup's pointer.
    redraw_viewer(nullptr, rec_, nullptr);
    const auto [x, y] = point(load, 4);
    stat_plot_set_context(rec_, x, y);
    plat::script_push({forms_test::set_text(2, "citrate"), plat::step_click("OK")});
    stat_edit_annotation(nullptr, rec_, nullptr);
    EXPECT_EQ(p->labels[4], "citrate");
    EXPECT_TRUE(has(texts_of(load), "citrate"));
    // Far from every point: no form.
    stat_plot_set_context(rec_, load->rect.x + load->rect.w + 400, y);
    stat_edit_annotation(nullptr, rec_, nullptr);
    EXPECT_EQ(boxes_, std::vector<std::string>{"please move closer to bucket"});
    EXPECT_EQ(plat::script_steps_left(), 0u);

    // Units off again.
    stat_toggle_units(nullptr, rec_, nullptr);
    EXPECT_FALSE(has(texts_of(load), "8.250 ppm"));
}

TEST_F(StatPointClickTest, The3dViewEntriesSwitchLabelsAndPlaneAndReset) {
    stat_scores_plot_current(rec_, 0);
    stat_scores_extend_3d(nullptr, rec_, nullptr);
    ViewerObject* cloud = last_object();
    ASSERT_EQ(stat_plot_has_data(cloud), 1);
    select_object_ptr(&s(), cloud);
    MoMolManager* m = point_display_molecule(stat_plot_record(cloud, 0));
    ASSERT_NE(m, nullptr);
    const auto labels = [m] {
        int mode = 0, mask = 0;
        mol_manager_labels(m, &mode, &mask);
        return mode;
    };
    const int first = labels();
    stat_3d_show_label(nullptr, rec_, nullptr);
    EXPECT_EQ(labels(), first == 16 ? 32 : 16);
    stat_3d_show_label(nullptr, rec_, nullptr);
    EXPECT_EQ(labels(), first == 16 ? 16 : 32);
    mol_manager_set_labels(m, 5, 0);  // any other mode becomes 16
    stat_3d_show_label(nullptr, rec_, nullptr);
    EXPECT_EQ(labels(), 16);

    EXPECT_EQ(mol_manager_plane_shown(m), 0);
    stat_3d_show_plane(nullptr, rec_, nullptr);
    EXPECT_EQ(mol_manager_plane_shown(m), 1);

    // Reset: the view as first shown, with the workspace's marker size.
    stat_->displayOptions.symbolRadius = 7;
    stat_3d_reset(nullptr, rec_, nullptr);
    EXPECT_EQ(mol_manager_plane_shown(m), 0);
    int values[3] = {};
    mol_manager_display_values(m, values);
    EXPECT_EQ(values[0], 7);
    EXPECT_TRUE(boxes_.empty());
}

}  // namespace
