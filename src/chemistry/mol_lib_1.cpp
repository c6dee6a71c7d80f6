/*
 * Answers questions about the molecule, file and stored sums of a view, and sets its drawing
 * rectangle. The molecule queries go through one shared test of what counts as loaded, while the
 * stored formula is judged by its own text alone.
 */
#include "chemistry/mol_lib_1.h"

#include "chemistry/mol_manager.h"
#include "toolkit/l_proc_lib.h"

namespace {

// A current molecule is not enough: a failed load sets count to 0, and from then on the view
// answers as empty even if current still points somewhere.
const Molecule* loaded_molecule(const MoMolManager* m) {
    return m != nullptr && m->count > 0 && m->current != nullptr ? m->current : nullptr;
}

}  // namespace

int mol_manager_dimension(const MoMolManager* manager) {
    const Molecule* mol = loaded_molecule(manager);
    return mol != nullptr ? mol->dimension : 0;
}

const char* mol_manager_name(const MoMolManager* manager) {
    return loaded_molecule(manager) != nullptr ? manager->path.c_str() : nullptr;
}

// An attached molecule (marker set) draws straight into the window.
void mol_manager_set_placement(MoMolManager* manager, const GrRect* rect, int marker) {
    if (manager == nullptr) return;
    if (rect != nullptr) manager->view = *rect;
    if (marker != 0) manager->pixmap_slot = -1;
}

int mol_manager_file_type(const MoMolManager* manager) {
    return loaded_molecule(manager) != nullptr ? manager->file_type : 0;
}

int mol_manager_sd_record(const MoMolManager* manager) {
    const Molecule* mol = loaded_molecule(manager);
    return mol != nullptr ? mol->sd_record : 0;
}

int mol_manager_stored_formula(const MoMolManager* manager, int entry, std::span<char> formula, double* average,
                               double* mono) {
    // The outputs are cleared before the checks, so a return of -1, for instance for entry 2,
    // leaves no old values behind.
    if (!formula.empty()) formula[0] = '\0';
    if (average) *average = 0.0;
    if (mono) *mono = 0.0;
    if (manager == nullptr || entry < 0 || entry > 1 || manager->sum_formula[entry][0] == '\0') return -1;
    if (!formula.empty()) str_copy_n(formula.data(), manager->sum_formula[entry], formula.size());
    if (average) *average = manager->average_mass[entry];
    if (mono) *mono = manager->mono_mass[entry];
    return 0;
}
