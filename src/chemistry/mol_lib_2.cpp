#include "chemistry/mol_lib_2.h"

#include "toolkit/unbuilt.h"

// No molecule view can be made in this build (mol_manager_new answers none).

void mol_manager_set_source(MoMolManager*, int, const char*) {}

void mol_manager_set_labels(MoMolManager*, int, int) {}

int mol_viewer_load(MoMolManager*, int, int) { return not_available_in_build("mol_viewer_load"); }

void mol_multi_mode(MoMolManager*) { not_available_in_build("mol_multi_mode"); }

void mol_z_rotate(MoMolManager*) { not_available_in_build("mol_z_rotate"); }

void mol_move(MoMolManager*) { not_available_in_build("mol_move"); }

void mol_measure_distance(MoMolManager*, void*, int) { not_available_in_build("mol_measure_distance"); }

void mol_pick_atom(MoMolManager*) { not_available_in_build("mol_pick_atom"); }

void mol_labels_none(MoMolManager*) { not_available_in_build("mol_labels_none"); }

void mol_labels_all(MoMolManager*) { not_available_in_build("mol_labels_all"); }

void mol_labels_protons(MoMolManager*) { not_available_in_build("mol_labels_protons"); }

void mol_clear_labels(MoMolManager*) { not_available_in_build("mol_clear_labels"); }

void mol_display_options(MoMolManager*) { not_available_in_build("mol_display_options"); }

void mol_manager_set_view_rect(MoMolManager*, const GrRect*, int) {}

void mol_manager_labels(const MoMolManager*, int* mode, int* mask) {
    if (mode) *mode = 0;
    if (mask) *mask = 0;
}

void mol_manager_display_values(const MoMolManager*, int*) {}
