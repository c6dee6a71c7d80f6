#pragma once
// The library's input file of the fragment-based verification (general
// reader, the tool's spectrum-list reader, fragment names and their
// rewrite), the functions on structure codes, and the reader of DOV result
// files.
//
// Readers accept "\" and "/" in paths, drop a trailing CR and read numbers
// in the C locale. GUI thread only (messages).
#include <array>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "verification/dov_common.h"

struct DovState;

// --- input file ---------------------------------------------------------------------------

// What combi_input_read collects: set the want flags (and the spectrum
// capacity) before the call. The path and code lists end with an empty
// entry; counts are those of the lists without it.
struct CombiInput {
    bool want_codes = false;           // fragment codes (and the count)
    bool want_references = false;      // the word after "ref=" per fragment
    bool want_names = false;           // the text after "name=" per fragment
    bool want_thresholds = false;
    bool want_paths = false;           // spectrum paths (and their count)
    bool want_structure_codes = false;
    bool want_boxes = false;
    int path_capacity = 0;
    int fragment_count = 0;
    std::vector<std::string> codes, references, names;
    std::vector<int> thresholds;       // H -1, N -2
    int path_count = 0;
    std::vector<std::string> paths, structure_codes;
    int box_count = 0;
    std::vector<std::array<float, 4>> boxes;  // at most 32
};
inline constexpr int kCombiMaxBoxes = 32;
// Reads the blocks of the input file. An unreadable file shows "Can't open
// %s for reading" and leaves every count 0.
void combi_input_read(const char* file, CombiInput* input);

// Reads the FILELIST of the state's input file into its entries (at most
// 256; numbered, the list ended by number 0), its EXCLUSIONS into the
// state's boxes and the file "tmp_exclusions" (current folder), then finds
// the entries' molecules. The number of spectra; 0 after a spectrum that
// is not on disk ("Could not find NMR spectrum on disk:\n%s"); -1 for an
// empty name, an unopenable file or no FILELIST line.
int dov_read_input_filelist(DovState* state);

// The fragment codes and names of the FRAGMENTS block (at most 128). 0, or
// -1 after a message.
inline constexpr int kZantheMaxFragments = 128;
int zanthe_input_read_fragments(const char* file, std::vector<std::string>* codes, std::vector<std::string>* names,
                                int* count);
// Replaces the FRAGMENTS block of the file by the codes with their names
// (the old file copied to "tmp_zanthe" in the session folder first; every
// other byte kept). 0, or -1 after a message (the file unchanged).
int zanthe_input_write_assignments(const char* file, const std::vector<std::string>& codes,
                                   const std::vector<std::string>& names, int count);

using DovFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
// The file opened for reading, or none after showing empty_message (empty
// name) or open_message (open failed).
DovFile open_named_input(const char* name, const char* empty_message, const char* open_message);
// Rewinds and reads cleaned lines until one holds word: 1, or 0 at the end.
int file_seek_line_with(std::FILE* file, const char* word);

// --- structure codes ------------------------------------------------------------------------

// The words of text (runs of characters above blank).
std::vector<std::string> split_words(const std::string& text);
// 1 when one of the code's words is word, else 0.
int code_has_word(const std::string& code, const std::string& word);
// Index of the first code holding word, -1 when none.
int code_list_find_word(const std::vector<std::string>& codes, const std::string& word);
// Index of the first text equal to name, -1 when none.
int name_list_index(const std::vector<std::string>& names, const std::string& name);

// --- DOV result file ------------------------------------------------------------------------

// Reads the state's result file into its header fields and entries. 0, or
// -1 (no file name, unopenable, first line without "Automated Structure
// Verification", header or table refused).
int dov_read_result_file(DovState* state);
int dov_read_result_header(std::FILE* file, DovState* state);
int dov_read_result_lines(std::FILE* file, DovState* state);
// The twenty verdict switches, stored under `result.weights`.
void dov_read_result_weights(std::FILE* file, DovState* state);
// Key readers: the first line holding key sets the value, else the default.
void result_key_string(std::FILE* file, const char* key, const std::string& fallback, std::string* value);
void result_key_int(std::FILE* file, const char* key, int fallback, int* value);
void result_key_double(std::FILE* file, const char* key, double fallback, double* value);
void result_key_float(std::FILE* file, const char* key, double fallback, float* value);
void result_key_yes(std::FILE* file, const char* key, int fallback, int* value);

// --- Zanthe result tables and external results -------------------------------------------------

// Reads the run's tables in the result directory: the noise settings of
// "Zanthe_Result.all", then per spectrum (in entry order) the number,
// verdict, structure code, presence flags and found patterns of the
// summary table (its last header line "data ..."; summary names
// "Zanthe_Result.short" of the directory when null). Nothing is stored
// unless every spectrum was read. 0, or -1.
int zanthe_result_read(const char* directory, int spectrum_count, DovState* state,
                       const char* summary_table = nullptr);
// The tables of the state's result directory into its entries' own
// verdicts (calculation bit 8, verdicts combined). 0, or -1 (no entries, a
// table that does not fit: the entries keep their verdicts).
int dov_load_zanthe_results(DovState* state, const char* summary_table = nullptr);
// Index of the first "+", "-" or "?" of line; its length without one; -1
// for an empty line.
int result_line_sign_pos(const std::string& line);
// Copies the state's "Zanthe_Result.all" to output with the verdict
// character of each entry's summary text replaced by the entry's verdict of
// the read area. 0, or -1 after a message.
int write_new_zanthe_result(const char* output, const char* mode, DovState* state);
// Reads the verdicts of an EXTERN_RESULTS list (the state's external-results
// file) into the entries' external verdicts: mode 0 by structure code, 1 by
// spectrum path, others by order; without keep every external verdict starts
// at 2. 0, or -1 (no file name, unopenable, another verdict character).
int dov_import_external_results(DovState* state, int mode, int keep);

