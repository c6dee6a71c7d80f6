// Axis rulers: the scale options, the linear and calibrated rulers and their
// labels, on the screen and on the plot device.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/fb_lib.h"
#include "data/plot_params.h"
#include "data/region.h"
#include "display/plot_common.h"
#include "display/window_lib.h"
#include "toolkit/w_gr_lib.h"

namespace {

// --- drawing targets ------------------------------------------------------------

void screen_fill_rect(int x1, int y1, int x2, int y2) {
    // The set's fill_rect takes positions relative to the drawing origin, so the origin is added
    // to both corners here.
    gr_fill_rect(x1 + g_gr_origin_x, y1 + g_gr_origin_y, x2 + g_gr_origin_x, y2 + g_gr_origin_y);
}
int screen_char_width() { return g_draw_geometry.char_width; }
int screen_char_height() { return g_draw_geometry.char_height; }

void plot_fill_rect_relative(int x1, int y1, int x2, int y2) {
    const PlotDevice& d = plot_device();
    plot_fill_rect(x1 + d.origin_x, y1 + d.origin_y, x2 + d.origin_x, y2 + d.origin_y);
}
// The plot's character size passes through the centimetre conversion because the rulers do all
// their layout in whole device units on this target.
int plot_char_width_dev() { return plot_cm_to_dev_x(static_cast<float>(plot_char_width())); }
int plot_char_height_dev() { return plot_cm_to_dev_y(static_cast<float>(plot_char_height())); }

// Slot 0 is the screen and slot 1 the plot. The entries are matched to the fields of ScaleDrawOps
// by position, so a new field must be added at the same place in both rows. The table is not const
// because scale_set_draw_ops replaces whole slots.
ScaleDrawOps g_scale_ops[2] = {
    {gr_move_to_offset, gr_line_to_offset, gr_text_offset, gr_text, screen_fill_rect, gr_set_line_style,
     screen_char_width, screen_char_height},
    {plot_move_to_rel, plot_line_to_rel, plot_text, plot_text, plot_fill_rect_relative, plot_set_line_style,
     plot_char_width_dev, plot_char_height_dev},
};

bool is_plot(int output) { return output == kOutputPlot; }
// An output other than kOutputPlot selects the screen. The reference points into the table itself,
// so a set installed later is seen through it as well.
const ScaleDrawOps& ops_for(int output) { return g_scale_ops[is_plot(output) ? 1 : 0]; }

// Grid lines through the labelled majors, set while display_draw_scales
// draws a ruler whose options ask for them.
bool g_scale_grid = false;

bool is_vertical(int side) { return side == kSideRight || side == kSideLeft; }

// --- linear ruler: step and format ------------------------------------------------

// The ruler's values divided by 10^exponent so that the larger of them lies
// within 0.99 .. 9.99.
struct NormalisedRange {
    // The ends divided by 10^exponent and the distance between them, which is not negative
    // whichever end is larger.
    double a, b, d;
    int exponent;
};

// The ends must be finite and not both 0, otherwise one of the two loops would never finish;
// axis_draw_scale turns such input away first. For a = 0 and b = 250, m goes 250, 25, 2.5, so the
// exponent is 2 and the result is 0, 2.5 and d = 2.5.
NormalisedRange normalise_range(double a, double b) {
    double m = std::fabs(b) > std::fabs(a) ? b : a;
    int e = 0;
    while (std::fabs(m) > 9.99) {
        m /= 10.0;
        ++e;
    }
    while (std::fabs(m) < 0.99) {
        m *= 10.0;
        --e;
    }
    const double scale = std::pow(10.0, e);
    const double na = a / scale, nb = b / scale;
    return {na, nb, std::fabs(nb - na), e};
}

// The major step of the normalised span d: the normal table, or the fine one
// of long plot rulers.
double table_step(double d, bool fine) {
    struct Row {
        double above, normal, fine_step;
    };
    // The rows must stay in falling order of the limit, since the first limit that d exceeds
    // decides. The comparison is strict: d = 2.5 passes 2.0 and gives 0.5, while d = 8.0 exactly
    // falls through to the second row and gives 1.0.
    static constexpr Row kRows[] = {{8.0, 2.5, 1.0},    {4.0, 1.0, 0.5},     {2.0, 0.5, 0.25},
                                    {0.8, 0.25, 0.1},   {0.4, 0.1, 0.05},    {0.2, 0.05, 0.025},
                                    {0.08, 0.025, 0.01}, {0.04, 0.01, 0.005}};
    for (const Row& r : kRows)
        if (d > r.above) return fine ? r.fine_step : r.normal;
    // Spans of 0.04 or less have no row and are simply cut into five parts.
    return d / 5.0;
}

// Takes the span before normalisation, because the labels print the values with their power of ten
// put back.
const char* span_format(double span) {
    if (span > 0.5) return "%10.2f";
    if (span > 0.1) return "%10.3f";
    if (span > 0.01) return "%10.4f";
    return "%10.5f";
}

// Null leaves the choice to axis_draw_labels, which then prints with "%10.2f".
const char* given_step_format(double step) {
    if (step <= 0.01) return "%10.4f";
    if (step <= 0.025) return "%10.3f";
    return nullptr;
}

// Narrow horizontal screen rulers take a coarser step.
double narrow_screen_step(double step, int w) {
    // The tests build on each other: a width of 120 multiplies the step by 2 and 3, so by 6, and a
    // width of 80 by 2, 3 and 4, so by 24. The result is fewer labels competing for the space.
    if (w < 350) step *= 2.0;
    if (w < 150) step *= 3.0;
    if (w < 100) step *= 4.0;
    return step;
}

// The first major value: the multiple of the step at or just inside a.
double first_major(double a, double step) {
    // Far from 0 in units of the step: the same multiple without walking there.
    if (std::fabs(a) / step > 1e6) return a > 0.0 ? std::ceil(a / step) * step : std::floor(a / step + 1.0) * step;
    // The walk starts at 0 so that the result is a multiple of the step. For a above 0 it stops at
    // the first multiple not below a. For a below 0 it stops at the first one not above a + step:
    // with step 0.5, both a = -2.3 and a = -2.5 give -2.0. It stays at 0 when a lies within one
    // step below 0.
    double f = 0.0;
    if (a > 0.0) {
        while (f < a) f += step;
    } else {
        while (a + step < f) f -= step;
    }
    return f;
}

// --- linear ruler: drawing ---------------------------------------------------------

// Everything one ruler needs to draw a tick, a label or a grid line.
struct RulerLayout {
    // Filled once by axis_draw_scale and only read while drawing. Positions along the ruler count
    // from its start, and values are the normalised ones.
    int side, output, label_mode;
    int length;           // L
    int w, h;             // rectangle
    int line;             // x of a vertical ruler, y of a horizontal one
    int major, minor;     // tick lengths
    int label_offset;     // y of horizontal labels, x of vertical ones
    int minor_third;      // vertical labels: a third of the minor length
    double first_value;   // F
    double step;
    // -1 for an axis whose values fall along the ruler. Its ends were negated to make them rise,
    // and this factor turns the labels back.
    double sign;
    int exponent;
    const char* format;
    // Pixel of first_value; the other tick positions are counted from it.
    int p0;
    // A tenth of the major step, kept as a fraction so that rounding does not build up from tick
    // to tick.
    double f;  // minor spacing in pixels
    int g;     // its rounded size
};

// Rounds the whole distance from p0 instead of adding rounded spacings. With f = 6.4, ticks 1, 2
// and 3 fall on 6, 13 and 19, and the tenth on 64, exactly one major step away.
int minor_position(const RulerLayout& r, int j) { return r.p0 + static_cast<int>(j * r.f + 0.5); }

void ruler_tick(const RulerLayout& r, int pos, int length) {
    // The line is an x for vertical rulers and a y for horizontal ones, so the two coordinates
    // change places.
    if (is_vertical(r.side)) axis_draw_tick(r.line, pos, length, r.output, r.side);
    else axis_draw_tick(pos, r.line, length, r.output, r.side);
}

void ruler_grid(const RulerLayout& r, int pos) {
    if (!g_scale_grid) return;
    const ScaleDrawOps& ops = ops_for(r.output);
    // Only the screen switches the line style for the grid. It has to go back to 0 afterwards,
    // because the next ticks and the ruler's own line are drawn with the same operations.
    if (!is_plot(r.output)) ops.set_line_style(1);
    if (is_vertical(r.side)) {
        ops.move_to(0, pos);
        ops.line_to(r.w, pos);
    } else {
        ops.move_to(pos, 0);
        ops.line_to(pos, r.h);
    }
    if (!is_plot(r.output)) ops.set_line_style(0);
}

// The major tick of the n-th major value at pos, its label and grid line.
void ruler_major(const RulerLayout& r, int n, int pos) {
    ruler_tick(r, pos, r.major);
    // Computed from n rather than by repeated addition, so errors do not grow along the ruler. The
    // value is still normalised; axis_draw_labels applies the exponent.
    const double value = (r.first_value + n * r.step) * r.sign;
    const int cw = ops_for(r.output).char_width();
    if (is_vertical(r.side)) {
        const int y = r.side == kSideRight ? pos - r.minor_third : pos + 2;
        axis_draw_labels(value, r.exponent, r.output, r.label_mode, r.side, r.label_offset, y, cw, r.format);
    } else {
        axis_draw_labels(value, r.exponent, r.output, r.label_mode, r.side, pos, r.label_offset, cw, r.format);
    }
    ruler_grid(r, pos);
}

void draw_vertical_ruler(const RulerLayout& r) {
    // Minor ticks less than 5 pixels apart are left out, but the loops below still count them,
    // because the majors are found as every tenth position.
    const bool minors = r.g > 4;
    // Fills the stretch between the start of the ruler and the first major, counting back from p0;
    // positions at or before the start are dropped.
    for (int j = 9; j >= 1; --j) {
        const int pos = r.p0 - static_cast<int>(j * r.f + 0.5);
        if (minors && pos > 0) ruler_tick(r, pos, r.minor);
    }
    // The first major needs more than one minor spacing before it, which keeps its label off the
    // corner. With a = 0, p0 is 0 and the value 0 gets no label.
    if (r.p0 > r.g && r.p0 < r.length) ruler_major(r, 0, r.p0);
    // j counts minor positions over the whole ruler and n the majors. Each round takes nine minors
    // and then the major. For values 0 to 250 on a height of 300, f is 6 and the majors fall on
    // 60, 120, 180 and 240, labelled 50 to 200; 300 is not below 294 and is skipped.
    int j = 0, n = 0, pos = r.p0;
    while (pos < r.length - r.g) {
        for (int k = 0; k < 9; ++k) {
            pos = minor_position(r, ++j);
            if (minors && pos < r.length) ruler_tick(r, pos, r.minor);
        }
        pos = minor_position(r, ++j);
        ++n;
        if (pos < r.length - r.g) ruler_major(r, n, pos);
    }
    const ScaleDrawOps& ops = ops_for(r.output);
    ops.move_to(r.line, r.h);
    ops.line_to(r.line, 0);
}

void draw_horizontal_ruler(const RulerLayout& r) {
    for (int j = 1; j <= 8; ++j) {
        const int pos = r.p0 - static_cast<int>(j * r.f + 0.5);
        if (pos > 0) ruler_tick(r, pos, r.minor);
    }
    if (r.p0 > r.g) ruler_major(r, 0, r.p0);
    int j = 0, n = 0, pos = r.p0;
    // The free margin at the end is two minor spacings here, against one on the vertical ruler, as
    // centred labels reach past their tick. The loop ends because axis_draw_scale has made sure
    // that f is not vanishingly small against the length.
    while (pos < r.length - 2 * r.g) {
        for (int k = 0; k < 9; ++k) {
            pos = minor_position(r, ++j);
            if (pos < r.length) ruler_tick(r, pos, r.minor);
        }
        pos = minor_position(r, ++j);
        ++n;
        if (pos < r.length - 2 * r.g) ruler_major(r, n, pos);
    }
    const ScaleDrawOps& ops = ops_for(r.output);
    ops.move_to(0, r.line);
    ops.line_to(r.w, r.line);
}

// Tick lengths: one screen character width, or one plot character height.
int major_tick_length(int output) {
    const ScaleDrawOps& ops = ops_for(output);
    return is_plot(output) ? ops.char_height() : ops.char_width();
}

// y of the labels under a horizontal ruler.
int horizontal_label_y(int output, int major, int offset) {
    // Results are negative, below the ruler's line, as y runs upward. A screen character height of
    // 12, ticks of 8 and an offset of 3 give -26. Upward rulers start from this position too, and
    // axis_draw_labels lifts their labels.
    const int ch = ops_for(output).char_height();
    if (is_plot(output)) return static_cast<int>(-ch - 1.5 * major - offset);
    return -ch - major - offset - 3;
}

// --- display rulers ---------------------------------------------------------------------

// The axis value of point p of header axis index k in a ruler unit.
double unit_axis_value(const SpectrumHeader* h, int k, int unit, double p) {
    // The ppm, Hz and kHz axes fall as the point number grows, so a ruler over them usually runs
    // from high to low and axis_draw_scale has to negate its ends.
    const double w = h->width[k], e = h->low_edge[k], s = h->step[k];
    switch (unit) {
        case kUnitPpm: return w + e - p * s;
        case kUnitHz: return (w + e - p * s) * h->SF[k];
        case kUnitKhz: return (w + e - p * s) * h->SF[k] / 1000.0;
        case kUnitNm:
        case kUnitMz:
        case kUnitMinutes:
        case kUnitGeneric: return e - w + p * s;
        // The mass conversions count points from 0, hence the shift by one from the region's point
        // number.
        case kUnitMzRecip: return mass_recip_point_to_value(h, p - 1.0);
        case kUnitMzRoot: return mass_root_point_to_value(h, p - 1.0);
        default: return p;  // point and spectrum numbers
    }
}

// The header axis index of the horizontal ruler (a 1D data set keeps its
// points on the first header axis).
int horizontal_axis_index(const SpectrumHeader* h) { return h->dim_code == 1 ? 0 : 1; }

// Placement of a ruler by its letter: side and offset, or false for none.
bool ruler_placement(char letter, bool vertical, int* side, int* offset) {
    // An outer ruler stands 3 outside the rectangle, at x = w + 3 or y = -3, and an inner one 1
    // inside it, at x = w - 1 or y = 1. For 'c' only the side is final; the callers replace the
    // offset. On false, neither output is written.
    switch (letter) {
        case 'y':
            *side = vertical ? kSideRight : kSideDown;
            *offset = 3;
            return true;
        case 'i':
        case 'c':
            *side = vertical ? kSideLeft : kSideUp;
            *offset = -1;
            return true;
        default: return false;
    }
}

// The pixel where the other axis has the value 0 ('c' rulers): along x for
// the vertical ruler, along y for the horizontal one; 0 when it cannot be had.
int zero_pixel(const SpectrumHeader* h, const Region* g, const ScaleOptions* o, int axis) {
    // The rectangle starts at 0, 0, so the pixel comes out relative to the drawing origin, as the
    // ruler positions are.
    GrRect rect{0, 0, o->plot_width, o->plot_height};
    float fx = 1.0f, fy = 1.0f;
    window_scale_factors(g, &rect, &fx, &fy);
    int32_t pixel = 0;
    // The return code can be ignored because a failure leaves 0 in pixel. Axis 2 runs along x and
    // takes fx, axis 1 runs along y and takes fy.
    value_to_pixel(h, g, axis, 0, axis == 2 ? fx : fy, 0.0f, &pixel);
    return pixel;
}

void draw_first_axis(SpectrumHeader* h, const Region* g, const ScaleOptions* o) {
    const int unit = o->units[0];
    int side = 0, offset = 0;
    if (!ruler_placement(o->options[kScaleFirstRuler], true, &side, &offset)) return;
    // The rows have no ruler in the mass or index units; those are drawn for the second axis only.
    if (unit == 0 || unit == kUnitMzRecip || unit == kUnitMzRoot || unit == kUnitIndex) return;
    int w = o->plot_width;
    if (o->options[kScaleFirstRuler] == 'c') {
        // A vertical ruler stands at x = w + offset, so passing the zero pixel as the width with
        // offset 0 puts the line exactly there.
        w = zero_pixel(h, g, o, 2);
        offset = 0;
    }
    const double a = unit_axis_value(h, 0, unit, g->first_row);
    const double b = unit_axis_value(h, 0, unit, g->last_row);
    const int label_mode = unit == kUnitPoint ? 0 : 1;
    // Points carry integer labels, so a fractional step would repeat them. Rows 1 to 5 span 4, for
    // which table_step would choose 0.5; a step of 1 gives each label its own number.
    const double step = unit == kUnitPoint && g->last_row - g->first_row < 8 ? 1.0 : 0.0;
    axis_draw_scale(a, b, side, w, o->plot_height, o->output, label_mode, offset, step);
}

void draw_second_axis(SpectrumHeader* h, const Region* g, const ScaleOptions* o) {
    const int unit = o->units[1];
    int side = 0, offset = 0;
    if (!ruler_placement(o->options[kScaleSecondRuler], false, &side, &offset)) return;
    if (unit == 0) return;
    // A horizontal ruler stands at y = -offset, so the zero pixel goes in negated.
    if (o->options[kScaleSecondRuler] == 'c') offset = -zero_pixel(h, g, o, 1);
    const int k = horizontal_axis_index(h);
    const double a = unit_axis_value(h, k, unit, g->first_col);
    const double b = unit_axis_value(h, k, unit, g->last_col);
    // Mass values are not linear in the points, so these units need the ruler that works through a
    // pair of conversions. The two functions passed must be inverses of the same calibration.
    if (unit == kUnitMzRecip || unit == kUnitMzRoot) {
        const bool recip = unit == kUnitMzRecip;
        axis_draw_calibrated(a, b, side, h, recip ? mass_recip_value_to_point : mass_root_value_to_point,
                             recip ? mass_recip_point_to_value : mass_root_point_to_value, o->plot_width,
                             o->output, 1, offset);
        return;
    }
    // Hz labels are whole numbers on this axis, while the first axis prints them with decimals.
    const int label_mode = unit == kUnitPoint || unit == kUnitHz || unit == kUnitIndex ? 0 : 1;
    const double step = unit == kUnitPoint && g->last_col - g->first_col < 8 ? 1.0 : 0.0;
    axis_draw_scale(a, b, side, o->plot_width, o->plot_height, o->output, label_mode, offset, step);
}

// --- unit names ---------------------------------------------------------------------------

// Name of a ruler unit on one axis; null for none.
const char* unit_name(int unit, bool first_axis, bool plot) {
    switch (unit) {
        case kUnitPoint: return first_axis ? nullptr : "points";
        case kUnitPpm: return "ppm";
        case kUnitHz: return "Hz";
        case kUnitKhz: return "KHz";
        case kUnitNm: return "nm";
        case kUnitMz: return "m/z";
        case kUnitMinutes: return "min";
        case kUnitMzRecip:
        case kUnitMzRoot: return first_axis ? nullptr : "m/z";
        case kUnitIndex: return first_axis ? nullptr : (plot ? "points" : "spectrum");
        default: return nullptr;
    }
}

// Whether an inner ('i') ruler leaves the name out.
bool name_left_out_inner(int unit, bool first_axis) {
    if (first_axis) return true;
    return unit == kUnitPpm || unit == kUnitHz || unit == kUnitKhz;
}

void draw_unit_name(const ScaleOptions* o, bool first_axis) {
    const int unit = o->units[first_axis ? 0 : 1];
    const char letter = o->options[first_axis ? kScaleFirstRuler : kScaleSecondRuler];
    if (letter != 'y' && letter != 'i' && letter != 'c') return;
    // The name is left out for inner rulers only; outer and 'c' rulers show it whenever unit_name
    // has one.
    if (letter == 'i' && name_left_out_inner(unit, first_axis)) return;
    const bool plot = is_plot(o->output);
    const char* name = unit_name(unit, first_axis, plot);
    if (name == nullptr) return;
    const ScaleDrawOps& ops = ops_for(o->output);
    if (plot) {
        if (first_axis) ops.text(name, static_cast<int>(1.045 * o->plot_width), o->plot_height + plot_cm_to_dev_y(0.1f));
        else ops.text(name, static_cast<int>(1.015 * o->plot_width),
                      -ops.char_height() - static_cast<int>(0.03 * o->plot_height));
        return;
    }
    // text_absolute adds no origin, so the rectangle's own offsets are added here. The plot branch
    // above works relative to the plot origin and needs none.
    const int x = o->x_offset + o->plot_width + 2 * ops.char_width();
    const bool above = first_axis && (unit == kUnitNm || unit == kUnitMz);
    const int y = above ? o->y_offset + o->plot_height : o->y_offset - 2 * ops.char_height() - 3;
    ops.text_absolute(name, x, y);
}

// Writes into the caller's header, so the step stays set after drawing. With a step of 0 both ends
// of a linear ruler would get the same value and axis_draw_scale would draw nothing. The size test
// avoids a division by 0.
void fix_zero_step(SpectrumHeader* h, int k) {
    if (h->step[k] == 0.0f && h->SI[k] > 0) h->step[k] = h->width[k] / static_cast<float>(h->SI[k]);
}

void set_ruler_letters(ScaleOptions* o, int mode, char letter) {
    // The letter 'n' matches no case of ruler_placement and so switches a ruler off. The units go
    // to 0 to make display_draw_scales take the defaults of the data it is given.
    o->options[kScaleGrid] = 'n';
    o->units[0] = o->units[1] = 0;
    o->options[kScaleFirstRuler] = mode == 2 ? 'n' : letter;
    o->options[kScaleSecondRuler] = mode == 1 ? 'n' : letter;
}

// --- calibrated ruler ---------------------------------------------------------------

// Minor ticks spaced evenly in value; a tick on the pixel of the one before
// ends them in a filled band to the end of the ruler.
void calibrated_minor_ticks(double a, double b, double q, const SpectrumHeader* header, AxisConversion to_point,
                            double p0, double dp, int length, int output, int side, int offset, int minor) {
    // q is the value a short way along the ruler, so the ratio tells how many such value steps fit
    // into it. With a = 100, b = 200 and q = 104 it is 25, and the ticks stand 100 / 26 apart in
    // value. A negative ratio means that q lies on the wrong side of a.
    double ratio = (b - a) / (q - a);
    if (!std::isfinite(ratio) || ratio < 0.0) return;
    if (ratio > 1e6) ratio = 1e6;  // no more ticks than the ruler could ever show apart
    const int c = static_cast<int>(ratio);
    const double step = (b - a) / (c + 1);
    int previous = 0;
    for (int i = 0; i < c; ++i) {
        // Rounded to a whole point first, so ticks sit on data points. Neighbouring values can
        // then share a point and so a pixel, which the test below picks up.
        const double point = std::trunc(to_point(header, a + i * step) + 0.5);
        const double at = (point - p0) * length / dp;
        // Checked before the cast, because converting a double outside the range of int is
        // undefined.
        if (!std::isfinite(at) || std::fabs(at) > 1e9) return;  // a conversion off the ruler's scale
        const int x = static_cast<int>(at);
        // The first tick is exempt because previous still holds its starting 0, which may well be
        // that tick's own pixel.
        if (i > 0 && x == previous) {
            ops_for(output).fill_rect(x, -offset, length, minor - offset - 1);
            return;
        }
        axis_draw_tick(x, -offset, minor, output, side);
        previous = x;
    }
}

}  // namespace

