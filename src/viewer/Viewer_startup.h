#pragma once
// The tool window every tool runs in: its start (viewer_start, and the
// reduced data_viewer_start), the graphics preparation with the shared plane
// cache, the command-line sections that name what to load, and the main
// loop. Also the start-up registration of the services that lower layers
// reach through tables.
//
// GUI thread only.
#include <cstdint>
#include <vector>

#include "toolkit/registry.h"

class PlaneCacheBlock;
struct ShellRecord;
struct ToolButton;
struct ViewerState;

// kBuildDate: toolkit/registry.h.
inline constexpr const char kViewerTitleStem[] = "Vexa-Viewer";
inline constexpr const char kDefaultTitleStem[] = "MORVENA / VEXA viewer";
inline constexpr const char kViewerStateName[] = "VEXA_DEFAULT";
inline constexpr const char kDataViewerStateName[] = "VEXA_SOAP_SERVER";
inline constexpr const char kDefaultButtonKey[] = "viewer_button_config";
inline constexpr const char kDefaultViewerKey[] = "viewer_config";
inline constexpr const char kDefaultPatternKey[] = "viewer_pattern_display_options";
inline constexpr const char kDataViewerKey[] = "data_viewer_config";
inline constexpr const char kRecentFilesName[] = "viewer_last_files";
inline constexpr const char kMoleculeViewKey[] = "view_mol_opt";
inline constexpr const char kProcessorsUnusedKey[] = "viewer_processors_unused";
inline constexpr const char kSoapPortKey[] = "soap_server_port";
inline constexpr const char kSoapServerHost[] = "127.0.0.1";
inline constexpr int kSoapDefaultPort = 8083;
inline constexpr const char kStartHint[] = "click right mouse button to get basic infos";
inline constexpr const char kDdeFailedText[] =
    "Error:\nDDE communication between other programs\nand the viewer is not possible\n"
    "Check the manual (chapter 17) for details\n";

inline constexpr int kViewerWidth = 800;
inline constexpr int kViewerHeight = 620;
inline constexpr int kDataViewerWidth = 600;
inline constexpr int kDataViewerHeight = 400;
inline constexpr int kDefaultGroups = 30;     // Edit, Edit(Advanced), 3D Edit, Molecule
inline constexpr int kToolButtonGroup = 32;
inline constexpr int kRecentLineMax = 808;    // characters read of "viewer_last_files"
inline constexpr int kMaxSectionObjects = 256;
inline constexpr int kMaxPanelFiles = 8192;

// The general viewer's defaults.
extern const int kViewerMenuIds[];        // File, Config, Help; 0-ended
extern const int kViewerFileMenu[];       // 0-ended
extern const char* const kViewerAcceptedFiles[];  // null-ended

// Called once with the command line and the top-level shell after the window
// is complete.
using ViewerStartCallback = void (*)(int argc, char** argv, ShellRecord* shell);

// --- start ---------------------------------------------------------------------

// Opens the tool window, loads what the command line names and runs the main
// loop until the window is gone; then 0. -1 when the graphics layer, the root
// or the state cannot be set up. A zero or null argument takes its default.
int viewer_start(int argc, char** argv, const int* menu_ids, const int* file_menu, const ToolButton* tool_buttons,
                 int shown_groups, int available_groups, const char* button_key,
                 const char* const* accepted_files, void* tool_record, ViewerStartCallback start_callback,
                 const char* title, const char* viewer_key, const char* pattern_key);
// The data viewer's window (600 x 400, no command-line sections, no DDE, the
// SOAP server instead); title is the whole window title. 0 or -1 as above.
int data_viewer_start(int argc, char** argv, const char* title, ViewerStartCallback start_callback);
// Resets the graphics layer for a tool window (user-interface mode 1) and,
// with a block, makes it the shared plane cache. 0, or -1.
int viewer_graphics_init(int* argc, char** argv, PlaneCacheBlock* plane_cache);
// Empty hook after the main loop.
void viewer_end_hook(void);

// Where the data viewer's SOAP server listens: 127.0.0.1 and the setting
// "soap_server_port" (default 8083).
struct SoapEndpoint {
    const char* host;
    int port;
};
SoapEndpoint data_viewer_soap_endpoint(void);

// --- pieces of the start, each on the state ---------------------------------------

// The four recent-file labels: each its digit 1..4 followed by 24 blanks.
void preset_recent_file_labels(void);
const char* recent_file_label(int i);

