#pragma once
// Mass searches from the loadings plots of mass-spectra tables: the sum
// formula of the bucket under the cursor, a spectra-base search for the
// molecules of that mass, a search for the masses of several loadings with
// a result file and formula marks in the plot, and the spectra of found
// molecules loaded into the viewer.
//
// GUI thread only; the search state is one record for the process.
#include <string>

#include "platform/win_types.h"

struct PointDisplay;
struct ShellRecord;

// The ion mass of a neutral mass: ionisation 0 "[M+H]+", 1 "[M-H]-", 2
// neutral.
double stat_ion_mass(int ionisation, double mass);
// Adds a formula to a point annotation: ";" before it when the annotation
// is not empty, the formula only while annotation + formula + 2 < 80.
void stat_annotation_add(std::string& annotation, const std::string& formula);
// Every point marked by a mass search (flag 0x2000) loses the mark and its
// colour.
void stat_clear_mass_marks(PointDisplay* display);
// The mass of the used bucket nearest the last pointer position in the
// current loadings plot, and for advanced tables the two retention values;
// 0, or -1 with a mass of 0.
int stat_mass_at_cursor(ShellRecord* window, double* mass, double* rt1, double* rt2);

// The popup entries of the MS loadings tables.
void stat_sum_formula_from_mass(plat::Window widget, void* window, void* call_data);
void stat_setup_mass_search(plat::Window widget, void* window, void* call_data);
void stat_search_current_mass(plat::Window widget, void* window, void* call_data);
void stat_search_some_masses(plat::Window widget, void* window, void* call_data);
void stat_mass_search_results(plat::Window widget, void* window, void* call_data);
