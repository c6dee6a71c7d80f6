/*
 * Shows a molecule file inside the rectangle of a viewer object, or loads one as an object of its
 * own, in answer to menu and popup commands. The overlay commands take the file name kept with a
 * data set and go through show_molecule_of, which detaches the old molecule, attaches the new one
 * and redraws. attach_molecule makes the molecule object by changing the viewer's current object
 * and input mode for one call, then loads the file and has place_attached_molecule fit it into a
 * corner of the parent. The prediction and open commands hand the file to load_objects instead.
 */
#include "viewer/Viewer_molecule_attach.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "chemistry/mol_lib_1.h"
#include "chemistry/mol_lib_2.h"
#include "display/plot_common.h"
#include "forms/edit_lib_2.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_info.h"
#include "viewer/Viewer_loader.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_misc.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_plot.h"
#include "viewer/Viewer_popup_cmds.h"
#include "viewer/Viewer_services.h"
#include "viewer/Viewer_window.h"

namespace {

// Compares addresses, so o has to be the stored object itself and not a copy; -1 tells that it is
// not in the list.
int index_of_object(const ViewerState* s, const ViewerObject* o) {
    for (int k = 0; k < s->object_count; ++k)
        if (s->objects[k].get() == o) return k;
    return -1;
}

// The popup object of the window after clearing the popup-active flag.
ViewerObject* popup_object_of(ViewerState* s) {
    s->popup.active = 0;
    // A recorded object pointer wins; the recorded index is used when the pointer is null.
    return s->popup.object ? s->popup.object : object_at_index(s, s->popup.object_index, 1);
}

// Replaces the attached molecule of o by the molecule file name.
void show_molecule_of(ShellRecord* shell, ViewerState* s, ViewerObject* o, const char* name) {
    if (o == nullptr || name == nullptr || name[0] == '\0') return;
    const std::string file(name);  // the data set's field may go with the detached object
    // Detaching comes first because attach_molecule refuses an object that already carries a
    // molecule.
    detach_attached_object(s, o);
    const int saved = o->show_molecule;
    // attach_molecule also refuses an object whose show_molecule is 0, so the flag is forced on
    // for the call and the user's setting is put back after it.
    o->show_molecule = 1;
    attach_molecule(shell, o, file.c_str());
    o->show_molecule = saved;
    invalidate_layout(s);
    redraw_viewer(nullptr, shell, nullptr);
}

}  // namespace

// --- finding, attaching and placing -------------------------------------------------------

int attach_molecule(ShellRecord* shell, ViewerObject* object, const char* file_name) {
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr || object == nullptr || file_name == nullptr || file_name[0] == '\0') return 0;
    // An object takes one attached molecule at a time, and a molecule object cannot carry another.
    // Callers see 0 for these refusals as well as for a failed load.
    if (object->attached != nullptr || (object->kind & kKindMolecule) != 0 || !object->show_molecule) return 0;
    if (check_object_limit(s) != 0) return 0;

    // The molecule object is made attached to the object as the current one.
    ViewerObject* saved_current = s->current;
    const int saved_index = s->current_index;
    const int saved_mode = s->input_mode;
    s->current = object;
    s->current_index = index_of_object(s, object);
    s->input_mode = kInputAttach;
    ViewerObject* m = object_for_input_mode(s, kKindMolecule);
    // The three fields are restored before the result is tested, so a failed creation leaves the
    // viewer's selection and input mode as they were.
    s->current = saved_current;
    s->current_index = saved_index;
    s->input_mode = saved_mode;
    if (m == nullptr || m->data_set_count <= 0) return 0;

    MoMolManager* view = object_molecule(m, 0);
    if (char* name = attached_molecule_name(m, 0)) str_copy_n(name, file_name, kMoleculeNameSize);
    mol_manager_set_source(view, kMolFileMol, file_name);
    if (mol_viewer_load(view, 1, 0) < 0) {
        free_attached_object(object);  // no empty molecule object stays behind
        return 0;
    }
    place_attached_molecule(object, m);
    mol_manager_set_placement(view, &m->rect, m->attached_marker);
    mol_manager_set_labels(view, s->display.mol_label_mode, s->display.mol_label_value);

    apply_display_options(s, m);
    m->frame = 0;
    m->visible = 1;
    // The molecule takes the origin of the parent's first data set, or 0 when the parent has none.
    m->data_sets[0].origin = object->data_set_count > 0 ? object->data_sets[0].origin : 0;
    m->shown_pixmap = object->attached_pixmap;
    m->draw_handler = draw_molecules;
    m->plot_handler = plot_object_molecule;
    m->summary_handler = molecule_info;
    make_data_set_label(m, 0);
    place_new_object(shell, -1);
    return 1;
}

