#include "viewer/Viewer_services.h"

#include "chemistry/mol_lib_2.h"
#include "chemistry/mol_manager.h"
#include "viewer/Viewer_popup_cmds.h"
#include "vuvod/fselect.h"

void viewer_services_register_defaults() {
    // Slots that the tool folders registered before stay.
    ViewerServices t = viewer_services_registered();
    t.mol_viewer_redraw = mol_viewer_redraw;
    t.mol_z_rotate = mol_z_rotate;
    t.mol_move = mol_move;
    t.mol_measure_distance = mol_measure_distance;
    t.mol_pick_atom = mol_pick_atom;
    t.mol_labels_none = mol_labels_none;
    t.mol_labels_all = mol_labels_all;
    t.mol_labels_protons = mol_labels_protons;
    t.mol_clear_labels = mol_clear_labels;
    t.mol_display_options = mol_display_options;
    t.mol_multi_mode = mol_multi_mode;
    t.mol_set_view_rect = mol_manager_set_view_rect;
    t.mol_set_labels = mol_manager_set_labels;
    t.mol_labels = mol_manager_labels;
    t.mol_display_values = mol_manager_display_values;
    t.attribute_table_matches = attribute_table_matches;
    t.wildcard_file_search = wildcard_file_search;
    viewer_services_register(t);
}
