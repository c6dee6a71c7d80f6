#pragma once
// Data panels: the windows beside a tool window that show many data sets as
// a grid of items (one rack panel each), opened from panel files, file lists,
// sample-run protocols and tool results. This module keeps the table of open
// panels, the panel settings, the general panel constructor, the default
// click handler that loads marked items and the refresh that keeps the item
// marks in step with the loaded data sets.
//
// GUI thread only; the slot table has no lock.
#include <cstdint>
#include <vector>

#include "vuvod/SampleRack.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_window.h"

struct ShellRecord;
struct ViewerState;

// --- panel table -------------------------------------------------------------------

inline constexpr int kPanelSlots = 16;
inline constexpr int kPanelMaxItems = 512;

// The panel kinds (PanelKind): viewer/model/model_window.h.

struct PanelSlot {
    RackContainer* panel = nullptr;  // null: free
    int32_t kind = 0;
    int32_t id = 0;
};
extern PanelSlot panel_slots[kPanelSlots];

// The id counter: incremented before each use; at 2147483647 it is first
// reset to 0.
extern int32_t next_panel_id;
int32_t take_panel_id(void);

// The default title of a kind ("Data panel" for unknown kinds).
const char* panel_kind_name(int kind);

// --- match-panel records (one per slot) -------------------------------------------------

struct MatchPanelRecord {
    std::vector<MatchRunPtr> runs;      // master panel: one per master; result panel: its own clone
    std::vector<const void*> extras;    // per master: popup table of its object, null none
    float threshold_green = 0.75f;
    float threshold_red = 0.5f;
    int32_t count = 0;
    int32_t sort = 0;
    int32_t keep_count = 0;             // top-ranked results kept, 0 no limit
    float keep_threshold = 0.0f;        // minimum value kept, 0 none
    std::vector<std::string> names;     // master paths; result panel: its master's path
};
extern MatchPanelRecord match_panel_records[kPanelSlots];

// --- settings ---------------------------------------------------------------------------

// Stored under "panel_settings" as "%d %d %d %d %d" in this order.
struct PanelSettings {
    int32_t rows = 8;          // 1 .. 100
    int32_t columns = 12;      // 1 .. 100
    int32_t item_size = 1;     // 0 small, 1 medium, 2 large
    int32_t info_display = 1;  // 0 names, 1 short names, 2 title
    int32_t labels = 0;        // 0 numbers down, letters across; 1 the other way
};
extern PanelSettings panel_settings;
inline constexpr const char kPanelSettingsKey[] = "panel_settings";

// --- lifecycle -----------------------------------------------------------------------

// Clears the panel slots, the match-panel records and the id counter when a
// tool window starts, then loads the settings.
void init_panels(void);
void load_panel_settings(void);
// Config menu "Data panel": the form "Set panel properties" on the five
// values; confirmed: applied to the open panels and saved.
void edit_panel_settings(void);
// Menu handler form of edit_panel_settings (window, shell, argument).
void edit_panel_settings_cb(plat::Window widget, void* shell, void* call_data);
// Sets the info display of every rack of the open panels of kinds 1, 2,
// 16, 64 and 128.
void apply_panel_info_display(void);

// --- building -----------------------------------------------------------------------

