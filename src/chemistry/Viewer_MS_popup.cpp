/*
 * Answers the molecule rotation call with the toolkit's not-available result.
 */
#include "chemistry/Viewer_MS.h"
#include "toolkit/unbuilt.h"

int mol_rotate_with_mouse(MoMolManager*) { return not_available_in_build("mol_rotate_with_mouse"); }

