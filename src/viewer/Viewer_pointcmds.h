#pragma once
// Popup commands of point plots: from a point back to its spectrum, several
// points' spectra, a column correlation, a mass search or a sum formula.
// Each handler acts on the popup object given in its call data.
//
// GUI thread only.
#include <string>
#include <vector>

#include "chemistry/ms_mass_search.h"
#include "platform/win_types.h"
#include "toolkit/w_gr_lib.h"

struct ShellRecord;
struct ViewerObject;

// Call data of the point-plot popup handlers: the popup object and the
// pointer position in window pixels.
struct PointPopupContext {
    ViewerObject* object = nullptr;
    GrPoint pointer{};
};

// Most spectra that one selection may load.
inline constexpr int kMaxPointSpectra = 256;

// The object kind that receives a point's spectrum.
int point_data_kind(const ViewerObject* object, const char* path);

void load_point_spectrum_cmd(plat::Window widget, ShellRecord* shell, void* call_data);
void select_point_spectra_cmd(plat::Window widget, ShellRecord* shell, void* call_data);
void correlate_columns_cmd(plat::Window widget, ShellRecord* shell, void* call_data);
void search_mass_in_vuvod_cmd(plat::Window widget, ShellRecord* shell, void* call_data);
void sum_formula_from_mass_cmd(plat::Window widget, ShellRecord* shell, void* call_data);

// MassSearchHit, mass_search_text, write_mass_search_file: chemistry/ms_mass_search.h.
