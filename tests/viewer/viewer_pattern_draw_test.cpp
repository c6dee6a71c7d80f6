// The box editor in a started viewer: what it shows while it runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "patterns/pattern_define.h"
#include "platform/script_queue.h"
#include "platform/surface.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/WShell.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/viewer_test_fixture.h"

namespace {

class PatternDrawViewer : public viewer_test::LoaderTest {
protected:
    // Pointer input to the drawing area, in its own coordinates (y down).
    void at(ShellRecord* w, int x, int y, plat::MouseButton b, bool down) {
        plat::script_push(plat::step_run([w, x, y, b, down](const plat::ScriptContext&) {
            plat::inject_button_at(w->drawing_child, x, y, b, down);
        }));
    }
    void move(ShellRecord* w, int x, int y) {
        plat::script_push(plat::step_run(
            [w, x, y](const plat::ScriptContext&) { plat::inject_mouse_move_at(w->drawing_child, x, y); }));
    }
    void snapshot(ShellRecord* w, plat::Surface* out) {
        plat::script_push(
            plat::step_run([w, out](const plat::ScriptContext&) { *out = plat::window_snapshot(w->drawing_child); }));
    }
};

// A box dragged in the editor shows before the editor ends, both for a new
// pattern drawn "graphically" and for a pattern edited interactively: the
// area's pixels are read with the pointer parked at the same place before
// the drag and after it, and differ along the box's left edge.
TEST_F(PatternDrawViewer, DraggedBoxShowsWhileTheEditorRuns) {
    const std::string path = dir_.path() + "/hsqc/10/pdata/1/2rr";
    ASSERT_EQ(vexa_demo::write_2d(path, 128, 128, 400.0, 4000.0, 10.0, {{5.0, 5.0, 1.0e6}}), 0);
    with_viewer([&](ShellRecord* w) {
        load(w, {path});
        ViewerState* s = shell_viewer_state(w);
        ASSERT_EQ(s->object_count, 1);
        ViewerObject* o = s->objects[0].get();
        s->current = o;
        redraw_viewer(nullptr, w, nullptr);
        // The pattern edited: one of the pool without boxes.
        Pattern empty{};
        std::snprintf(empty.name, sizeof empty.name, "edited");
        empty.dim = 2;
        Pattern* edited = pattern_new(&empty);
        ASSERT_NE(edited, nullptr);
        edited->count = 0;
        ASSERT_EQ(pattern_pool_add(edited), 1);
        for (bool define : {true, false}) {
            SCOPED_TRACE(define ? "define" : "edit");
            const int height = plat::client_rect(w->drawing_child).height;
            const GrRect r = o->data_sets[0].rect;  // y up
            const int left = r.x + r.w / 4, right = r.x + r.w / 2;
            const int top = height - (r.y + 3 * r.h / 4), bottom = height - (r.y + r.h / 4);
            const int park_x = r.x + 7 * r.w / 8, park_y = height - (r.y + r.h / 8);
            plat::Surface before, during;
            move(w, park_x, park_y);
            snapshot(w, &before);
            at(w, left, top, plat::kButtonLeft, true);
            move(w, (left + right) / 2, (top + bottom) / 2);
            move(w, right, bottom);
            at(w, right, bottom, plat::kButtonLeft, false);
            move(w, park_x, park_y);
            snapshot(w, &during);
            at(w, park_x, park_y, plat::kButtonRight, true);
            at(w, park_x, park_y, plat::kButtonRight, false);
            const Pattern* p = define ? define_pattern(w, kDefineGraphically, 1, nullptr, 1, 3)
                                      : edit_pattern_interactive(w, edited, kEditInteractively);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->count, 1);
            ASSERT_FALSE(before.pixels.empty());
            ASSERT_EQ(before.pixels.size(), during.pixels.size());
            int changed = 0;
            for (int y = top + 3; y <= bottom - 3; ++y) {
                for (int x = left - 6; x <= left + 6; ++x) {
                    const std::size_t k = static_cast<std::size_t>(y) * static_cast<std::size_t>(before.width) +
                                          static_cast<std::size_t>(x);
                    if (before.pixels[k] != during.pixels[k]) {
                        ++changed;
                        break;
                    }
                }
            }
            EXPECT_GT(changed, (bottom - top) / 2) << "rows of the box's left edge drawn";
            o->patterns.clear();
        }
        EXPECT_EQ(plat::script_steps_left(), 0u);
        pattern_pool_clear();
    });
}

}  // namespace
