#pragma once
// Rack data panels: a window that shows one or more sample racks as grids
// of positions (a 96-well plate, a sample changer's rack, a grid of the
// spectra of a list). Each position holds a spectrum path or a sample name,
// is drawn as a symbol whose shape and colours show the caller's results,
// and is marked with the mouse or through a selection list; the owner hears
// of every click through callbacks.
//
// The panel window is a toolkit shell at 10,10 with a menu bar ("Select",
// the caller's update and result items, "Close", "Help") and an info line;
// the container is freed by the window's close callback.
//
// GUI thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

struct ShellRecord;
struct RackContainer;
struct SampleRack;
struct RackPosition;
struct SampleRunProtocol;
struct MatchPanelRecord;

inline constexpr int kMaxRacks = 8;
inline constexpr int kRackPositions = 512;
inline constexpr int kRackColours = 8;
inline constexpr int kRackShortLabelSize = 32;
inline constexpr int kRackNameSize = 192;
inline constexpr int kRackFourthTextSize = 32;
inline constexpr int kRackColourLabelSize = 8;
inline constexpr int kRackTypeSize = 64;
inline constexpr int kRackTitleSize = 128;
inline constexpr int kRackAxisLabelSize = 16;
inline constexpr int kRackFilterSize = 192;

// Style of the panel window: at 10,10, drawing area, menu bar, info line.
inline constexpr uint32_t kRackPanelStyle = 0x8052;
// The same in choose mode.
inline constexpr uint32_t kRackChooseStyle = 0xA052;

// Button flags of the toolkit handed to the callbacks.
inline constexpr int kRackLeftButton = 0x1;
inline constexpr int kRackRightButton = 0x2;
inline constexpr int kRackShift = 0x4;
inline constexpr int kRackCtrl = 0x8;
inline constexpr int kRackPress = 0x400;
inline constexpr int kRackRelease = 0x800;

// Drawing modes (rack and position own mode).
inline constexpr int kRackModeCircle = 0;
inline constexpr int kRackModeRectangle = 1;
inline constexpr int kRackModePie = 2;
inline constexpr int kRackModeTriangle = 3;
inline constexpr int kRackModeValueCircle = 4;
inline constexpr int kRackModeBars = 5;
inline constexpr int kRackModeOwn = 6;

// Callbacks: the position is null when there is none (after a cancelled
// selection list).
using RackSelectCallback = void (*)(SampleRack* rack, RackPosition* position);
using RackPressCallback = void (*)(SampleRack* rack, RackPosition* position, int flags, int extra);
using RackMotionCallback = void (*)(SampleRack* rack, RackPosition* position, int flags);
using RackChangedCallback = void (*)(SampleRack* first_rack);
using RackCloseCallback = void (*)(RackContainer* container);
// The caller's update item: handler(window, the panel's shell, call data).
using RackUpdateCallback = void (*)(plat::Window window, void* shell, void* call_data);

// One cell of a rack.
struct RackPosition {
    char short_label[kRackShortLabelSize] = {};  // position number or a caller's text
    char name[kRackNameSize] = {};               // spectrum path or sample name; empty: empty position
    char second_text[kRackNameSize] = {};
    char third_text[kRackNameSize] = {};
    char fourth_text[kRackFourthTextSize] = {};  // added to the info line and the selection list
    int16_t filled = 0;                          // 0 empty, any other value filled
    int16_t mark = 0;                            // 0 not marked, > 0 order of marking, -1 released next
    uint16_t index = 0;                          // the position's own index
    uint16_t own_mode = 0;                       // drawing mode when the rack's mode is 6
    int32_t cell[4] = {};                        // x, y, width, height, set at every expose
    int32_t colours[kRackColours] = {};          // first: symbol colour, 0 none
    char colour_labels[kRackColours][kRackColourLabelSize] = {};  // labels of the pie slices
    float value = 1.0f;                          // scales the filled circle of mode 4
    std::string owned_text;                      // the viewer's text of the item
};

struct SampleRack {
    int32_t rect[4] = {};        // x, y, width, height inside the drawing area
    int32_t across = 0;          // cells from left to right
    int32_t down = 0;            // cells from top to bottom
    int32_t double_density = 0;  // the across count was doubled
    int32_t unused = 0;
    int32_t staggered = 0;       // odd cell columns shifted down by half a cell
    int32_t rack_number = 0;
    int32_t corner_code = 1;     // start corner and numbering direction
    int32_t current = -1;        // current position, -1 none
    char rack_type[kRackTypeSize] = {};
    char title[kRackTitleSize] = {};
    ShellRecord* owner = nullptr;  // the viewer window that owns the panel
    int32_t drawing_mode = 0;      // 0 .. 6
    int32_t colour_count = 1;      // colours per position of the pie and bar modes
    int32_t names_flag = 0;        // cells show the name; the list shows "%-7s %s"
    int32_t numbering_flag = 1;    // every expose writes the position number as short label
    int32_t single_selection = 1;  // a plain release leaves only the current position marked
    int32_t name_kind = 0;         // info line: 1 spectrum path, 2 data set with a title
    std::array<RackPosition, kRackPositions> positions{};
    std::vector<std::string> down_labels;    // left of the rows
    std::vector<std::string> across_labels;  // above the columns
    RackSelectCallback select_callback = nullptr;
    RackSelectCallback second_select_callback = nullptr;
    RackSelectCallback right_callback = nullptr;
    RackPressCallback press_callback = nullptr;
    RackMotionCallback motion_callback = nullptr;
    int32_t maximum_selection = 0;
    int32_t* chosen_count = nullptr;
    char** chosen_names = nullptr;
    // Kept for the viewer's match panels: the master's path that filters
    // the refresh, and the panel's match record.
    char filter_text[kRackFilterSize] = {};
    MatchPanelRecord* match_record = nullptr;
    RackContainer* container = nullptr;  // the panel this rack belongs to
};

