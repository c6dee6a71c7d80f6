#pragma once
// File-menu commands of the tool windows: opening data through the loader,
// the object pick lists, closing, collecting and taking apart objects.
// (The recent-file list is kept by the loader, add_recent_file in
// Viewer_loader.h; Exit is exit_viewer in Viewer_menu.h.)
//
// GUI thread only.
#include <span>

#include "platform/win_types.h"
#include "viewer/model/Viewer_manager.h"

struct ShellRecord;
struct ViewerObject;
struct ViewerState;

// Entries of the pick flags: indexed from 1, one per object.
inline constexpr int kPickFlags = 257;

// Fills flags (kPickFlags entries) from the object pick list; with at most
// one object nothing is asked and object 1 is marked. title may be null
// ("loaded objects"); with as_form the list is shown as check boxes. 0 when
// the user cancels, else 1.
int pick_objects(ViewerState* state, std::span<int> flags, const char* title, int as_form);
// The line of object k (0-based) in the object pick list.
void pick_object_line(ViewerState* state, int k, char* out, int size);
// Worker of "Close objects" (collect 0) and "Collect" (collect 1). 0, or -1
// when cancelled or refused.
int collect_or_remove_objects(ShellRecord* window, int collect);
// Asks for one mass-spectrum file (initial name the setting key, else
// "<home>/data/spectrum.cdf") and loads it. 0, or -1 when nothing loaded.
int open_ms_file(ShellRecord* window, const char* title, const char* key, const char* type_text);
// Writes the recent-file list as the one line "%d|%s|%s|%s|%s" of the
// session file "viewer_last_files". 0 or -1.
int write_recent_files(const ViewerState* state);
// msg_temporary_object: viewer/model/Viewer_manager.h.
// 1 when a picked object holds data that exist only in memory (origin
// 1024, 4096, 8192 or 16384), else 0.
int object_in_memory_only(ViewerObject* object);

// Menu handlers (widget, window as client data, call data).
void open_file_dialog(plat::Window widget, void* window, void* call_data);
void open_meridal_1d_file(plat::Window widget, void* window, void* call_data);
void open_meridal_2d_file(plat::Window widget, void* window, void* call_data);
void open_meridal_3d_file(plat::Window widget, void* window, void* call_data);
void open_netcdf_file(plat::Window widget, void* window, void* call_data);
void open_korvel_ascii_file(plat::Window widget, void* window, void* call_data);
void open_vuvod_file(plat::Window widget, void* window, void* call_data);
void open_vuvod_compound(plat::Window widget, void* window, void* call_data);
// "Open data from project": only with a registered data project.
void open_project_data(plat::Window widget, void* window, void* call_data);
void close_objects(plat::Window widget, void* window, void* call_data);
void collect_objects(plat::Window widget, void* window, void* call_data);
void take_apart_object(plat::Window widget, void* window, void* call_data);
// Exit as a menu handler: exit_viewer.
void exit_viewer_cmd(plat::Window widget, void* window, void* call_data);
