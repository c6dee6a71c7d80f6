#pragma once
// Point displays: the point plots of statistics-plot data sets (scores,
// loadings, box-whiskers, generic data sent to the data viewer). A display
// maps its points through the axis units of a header into the pixels of its
// rectangle, draws markers, labels, limit lines, ellipses, a mean band and
// box-whiskers on the screen or the plot device, and finds the point under
// the mouse.
//
// GUI thread only. The header, rectangle, region, state and highlight belong
// to the owning data set; the display only refers to them.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "data/region.h"

struct SpectrumHeader;
struct GrRect;
struct MoMolManager;
struct PointDisplay;

inline constexpr int kPointTitleSize = 40;
inline constexpr int kPointLinkKeySize = 196;
inline constexpr int kPointLinkMax = 191;
inline constexpr int kPointEllipses = 32;
inline constexpr int kPointStateWords = 8;

// Marker codes; any other code draws a circle.
inline constexpr int kMarkerTriangleDown = 1;
inline constexpr int kMarkerCross = 2;
inline constexpr int kMarkerPlus = 4;
inline constexpr int kMarkerDiamond = 8;
inline constexpr int kMarkerAsterisk = 16;
inline constexpr int kMarkerSquare = 32;
inline constexpr int kMarkerTriangleUp = 64;  // display mode 6 only

// Selection flags.
inline constexpr int kSelectSquare = 0x1000;
inline constexpr int kSelectTriangle = 0x80;
inline constexpr int kSelectPlus = 0x200;
inline constexpr int kSelectFilled = 0x2000;

// Axis-code bits that make picking one-dimensional along that axis.
inline constexpr int kPickAlongAxis = 0x7000;

// Per-point text producer: writes the text of point index into out.
using PointTextCallback = void (*)(PointDisplay* display, int index, std::string& out);
// Releases a molecule view (supplied by whoever attaches one).
using MoleculeViewFree = void (*)(MoMolManager* view);

// The box-whisker values of one point, in this order.
struct PointBox {
    double q1 = 0, median = 0, q3 = 0, lower_whisker = 0, upper_whisker = 0, minimum = 0, maximum = 0;
};
// Pixels of one box-whisker: left, right, then the y pixel of each value.
struct PointBoxPixels {
    int32_t left = 0, right = 0;
    int32_t y[7] = {};
};

// A text along the x axis under a run of points (the bucket label under
// that bucket's boxes of a box plot): centred between the first and the
// last point, a line above the bottom of the rectangle.
struct PointAxisMark {
    int32_t first = 0, last = 0;
    std::string text;
};

