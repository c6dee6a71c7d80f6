#pragma once
// The per-user choice of spectra bases (VuvodSelection, kept in the session
// file "morvena.sbfdef") and of data projects (ProjectSelection), and the
// general data selection through which every tool obtains its data sets.
#include <span>
#include <string>
#include <vector>

#include "data/vuvod_records.h"

// Sets fileName to the session file "morvena.sbfdef" and reads it. When it
// cannot be read: currentVuvod "????????", both filters "*", selectBy 3, the
// evaluation flags and caseSensitive 0, an empty titleText. The slots and
// vuvodCount are not touched. Nothing for null.
void vuvod_selection_load(VuvodSelection* selection);
// Reads the file named by fileName: the three names (cut to 191
// characters), the 32 slot marks after one byte, the line
// "evaluateKeys evaluateTitle keysAnyMatch caseSensitive" (caseSensitive
// other than 1 becomes 0), titleText and selectBy. Fields whose lines are
// missing keep their values. 0, or -1 when the file cannot be opened.
int vuvod_selection_read(VuvodSelection* selection);
// Writes the file named by fileName in the same layout. 0, -1 when it
// cannot be written; 0 for null.
int vuvod_selection_save(const VuvodSelection* selection);

// --- the general data selection ------------------------------------------------

// Data sources (the source argument); several may be offered at once with
// kDataAskSource.
inline constexpr int kDataFromTree = 0x1;
inline constexpr int kDataFromVuvod = 0x2;
inline constexpr int kDataFromCompound = 0x4;
inline constexpr int kDataFromFlowProtocol = 0x8;
inline constexpr int kDataFromFlowSelect = 0x10;
inline constexpr int kDataFromMemory = 0x20;
inline constexpr int kDataFromProcessFile = 0x40;
inline constexpr int kDataFromPattern = 0x80;
inline constexpr int kDataFromServer = 0x100;
inline constexpr int kDataFromNothing = 0x200;
inline constexpr int kDataFromInputFile = 0x400;
inline constexpr int kDataAskSource = 0x800;
inline constexpr int kDataFromCalculation = 0x1000;
inline constexpr int kDataFromFileList = 0x2000;
inline constexpr int kDataFromExtra = 0x4000;  // kept through the source form, else ignored
inline constexpr int kDataFromProject = 0x8000;

// Data kinds the sources test.
inline constexpr int kDataTypeNmr = 64;
inline constexpr int kDataTypeMolecule = 128;
inline constexpr int kDataTypeMs = 0x80000;

// dims flags besides the dimension bits 1, 2, 4, 8.
inline constexpr int kDimsAnyFile = 0x200;
inline constexpr int kDimsUserChoice = 0x400;
inline constexpr int kDimsBoth = 0x800;
inline constexpr int kDimsTakeAll = 0x8000;
inline constexpr int kDimsExactCount = 0x10000;

// The one selection through which the tools obtain their data sets. With
// kDataAskSource the source form offers the sources of the rest of the mask
// (preselecting the remembered one, settings key "data_source_select"); the
// dispatched code is remembered. The chosen paths go into 192-character
// slots of buffer (room for maximum paths) and list (maximum + 1 entries),
// ended by a null pointer; after any failure list holds no entry. Returns
// the number chosen, -1 on failure or when nothing was chosen, -2 when a
// file question was cancelled or a flow protocol could not be used.
int general_data_select(char** list, char* buffer, int maximum, int kind, int dims, int source,
                        const char* title, const char* header);
// The user's answer to the general data selection. A test may put in one
// that stands for the source form and the sources' dialogs (same arguments
// and result); null puts the dialogs back. Returns the answer used before.
using DataSelectAnswer = int (*)(char** list, char* buffer, int maximum, int kind, int dims, int source,
                                 const char* title, const char* header);
DataSelectAnswer general_data_select_set_answer(DataSelectAnswer answer);
// The user's answer to the spectra-base source alone (the forms of the
// selected spectra bases; no source argument): a test may put one in; null
// puts the forms back. Returns the answer used before.
using SpectraBaseAnswer = int (*)(char** list, char* buffer, int maximum, int kind, int dims, const char* title,
                                  const char* header);
