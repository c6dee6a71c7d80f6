#include "chemistry/mol_lib_1.h"

// No molecule view can be made in this build (mol_manager_new answers none),
// so these never see a view.
int mol_manager_dimension(const MoMolManager*) { return 0; }

const char* mol_manager_name(const MoMolManager*) { return nullptr; }

void mol_manager_set_placement(MoMolManager*, const GrRect*, int) {}

int mol_manager_file_type(const MoMolManager*) { return 0; }

int mol_manager_sd_record(const MoMolManager*) { return 0; }

int mol_manager_stored_formula(const MoMolManager*, int, std::span<char> formula, double* average, double* mono) {
    if (!formula.empty()) formula[0] = '\0';
    if (average) *average = 0.0;
    if (mono) *mono = 0.0;
    return -1;
}
