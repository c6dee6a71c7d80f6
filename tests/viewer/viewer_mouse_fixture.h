#pragma once
// A headless tool window with a viewer state of hand-made objects for the
// mouse callback, the object popups and the interactive view commands.
//
// Pointer steps run one at a time when a command's event wait finds the
// queue empty. Positions are drawing-area pixels, y up, unless a helper
// says otherwise.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "platform/menu_system.h"
#include "platform/script_queue.h"
#include "platform/surface.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_window.h"

namespace mouse_test {

class MouseWindowTest : public vexa_test::GuiTest {
protected:
    static constexpr int kAreaWidth = 1000;
    static constexpr int kAreaHeight = 600;

    void SetUp() override {
        GuiTest::SetUp();
        saved_geometry_ = g_draw_geometry;
        clear_viewer_root();
        set_tool_id(0);
        rec_ = ShellOpen(nullptr, nullptr, "mouse", kShellGraphArea, kAreaWidth, kAreaHeight, nullptr);
        ASSERT_NE(rec_, nullptr);
        area_ = rec_->drawing_child;
        ToplevelSet(rec_->window);
        DrawAreaSet(area_);
        CurrentWindowSet(rec_);
        plat::focus_set(area_);
        plat::run_until_idle();
        while (gr_wait_event(2) != -1) {
        }
        g_draw_geometry.font_size_class = 1;
        gr_set_background_mode(kBackgroundWhite);
        gr_attach_window(area_, 1);
        gr_font_metrics(&g_draw_geometry);
        height_ = plat::client_rect(area_).height;
        state_ = new_viewer_state();
        rec_->client_data = state_.get();
        rec_->button_callback = viewer_mouse_cb;
        state_->mouse_sensitivity = 1;
        message_line_text().clear();
        const MessageOutput out{nullptr, nullptr, [](const char* text) { message_line_text() = text; }};
        message_output_set(&out);
    }

    void TearDown() override {
        message_output_set(nullptr);
        for (plat::MouseButton b : {plat::kButtonLeft, plat::kButtonRight, plat::kButtonMiddle})
            plat::inject_button_at(area_, 1, 1, b, false);
        while (gr_wait_event(2) != -1) {
        }
        reset_command(rec_);
        gr_skip_next_paint_set(0);
        gr_pixmaps_clear();
        gr_detach_window(nullptr);
        ToplevelSet(nullptr);
        DrawAreaSet(nullptr);
        CurrentWindowSet(nullptr);
        rec_->client_data = nullptr;
        free_viewer_state(&state_);
        close_new_windows();
        plat::run_until_idle();
        g_draw_geometry = saved_geometry_;
        set_tool_id(0);
        GuiTest::TearDown();
    }

    ViewerState& s() { return *state_; }

    // What the message line of the tool window shows.
    static std::string& message_line_text() {
        static std::string text;
        return text;
    }

    // An object of kind with n data sets over rect (y up); it becomes the
    // current object.
    ViewerObject* add(ObjectKind kind, int n, GrRect rect = GrRect{100, 100, 600, 400}) {
        ViewerObject* o = append_object(state_.get(), kind);
        EXPECT_NE(o, nullptr);
        for (int i = 1; i < n; ++i) add_data_set(o, kind);
        o->rect = rect;
        for (int i = 0; i < n; ++i) o->data_sets[i].rect = rect;
        select_object_ptr(state_.get(), o);
        return o;
    }

