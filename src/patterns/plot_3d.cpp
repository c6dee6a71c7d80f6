// Plots of 3D objects, the names of the 3D peak display and the header
// block of a 3D plot.
#include "patterns/plot_3d.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/plot_params.h"
#include "display/contour_plot.h"
#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "patterns/lib_3d_object.h"
#include "toolkit/err_lib.h"
#include "toolkit/prompts.h"

namespace {

int start_printer_document() {
    // An existing device context means that a document is already open, so a second one is not
    // started.
    if (plot_device().dc) return 0;
    return plot_start_printer_document(0);
}

std::time_t system_now() { return std::time(nullptr); }

// The one device table shared by all plot functions here. It is built from the defaults on first
// use, and plot_3d_device_set overwrites it in place, so references handed out earlier see the new
// functions.
Plot3DDevice& device_in_use() {
    static Plot3DDevice d = plot_3d_device_default();
    return d;
}

// Checks the index against both the object's own count and the table size, so a count larger than
// the table cannot cause a read beyond it.
int point_ok(const Object3D* o, int p) { return p >= 0 && p < o->point_count && p < kObject3DPoints; }

// Segment pairs [from, to) cut to the table.
void clamp_pairs(int& from, int& to) {
    from = std::clamp(from, 0, kObject3DSegments);
    // The lower bound is the from value already clamped, so a reversed range becomes empty: 50 to
    // 40 turns into 50 to 50 and the loops do nothing.
    to = std::clamp(to, from, kObject3DSegments);
}

// The box pairs as single lines.
void plot_box_pairs(const Plot3DDevice& d, const Object3D* o, int cx, int cy) {
    d.pen_solid();
    // The first 24 entries of the segment table are the box. Level pairs start at 24, which is
    // also where write_3d_plot_file begins to count.
    for (int k = 0; k < 24; ++k) {
        const int a = o->segments[k][0], b = o->segments[k][1];
        if (!point_ok(o, a) || !point_ok(o, b)) continue;
        d.move_to(static_cast<int>(o->x[a]) + cx, static_cast<int>(o->y[a]) + cy);
        d.line_to(static_cast<int>(o->x[b]) + cx, static_cast<int>(o->y[b]) + cy);
    }
}

// The pairs [from, to) of one level: pairs that share an end point make one
// chain, and each chain is plotted as a closed polyline.
void plot_level_chains(const Plot3DDevice& d, const Object3D* o, int from, int to, int cx, int cy) {
    clamp_pairs(from, to);
    std::vector<int16_t> points;
    auto push = [&](int p) {
        // x and y are stored alternately, which is why the number of points passed to the device
        // is half the size of the vector.
        points.push_back(static_cast<int16_t>(static_cast<int>(o->x[p]) + cx));
        points.push_back(static_cast<int16_t>(static_cast<int>(o->y[p]) + cy));
    };
    int k = from;
    while (k < to) {
        const int a = o->segments[k][0], b = o->segments[k][1];
        ++k;
        if (!point_ok(o, a) || !point_ok(o, b)) continue;
        points.clear();
        push(a);
        push(b);
        int last = b;
        // Only pairs that follow each other in the table are joined. The pairs (4,5), (5,6), (6,4)
        // give one polyline through 4, 5, 6, 4. A pair with a bad end point ends the chain and is
        // then skipped by the check in the outer loop.
        while (k < to && o->segments[k][0] == last && point_ok(o, o->segments[k][1])) {
            last = o->segments[k][1];
            push(last);
            ++k;
        }
        d.polyline_closed(static_cast<int>(points.size() / 2), points.data());
    }
}

// The scale pairs as lines (a move only where a pair does not start at the
// end of the one before), flushed every 100 pairs, then the labels in bold.
void plot_scales_and_labels(const Plot3DDevice& d, const Object3D* o, int cx, int cy) {
    int from = o->contour_end, to = o->segment_end;
    clamp_pairs(from, to);
    // No valid point has index -1, so the first pair that is plotted always starts with a move.
    // Skipped pairs do not change this value, which therefore keeps naming the point where the pen
    // really is.
    int previous_end = -1;
    for (int k = from; k < to; ++k) {
        const int a = o->segments[k][0], b = o->segments[k][1];
        if (!point_ok(o, a) || !point_ok(o, b)) continue;
        if (a != previous_end) d.move_to(static_cast<int>(o->x[a]) + cx, static_cast<int>(o->y[a]) + cy);
        d.line_to(static_cast<int>(o->x[b]) + cx, static_cast<int>(o->y[b]) + cy);
        previous_end = b;
        if ((k - from + 1) % 100 == 0) d.flush();
    }
    const int n = std::clamp(o->point_count, 0, kObject3DPoints);
    // Labels belong to the last points of the object: with 50 points and 12 labels, label 0 goes
    // to point 38 and label 11 to point 49. The limit by n keeps the first index from becoming
    // negative.
    const int labels = std::clamp(o->label_points, 0, std::min(n, kObject3DLabels));
    d.select_font(3);
    d.set_char_height(0.16f);
    for (int j = 0; j < labels; ++j) {
        const int p = n - labels + j;
        // The extra zero byte terminates a name that fills its whole field.
        char text[kObject3DNameSize + 1] = {};
        std::memcpy(text, o->labels[j], kObject3DNameSize);
        d.text(text, static_cast<int>(o->x[p]) + cx, static_cast<int>(o->y[p]) + cy);
    }
}

// The axis numbers near points 1, 3 and 5 of the box.
void plot_axis_numbers(const Plot3DDevice& d, const Object3D* o, int cx, int cy) {
    struct Number {
        const char* text;
        int point, dx, dy;
    };
    constexpr Number kNumbers[3] = {{"3", 1, -100, -200}, {"1", 3, -200, -100}, {"2", 5, 100, -200}};
    for (const Number& m : kNumbers) {
        if (!point_ok(o, m.point)) continue;
        d.text(m.text, static_cast<int>(o->x[m.point]) + cx + m.dx, static_cast<int>(o->y[m.point]) + cy + m.dy);
    }
}

// The plot title without its blank padding.
std::string title_text(const PlotParams& p) {
    // The length is bounded by the field, so a title without a terminator is not read past its
    // end.
    std::string t(p.title, strnlen(p.title, sizeof p.title - 1));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// Lines of the parameter block from (x, y) downwards.
struct BlockLines {
    // Holds a reference, so the device must outlive this object. Each line lowers y after its text
    // is placed, and a steps value of 2 leaves a blank line below.
    const Plot3DDevice& d;
    int x, y, step;
    void line(const char* text, int steps = 1) {
        d.text(text, x, y);
        y -= steps * step;
    }
};

void plot_corner_marks(const Plot3DDevice& d, int w, int h) {
    const int m = d.cm_to_dev_x(0.15f);
    const int corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    for (const auto& c : corners) {
        // The signs point from each corner into the plot. At (w, h) both are -1, so the mark runs
        // from (w, h - m) through the corner to (w - m, h).
        const int sx = c[0] == 0 ? 1 : -1, sy = c[1] == 0 ? 1 : -1;
        d.move_to(c[0], c[1] + sy * m);
        d.line_to(c[0], c[1]);
        d.line_to(c[0] + sx * m, c[1]);
    }
}

void plot_parameter_lines(const Plot3DDevice& d, const SpectrumHeader* cube, const Object3D* o, int w, int h) {
    // The line distance is 2.5 times the character height of 0.21 cm that plot_3d_header_block
    // sets before this call. Both values have to change together.
    const int step = static_cast<int>(2.5 * d.cm_to_dev_y(0.21f));
    BlockLines b{d, w + d.cm_to_dev_x(1.0f), h - d.cm_to_dev_y(2.0f), step};
    char text[128];
    // The time comes from the device table, so a replaced clock also decides the date that is
    // printed.
    const std::time_t now = d.now();
    std::tm tm{};
    localtime_r(&now, &tm);
    char when[32] = {};
    std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", &tm);
    std::snprintf(text, sizeof text, "date : %s", when);
    b.line(text);
    const char* path = cube ? cube->path : "";
    const std::size_t length = strnlen(path, sizeof cube->path);
    // A path of more than 30 characters is cut to its last 22 behind three dots. For 40
    // characters, those from index 18 on remain.
    if (length > 30) std::snprintf(text, sizeof text, "...%s", std::string(path + length - 22, 22).c_str());
    else std::snprintf(text, sizeof text, "%s", std::string(path, length).c_str());
    b.line(text, 2);
    for (int k = 0; k < 3; ++k) {
        // Without a cube the lines are still printed, with zeros, so the layout of the block stays
        // the same.
        std::snprintf(text, sizeof text, "w%d-dimension   : %6d (%6d)", k + 1, cube ? cube->SI[k] : 0,
                      cube ? cube->reduced_size[k] : 0);
        b.line(text, k == 2 ? 2 : 1);
    }
    const char* const kEnds[3] = {"sw1, top end   : %6.3f, %6.3f", "sw2, back end  : %6.3f, %6.3f",
                                  "sw3, right end : %6.3f, %6.3f"};
    for (int k = 0; k < 3; ++k) {
        std::snprintf(text, sizeof text, kEnds[k], cube ? static_cast<double>(cube->width[k]) : 0.0,
                      cube ? static_cast<double>(cube->low_edge[k]) : 0.0);
        b.line(text, k == 2 ? 2 : 1);
    }
    b.line("levels :");
    for (int k = 1; k <= 30; ++k) {
        // A value of 0 marks an unused level. It takes no line, so the lines below move up.
        if (o->level_values[k] == 0) continue;
        std::snprintf(text, sizeof text, "%2d.%10d", k, o->level_values[k]);
        b.line(text);
    }
    b.y -= step;
    std::snprintf(text, sizeof text, "polygon points :  %d", o->point_count);
    b.line(text);
    std::snprintf(text, sizeof text, "vectors        :  %d", o->contour_end);
    b.line(text);
}

}  // namespace

Plot3DDevice plot_3d_device_default() {
    Plot3DDevice d{};
    d.set_origin = plot_set_origin;
    d.move_to = plot_move_to_rel;
    d.line_to = plot_line_to_rel;
    d.polyline_closed = plot_polyline_closed_rel;
    d.text = plot_text;
    d.select_font = plot_select_font;
    d.set_char_height = plot_set_char_height;
    d.set_line_width = plot_set_line_width_f;
    d.pen_solid = plot_pen_solid;
    d.pen_dotted = plot_pen_dotted;
    d.flush = plot_flush;
    d.cm_to_dev_x = plot_cm_to_dev_x;
    d.cm_to_dev_y = plot_cm_to_dev_y;
    d.start_document = start_printer_document;
    d.new_page = plot_new_page;
    d.end_document = plot_end_document;
    d.contour = plot_contour;
    d.peak_marks = plot_peak_marks;
    d.now = system_now;
    return d;
}

const Plot3DDevice& plot_3d_device() { return device_in_use(); }

// Returns a copy of the table that was in use, taken before the overwrite, so a caller can put it
// back later.
Plot3DDevice plot_3d_device_set(const Plot3DDevice& device) {
    const Plot3DDevice before = device_in_use();
    device_in_use() = device;
    return before;
}

// Plots the box, the contour levels, then the axes, all around the centre of the plot area, and
// ends with the header block. With ask set, any answer other than 1 leaves before the device is
// touched.
void write_3d_plot_file(const PlotParams* p, const Object3D* o, const SpectrumHeader* cube, int ask) {
    if (p == nullptr || o == nullptr) return;
    if (ask && prompt_yes_no("Create 3D plot now (yes) ?") != 1) return;
    const Plot3DDevice& d = plot_3d_device();
    morvena_info("writing to plot file ...");
    d.set_origin(0, 0);
    const int cx = p->x_offset + static_cast<int>(static_cast<uint32_t>(p->plot_width) / 2);
    const int cy = p->y_offset + static_cast<int>(static_cast<uint32_t>(p->plot_height) / 2);
    if (p->options[kPlotOptBox] == 'y') plot_box_pairs(d, o, cx, cy);
    // The level pairs follow the box pairs whether or not the box is plotted.
    int next = 24;
    for (int k = 1; k < 32; ++k) {
        const int count = o->level_pairs[k];
        if (count == 0) continue;
        // The pen is reset for each level, so the dotted pen of a negative level does not carry
        // over to the next one.
        d.pen_solid();
        if (o->level_values[k] < 0 && p->options[kPlotOptDashed] == 'y') d.pen_dotted();
        if (count > 0) plot_level_chains(d, o, next, next + count, cx, cy);
        // Moves on to the pairs of the next level: counts of 10 and 6 occupy pairs 24 to 33 and 34
        // to 39. A negative count plots nothing and does not move the position back.
        next += std::max(count, 0);
    }
    d.pen_solid();
    if (p->options[kPlotOptAxis] == 'n') plot_axis_numbers(d, o, cx, cy);
    else if (p->options[kPlotOptAxis] == 'y') plot_scales_and_labels(d, o, cx, cy);
    // Has to come after the object, because it moves the origin to the plot offset, while cx and
    // cy above already contain that offset.
    plot_3d_header_block(cube, p, o);
    clear_info_line();
}

void plot_3d_header_block(const SpectrumHeader* cube, const PlotParams* p, const Object3D* o) {
    if (p == nullptr || o == nullptr) return;
    const Plot3DDevice& d = plot_3d_device();
    d.set_origin(p->x_offset, p->y_offset);
    d.select_font(1);
    d.set_char_height(0.21f);
    const int w = p->plot_width, h = p->plot_height;
    d.text(title_text(*p).c_str(), 0, h + d.cm_to_dev_y(0.3f));
    if (p->options[kPlotOptParameters] == 'y') {
        plot_corner_marks(d, w, h);
        plot_parameter_lines(d, cube, o, w, h);
    }
    d.set_char_height(0.0f);
}

void plot_3d_peak_labels(const GrRect& rect, const Object3D* cloud, std::span<const std::string> names, int n) {
    if (cloud == nullptr) return;
    const Plot3DDevice& d = plot_3d_device();
    d.set_origin(rect.x, rect.y);
    d.select_font(1);
    d.set_char_height(0.14f);
    // Point i carries names[i - 1], and the first and last points get no label: n = 10 labels
    // points 8 down to 1.
    for (int i = n - 2; i >= 1; --i) {
        if (!point_ok(cloud, i) || static_cast<std::size_t>(i) > names.size()) continue;
        // Cloud coordinates are relative to the centre of the rectangle, so half its size is added
        // to reach the origin set at its corner.
        d.text(names[static_cast<std::size_t>(i - 1)].c_str(), static_cast<int>(cloud->x[i]) + rect.w / 2,
               static_cast<int>(cloud->y[i]) + rect.h / 2);
    }
    d.set_origin(0, 0);
}
