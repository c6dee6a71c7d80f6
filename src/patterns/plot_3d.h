#pragma once
// Plots of 3D spectra through the plot device: a 3D object with the header
// block of its cube, the names of the 3D peak display, and the automatic
// plots of the planes of a region of interest as a grid of contour plots,
// page after page.
//
// Device units, y upwards. PlotParams switches used: Axis options[4]
// ('y' scales and labels, 'n' the axis numbers only), Dashed negative
// options[10], Parameters options[12], box options[13] ('y' by default);
// paper format layout_b[1] (3 the large format).
#include <cstdint>
#include <ctime>
#include <span>
#include <string>

struct ContourColours;
struct ContourLevels;
struct CubeRegion;
struct GrRect;
struct Object3D;
struct PlotParams;
struct Region;
struct SpectrumHeader;
struct SubmatrixCache;
struct UserPeak;

inline constexpr int kPlotOptAxis = 4;
inline constexpr int kPlotOptDashed = 10;
inline constexpr int kPlotOptParameters = 12;
inline constexpr int kPlotOptBox = 13;

// The plot-device operations these plots use (relative to the plot
// origin), with the clock of the header block. The process uses the plot
// device of the display layer; tests put a recording double in place.
struct Plot3DDevice {
    void (*set_origin)(int x, int y);
    void (*move_to)(int x, int y);
    void (*line_to)(int x, int y);
    void (*polyline_closed)(int n, const int16_t* points);
    void (*text)(const char* text, int x, int y);
    void (*select_font)(int choice);  // 1 upright, 3 bold (plot_select_font)
    void (*set_char_height)(float height_cm);
    void (*set_line_width)(float width);
    void (*pen_solid)();
    void (*pen_dotted)();
    void (*flush)();
    int (*cm_to_dev_x)(float cm);
    int (*cm_to_dev_y)(float cm);
    // The printer document: 0 open (or already open), -1 not.
    int (*start_document)();
    void (*new_page)();
    void (*end_document)();
    int (*contour)(SpectrumHeader* header, const Region* region, int source, const int32_t* data, int rows,
                   int columns, const ContourLevels* levels, const ContourColours* colours, PlotParams* options);
    void (*peak_marks)(const Region* region, const GrRect* rect, std::span<const UserPeak> peaks);
    std::time_t (*now)();
};
// The operations in use, and a replacement (returns the one before).
const Plot3DDevice& plot_3d_device();
Plot3DDevice plot_3d_device_set(const Plot3DDevice& device);
// The plot device of the display layer and the system clock.
Plot3DDevice plot_3d_device_default();

// Plots the 3D object: with ask set, only after "Create 3D plot now (yes) ?"
// is answered yes; box pairs, level chains as closed polylines, axis
// numbers or scales and labels, then the header block.
void write_3d_plot_file(const PlotParams* params, const Object3D* object, const SpectrumHeader* cube, int ask);
// The title and, with Parameters 'y', corner marks and the parameter block
// of the cube and the object.
void plot_3d_header_block(const SpectrumHeader* cube, const PlotParams* params, const Object3D* object);
// The names of the 3D peak display: names[i - 1] at point i of the cloud,
// for i = n - 2 down to 1, relative to the rectangle's corner, upright and
// 0.14 cm high.
void plot_3d_peak_labels(const GrRect& rect, const Object3D* cloud, std::span<const std::string> names, int n);

// Choices of the automatic plane plots (settings "auto_plot_planes").
struct PlanePlotChoice {
    int32_t orientations[3] = {0, 0, 1};  // w1w2, w1w3, w2w3 planes
    int plot_type = 0;                    // 0 contours and peaks, 1 contours, 2 peaks
    int which = 0;                        // 0 all planes, 1 planes with peaks
};
// 1 when a plane is plotted.
int plane_qualifies(int which, int plot_type, int has_peaks);

// What the plane plots read.
struct PlanePlotSource {
    std::span<SpectrumHeader* const> stack;  // data sets of a pseudo 3D stack (may be empty)
    SpectrumHeader* cube = nullptr;
    const CubeRegion* region = nullptr;
    int fd = -1;                        // open data file, -1 compressed only
    SubmatrixCache* cache = nullptr;    // may be null
    std::span<int32_t> plane;           // one whole plane
    std::span<int32_t> read_buffer;     // the plane's region
};
// The grid of plane plots with the chosen planes, the plot parameters
// (restored afterwards), levels and colours. 0, or -1 when the document
// cannot be started, a buffer is short or a plane cannot be read (the
// document is ended with the pages made so far).
int plot_planes_pages(const PlanePlotSource& source, const PlanePlotChoice& choice, PlotParams* params,
                      const ContourLevels* levels, const ContourColours* colours);
// The plane-plot command: the choice form (from "auto_plot_planes"), the
// plot parameters of "morvena.planes" and their form, then the pages.
// options receives the five choices. 0, or -1 refused or cancelled.
int plot_planes_auto(std::span<SpectrumHeader* const> stack, SpectrumHeader* cube, const CubeRegion* region, int fd,
                     SubmatrixCache* cache, std::span<int32_t> plane, std::span<int32_t> read_buffer,
                     PlotParams* params, const ContourLevels* levels, const ContourColours* colours,
                     std::span<int32_t, 5> options);
