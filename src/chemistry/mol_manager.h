#pragma once
// The molecule viewer block of molecule objects and the start-up tables of
// molecule drawing. Not part of this build yet: a block cannot be made
// (logged once with "not available in this build"); the table set-ups do
// nothing.
struct MoMolManager;

// A new molecule viewer block, or null.
MoMolManager* mol_manager_new(void);
// Releases the block; null is ignored.
void mol_manager_free(MoMolManager* manager);
// Fill the sine/cosine and sphere tables used by molecule drawing.
void mol_init_trig_tables(void);
void mol_init_sphere_tables(void);

// Molecule reading, scaling and simple drawing (the sum formula is in
// chemistry/mol_lib_2.h). Not part of this build yet: each logs "not
// available in this build" once and fails (-1), the scaling does nothing.

// Reads the coordinate file into the block's molecule. >= 0, or negative.
int mol_read_coordinates(MoMolManager* manager, const char* path);
// Scales the block's atom coordinates into a cube of the side (factor 1.0:
// as they are).
void mol_scale_all(MoMolManager* manager, float side, float factor);
// Draws the block's molecule in simple form on the plot into the rectangle
// (x, y, w, h in device units). 0, or -1.
int simple_plot_mol(MoMolManager* manager, int x, int y, int w, int h);
