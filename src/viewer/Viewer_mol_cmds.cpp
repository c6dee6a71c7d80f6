/*
 * Runs the molecule view commands and the multiple cursor on the current object of a viewer
 * window. The molecule commands first find the object and its molecule view through
 * current_molecule and do nothing when that fails. Those that interact with the user then claim
 * the window with begin_command, call the molecule library, release with end_command and redraw.
 * The toolbar handlers at the end only convert their client data and forward to the command of the
 * same name.
 */
#include "viewer/Viewer_mol_cmds.h"

#include <algorithm>

#include "chemistry/mol_lib_2.h"
#include "forms/edit_lib_2.h"
#include "peaks/Viewer_peak.h"
#include "statistics/StatViewer.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_plot.h"
#include "viewer/Viewer_window.h"

namespace {

enum class MolMode { kRotate, kMove, kDistance, kPick };

// The cast checks nothing: the handlers must be registered with the window's ShellRecord as client
// data.
ShellRecord* mol_cmd_shell(void* window) { return static_cast<ShellRecord*>(window); }

// The molecule object of the current object and its molecule view, or
// false (after check_current_object's message).
bool current_molecule(ShellRecord* shell, ViewerObject** object, MoMolManager** molecule) {
    // Both outputs are written only on success, so after true the callers use them, and the
    // shell's viewer state, without further null checks.
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr) return false;
    ViewerObject* o = check_current_object(s, s->current, kKindMolecule, kPlaneRuleNo3D, nullptr);
    if (o == nullptr) return false;
    MoMolManager* m = object_molecule(o, 0);
    if (m == nullptr) return false;
    *object = o;
    *molecule = m;
    return true;
}

void redraw_current(ShellRecord* shell) {
    ViewerState* s = shell_viewer_state(shell);
    // A negative index means that there is no current object to draw.
    if (s != nullptr && s->current_index >= 0) draw_object(shell, s->current_index);
}

// Shared body of the four interactive modes. The molecule is resolved before begin_command, so an
// early return never leaves a command claimed; after the claim every path runs through
// end_command.
void interactive_molecule(ShellRecord* shell, MolMode mode) {
    ViewerObject* o = nullptr;
    MoMolManager* m = nullptr;
    if (!current_molecule(shell, &o, &m)) return;
    if (!begin_command(shell, kCommandInteractive, 0)) return;
    gr_warp_pointer_to_rect(&o->rect);
    // An attached molecule is drawn straight into its corner of the parent.
    if (o->attached_marker != 0) {
        // The view is pointed at the object's own rectangle before the library draws or tracks the
        // mouse. Distance and pick also redraw the molecule there first; rotate and move start
        // without that.
        mol_manager_set_view_rect(m, &o->rect, -1);
        if (mode == MolMode::kDistance || mode == MolMode::kPick) mol_viewer_redraw(m);
    }
    switch (mode) {
        case MolMode::kRotate: mol_z_rotate(m); break;
        case MolMode::kMove: mol_move(m); break;
        case MolMode::kDistance: mol_measure_distance(m, nullptr, 0); break;
        case MolMode::kPick: mol_pick_atom(m); break;
    }
    end_command(shell);
    redraw_current(shell);
}

// Applies label choice 0..4 to the molecule.
void apply_label_choice(MoMolManager* m, int choice) {
    // Choices 3 and 4 have no library call of their own, so they set mode and mask directly and
    // must ask for the redraw themselves. The default branch is choice 4, because the caller
    // clamps to 0..4.
    switch (choice) {
        case 0: mol_labels_none(m); break;
        case 1: mol_labels_all(m); break;
        case 2: mol_labels_protons(m); break;
        case 3:
            mol_manager_set_labels(m, kMolLabelModeMarked, kMolLabelMaskHetero);
            mol_viewer_redraw(m);
            break;
        default:
            mol_manager_set_labels(m, kMolLabelModeMarked, kMolLabelMaskMixed);
            mol_viewer_redraw(m);
            break;
    }
}

}  // namespace

void molecule_rotate(ShellRecord* shell) { interactive_molecule(shell, MolMode::kRotate); }
void molecule_move(ShellRecord* shell) { interactive_molecule(shell, MolMode::kMove); }
void molecule_distance(ShellRecord* shell) { interactive_molecule(shell, MolMode::kDistance); }
void molecule_pick_atom(ShellRecord* shell) { interactive_molecule(shell, MolMode::kPick); }

