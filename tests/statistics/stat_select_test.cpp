// Choosing spectra and buckets in the statistics plots: clicks flip the
// point nearest the pointer, boxes from the toolbar select or unselect the
// points inside, the list chooses by name, and the right button ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "data/axis_units.h"
#include "display/graph_lib.h"
#include "forms/forms_fixture.h"
#include "platform/ctl_toolbar.h"
#include "statistics/StatSelect.h"
#include "statistics/stat_display_request.h"
#include "stat_test_plots.h"
#include "toolkit/WButtons.h"
#include "viewer/Viewer_layout.h"
#include "viewer/Viewer_tools.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/viewer_mouse_fixture.h"

namespace {

class StatSelectTest : public mouse_test::MouseWindowTest {
protected:
    void SetUp() override {
        MouseWindowTest::SetUp();
        table_.nUsedSpectra = 5;
        table_.nUsedBuckets = 5;
        s().input_mode = kInputNew;
        boxes().clear();
        const MessageOutput out{[](const char* t) { boxes().push_back(t ? t : ""); }, nullptr,
                                [](const char* t) { message_line_text() = t ? t : ""; }};
        message_output_set(&out);
    }
    static std::vector<std::string>& boxes() {
        static std::vector<std::string> texts;
        return texts;
    }
    // A plot of five points (x = k, y = k + 1) over rect, made as the
    // statistics tool makes it: sub-kind 2 scores (points are spectra), 8
    // loadings (points are buckets).
    ViewerObject* plot(GrRect rect, int sub_kind) { return stat_test::five_point_plot(rec_, rect, sub_kind); }
    // Point k of a plot in window pixels (y up).
    static std::pair<int, int> point(ViewerObject* o, int k) {
        const PointDisplay* d = stat_plot_record(o, 0);
        return {d->px[static_cast<std::size_t>(k)] + o->rect.x, d->py[static_cast<std::size_t>(k)] + o->rect.y};
    }
    void click(int x, int y, plat::MouseButton b = plat::kButtonLeft) {
        move(x, y);
        press(x, y, b);
        release(x, y, b);
    }
    void click_point(ViewerObject* o, int k) {
        const auto [x, y] = point(o, k);
        click(x, y);
    }
    // The right press ends the choice (its release comes after it).
    void right_click() {
        move(5, 5);
        press(5, 5, plat::kButtonRight);
    }
    static plat::Window toolbar() {
        ShellRecord* b = ButtonShellGet();
        if (b == nullptr || b->toolbar_panel == nullptr) return nullptr;
        for (plat::Window c : plat::window_children(b->toolbar_panel))
            if (plat::toolbar_button_count(c) > 0) return c;
        return nullptr;
    }
    // A click on button k of the selection toolbar.
    void button(int k) {
        queue([k](const plat::ScriptContext&) {
            // The press of a box in the drawing area brought the tool
            // window to the front; the toolbar comes back over it.
            if (ShellRecord* b = ButtonShellGet()) WindowRaise(b->window);
            plat::Window t = toolbar();
            ASSERT_NE(t, nullptr);
            const plat::WinRect r = plat::toolbar_button_rect(t, k);
            plat::inject_button_at(t, r.x + r.width / 2, r.y + r.height / 2, plat::kButtonLeft, true);
            plat::inject_button_at(t, r.x + r.width / 2, r.y + r.height / 2, plat::kButtonLeft, false);
        });
        move(3, 3);
    }
    void run(std::vector<int32_t>* flags, int spectra) {
        stat_select_points(rec_, &table_, flags->data(), labels_, spectra);
    }
    void expect_restored() {
        EXPECT_EQ(rec_->button_callback, viewer_mouse_cb);
        EXPECT_EQ(ButtonShellGet(), nullptr);
        EXPECT_EQ(s().command_state, 0);
    }
    BucketTable table_;
    const char* labels_[6] = {"s0", "s1", "s2", "s3", "s4", nullptr};
};

TEST_F(StatSelectTest, NearestPointWithinThePickDistance) {
    ViewerObject* o = plot(GrRect{100, 100, 400, 300}, 2);
    ASSERT_NE(o, nullptr);
    for (int k = 0; k < 5; ++k) {
        const auto [x, y] = point(o, k);
        EXPECT_EQ(stat_nearest_plot_point(rec_, o, x, y), k);
        EXPECT_EQ(stat_nearest_plot_point(rec_, o, x + 2, y - 1), k);
    }
    // Farther than about 2.2 % of the span from every point: none.
    const auto [x2, y2] = point(o, 2);
    EXPECT_EQ(stat_nearest_plot_point(rec_, o, x2 + 30, y2), -1);
    // Two points in one place: the lower index.
    PointDisplay* d = stat_plot_record(o, 0);
    d->x[3] = d->x[1];
    d->y[3] = d->y[1];
    const auto [x1, y1] = point(o, 1);
    EXPECT_EQ(stat_nearest_plot_point(rec_, o, x1, y1), 1);
    EXPECT_TRUE(stat_has_spectra_plot(&s()));
}

TEST_F(StatSelectTest, AZeroSpanCountsAsOne) {
    ViewerObject* o = plot(GrRect{100, 100, 400, 300}, 2);
    ASSERT_NE(o, nullptr);
    Region* r = object_data_region(o, 0);
    // Without a span the pointer's point is the region's first point: a
    // point there is found instead of every distance being undefined.
    PointDisplay* d = stat_plot_record(o, 0);
    float col = 0, row = 0;
    ASSERT_EQ(unit_value_to_point(object_data_header(o, 0), 2, static_cast<float>(d->x[2]), &col), 0);
    ASSERT_EQ(unit_value_to_point(object_data_header(o, 0), 1, static_cast<float>(d->y[2]), &row), 0);
    r->first_col = r->last_col = static_cast<int32_t>(col);
    r->first_row = r->last_row = static_cast<int32_t>(row);
    const GrRect* rect = object_data_rect(o, 0);
    EXPECT_EQ(stat_nearest_plot_point(rec_, o, rect->x, rect->y), 2);
}

TEST_F(StatSelectTest, ClicksFlipTheNearestPointAndTheRightButtonEnds) {
    ViewerObject* scores = plot(GrRect{60, 100, 400, 300}, 2);
    ViewerObject* loadings = plot(GrRect{520, 100, 400, 300}, 8);
    ASSERT_NE(scores, nullptr);
    ASSERT_NE(loadings, nullptr);
    std::vector<int32_t> flags = {0, 1, 0, 0, 0};
    std::vector<int32_t> seen;
    std::string toolbar_title;
    queue([&](const plat::ScriptContext&) {
        ShellRecord* b = ButtonShellGet();
        if (b != nullptr) toolbar_title = plat::window_text(b->window);
        EXPECT_EQ(stat_plot_record(scores, 0)->highlight, flags.data());
        EXPECT_EQ(stat_plot_record(loadings, 0)->highlight, nullptr);
    });
    click_point(scores, 3);
    click_point(scores, 1);
    click_point(scores, 2);
    click_point(scores, 2);   // twice: as before
    click_point(loadings, 4); // not a spectra plot
    queue([&](const plat::ScriptContext&) { seen = flags; });
    right_click();
    run(&flags, 1);
    EXPECT_EQ(toolbar_title, "Select spectra");
    EXPECT_EQ(flags, (std::vector<int32_t>{0, 0, 0, 1, 0}));
    EXPECT_EQ(seen, flags);
    EXPECT_EQ(stat_plot_record(scores, 0)->highlight, nullptr);
    EXPECT_EQ(message_line_text(), "");
    expect_restored();
}

// A right click pressed and released before the loop looks (one event
// wait takes both) still ends the choice, the flags as they are.
TEST_F(StatSelectTest, AQuickRightClickEndsTheChoice) {
    ViewerObject* scores = plot(GrRect{60, 100, 400, 300}, 2);
    ASSERT_NE(scores, nullptr);
    std::vector<int32_t> flags = {0, 1, 0, 0, 0};
    click_point(scores, 3);
    queue([this](const plat::ScriptContext&) {
        plat::inject_button_at(area_, 5, height_ - 5, plat::kButtonRight, true);
        plat::inject_button_at(area_, 5, height_ - 5, plat::kButtonRight, false);
    });
    run(&flags, 1);
    EXPECT_EQ(flags, (std::vector<int32_t>{0, 1, 0, 1, 0}));
    expect_restored();
}

TEST_F(StatSelectTest, BucketModeTakesOnlyLoadingsPlots) {
    ViewerObject* scores = plot(GrRect{60, 100, 400, 300}, 2);
    ViewerObject* loadings = plot(GrRect{520, 100, 400, 300}, 8);
    ASSERT_NE(scores, nullptr);
    ASSERT_NE(loadings, nullptr);
    std::vector<int32_t> flags(5, 0);
    std::string toolbar_title, prompt;
    queue([&](const plat::ScriptContext&) {
        toolbar_title = plat::window_text(ButtonShellGet()->window);
        prompt = message_line_text();
    });
    click_point(scores, 1);
    click_point(loadings, 4);
    right_click();
    run(&flags, 0);
    EXPECT_EQ(toolbar_title, "Select loadings");
    EXPECT_NE(prompt.find("click (left) at toolbar icons  or  loadings"), std::string::npos) << prompt;
    EXPECT_EQ(flags, (std::vector<int32_t>{0, 0, 0, 0, 1}));
    expect_restored();
}

TEST_F(StatSelectTest, BoxesSelectAndUnselectThePointsInside) {
    ViewerObject* scores = plot(GrRect{60, 100, 400, 300}, 2);
    ViewerObject* loadings = plot(GrRect{520, 100, 400, 300}, 8);
    ASSERT_NE(scores, nullptr);
    ASSERT_NE(loadings, nullptr);
    std::vector<int32_t> flags(5, 0);
    const auto [x1, y1] = point(scores, 1);
    const auto [x3, y3] = point(scores, 3);
    // "select spectra in area" over points 1 .. 3.
    button(1);
    drag(x1 - 5, y1 - 5, {{(x1 + x3) / 2, (y1 + y3) / 2}, {x3 + 5, y3 + 5}});
    // "unselect spectra in area" over point 2 alone.
    const auto [x2, y2] = point(scores, 2);
    button(2);
    drag(x2 - 5, y2 - 5, {{x2 + 5, y2 + 5}});
    // A box over the loadings plot: the message, nothing changed.
    const auto [lx, ly] = point(loadings, 0);
    button(1);
    drag(lx - 5, ly - 5, {{lx + 5, ly + 5}});
    right_click();
    run(&flags, 1);
    EXPECT_EQ(flags, (std::vector<int32_t>{0, 1, 0, 1, 0}));
    EXPECT_TRUE(std::find(boxes().begin(), boxes().end(),
                          "spectra selection needs influence, scores or hottelings plots") != boxes().end());
    expect_restored();
}

TEST_F(StatSelectTest, TheListChoosesByName) {
    ViewerObject* scores = plot(GrRect{60, 100, 400, 300}, 2);
    ASSERT_NE(scores, nullptr);
    std::vector<int32_t> flags = {1, 0, 0, 0, 0};
    std::vector<std::string> lines;
    button(0);
    plat::script_push({forms_test::check_list([&](const plat::ScriptContext& c) { lines = forms_test::list_lines(c); }),
                       forms_test::ctrl_click(0), forms_test::ctrl_click(2), forms_test::ctrl_click(4),
                       plat::step_click("OK")});
    right_click();
    run(&flags, 1);
    EXPECT_EQ(lines.size(), 5u);
    EXPECT_EQ(flags, (std::vector<int32_t>{0, 0, 1, 0, 1}));
    expect_restored();
}

TEST_F(StatSelectTest, NothingHappensWhenTheCommandStateIsHeld) {
    ViewerObject* scores = plot(GrRect{60, 100, 400, 300}, 2);
    ASSERT_NE(scores, nullptr);
    ASSERT_EQ(begin_command(rec_, kCommandBusy, 0), 1);
    std::vector<int32_t> flags = {1, 0, 1, 0, 0};
    run(&flags, 1);
    EXPECT_EQ(flags, (std::vector<int32_t>{1, 0, 1, 0, 0}));
    EXPECT_EQ(ButtonShellGet(), nullptr);
    end_command(rec_);
}

}  // namespace