ScaleDrawOps scale_set_draw_ops(int output, const ScaleDrawOps& ops) {
    ScaleDrawOps& slot = g_scale_ops[is_plot(output) ? 1 : 0];
    // Copied before the slot is overwritten, so the caller can put the old set back with a second
    // call.
    const ScaleDrawOps before = slot;
    slot = ops;
    return before;
}

void scale_options_default_units(const SpectrumHeader* header, ScaleOptions* options) {
    if (options == nullptr) return;
    int first = options->units[0], second = options->units[1];
    display_default_units(header, &first, &second);
    options->units[0] = first;
    options->units[1] = second;
}

void scale_options_reset_units(ScaleOptions* options) {
    if (options == nullptr) return;
    options->units[0] = options->units[1] = 0;
}

void scale_options_inner(ScaleOptions* options, int mode) {
    if (options != nullptr) set_ruler_letters(options, mode, 'i');
}

void scale_options_outer(ScaleOptions* options, int mode) {
    if (options != nullptr) set_ruler_letters(options, mode, 'y');
}

void display_draw_scales(SpectrumHeader* header, const Region* region, ScaleOptions* options) {
    if (header == nullptr || region == nullptr || options == nullptr) return;
    // The defaults are written into the caller's options and count as chosen from then on. Options
    // reused for data of another type keep these units until scale_options_reset_units clears
    // them.
    scale_options_default_units(header, options);
    const bool plot = is_plot(options->output);
    const int font_class = g_draw_geometry.font_size_class;
    // Has to come before the rulers, whose tick lengths and label positions are taken from the
    // character size. The class read above is put back at the end.
    if (!plot && font_class >= 2) gr_set_font_size(1);
    fix_zero_step(header, 0);
    // For a 1D data set this is index 0 again, and the second call finds nothing left to do.
    fix_zero_step(header, horizontal_axis_index(header));
    // The flag holds only for the two rulers below. Clearing it afterwards keeps direct calls of
    // axis_draw_scale free of grid lines. Calibrated rulers do not look at it.
    g_scale_grid = options->options[kScaleGrid] == 'y';
    draw_first_axis(header, region, options);
    draw_second_axis(header, region, options);
    g_scale_grid = false;
    draw_unit_name(options, true);
    draw_unit_name(options, false);
    if (!plot && font_class >= 2) gr_set_font_size(font_class);
}

