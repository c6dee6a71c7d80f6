#pragma once
// Operations on the tool state that several commands share: the check
// status of the pool patterns, the molecule files of the result entries,
// combining verdicts, the fragment positions of a library built from the
// entries' structure codes, and finding entries by spectrum and fragment
// names.
//
// GUI thread only.
#include <array>
#include <span>
#include <string>
#include <vector>

struct DovResultEntry;
struct DovState;
struct ShellRecord;
struct ViewerState;

// --- pattern check status ------------------------------------------------------------

// Makes the records follow the pattern pool: records whose pattern left
// the pool go, new pool patterns get a record ("not testet", no results).
void dov_sync_pattern_status(DovState* state);
// Index of the record of name after a sync, -1 when absent.
int dov_pattern_status_index(DovState* state, const char* name);
// Syncs, then rebuilds every status text ("not tested" when no check ran,
// else " chemistry:+", " integrals:-", " overlap:?" for those that ran).
void dov_pattern_status_texts(DovState* state);

// --- entries ---------------------------------------------------------------------------

// Numbers the entries, finds their molecule files (in the spectrum's
// folder and up to three above: "<data set><extension>", "molecule.mol",
// "<data set>.MOL"), empties a missing exclusion file's name, ends the list
// and builds the fragment positions.
void dov_find_entry_molecules(DovState* state);

// The marker of a combined verdict that has no verdict yet.
inline constexpr int kVerdictNotYet = -99;
// Merges verdict into overall (kVerdictNotYet at first): skipped when its
// kind is switched off by weights (positive, negative, unclear, error);
// the first taken as it is, a later different one makes it 2.
int dov_merge_verdict(int overall, int verdict, std::span<const int, 4> weights);
// Sets every entry's overall verdict from its own verdict (calculation
// bits 8, 0x40 or 0x80) and the Zanthe weights; none gives -1.
void dov_combine_entry_verdicts(DovState* state);

// The current entry's structure code mapped onto the chosen fragment of
// each position. 0, or -1 (no positions or current entry, too few words,
// a word over 15 characters, a word not among its position's names:
// earlier positions keep their new value).
int dov_state_fragment_indices(DovState* state);
int dov_entry_fragment_indices(ShellRecord* window);

// Sets one verdict field of every entry to verdict.
void dov_set_all_verdicts(DovState* state, int DovResultEntry::*field, int verdict);
// Own verdict 3 for every entry, 4 where its spectrum's short name is the
// reference spectrum (description) of a pool pattern.
void dov_mark_reference_spectra(DovState* state);

// --- fragment positions and entry search --------------------------------------------

// Fills the positions from the entries' structure codes (the first code's
// lettered words open them; positions with one name or none are dropped
// except the first). 0, or -1 (the positions keep what was collected).
int dov_build_structcode_groups(DovState* state);
// 0 when name is one of the position's fragment names, else -1.
int structcode_group_find(const char* name, int position, const DovState* state);
// Index of the first entry whose spectrum is name; -1 for none.
int dov_find_entry(const DovState* state, const char* name);

// The entries that hold the fragment names of text (blanks, tabs or commas
// between them; at most 10 names of 15 characters): with any those holding
// one, else those holding all. Per entry taken its spectrum, its label
// "%d" (number) and its colours (own verdict; with external results also
// the external one, else 0). The count.
struct DovSelection {
    std::vector<std::string> spectra;
    std::vector<std::string> labels;
    std::vector<std::array<int, 2>> colours;
};
int dov_select_entries_by_structcode(const DovState* state, const char* text, int any, DovSelection* out);

// With display flag 32 (molecules shown with their spectra): removes every
// molecule object whose last data set is the molecule file of the entry of
// the shown spectrum (the current 1D/2D object's last data set, else the
// last such object's). With no current object left the last one becomes
// current. dov_remove_entry_molecules works on the running tool's state.
void dov_state_remove_entry_molecules(const DovState* state, ViewerState* viewer);
void dov_remove_entry_molecules(ViewerState* viewer);

// The patterns to draw for the current entry: its structure code and
// " ref Ref REF REF_int". 0, or -1 without a current entry or code.
int dov_state_entry_pattern_names(const DovState* state, std::string* out);
int dov_entry_pattern_names(ShellRecord* window, std::string* out);
