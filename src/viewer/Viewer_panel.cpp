#include "viewer/Viewer_panel.h"

#include "toolkit/unbuilt.h"

void init_panels(void) {}

void close_panels_of_kind(int) {}

void refresh_panels(ViewerState*, int) {}

void mark_panel_items_of_current_object(ViewerState*) {}

int load_panel_file(const char*, ShellRecord*) { return not_available_in_build("load_panel_file"); }

int show_files_in_panels(char**, int, ShellRecord*) { return not_available_in_build("show_files_in_panels"); }

int show_sample_run_panels(const char*, ShellRecord*) { return not_available_in_build("show_sample_run_panels"); }
int load_histogram_panel(const char*, ShellRecord*) { return not_available_in_build("load_histogram_panel"); }
