#pragma once
// Showing text files and text lists in the file browser, printing texts,
// installation documents and the PDF manuals.
//
// The display calls return at once when no window exists (ui_mode bit 8).
// GUI thread only.
#include "platform/win_types.h"

// The plot-device operations that printing uses, in plot units with y up.
// The display layer fills the table at start-up (text_print_register);
// while a slot is empty printing does nothing.
struct TextPrintDevice {
    // Asks for the printer and opens a document: 0, or -1 when cancelled.
    int (*start_printer_document)(int selector);
    int (*font_upright)();
    void (*reset_pen)();
    int (*cm_to_dev_x)(float cm);
    int (*cm_to_dev_y)(float cm);
    double (*char_height)();  // centimetres
    void (*new_page)();
    void (*text_at)(const char* text, int x, int y);
    void (*end_document)();
};
// Replaces the table and returns the one registered before.
TextPrintDevice text_print_device_register(const TextPrintDevice& device);
TextPrintDevice text_print_device_registered();

// Lines longer than this are continued on the next printed line.
inline constexpr int kPrintLineChars = 127;

// With help 1 the help file name of the installation, titled "MORVENA Help",
// else the path name titled "File Display"; owned by the top-level window,
// with "Print". line: selected line, -1 none.
void show_text_window(const char* name, int help, int line);
// "File Display" with "Print", without owner and "Save".
void display_text_file(const char* path, int line);
// "File Display", owned, with "Print" and "Save".
void browse_text_file(const char* path, int line);
// Writes each text and a line feed to the session file "mo_text_browse" and
// shows it. 0, or -1 when the file cannot be written.
int browse_text_list(const char* const* texts, int line);

// The browser's "Print": prints the whole text of the browser record.
void print_text_window_cb(plat::Window widget, void* record, void* call_data);
// Prints text as its own document on a printer the user chooses. 0, or -1
// when nothing was printed (cancelled, no device).
int print_text_string(const char* text);
// Prints a text file into the open plot document below y of the frame
// (x, y, width, height in device units); an unreadable file prints nothing.
void print_text_file(const char* path, int x, int y, int width, int height);

// Opens "<install>/docu/<name>" in the text editor (edit_text_file).
int open_docu_file(const char* name);
void show_release_letter(void);
void show_licence_text(void);
// The viewer's manual "viewer.pdf" / the manual name of the installation.
int open_viewer_manual(void);
int open_manual_pdf(const char* name);
// Hands a PDF file to the reader. 0, or -1 (missing file, failed reader,
// cancelled choice). Without a known reader the user is asked for one and
// the file is opened by the next request.
int start_pdf_reader(const char* path);
