#pragma once
// The plot device: the one process-wide output device of plots on paper
// (a printer document; metafiles and the clipboard join later), its record
// and the unit conversions of the plot code.
//
// Plot coordinates are integer device units with the origin in the bottom
// left corner of the drawing area and y pointing up; every operation turns
// y into the device's downward y as page_height - y.
#include <cstdint>

#include "platform/print_device.h"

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