struct RackContainer {
    int32_t rack_count = 0;     // racks shown, 1 .. 8
    int32_t spreadsheet = 0;    // Result hands the file to the spreadsheet converter
    int32_t side_by_side = 1;   // racks laid out left to right; 0: top to bottom
    ShellRecord* window = nullptr;
    int32_t draw_rect[4] = {};  // drawing area at the last expose
    char result_file[kRackNameSize] = {};
    std::array<SampleRack, kMaxRacks> racks{};
    RackChangedCallback changed_callback = nullptr;  // after every button release, before the redraw
    RackCloseCallback close_callback = nullptr;      // when the window closes, before the container is freed
    int32_t cell_size = 24;                          // pixels of a cell
    int32_t closing = 0;                             // the window is being destroyed
    RackUpdateCallback update_callback = nullptr;
    std::string update_label;
    std::string result_label;
};

// --- rack descriptions ----------------------------------------------------------------

// The geometry a rack description text ("8x12", "w8x12", "2H12",
// "Rack #8x12 llvf#", "12x8 ulhf") gives.
struct RackGeometry {
    int across = 0;
    int down = 0;
    int staggered = 0;
    int double_density = 0;
    int corner_code = 1;
    bool refused = false;  // a count out of the int range (the rest 0)
};
RackGeometry rack_description_parse(const char* text);
// Cell column c and row r (row 0 at the top) of position k.
void rack_cell_of_position(const SampleRack* rack, int k, int* column, int* row);
// Down and across label texts from the counts, corner code and flags.
void rack_labels_init(SampleRack* rack);

// --- panels -----------------------------------------------------------------------------

// A panel of rack_count racks of the given counts (title null or 64
// characters or more: "Data panel"). Cell size selector 0, 1, 2: 24, 32, 40
// pixels. Null when the window cannot be made.
RackContainer* data_panel_open(int staggered, int corner_code, int rack_count, int across, int down,
                               const char* title, RackUpdateCallback update, const char* update_label,
                               int update_mnemonic, const char* result_file, const char* result_label,
                               int result_mnemonic, int cell_size);
// A panel with one rack per description. Null when count is below 1 or the
// window cannot be made.
RackContainer* data_panel_from_rack_descriptions(const int* rack_numbers, const char* const* rack_labels,
                                                 const char* const* rack_types, int count, const char* title,
                                                 RackUpdateCallback update, const char* update_label,
                                                 int update_mnemonic, const char* result_file,
                                                 const char* result_label, int result_mnemonic, int cell_size);
// A panel as data_panel_open without update and result items whose
// "Select" item is data_panel_choose (style kRackChooseStyle).
RackContainer* data_panel_open_choose(int staggered, int corner_code, int rack_count, int across, int down,
                                      const char* title, int cell_size);
// Choose mode: for every rack with a maximum selection and a chosen-names
// table (entries of kRackNameSize bytes), the names of the marked positions
// in position order go to the next free entries until the chosen count
// reaches the maximum; then the container's close callback is called.
void data_panel_choose(RackContainer* container);
// 1 when both code lists are missing, both start with 0, or each of the
// first n codes of the given lists is at least 1; else 0.
int rack_codes_valid(const int* down_codes, const int* across_codes, int n);
// Asks the window to repaint (no erase). Null is ignored.
void data_panel_redraw(RackContainer* container);
// Destroys the window; the close callbacks then free the container.
void data_panel_close(RackContainer* container);
// 1 while the container belongs to an open panel window.
int data_panel_alive(const RackContainer* container);

// --- positions ------------------------------------------------------------------------

// Cell index of item i from its codes (numbers from 1, letters from 'A'),
// i itself when a list is null or starts with 0; -1 outside the rack.
int rack_position_index(const SampleRack* rack, int i, const int* down_codes, const int* across_codes);
// Empties every position: names, fourth texts, filled states, marks, own
// modes cleared, values 1.0, no current position.
void rack_reset_positions(SampleRack* rack);
// Resets the rack and puts the names (ended by null) into their cells;
// the first name outside the limit drops the rest of the list.
void rack_mark_positions(SampleRack* rack, int unused, const char* const* names, const char* const* second_texts,
                         const char* const* third_texts, const int* across_codes, const int* down_codes,
                         int count, int filled_state);

// --- sample runs ------------------------------------------------------------------------

// Fills racks from a protocol (rack_index -1: the first 8 racks; target -1:
// the container's rack of the same index). 0, or -1.
int rack_fill_from_sample_run(RackContainer* container, const SampleRunProtocol* protocol, int data_type,
                              int kind_mask, int rack_index, int target_rack);
// Spectra of a rack's positions found on disk (kind mask 1: 1D, 2: 2D).
int rack_count_spectra(const SampleRunProtocol* protocol, int rack_number, const char* rack_label,
                       const char* rack_type, int data_type, int kind_mask);

// --- menu and mouse (the window's callbacks; public for tests) ------------------------

// The selection list over the first rack's filled positions.
void data_panel_select(RackContainer* container);
// The result file in the text window or through the spreadsheet converter.
void data_panel_show_result(RackContainer* container);
// Pointer motion and buttons at drawing-area coordinates (y from the top).
void data_panel_motion(RackContainer* container, int x, int y, int flags);
void data_panel_button(RackContainer* container, int x, int y, int flags);
