#pragma once
// Viewer commands that work on the object model as a whole: the Properties
// summary of the File menu, the normalisation of integrals against a clicked
// reference integral, "Change object colors", once-only hints, short display
// names of data paths, and the release of a window's objects.
//
// GUI thread only.
#include <cstddef>
#include <cstdio>

#include "platform/win_types.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"

struct ShellRecord;
struct SpectrumHeader;
struct ViewerObject;
struct ViewerState;

inline constexpr const char kIntegralKey[] = "normalize_peak_integrals";
inline constexpr const char kNoIntegralsText[] = "no integrals available";
inline constexpr const char kIntegralTooFarText[] =
    "You must move cursor closer to an existing integral\nHint: zoom into the spectrum first";
inline constexpr const char kIntegralNotPositiveText[] = "Integral must be > 0";

// --- Properties ---------------------------------------------------------------------

// "Properties": the counts of the objects by kind, then the summary of every
// object, written into the per-process session file "properties", shown in
// the text window and removed. Without objects: "no objects", no file.
void properties_cmd(plat::Window widget, void* window, void* call_data);
// The text of the Properties file into file.
void write_properties_summary(std::FILE* file, ViewerState* state);

// --- integral normalisation ---------------------------------------------------------

// The attention text while the reference integral is clicked.
const char* integral_reference_prompt(int data_set_count);
// The Analysis command: waits for a click at an integral of the current 1D
// NMR object and normalises against it.
void define_integral_reference(plat::Window widget, void* window, void* call_data);
// The step after the click: pixel x of data set i picks the reference (an
// integral record whose region holds the point, else the nearest peak less
// than 100 points away), asks "Set integral to:" and multiplies every
// integral record and peak integral by value / reference. 1 when done, 0
// when refused (after its message) or cancelled.
int normalize_integrals_at(ShellRecord* shell, ViewerObject* object, int i, int x);

// --- colours --------------------------------------------------------------------------

// "Change object colors": the colour form on the state's colour table, then
// data set i of the current (or, on request, every visible) object takes
// entry i as its trace and data-set colour.
void change_object_colors_cmd(plat::Window widget, void* window, void* call_data);

// --- hints --------------------------------------------------------------------------

// 1 when the caller may go on: the hint stored as suppressed (0 under key),
// or shown and confirmed (its "show this hint again" box then stored under
// key); 0 when cancelled.
int ask_hint_once(const char* text, const char* key);
// Shows the lines of text in the hint form with *show as its check box:
// the form's result; 1 at once when *show is 0.
int show_hint_text(const char* text, int* show);

// --- names and objects --------------------------------------------------------------

// short_data_name: viewer/model/Viewer_objects.h.
// has_derived_data_sets: viewer/model/Viewer_manager.h.

// Removes every data set of every object (with write-back), frees the
// objects and leaves no current object (index -1).
void free_window_objects(ShellRecord* window);
