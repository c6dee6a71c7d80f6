#pragma once
// Menu bar and toolbar assembly of a tool window, the About text, and the
// viewer's exit.
//
// The menus, the File menu, the toolbar list and the button tables are
// rebuilt per call into storage of this module (the menu bar keeps
// pointing into it until the next build). Capacities: 19 menus on the bar,
// 62 File-menu entries, 128 toolbar-list elements, 128 toolbar icons and 128
// labelled buttons; further elements are dropped with one "Developer" log
// line.
//
// GUI thread only.
#include <span>
#include <string>

struct ShellRecord;
struct ViewerState;

// Button-group placement words.
inline constexpr int kGroupIconButtons = 0x200000;
inline constexpr int kGroupIconButtonsAlt = 0x400000;
inline constexpr int kGroupPullDown = 0x800000;
inline constexpr int kGroupPlainMenu = 0x100000;
inline constexpr int kGroupUnavailable = 0x1000000;

// --- menu-id lists (zero-terminated, capacity entries including the 0) ---------

// Appends id unless present; when the last id is Help (0x40) the new id takes
// its place and Help moves behind it. An empty list, or a full one, is left
// alone.
void add_menu_id(int* list, int capacity, int id);
// Removes every occurrence of id, keeping the order.
void remove_menu_id(int* list, int id);
// Keeps the first two ids, sorts the others into the canonical bar order
// (unknown ids dropped) and ends with Help (0x40), which takes the place of
// the last id. Lists of fewer than four ids are left alone.
void sort_menu_ids(int* list);
// Label of a recent-file entry: the position digit, a blank and the name; a
// name of 24 or more characters as "..." and its last 24 characters.
std::string recent_file_menu_label(int position, const char* name);

// --- assembly ---------------------------------------------------------------------

// Sets the placement of every standard group whose bit (2 Edit, 4
// Edit(Advanced), 8 3D Edit, 16 Molecule) is missing from the mask, and of
// the tool-button group when 32 is missing, to kGroupUnavailable.
void mark_unavailable_groups(ViewerState* state, int available_mask);
// The state's toolbar list from the shown groups and their placements:
// view-command numbers with their placement bits, ended by -1. The number
// of elements, or -1 without a state or list.
int build_toolbar_list(ViewerState* state);
// The seven menu appearance switches under the tool's key (defaults by
// tool when the key cannot be read). 0, or -1 for null.
int read_menu_appearance(ViewerState* state);
int save_menu_appearance(const ViewerState* state);
// The run-time File menu from the state's File-menu list; its number of
// entries, or -1 for null.
int build_file_menu(ViewerState* state);
// The run-time menu-bar list, one cascade per known id in list order; the
// number of menus, or -1 for null.
int build_menu_bar_list(const int* menu_ids);
// Menu-id list (appearance switches, pull-down groups, canonical order),
// File menu and bar list, then the shell's menu bar. 0, or -1.
int build_viewer_menus(ShellRecord* shell);
// Toolbar and button panel from the toolbar list and the tool buttons
// (panel columns from layout_value), then the menu bar re-attached. 0, or -1.
int build_menu_bar(ShellRecord* shell, int layout_value);
// build_toolbar_list, the drawing area as target, build_menu_bar with
// layout value 10, the palette.
void refresh_toolbar_and_menus(ShellRecord* shell);
// "Configure menu": 1 when confirmed and applied, 0 when cancelled, -1.
int configure_menu_cmd(ShellRecord* shell);
// The window's title line in a message box; 0, or -1 when it cannot be shown.
int show_about(ShellRecord* shell);

struct MenuEntry;
// What the last build made: the null-ended bar list and the File menu
// (its end record included).
const MenuEntry* const* viewer_menu_bar_list(void);
std::span<const MenuEntry> viewer_file_menu(void);
// Entries of a bar menu whose commands belong to another module (its table
// function), null when that module has none yet.
MenuEntry* menu_table_of_owner(int menu_id);

// --- exit ---------------------------------------------------------------------------

// The Exit command, also run when the window is closed: refused (with the
// command guard's message) while another command runs; otherwise closes the
// panels, saves the settings, writes back and frees all objects, frees the
// viewer state and the pattern pool, stops the DDE service and closes the
// window. widget may be null.
void exit_viewer(void* widget, ShellRecord* window);
// Close callback of the tool window (called while its window is destroyed):
// tears the viewer down as exit_viewer does; the window is going anyway, so
// nothing is refused and the window is not closed a second time.
void viewer_close_cb(ShellRecord* window);
// Close request of the tool window (its close box): exit_viewer.
void viewer_close_request(ShellRecord* window);
