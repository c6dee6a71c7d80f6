#pragma once
// Molecule plots on the plot device (mol_plot and simple_plot_mol are
// declared with the molecule view in chemistry/mol_manager.h) and the plot
// path of molecule views.
//
// Every plot-device operation goes through one table, the plot device's by
// default; tests put a recording table in its place. GUI thread only.
#include <cstdint>

#include "toolkit/w_gr_lib.h"

struct MoMolManager;

// The plot-device operations the molecule plots use (display/plot_common.h
// and display/w_pl_lib.h have their meaning). Coordinates in device units,
// y up.
struct MolPlotOps {
    void (*set_origin)(int x, int y);
    void (*move_to)(int x, int y);
    void (*line_to)(int x, int y);
    void (*text)(const char* text, int x, int y);
    void (*text_here)(const char* text);
    void (*circle_cm)(int x, int y, float radius_cm);
    void (*circles)(const int32_t* xs, const int32_t* ys, int n, int radius);
    void (*filled_circle)(int x, int y, int radius);
    void (*marker_cross)(int x, int y, int s);
    void (*marker_plus)(int x, int y, int s);
    void (*marker_asterisk)(int x, int y, int s);
    void (*marker_triangle_up)(int x, int y, int s);
    void (*marker_triangle_down)(int x, int y, int s);
    void (*marker_diamond)(int x, int y, int s);
    void (*marker_square)(int x, int y, int s);
    void (*fill_polygon)(int n, int16_t* points);
    void (*set_colour)(int id);
    void (*set_line_style)(int style);
    void (*reset_pen)();
    void (*set_line_width_f)(float width);
    void (*font_bold)();
    void (*set_char_height)(float height_cm);
    int (*cm_to_dev_x)(float cm);
    int (*cm_to_dev_y)(float cm);
    double (*char_height)();  // cm
    double (*char_width)();   // cm
    void (*fill_mode)(int mode);
    void (*text_box)(int mode, const GrRect* rect);
};

MolPlotOps mol_plot_ops_default();
const MolPlotOps& mol_plot_ops();
// Puts ops in place; returns the table it replaces.
MolPlotOps mol_plot_ops_set(const MolPlotOps& ops);

// Plots the view's molecule into rect (device units): its coordinates are
// scaled by rect width / view width for the plot and back afterwards; MOL
// molecules (type 8) as a line drawing (simple_plot_mol), the others with
// mol_plot. Nothing without a loaded molecule or with a view of no width.
void mol_plot_view(MoMolManager* manager, const GrRect& rect, const char* title);