struct PointDisplay {
    int32_t kind = 0;
    int32_t word_1 = 0;
    int32_t mode = 0;
    int32_t unit_code = 0;
    int32_t word_5 = 0;
    int32_t* state = nullptr;                 // 8 words of the data set
    int32_t plot_output = 0;
    int32_t layout_invalid = 1;
    SpectrumHeader* header = nullptr;         // normalise_point_axes resets its axes
    const GrRect* rect = nullptr;
    const Region* region = nullptr;
    int32_t npoints = 0;
    int32_t x_axis_code = 0, y_axis_code = 0, z_axis_code = 0;
    char x_title[kPointTitleSize] = {};
    char y_title[kPointTitleSize] = {};
    char z_title[kPointTitleSize] = {};
    std::vector<int32_t> inside;
    const int32_t* highlight = nullptr;       // the caller's, n entries
    int32_t highlight_on = 0;
    double mean = 0, deviation = 0, scale_x = 0, scale_y = 0;
    std::vector<double> parent_x, parent_y, parent_z;  // parent_z empty when absent
    std::vector<double> x, y, z;                       // z empty for 2D displays
    int32_t axis_index_x = 0, axis_index_y = 0, axis_index_z = 0;
    std::vector<std::string> labels;          // empty vector: no labels; "" no text
    std::vector<std::string> links;           // empty vector: no links
    char link_key[kPointLinkKeySize] = {};
    int32_t show_labels = 0;
    std::vector<std::string> second_labels;   // empty vector: none
    int32_t show_second_labels = 0;
    std::vector<int32_t> px, py;
    double ellipse_x[kPointEllipses] = {}, ellipse_y[kPointEllipses] = {};
    double ellipse_a[kPointEllipses] = {}, ellipse_b[kPointEllipses] = {};
    double ellipse_angle[kPointEllipses] = {};
    int32_t ellipse_colour[kPointEllipses] = {};
    std::vector<int32_t> colours;
    std::vector<int32_t> markers;
    std::vector<int32_t> selection_colours, selection_flags;
    int32_t display_mode = 0;
    double hline_value = 0, vline_value = 0;
    int32_t hline_inside = 0, vline_inside = 0, hline_pos = 0, vline_pos = 0, hline_on = 0, vline_on = 0;
    int32_t mean_on = 0, mean_inside = 0, band_on = 0, mean_py = 0, band_half = 0;
    double view_factor_x = 1.0, view_factor_y = 1.0;
    double origin_x = 0, origin_y = 0;
    int32_t left_click_values[2] = {};
    int32_t own_texts = 0;
    int32_t right_click_values[2] = {};
    PointTextCallback text_callback = nullptr;
    std::unique_ptr<MoMolManager, MoleculeViewFree> molecule_view{nullptr, nullptr};
    int32_t boxes_on = 0;
    std::vector<PointBox> box_values;
    std::vector<PointBoxPixels> box_pixels;
    std::vector<PointAxisMark> x_marks;
    // Physical units of the parent values (4 ppm, 64 m/z, 128 min; 0 none).
    int32_t x_unit = 0, y_unit = 0;
    // The text of a point's parent for the statistics cursor's read-out.
    PointTextCallback parent_text_callback = nullptr;
};

// A picked point.
struct PointPick {
    int32_t kind = 0;
    int32_t unit_code = 0;
    int32_t mode = 0;
    int32_t index = -1;
    double parent_x = 0, parent_y = 0;
    int32_t x_axis_code = 0, y_axis_code = 0;
    std::string text;
    int32_t left_button = 0;
    int32_t left_values[2] = {};
    int32_t right_button = 0;
    int32_t right_values[2] = {};
};

// Everything point_display_init takes into a display (its arrays are moved
// in, cut or padded to the display's point count); absent arrays stay
// empty (colours then all `colour`, markers all 0).
struct PointDisplayInit {
    SpectrumHeader* header = nullptr;
    const Region* region = nullptr;
    const GrRect* rect = nullptr;
    int32_t* state = nullptr;
    int32_t plot_output = 0;
    int32_t x_axis_code = 0, y_axis_code = 0, z_axis_code = 0;
    std::string x_title, y_title, z_title;
    std::vector<double> parent_x, parent_y, parent_z;
    int32_t axis_index_x = 0, axis_index_y = 0, axis_index_z = 0;
    std::vector<double> x, y, z;
    std::vector<std::string> labels;
    std::vector<int32_t> colours;
    int32_t colour = 0;
    std::vector<int32_t> markers;
    const int32_t* highlight = nullptr;
    std::vector<std::string> second_labels;
    int32_t left_click_values[2] = {};
};

// Creation and release. createPointDisplay reports "createPointDisplay:
// npoints = 0 !" for 0 points and still returns a display; null for a
// negative count or when memory runs out. The caller owns the result and
// releases it with point_display_free (or hands it to a PointDisplayPtr).
PointDisplay* createPointDisplay(int npoints, int own_texts);
// Releases the display *ref holds (arrays, texts, links, boxes, molecule
// view, the record) and clears *ref.
void point_display_free(PointDisplay** ref);
// The molecule view of the display, or null.
MoMolManager* point_display_molecule(PointDisplay* display);

