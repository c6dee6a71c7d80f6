#pragma once
// Pieces shared by the menu-bar and toolbar assembly and its command table.
// GUI thread only.
#include "platform/win_types.h"
#include "toolkit/WButtons.h"

struct ShellRecord;

// View commands 0..52 and the separators 53 (inside a group), 54 (between
// groups) and 55 (left off the toolbar).
inline constexpr int kViewCommandCount = 56;
inline constexpr int kCommandSeparator = 53;
inline constexpr int kGroupSeparatorCommand = 54;
inline constexpr int kToolbarSkipCommand = 55;

// Command lists, each ended by -1.
extern const int kEditList[];
extern const int kBasicIconList[];
extern const int kEditAdvancedList[];
extern const int kMoleculeList[];
extern const int k3DEditList[];
extern const int kDataViewerList[];

// The view-command table (kViewCommandCount records and a null-label end).
const ToolButton* view_command_table(void);
// Command's record; 38 and 39 with the picture and help text of the input
// and geometry modes. An empty record outside the table.
ToolButton view_command_for_modes(int command, int input_mode, int geometry_mode);

// Menu handlers (window, client data = the shell, argument).
void recent_file_cb(plat::Window, void* client_data, void* call_data);
void processor_usage_cb(plat::Window, void*, void*);
void licence_cb(plat::Window, void*, void*);
void release_letter_cb(plat::Window, void*, void*);
void manual_cb(plat::Window, void*, void*);
void result_history_cb(plat::Window, void*, void*);
void about_cb(plat::Window, void* client_data, void*);
void configure_menu_cb(plat::Window, void* client_data, void*);
void input_options_cb(plat::Window, void* client_data, void*);
void geometry_options_cb(plat::Window, void* client_data, void*);
void soap_start_cb(plat::Window, void*, void*);
void soap_send_cb(plat::Window, void* client_data, void*);
void soap_settings_cb(plat::Window, void*, void*);
