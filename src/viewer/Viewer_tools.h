#pragma once
// Tool objects: statistics plots and loading plots that tools compute and
// hand over as a display request, and point plots loaded from a plot-object
// directory.
//
// GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

struct ShellRecord;
struct ViewerObject;
struct ViewerState;
struct StatPlotRequest;
struct StatPlotData;
struct PointDisplay;

inline constexpr int32_t kOriginToolObject = 256;
inline constexpr int32_t kOriginExternalObject = 16384;
inline constexpr int32_t kToolHeaderVersion = 4719;

// Creates the object the request asks for (through the viewer's input mode),
// its data set and its point display or 1D trace, lays the window out and
// installs the handlers. The new object, or null. The request's point
// arrays and labels are moved into the display; the caller frees the request.
ViewerObject* create_tool_object(StatPlotRequest* request);
// Fills the statistics-plot data set of object from the request.
void init_stat_plot_header(ViewerState* state, ViewerObject* object, StatPlotData* data,
                           StatPlotRequest* request);
// Fills data set 0 of object with a 1D trace of the values (the loading plot).
int create_line_object(ViewerState* state, ViewerObject* object, const std::string& description,
                       const std::string& data_title, const std::string& text_6, double bound_1,
                       double bound_2, const std::vector<double>& values);
// Reduces each axis whose range exceeds 2^30 millionths by powers of ten,
// dividing that axis' values and resetting header's axis. Returns the y
// exponent (the x exponent through x_exponent when given).
int normalise_point_axes(PointDisplay* display, double x_min, double x_max, double y_min, double y_max,
                         int* x_exponent = nullptr);
// Draw handler of point-plot objects.
void draw_point_plot(ShellRecord* shell, ViewerObject* object, int output);
// Loads a plot-object directory as a new statistics-plot object. The object,
// or null.
ViewerObject* create_external_object(const char* directory, ShellRecord* shell);
// Stores a copy of text in field: null leaves the field, "" clears it.
void replace_heap_string(std::string& field, const char* text);
// Plot handler of point-plot objects.
void draw_stat_plot_object(ShellRecord* shell, ViewerObject* object, int output);
// Summary handler of point plots loaded from a directory.
void external_object_info(void* file, ViewerObject* object, int index);
