// Loader branch of molecules (MOL, SD-file entries, PDB, XPLOR).
#include <string>

#include "chemistry/mol_lib_1.h"
#include "chemistry/mol_lib_2.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/Viewer_info.h"
#include "viewer/Viewer_loader_internal.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_misc.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_plot.h"
#include "viewer/Viewer_window.h"

namespace loader_detail {
namespace {

// q outranks the name, and ".sdf" is tested before ".mol", so "set.mol.sdf" counts as an SD file.
// The match is anywhere in the name, not just at its end; whatever matches neither is taken as
// PDB.
int molecule_file_type(const std::string& lower, bool q) {
    if (q || contains(lower, ".sdf")) return kMolFileSd;
    if (contains(lower, ".mol")) return kMolFileMol;
    return kMolFilePdb;  // ".pdb", ".xplor"
}

// A molecule that did not load leaves no empty data set or object behind.
void drop_molecule(ViewerState* s, ViewerObject* o) {
    int idx = -1;
    for (int k = 0; k < s->object_count; ++k)
        if (s->objects[k].get() == o) idx = k;
    if (idx >= 0) {
        // Input mode 32 removes the current object's last data set and the
        // object when that was its only one.
        const int mode = s->input_mode;
        // The removal works on the current object, so o is made current first; the user's input
        // mode is put back afterwards.
        s->current = o;
        s->current_index = idx;
        s->input_mode = kInputRemoveLast;
        object_for_input_mode(s, kKindMolecule);
        s->input_mode = mode;
        return;
    }
    // Reached when o is not in the state's object list, as with an attached molecule. The parent
    // frees o only once its last data set is gone.
    ViewerObject* parent = parent_of_attached(s, o);
    remove_last_data_set(o);
    if (o->data_set_count == 0 && parent != nullptr && parent->attached_owned.get() == o) free_attached_object(parent);
}

}  // namespace

Turn load_molecule(const LoadCall& c, int i, std::string& name, const std::string& lower, bool q) {
    // SD entries and "db:" names skip the file test; for others a missing file ends the whole name
    // loop.
    if (!q && !contains(lower, "db:") && file_exists(name.c_str()) != 0) return Turn::kStop;
    ViewerState* s = c.state;
    // A molecule never joins another molecule's object.
    const int mode = s->input_mode;
    const ViewerObject* cur = s->current;
    // kKindFlag is masked out so that a flagged molecule object still compares equal to the plain
    // kind.
    const bool own = mode == kInputAddSameKind && cur != nullptr && (cur->kind & ~kKindFlag) == kKindMolecule &&
                     cur->data_set_count >= 1;
    if (own) s->input_mode = kInputNew;
    ViewerObject* o = object_for_input_mode(s, kKindMolecule);
    if (c.place || q || own) place_new_object(c.window, own ? 1 : c.new_flag);
    // Restored ahead of the early returns below, so no exit leaves the temporary kInputNew behind.
    s->input_mode = mode;
    if (o == nullptr || o->data_set_count <= 0) return Turn::kNext;
    const int last = o->data_set_count - 1;
    MoMolManager* m = object_molecule(o, last);
    if (m == nullptr) return Turn::kNext;
    apply_display_options(s, o);
    mol_manager_set_source(m, molecule_file_type(lower, q), name.c_str());
    // The data set already exists here, so a failed load has to take it out again; o and m may be
    // gone afterwards.
    if (mol_viewer_load(m, 1, 0) < 0) {
        drop_molecule(s, o);
        return Turn::kNext;
    }
    // An attached molecule is placed by its parent before o->rect goes to the manager.
    if (o->attached_marker != 0)
        if (ViewerObject* parent = parent_of_attached(s, o)) place_attached_molecule(parent, o);
    mol_manager_set_placement(m, &o->rect, o->attached_marker);
    mol_multi_mode(m);
    mol_manager_set_labels(m, s->display.mol_label_mode, s->display.mol_label_value);
    o->visible = 1;
    finish_data_set(c, o, i);
    o->draw_handler = draw_molecules;
    o->plot_handler = plot_object_molecule;
    o->summary_handler = molecule_info;
    make_data_set_label(o, last);
    return Turn::kLoaded;
}

}  // namespace loader_detail