    // Data set i of a 1D object: si points, showing first..last, W 10 ppm,
    // low edge 0 at 400 MHz.
    static void trace_1d(ViewerObject* o, int i, int si, int first, int last) {
        auto* d = dynamic_cast<DataSet1D*>(o->data_sets[i].record.get());
        ASSERT_NE(d, nullptr);
        d->header.DataTypeCode = 64;
        d->header.dim_code = 1;
        // The unit conversions read the direct axis of a 1D data set from
        // the second axis words; both hold the same.
        for (int a = 0; a < 2; ++a) {
            d->header.SI[a] = si;
            d->header.SF[a] = 400.0f;
            d->header.width[a] = 10.0f;
            d->header.low_edge[a] = 0.0f;
            d->header.step[a] = 10.0f / static_cast<float>(si);
        }
        d->points.assign(static_cast<std::size_t>(si), 0);
        for (int k = 0; k < si; ++k) d->points[static_cast<std::size_t>(k)] = (k % 50) * 1000;
        d->trace.data_set = &d->header;
        d->trace.data = d->points.data();
        d->trace.loaded = 1;
        d->trace.rect[0] = o->rect.x;
        d->trace.rect[1] = o->rect.y;
        d->trace.rect[2] = o->rect.w;
        d->trace.rect[3] = o->rect.h;
        d->trace.first = first;
        d->trace.last = last;
        d->trace.scale = 8.0f;
        d->trace.maximum = 4.0f;
        d->trace.minimum = -2.0f;
        d->region = Region{1, 1, first, last};
    }

    // Data set i of a 2D object with three positive and three negative
    // contour levels.
    static void levels_2d(ViewerObject* o, int i, int rows, int columns, int level) {
        auto* d = dynamic_cast<DataSet2D*>(o->data_sets[i].record.get());
        ASSERT_NE(d, nullptr);
        d->header.DataTypeCode = 64;
        d->header.dim_code = 2;
        d->header.SI[0] = rows;
        d->header.SI[1] = columns;
        d->levels = ContourLevels{};
        d->levels.words[0] = 17;
        for (int k = 0; k < 3; ++k) {
            d->levels.words[1 + k] = level * (k + 1);
            d->levels.words[9 + k] = -level * (k + 1);
        }
        d->initial_levels = d->levels;
        d->region = Region{1, rows, 1, columns};
    }

    TraceView& trace(ViewerObject* o, int i = 0) { return *object_1d_data(o, i); }

    // --- scripted input (y up) -------------------------------------------------------

    void queue(plat::ScriptFunction f) { plat::script_push(plat::step_run(std::move(f))); }
    void move(int x, int y) {
        queue([this, x, y](const plat::ScriptContext&) { plat::inject_mouse_move_at(area_, x, height_ - y); });
    }
    void press(int x, int y, plat::MouseButton b = plat::kButtonLeft) {
        queue([this, x, y, b](const plat::ScriptContext&) { plat::inject_button_at(area_, x, height_ - y, b, true); });
    }
    void release(int x, int y, plat::MouseButton b = plat::kButtonLeft) {
        queue([this, x, y, b](const plat::ScriptContext&) {
            plat::inject_button_at(area_, x, height_ - y, b, false);
        });
    }
    // A left drag from (x0, y0) through the given points, released at the
    // last one.
    void drag(int x0, int y0, const std::vector<std::pair<int, int>>& path) {
        press(x0, y0);
        for (const auto& [x, y] : path) move(x, y);
        release(path.empty() ? x0 : path.back().first, path.empty() ? y0 : path.back().second);
    }

    // The labels of the popup that opens next ("|" for a separator), read
    // while it is tracked; then it is dismissed.
    std::vector<std::string>* expect_popup() {
        popup_labels_.clear();
        plat::script_push({plat::step_run([this](const plat::ScriptContext&) {
                               const std::vector<plat::Menu> menus = plat::menu_tracked_menus();
                               if (menus.empty()) return;
                               for (const plat::MenuItemInfo& it : plat::menu_items(menus.front()))
                                   popup_labels_.push_back(it.kind == plat::MenuItemKind::Separator
                                                               ? std::string("|")
                                                               : plat::menu_label_text(it.label));
                           }),
                           plat::step_escape()});
        return &popup_labels_;
    }

    // The callback as the drawing area calls it: y counted from the top.
    void mouse(int x, int y_up, int code, int steps = 0) {
        viewer_mouse_cb(rec_, 0, x, height_ - y_up, code, code & 0x13, steps);
    }

    plat::Surface shot() const { return plat::window_snapshot(area_); }

    ShellRecord* rec_ = nullptr;
    plat::Window area_ = nullptr;
    int height_ = 0;
    std::unique_ptr<ViewerState> state_;
    std::vector<std::string> popup_labels_;
    DrawGeometry saved_geometry_{};
};

}  // namespace mouse_test
