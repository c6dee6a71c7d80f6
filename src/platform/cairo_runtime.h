#pragma once
// The cairo calls of the PDF printer. The library is loaded on the first
// print font or PDF device, not with the program: with fontconfig, pixman
// and the X render libraries it brings, it costs the start of every window.
// Without it cairo_library_loaded() is false and cairo_missing_text() says
// which library is missing; no call may be made then.
#include <cairo-pdf.h>
#include <cairo.h>

#include <string>
#include <utility>

namespace plat::cairo_rt {

// Every cairo function the printer calls.
#define VEXA_CAIRO_CALLS(X) \
    X(cairo_arc) \
    X(cairo_close_path) \
    X(cairo_create) \
    X(cairo_destroy) \
    X(cairo_fill_preserve) \
    X(cairo_font_face_destroy) \
    X(cairo_font_face_reference) \
    X(cairo_font_face_status) \
    X(cairo_font_options_create) \
    X(cairo_font_options_destroy) \
    X(cairo_font_options_set_hint_metrics) \
    X(cairo_get_current_point) \
    X(cairo_has_current_point) \
    X(cairo_line_to) \
    X(cairo_matrix_init_identity) \
    X(cairo_matrix_init_scale) \
    X(cairo_move_to) \
    X(cairo_new_path) \
    X(cairo_pdf_surface_create_for_stream) \
    X(cairo_pdf_surface_set_metadata) \
    X(cairo_rectangle) \
    X(cairo_restore) \
    X(cairo_save) \
    X(cairo_scale) \
    X(cairo_scaled_font_create) \
    X(cairo_scaled_font_destroy) \
    X(cairo_scaled_font_extents) \
    X(cairo_scaled_font_status) \
    X(cairo_scaled_font_text_extents) \
    X(cairo_set_dash) \
    X(cairo_set_fill_rule) \
    X(cairo_set_font_face) \
    X(cairo_set_font_size) \
    X(cairo_set_line_cap) \
    X(cairo_set_line_join) \
    X(cairo_set_line_width) \
    X(cairo_set_source_rgb) \
    X(cairo_show_page) \
    X(cairo_show_text) \
    X(cairo_status) \
    X(cairo_status_to_string) \
    X(cairo_stroke) \
    X(cairo_surface_destroy) \
    X(cairo_surface_finish) \
    X(cairo_surface_status) \
    X(cairo_toy_font_face_create) \
    X(cairo_translate)

struct CairoCalls {
#define VEXA_CAIRO_POINTER(f) decltype(&::f) f = nullptr;
    VEXA_CAIRO_CALLS(VEXA_CAIRO_POINTER)
#undef VEXA_CAIRO_POINTER
};

// True once the library is loaded (loads it on the first ask).
bool cairo_library_loaded();
// Why the library could not be loaded (empty while it is loaded).
std::string cairo_missing_text();
// The file name loaded: the Debian library unless a test named another one.
std::string cairo_library_name();
// Tests: the library to load from the next ask on (null: the default). A
// library once loaded stays in memory.
void cairo_library_name_set(const char* name);
// The calls; only after cairo_library_loaded() gave true.
const CairoCalls& cairo_calls();

// cairo_rt::f(...) calls the loaded f (call them qualified).
#define VEXA_CAIRO_FORWARD(f)                                  \
    template <class... A>                                      \
    inline decltype(auto) f(A&&... a) {                        \
        return cairo_calls().f(std::forward<A>(a)...);          \
    }
VEXA_CAIRO_CALLS(VEXA_CAIRO_FORWARD)
#undef VEXA_CAIRO_FORWARD

}  // namespace plat::cairo_rt
