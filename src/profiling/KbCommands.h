#pragma once
// The Knowledge Base menu: adding, removing, editing and showing compounds
// of a knowledge base at its location, and storing its regions as a
// pattern.
#include <span>
#include <string>

#include "platform/win_types.h"

struct DataLocation;
struct KbCompound;
struct KbCompoundList;
struct Pattern;
struct ShellRecord;
struct ViewerObject;

inline constexpr char kKbLocationKey[] = "knowledge_base_io";
inline constexpr char kKbNewCompoundKey[] = "metabolite_new";
inline constexpr char kKbChangeReferenceKey[] = "metab_change_ref";
inline constexpr char kKbHistoryNote[] = "Knowledgebase";

// --- operations ---------------------------------------------------------------------

// The location form (ask), then the knowledge base's file. 1 with location
// and path set, 0 when cancelled or not readable.
int mv_open_knowledge_base(DataLocation* location, std::string* path, int ask, int load, int screening);
// Adds a compound (mode 1) or a reference (mode 0) through the compound
// dialog. 0 or -1.
int kb_add_compound(ShellRecord* viewer, int mode, DataLocation* location, const char* path);
// Removes the chosen compounds (slot 0 always stays). 0 or -1.
int kb_remove_compounds(DataLocation* location, const char* path);
// Edits one chosen compound. 0 or -1.
int kb_edit_compounds(DataLocation* location, const char* path);
// The compound dialog on one compound (of list when given). 0, or -1 when
// cancelled.
int kb_edit_compound_dialog(DataLocation* location, std::string* path, KbCompoundList* list, KbCompound* compound);
// "A reference is already defined. Accept new reference?": 0 keep, 1 change.
// 0, or -1 when cancelled.
int kb_ask_change_reference(int* answer);
// Spectra on screen for prefilling: 0 none, 1 usable, 2 ambiguous, 3
// different compounds.
int kb_spectra_on_screen(ShellRecord* viewer, ViewerObject** one_d, int* one_d_index, ViewerObject** hsqc,
                         int* hsqc_index, ViewerObject** cosy, int* cosy_index, ViewerObject** molecule);
// A pattern of one item per region ("<compound>: <code>"). Null when
// cancelled or nothing to put in.
Pattern* kb_pattern_from_compounds(const KbCompoundList* list, int ask_name, const char* name, int quantified_only,
                                   int selected_only);
// Stores the chosen compounds' regions as a pattern. 0 or -1.
int kb_store_as_pattern(DataLocation* location, const char* path);
// 0-based number of the first line holding text, or -1.
int kb_find_line(const char* path, const char* text);
// Coupling spacings from the dialog's text for a region: the first number
// J for every spacing, or the comma-separated numbers (two numbers a < b:
// the spacings of the usual first-order multiplets).
void kb_spacings_from_text(KbCompound* compound, int r, const char* text);
// The dialog's coupling text of a region.
std::string kb_coupling_text(const KbCompound& compound, int r);

// --- menu commands (handler(widget, window, call data)) ---------------------------------

void kb_cmd_show(plat::Window widget, void* window, void* call_data);
void kb_cmd_add_reference(plat::Window widget, void* window, void* call_data);
void kb_cmd_add_compound(plat::Window widget, void* window, void* call_data);
void kb_cmd_remove(plat::Window widget, void* window, void* call_data);
void kb_cmd_edit(plat::Window widget, void* window, void* call_data);
void kb_cmd_create_from_vuvod(plat::Window widget, void* window, void* call_data);
void kb_cmd_define_from_vuvod(plat::Window widget, void* window, void* call_data);
void kb_cmd_store_as_pattern(plat::Window widget, void* window, void* call_data);

// Drops region slots whose four bounds are 0 (the later ones move down) and
// sets each kept region's pattern and spacings from the dialog's texts
// (couplings, and the lines of ARTIFICIAL regions when line_counts is
// given). The number of regions kept.
#include <cstdint>
#include "forms/edit_lib_DAvured.h"
int kb_compact_regions(KbCompound* compound, const char (*couplings)[kKbCouplingTextSize],
                       const std::int32_t* line_counts, const double (*intensities)[kKbArtificialLines],
                       const double (*distances)[kKbArtificialLines - 1]);
