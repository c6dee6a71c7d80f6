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