namespace {

// Options of the rulers of a mode in a rectangle, all else cleared.
ScaleOptions rect_scale_options(const GrRect& rect, int output, int mode, char letter) {
    // Value initialisation clears every option slot, so only what is set below can take effect.
    ScaleOptions o{};
    o.x_offset = rect.x;
    o.y_offset = rect.y;
    o.plot_width = rect.w;
    o.plot_height = rect.h;
    o.output = output;
    set_ruler_letters(&o, mode, letter);
    return o;
}

void plot_draw_scales(SpectrumHeader* header, const Region* region, const GrRect* rect, int mode, char letter) {
    if (rect == nullptr) return;
    ScaleOptions o = rect_scale_options(*rect, kOutputPlot, mode, letter);
    // The origin remains at this corner after the call.
    plot_set_origin(rect->x, rect->y);
    display_draw_scales(header, region, &o);
}

}  // namespace

void display_draw_scales_screen(SpectrumHeader* header, const Region* region, const GrRect* rect, int colour,
                                int mode) {
    if (rect == nullptr) return;
    // The rectangle's x and y serve only the unit names here; the rulers themselves rely on the
    // drawing origin the caller has set.
    ScaleOptions o = rect_scale_options(*rect, kOutputScreen, mode, 'i');
    gr_set_colour(colour);
    display_draw_scales(header, region, &o);
}