// Button placement: reads the button-setting key "%d %d %d %d %d %d"
// (Edit, Edit(Advanced), 3D Edit, Molecule, tool buttons, ignored) into the
// state's placement words and shown-groups flags; without a readable key the
// standard groups follow shown_groups. The tool-button word then follows
// whether a tool-button table is given.
void read_button_placement(ViewerState* state, const char* key, int shown_groups, int has_tool_buttons);
// Copies the menu-id and File-menu lists (defaults for null) into the state
// and adds the menu ids of the groups placed as pull-down menus.
void set_menu_lists(ViewerState* state, const int* menu_ids, const int* file_menu);
// Reads the recent files from the session file "viewer_last_files".
void read_recent_files(ViewerState* state);
// Molecule view values from "view_mol_opt" (sixth and seventh of eight
// values; 0 and 5 without the key).
void read_molecule_view_values(ViewerState* state);
// After a service start: a real failure shows failure_text in a box; a
// service that is not part of this build (kNotAvailableInBuild) was logged
// by its start and shows nothing.
void report_service_start(int result, const char* failure_text);
// 1 for the tools that show the start-up hint in the attention line.
int tool_shows_start_hint(int tool);
// 1 when argument 1 asks for the version ("-v", "-V") and names no existing
// file or folder.
int version_requested(int argc, char** argv);

// --- command-line sections ----------------------------------------------------------

// What the sections of a word list name (words are not copied).
struct CommandLineSections {
    std::vector<char*> objects;      // one load, at most 256 names
    bool objects_section = false;    // an OBJECTS keyword was met
    std::vector<char*> panel_files;  // FILELIST: each one data panel file
    std::vector<char*> panel_names;  // PANEL: shown together
    std::vector<char*> protocols;    // KWEL: sample-run protocols
};
// Walks the words: OBJECTS, FILELIST, PANEL, KWEL and PIPE open a section
// that runs to the next END or to the end of the words. Keywords are whole
// words; null words match nothing and are never taken.
CommandLineSections command_line_sections_parse(int count, char* const* words);

// The calls the sections make; load_command_line_sections uses the real ones.
struct SectionCalls {
    void (*load_objects)(char** names, int count, ShellRecord* shell);
    int (*load_panel_file)(const char* path, ShellRecord* shell);
    int (*show_files_in_panels)(char** names, int count, ShellRecord* shell);
    int (*show_sample_run_panels)(const char* protocol, ShellRecord* shell);
    void (*redraw)(ShellRecord* shell);
};
// Loads what the sections of the words (without the program name) name,
// then redraws the window once. The number of data sets the window holds
// now beyond those it held before (0 when nothing was loaded).
int load_command_line_sections(int count, char** words, ShellRecord* shell);
// The start's own load of the command line's words (argument 1 on): the
// first word, when it is a name, is loaded and reported when it loads
// nothing; every later name outside a section is reported with
// kStartOneNameReason. When the first word is a tool option, every name
// after it is loaded (and reported when it loads nothing). Options ("-...")
// and section words are left alone.
inline constexpr const char kStartOneNameReason[] =
    "only the first name of the command line is loaded; OBJECTS ... END loads several";
void load_start_names(int count, char** words, ShellRecord* shell);
// The data viewer loads no names of its command line (words after the tool
// option): each is reported with kDataViewerNamesReason.
inline constexpr const char kDataViewerNamesReason[] =
    "the data viewer shows only what other programs send it";
void refuse_data_viewer_names(int count, char** words);
void load_command_line_sections_with(int count, char** words, ShellRecord* shell, const SectionCalls& calls);

// --- main loop ----------------------------------------------------------------------

// 1 while the viewer root still holds this shell and the shell its window.
int viewer_window_alive(ShellRecord* shell);
// Dispatches events (and runs the queued service requests between them)
// until the window is gone.
void viewer_main_loop(ShellRecord* shell);

// --- start-up registration ------------------------------------------------------------

// Fills the service tables through which lower layers reach higher ones:
// forms, display, patterns and the viewer's own slot (the preference folder
// of the current tool window). Called by main in every mode and by test
// fixtures.
void viewer_register_services(void);
// Installs the window operations the tool folders' commands and tool
// starts call (model_tool_window.h); part of viewer_register_services.
void tool_window_register(void);
// Fills the batch-command slots whose backends live in the viewer.
void viewer_batch_register(void);
