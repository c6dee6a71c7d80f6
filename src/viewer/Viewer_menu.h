#pragma once
// Menu bar and toolbar assembly of a tool window, the About text, and the
// viewer's exit.
//
// The assembly of menus and toolbar is not part of this build yet: those
// calls log "not available in this build" once and answer their failure
// value. add_menu_id, remove_menu_id, mark_unavailable_groups, exit_viewer
// and viewer_close_cb are complete.
//
// GUI thread only.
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
void sort_menu_ids(int* list);

// --- assembly ---------------------------------------------------------------------

// Sets the placement of every standard group whose bit (2 Edit, 4
// Edit(Advanced), 8 3D Edit, 16 Molecule) is missing from the mask, and of
// the tool-button group when 32 is missing, to kGroupUnavailable.
void mark_unavailable_groups(ViewerState* state, int available_mask);
int build_toolbar_list(ViewerState* state);
int read_menu_appearance(ViewerState* state);
int build_file_menu(ViewerState* state);
int build_menu_bar_list(const int* menu_ids);
int build_viewer_menus(ShellRecord* shell);
void refresh_toolbar_and_menus(ShellRecord* shell);
// The About text; 0, or -1 when it cannot be shown.
int show_about(ShellRecord* shell);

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