void plot_draw_scales_inner(SpectrumHeader* header, const Region* region, const GrRect* rect, int mode) {
    plot_draw_scales(header, region, rect, mode, 'i');
}

void plot_draw_scales_outer(SpectrumHeader* header, const Region* region, const GrRect* rect, int mode) {
    plot_draw_scales(header, region, rect, mode, 'y');
}

void axis_draw_scale(double a, double b, int side, int w, int h, int output, int label_mode, int offset,
                     double step) {
    // A ruler without finite ends or with a negative step has no first major value.
    if (a == b || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(step) || step < 0.0) return;
    const double span = std::fabs(b - a);
    double sign = 1.0;
    // The layout assumes values that rise along the ruler. An axis from 10 down to 0 becomes -10
    // to 0 with sign -1. At a width of 400 on the screen, the normalised step is 0.25 and the
    // majors fall on 100, 200 and 300, labelled 7.50, 5.00 and 2.50.
    if (b <= a) {
        a = -a;
        b = -b;
        sign = -1.0;
    }
    const NormalisedRange n = normalise_range(a, b);
    const bool vertical = is_vertical(side);
    RulerLayout r{};
    r.side = side;
    r.output = output;
    r.label_mode = label_mode;
    r.length = vertical ? h : w;
    if (r.length <= 0) return;
    r.w = w;
    r.h = h;
    r.sign = sign;
    r.exponent = n.exponent;
    if (step == 0.0) {
        r.step = table_step(n.d, false);
        if (!is_plot(output) && !vertical) r.step = narrow_screen_step(r.step, w);
        r.format = span_format(span);
    } else {
        r.step = step;
        r.format = given_step_format(step);
    }
    r.major = major_tick_length(output);
    r.minor = r.major / 2;
    // Replaces the step chosen above on plot rulers longer than 10000 device units; the number
    // format stays as it was.
    if (is_plot(output) && r.length > 10000) r.step = table_step(n.d, true);
    // Written as a negated comparison so that NaN is refused too. Ends so close that they become
    // equal when normalised give a table step of 0 and stop here, before the division by n.d.
    if (!(r.step > 0.0) || !std::isfinite(r.step)) return;
    r.first_value = first_major(n.a, r.step);
    // Pixels per normalised unit.
    const double k = r.length / n.d;
    r.p0 = static_cast<int>((r.first_value - n.a) * k + 0.5);
    r.f = static_cast<float>(r.step * k / 10.0);
    r.g = static_cast<int>(r.f + 0.5);
    // More minor ticks than pixels a million times over: no ruler to show.
    if (!(r.f * 1e6 >= r.length)) return;
    if (vertical) {
        r.line = w + offset;
        // Three tick lengths to the right of the line, which suits right-hand labels as it is;
        // axis_draw_labels moves left-hand ones back across the line.
        r.label_offset = r.line + 3 * r.major;
        r.minor_third = r.minor / 3;
        draw_vertical_ruler(r);
    } else {
        r.line = -offset;
        r.label_offset = horizontal_label_y(output, r.major, offset);
        draw_horizontal_ruler(r);
    }
}