void molecule_reset(ShellRecord* shell) {
    ViewerObject* o = nullptr;
    MoMolManager* m = nullptr;
    if (!current_molecule(shell, &o, &m)) return;
    mol_multi_mode(m);
    redraw_current(shell);
}

void molecule_clear(ShellRecord* shell) {
    ViewerObject* o = nullptr;
    MoMolManager* m = nullptr;
    if (!current_molecule(shell, &o, &m)) return;
    mol_clear_labels(m);
    redraw_current(shell);
}

void molecule_labels(ShellRecord* shell) {
    ViewerObject* o = nullptr;
    MoMolManager* m = nullptr;
    if (!current_molecule(shell, &o, &m)) return;
    if (!begin_command(shell, kCommandBusy, 0)) return;
    // The stored choice is clamped before the form sees it: a missing setting gives 0, a stored 9
    // opens the form at 4.
    int choice = std::clamp(settings_load_int(kMolLabelsKey, 0), 0, 4);
    const int confirmed = ask_select_labels(&choice);
    // Released before the answer is looked at, so cancelling the form also frees the window.
    end_command(shell);
    if (confirmed) {
        // The form writes into choice, so its result is clamped again before it is saved and
        // applied.
        choice = std::clamp(choice, 0, 4);
        settings_save_int(kMolLabelsKey, choice);
        apply_label_choice(m, choice);
        // Molecules loaded later take the same labels.
        ViewerState* s = shell_viewer_state(shell);
        int mode = 0, mask = 0;
        // Mode and mask are read back from the molecule and not derived from the choice, because
        // for choices 0 to 2 they are set inside the library.
        mol_manager_labels(m, &mode, &mask);
        s->display.mol_label_mode = mode;
        s->display.mol_label_value = mask;
    }
    redraw_current(shell);
}

void molecule_display(ShellRecord* shell) {
    ViewerObject* o = nullptr;
    MoMolManager* m = nullptr;
    if (!current_molecule(shell, &o, &m)) return;
    if (!begin_command(shell, kCommandBusy, 5)) return;
    mol_display_options(m);
    ViewerState* s = shell_viewer_state(shell);
    // Filled with the current settings first, so an entry that mol_manager_display_values leaves
    // alone goes back unchanged.
    int values[kMolDisplayValues];
    std::copy(s->display.mol_view, s->display.mol_view + kMolDisplayValues, values);
    mol_manager_display_values(m, values);
    std::copy(values, values + kMolDisplayValues, s->display.mol_view);
    end_command(shell);
    redraw_current(shell);
}

void multiple_cursor(ShellRecord* shell) {
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr) return;
    ViewerObject* o = check_current_object(s, s->current, kMultipleCursorKinds, kPlaneRulePlanes, nullptr);
    if (o == nullptr) return;
    // The score model is only looked for in the statistics tool; every other case falls through to
    // the peak cursor on the checked object.
    if (tool_id() == kStatisticsToolId && stat_has_score_model(s))
        stat_plot_command(shell);
    else
        peak_cursor(shell, o, 0, nullptr, 1);
}

void molecule_rotate_cmd(plat::Window, void* window, void*) { molecule_rotate(mol_cmd_shell(window)); }
void molecule_move_cmd(plat::Window, void* window, void*) { molecule_move(mol_cmd_shell(window)); }
void molecule_distance_cmd(plat::Window, void* window, void*) { molecule_distance(mol_cmd_shell(window)); }
void molecule_pick_atom_cmd(plat::Window, void* window, void*) { molecule_pick_atom(mol_cmd_shell(window)); }
void molecule_reset_cmd(plat::Window, void* window, void*) { molecule_reset(mol_cmd_shell(window)); }
void molecule_labels_cmd(plat::Window, void* window, void*) { molecule_labels(mol_cmd_shell(window)); }
void molecule_clear_cmd(plat::Window, void* window, void*) { molecule_clear(mol_cmd_shell(window)); }
void molecule_display_cmd(plat::Window, void* window, void*) { molecule_display(mol_cmd_shell(window)); }
void multiple_cursor_cmd(plat::Window, void* window, void*) { multiple_cursor(mol_cmd_shell(window)); }
