#pragma once
// Compound lists: look-ups, selection, the reference slot, loading a
// knowledge-base file into a list, and reading, writing, copying and
// storing a knowledge base at its location.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "data/profiling_records.h"
#include "profiling/KbFile.h"

struct DataLocation;
struct ShellRecord;
struct ViewerState;

inline constexpr char kKbAddOrReplaceKey[] = "overwrite_or_add_metabol";
inline constexpr char kKbDatabaseFile[] = "knowledge_base.txt";
inline constexpr char kKbTable[] = "VIZOZUR.VEXA_AVKnowledgeBase";

// --- list operations -------------------------------------------------------------------

// Slot of the compound of exactly this name, or -1.
int kb_find_compound(const KbCompoundList* list, const char* name);
// 1 and the slot of the first reference compound, else 0 with index -1.
int kb_find_reference(const KbCompoundList* list, int* index);
// Frees every compound; count 0.
void kb_free_compounds(KbCompoundList* list);
// Appends a compound (the list keeps it). 0, or -1 after "maximum of 512
// compounds reached".
int kb_append_compound(KbCompoundList* list, std::unique_ptr<KbCompound> compound);
// Removes the compound of slot i; the later ones move down.
void kb_remove_compound(KbCompoundList* list, int i);
// Moves the compound to slot 0 as the reference; those before it move up
// one slot as ordinary compounds. A compound not in the list changes nothing.
void kb_make_reference(KbCompoundList* list, const KbCompound* compound);
// The selection list over the compound names (without slot 0 when
// include_reference is 0; slot 0 then unselected); selected flags from the
// answer. max_selections 1: a single choice. 0, or -1 when cancelled.
int kb_select_compounds(KbCompoundList* list, int include_reference, const char* title, int max_selections = 0);
// Longest compound or region name; computed once and kept in the list.
int kb_longest_name(KbCompoundList* list);
// Copies region from onto region to (keep_ratios and multiplet_type of to
// stay).
void kb_copy_region(KbCompound* compound, int from, int to);
// 1 when every compound has a mass; else 0 and the first name without one.
int kb_masses_defined(const KbCompoundList* list, std::string* name);
// With 1D quantification on, the first region with QUANTIFY set of the
// reference compound becomes the viewer's reference region (mode 2, its
// left and right bound in ppm); without such a region the mode is 0. With
// 1D quantification off nothing changes.
void mv_set_reference_region(ViewerState* viewer, const ProfilingState* state);
// Resets what the window shows of the compounds, empties the pattern pool,
// frees the compounds and redraws.
void mv_clear_compounds(ShellRecord* window, KbCompoundList* list);

// A multiple-selection list over the compound names from position skip on:
// flags out (1 chosen), the number chosen. The number, or -1 when cancelled.
int kb_select_compounds_dialog(std::span<KbCompound* const> compounds, std::vector<int>* flags, int* chosen,
                               int skip, const char* title);

// --- loading and storage -------------------------------------------------------------------

// Loads the compounds of a knowledge-base file into the list: add or replace
// when the list holds compounds (remembered), a selection (select) or the
// compounds of names (names), the reference of the file when need_reference
// is set, same-named compounds replaced and new ones appended. 0 or -1.
int kb_load_compounds(ShellRecord* viewer, KbCompoundList* list, int select, const std::vector<std::string>* names,
                      const char* title, int need_reference, const char* path, double frequency,
                      double merge_threshold);
// The file of a knowledge base: a disk location's path, or the database
// object fetched into the location's local folder. 0 or -1.
int kb_read(const DataLocation* location, std::string* path);
// Writes the whole list to path; prediction files go into its folder. 0 or -1.
int kb_write(const KbCompoundList* list, const char* path);
// 0 for a disk location, else the database store's result.
int kb_sql_store(DataLocation* location, const char* path);
// Copies a knowledge-base file and, into another folder, its prediction
// files. 0 or -1.
int kb_copy(const char* new_path, const char* old_path);
// The name of a knowledge base in reports.
std::string kb_location_title(const DataLocation* location);