void axis_draw_calibrated(double a, double b, int side, const SpectrumHeader* header, AxisConversion value_to_point,
                          AxisConversion point_to_value, int length, int output, int label_mode, int offset) {
    if (a == b || !std::isfinite(a) || !std::isfinite(b) || header == nullptr || value_to_point == nullptr ||
        point_to_value == nullptr || length <= 0)
        return;
    const double p0 = value_to_point(header, a);
    const double dp = value_to_point(header, b) - p0;
    // Integer division: a length of 400 gives fifths of 80, and q is then the value 20 pixels
    // along. Below a length of 20 the quarter is 0 and q is only a converted to a point and back;
    // if that returns a exactly, nothing is drawn.
    const int fifth = length / 5;
    const double q = point_to_value(header, p0 + (fifth / 4) * dp / length);
    // A flat calibration has no spacing for the ticks.
    if (!std::isfinite(p0) || !std::isfinite(dp) || dp == 0.0 || !std::isfinite(q) || q == a) return;
    const int t = major_tick_length(output);
    const int label_y = horizontal_label_y(output, t, offset);
    const int cw = ops_for(output).char_width();
    // The majors stand at equal distances in pixels and not at round values, so each label is the
    // calibrated value under its tick, printed with four decimals.
    for (int i = 1; i <= 4; ++i) {
        const int x = i * fifth;
        axis_draw_tick(x, -offset, t, output, side);
        const double value = point_to_value(header, p0 + x * dp / length);
        axis_draw_labels(value, 0, output, label_mode, side, x, label_y, cw, "%10.4f");
    }
    calibrated_minor_ticks(a, b, q, header, value_to_point, p0, dp, length, output, side, offset, t / 2);
    const ScaleDrawOps& ops = ops_for(output);
    ops.move_to(0, -offset);
    ops.line_to(length, -offset);
}

