#pragma once
// Printer devices of the window-system layer.
//
// A printer is a PDF file with a resolution and a paper size (PrintSetup,
// chosen in the print set-up dialog of print_setup.h). A device draws in
// device units, which are pixels at the chosen resolution, with the origin
// in the top left corner of the page and y pointing down; the whole page is
// printable. A document is written to a temporary file beside the chosen
// file and renamed over it when the document ends, so an unfinished or
// failed document never leaves a half-written file under the chosen name.
//
// Pens, brushes and fonts are made without a device and selected into one;
// a device keeps its own copy of what is selected. Font faces are matched
// through fontconfig ("Times New Roman" and "Courier New" resolve to
// metric-compatible faces when those are installed).
//
// Text is Latin-1 bytes. Every document opened is recorded (print_journal())
// for the tests: pages, texts and where they were drawn.
//
// GUI thread only.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pen_style.h"

namespace plat {

// --- printer choice -------------------------------------------------------------------

enum class PaperKind : int { A4 = 0, Letter = 1, Legal = 2, A3 = 3, A5 = 4 };

struct PaperSize {
    PaperKind kind;
    const char* name;  // "A4"
    double width_mm;
    double height_mm;
};

// The paper sizes the set-up dialog offers, in its order.
const std::vector<PaperSize>& paper_sizes();
// The size of kind (A4 for a value outside the table).
const PaperSize& paper_size(PaperKind kind);

// Resolutions (dots per inch) the set-up dialog offers; a device takes any
// resolution from kPrintDpiMin to kPrintDpiMax.
inline constexpr int kPrintDpiMin = 50;
inline constexpr int kPrintDpiMax = 2400;
const std::vector<int>& print_resolutions();

// What the print set-up dialog chooses: the PDF file, its resolution and
// its paper. Kept by the caller from one print to the next.
struct PrintSetup {
    std::string file;  // absolute path of the PDF file to write
    int dpi = 300;
    PaperKind paper = PaperKind::A4;
};

// Page size in device units (pixels at setup.dpi, rounded to the nearest).
int print_page_pixels_x(const PrintSetup& setup);
int print_page_pixels_y(const PrintSetup& setup);

// --- drawing objects -----------------------------------------------------------------------

// width 0 draws lines one device unit wide.
struct PrintPen {
    int width = 0;
    PenStyle style = PenStyle::Solid;
    uint32_t rgb = 0;  // 0x00RRGGBB
};

struct PrintBrush {
    uint32_t rgb = 0;
};

struct PrintFontSpec {
    std::string face;  // face name; empty: the fontconfig default face
    int height = 0;    // cell height (ascent + descent) in device units; < 1 taken as 1
    int weight = 400;  // 400 normal, 700 bold
    bool italic = false;
    bool stock_fixed = false;  // the layer's fixed-pitch stock font
};

// A font made from a face name; move-only.
class PrintFont {
public:
    PrintFont();
    ~PrintFont();
    PrintFont(PrintFont&&) noexcept;
    PrintFont& operator=(PrintFont&&) noexcept;
    PrintFont(const PrintFont&) = delete;
    PrintFont& operator=(const PrintFont&) = delete;

    // False for a default-constructed or failed font.
    bool valid() const;
    // What it was made from.
    const PrintFontSpec& spec() const;

