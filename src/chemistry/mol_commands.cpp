// The commands of molecule views: distance and atom picking, free and z
// rotation, moving, label choices, clearing and the display options.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "chemistry/Viewer_MS.h"
#include "chemistry/mol_lib_2.h"
#include "chemistry/mol_lib_3.h"
#include "chemistry/mol_manager.h"
#include "chemistry/mol_view_support.h"
#include "forms/edit_lib_2.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_events.h"

namespace {

// Carries out the molecule view commands on the manager's current molecule. A command that has a
// replacement in mol_view_command_runs hands over to it before anything else; otherwise an empty
// view ends the command without effect. The picking commands prompt, wait for a click and turn its
// position into an atom index, which goes into the molecule's highlight lists, the marks and the
// readout. Rotation and moving leave the mouse loop to the tracking functions, while the label and
// option commands change fields of the molecule and redraw.
constexpr char kRotatePrompt[] = "Keep left button clicked and move mouse, resize = left+middle";

// The pointer in the view's coordinates: relative to the view rectangle
// when the view draws into a pixmap. False when it lies outside the pixmap.
bool pointer_in_view(const MoMolManager* m, int* x, int* y) {
    *x = gr_pointer_x();
    *y = gr_pointer_y();
    // A negative slot means there is no pixmap: the pointer stays in its own coordinates and no
    // bounds are tested.
    if (m->pixmap_slot < 0) return true;
    *x -= m->view.x;
    *y -= m->view.y;
    // Both borders count as inside, so a width of 100 accepts x from 0 to 100.
    return *x >= 0 && *x <= m->view.w && *y >= 0 && *y <= m->view.h;
}

// Waits for the left button; false when the pointer leaves the view first
// (with leave_ends) or the window goes away.
bool wait_for_left_click(const MoMolManager* m, bool leave_ends) {
    while (!gr_button1_down()) {
        gr_next_event();
        // The button is tested again before the pointer position, so a press counts even if the
        // same event finds the pointer outside the view.
        if (gr_button1_down()) break;
        if (leave_ends && !mol_point_in_rect(m->view, gr_pointer_x(), gr_pointer_y())) return false;
    }
    return true;
}

// The atom under the released click, or -1 (outside the pixmap, no atom).
int take_clicked_atom(const MoMolManager* m) {
    // The position is read after the release, so the user can still slide onto the right atom
    // while holding the button.
    gr_wait_button1_up();
    // Restored before the position is tested, so the prompt also goes away when the click misses.
    restore_message_line();
    int x = 0, y = 0;
    if (!pointer_in_view(m, &x, &y)) return -1;
    return mol_nearest_atom(m->current, x, y);
}

// The first atom of dist and pick: the choosing click let go, the marks
// cleared, the prompt shown, then the click near the atom.
int pick_first_atom(MoMolManager* m, const char* prompt) {
    gr_wait_event(2);
    // The button may still be down from choosing the command; without this wait that press would
    // be taken as the click on the atom.
    if (gr_button1_down()) gr_wait_button1_up();
    mol_clear_atom_marks(m->current, m->marks);
    show_attention(prompt);
    // Leaving the view cancels the pick, and the prompt has to be removed here because
    // take_clicked_atom is not reached.
    if (!wait_for_left_click(m, true)) {
        restore_message_line();
        return -1;
    }
    return take_clicked_atom(m);
}

bool is_residue_molecule(const Molecule* mol) { return mol->type == kMolTypeProtein || mol->type == kMolTypeNucleic; }

const char* atom_residue_name(const Molecule* mol, int atom) {
    // A molecule without residue data, or an atom whose residue index is out of range, gives an
    // empty string, so the result can go straight to a %s.
    const int r = mol->atom_residue != nullptr ? mol->atom_residue[atom] : -1;
    return r >= 0 && r < kMolMaxResidues ? residue_name(mol->residue_codes[r]) : "";
}

const char* atom_name(const Molecule* mol, int atom) {
    return mol->atom_names[atom] != nullptr ? mol->atom_names[atom] : "";
}

void set_readout(MoMolManager* m, const char* text) {
    // The length is capped at kMolReadoutSize; the callers' buffers have one byte more for the
    // terminator.
    m->readout.assign(text, strnlen(text, kMolReadoutSize));
}

void mark_atom(MoMolManager* m, int atom) {
    // The marks array is optional. The atom index is not checked, so callers must have ruled out
    // -1 first.
    if (m->marks != nullptr) m->marks[atom] = 1;
}

// A mask below 0 keeps the molecule's.
void set_label_choice(MoMolManager* m, int mode, int mask) {
    if (mol_view_empty(m)) return;
    m->current->label_mode = mode;
    if (mask >= 0) m->current->label_mask = mask;
    mol_viewer_redraw(m);
}

}  // namespace

