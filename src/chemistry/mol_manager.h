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
