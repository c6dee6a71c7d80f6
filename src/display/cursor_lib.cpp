// Placeholders of the read-out, measurement and text-box operations until
// their module is part of the build.
#include "display/cursor_lib.h"

#include <initializer_list>

#include "toolkit/unbuilt.h"

namespace {
void cursor_clear_text(char* text, std::size_t size) {
    if (text != nullptr && size > 0) text[0] = '\0';
}
}  // namespace

int display_axis_transform(SpectrumHeader*, const Region*, const GrRect*, float* y_origin, float* x_origin,
                           float* y_step, float* x_step) {
    for (float* v : {y_origin, x_origin, y_step, x_step})
        if (v != nullptr) *v = 0.0f;
    return not_available_in_build("display_axis_transform");
}

void display_check_axis_pair(SpectrumHeader*) { not_available_in_build("display_check_axis_pair"); }

void cursor_text(SpectrumHeader*, char* text, std::size_t size, float, float, const CursorLabels*, int) {
    cursor_clear_text(text, size);
    not_available_in_build("cursor_text");
}

void cursor_text_full(SpectrumHeader* header, char* text, std::size_t size, float x, float y,
                      const CursorLabels* labels) {
    cursor_text(header, text, size, x, y, labels, 1);
}

void cursor_text_short(SpectrumHeader* header, char* text, std::size_t size, float x, float y,
                       const CursorLabels* labels) {
    cursor_text(header, text, size, x, y, labels, 0);
}

void cursor_distance_text(const SpectrumHeader*, char* text, std::size_t size, float, float, float, float) {
    cursor_clear_text(text, size);
    not_available_in_build("cursor_distance_text");
}

int mouse_distance(SpectrumHeader*, const Region*, const GrRect*, int) {
    not_available_in_build("mouse_distance");
    return 0;
}

int mouse_fit_peak(SpectrumHeader*, const Region*, const GrRect*, float*, float*, int, int*) {
    not_available_in_build("mouse_fit_peak");
    return 0;
}

void window_status_line_rect(const GrRect*, GrRect* out, int) {
    if (out != nullptr) *out = GrRect{};
    not_available_in_build("window_status_line_rect");
}

int window_text_box(const GrRect*, const char*, int) {
    not_available_in_build("window_text_box");
    return 0;
}

int text_box_lines(const GrRect*, std::span<const std::string>, int, int) {
    not_available_in_build("text_box_lines");
    return 0;
}

int text_split_newlines(std::string_view, std::vector<std::string_view>* lines, int* longest) {
    if (lines != nullptr) lines->clear();
    if (longest != nullptr) *longest = 0;
    return not_available_in_build("text_split_newlines");
}

void text_box_clear() { not_available_in_build("text_box_clear"); }
void text_box_clear2() { text_box_clear(); }
GrRect text_box_shown() { return GrRect{}; }