// Gives the molecule a quarter of the parent's width and height. A parent of 800 x 600 at (0, 0)
// gives 200 x 150, placed at (600, 450) for corner 1, (0, 0) for corner 2, (600, 0) for corner 3
// and (0, 450) otherwise. The molecule must already have a data set, since the rectangle is
// written to its first one too.
void place_attached_molecule(ViewerObject* parent, ViewerObject* molecule) {
    if (parent == nullptr || molecule == nullptr || (molecule->kind & kKindMolecule) == 0) return;
    molecule->frame = 0;
    molecule->show_molecule = parent->show_molecule;
    molecule->molecule_corner = parent->molecule_corner;
    const GrRect& p = parent->rect;
    GrRect r{p.x, p.y, p.w / 4, p.h / 4};
    switch (molecule->molecule_corner) {
        case 1:
            r.x += p.w - r.w;
            r.y += p.h - r.h;
            break;
        case 2: break;
        case 3: r.x += p.w - r.w; break;
        default: r.y += p.h - r.h; break;
    }
    // Below the legend in the upper left corner.
    if (molecule->molecule_corner == 0) r.y -= 2 * g_draw_geometry.row_height + legend_height(parent, 0);
    // The legend offset can push the molecule past the parent's origin, for example when the
    // legend is taller than the space left, so the position is held at that edge.
    r.x = std::max(r.x, p.x);
    r.y = std::max(r.y, p.y);
    molecule->rect = r;
    molecule->data_sets[0].rect = r;
    if (MoMolManager* view = object_molecule(molecule, 0)) mol_manager_set_placement(view, &r, molecule->attached_marker);
}

// --- commands ----------------------------------------------------------------------------

void show_attached_molecule_cmd(plat::Window, void* window, void*) {
    ShellRecord* shell = static_cast<ShellRecord*>(window);
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr) return;
    ViewerObject* o = popup_object_of(s);
    // The index was stored when the popup opened, so it is checked against the present number of
    // data sets before use.
    const int i = s->popup.data_set;
    if (o == nullptr || i < 0 || i >= o->data_set_count) return;
    show_molecule_of(shell, s, o, attached_molecule_name(o, i));
}

void load_molecule_in_overlay_cmd(plat::Window, void* window, void*) {
    ShellRecord* shell = static_cast<ShellRecord*>(window);
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr) return;
    ViewerObject* o = popup_object_of(s);
    if (o == nullptr) return;
    // first_current_data_set can give a negative index when nothing is current; the first data set
    // then supplies the name.
    show_molecule_of(shell, s, o, attached_molecule_name(o, std::max(first_current_data_set(o), 0)));
}

void load_prediction_molecule_cmd(plat::Window, void* window, void*) {
    ShellRecord* shell = static_cast<ShellRecord*>(window);
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr) return;
    s->popup.active = 0;
    // This command works on the viewer's current object, unlike the overlay commands, which take
    // the popup's object.
    ViewerObject* o = s->current;
    if (o == nullptr) return;
    const char* name = attached_molecule_name(o, std::max(first_current_data_set(o), 0));
    if (name == nullptr || name[0] == '\0') return;
    std::vector<std::string> names{name};
    const int mode = s->input_mode;
    // The molecule is loaded with the input mode set to new; the user's mode is restored right
    // after the load.
    s->input_mode = kInputNew;
    load_objects(names, nullptr, 0, 0, 0, 1, 1, shell, nullptr, nullptr);
    s->input_mode = mode;
    invalidate_layout(s);
    redraw_viewer(nullptr, shell, nullptr);
}

void open_molecule_cmd(plat::Window, void* window, void*) {
    ShellRecord* shell = static_cast<ShellRecord*>(window);
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr || check_object_limit(s) != 0) return;
    // The busy state is held while the dialog is open and has to be ended on the cancel path as
    // well as after a choice.
    if (!begin_command(shell, kCommandBusy, 0)) return;
    int type = 2;
    char file[kSettingsTextSize] = "test.mol";
    if (settings_load(kMolFileKey, "%d %s", &type, file) != 0) {
        // A failed read may have filled type or file in part, so both are set back to the
        // defaults.
        type = 2;
        str_copy_n(file, "test.mol", sizeof file);
    }
    if (ask_molecule_file(&type, std::span<char>(file, sizeof file)) != 1) {
        end_command(shell);
        return;
    }
    // The choice is saved before the file is looked for, so a mistyped name is offered again the
    // next time.
    settings_save(kMolFileKey, "%d %s", type, file);
    end_command(shell);
    char part[kSettingsTextSize] = {};
    int record = 0;
    // A name can refer to one record inside an SD file. The existence test then needs the bare
    // file part, while load_objects still gets the full reference with the record. file_exists
    // returns 0 for a file that is there.
    const bool sd_record = sdf_record_ref(file, part, sizeof part, &record) != 0;
    if (file_exists(sd_record ? part : file) != 0) {
        file_error("file not found", file);
        return;
    }
    std::vector<std::string> names{file};
    load_objects(names, nullptr, 0, 0, 0, 1, 1, shell, nullptr, nullptr);
    redraw_viewer(nullptr, shell, nullptr);
}
