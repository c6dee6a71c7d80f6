#pragma once
// Program entry and choice of tool, and the loader through which every tool
// puts data into its window.
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/model_window.h"

struct ShellRecord;
struct SpectrumHeader;

// The program's own entry: checks the start options, runs the batch command
// mode or starts the tool that argument 1 names. Returns the process exit
// code: 0 after the usage text, 1 when the display cannot be opened, 1 with
// "<tool>: not available in this build" on standard error when the chosen
// tool or mode is not part of this build, else what its start returns.
int viewer_main(int argc, char** argv);

// set_tool_id, tool_id: viewer/model/Viewer_manager.h.

// A tool option: the argument (argument 1) need only contain one of its
// texts. Exactly one of start and start_mode is set; start_mode gets mode.
struct ToolOption {
    const char* option;
    const char* long_option;  // accepted longer spelling, or null
    int tool;
    const char* app_name;
    int (*start)(int argc, char** argv);
    int (*start_mode)(int argc, char** argv, int mode);
    int mode;
};

// The tool options in the order they are tested; the first match wins.
// Null when the argument names no tool (also for a null argument and for one
// that names an existing file or folder).
const ToolOption* tool_option_find(const char* argument);

// The calls viewer_main makes; viewer_main_with takes them from its caller.
struct EntryCalls {
    int (*open_display)(void);                // before any window: 0, or -1 (reported)
    int (*run_batch)(int argc, char** argv);  // the batch command interpreter
    int (*start_tool)(const ToolOption& tool, int argc, char** argv);
    int (*start_viewer)(int argc, char** argv);  // the general viewer, every default
};
// Name of the batch command mode in the "not available" line.
inline constexpr const char kBatchModeName[] = "command mode";
int viewer_main_with(int argc, char** argv, const EntryCalls& calls);

// --- loader -----------------------------------------------------------------------

// MsScanRef, LoadOptions: viewer/model/model_redraw.h (code below the
// viewer loads through model_load_objects there).

// Loads the names (null: asks through the data selection) into the window
// by its input mode and sets the new data sets up for display; it never
// redraws. A null entry among the names taken loads nothing. Names whose
// companion suffix is removed are rewritten in place. More declarations in
// viewer/Viewer_loader.h.
void load_objects(char** names, int count, char** origin_texts, int select_flags, int data_kind, int dim_mask,
                  int origin, int relayout, ShellRecord* window, const MsScanRef* scan_ref,
                  const LoadOptions* options);
