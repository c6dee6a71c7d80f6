#pragma once
// Shared prompt helpers of the parameter forms: the yes/no question and the
// one-text, folder and file-name prompts. Each opens a modal form over the
// top-level window and returns the dialog's result (1 confirmed, 0
// cancelled) unless stated otherwise.
//
// Text destinations are bounded by their size: the size arguments default
// (0) to the conventional buffer sizes, kFormTextSize for text fields and
// kFormPathSize for file and folder fields.
#include <cstddef>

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
                     int file_chooser, const char* filter, std::size_t out_size = 0);
int ask_text(const char* prompt, const char* title, const char* default_text, char* text_out, int width,
             std::size_t out_size = 0);
int ask_text_choices_list(const char* prompt, const char* title, const char* default_text, char* text_out,
                          int width, const char* filter, std::size_t out_size = 0);

// A folder field of width min(width, 60) labelled with the last line of the
// prompt; earlier lines (at most 8 in all) are labels above it.
int ask_line(char* folder, int width, const char* prompt, const char* title, std::size_t folder_size = 0);

// The prompt as a label, "file name " as a file-save (writing set) or
// file-open field of width min(length, 60), and with exists_mode the choice
// "If file exists :" between "append" (0) and "overwrite" (1). length is the
// size of the name buffer.
int ask_output_file(const char* prompt, char* name, int length, int* exists_mode, int writing);
