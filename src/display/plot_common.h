#pragma once
// The plot device: the one process-wide output device of plots on paper
// and in pictures (a printer document, an Enhanced Metafile file or one for
// the clipboard), its record, the unit conversions and the plot-side set of
// drawing operations.
//
// Plot coordinates are integer device units with the origin in the bottom
// left corner of the drawing area and y pointing up; every operation turns
// y into the device's downward y as page_height - y.
#include <cstdint>

#include "platform/print_device.h"
#include "toolkit/w_gr_lib.h"

struct PlotParams;

inline constexpr const char kPlotDocumentName[] = "Korvel plot";
inline constexpr const char kPlotDefaultFace[] = "Times New Roman";
inline constexpr const char kPlotFixedFace[] = "Courier New";
inline constexpr int kPlotFaceSize = 32;
inline constexpr int kPlotDefaultDpi = 300;  // without a printer, and for metafiles
inline constexpr double kPlotDefaultCharHeight = 0.35;  // cm
inline constexpr double kPlotDefaultCharWidth = 0.15;   // cm

// Messages of the plot device.
inline constexpr const char kPlotFontFailed[] = "Cannot create plotfont";
inline constexpr const char kPlotWriteFailed[] = "Cannot write the plot file";
inline constexpr const char kPlotPrinterFailed[] = "Cannot open the printer";
inline constexpr const char kPlotNoPrinterDc[] = "Cannot get DC for printing";
inline constexpr const char kPlotMetafileFailed[] = "Cannot create metafile";
inline constexpr const char kPlotClipboardOpenFailed[] = "Unable to open the Clipboard";
inline constexpr const char kPlotClipboardCopyFailed[] = "Unable to copy to clipboard";

// Points converted into device points per polyline or polygon call; longer
// polylines are drawn in joined pieces of at most this many points.
inline constexpr int kPlotPointBuffer = 16384;

struct PlotDevice {
    plat::PrintDeviceHandle dc;  // null while no device is open
    int32_t is_metafile = 0;     // 1 while a metafile is written, 0 for a printer
    int32_t page_width = 0;      // drawing area in device units
    int32_t page_height = 0;
    int32_t origin_x = 0;  // added by the relative operations
    int32_t origin_y = 0;
    int32_t palette = 0;   // no plot palette: the screen layer draws in true colour
    uint32_t colour = 0;   // 0x00RRGGBB of pen, brush and text; black after opening
    plat::PrintPen pen;    // current pen and solid brush
    plat::PrintBrush brush;
    int32_t pen_width = 0;   // device units
    int32_t line_style = 0;  // 0 solid, 1 dotted, 2 dashed
    plat::PrintFont font;
    char font_face[kPlotFaceSize] = {};  // "Times New Roman" when empty
    int32_t font_weight = 0;             // 400 (used when 0) or 700
    uint8_t font_italic = 0;
    double char_height = kPlotDefaultCharHeight;  // cm
    double char_width = kPlotDefaultCharWidth;
    plat::PrintSetup print_setup;  // the printer chosen last, offered again
};

// The process-wide plot device.
PlotDevice& plot_device();

// Centimetres to device units, truncated: resolution * cm / 2.54 with the
// open printer's pixels per inch along x (y), 300 while no printer is open
// or a metafile is written.
int plot_cm_to_dev_x(float cm);
int plot_cm_to_dev_y(float cm);

// The current plot character height in centimetres.
double plot_char_height();

// Kept for the plot routines that call it: leaves the device unchanged. 0.
int plot_font_upright();

// --- opening and closing --------------------------------------------------------------

