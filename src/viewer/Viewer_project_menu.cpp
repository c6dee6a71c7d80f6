/*
 * Provides the project menu and the handlers behind its entries. A static table pairs each label,
 * mnemonic and help text with a handler, and most handlers simply pass control to the matching
 * project operation. The table is handed out as a modifiable pointer because building a menu
 * writes into it.
 */
#include "viewer/Viewer_project_menu.h"

#include "toolkit/WMenu.h"
#include "viewer/Viewer_file.h"
#include "vuvod/vuvod_keys.h"
#include "vuvod/vuvod_projects.h"

namespace {

// Shortens the table rows below; the argument order is label, mnemonic, handler, help text.
MenuEntry command(const char* label, int mnemonic, MenuHandler handler, const char* help) {
    return menu_command(label, mnemonic, handler, help);
}

MenuEntry project_separator() { return menu_separator(); }

// Not const: building a menu from the table records its command ids in it.
MenuEntry g_project_entries[] = {
    command("New project", 'N', project_new_cmd, " create a new data project which is later filled with data"),
    command("Open data from project", 'O', open_project_data, " Open/display one or more spectra belonging to a project"),
    command("Remove project", 'R', project_remove_cmd, " unregister and remove a data project from disk"),
    command("Info", 'I', project_info_cmd, " show the contents of registered projects"),
    project_separator(),
    command("Add data to project", 'a', project_add_data_cmd, " add data (by name) to a registered project"),
    command("Remove data from project", 'r', project_remove_data_cmd, " remove individual spectra names from a project"),
    project_separator(),
    command("Add user defined key", 'A', project_add_user_key_cmd, " add user defined key to spectra of a project"),
    command("Rename user defined key", 'n', project_rename_user_key_cmd, " rename user defined keys known in a project"),
    command("Remove user defined key", 'v', project_remove_user_key_cmd,
            " remove user defined keys from spectra of a project"),
    MenuEntry{},
};

}  // namespace

// Returns the one shared table, not a copy, so changes made by a caller are seen by every later
// caller. The empty entry at its end marks where the list stops.
MenuEntry* project_menu(void) { return g_project_entries; }

// The operation's own default name applies.
void project_new_cmd(plat::Window, void*, void*) { project_create(nullptr); }
// Like its neighbours, it ignores the widget, window and call data, which are there only to fit
// the menu handler signature.
void project_remove_cmd(plat::Window, void*, void*) { project_remove(); }
void project_info_cmd(plat::Window, void*, void*) { project_info(); }
void project_add_data_cmd(plat::Window, void*, void*) { project_add_data(); }
void project_remove_data_cmd(plat::Window, void*, void*) { project_remove_data(); }
void project_add_user_key_cmd(plat::Window, void*, void*) { project_add_user_key(); }
void project_rename_user_key_cmd(plat::Window, void*, void*) { project_rename_user_key(); }
void project_remove_user_key_cmd(plat::Window, void*, void*) { project_remove_user_key(); }