SpectraBaseAnswer vuvod_spectra_source_set_answer(SpectraBaseAnswer answer);

// Collects data sets in passes (general_data_select for the free part of
// list and buffer) until question is answered "no" or maximum is reached.
// groups (may be null) receives each data set's group id: with ask_group
// asked per pass (select_initial_group_id, starting at first_group; cancel
// ends), else 0, 1, 2, ... per pass. With kDimsUserChoice the later passes
// keep the dimension of the first pass's first data set. The total.
int select_spectra_for_table(char** list, char* buffer, int maximum, int kind, int dims, int source,
                             const char* title, const char* header, const char* question, int* groups, int ask_group,
                             int first_group);

// Reads a text file list: lines holding "#" skipped, entries from the line
// after the first "FILELIST" line up to a line holding "END"; entries
// without quotes, control characters and trailing blanks, those of three
// characters or fewer skipped. With ask the name is asked first (starting
// from the one remembered under key, else path) and remembered. At most
// maximum entries into 192-character slots of buffer. The count; -1 after
// "can not open file list", or without a "FILELIST" line (no message); -2
// when the question was cancelled.
int read_file_list(char** list, char* buffer, int maximum, int ask, const char* title, char* path, const char* key);

// Shows the items (null entry at items[count] set here; room for it) in the
// selection list titled "Select up to %d items" or "Select ONE item" and
// moves the chosen ones, in list order, to the front. Their number (also in
// *out_count); 0 when cancelled.
int select_items_from_list(char** items, int count, int maximum, int* out_count);

// The data sets of the marked projects of selection (after the project form
// and, when the record asks for it, the key search), chosen in a selection
// list, without their key parts, into 192-character slots of buffer (at
// most maximum). 1 with *count set when data sets were chosen, else 0.
int project_data_select(ProjectSelection* selection, char** list, char* buffer, int* count, int maximum);

// --- selecting spectra from spectra bases ---------------------------------------

// Most entries of one spectra-base scan, and the most characters of one
// listed entry with its user keys.
inline constexpr int kVuvodScanMax = 6143;
inline constexpr std::size_t kVuvodEntryMax = 382;
// Contents lines and listed paths of this length or more are ignored.
inline constexpr std::size_t kVuvodPathLimit = 180;

// Kind (64 NMR, 128 molecule, 0x80000 MS, 0 none) and dimension (1, 2, or
// 32) of a contents entry by the end of its path.
void vuvod_entry_kind(const char* path, int* kind, int* dims);

// Clears the record, sets fileName to the session file "vuvod.preparation"
// and reads it; when that fails: currentVuvod "????????", compoundFilter
// "compound", experimentFilter "experiment".
void vuvod_preparation_load(VuvodSelection* selection);

// The roots of the selected slots of a selection, in slot order.
std::vector<std::string> vuvod_marked_folders(const VuvodSelection* selection);

// Scans the contents of the base at root through the filter chain of the
// selection (the patterns of the root's slot, else of the record). Each
// passing spectrum, as root + its path (with keep_keys followed by its key
// part, at most kVuvodEntryMax characters), is stored at the front of
// buffer, which then moves past it, and added to list. count: in the most
// (0: kVuvodScanMax), out the number added. 0, or -1 when the contents file
// cannot be read, is empty, or ESC ended the scan (count 0).
int vuvod_select_from_contents(VuvodSelection* selection, const char* root, char** list, std::span<char>* buffer,
                               int* count, int kind, int dims, int keep_keys);

// Every selected slot scanned with the record's patterns, each base's
// entries sorted by byte order; list is ended by a null pointer. count: in
// the most, out the number. 0, or -1 when a base fails or the list became
// full while selected bases remained.
int vuvod_select_spectra(VuvodSelection* selection, char** list, std::span<char> buffer, int* count, int kind,
                         int dims, int keep_keys);
