#pragma once
// Read-only queries on a molecule view (MoMolManager, see
// chemistry/mol_manager.h) that the viewer's object model uses.
//
// The molecule view is not part of this build yet, so no view exists: the
// queries answer "no molecule".
struct MoMolManager;
struct GrRect;

// Dimension code of the view's molecule (2 flat, 3 otherwise); 0 without a
// molecule.
int mol_manager_dimension(const MoMolManager* manager);
// Name (path) of the view's molecule; null without a molecule.
const char* mol_manager_name(const MoMolManager* manager);
// Sets the view rectangle and the drawing marker of the view.
void mol_manager_set_placement(MoMolManager* manager, const GrRect* rect, int marker);