void mol_measure_distance(MoMolManager* manager, void* unused, int flag) {
    if (const auto run = mol_view_command_runs().measure_distance) return run(manager, unused, flag);
    if (mol_view_empty(manager)) return;
    MoMolManager* m = manager;
    Molecule* mol = m->current;
    const int a = pick_first_atom(m, "Click left button near first atom");
    if (a < 0) return;
    mol_draw_atom_mark(m, mol, a);
    show_attention("Click left button near second atom");
    // The result can be ignored: with leave_ends false the wait ends just on a press, so the
    // pointer may leave the view between the two atoms.
    wait_for_left_click(m, false);
    const int b = take_clicked_atom(m);
    if (b < 0) return;
    mol_draw_atom_mark(m, mol, b);
    // Marks and lists are set once both atoms are known, so a missed second click leaves the
    // previous distance pair in place.
    mark_atom(m, a);
    mark_atom(m, b);
    mol->highlight_atoms[0] = static_cast<std::uint16_t>(a);
    mol->highlight_atoms[1] = static_cast<std::uint16_t>(b);
    mol->distance_pairs[0] = static_cast<std::uint16_t>(a);
    mol->distance_pairs[1] = static_cast<std::uint16_t>(b);
    // Measured on saved_ref and not on mol, whose coordinates change as the user rotates and moves
    // it. The text shows one decimal, so 1.54 reads 1.5.
    const double d = atom_distance(m->saved_ref, a, b);
    char text[kMolReadoutSize + 1];
    if (is_residue_molecule(mol))
        std::snprintf(text, sizeof text, "atoms %s(%s)  %s(%s), d = %3.1f", atom_name(mol, a), atom_residue_name(mol, a),
                      atom_name(mol, b), atom_residue_name(mol, b), d);
    else
        std::snprintf(text, sizeof text, "atoms %s  %s, d = %3.1f", atom_name(mol, a), atom_name(mol, b), d);
    set_readout(m, text);
    mol_viewer_redraw(m);
}

void mol_pick_atom(MoMolManager* manager) {
    if (const auto run = mol_view_command_runs().pick_atom) return run(manager);
    if (mol_view_empty(manager)) return;
    MoMolManager* m = manager;
    Molecule* mol = m->current;
    const int a = pick_first_atom(m, "   Click left button near atom");
    if (a < 0) return;
    mark_atom(m, a);
    mol->highlight_atoms[0] = static_cast<std::uint16_t>(a);
    char text[kMolReadoutSize + 1];
    if (is_residue_molecule(mol))
        std::snprintf(text, sizeof text, "picked atom = %s (%s)", atom_name(mol, a), atom_residue_name(mol, a));
    else
        std::snprintf(text, sizeof text, "picked atom = %s", atom_name(mol, a));
    set_readout(m, text);
    mol_viewer_redraw(m);
}

int mol_rotate_with_mouse(MoMolManager* manager) {
    if (mol_view_empty(manager)) return 0;
    MoMolManager* m = manager;
    // In mode 1 the tracker does not turn a flat molecule, so for dimension 2 the prompt offers
    // just the resize.
    show_attention(m->current->dimension == 2 ? "resize = left+middle" : kRotatePrompt);
    const int r = mol_track_pointer(m->view, m->current, 1, m->rotation_step, m->marks, m->pixmap_slot, 1);
    restore_message_line();
    // Turning changes the z values that mol_depth_shade compares with depth_limits, hence this
    // call once tracking has ended.
    mol_depth_thresholds(m->current);
    // Nonzero when the right button ended the wait before a drag began; the value is that button's
    // state.
    return r;
}

void mol_z_rotate(MoMolManager* manager) {
    if (const auto run = mol_view_command_runs().z_rotate) return run(manager);
    if (mol_view_empty(manager)) return;
    MoMolManager* m = manager;
    show_attention(kRotatePrompt);
    // Mode 2 turns about the z axis and, unlike mode 1, also works on flat molecules.
    mol_track_pointer(m->view, m->current, 1, m->rotation_step, m->marks, m->pixmap_slot, 2);
    restore_message_line();
}

