#pragma once
// The 3D display of a region of a 3D spectrum: every plane of the display
// cube contoured into one Object3D together with its box and a ppm scale on
// each axis, and the command that recalculates and stores it.
//
// GUI thread only: the scan object and the tracer's capture switch are
// process-wide.
#include <cstdint>
#include <span>

struct ContourColours;
struct ContourLevels;
struct CubeRegion;
struct GrRect;
struct Object3D;
struct SpectrumHeader;

inline constexpr int kAxisScalePoints = 255;
inline constexpr int kAxisScaleLabels = 64;
inline constexpr int kAxisScaleText = 16;

// One axis scale in view units: x along the axis from 0 to the view width,
// y below the axis (negative).
struct AxisScale3D {
    std::int32_t point_count = 0;
    std::int32_t label_count = 0;
    float x[kAxisScalePoints] = {};
    float y[kAxisScalePoints] = {};
    float label_x[kAxisScaleLabels] = {};
    float label_y[kAxisScaleLabels] = {};
    char labels[kAxisScaleLabels][kAxisScaleText] = {};
};

// Metric modes of scale_3d_axis.
inline constexpr int kScaleMetricsPlot = 0;
inline constexpr int kScaleMetricsScreen = 1;

// The state of the scans: the scan object that receives them. Held in one
// record, used on the GUI thread only.
struct Scan3dContext;
Scan3dContext& scan_3d_context();
// The scan object (made on first use; null when memory is missing).
Object3D* scan_3d_object();

// The command: asks whether to recompute the display of region (unless the
// object holds the box only), loads the display cube when needed, runs the
// forms and the scan, copies the result into object and offers to store it.
// Answer no: an object of origin 1 may load the cube of its own region
// (load_anyway) and hand that region back.
void recalc_3d_for_region(SpectrumHeader* header, CubeRegion* region, Object3D* object, const GrRect& view,
                          std::span<std::int32_t> cube, int* loaded, int load_anyway, int fd, ContourLevels* levels);

// The 17 colours the level editor gets: 1-8 blue, 9-17 red.
void scan_3d_level_colours(ContourColours* colours);

// Scans the planes of the display cube (region's reduced sizes, w3 fastest)
// into object while the scan flag (the tracer's 3D capture switch) is set.
// draw: also draw on the screen in view. 0 complete with scales; 1 when the
// object overflowed (no scales); -1 arguments refused or tracer set-up
// failure.
int auto_scan_3d(const SpectrumHeader* header, const CubeRegion* region, const GrRect& view, Object3D* object,
                 std::span<const std::int32_t> cube, const ContourLevels* levels, int draw);

// Ticks and labels of one axis from value first (x = 0) to last (x = view
// width).
void scale_3d_axis(float first, float last, const GrRect& view, int metric_mode, int label_mode, int offset,
                   const char* name, AxisScale3D* scale);
// Appends a point (the count stops at 255; later points overwrite the last).
void axis_scale_add_point(AxisScale3D* scale, float x, float y);
// Appends the label of value (exponent e, label mode) at (x - cw, y); the
// count stops at 64 (later labels overwrite the last).
void axis_scale_add_label(AxisScale3D* scale, float value, int exponent, int label_mode, float x, float y, float cw);
// The text a label of value gets.
void axis_scale_label_text(float value, int exponent, int label_mode, char (&text)[kAxisScaleText]);

// Copies the scale's points and pairs (axis 1-3, view size) into the object
// when it has room. 1 added, 0 not.
int object3d_add_scale(Object3D* object, const AxisScale3D& scale, int axis, float size);
// Copies the scale's labels as label points with their texts. 1 added, 0 not.
int object3d_add_scale_labels(Object3D* object, const AxisScale3D& scale, int axis, float size);
