// Placeholders of the crosshair, read-out and status-line operations until
// their module is part of the build.
#include "display/cursor_lib.h"

#include <initializer_list>

#include "toolkit/unbuilt.h"


int display_axis_transform(const SpectrumHeader*, const Region*, const GrRect*, float* y_origin, float* x_origin,
                           float* y_step, float* x_step) {
    for (float* v : {y_origin, x_origin, y_step, x_step})
        if (v != nullptr) *v = 0.0f;
    return not_available_in_build("display_axis_transform");
}

void cursor_text_full(const SpectrumHeader*, char* text, std::size_t size, float, float, const void*) {
    if (text != nullptr && size > 0) text[0] = '\0';
    not_available_in_build("cursor_text_full");
}

void window_status_line_rect(const GrRect*, GrRect* out, int) {
    if (out != nullptr) *out = GrRect{};
    not_available_in_build("window_status_line_rect");
}

int window_text_box(const GrRect*, const char*, int) {
    not_available_in_build("window_text_box");
    return 0;
}
