// The view-command table, its command lists, and the handlers of the
// menus built at run time (Help, SOAP/Debug, Config, recent files).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chemistry/Viewer_MS.h"
#include "chemistry/ms_compound_search.h"
#include "chemistry/ms_lcms_mw.h"
#include "data/dump_lib.h"
#include "forms/edit_lib_2.h"
#include "forms/edit_lib_3.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_molecule.h"
#include "toolkit/WSystem.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/unbuilt.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_3d.h"
#include "viewer/Viewer_config.h"
#include "viewer/Viewer_display.h"
#include "viewer/Viewer_file.h"
#include "viewer/Viewer_loader.h"
#include "viewer/Viewer_menu.h"
#include "viewer/Viewer_menu_internal.h"
#include "viewer/Viewer_mol_cmds.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_plot.h"
#include "viewer/Viewer_startup.h"
#include "viewer/Viewer_tools_menu.h"
#include "viewer/Viewer_view_cmds.h"
#include "viewer/Viewer_view_2d.h"
#include "viewer/Viewer_window.h"
#include "viewer/vexaSoapClient.h"

namespace {

// Supplies the view commands as a fixed table plus lists that select and order rows by index, and
// handles menu entries built at run time. Handlers reached with a shell as client data turn it
// back into a ShellRecord, and several go on to its viewer state and current object before passing
// the work to other modules. Where a handler needs an argument, it arrives as an integer packed
// into the call data pointer. The SOAP handlers fill a transfer, send it and show its error text
// on failure.
ShellRecord* shell_of(void* client_data) { return static_cast<ShellRecord*>(client_data); }

// The MS view commands work on the current object (the toolbar has no
// object under the pointer): molecular weights and the compound search.
ViewerObject* current_object_of(void* client_data) {
    // Both steps can come up empty: a shell may have no viewer state, and a state may have no
    // current object. Callers get null in either case and need only one test.
    ViewerState* s = shell_viewer_state(shell_of(client_data));
    return s != nullptr ? s->current : nullptr;
}
// With no current object the command does nothing and shows no message.
void ms_weights_view_cmd(plat::Window, void* client_data, void*) {
    if (ViewerObject* o = current_object_of(client_data)) ms_determine_mw_command(shell_of(client_data), o);
}
// Looks up the object at the moment of the click, so the search follows whichever object is
// current then.
void ms_search_view_cmd(plat::Window, void* client_data, void*) {
    if (ViewerObject* o = current_object_of(client_data)) ms_compound_search_command(shell_of(client_data), o);
}
// The MS spectrum selection has no tool in this build.
void ms_select_view_cmd(plat::Window, void*, void*) { not_available_in_build("ms_select_spectrum"); }

// The three class values share bit 0x400 and differ in one low bit each: 1, 2 and 4. Separator
// rows carry 0 instead, so they belong to none of the classes.
constexpr int kGeneral = 0x401;
constexpr int k2D = 0x402;
constexpr int kMol = 0x404;

// A command's number is its row position here, not the picture number in the second column:
// command 4 uses picture 5 and command 5 uses picture 4. The command lists and the mode lookup
// address rows by position, so inserting or moving a row shifts the meaning of every later number.
// Rows 53 to 55 are the separators, with empty labels and negative pictures; the last row has a
// null label and ends the table.
const ToolButton kViewCommands[kViewCommandCount + 1] = {
    {" *2 ", 0, kGeneral, "scale up spectra by a factor of 2", scale_up_cmd},
    {" /2 ", 1, kGeneral, "scale down spectra by a factor of 2", scale_down_cmd},
    {"scale", 2, kGeneral, "scale spectra interactively according to mouse movement", scale_interactively_cmd},
    {"reset", 3, kGeneral, "reset vertical scale of spectra to initial value", reset_scale_cmd},
    {"--> ", 5, kGeneral, "shift visible spectral window to the right", shift_right_cmd},
    {"<-- ", 4, kGeneral, "shift visible spectral window to the left", shift_left_cmd},
    {" <> ", 6, kGeneral, "make visible spectral window (horizontal) smaller/larger", interactive_horizontal_zoom_cmd},
    {" >< ", 7, kGeneral, "reset visible spectral window (horizontal(horizontal)", reset_horizontal_window_cmd},
    {" all ", 8, kGeneral, "show overview spectra", overview_cmd},
    {" zoom ", 9, kGeneral, "define a new spectral region with the mouse", define_region_with_mouse_cmd},
    {"magnify", 10, k2D, "show real-time contours of a region near pointer position", magnify_cmd},
    {"shift ", 11, k2D, "drag a small spectral region through a 2D spectrum", shift_region_cmd},
    {"stack ", 12, k2D, "show a stacked plot of a smaller region of interest", stack_region_cmd},
    {" level ", 13, k2D, "define/re-define contour levels", edit_levels_cmd},
    {"usrInfo", 14, k2D, "read/display MORVENA user info files", user_infos_cmd},
    {"rows   ", 15, k2D, "show rows of a 2D spectrum", show_rows_cmd},
    {"columns", 16, k2D, "show columns of a 2D spectrum", show_columns_cmd},
    {"screening", 17, k2D, "show series of spectra on top of a selected spectrum", screening_command},
    {"multiple cursor", 18, k2D, "show a linked multiple cursor", multiple_cursor_cmd},
    {"InfAtom", 19, kMol, "show ppm assignments on molecule (peak list needed)", show_ppm_on_molecule_cb},
    {"  dist ", 20, kMol, "pick 2 atoms of a molecule, show distance", molecule_distance_cmd},
    {"  pick ", 21, kMol, "pick an atom of a molecule, show atom name", molecule_pick_atom_cmd},
    {" z-rot ", 22, kMol, "rotate a molecule around the z axis perpendicular to the screen", molecule_rotate_cmd},
    {"  move ", 23, kMol, "move a molecule on the screen", molecule_move_cmd},
    {" reset ", 24, kMol, "reset all display parameters of a molecule", molecule_reset_cmd},
    {"label -", 26, kMol, "undisplay all atom names of a molecule", nullptr},
    {"label +", 26, kMol, "display different types of  atom names of a molecule", molecule_labels_cmd},
    {" clear ", 28, kMol, "clear additional graphics of a molecule", molecule_clear_cmd},
    {"display", 27, kMol, "set various display parameters of a molecule", molecule_display_cmd},
    {" w2w3  ", 29, kGeneral, "read/display the specified plane of type w2w3", read_plane_w2w3_cb},
    {" w1w3  ", 30, kGeneral, "read/display the specified plane of type w1w3", read_plane_w1w3_cb},
    {" w1w2  ", 31, kGeneral, "read/display the specified plane of type w1w2", read_plane_w1w2_cb},
    {" next  ", 32, kGeneral, "goto next plane", next_plane_cb},
    {"previous", 33, kGeneral, "goto previous plane", previous_plane_cb},
    {"next MS trace", 39, kGeneral, "goto next MS spectrum", ms_next_scan},
    {"previous MS trace", 40, kGeneral, "goto previous MS spectrum", ms_previous_scan},
    {" open  ", 45, kGeneral, "open spectrum", open_file_dialog},
    {" print ", 48, kGeneral, "print", print_cb},
    {" input ", 67, kGeneral, "current input mode / set input mode", input_options_cb},
    {" geom  ", 71, kGeneral, "current geometry / set geometry", geometry_options_cb},
    {" copy  ", 85, kGeneral, "copy (to clipboard)", copy_to_clipboard_cb},
    {" paste ", 86, kGeneral, "paste (filename)", paste_file_name_cmd},
    {"ex.zoom", 87, kGeneral, "exact zoom to the spectral borders the user enters", exact_zoom_cmd},
    {"prop.sh", 132, kGeneral, "proportial vertical shift", proportional_shift_cmd},
    {"vert.sh", 88, kGeneral, "vertical shift", vertical_shift_cmd},
    {"reset v", 89, kGeneral, "reset vertical shift", reset_vertical_shift_cmd},
    {"isotopic distribution", 90, kGeneral, "calculate isotopic distribution", ms_isotopic_distribution},
    {"sum formula", 91, kGeneral, "show the sum formula of a molecule", molecule_sum_formula_info},
    {"3d view", 92, kGeneral, "show 3D spectrum as a 3D object", show_3d_display_cb},
    {"sum formula from mass", 93, kGeneral, "calculate sum formula from mass", ms_sum_formula_view_cmd},
    {"molecular weight", 97, kGeneral, "determine molecular weight in case of adducts", ms_weights_view_cmd},
    {"select spectrum", 25, kGeneral, "select MS spectrum", ms_select_view_cmd},
    {"search structure", 99, kGeneral, "search for molecule in LC-MS", ms_search_view_cmd},
    {"", -1, 0, "", nullptr},
    {"", -3, 0, "", nullptr},
    {"", -2, 0, "", nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

// Input-mode and geometry pictures and help texts of commands 38 and 39.
struct ModeLook {
    // Replaces the picture number of the table row when the record is built for a mode.
    int icon;
    // Points to a string literal, so records copied from it stay valid for the whole run.
    const char* help;
};
// Indexed by input mode 0 to 4. The pictures run from 67 to 70 and then jump to 98, so they cannot
// be computed from the mode. The range test in view_command_for_modes has to grow together with
// this table.
constexpr ModeLook kInputLooks[] = {
    {67, "set input mode / current: 'put object into new window'"},
    {68, "set input mode / current: 'replace all objects in current window'"},
    {69, "set input mode / current: 'add object to current window of same type'"},
    {70, "set input mode / current: 'replace last object in current window'"},
    {98, "set input mode / current: 'replace all objects'"},
};
// Indexed by geometry mode 0 to 6, with the upper bound repeated as a literal in
// view_command_for_modes.
constexpr ModeLook kGeometryLooks[] = {
    {71, "set geometry / current: 'windows from vertical splitting'"},
    {72, "set geometry / current: 'windows from vertical splitting, 2 rows'"},
    {73, "set geometry / current: 'windows from horizontal splitting'"},
    {74, "set geometry / current: 'windows from horizontal splitting, 2 columns'"},
    {75, "set geometry / current: 'windows as n x m rack'"},
    {76, "set geometry / current: 'windows from vertical and horizontal splitting'"},
    {77, "set geometry / current: '(new) windows defined interactively'"},
};

}  // namespace

// --- command lists ------------------------------------------------------------------

const int kEditList[] = {0, 1, 2, 3, 53, 43, 44, 45, 53, 4, 5, 6, 7, 53, 9, 42, 8, 53, -1};
// Starts with open and print, then the input and geometry commands 38 and 39, whose look depends
// on the current mode. Unlike kEditList it leaves out the shift commands 4 and 5.
const int kBasicIconList[] = {36, 37, 53, 38, 39, 53, 0, 1, 2, 3, 53, 43, 44, 45, 53, 6, 7, 53, 9, 42, 8, 53, -1};
// The 2D commands without stack (12) and multiple cursor (18). The 55 before the closing separator
// is a marker, not a command.
const int kEditAdvancedList[] = {10, 11, 13, 14, 15, 16, 17, 55, 53, -1};
// The order is that of display, not of the table: distance, move, labels, display parameters,
// reset.
const int kMoleculeList[] = {20, 23, 26, 28, 24, 53, -1};
// The 3D view comes first, then the three plane types, then stepping to the next or previous
// plane.
const int k3DEditList[] = {48, 53, 29, 30, 31, 55, 53, 32, 33, 53, -1};
// Print is followed directly by the scaling commands, with no separator between them. Contour
// levels (13) is the one 2D command included.
const int kDataViewerList[] = {37, 0, 1, 2, 3, 53, 43, 44, 45, 53, 6, 7, 53, 9, 8, 13, 53, -1};

// Hands out the static table itself, not a copy. A walk to the end must test for a null label,
// since separators have an empty but non-null one.
const ToolButton* view_command_table(void) { return kViewCommands; }

// Works on a copy of the row, so the shared table keeps its default look whatever modes are
// passed.
ToolButton view_command_for_modes(int command, int input_mode, int geometry_mode) {
    // Separators 53 to 55 pass this test and come back as they stand; 56, the end row, is already
    // rejected.
    if (command < 0 || command >= kViewCommandCount) return ToolButton{};
    ToolButton b = kViewCommands[command];
    if (command == 38) {
        // A mode outside 0 to 4 falls back to row 0 rather than reading past the table: mode 4
        // gives picture 98, mode 7 gives 67.
        const ModeLook& l = (input_mode >= 0 && input_mode <= 4) ? kInputLooks[input_mode] : kInputLooks[0];
        b.image = l.icon;
        b.help = l.help;
    } else if (command == 39) {
        // Same fallback for geometry: mode 6 gives picture 77, mode 7 or -1 gives 71.
        const ModeLook& l =
            (geometry_mode >= 0 && geometry_mode <= 6) ? kGeometryLooks[geometry_mode] : kGeometryLooks[0];
        b.image = l.icon;
        b.help = l.help;
    }
    return b;
}

// --- handlers -------------------------------------------------------------------------

void recent_file_cb(plat::Window, void* client_data, void* call_data) {
    ShellRecord* shell = shell_of(client_data);
    ViewerState* state = shell_viewer_state(shell);
    // The pointer holds the entry's index itself and is never dereferenced. Going through intptr_t
    // keeps the conversion to int legal on 64-bit builds.
    const auto i = static_cast<int>(reinterpret_cast<intptr_t>(call_data));
    // The index must lie below both the number of entries in use and the array size, so a count
    // larger than the array cannot lead to a read past its end.
    if (!state || i < 0 || i >= state->recent_count || i >= kRecentFiles) return;
    // strnlen stops at the field size, so an entry that fills its field without a terminating zero
    // is still read within bounds. The name is copied into its own string before loading starts.
    std::vector<std::string> names{std::string(state->recent_files[i], strnlen(state->recent_files[i], kRecentFileSize))};
    load_objects(names, nullptr, 0, 0, 0, 16, 1, shell, nullptr, nullptr);
    // Redraws after the load call returns, whatever its outcome, as no result is checked here.
    redraw_viewer(nullptr, shell, nullptr);
}

// The stored number is the starting value of the dialog, which edits it in place. Only a result of
// 1 saves it and applies it to the running program; otherwise both the setting and the current
// reservation stay as they were.
void processor_usage_cb(plat::Window, void*, void*) {
    std::int32_t unused = settings_load_int(kProcessorsUnusedKey, 0);
    if (edit_processor_usage(&unused) != 1) return;
    settings_save_int(kProcessorsUnusedKey, unused);
    AppProcessorsReserve(unused);
}

void licence_cb(plat::Window, void*, void*) { show_licence_text(); }
void release_letter_cb(plat::Window, void*, void*) { show_release_letter(); }
void manual_cb(plat::Window, void*, void*) { open_viewer_manual(); }
// The path only has to live until the call returns, which holds even if it is a temporary string.
void result_history_cb(plat::Window, void*, void*) { display_text_file(file_history_path().c_str(), 0); }
void about_cb(plat::Window, void* client_data, void*) { show_about(shell_of(client_data)); }
void configure_menu_cb(plat::Window, void* client_data, void*) { configure_menu_cmd(shell_of(client_data)); }
// Also the handler of table command 38, so menu and toolbar lead to the same function.
void input_options_cb(plat::Window, void* client_data, void*) { input_options(shell_of(client_data)); }
// Likewise shared with table command 39.
void geometry_options_cb(plat::Window, void* client_data, void*) { geometry_options(shell_of(client_data)); }

// A data viewer with its SOAP server is started unless one answers.
void soap_start_cb(plat::Window, void*, void*) {
    // Tested first so that a second server process is not started beside a running one.
    if (soap_test_server()) {
        msg_info("vexa soap server already running");
        return;
    }
    // A nonzero result counts as failure. Success gives no message, and the handler does not wait
    // for the new server to answer.
    if (start_tool_process("-DATA", nullptr) != 0) msg_info("the data viewer could not be started");
}

// The current object's data-set names as one load transfer: "OBJECTS", at
// most 30 names (a transfer holds 32 words) and "END".
void soap_send_cb(plat::Window, void* client_data, void*) {
    ViewerState* state = shell_viewer_state(shell_of(client_data));
    if (!state || !state->current) {
        msg_info("No object loaded");
        return;
    }
    ViewerObject* o = state->current;
    TransferData transfer;
    transfer.command_type = SERVE_CMD_TYPE_LOAD;
    transfer.command = SERVE_LOAD_CMD;
    int n = 0;
    transfer.arguments[n++] = "OBJECTS";
    // Stopping at kTransferMaxArguments - 1 keeps one slot free for the end word. With 32 slots, n
    // runs from 1 to 31, giving 30 names, and END takes slot 31. Further data sets are dropped
    // without a message.
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets && n < kTransferMaxArguments - 1; ++i) {
        const char* name = data_set_name(o, i);
        // A missing name is sent as an empty word, so the later names keep their positions.
        transfer.arguments[n++] = name ? name : "";
    }
    transfer.arguments[n++] = "END";
    // Counts the two frame words as well: three data sets give 5.
    transfer.argument_count = n;
    // The transfer also carries the reply, so its error text is read only after the call has
    // failed.
    if (vexaSoapClient(&transfer) != 0) msg_info(transfer.error_text.c_str());
}

// "Set Server input mode" (argument 8) and "Set Server geometry" (16): an
// otherwise empty settings transfer.
void soap_settings_cb(plat::Window, void*, void* call_data) {
    // The menu argument is the server command itself and goes unchanged into the transfer, so menu
    // entries must use the SERVE_USR values.
    const auto command = static_cast<int32_t>(reinterpret_cast<intptr_t>(call_data));
    // Any other value is ignored silently and nothing is sent.
    if (command != SERVE_USR_SET_INPUTMODE && command != SERVE_USR_SET_GEOMETRY) return;
    TransferData transfer;
    transfer.command_type = SERVE_CMD_TYPE_SETTINGS;
    transfer.command = command;
    if (vexaSoapClient(&transfer) != 0) msg_info(transfer.error_text.c_str());
}
