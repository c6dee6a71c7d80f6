// Placeholders of the crosshair until its module is part of the build.
#include "display/multi_window.h"

#include "toolkit/unbuilt.h"

namespace {
CrosshairState g_placeholder{0, 0, 0, 0, 0, 0, {}, {}, -1, -1, -1, 0, {}};
}

const CrosshairState& crosshair_state() { return g_placeholder; }
void crosshair_start(const GrRect*, int, int, int) { not_available_in_build("crosshair_start"); }
void crosshair_move(const GrRect*, int, int) { not_available_in_build("crosshair_move"); }
void crosshair_erase() { not_available_in_build("crosshair_erase"); }
void crosshair_redraw() { not_available_in_build("crosshair_redraw"); }
void crosshair_set_position(int, int) {}
void crosshair_stop() { not_available_in_build("crosshair_stop"); }
void crosshair_strips(const GrRect*, GrRect*, GrRect*, int, int) {}
void crosshair_save_background(const GrRect*, GrRect*, GrRect*, int, int, int*, int*) {}
void crosshair_copy_background(const GrRect*, GrRect*, GrRect*, int, int, int, int) {}
void crosshair_restore_background(const GrRect*, GrRect*, GrRect*, int, int, int, int) {}
void crosshair_free_background(int*, int*) {}
void crosshair_draw_lines(const GrRect*, int, int) {}
void crosshair_multi_window(const GrRect*, GrRect*, GrRect*, int*, int*, const int*, const int*, int, int,
                            const uint8_t*, int) {}
void multi_window_setup(SpectrumHeader* const*, const Region*, const GrRect*, const uint8_t*, uint8_t*, float*, float*,
                        float*, float*, int*, int*, int*, int*, int, int) {}
void multi_window_positions(SpectrumHeader* const*, const Region*, const GrRect*, const float*, const float*,
                            const float*, const float*, int*, int*, const int*, const int*, const uint8_t*,
                            const uint8_t*, float, float, int) {}
void window_mark_box(const GrRect*, int, int, int, int, int, int) {}
void mark_box_multi_window(const GrRect*, const int*, const int*, const int*, const int*, const int*, int,
                           const uint8_t*, int) {}
