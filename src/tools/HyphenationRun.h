#pragma once
// Hyphenated LC-NMR-MS runs: the run read from its index file (".hdx"), its
// fractions, and the rack panels that show them (tools/HyphenationRack.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ShellRecord;
struct ViewerState;

inline constexpr int kHyphenationMaxFractions = 256;   // table size; numbers 1 .. 255
inline constexpr int kHyphenationMaxEntries = 16;      // per fraction list
inline constexpr int kHyphenationMaxMacros = 16;
inline constexpr std::size_t kHyphenationIndexFileSize = 192;
inline constexpr std::size_t kHyphenationChromatogramSize = 272;
inline constexpr std::size_t kHyphenationDiodeArraySize = 364;
inline constexpr std::size_t kHyphenationLcmsSize = 280;
inline constexpr std::size_t kHyphenationTitleSize = 132;
inline constexpr std::size_t kHyphenationUnitSize = 80;
inline constexpr std::size_t kHyphenationActionSize = 80;
inline constexpr std::size_t kHyphenationMacroNameSize = 80;
inline constexpr std::size_t kHyphenationMacroValueSize = 192;
inline constexpr int kHyphenationDisplayOptions = 9;

// A path macro of an index file ("PATH.x" or "HOST.x").
struct HyphenationMacro {
    char name[kHyphenationMacroNameSize] = {};
    char value[kHyphenationMacroValueSize] = {};
};

// One collected fraction (chromatographic event) of a run.
struct HyphenationFraction {
    int32_t number = 0;
    char title[kHyphenationTitleSize] = {};          // "Fraction %d"
    double retention_time = 0.0;                     // seconds, as the viewer uses it
    char unit[kHyphenationUnitSize] = {};
    int32_t nmr_count = 0;
    std::array<std::string, kHyphenationMaxEntries> nmr_spectra;
    int32_t ms_count = 0;
    std::array<std::string, kHyphenationMaxEntries> ms_spectra;
    int32_t molecule_count = 0;
    std::array<std::string, kHyphenationMaxEntries> molecules;
    char actions[kHyphenationMaxEntries][kHyphenationActionSize] = {};
    int32_t action_count = 0;
};

// A run (ViewerState::hyphenation): the files of its chromatogram, diode-
// array (UV) data and LC-MS series, and its fractions in ascending number.
struct HyphenationRun {
    char index_file[kHyphenationIndexFileSize] = {};
    std::vector<std::string> lines;                  // retained lines, only while the file is read
    std::vector<HyphenationMacro> macros;            // only while the file is read
    int32_t macro_count = 0;
    char chromatogram_file[kHyphenationChromatogramSize] = {};
    char diode_array_file[kHyphenationDiodeArraySize] = {};
    char lcms_file[kHyphenationLcmsSize] = {};
    int32_t fraction_count = 0;                      // 0 .. 255
    int32_t panel = 0;                               // the rack panel's identifier
    std::array<std::unique_ptr<HyphenationFraction>, kHyphenationMaxFractions> fractions;
};

// Frees the run with its fractions and clears the pointer. A null pointer
// (or pointer to null) is ignored.
void hyphenation_free_run(HyphenationRun** run);
// Frees the fraction with its texts and clears the owner's pointer.
void hyphenation_free_fraction(std::unique_ptr<HyphenationFraction>* fraction);

// Opens the run of the index file (path: kHyphenationIndexFileSize bytes; a
// rewritten index file's path may replace it); check 1 checks that its
// files exist. Null when it cannot be opened ("Can't open %s for reading")
// or the user closed it after a failed check.
std::unique_ptr<HyphenationRun> hyphenation_open_run(char* path, int check);
// Replaces the run of hyphenation_open_run (null: the reader of this module) and returns the
// one before; tests of the commands that call it use it.
using HyphenationOpenRun = std::unique_ptr<HyphenationRun> (*)(char* path, int check);
HyphenationOpenRun hyphenation_open_run_set_run(HyphenationOpenRun run);
// Reads the index file without a check: the run with its macros (a
// missing or empty file: the message and null). Each fraction and the run
// files are printed to standard output.
std::unique_ptr<HyphenationRun> hyphenation_read_index(const char* path);
// Checks that the run's files exist; the missing ones are listed in
// "missingFiles.txt" of the session folder, headed "can not open the
// following files:". 0 all found, -1 files missing (list shown), -2 ESC
// was typed while files were missing.
int hyphenation_check_files(HyphenationRun* run);
// Lets the user correct the macros (edit_hyphenation_macros) and rewrites
// the index file through a temporary file and rename ("hyphenation_copy"
// in the session folder keeps the old text). 0 rewritten or no macro, -1
// cancelled or failed (the old file unchanged).
int update_hyphenation_index_file(HyphenationRun* run, HyphenationMacro* macros, int count);
// The index text with the first line that names each macro replaced by
// "%s    = \"%s\"" (name padded to the longest name plus one, value).
std::string hyphenation_rewrite_macros(const std::string& content, const std::vector<HyphenationMacro>& macros);
// NMR paths of one fraction (index, or -1 for all) of dimension 1 ("1r",
// ".dx", ".jdx" in the lower-cased file name) or 2 ("2rr"), with their
// fraction numbers (may be null). 0, or -1 when capacity is reached.
int hyphenation_nmr_paths(const HyphenationRun* run, std::vector<std::string>* paths, std::vector<int>* fractions,
                          int capacity, int fraction, int dimension);
// Builds the run's rack panel (kind 256) in the viewer window. The panel
// identifier, also stored in the run, or -1.
int hyphenation_build_rack(ShellRecord* window, HyphenationRun* run);
// Replaces the run of hyphenation_build_rack (null: the panels of this module) and returns the
// one before; tests of the commands that call it use it.
using HyphenationBuildRackRun = int (*)(ShellRecord* window, HyphenationRun* run);
HyphenationBuildRackRun hyphenation_build_rack_set_run(HyphenationBuildRackRun run);
// The table panel of the run's MS (ms_flag 1) or NMR spectra of one
// fraction (or all with -1); colours: one per cell or null. The panel
// identifier, or -1.
int hyphenation_build_table(ShellRecord* window, HyphenationRun* run, int fraction, int ms_flag, int rect_flag,
                            const int* colours);

// Loads the hyphenation rack's nine display options into the state from
// "hyphenation_disp_opt" (all 1 without it). 0, or -1.
int hyphenation_load_display_options(ViewerState* state);
// Stores nine display options under "hyphenation_disp_opt". 0, or -1.
int hyphenation_save_display_options(const int32_t* options);
