#pragma once
// Mass-spectrum viewer helpers of the MS tools: the label of the scan an
// MS data set shows.
#include <cstddef>
#include <string>

#include "platform/win_types.h"

struct DataSetMSView;

// Label of the shown scan (scan table's current scan) into out (at most
// size - 1 characters): "%c MS " and "%3.2f min (#%d)" (a single scan:
// "(#%d)"), or for an MS/MS scan "%c MS/MS " and "(%s) %3.2f min (#%d)" with
// the scan description. The scan index is the 0-based one kept in the
// table. Empty when the data set has no such scan.
void ms_scan_label(const DataSetMSView* ms, char* out, std::size_t size);

// --- mouse handling and popup commands of MS and molecule objects ---
// The popup commands work on the object under the pointer; the toolbar's
// view commands hand them the current object.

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

// --- view commands of mass spectra and molecules (handler(widget, window, call data)) ---

// Isotopic distribution of a molfile molecule or a typed sum formula: the
// distribution file, shown in a text window, and its stick spectrum as a new
// MS object titled "sum formula: <formula>" with its peaks picked.
void ms_isotopic_distribution(plat::Window widget, void* window, void* call_data);
// Steps the current MS 1D object (kind exactly 0x800) to the next or the
// previous scan of its run, wrapping at both ends; the run's other objects
// follow with their cursors.
void ms_next_scan(plat::Window widget, void* window, void* call_data);
void ms_previous_scan(plat::Window widget, void* window, void* call_data);
void ms_step_scan(ShellRecord* shell, int step);
// The view command "sum formula from mass": the sum-formula wizard and search
// for a mass the user enters (no peak taken from the pointer).
void ms_sum_formula_view_cmd(plat::Window widget, void* window, void* call_data);
// The sum formula, masses and charge of the current molecule object's
// molecule (MOL and SD files) in a message.
void molecule_sum_formula_info(plat::Window widget, void* window, void* call_data);

// Where the molecule of a molecule view comes from.
struct MoleculeFormulaSource {
    int file_type = 0;          // 8 MOL, 16 SD; others cannot be read
    const char* path = nullptr; // molfile (the file part of an SD reference)
    int record = 0;             // SD record, 1-based; 0 a single molfile
    const char* sql_key = nullptr;  // database origin: reference key (null: none)
    int sql_id = 0;
};
// The text molecule_sum_formula_info shows for the source: "Sum formula
// ...\nAverage mass ...", or the reason why there is none. 0 with the
// formula text, -1 otherwise.
int molecule_sum_formula_text(const MoleculeFormulaSource& source, std::string* text);

// +1 or -1 when every named file (null entries skipped) has that polarity,
// else 0 (also without names, or when the first named file has none).
int common_ms_polarity(const char* const* names, int count);
