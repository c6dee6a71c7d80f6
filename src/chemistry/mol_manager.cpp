#include "chemistry/mol_manager.h"

#include "toolkit/unbuilt.h"

MoMolManager* mol_manager_new(void) {
    not_available_in_build("mol_manager_new");
    return nullptr;
}

// No block can exist in this build, so there is nothing to release.
void mol_manager_free(MoMolManager*) {}

void mol_init_trig_tables(void) {}

void mol_init_sphere_tables(void) {}

int mol_read_coordinates(MoMolManager*, const char*) { return not_available_in_build("mol_read_coordinates"); }

void mol_scale_all(MoMolManager*, float, float) { not_available_in_build("mol_scale_all"); }

int simple_plot_mol(MoMolManager*, int, int, int, int) { return not_available_in_build("simple_plot_mol"); }
