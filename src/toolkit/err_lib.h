#pragma once
// Messages, errors and the log.
//
// Every part of the program reports through these calls. The process-wide
// user-interface mode `ui_mode` decides where a text goes: 1 (interactive)
// message boxes and the tool window's status lines; 8 (no window, the
// default and batch mode) and 4 (quiet search) the log file "vexalog.txt"
// in the current directory and standard output.
//
// Functions that only report return 0; out_of_memory returns -1 so that
// callers can pass it on.

// 8 no window, 1 interactive, 4 quiet search. Set by the viewer core.
extern int ui_mode;

// Message table: entry 0 is the title, entries 1..15 are lines; the list of
// lines ends at the first empty (or null) entry.
inline constexpr int kMessageTableSize = 16;
using MessageTable = const char* [kMessageTableSize];

// Log prefixes (16 characters each).
inline constexpr const char kLogPrefixMsgInfo[] = "msg_info  :     ";
inline constexpr const char kLogPrefixDispError[] = "disp_error :    ";
inline constexpr const char kLogPrefixMorvenaInfo[] = "morvena_info :  ";

// --- information and warnings ---------------------------------------------

// Information text. Silent while worker loops run. Interactive: a warning box
// with the text's lines; otherwise a log entry and a line on standard output.
int msg_info(const char* text);

// Titled, numbered multi-line warning. Interactive: a warning box owned by the
// top-level window ("%s %d:" header when the title is not empty); otherwise
// the title and line 1 are logged as separate entries.
int disp_error(int code, const char* const* table);

// How many texts msg_info and disp_error have put out (a box or the log)
// since the start: a caller compares two counts to tell whether the steps it
// ran between them reported anything.
unsigned long messages_put_out();

// Fills entry 0 with title and entries 1..15 with "".
void init_message_lines(const char** table, const char* title);

// msg_info of "text\nfile name" (or of the text and
// "name of file appears to be not specified !" when the name is null/empty).
int file_error(const char* text, const char* file_name);

// msg_info("out of memory"); returns -1.
int out_of_memory();

// Short status text: the info line of the current tool window when
// interactive, else a log entry.
int morvena_info(const char* text);

// Interactive: empties the info line of the current tool window.
void clear_info_line();

// "Attention : <<   text  >>   " in the current tool window's message line
// (not in the quiet or windowless modes, not while workers run).
void show_attention(const char* text);

// Puts the saved message line back (under the same conditions).
void restore_message_line();

// Set the info line / message line of the current tool window, no mode test.
void set_info_line(const char* text);
void set_message_line(const char* text);
void put_message_line(const char* text);

// Message-line buffers (256 characters each).
inline constexpr int kMessageLineSize = 256;
// Copies the message-line buffer into the save buffer; returns the save buffer.
const char* save_message_line();
// Copies the save buffer back into the message-line buffer; returns it.
const char* restore_message_buffer();
// The message-line buffer.
const char* message_line_buffer();

// Where the interactive branch sends its texts: the warning box of disp_error,
// the info line and the message line. A null sink, or a null member, uses the
// toolkit's box and status lines. Used by tests and by hosts without windows.
struct MessageOutput {
    void (*warning_box)(const char* text);
    void (*info_line)(const char* text);
    void (*message_line)(const char* text);
};
void message_output_set(const MessageOutput* output);

// --- log --------------------------------------------------------------------

// Appends an entry (time line, then prefix and text) to "vexalog.txt" in the
// current directory. The file is opened on first use and kept open. Returns 0,
// or -1 when the log cannot be opened (the entry is dropped).
int log_message(const char* prefix, const char* text);

// Closes the log; the next entry opens "vexalog.txt" again in the then
// current directory.
void log_close();

// --- error families -----------------------------------------------------------

// "Can't continue :" / "Create <name> first".
int error_cant_continue(const char* name);

// Takes one pixel off each side of the shared drawing geometry's rectangle
// for its inner rectangle.
void set_inner_frame();

// Each fills a message table with its family's title and the lines of the
// code and calls disp_error with the code. A code without lines shows the
// title and code only.
int error_3d(int code);                                       // "3D ERROR"
int error_list(const char* context, int code);                // "LIST ERROR"
int error_io(int code, const char* file_name, int access);    // "I/O ERROR"
int error_process_file(int code);                             // "ERROR"
int error_window(int code);                                   // "WINDOW ERROR"
int error_dbase(int code);                                    // "DBASE ERROR"
