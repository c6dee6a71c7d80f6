/*
 * Handlers behind the spectra-base menu entries, and the two static entry tables that name them. A
 * typical handler claims the viewer's command state, loads the saved base selection into a fresh
 * VuvodSelection and hands it to a command. The command marks the bases it changed in that same
 * object, so the handler passes it on to vuvod_update for the rebuild. Result codes steer what
 * follows: for the copy commands -1 ends silently, lower values show a message, and 0 or more
 * leads to the rebuild. Creating, registering or removing a base reopens the browser instead.
 */
#include "vuvod/vuvod_menu.h"

#include <memory>

#include "data/vuvod_records.h"
#include "toolkit/WMenu.h"
#include "toolkit/err_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/model_tool_window.h"
#include "vuvod/vuvod_import.h"
#include "vuvod/vuvod_maint.h"
#include "vuvod/vuvod_projects.h"
#include "vuvod/vuvod_reg.h"
#include "vuvod/vuvod_select.h"

namespace {

// The window argument of a handler must be the viewer's ShellRecord; the cast is unchecked.
ShellRecord* menu_shell(void* window) { return static_cast<ShellRecord*>(window); }

// Runs command under the viewer's command state; false when it was refused.
template <typename Command>
bool menu_guarded(void* window, Command command) {
    // A refused begin leaves without end_command, since there is no claimed state to give back.
    if (!begin_command(menu_shell(window), kCommandBusy, 0)) return false;
    // Runs synchronously, so lambdas may capture the handler's locals by reference. A return
    // inside the lambda leaves only the lambda, and end_command still follows.
    command();
    end_command(menu_shell(window));
    // True says only that the command ran; its own result has to come out through a captured
    // variable.
    return true;
}

// Each call loads a new selection, so marks set by one command do not carry over to the next. The
// record lives on the heap and is freed when the handler's pointer goes out of scope.
std::unique_ptr<VuvodSelection> menu_selection() {
    auto s = std::make_unique<VuvodSelection>();
    vuvod_selection_load(s.get());
    return s;
}

// Only 0 reopens the browser; a cancelled or failed command leaves it as it was.
void menu_reopen_browser(void* window, int result) {
    if (result == 0) tool_window_reopen_vuvod_browser(menu_shell(window));
}

}  // namespace

void vuvod_menu_create(plat::Window, void* window, void*) { menu_reopen_browser(window, vuvod_create(nullptr, 1, 0)); }

void vuvod_menu_register(plat::Window, void* window, void*) {
    // Starts at -1 so that the result reads as a failure until vuvod_register has set it.
    int result = -1;
    // The browser is reopened after menu_guarded has returned, when the command state is already
    // released.
    if (menu_guarded(window, [&] { result = vuvod_register(nullptr); })) menu_reopen_browser(window, result);
}

void vuvod_menu_remove(plat::Window, void* window, void*) {
    int result = -1;
    // The temporary selection lives until the end of the full expression, which covers the whole
    // vuvod_remove call.
    if (menu_guarded(window, [&] { result = vuvod_remove(menu_selection().get(), 1); }))
        menu_reopen_browser(window, result);
}

void vuvod_menu_clean(plat::Window, void* window, void*) {
    menu_guarded(window, [] { vuvod_clean_selected(menu_selection().get()); });
}

// Without a selection vuvod_statistics asks the user for the bases itself, so nothing is loaded
// here.
void vuvod_menu_info(plat::Window, void*, void*) { vuvod_statistics(nullptr); }

void vuvod_menu_remove_spectra(plat::Window, void*, void*) {
    auto s = menu_selection();
    // A cancelled removal (-1) skips the rebuild. Otherwise the selection holds the marks of the
    // bases that lost entries, and it must be the same object that the command worked on.
    if (vuvod_delete_command(s.get()) >= 0) vuvod_update(s.get());
}