void mol_move(MoMolManager* manager) {
    if (const auto run = mol_view_command_runs().move) return run(manager);
    if (mol_view_empty(manager)) return;
    MoMolManager* m = manager;
    show_attention("Keep left button clicked and move mouse");
    mol_track_move(m->view, m->current, 1, m->marks, m->pixmap_slot);
    restore_message_line();
    mol_viewer_redraw(m);
}

void mol_labels_none(MoMolManager* manager) {
    if (const auto run = mol_view_command_runs().labels_none) return run(manager);
    // The negative mask leaves label_mask as it was, so switching labels off does not lose the
    // earlier selection.
    set_label_choice(manager, 32, -1);
}

void mol_labels_all(MoMolManager* manager) {
    if (const auto run = mol_view_command_runs().labels_all) return run(manager);
    set_label_choice(manager, 16, 0x1);
}

void mol_labels_protons(MoMolManager* manager) {
    if (const auto run = mol_view_command_runs().labels_protons) return run(manager);
    set_label_choice(manager, 16, 0x2);
}

void mol_clear_labels(MoMolManager* manager) {
    if (const auto run = mol_view_command_runs().clear_labels) return run(manager);
    if (mol_view_empty(manager)) return;
    MoMolManager* m = manager;
    Molecule* mol = m->current;
    // Both lists are filled completely with the end marker, so no old atom index remains behind
    // it.
    std::fill(std::begin(mol->highlight_atoms), std::end(mol->highlight_atoms), kMolListEnd);
    std::fill(std::begin(mol->distance_pairs), std::end(mol->distance_pairs), kMolListEnd);
    m->readout.clear();
    // The clamp keeps the loop inside the fixed arrays even if atom_count is negative or too
    // large. Labels are emptied in place and their buffers stay allocated.
    for (int i = 0; i < std::clamp(mol->atom_count, 0, kMolMaxPoints); ++i)
        if (mol->atom_labels[i] != nullptr) mol->atom_labels[i][0] = '\0';
    mol_viewer_redraw(m);
}

// The switches of "view_mol_opt": show bonds, backbone splines, three more,
// then marker size, atom display mode and depth shading.
void mol_display_options(MoMolManager* manager) {
    if (const auto run = mol_view_command_runs().display_options) return run(manager);
    if (mol_view_empty(manager)) return;
    MoMolManager* m = manager;
    Molecule* mol = m->current;
    int v[5] = {1, 1, 0, 0, 0};
    int marker = 5, mode = 0, depth = 1;
    // The stored values go into a separate array, so a load that fails halfway cannot disturb the
    // defaults above.
    int r[8] = {};
    if (settings_load(kMolViewOptionsKey, "%d %d %d %d %d %d %d %d", &r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6],
                      &r[7]) == 0) {
        std::copy_n(r, 5, v);
        marker = r[5];
        mode = r[6];
        depth = r[7];
    }
    // The dialog edits these three fields through pointers, so they must hold the stored or
    // default values before it opens.
    mol->marker_size = marker;
    mol->atom_mode = mode;
    mol->depth_cue = depth;
    // The first switch is forced to 1 whatever was stored, and is saved that way.
    v[0] = 1;
    if (!ask_mol_display(&mol->marker_size, &mol->atom_mode, &mol->depth_cue, nullptr, nullptr)) return;
    settings_save(kMolViewOptionsKey, "%d %d %d %d %d %d %d %d", v[0], v[1], v[2], v[3], v[4], mol->marker_size,
                  mol->atom_mode, mol->depth_cue);
    // Sets or clears one bit and leaves the others in display_flags3 alone. With the defaults,
    // v[1] sets 0x200000 and the other three bits are cleared.
    auto flag = [mol](int on, int bit) { mol->display_flags3 = on ? (mol->display_flags3 | bit) : (mol->display_flags3 & ~bit); };
    flag(v[1], 0x200000);
    flag(v[2], 0x40000);
    flag(v[3], 0x100000);
    flag(v[4], 0x80000);
    // Display mode 4 needs the radii before the redraw; zoom_step renews them for the same mode.
    if (mol->atom_mode == 4) mol_vdw_radii(mol);
    mol_viewer_redraw(m);
}