// --- parameter file of a run, chemistry description files ---------------------------------------

// Reads the state's parameter file ("Zanthe.parameter" of a run) into the
// stored parameter record (its result path the state's result directory;
// missing keys take their defaults, not the stored values) and, where the
// file holds peak epsilons, the session texts "autopat_2d.txt" and
// "autopat_1d.txt". 0, or -1 when the file cannot be opened (nothing
// changed).
int dov_read_parameter_file(DovState* state);

// Chemistry descriptions: named compounds with the areas of their signals
// (ChemistryArea, dov_common.h).
inline constexpr int kChemistryMaxAreas = 16;
inline constexpr int kChemistryMaxBlocks = 128;
inline constexpr int kChemistryMaxNames = 512;
inline constexpr std::size_t kChemistryNameChars = 31;
struct ChemistryDescription {
    std::string name;  // at most 31 characters
    std::vector<ChemistryArea> areas;
};
// Writes "NAME %s", one "%d %f %f %f %f" line per area and "END" with a
// blank line; nothing without areas. 1 when a block was written, else 0.
int pattern_name_block_write(std::FILE* file, const char* name, const std::vector<ChemistryArea>& areas);
// Reads the area lines of one block up to a line holding "END" or "end"
// (at most 16 areas; more are dropped with a message). The number read.
int pattern_name_block_read(std::FILE* file, std::vector<ChemistryArea>* areas);
// Reads every block of the file (at most 128; the name is the first word
// after "NAME"). An empty name reads nothing. The number of blocks, -1
// when the file cannot be opened.
int pattern_name_file_read(const char* file, std::vector<ChemistryDescription>* out);
// The names of the file's blocks (the whole text after "NAME", at most 512
// names of 31 characters). 0, or -1 after a message (no name, unopenable
// file, no block).
int chemistry_description_names_read(const char* file, std::vector<std::string>* names);

// --- quality checks of the fragment patterns ------------------------------------------------------

struct Pattern;
struct combichem_parameter;

// The most boxes of one pattern the checks look at.
inline constexpr int kCheckMaxBoxes = 2048;

// The first pattern of the list with that name, null when none.
Pattern* dov_pool_pattern_by_name(const char* name, Pattern* const* list, int count);
// One vote per box: 1 when its integral reaches factor (above 1: its
// reciprocal) of the largest integral and is not 0. 0, or -1 when no box
// has a positive integral (every vote 0).
int box_votes_from_integrals(std::span<const double> integrals, double factor, std::span<int> votes);
// One vote per box of the pattern in the spectrum at path: 1 when the box's
// integral reaches factor (above 1: its reciprocal) of the largest box.
// 0, or -1 when the spectrum cannot be opened or integrated or no box has a
// positive integral.
int pattern_box_votes(const Pattern* pattern, const char* path, const combichem_parameter& parameters, double factor,
                      std::vector<int>* votes);
// Lets every spectrum whose code holds the pattern's name vote; a box
// without the votes of half the spectra (odd counts rounded up) is named
// "-". The number of failing boxes, or -1 when the pattern has no box or no
// spectrum could be evaluated.
int pattern_relative_integral_check(Pattern* pattern, const std::vector<std::string>& paths, int count,
                                    const std::vector<std::string>& codes, const combichem_parameter& parameters,
                                    double factor);
// The command "Check integral ratios": form, report and the integral
// results of the pool patterns' check status.
void dov_check_relative_box_integrals(DovState* state);

// `cc_chemistry_list`, `cc_chemistry_out` and `cc_chemistry_int` (defaults
// "chemistry_def.txt", "chemistry_result.txt", 20.0). 0.
int chemistry_settings_load(std::span<char> description_file, std::span<char> report_file, double* value);
void chemistry_settings_save(const char* description_file, const char* report_file, double value);
// 1 when the item's ranges reach into the area, bounds included (1D: the
// w2 pair; 2D: also the w1 pair against bottom and top).
int chemistry_item_in_area(const Pattern* pattern, int item, const ChemistryArea& area, int dimension);
// The number of items in the area; each raises its counter.
int chemistry_count_items_in_area(const Pattern* pattern, const ChemistryArea& area, std::vector<int>* counters,
                                  int dimension);
// Names "-" every item whose counter is 0.
void chemistry_mark_unmatched(Pattern* pattern, const std::vector<int>& counters);
// Integrates the pattern's boxes in every spectrum whose code holds its
// name (one row each). The number of spectra opened.
int chemistry_integrate_spectra(const Pattern* pattern, const std::vector<std::string>& paths, int count,
                                const std::vector<std::string>& codes, std::vector<std::vector<double>>* rows,
                                const combichem_parameter& parameters);
// Names the pattern's items "+" (claimed by an area), "-" (in no area) or
// "?" (not decided) after the description's areas.
void chemistry_correct_pattern(Pattern* pattern, const std::vector<ChemistryArea>& areas, int dimension,
                               const std::vector<std::string>& paths, int count,
                               const std::vector<std::string>& codes, const combichem_parameter& parameters);
// The command "Check chemistry" over the list: form, report, item names and
// the chemistry results of the check status; hands back the description
// and input files. 0, -1 after a failure, -2 when the form is cancelled.
int dov_check_chemistry(DovState* state, Pattern* const* list, int count, std::string* description_file,
                        std::string* input_file);
// Fills the state's chemistry table: one record per fragment whose name
// text is a description name. 0, or -1 (no pool patterns, no common
// dimension).
int dov_load_chemistry_table(DovState* state, const char* description_file, const char* input_file);
