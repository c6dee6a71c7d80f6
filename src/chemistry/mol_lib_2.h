#pragma once
// Molecule viewer operations on a molecule view (MoMolManager, see
// chemistry/mol_manager.h) that the loader and the redraw use.
//
// The molecule viewer is not part of this build yet: loading fails and the
// other operations do nothing (each logs "not available in this build"
// once).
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
// Draws the molecule into its view rectangle with its title.
void draw_molecule_window(MoMolManager* manager, const char* title);
