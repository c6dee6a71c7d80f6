#include "chemistry/Viewer_MS.h"
#include "toolkit/unbuilt.h"

int ms_spectrum_at_cursor(ShellRecord*, ViewerObject*, int, int, int) {
    return not_available_in_build("ms_spectrum_at_cursor");
}
int mol_rotate_with_mouse(MoMolManager*) { return not_available_in_build("mol_rotate_with_mouse"); }

void ms_sum_formula_from_mass_cmd(plat::Window, void*, void*) {
    not_available_in_build("ms_sum_formula_from_mass_cmd");
}
void ms_isotopic_distribution_cmd(plat::Window, void*, void*) {
    not_available_in_build("ms_isotopic_distribution_cmd");
}
