#pragma once
// Data panels: the windows beside a tool window that show many data sets as
// a grid of items, opened from panel files, file lists and sample-run
// protocols.
//
// Not part of this build yet: each call logs "not available in this build"
// once and answers its failure value (or does nothing); init_panels clears
// nothing, since no panel can be open.
//
// GUI thread only.
struct ShellRecord;
struct ViewerState;

// Clears the panel slots when a tool window starts.
void init_panels(void);
// Closes every open panel whose kind has a bit of mask (-1: all).
void close_panels_of_kind(int mask);
// Refreshes the open panels whose kind has a bit of mask (-1: all).
void refresh_panels(ViewerState* state, int mask);
// Marks the items of the open pattern panels that the current object shows.
void mark_panel_items_of_current_object(ViewerState* state);

// Shows the panel file path (null: asks for one). Panel id, or -1.
int load_panel_file(const char* path, ShellRecord* window);
// Shows the files in panels of at most 512 items, 8192 files in all. 0, or -1.
int show_files_in_panels(char** names, int count, ShellRecord* window);
// Opens the panels of a sample-run protocol (null: asks for one). 0, or -1.
int show_sample_run_panels(const char* protocol, ShellRecord* window);
// Shows a histogram file (".hist") as a data panel: the panel id, or -1.
int load_histogram_panel(const char* path, ShellRecord* window);