    struct Impl;
    Impl* impl() const { return impl_.get(); }

private:
    friend PrintFont print_font_create(const PrintFontSpec& spec, std::string* error);
    friend PrintFont print_font_stock_fixed(int height);
    std::unique_ptr<Impl> impl_;
};

// Makes the font; an invalid font (error, when given, says why) when the
// face cannot be had.
PrintFont print_font_create(const PrintFontSpec& spec, std::string* error = nullptr);
// The fixed-pitch stock font of the layer at a cell height.
PrintFont print_font_stock_fixed(int height);
// Advance widths of the Latin-1 characters 0..255 in device units at the
// font's height (empty for an invalid font).
std::vector<int> print_font_advances(const PrintFont& font);

// --- devices ----------------------------------------------------------------------------------
//
// A device is a PDF printer (print_device_open) or a metafile
// (metafile_writer.h); both take every operation below.

struct DevicePoint {
    int32_t x;
    int32_t y;
};

class PrintDevice;
struct PrintDeviceDeleter {
    void operator()(PrintDevice* device) const;
};
// Releasing a device whose document has not ended discards the document.
using PrintDeviceHandle = std::unique_ptr<PrintDevice, PrintDeviceDeleter>;

// A device for the printer of setup (its file is not touched until the
// document ends); null when the resolution is outside the range, the file
// name is empty or the temporary file cannot be made (error says why).
PrintDeviceHandle print_device_open(const PrintSetup& setup, std::string* error = nullptr);

enum class DeviceCap : int {
    ResolutionX = 0,  // device units per inch
    ResolutionY = 1,
    PageWidth = 2,   // printable width in device units
    PageHeight = 3,  // printable height
};
// 0 for a null device.
int print_device_cap(const PrintDevice* device, DeviceCap cap);
const PrintSetup& print_device_setup(const PrintDevice& device);

// Starts the document (name: its title); 0, or -1 when already started.
int print_document_start(PrintDevice* device, std::string_view name);
// Ends the current page; the next drawing goes to a new page. 0 or -1.
int print_page_end(PrintDevice* device);
// Ends the document: the PDF is complete under the chosen name. 0, or -1
// with error set (the chosen file is then unchanged).
int print_document_end(PrintDevice* device, std::string* error = nullptr);

// Selection; the device keeps a copy of pen and brush and its own
// reference to the font.
void print_select_pen(PrintDevice* device, const PrintPen& pen);
void print_select_brush(PrintDevice* device, const PrintBrush& brush);
void print_select_font(PrintDevice* device, const PrintFont& font);
void print_text_colour_set(PrintDevice* device, uint32_t rgb);
PrintPen print_device_pen(const PrintDevice* device);
PrintBrush print_device_brush(const PrintDevice* device);

// Drawing in device units, y pointing down. The current position is where
// print_move_to, print_line_to and print_text leave it.
void print_move_to(PrintDevice* device, int x, int y);
void print_line_to(PrintDevice* device, int x, int y);
// Text with its baseline-left corner at (x, y) in the selected font and the
// text colour, transparent background; the current position moves past it.
void print_text(PrintDevice* device, int x, int y, std::string_view text);
// Text at the current position (baseline); the position moves past it.
void print_text_here(PrintDevice* device, std::string_view text);
// Current position in device units (rounded).
void print_current_position(const PrintDevice* device, int& x, int& y);
// Open polyline through the points with the pen; the current position is
// unchanged. Nothing for fewer than 2 points.
void print_polyline(PrintDevice* device, std::span<const DevicePoint> points);
// Polygon filled with the brush (alternate rule) and outlined with the pen.
void print_polygon(PrintDevice* device, std::span<const DevicePoint> points);
// Ellipse in the box (x0, y0)-(x1, y1), outlined with the pen and, when
// filled, filled with the brush.
void print_ellipse(PrintDevice* device, int x0, int y0, int x1, int y1, bool filled);
// Rectangle (x0, y0)-(x1, y1) filled with the brush and outlined with the pen.
void print_rectangle(PrintDevice* device, int x0, int y0, int x1, int y1);

// --- default printer -----------------------------------------------------------------------------

// Resolution of the layer's default printer (the PDF printer at 300 dots
// per inch), 0 while the layer is set to have none.
int print_default_printer_dpi();
// Tests: whether the layer has a default printer (it has by default).
void print_default_printer_set_available(bool available);
// Pixels per inch of the screen (a memory device compatible with it).
inline constexpr int kScreenDpi = 96;

// --- journal -------------------------------------------------------------------------------------

struct PrintJournalText {
    int page = 0;  // 0-based
    int x = 0;     // device units, y pointing down
    int y = 0;
    std::string text;
    std::string face;  // face name of the selected font
    int height = 0;    // its cell height
    uint32_t rgb = 0;
};

// The document of the device opened last.
struct PrintJournal {
    PrintSetup setup;
    std::string title;
    bool started = false;
    bool ended = false;  // print_document_end succeeded
    int pages = 0;       // pages in the finished file
    std::vector<PrintJournalText> texts;
};
const PrintJournal& print_journal();
void print_journal_reset();

}  // namespace plat
