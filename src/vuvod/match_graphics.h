#pragma once
// The drawings of the match methods: the spectrum to test beside the
// mixture, bucketed spectra as bars, the bucket grid over a 2D display,
// small x-y plots of the pass scores, the topology of a 2D match, predicted
// signals as markers and labelled boxes around trace segments. All draw
// through the screen primitives (y up) inside a caller's rectangle and
// change no data.
#include <cstdint>
#include <span>

#include "data/shared_records.h"  // BucketParams

struct ContourLevels;
struct GrRect;
struct MatchRun;
struct PlotParams;
struct Region;
struct SpectrumHeader;
struct TraceView;
struct TopoTables;

// Colours of the drawings (palette indices of the named colours).
struct MatchColours {
    int red, yellow, cyan, dark_yellow, light_green, dark_grey, slate_grey, white;
};
MatchColours match_colours();

// The test spectrum (lower panel) and the mixture or prediction (upper),
// with the bucket bars of both when both outputs are given.
void draw_match_overlay(const SpectrumHeader* mixture, const SpectrumHeader* test, const GrRect* rect,
                        const BucketParams* mixture_buckets, const BucketParams* test_buckets,
                        TraceView* mixture_trace, TraceView* test_trace);
// The bucket values as bars (lower panel: lower; with upper, each panel gets
// half the height and the upper one shows upper) with their excluded ranges.
void draw_bucket_bars(const SpectrumHeader* mixture, const SpectrumHeader* test, const GrRect* rect,
                      const BucketParams* lower, const BucketParams* upper, float scale);
// The excluded point ranges of b as cyan boxes.
void draw_excluded_ranges(const SpectrumHeader* header, const GrRect* rect, const BucketParams* b);
// A curve (or bars) of n points; a range {0, 0} means the data's extremes.
void draw_xy_plot(const GrRect* rect, const float* x, const float* y, const float x_range[2], const float y_range[2],
                  int n, const char* title, const char* label, int colour, int axes, int bars);
// The bucket grid lines of b over the displayed region of a 2D data set and
// a red frame around the view.
void draw_bucket_grid(const SpectrumHeader* header, const Region* region, const GrRect* view, const BucketParams* b);
// One mark at the offsets (dx, dy) scaled by (sx, sy): shape 0 a filled
// rectangle, 1..3 filled circles of decreasing size, others nothing.
void draw_bucket_mark(const GrRect* rect, float sx, float sy, float dx, float dy, int w, int h, int colour, int shape);
// The drawings of one pass of the topological match.
void topo_draw_diagonal_profile(const TopoTables& t);
void topo_draw_topology(const TopoTables& t);
void topo_draw_assignment(const TopoTables& t);
// count predicted signals (shift, width, count triples) over a 1D display:
// plot_flag 1 through the plot device into plot_options' rectangle, 0 on the
// screen in rect (null: the whole drawing area).
void draw_signal_markers_in(const SpectrumHeader* header, const Region* region, const GrRect* rect,
                            PlotParams* plot_options, int count, const float* signals, int plot_flag);
// Boxes with labels around count point windows of a 1D trace, drawn into
// the pixmap slot (negative: the window) in colour.
void draw_labelled_regions(const TraceView* trace, const Region* region, const GrRect* rect, int pixmap, int colour,
                           const Region* windows, int count, const char* const* labels);

// The areas of the run's drawing rectangle (see match_draw_layout), each
// framed in the foreground colour. false without a rectangle.
struct MatchDrawLayout;
bool match_layout_framed(const MatchRun& run, MatchDrawLayout* layout);
// A block of rows x columns values (row-major, the first row at the
// bottom) as contour lines in area, framed: the levels given, or (null)
// chosen from the block with the header's stored levels first, in the
// default level colours; with a title, the title on the band at the
// area's top. A block larger than the plane cache is drawn reduced to fit
// it (each reduced cell keeps its strongest value). Without a plane cache,
// with fewer than 2 rows or columns or a short block nothing is drawn. The levels used, in *used when given. 0 or
// -1.
int match_draw_contours(const SpectrumHeader* header, std::span<const std::int32_t> block, int rows, int columns,
                        const GrRect* area, const char* title, const ContourLevels* levels = nullptr,
                        ContourLevels* used = nullptr);
// The region of a 2D data set (fd: its open data file, -1 for a compressed
// one) read and drawn as match_draw_contours draws a block. 0, or -1 when
// it cannot be read or drawn.
int match_draw_region_2d(const SpectrumHeader* header, int fd, const Region* region, const GrRect* area,
                         const char* title, ContourLevels* used = nullptr);
// The box of a strip (dark yellow) on the master's contour area: rows first_row ..
// last_row and columns first_col .. last_col of the shown region (1-based
// points of the master), clipped to the region.
void match_draw_strip_box(const Region* shown, int first_row, int last_row, int first_col, int last_col,
                          const GrRect* area);
// A 1D entry's points over region: its trace in the upper half of area
// with the ppm ruler below it, and its path on the title band. 0, or -1
// when the trace cannot be drawn.
int match_draw_entry(const SpectrumHeader* entry, std::span<const std::int32_t> points, const Region* region,
                     const GrRect* area, const GrRect* title);

// The engine's drawing slots in the areas of the run's layout: both
// bucketed outputs of a pass as bars under the traces (master left, entry
// right), one pass score in the score graph of the lower part, and the
// result text on its line.
void match_draw_pass_buckets(const MatchRun& run, const BucketParams& master, const BucketParams& entry);
void match_plot_pass_score(const MatchRun& run, int pass, double score, int kind);
void match_draw_result_text(const MatchRun& run, const char* text);

// Sets up the master's 1D trace in the upper part of the run's drawing area
// over the master's displayed region. 0, or -1 (no master or points).
int match_trace_master(const MatchRun& run, TraceView* trace, const GrRect* area);