void point_display_init(PointDisplay* display, PointDisplayInit init);
// Builds the links from the labels and the link key. -1 when memory runs out.
int point_display_load_links(PointDisplay* display);
// The link of a label: from the key up to the first '/', '\\' or '_', cut to
// 191 characters; empty when the key is not in the label.
std::string point_display_link_of(const std::string& label, const char* key);

void point_display_set_hline(PointDisplay* display, double value);
void point_display_set_vline(PointDisplay* display, double value);
void point_display_set_display_mode(PointDisplay* display, int mode);
void point_display_set_plot_output(PointDisplay* display, int plot_output);
void point_display_set_rect(PointDisplay* display, const GrRect* rect);
void point_display_set_region(PointDisplay* display, const Region* region);
void point_display_set_highlight(PointDisplay* display, const int32_t* highlight);
void point_display_set_markers(PointDisplay* display, const int32_t* markers);
void point_display_set_colours(PointDisplay* display, const int32_t* colours, int colour);
void point_display_clear_selection(PointDisplay* display);
void point_display_select_by_name(PointDisplay* display, const char* name, int colour, int flags);
// Copies n box-whisker records (n = npoints) and allocates their pixels; the
// creator then sets boxes_on.
void point_display_set_boxes(PointDisplay* display, const PointBox* values);
void point_display_show_mean(PointDisplay* display);
// Negates all y values (axis 1) or all x values (other axes).
void point_display_mirror(PointDisplay* display, int axis);
void point_display_invalidate(PointDisplay* display);
void point_display_set_mode(PointDisplay* display, int mode);
void point_display_set_kind(PointDisplay* display, int kind);
void point_display_set_text_callback(PointDisplay* display, PointTextCallback callback);
void point_display_set_parent(PointDisplay* display, PointTextCallback callback);

void point_display_layout(PointDisplay* display);
void point_display_draw(PointDisplay* display);
// Index of the nearest inside point within 10 marker sizes (squared pixel
// distance), or -1.
int point_display_nearest(const PointDisplay* display, int x, int y);
// 1 and the record filled when a point lies under (x, y), else 0.
// left_down / right_down: the mouse buttons held.
int point_display_pick(PointDisplay* display, int x, int y, PointPick* pick, int left_down = 0,
                       int right_down = 0);
// Index of the inside point nearest to target along one axis within limit
// (squared distance), or -1.
int nearest_in_line(const int32_t* inside, const int32_t* coords, int n, int target, double limit);
// 1 and the pixel position of the point of other matching point index of
// display, else 0.
int point_display_match_link(PointDisplay* display, int index, const PointDisplay* other, int* x, int* y);

// The plot-object directory: pdsp_file.npoints, .pdsp and .fb.
int point_display_save(const char* directory, PointDisplay* display);
PointDisplay* point_display_load(const char* directory, SpectrumHeader* header, Region* region, int32_t* state);
// Builds "<directory>/<name>.<extension>" into path; with an open mode opens
// it (message "Error:\n Can't open  %s" on failure).
std::FILE* point_display_open_file(std::string& path, const char* directory, const char* name,
                                   const char* extension, const char* open_mode);

// The drawing operations point_display_draw uses; the screen and the plot
// device each have a set, and point_display_set_draw_ops replaces both (null
// restores them).
struct PointDrawOps {
    void (*set_colour)(int colour);
    void (*set_line_width)(int width);
    void (*set_line_style)(int dashed);
    void (*move_to)(int x, int y);
    void (*line_to)(int x, int y);
    void (*text)(const char* text, int x, int y);
    void (*fill_rect)(int x1, int y1, int x2, int y2);
    // code: a marker code (circles: 0 outline, -1 filled) at (x, y), size s.
    void (*marker)(int code, int x, int y, int s);
    int (*char_width)();
    int (*char_height)();
    int (*foreground)();
    int (*highlight)();
    int (*label_offset)();
};
void point_display_set_draw_ops(const PointDrawOps* ops);