// The same as plot_start_printer_document.
int plot_start_printer(int selector);
// Starts a printer document written to the PostScript file at path (mode
// "w": the file is made or replaced when the document ends; nothing is left
// at the path when it does not end): the resolution and paper of the
// printer chosen last, the document set up as plot_start_printer_document
// does. A printer document that is open and not yet ended (as the plot
// forms leave it) is given up for the file, its resolution and paper kept.
// 0; -1 without a path, for another mode or while a metafile is open; -2
// when the file cannot be made; -3 when the document cannot be started.
// Quiet: the caller tells the user.
int plot_start_printer(const PlotParams* params, const char* path, const char* mode);
// Creates an Enhanced Metafile at path (written to a temporary file in its
// folder, renamed into place by plot_close_metafile); rect becomes
// {10, 10, page_width, page_height}. 0, or -1 with "Cannot create metafile"
// (no device open, no file left) when it cannot be made or a device is open.
int plot_open_metafile(GrRect* rect, const char* path);
// The same for an in-memory metafile meant for the clipboard.
int plot_open_clipboard_metafile(GrRect* rect);
// Completes the metafile file and clears the device.
void plot_close_metafile();
// Gives the metafile up: the device is closed and nothing (neither the
// file nor its temporary) is left at the path.
void plot_abandon_metafile();
// Completes the in-memory metafile, puts it on the clipboard ("image/x-emf")
// and clears the device.
void plot_close_to_clipboard();
void plot_flush();

// --- units and geometry -------------------------------------------------------------------

int plot_default_dpi();
void plot_set_origin(int x, int y);
void plot_move_to(int x, int y);
void plot_line_to(int x, int y);
void plot_move_to_rel(int x, int y);
void plot_line_to_rel(int x, int y);
void plot_rect(int x0, int y0, int x1, int y1);
void plot_rect_rel(int x0, int y0, int x1, int y1);
void plot_fill_rect(int x0, int y0, int x1, int y1);
// Radius in centimetres.
void plot_circle(int x, int y, float radius_cm);
void plot_circle_rel(int x, int y, float radius_cm);
// Radius in device units.
void plot_circles(const int32_t* xs, const int32_t* ys, int n, int radius);
void plot_filled_circle(int x, int y, int radius);
void plot_filled_circles(const int32_t* xs, const int32_t* ys, int n, int radius);
// points: n (x, y) pairs, left unchanged.
void plot_polygon(int n, const int16_t* points, int fill);
void plot_fill_polygon(int n, int16_t* points);
void plot_polyline_closed_rel(int n, const int16_t* points);
void plot_polyline_rel(int n, const int16_t* points);

// --- pens -----------------------------------------------------------------------------------------

void plot_set_line_width(int n);
void plot_set_line_width_f(float width);
void plot_set_line_width_level(int level);
// 0 solid, 1 dotted, 2 dashed, any other value solid.
void plot_set_line_style(int style);
void plot_pen_solid();
void plot_pen_dotted();

// --- text and fonts -----------------------------------------------------------------------------

// Baseline-left corner at the relative point (x, y).
void plot_text(const char* text, int x, int y);
// At the current position, which moves past the text.
void plot_text_here(const char* text);
void plot_label(int ignored, int x, int y, const char* text);
// 0 "Courier New", 1 Times, 2 Times italic, 3 Times bold, 4 Times bold
// italic; other choices keep face and style. The font is made again.
void plot_select_font(int choice);
// Non-zero: that height and width height x 0.15 / 0.35; zero: 0.35 x 0.15.
void plot_set_char_height(float height_cm);
double plot_char_width();

// --- colours -------------------------------------------------------------------------------------

// Colour of pen, brush and text: the RGB of the plot colour id.
void plot_set_colour(int id);
// plot_set_colour with the screen layer's named black. 0.
int plot_text_colour_default();

// --- markers (half size s in device units, current pen) -----------------------------------

void plot_marker_triangle_up(int x, int y, int s);
void plot_marker_triangle_down(int x, int y, int s);
void plot_marker_diamond(int x, int y, int s);
void plot_marker_square(int x, int y, int s);
void plot_marker_plus(int x, int y, int s);
void plot_marker_cross(int x, int y, int s);
void plot_marker_asterisk(int x, int y, int s);

// --- kept for the plot routines that call them: the device stays unchanged ---------

int plot_font_bold();
int plot_font_normal();
int plot_font_italic();
int plot_set_char_height_in_plot(float height_cm);
void plot_text_mode_stub(int mode, const char* text);
void plot_fill_mode_stub(int value);

// The plot-side set of the drawing operations (the screen's is
// gr_screen_primitives()).
DrawPrimitives plot_draw_primitives();
