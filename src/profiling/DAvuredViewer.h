#pragma once
// The metabolite-profiling tool: its start, the "Profile" menu with the
// Knowledge Base submenu, and the toolbar's result buttons.
#include "platform/win_types.h"

struct MenuEntry;
struct ToolButton;

// The tool window's start passed to the viewer start.
inline constexpr int kMvMenuIds[] = {1, 4, 8, 16, 8192, 0x1000000, 64, 0};
inline constexpr int kMvMenuPairs[] = {2,  1, 0x20000, 4, 8,    32,    1,    0x10000, 64, 128, 1,
                                       512, 1, 2048,    4096, 1,  8192, 16384, 1, 32768, 0};
inline constexpr int kMvShownGroups = 34;
inline constexpr int kMvAvailableGroups = 38;
inline constexpr char kMvButtonKey[] = "button_config_davured";
inline constexpr char kMvTitle[] = "Analytic Vantor";
inline constexpr char kMvViewerKey[] = "davured_viewer_config";
inline constexpr char kMvPatternKey[] = "davured_viewer_pattern_display";

// Starts the tool window; returns what the viewer start returns.
int mv_start_tool(int argc, char** argv);
// The file names the tool window accepts (null-ended).
const char* const* mv_accepted_files(void);
// The toolbar table (ended by a null label).
const ToolButton* mv_tool_buttons(void);

// --- menu-bar entries ---

// The entries of the "Profile" menu (ended by a null-label record).
MenuEntry* mv_profile_menu(void);

// --- commands ---

// "Profile": the profiling wizard and run (profiling/MvRun.h).
void mv_ProfileCB(plat::Window widget, void* window, void* call_data);
// Toolbar "result file ": the result text of the last run.
void mv_show_result_file(plat::Window widget, void* window, void* call_data);
// Toolbar "panel ": the result panels of the last run.
void mv_show_panel(plat::Window widget, void* window, void* call_data);