// The arguments of build_panel; lists may be null (indexed by item).
struct PanelBuild {
    int kind = kPanelData;
    const char* title = nullptr;          // null: the kind's default title
    ShellRecord* window = nullptr;        // the viewer window
    RackSelectCallback click = nullptr;   // null: panel_default_click
    RackCloseCallback close = nullptr;    // null: free_panel
    int selection_limit = 0;              // not above 0: 256
    int columns = 0;                      // 0: default columns
    int rows = 0;                         // 0: count / columns + 1
    const char* const* row_labels = nullptr;
    const char* const* column_labels = nullptr;
    int count = 0;
    const char* const* names = nullptr;
    const char* const* second_names = nullptr;
    const char* const* third_names = nullptr;
    const char* const* item_labels = nullptr;
    const char* const* infos = nullptr;
    const char* const* short_texts = nullptr;
    int colour_count = 0;
    const int* const* colour_lists = nullptr;  // colour_lists[i][j]
    const int* single_colours = nullptr;
    const int32_t* flags = nullptr;
    const float* values = nullptr;
    const int* row_codes = nullptr;
    const int* column_codes = nullptr;
    RackUpdateCallback update = nullptr;
    const char* update_label = nullptr;
    const char* source_path = nullptr;
    const char* result_label = nullptr;
};
// Turns the lists into a panel. Its id, or -1.
int build_panel(const PanelBuild& request);
// build_panel with the default callbacks, selection limit 256, no row or
// column labels, no single colours and the result label "Result".
int show_result_panel(const char* const* names, int count, const char* const* second_names,
                      const char* const* third_names, const char* const* infos, const int* const* colour_lists,
                      const char* const* item_labels, const char* const* short_texts, const int32_t* flags,
                      const float* values, const int* row_codes, const int* column_codes, ShellRecord* window,
                      int columns, int rows, int kind, int colour_count, const char* title,
                      RackUpdateCallback update, const char* update_label, const char* source_path);
// A kind-8 panel of the compound names, colour_count grey slots per item,
// no click callback. Its id, or -1 (no compounds).
int show_compound_result_panel(ShellRecord* window, const std::vector<std::string>& compounds, int colour_count);

// Colour index of a verification result code: 0 red, 1 green, 3 blue,
// 4 white, 5 black, any other yellow.
int result_code_color(int code);

// --- closing and finding ----------------------------------------------------------------

// The default close callback: frees the item texts, closes the window and
// frees the slot.
void free_panel(RackContainer* container);
// Closes the panel with that id; no such panel: nothing.
void close_panel(int id);
// Closes every open panel whose kind has a bit of mask (-1: all).
void close_panels_of_kind(int mask);
int panel_of_kind_open(int mask);
int panel_with_path_open(const char* path);
RackContainer* panel_by_id(int id);
int panel_slot_by_id(int id);
int panel_id_of(const RackContainer* container);
// Gives the panel of old_id the id new_id. Its slot, or -1.
int set_panel_id(int old_id, int new_id);
// The lowest free slot, -1 when none.
int find_free_panel_slot(void);

// --- callbacks ----------------------------------------------------------------------

void set_panel_owner(RackCloseCallback close, int id);
void set_panel_callback(RackSelectCallback callback, int id);
void set_panel_callback_by_kind(RackSelectCallback callback, int kind);
void set_panel_callback_2(RackSelectCallback callback, int id);

// --- items ---------------------------------------------------------------------------

// Colour slot of an item; -1 when there is no such panel or item.
int panel_item_value(int id, int item, int slot);
int set_panel_item_color(int id, int colour, int item, int slot);
// values[item][slot]; only_slot >= 0: that slot only. 0, or -1.
int set_panel_item_values(int id, const int* const* values, int count, int slots, int only_slot,
                          const int* column_codes, const int* row_codes);
// texts[slot] into each of the first count items. 0, or -1.
int set_panel_item_texts(int id, const char* const* texts, int count, int slots, int only_slot);
int set_panel_item_info(int id, int item, const char* text);
// First item whose name equals name exactly; -1 when none or no panel.
int panel_item_index(int id, const char* name);

// --- clicks and refresh -------------------------------------------------------------

// The default click callback: loads the marked items into the owner window.
void panel_default_click(SampleRack* rack, RackPosition* position);
// Marks the items of the open panels (mask -1: all kinds) that show loaded
// data sets.
void refresh_panels(ViewerState* state, int mask);
// The refresh callback of every panel made by build_panel.
void refresh_all_panels_callback(SampleRack* first_rack);
// 1 when a data set's name contains name, or name is empty; 0 for null.
int data_set_loaded(ViewerState* state, const char* name);
// Clears every mark and the current item of the panels of kind.
void clear_marks_of_kind(int kind);
// Marks the items of the open pattern panels that the current object shows.
void mark_panel_items_of_current_object(ViewerState* state);
// Kind-8 panels: items whose name is a compound of the current object.
void mark_compound_panel_items(ViewerState* state);

