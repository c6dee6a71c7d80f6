#pragma once
// Mass-spectrum viewer helpers of the MS tools: the label of the scan an
// MS data set shows.
#include <cstddef>

#include "platform/win_types.h"

struct DataSetMSView;

// Label of the shown scan (scan table's current scan) into out (at most
// size - 1 characters): "%c MS " and "%3.2f min (#%d)" (a single scan:
// "(#%d)"), or for an MS/MS scan "%c MS/MS " and "(%s) %3.2f min (#%d)" with
// the scan description. The scan index is the 0-based one kept in the
// table. Empty when the data set has no such scan.
void ms_scan_label(const DataSetMSView* ms, char* out, std::size_t size);

// --- mouse handling and popup commands of MS and molecule objects ---
// Not part of this build yet: each logs "not available in this build" once
// (the look-ups answer -1).

struct MoMolManager;
struct ShellRecord;
struct ViewerObject;

// MS 1D object: loads the MS/MS scan whose precursor mark lies within 10
// pixels of (x, y, y up). 0 when one was loaded, else -1.
int ms_spectrum_at_cursor(ShellRecord* shell, ViewerObject* object, int x, int y, int redraw);
// Rotates the molecule while the left button is held. 0, or -1.
int mol_rotate_with_mouse(MoMolManager* molecule);

// Popup commands of MS objects (handler(widget, window, call data)).
void ms_molecular_weights_cmd(plat::Window widget, void* window, void* call_data);
void ms_sum_formula_from_mass_cmd(plat::Window widget, void* window, void* call_data);
void ms_compound_search_cmd(plat::Window widget, void* window, void* call_data);
void ms_isotopic_distribution_cmd(plat::Window widget, void* window, void* call_data);