void axis_draw_labels(double value, int exponent, int output, int label_mode, int side, int x, int y,
                      int char_width, const char* format) {
    // Small values are divided by a whole power of ten because 10^-2 and the like have no exact
    // double. Exponent 0 divides by 1.
    const double v = exponent > 0 ? value * std::pow(10.0, exponent) : value / std::pow(10.0, -exponent);
    char text[64];
    if (label_mode == 1) {
        std::snprintf(text, sizeof text, format != nullptr ? format : "%10.2f", v);
    } else {
        const double rounded = std::trunc(v + 0.5);
        // The limit keeps the cast within a 32-bit int; anything larger, or NaN, is shown as 0.
        const int whole = std::fabs(rounded) < 2e9 ? static_cast<int>(rounded) : 0;
        std::snprintf(text, sizeof text, "%8d", whole);
    }
    const char* shown = text;
    while (*shown == ' ') ++shown;
    // A value that rounds to zero reads "0.00", never "-0.00".
    if (shown[0] == '-' && std::strspn(shown + 1, "0.") == std::strlen(shown + 1)) ++shown;
    // Counted after the padding and a meaningless minus sign are gone, so centring uses the
    // visible characters only.
    const int n = static_cast<int>(std::strlen(shown));
    const ScaleDrawOps& ops = ops_for(output);
    const bool plot = is_plot(output);
    // The width passed in counts on the screen only; the plot asks its own operations.
    const int cw = plot ? ops.char_width() : char_width;
    switch (side) {
        case kSideDown: x -= n * cw / 2; break;
        // With a character width of 8 and an inner ruler at w - 1, "100.00" starts at w + 23 - 80
        // = w - 57 and ends at w - 9, just where the tick ends.
        case kSideLeft: x -= (n + (plot ? 10 : 4)) * cw; break;
        case kSideUp:
            x -= n * cw / 2;
            // Undoes the placement below the line: with a character height of 12, ticks of 8 and
            // offset -1, y goes from -22 to 14, above the tick's end at 9.
            y += (plot ? 4 : 3) * ops.char_height();
            break;
        default: break;
    }
    ops.text(shown, x, y);
}

void axis_draw_tick(int x, int y, int length, int output, int side) {
    const ScaleDrawOps& ops = ops_for(output);
    ops.move_to(x, y);
    switch (side) {
        case kSideRight: ops.line_to(x + length, y); break;
        case kSideDown: ops.line_to(x, y - length); break;
        case kSideLeft: ops.line_to(x - length, y); break;
        default: ops.line_to(x, y + length); break;
    }
}
