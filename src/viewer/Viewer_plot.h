#pragma once
// Plot, print and copy of a viewer window: viewer_plot opens the plot
// device, lets every object plot itself through its plot handler at its
// screen place mapped into the plot area, adds the overlays and legends and
// closes the device. The window's plot parameters are changed only while a
// plot runs and are put back on every way out.
//
// GUI thread only.
#include "platform/win_types.h"

struct PlotParams;
struct ShellRecord;
struct ViewerObject;

// Device codes of viewer_plot.
inline constexpr int kPlotToClipboard = 20;
inline constexpr int kPlotToPrinter = 21;
inline constexpr int kPlotToMetafileFile = 824;

// Plot-parameter file of the plots and the metafile-name setting; both are
// taken relative to the current folder.
inline constexpr const char kPlotParamsFile[] = "morvena.pdef";
inline constexpr const char kMetafileNameKey[] = "enhanced_meta_file";
inline constexpr const char kDefaultMetafileName[] = "vexa.emf";
inline constexpr const char kPropertiesOnPlotQuestion[] = "Put properties on plot ?";
inline constexpr int kStatisticsToolId = 11;

// Plots object `which` (kAllObjects: every object) of the window on the
// device. 0 after plotting; -1 when the window has no objects, a form or
// the print set-up was cancelled, or no device could be opened.
int viewer_plot(ShellRecord* window, int which, int device);

// The window's plot parameters with the rectangle of data set i mapped
// from its screen place into the parameters' rectangle (a data set without
// screen width takes the whole rectangle), both rulers 'n', no units; the
// plot origin goes to the rectangle's corner.
void plot_data_set_rect(ShellRecord* window, ViewerObject* object, PlotParams* out, int i);
// Plot colours and the object's line width level.
void plot_object_begin(ViewerObject* object);
// Legend line `line` (1 the top one) of the plot rectangle; a text longer
// than the room shows "..." and its tail.
void plot_text_line(const PlotParams* options, const char* text, int line);
// The label line (label mode 1 the label, 2 the path) and the second
// legend and Info lines of data set i, each only while it fits.
void plot_legend_label(ViewerObject* object, int i, const PlotParams* options);
void plot_legend_info(ViewerObject* object, int i, const PlotParams* options);
// Partial plots 1, plot output, portrait, no parameter block, no title.
void plot_params_for_picture(PlotParams* params);

// Plot handlers of the object kinds (the object's plot_handler).
void plot_object_1d(ShellRecord* window, ViewerObject* object, int output);
void plot_object_2d(ShellRecord* window, ViewerObject* object, int output);
void plot_object_lcms(ShellRecord* window, ViewerObject* object, int output);
void plot_object_3d(ShellRecord* window, ViewerObject* object, int output);
void plot_object_molecule(ShellRecord* window, ViewerObject* object, int output);

// Overlays of an object on the open plot.
void plot_object_ranges(ShellRecord* window, ViewerObject* object);
void plot_object_histogram_marks(ShellRecord* window, ViewerObject* object);
void plot_derived_object(ShellRecord* window, ViewerObject* object);

// File-menu and view-command handlers (client data: the window).
void print_cb(plat::Window widget, void* window, void* call_data);
void copy_to_clipboard_cb(plat::Window widget, void* window, void* call_data);
void write_metafile_cb(plat::Window widget, void* window, void* call_data);
