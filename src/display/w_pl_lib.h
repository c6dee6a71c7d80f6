#pragma once
// Printer side of the plot device (see plot_common.h): opening a printer
// document, pages, text, pen and font.
#include "platform/print_device.h"
#include "platform/win_types.h"

// Selector 0: asks for the printer (plot_print_dialog) and opens a document
// named "Korvel plot" on it: page size from the printer's resolution, black,
// pen and brush re-created, the plot font made. 0, or -1 when the dialog was
// cancelled, gave no device or a document is open already. Any other
// selector does nothing and returns 0.
int plot_start_printer_document(int selector);

// The print set-up dialog (owner may be null), offering the printer chosen
// last; the chosen printer's device, or null on Cancel (or when the device
// cannot be made: the cause is shown).
plat::PrintDeviceHandle plot_print_dialog(plat::Window owner);

// Ends the current printer page; the next drawing goes to a new page.
void plot_new_page();

// When a device is open: ends the printer document (the file is complete),
// releases font and device and forgets pen, brush and font. Character
// size, font face and style, line width and style and the printer choice
// stay for the next plot. Nothing when no device is open.
void plot_end_document();

// Gives the open document up, whatever its device (printer, PostScript
// file, metafile): nothing is written and the device is closed as
// plot_end_document closes it. Nothing when no device is open.
void plot_abandon_document();

// Re-creates pen and brush with the current width, style and colour (dotted
// and dashed pens are one device unit wide) and selects them.
void plot_reset_pen();

// Draws text with its baseline-left corner at the absolute point (x, y).
void plot_text_at(const char* text, int x, int y);

// Re-creates the plot font: height plot_cm_to_dev_y(char height), the face
// given (then kept), else the one kept, else "Times New Roman"; weight and
// italic of the device. When it cannot be made "Cannot create plotfont" is
// shown and the fixed-pitch stock font is used.
void plot_create_font(const char* face);
