#include "display/mouse_lib.h"

#include "toolkit/err_lib.h"
#include "toolkit/w_gr_events.h"

int rect_index_at(const GrRect* rects, int count, int x, int y) {
    if (rects == nullptr) return -1;
    for (int i = count - 1; i >= 0; --i) {
        const GrRect& r = rects[i];
        if (x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h) return i;
    }
    return -1;
}

int window_pick_rect(const GrRect* rects, int count, const char* prompt) {
    if (rects == nullptr || count <= 0) return -1;
    if (prompt != nullptr) show_attention(prompt);
    for (;;) {
        const int code = gr_wait_event(1);
        if (code == kEventEscape) return -1;
        if (gr_button1_down() || gr_button2_down() || gr_button3_down()) {
            gr_pointer_refresh();
            const int x = gr_pointer_x();
            const int y = gr_pointer_y();
            if (gr_button1_down()) gr_wait_button1_up();
            if (gr_button2_down()) gr_wait_button2_up();
            if (gr_button3_down()) gr_wait_button3_up();
            return rect_index_at(rects, count, x, y);
        }
    }
}

void mouse_wait_event(int* x, int* y) {
    const GrRect area{g_draw_geometry.inner_x, g_draw_geometry.inner_y, g_draw_geometry.inner_width,
                      g_draw_geometry.inner_height};
    gr_pointer_into_rect(&area);
    for (;;) {
        gr_wait_event(1);
        if (gr_button1_down() || gr_button2_down() || gr_button3_down()) break;
    }
    gr_pointer_refresh();
    if (x) *x = gr_pointer_x();
    if (y) *y = gr_pointer_y();
    if (gr_button1_down()) gr_wait_button1_up();
}

// Placeholders until the rubber bands are built.
#include "toolkit/unbuilt.h"

int mouse_drag_box(SpectrumHeader*, const GrRect*, const GrRect*, float, float, float, float, int*, int*, int*, int*,
                   int, int) {
    not_available_in_build("mouse_drag_box");
    return kDragAborted;
}
int mouse_define_region(SpectrumHeader*, Region*, const GrRect*, int, int) {
    not_available_in_build("mouse_define_region");
    return 0;
}
int mouse_define_zoom_region(SpectrumHeader*, Region*, const GrRect*, int) {
    not_available_in_build("mouse_define_zoom_region");
    return 0;
}
int window_drag_box(GrRect*, int, int, int) {
    not_available_in_build("window_drag_box");
    return 0;
}
void mouse_draw_box(int, int, int, int, int) {}
void mouse_erase_box(int, int, int, int, int) {}
void mouse_erase_line(int, int, int, int, int) {}
void mouse_preset_start(int, int) {}
void mouse_region_prompt_on() {}
void mouse_wait_click_in_window(const GrRect*, const char*) { not_available_in_build("mouse_wait_click_in_window"); }
int mouse_poll_button() { return 1; }
void window_draw_region(const Region*, const Region*, const GrRect*, GrRect* out, int, int) {
    if (out) *out = GrRect{};
}
GrRect window_draw_region_box(const Region*, const GrRect*, int, int, int, int, int, int) { return GrRect{}; }
