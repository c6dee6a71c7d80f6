#pragma once
// Inside the window-system layer: the drawing device behind PrintDevice.
// The PDF printer and the metafile writer derive from it. Not for callers
// outside src/platform.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/print_device.h"

class FileReplacement;

namespace plat {

class PrintDevice {
public:
    virtual ~PrintDevice() = default;

    virtual int cap(DeviceCap cap) const = 0;
    virtual const PrintSetup& setup_of() const = 0;

    virtual int document_start(std::string_view name) = 0;
    virtual int page_end() = 0;
    virtual int document_end(std::string* error) = 0;

    // Called after the state below changed.
    virtual void pen_selected() {}
    virtual void brush_selected() {}
    virtual void text_colour_selected() {}
    virtual void font_selected(const PrintFont& font) = 0;

    virtual void move_to(int x, int y) {
        cx = x;
        cy = y;
    }
    virtual void line_to(int x, int y) = 0;
    // Text with its baseline-left corner at (x, y); the position moves past it.
    virtual void text(int x, int y, std::string_view text) = 0;
    virtual void polyline(std::span<const DevicePoint> points) = 0;
    virtual void polygon(std::span<const DevicePoint> points) = 0;
    virtual void ellipse(int x0, int y0, int x1, int y1, bool filled) = 0;
    virtual void rectangle(int x0, int y0, int x1, int y1) = 0;

    PrintPen pen;
    PrintBrush brush;
    uint32_t text_rgb = 0;
    double cx = 0.0, cy = 0.0;
};

// Latin-1 bytes up to the first NUL.
std::string_view print_text_until_nul(std::string_view text);

// The journal of print_journal(), for the devices that record into it.
PrintJournal& print_journal_edit();
// Records a text drawn on page in the journal.
void print_journal_text(int page, int x, int y, std::string_view bytes, const PrintFontSpec& font, uint32_t rgb);

// Opens the temporary file of a printer document for setup into
// replacement: false (error says why) when the file name is empty, the
// resolution is outside the range or the file cannot be made.
bool print_document_file_open(const PrintSetup& setup, FileReplacement* replacement, std::string* error);

// The capabilities of a printer of setup.
int print_setup_cap(const PrintSetup& setup, DeviceCap cap);

// The dash pattern of a pen style at a resolution into dashes (on, off in
// device units): 2 entries for dotted and dashed pens, 0 for solid ones.
int print_pen_dashes(PenStyle style, int dpi, double dashes[2]);

// The em size (the size a font is scaled to) that gives a valid font its
// cell height; 0 for an invalid font.
double print_font_em(const PrintFont& font);

}  // namespace plat
