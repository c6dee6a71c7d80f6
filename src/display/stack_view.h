#pragma once
// Interactive stacked view: a zoomed region of up to four 2D data sets, each
// in its own window as a stacked plot or a contour plot, moved and zoomed
// with the mouse and the keys while all windows follow; a contour overview
// of the first data set sits in the first window's upper left corner.
//
// GUI thread only.
#include <cstdint>
#include <span>

#include "toolkit/w_gr_lib.h"

struct SpectrumHeader;
struct Region;
struct ContourLevels;
struct ContourColours;
struct PlotParams;
struct SubmatrixCache;

inline constexpr int kStackViewMaxWindows = 4;
inline constexpr int kStackViewOverviewSize = 120;
inline constexpr int kStackViewDefaultStep = 16;
// Option bits of the first window's mode word.
inline constexpr int kStackViewAlignBit = 8;
inline constexpr int kStackViewOneBufferBit = 4;
inline constexpr int kStackViewStacked = 1;

inline constexpr const char kStackViewWholeRegion[] = "Select a region of interest first ('zoom')";
inline constexpr const char kStackViewNoCache[] = "Not enough memory, can't cache 2D";
inline constexpr const char kStackViewStepPrompt[] = "number of points to shift : ";

// One window of the view; everything is the caller's. rows and columns are
// set by the view to the displayed size of the region.
struct StackViewWindow {
    SpectrumHeader* header = nullptr;
    Region* region = nullptr;
    GrRect rect{};
    int fd = -1;                      // open data file
    ContourLevels* levels = nullptr;  // contour windows
    ContourColours* colours = nullptr;
    PlotParams* params = nullptr;     // restored at the end
    int mode = kStackViewStacked;     // 1 stacked plot, else contours (plus option bits)
    int rows = 0;
    int columns = 0;
};

// Event source, reader and forms of the view; replaceable by tests and by
// the caller (the forms belong to a higher layer: without them "s" and "l"
// do nothing).
struct StackViewOps {
    int (*wait_event)();
    int (*pointer_x)();
    int (*pointer_y)();
    int (*button1)();
    int (*button2)();
    int (*button3)();
    void (*wait_button3_up)();
    int (*read)(SpectrumHeader* header, const Region* region, int fd, std::span<int32_t> out,
                SubmatrixCache* cache);
    int (*ask_step)(const char* prompt, int32_t* value);  // 1 confirmed
    int (*edit_levels)(ContourLevels* levels, ContourColours* colours);  // 1 confirmed
};
// The default set: the layer's events, get_data_2d, no forms.
StackViewOps stack_view_default_ops();
// Installs a set; returns the one installed before.
StackViewOps stack_view_set_ops(const StackViewOps& ops);

// What the last view ended with, for callers and tests.
struct StackViewResult {
    int step = 0;
    int sign_mode = 0;       // stacked sign mode 1, 2 or 3
    int perspective = 0;
    int align = 0;
    double factors[kStackViewMaxWindows] = {};
    int reads = 0;           // region reads of all windows
};
const StackViewResult& stack_view_last_result();

// Runs the view over at most four windows (further ones are ignored) until
// the user leaves it; the windows' plot parameters are restored at the end.
// 0 after the view ran, 1 refused (whole data set), -1 bad arguments.
int stack_plot_interactive(std::span<StackViewWindow> windows);

// Waits in the overview box: 1 when a left click centred the region there
// (its size kept), 0 when the pointer left the box, else the key or event
// code that arrived first.
int region_center_on_click(const SpectrumHeader* header, Region* region, const GrRect* box);
// The region centred on the click at (dx, dy) of the box (offsets from its
// lower left corner).
void region_center_at(const SpectrumHeader* header, Region* region, const GrRect* box, int dx, int dy);
