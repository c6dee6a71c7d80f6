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
#include <string>
#include <vector>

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