void vuvod_menu_copy_spectra(plat::Window, void* window, void*) {
    menu_guarded(window, [] {
        auto s = menu_selection();
        const int result = vuvod_copy_spectra_command(s.get());
        // -1 is the user's cancel and stays silent; -2 means that a spectrum could not be copied.
        if (result < -1) msg_info("Unable to copy all files");
        // The rebuild runs inside the guarded command, so the command state stays claimed until
        // the contents are written.
        if (result >= 0) vuvod_update(s.get());
    });
}

void vuvod_menu_rename_spectra(plat::Window, void* window, void*) {
    menu_guarded(window, [] {
        auto s = menu_selection();
        const int result = vuvod_move_spectrum_command(s.get());
        // Both negative codes of the move, refused and cancelled, skip the rebuild without a
        // message here.
        if (result != -1 && result != -2) vuvod_update(s.get());
    });
}

void vuvod_menu_copy_compound(plat::Window, void* window, void*) {
    menu_guarded(window, [] {
        auto s = menu_selection();
        const int result = vuvod_copy_compound_command(s.get());
        // As with copying spectra, -1 passes silently and only lower results are reported.
        if (result < -1) msg_info("Unable to copy compound");
        if (result >= 0) vuvod_update(s.get());
    });
}

void vuvod_menu_rename_compound(plat::Window, void* window, void*) {
    menu_guarded(window, [] {
        auto s = menu_selection();
        // Success is exactly 0 here, unlike the copy commands, where a positive count would also
        // pass.
        if (vuvod_rename_compound_command(s.get()) == 0)
            vuvod_update(s.get());
        else
            msg_info("Unable to rename compound");
    });
}

void vuvod_menu_export(plat::Window, void*, void*) {
    auto s = menu_selection();
    // Export writes into the data tree and leaves the bases alone, so no vuvod_update follows.
    if (vuvod_export_command(s.get()) < 0) msg_info("Unable to export all files");
}

void vuvod_menu_import_coordinates(plat::Window, void* window, void*) {
    // The import chooses its own compound, so no selection is loaded or rebuilt in this handler;
    // the other coordinate and info handlers follow the same pattern.
    menu_guarded(window, [] { vuvod_import_coordinate_file(); });
}
void vuvod_menu_remove_coordinates(plat::Window, void* window, void*) {
    menu_guarded(window, [] { vuvod_remove_coordinate_files(); });
}
void vuvod_menu_import_info(plat::Window, void* window, void*) {
    menu_guarded(window, [] { vuvod_import_info_file(); });
}
void vuvod_menu_view_info(plat::Window, void* window, void*) {
    menu_guarded(window, [] { vuvod_view_info_file(); });
}
void vuvod_menu_compound_names(plat::Window, void*, void*) { vuvod_edit_compound_names(); }
void vuvod_menu_history(plat::Window widget, void* window, void*) { vuvod_show_command_history(widget, window); }
void vuvod_menu_add_key(plat::Window, void* window, void*) {
    // The key commands load their own selection and update the contents themselves, so the handler
    // only adds the command state.
    menu_guarded(window, [] { vuvod_add_user_key_command(); });
}
void vuvod_menu_rename_key(plat::Window, void* window, void*) {
    menu_guarded(window, [] { vuvod_rename_user_key_command(); });
}
void vuvod_menu_remove_key(plat::Window, void* window, void*) {
    menu_guarded(window, [] { vuvod_remove_user_key_command(); });
}
void vuvod_menu_keys_from_table(plat::Window, void* window, void*) {
    menu_guarded(window, [] { vuvod_keys_from_attribute_table(); });
}
void vuvod_menu_ms_library(plat::Window widget, void* window, void* call_data) {
    // Captures by reference because the import needs all three callback arguments; they outlive
    // the synchronous call.
    menu_guarded(window, [&] { ms_library_import(widget, window, call_data); });
}