// --- the "Data panel" command --------------------------------------------------------

// File menu "Data panel": the form "Fill panel with data", then the chosen
// source.
void data_panel_command(ShellRecord* window);
void data_panel_command_cb(plat::Window widget, void* shell, void* call_data);
// Up to 512 spectra chosen by the data selection, shown in panels. Id, or -1.
int data_selection_panel(ShellRecord* window, int data_type, int option_a, int option_b);

// --- panel sources ---------------------------------------------------------------------

// Shows the panel file path (null: asks for one) as a kind-1 panel. Panel
// id, or -1 ("Error loading file list" when the file cannot be read).
int load_panel_file(const char* path, ShellRecord* window);
// Shows the files in panels of at most 512 items titled "first - last",
// 8192 files in all. The id of the last panel, or -1.
int show_files_in_panels(char** names, int count, ShellRecord* window);
// Opens a panel per rack of a sample-run protocol that has spectra on disk
// (null: asks for the protocol); when none has, offers to change the
// protocol's user and disk unit and tries once more. The id of the last
// panel made, or -1.
int show_sample_run_panels(const char* protocol, ShellRecord* window);
// Shows a histogram file (".hist", a sample-run protocol) as the panels of
// the protocol: the last panel id, or -1.
int load_histogram_panel(const char* path, ShellRecord* window);

// --- panel files and panel sources ------------------------------------------------------
//
// Panel text file: "title=", "nrow=" and "ncol=" lines anywhere (the text
// after the first '='); after a "FILELIST" (or "FileList") line one file per
// line, its path as the first word, then optional color=, name= and info=
// items; "END" as the first word ends the list. Lines are read up to 383
// characters; '#' starts a comment.

// One file of a panel file.
struct PanelFileItem {
    std::string name;                   // the path as written (at most 191 characters)
    std::string label;                  // name= value, else the item number from 1
    std::string short_text;             // info= value, else empty
    std::array<int, kRackColours> colours{};  // all yellow, or the color= colour
};

// What read_panel_file found.
struct PanelFileContents {
    std::string title = "Data panel";
    int rows = 64;
    int columns = 12;
    int colour_count = 0;               // 1 when any line has a color= item
    std::vector<PanelFileItem> items;   // at most 512, files missing on disk left out
};

// Reads a panel file: 0 (also when no file was found on disk: "files not
// found on disk"; some missing: "could not find all files on disk"), or -1
// for a null, empty, missing or unreadable path, a folder, or a file without
// a FILELIST line.
int read_panel_file(const char* path, PanelFileContents* out);
// Columns of a file panel of count items when none are given: c0 = 2 x the
// square root of count, or the c from c0 down to default_columns + 1 that
// divides count, else the one with the fullest last row.
int choose_file_panel_columns(int count, int default_columns);
// One kind-1 panel of at most 512 names (columns 0: chosen); the rack title
// is the title when it is shorter than 128 characters. Panel id, or -1.
int show_file_panel(char** names, int count, ShellRecord* window, const char* title, int columns);
// Makes the panel of slot a kind-1 sample-run panel owned by window: the
// default click on every rack, selection limit 256, numbered items. Its new
// id, or -1 for an empty slot.
int init_sample_run_panel(int slot, ShellRecord* window);
// Click callback of the result panels of the mass-spectrometry batch
// verification, whose items carry the spectrum as name and its molecule
// file as owned text: loads both of every marked item (in input mode 1 in
// place of the data sets that show neither).
void ms_verification_click(SampleRack* rack, RackPosition* position);
