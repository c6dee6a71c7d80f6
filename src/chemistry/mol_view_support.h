#pragma once
// Steps shared by the molecule view's loaders and commands.
#include <span>

#include "chemistry/mol_manager.h"

// Settings key of the display options of molecule views.
inline constexpr char kMolViewOptionsKey[] = "view_mol_opt";

// Makes the view's own molecule current (count 1) and sets it up empty on
// the work area.
void mol_view_begin(MoMolManager* m);
// After reading: the saved and model copies, the fit into the view cube, the
// depth thresholds and the model references.
void mol_view_finish(MoMolManager* m);
// Scales the molecule into a cube of the smaller of the view's width and
// height (factor 1.0) and takes the scale from the view matrix.
void mol_view_fit(const GrRect& view, Molecule* mol);
// matrix = matrix x r.
void mol_matrix_multiply(std::span<float, 16> matrix, std::span<const float, 16> r);
// 1 when (x, y) lies in the rectangle (edges included).
bool mol_point_in_rect(const GrRect& r, int x, int y);
// "No molecule loaded" and true when the view has no molecule.
bool mol_view_empty(const MoMolManager* m);
