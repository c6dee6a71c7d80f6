#include "display/display_register.h"

#include <cstdint>

#include "data/services.h"
#include "display/display_lib.h"
#include "display/plot_common.h"
#include "display/window_lib.h"

namespace {

// The plot device has no absolute polyline: a move and lines draw the same.
void plot_polyline_abs(int n, const int16_t* points) {
    if (!points || n < 1) return;
    plot_move_to(points[0], points[1]);
    for (int i = 1; i < n; ++i) plot_line_to(points[2 * i], points[2 * i + 1]);
}

void plot_circle_device(int x, int y, int r) {
    const int32_t xs[1] = {x};
    const int32_t ys[1] = {y};
    plot_circles(xs, ys, 1, r);
}

}  // namespace

void display_register() {
    DataServices table = data_services_registered();
    table.draw_point_markers = draw_point_markers;
    data_services_register(table);

    // 1D traces sent to the plot device draw through its own operations.
    TraceDrawOps plot{};
    plot.move_to = plot_move_to;
    plot.line_to = plot_line_to;
    plot.set_colour = plot_set_colour;
    plot.set_line_style = plot_set_line_style;
    plot.polyline = plot_polyline_abs;
    plot.rect = plot_rect;
    plot.fill_rect = plot_fill_rect;
    plot.circle = plot_circle_device;
    plot.flush = plot_flush;
    trace_set_draw_ops(kTracePlot, plot);
}