MenuEntry* vuvod_hmdb_menu(void) {
    // Initialised on the first call and shared afterwards: every caller gets the same array, so a
    // change made through the pointer shows up for all of them.
    static MenuEntry entries[] = {
        menu_command("Import information from HMDB ", 'I', hmdb_import_info,
                     " Import several information like concentrations from HMDB into an existing VUVOD"),
        menu_command("Import keys from HMDB   ", 'k', hmdb_import_keys, " Import user defined keys from HMDB info file"),
        MenuEntry{},
    };
    return entries;
}

MenuEntry* vuvod_spectra_bases_menu(void) {
    // Shared static table as in vuvod_hmdb_menu. The empty MenuEntry must stay last because it
    // marks the end, so new commands go before it. The HMDB entries are repeated here and need the
    // same edits in both tables.
    static MenuEntry entries[] = {
        menu_command("Create new", 'n', vuvod_menu_create,
                     " create a new (empty) spectra base which is later filled with data"),
        menu_command("Register", 'I', vuvod_menu_register, " register an existing spectra base (e.g. delivered on CD)"),
        menu_command("Remove", 'R', vuvod_menu_remove, " unregister and remove a spectra base from disk"),
        menu_separator(),
        menu_command("Clean", 'C', vuvod_menu_clean, " clean a spectra base from (internal) temporary files"),
        menu_command("Info", 'f', vuvod_menu_info, " show the contents of a spectra base"),
        menu_separator(),
        menu_command("Remove spectra", 'm', vuvod_menu_remove_spectra, " remove individual spectra from a spectra base"),
        menu_command("Copy spectra", 'y', vuvod_menu_copy_spectra, " copy spectra between different spectra bases"),
        menu_command("Rename spectra", 'n', vuvod_menu_rename_spectra, " rename individual spectra in a spectra base"),
        menu_command("Copy compound", 'y', vuvod_menu_copy_compound,
                     " copy compound (spectra, info file, molecule) between different spectra bases"),
        menu_command("Rename compound", 'n', vuvod_menu_rename_compound, " rename compound in a spectra base"),
        menu_command("Export to MERIDAL", 'E', vuvod_menu_export, " convert spectra base data back into MERIDAL format"),
        menu_separator(),
        menu_command("Import coordinate file", '.', vuvod_menu_import_coordinates,
                     " import a molecular structure and assign to a compound"),
        menu_command("Remove coordinate file", '.', vuvod_menu_remove_coordinates,
                     " remove a molecular structure from spectra base"),
        menu_command("Import info file", '.', vuvod_menu_import_info,
                     " import a text file with any information and assign to a compound"),
        menu_command("View info file", '.', vuvod_menu_view_info,
                     " view user defined info files of a compound in a spectra base"),
        menu_command("Edit compound names", 'n', vuvod_menu_compound_names, "edit alternative compound names"),
        menu_command("View command history", 'S', vuvod_menu_history, " read and display history file"),
        menu_separator(),
        menu_command("Add user defined key", 'A', vuvod_menu_add_key, " add user defined key to spectra in spectra bases"),
        menu_command("Rename user defined key", 'R', vuvod_menu_rename_key, " rename user defined keys in database"),
        menu_command("Remove user defined key", 'R', vuvod_menu_remove_key,
                     " remove user defined keys from spectra in spectra bases"),
        menu_command("Import user defined key from attribute table", 't', vuvod_menu_keys_from_table,
                     " imports user defined keys from an atribute table"),
        menu_command("Import MS/MS library", 'M', vuvod_menu_ms_library, " imports ms library files to a selected vuvod"),
        menu_separator(),
        menu_command("Import information from HMDB ", 'I', hmdb_import_info,
                     " Import several information like concentrations from HMDB into an existing VUVOD"),
        menu_command("Import keys from HMDB   ", 'k', hmdb_import_keys, " Import user defined keys from HMDB info file"),
        MenuEntry{},
    };
    return entries;
}
