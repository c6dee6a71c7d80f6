#pragma once
// Fills the data layer's service table with the chemistry services
// (formula_monoisotopic_mass, mass_has_sum_formula); the other slots stay
// as they are. Called
// once at start (and by test fixtures).
void chemistry_register();
