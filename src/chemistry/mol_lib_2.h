#pragma once
// Molecule viewer operations on a molecule view (MoMolManager, see
// chemistry/mol_manager.h) that the loader and the redraw use.
//
// The molecule viewer is not part of this build yet: loading fails and the
// other operations do nothing (each logs "not available in this build"
// once).
#include <span>

struct GrRect;
struct MoMolManager;

// File types of a molecule view's source.
inline constexpr int kMolFilePdb = 1;   // PDB and XPLOR coordinates
inline constexpr int kMolFileMol = 8;   // MOL file
inline constexpr int kMolFileSd = 16;   // SD file or one of its entries

// Sets the file type and the path (the molecule's name) of the view.
void mol_manager_set_source(MoMolManager* manager, int file_type, const char* path);
// Sets the two label settings (label mode and label mask) of the view.
void mol_manager_set_labels(MoMolManager* manager, int mode, int mask);
// Loads the molecule named by the view's path and file type; 0, or negative
// on failure.
int mol_viewer_load(MoMolManager* manager, int mode, int flag);
// (Re)enters multi-molecule mode, which resets the view.
void mol_multi_mode(MoMolManager* manager);
// Draws the molecule into its view rectangle (the owner's expose path).
void draw_molecule_window(MoMolManager* manager);

// Redraws a loaded view into its rectangle.
void mol_viewer_redraw(MoMolManager* manager);
// Interactive modes: rotation around z, move, distance of two atoms
// (unused none, flag 0) and the name of one atom.
void mol_z_rotate(MoMolManager* manager);
void mol_move(MoMolManager* manager);
void mol_measure_distance(MoMolManager* manager, void* unused, int flag);
void mol_pick_atom(MoMolManager* manager);
// Atom labels: none, all names, proton names; clearing removes highlights
// and atom label marks.
void mol_labels_none(MoMolManager* manager);
void mol_labels_all(MoMolManager* manager);
void mol_labels_protons(MoMolManager* manager);
void mol_clear_labels(MoMolManager* manager);
// The display-options form of the view (setting "view_mol_opt").
void mol_display_options(MoMolManager* manager);
// Sets the drawing rectangle and its rectangle-changed value.
void mol_manager_set_view_rect(MoMolManager* manager, const GrRect* rect, int changed);
// The view's label mode and mask (0 and 0 without a view).
void mol_manager_labels(const MoMolManager* manager, int* mode, int* mask);
// The view's marker size, atom display mode and depth shading (values holds
// three entries; unchanged without a view).
void mol_manager_display_values(const MoMolManager* manager, int* values);
