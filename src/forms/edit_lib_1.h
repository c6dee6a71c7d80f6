#pragma once
// Shared prompt helpers of the parameter forms: the yes/no question and the
// one-text, folder and file-name prompts. Each opens a modal form over the
// top-level window and returns the dialog's result (1 confirmed, 0
// cancelled) unless stated otherwise.
//
// Text destinations are bounded by their size, which every caller passes
// (kFormTextSize for text fields and kFormPathSize for file and folder fields
// are the conventional ones); a zero size asks nothing and returns 0.
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr std::size_t kFormTextSize = 127;
inline constexpr std::size_t kFormPathSize = 259;

// 1 for Yes, 0 for No; 0 at once, without asking, unless ui_mode is the
// interactive one. Pending events are processed after the answer.
int ask_yes_no(const char* question);

// Copies default_text into text_out (so that it is there also after Cancel),
// then shows the prompt (at most 8 lines) as labels, a separator and one
// field labelled "  " of width min(width, 60): a file-save field with filter
// when file_chooser is set, else a text field.
int ask_text_choices(const char* prompt, const char* title, const char* default_text, char* text_out, int width,
                     int file_chooser, const char* filter, std::size_t out_size);
int ask_text(const char* prompt, const char* title, const char* default_text, char* text_out, int width,
             std::size_t out_size);
int ask_text_choices_list(const char* prompt, const char* title, const char* default_text, char* text_out,
                          int width, const char* filter, std::size_t out_size);

// A folder field of width min(width, 60) labelled with the last line of the
// prompt; earlier lines (at most 8 in all) are labels above it.
int ask_line(char* folder, int width, const char* prompt, const char* title, std::size_t folder_size);

// The prompt as a label, "file name " as a file-save (writing set) or
// file-open field of width min(length, 60), and with exists_mode the choice
// "If file exists :" between "append" (0) and "overwrite" (1). length is the
// size of the name buffer.
int ask_output_file(const char* prompt, char* name, int length, int* exists_mode, int writing);

// --- table helpers ------------------------------------------------------------

struct DialogField;
class FormTable;

// Writes one label record (kind 4) per line of the null-ended list from
// table[start] on and, with add_blank, one more labelled "         " (nine
// blanks); stops where the table ends. Returns the number written.
int form_add_text_lines(std::span<DialogField> table, int start, const char* const* lines, int add_blank);
// The same, appended to a table under construction.
int form_add_text_lines(FormTable& table, const char* const* lines, int add_blank);

// Stops the program (exit code -1) with "DEVELOPPER, %s:\n%d items needed,
// but only %d items available" when needed >= capacity; returns otherwise.
void form_check_capacity(int capacity, int needed, const char* form_name);

// Wizard page marks around the dialog of a page: mode 1 marks the first
// page (< Back disabled), mode 3 the last (Finish); end sets the position
// back to middle and clears the first-page mark.
void form_wizard_page_begin(int page_mode);
void form_wizard_page_end();

// --- one-value prompts ----------------------------------------------------------

// The text line (a label, when given) and a radio group of the two choices
// on index (an index other than 0 and 1 is set to 0 first).
int ask_two_choices(const char* title, const char* text, const char* first, const char* second, int* index);
// One float field (width 9); title null: "enter a floating point number".
int ask_float(const char* label, float* value, const char* title);
// One double field (width 15) under the header text; empty title.
int ask_double(const char* header, double* value);
// The prompt (at most 8 lines) as labels, then one double field (width 15).
int ask_double_text(const char* prompt, const char* title, double* value);
// One long field (width 9) titled "enter an integer number".
int ask_int(const char* label, std::int32_t* value);
int ask_int_titled(const char* label, std::int32_t* value, const char* title);

// --- selection helpers ------------------------------------------------------------

inline constexpr int kSelectFilesMax = 6143;
inline constexpr int kSelectItemsMax = 8190;

// Modes of select_items and select_files_from_list.
inline constexpr int kSelectSeveral = 0;
inline constexpr int kSelectOne = 1024;
inline constexpr int kSelectCheckBoxes = 2048;
inline constexpr int kSelectOrdered = 4096;
inline constexpr int kSelectAll = 32768;  // select_files_from_list: every name, no list

// Asks for one file name (wildcards allowed), starting from the name
// remembered under key (the caller's text without a key); the answer lands
// in name (name_size bytes) and is remembered under the key. 1 when a name
// was chosen, 0 otherwise. filter: the chooser filter (may be null).
int ask_file_remembered(const char* prompt, const char* key, char* name, std::size_t name_size,
                        const char* filter);

// Asks for a file name or a wildcard pattern (start: start_pattern); a
// pattern is searched and the user chooses among the files found (mode as
// select_items, or kSelectAll). The names go one after the other into buffer
// (buffer_size bytes) and names (*count + 1 pointers) points at them, ended
// by null. *count: in the most to return (at most 6,143), out the number
// returned. 1 when names were returned, 0 otherwise (buffers untouched).
int select_files_from_list(char** names, char* buffer, std::size_t buffer_size, int* count, const char* prompt,
                           const char* title, const char* start_pattern, int mode, const char* filter);

// Lets the user choose among items[1..n] (flags[1..n] out, 0 not chosen):
// kSelectSeveral, kSelectOne and kSelectOrdered (flags[k] = 0-based index of
// the k-th chosen item) through the selection list, kSelectCheckBoxes as a
// form of check boxes starting from the flags. The number chosen (check
// boxes: the dialog result), 0 when cancelled or for any other mode.
int select_items(const char* title, const char* const* items, int* flags, int n, int mode);

// The selection list over the null-ended items; out gets one entry per item.
// The number selected, 0 when cancelled.
int select_list_va(const char* title, const char* const* items, int* out, int maximum);

// --- data-tree selection ------------------------------------------------------------

inline constexpr std::size_t kFileSelectField = 32;
inline constexpr std::size_t kFileSelectPath = 384;

// The per-user data-tree selection definition (session file "morvena.fdef").
struct FileSelectDefs {
    char root[kFileSelectField];              // default: the home directory
    char experiment[kFileSelectField];        // "*"
    char processing[kFileSelectField];        // "*"
    char processed_folder[kFileSelectField];  // "pdata"
    char data_folder[kFileSelectField];       // "data"
    char user[kFileSelectField];              // "guest"
    char type_folder[kFileSelectField];       // "nmr"
    char name[kFileSelectField];              // "*"
    char file_name[kFileSelectField];         // "2rr"
    char option1;                             // 'n'
    char option2;                             // 'n'
    char result_list_path[kFileSelectPath];   // session file morvena.dfile
    char error_list_path[kFileSelectPath];    // session file morvena.errf
    char definition_path[kFileSelectPath];    // session file morvena.fdef
};

// Fills the record when its file name is empty: cleared, the definition
// read, the defaults where that fails; then empty options become 'n' and
// the list paths are set.
void file_select_defs_load(FileSelectDefs* defs);
// Nine lines: root, data folder, user, type folder, name, experiment,
// processed folder, processing, file name. 0, or -1 when the file cannot be
// opened / written.
int file_select_defs_read(FileSelectDefs* defs);
int file_select_defs_save(const FileSelectDefs* defs);

// Data files chosen through the data-tree search started from the saved
// definition, which is rewritten with the search template as the user left
// it. Paths go into buffer (buffer_size bytes) and list (*count + 1
// pointers, ended by null). *count: in the most (at most 6,144), out the
// number chosen. 1 when files were chosen, 0 otherwise.
int data_tree_select_files(char** list, char* buffer, std::size_t buffer_size, int* count, int dims,
                           const char* title, const char* header);