// The same into paths (cleared first), at most most: for the viewer's
// browser and the searches of the tools.
int vuvod_select_spectra_paths(VuvodSelection* selection, std::vector<std::string>* paths, int most, int kind, int dims,
                               int keep_keys);
// Replaces the run of vuvod_select_spectra_paths (null: the scan of this module) and returns the
// one before; tests of the commands that call it use it.
using VuvodSelectPathsRun = int (*)(VuvodSelection* selection, std::vector<std::string>* paths, int most, int kind,
                                    int dims, int keep_keys);
VuvodSelectPathsRun vuvod_select_spectra_paths_set_run(VuvodSelectPathsRun run);

// The spectra of one base by compound and experiment patterns (names only):
// at most *count (and kVuvodScanMax), packed into buffer, list ended by a
// null pointer. 1, or 0 with count 0 when the base's contents are empty or
// missing.
int vuvod_collect_spectra(const char* root, const char* compound, const char* experiment, int kind, int dims,
                          char** list, std::span<char> buffer, int* count, int keep_keys);
// The "from_vuvod" inputs of the batch commands: the names of a spectra
// base's entries matching compound and experiment type, selected by the kind
// and field masks, at most limit - 1 of them, appended to *names. 1, or 0
// when the spectra base cannot be read.
int batch_collect_spectra(const char* base, const char* compound, const char* exptype, int kind_mask, int field_mask,
                          int limit, std::vector<std::string>* names);
// The query batch_collect_spectra hands its arguments to: a test may put in
// one that stands for the spectra base (same arguments and result); null
// puts the query back. Returns the one used before.
using BatchCollectSpectra = int (*)(const char* base, const char* compound, const char* exptype, int kind_mask,
                                    int field_mask, int limit, std::vector<std::string>* names);
BatchCollectSpectra batch_collect_spectra_set_run(BatchCollectSpectra run);

// The spectrum folder names of the 1D and 2D spectra of compound in the base
// at root (selection may be null or hold no bases). Their number, -1 when
// the base cannot be read.
int select_vuvod_spectra_ui(VuvodSelection* selection, const char* root, const char* compound,
                            std::vector<std::string>* spectra, int most);
// Replaces the run of select_vuvod_spectra_ui (null: the dialog of this module) and returns the
// one before; tests of the commands that call it use it.
using VuvodSpectraUiRun = int (*)(VuvodSelection* selection, const char* root, const char* compound,
                                  std::vector<std::string>* spectra, int most);
VuvodSpectraUiRun select_vuvod_spectra_ui_set_run(VuvodSpectraUiRun run);

// Lines of the base's "vuvod.contents"; -1 when it is missing, empty or
// unreadable.
int vuvod_contents_line_count(const char* root);

// The "VUVOD" data source: with ask the forms (ask above 0 with the
// registered bases), then the key editor when keys are evaluated, the scan
// of the selected bases and the selection list. The chosen paths, without
// their keys, packed into buffer; list ended by a null pointer. count: in
// the most, out the number chosen. 1 when spectra were chosen, else 0.
int vuvod_data_select(VuvodSelection* selection, char** list, std::span<char> buffer, int* count, int kind, int dims,
                      int ask, int show_keys, int show_title, int disk_list, int database_list);

// --- compounds of a spectra base ---------------------------------------------------

// Chooses compounds of currentVuvod by name pattern and molecule data (with
// ask: the compound form and the list). list receives the compound names
// (pointing into storage), extra (may be null) a value per compound (0).
// count: in the most, out the number. The number chosen, -1 on failure or
// cancel.
int vuvod_compound_select(VuvodSelection* selection, int ask, char** list, std::span<char> storage, int* extra,
                          int* count, int disk_list, int database_list);

// The data sets (or with folders their spectrum folders) of one chosen
// compound, in 192-character slots of buffer. count: in the most, out the
// number. The number chosen, 0 when none was chosen, -1 on failure.
int vuvod_compound_data_select(VuvodSelection* selection, int ask, char** list, std::span<char> buffer, int* count,
                               int kind, int dims, int folders);
