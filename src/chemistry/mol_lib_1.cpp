#include "chemistry/mol_lib_1.h"

// No molecule view can be made in this build (mol_manager_new answers none),
// so these never see a view.
int mol_manager_dimension(const MoMolManager*) { return 0; }

const char* mol_manager_name(const MoMolManager*) { return nullptr; }

void mol_manager_set_placement(MoMolManager*, const GrRect*, int) {}
