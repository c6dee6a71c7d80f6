#pragma once
// The commands of the "Patterns" menu: opening and saving pattern files,
// the pattern display options, choosing the patterns shown on the current
// object and deleting pool patterns. Handlers take (widget, the tool
// window's ShellRecord as client data, call data).
//
// GUI thread only.
#include <span>

#include "platform/win_types.h"

struct Pattern;

// "Open pattern file": reads a pattern file into the pool and lets the user
// choose the patterns shown on the current object (none: only the panel).
void open_pattern_file_cb(plat::Window widget, void* shell, void* call_data);
// "Save pattern file": writes all or chosen pool patterns to a file.
void save_pattern_file_cb(plat::Window widget, void* shell, void* call_data);
// "Set pattern display options": the viewer's options, copied to every 1D
// and 2D NMR object (each keeps its result-display flag).
void pattern_display_options_cb(plat::Window widget, void* shell, void* call_data);
// "Select patterns" / "Unselect patterns": the patterns of the current
// object.
void select_patterns_cb(plat::Window widget, void* shell, void* call_data);
void unselect_patterns_cb(plat::Window widget, void* shell, void* call_data);
// "Delete pattern": deletes chosen pool patterns; no object keeps showing
// one of them.
void delete_pattern_cb(plat::Window widget, void* shell, void* call_data);

// The output of a pattern save: the file name ("viewer_pat_write", default
// "pattern.txt"), the select flag ("write_selected", default 0; null: not
// asked) and the append flag ("patternfileappend", default 0) through the
// form "Save patterns to file"; the keys are saved after OK. 0, or -1 when
// cancelled.
int ask_pattern_output(std::span<char> file, int* select, int* append);

// Writes the patterns to the file: with append the file's patterns of the
// same name are replaced and the others kept; without it the file holds
// only these patterns afterwards. The new content replaces the old file
// only when it was written completely. 1 written, 0 not (the old file
// stays).
int pattern_file_write(Pattern* const* list, int n, const char* path, int append);
