#pragma once
// The File menu's "Data Projects" cascade. Its commands are thin: each calls
// the data-project operation that does the work (through the viewer
// services) with no arguments of its own; the operations ask for what they
// need in their own dialogs.
//
// GUI thread only.
#include "platform/win_types.h"

struct MenuEntry;

// The cascade's entries, separators and end record included.
MenuEntry* project_menu(void);

// Menu handlers (widget, window, call data); the arguments are not used.
void project_new_cmd(plat::Window widget, void* window, void* call_data);
void project_remove_cmd(plat::Window widget, void* window, void* call_data);
void project_info_cmd(plat::Window widget, void* window, void* call_data);
void project_add_data_cmd(plat::Window widget, void* window, void* call_data);
void project_remove_data_cmd(plat::Window widget, void* window, void* call_data);
void project_add_user_key_cmd(plat::Window widget, void* window, void* call_data);
void project_rename_user_key_cmd(plat::Window widget, void* window, void* call_data);
void project_remove_user_key_cmd(plat::Window widget, void* window, void* call_data);
