// Drawing and plotting entry points of the molecule view whose bodies are
// not part of this build yet: each logs "not available in this build" once.
// The drawing module replaces this file as a whole.
#include "chemistry/mol_lib_2.h"
#include "chemistry/mol_manager.h"
#include "toolkit/unbuilt.h"

void mol_draw(const GrRect&, const GrRect*, Molecule*, const std::uint8_t*, int, int) {
    not_available_in_build("mol_draw");
}

void mol_plot(const GrRect&, Molecule*, const std::uint8_t*, const char*) { not_available_in_build("mol_plot"); }

void simple_plot_mol(const GrRect&, Molecule*, const char*) { not_available_in_build("simple_plot_mol"); }

void mol_viewer_redraw(MoMolManager*) { not_available_in_build("mol_viewer_redraw"); }

void draw_molecule_window(MoMolManager*) { not_available_in_build("draw_molecule_window"); }
