#pragma once
// Queries on a molecule view (MoMolManager, see chemistry/mol_manager.h)
// that the viewer's object model uses; a view without a loaded molecule
// answers "no molecule".
#include <span>

struct MoMolManager;
struct GrRect;

// Dimension code of the view's molecule (2 flat, 3 otherwise); 0 without a
// molecule.
int mol_manager_dimension(const MoMolManager* manager);
// Name (path) of the view's molecule; null without a molecule.
const char* mol_manager_name(const MoMolManager* manager);
// Sets the view rectangle; a non-zero marker (an attached molecule) makes
// the view draw straight into the window.
void mol_manager_set_placement(MoMolManager* manager, const GrRect* rect, int marker);
// File type of the view's molecule (the first entry of its file
// information: 1 peptide PDB, 2 rna PDB, 4 XPLOR, 16 SD file, else a MOL
// file); 0 without a molecule.
int mol_manager_file_type(const MoMolManager* manager);
// The SD record number of the view's molecule (1-based; 0 for a single
// molfile or without a molecule).
int mol_manager_sd_record(const MoMolManager* manager);
// The stored sum formula (cut to fit formula) and masses of data set
// entry (0 or 1) of the view: 0, or -1 when nothing is stored (formula empty,
// masses 0).
int mol_manager_stored_formula(const MoMolManager* manager, int entry, std::span<char> formula, double* average,
                               double* mono);
