#pragma once
// The settings record of the fragment-based verification (load, save and
// the form round trip), the box integrals of patterns in 1D and 2D spectra,
// and the parameter file a verification run leaves in its result path.
//
// GUI thread only for the settings and the file; the integrals touch only
// their arguments.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/combichem_records.h"
#include "patterns/pattern.h"

struct Pattern;
struct SpectrumHeader;
struct SubmatrixCache;

// --- parameter record ----------------------------------------------------------------

// Fills the record from the settings store: `cc_par_result` ("result_path"),
// `cc_par_input` ("combi.txt") and the thirteen items of
// `combichem_parameter` (their defaults when the key cannot be read);
// then the open mode, the intensity scale and the plot path.
void combichem_parameter_load(combichem_parameter* parameters);
// Stores the three keys; derived fields are not stored.
void combichem_parameter_save(const combichem_parameter* parameters);
// Load, the result-output form (form 0) or the plot-path form (1), save.
// 1 after OK, 0 after Cancel (nothing stored).
int combichem_edit_parameters(int form);

// --- box integrals ---------------------------------------------------------------------

// The most points of one 2D box.
inline constexpr int kBoxIntegralMaxPoints = 66560;

// The scale and noise threshold of a data set: the record's intensity
// scale times 2^NC, and (noise factor not 0) the noise of the record's
// noise area.
void spectrum_scale_and_noise(SpectrumHeader* header, int fd, const combichem_parameter* parameters, double* scale,
                              double* noise);
// One integral per box of the pattern into out (at most out.size()): the
// points of the box above the truncated noise threshold (with positive
// signals only: at or above it; else at or beyond +/- it) times scale. 2D
// boxes of a plain data file are summed from the tiles of cache (the slots
// of match_cache_spectra, set up before fd was opened), each tile read once
// per spectrum; without a cache, or for a compressed file, every box is
// read on its own through the 2D reader. A 1D spectrum is read once. 1, or -1 when a 1D spectrum cannot be read
// (every integral 0).
int pattern_box_integrals(SpectrumHeader* header, int fd, const Pattern* pattern,
                          const combichem_parameter* parameters, double scale, double noise, std::span<double> out,
                          SubmatrixCache* cache);
// The sum of the pattern's box integrals in the spectrum at path with the
// fixed settings (scale 1.0, noise area 2.0 / 0.0 / 120.0 / 100.0, factor
// 3.0, all signals); 0 when the spectrum cannot be opened.
double pattern_total_integral(const Pattern* pattern, const char* path);
// Sets the name of every box of the pattern to text (cut to fit).
void pattern_set_item_names(Pattern* pattern, const char* text);

// --- parameter file of a run -------------------------------------------------------------

// Writes "Zanthe.parameter" into the stored result path: the header block,
// the run's keys and, for dimension 1 or 2, the stored automatic-pattern
// settings. 0, or -1 when the file cannot be created.
int zanthe_parameter_write(int dimension);

// --- the verification run ----------------------------------------------------------------

// The most spectra and chosen patterns of one run.
inline constexpr int kRunMaxSpectra = 256;
inline constexpr int kRunMaxPatterns = 1024;

// One spectrum and pattern of a run: '+' present, '-' absent, 0 not decided;
// the box integrals, later normalised.
struct PatternScore {
    char decision = 0;
    int box_count = 0;
    std::vector<double> values;
};
// Rows of spectra, one score per pattern.
using ScoreTable = std::vector<std::vector<PatternScore>>;

// Spectrum verdict codes of a run and of its LC-MS check.
inline constexpr int kRunVerified = 1;
inline constexpr int kRunNotVerified = -2;
inline constexpr int kRunUnclear = -1;
inline constexpr int kRunNotTried = -5;

// What a run hands its caller; count 0 until it succeeded.
struct ZantheRunResult {
    int dimension = 0;
    int spectrum_count = 0;
    std::vector<std::string> spectra;
    std::vector<std::string> ms_files;        // "" none
    std::vector<std::string> molecule_files;  // "" none
    std::vector<int> molecule_records;
    std::vector<int> verdicts;
    std::vector<int> ms_verdicts;
    int ms_done = 0;
    std::vector<std::string> structure_codes;
    std::vector<std::string> spare_texts;
    std::string input_file;
    std::string result_file;
    std::vector<Pattern*> selected;  // in the order of the choice
};

// The verdict character of a run verdict code.
char run_verdict_char(int code);
// 1 when the pattern has boxes and every box value is above threshold.
int pattern_present(const ScoreTable& table, int spectrum, int pattern, int pattern_count, float threshold);
// Removes pattern 0 from every row and from both lists (descriptions may
// be null) and lowers the count.
void run_drop_reference_pattern(ScoreTable* table, std::vector<std::string>* names,
                                std::vector<std::string>* descriptions, int* pattern_count);
// Negative values to 0, then the decisions of the record's mode (0 simple
// thresholding, 1 through the reference pattern, which then leaves the
// table and the lists; others none). weak gets one flag per spectrum.
// descriptions may be null in mode 0.
void zanthe_decide_patterns(ScoreTable* table, const combichem_parameter& parameters,
                            const std::vector<std::string>& paths, std::vector<std::string>* descriptions,
                            std::vector<std::string>* names, int spectrum_count, int* pattern_count,
                            std::vector<int>* weak);
// 1 when every word of code that names a pattern is present in the row.
int code_fragments_present(const std::vector<PatternScore>& row, const std::string& code,
                           const std::vector<std::string>& names);
// The verdict code of one spectrum; summary (may be null) gets its
// summary text.
int zanthe_spectrum_verdict(const ScoreTable& table, const std::string& code, const std::vector<std::string>& names,
                            int spectrum, int pattern_count, const std::vector<int>& weak, std::string* summary);
std::vector<int> zanthe_spectrum_verdicts(const std::vector<std::string>& codes,
                                          const std::vector<std::string>& names, const ScoreTable& table,
                                          int spectrum_count, int pattern_count, const std::vector<int>& weak);
// The header lines of the full result table.
std::string zanthe_result_header(const combichem_parameter& parameters);
// Appends the summary table (mode 0) or the detailed table (mode 2) to
// out; codes null for a run without structure codes.
void zanthe_result_table(const combichem_parameter& parameters, const std::vector<std::string>& paths,
                         const std::vector<std::string>* codes, const std::vector<std::string>& names,
                         const ScoreTable& table, int spectrum_count, int pattern_count, int mode,
                         std::string* out, const std::vector<int>& weak);
// Integrates every box of the patterns in the spectrum at path into its row
// of the table (the record's scale, noise area and factor). 1 done, 0 when
// the data cannot be opened (the row unchanged).
int run_integrate_spectrum(const char* path, const combichem_parameter& parameters,
                           const std::vector<const Pattern*>& patterns, std::vector<PatternScore>* row);
// Values of the row as percentages of its largest box; all 0 when no value
// is above 0.
void run_normalise_row(std::vector<PatternScore>* row);

// The fragment-based verification of the library of the stored input
// file with a choice among patterns (see the tool's "Verify"). 0 when it
// finished, -1 when it stopped.
int combichem_verify(Pattern* const* patterns, int count, ZantheRunResult* result);

// The compound search of the LC-MS check (tests put a double in its place;
// null restores the search in the LC-MS file). Its result: 1 found, 0 not,
// other values an error.
using RunCompoundSearch = int (*)(const char* lcms_file, const char* molecule_file, int record, double accuracy,
                                  int noise_mode, double noise_level);
void combichem_set_compound_search(RunCompoundSearch search);

// --- pattern overlap and reference spectra -------------------------------------------------------

// The pattern of that name in the list, or null.
Pattern* pattern_list_find(Pattern* const* list, int count, const std::string& name);
// Overlapping box pairs of the fragment's pattern with the patterns of the
// other words of one structure code.
int pattern_code_overlap(const std::string& fragment, const std::vector<std::string>& words, Pattern* const* list,
                         int count);
// The quality of a spectrum as reference (the reference pattern's total
// integral, 0 when a fragment of the code reaches under a tenth of it or
// without a reference pattern, index -1) and its details text.
double reference_quality(Pattern* const* list, int count, int reference, const std::vector<std::string>& words,
                         const std::string& path, std::string* details);
// The distinct codes (at most 128) at the fragment's position in the codes
// that do not hold it. 1, or -1 when the position cannot be found.
int fragment_position_codes(const std::string& fragment, const std::vector<std::string>& codes,
                            std::vector<std::string>* out);
// Overlapping box pairs of the fragment's pattern with the patterns of the
// other fragments of its position, and its report line. -1 when the
// position cannot be found.
int pattern_binding_site_overlap(const std::string& fragment, const std::vector<std::string>& codes,
                                 Pattern* const* list, int count, std::string* text);
// The total overlap analysis of the named patterns appended to out; per
// selected pattern 1 (a box is free) or -1 (all boxes overlap).
std::vector<int> pattern_overlap_report(const std::vector<std::string>& names, Pattern* const* list, int count,
                                        std::string* out);
// Sets the description of every pattern to the short name of its chosen
// reference spectrum; with a report file (null: none) writes the report
// (replaced with overwrite, else appended).
void zanthe_reference_search(const std::vector<std::string>& paths, const std::vector<std::string>& codes,
                             const std::vector<std::string>& fragments, const std::vector<std::string>& references,
                             Pattern* const* list, int count, const char* report, int overwrite);
// The command "overlap analysis" over the patterns. 0, or -1 (cancelled,
// unusable input file).
int zanthe_overlap_analysis(Pattern* const* list, int count);

// --- automatic fragment patterns -------------------------------------------------------------------

struct ShellRecord;
struct PeakCache;
struct ColumnPeakList;

// The settings of one automatic definition: peak epsilons (merge
// tolerances and cluster distances), the aromatic and aliphatic minimum box
// sizes (ppm, w1 then w2; in 1D the w2 values copied to w1), the noise area
// (left, right, bottom, top) and the exclusion boxes of the input file.
struct AutoPatternSettings {
    float epsilon[2] = {0, 0};
    float aromatic[2] = {0, 0};
    float aliphatic[2] = {0, 0};
    float noise[4] = {0, 0, 0, 0};
    std::vector<std::array<float, 4>> exclusions;
};

// "Auto define patterns": one pattern per fragment of the input file (the
// record's input file replaces *input_file) from partner compounds, else
// from co-occurrence, and the core pattern; the pool changes only when the
// whole definition succeeded. 0, or -1 when stopped or cancelled.
int combichem_define_patterns(ShellRecord* window, std::string* input_file);
// The patterns of the fragments (core fragments aside) without forms,
// questions or the pool: from partner compounds, else from co-occurrence,
// their descriptions set by the reference search. 0, or -1 (a fragment
// without a usable spectrum, a picking failure).
int combichem_fragment_patterns(const std::vector<std::string>& fragments, const std::vector<int>& thresholds,
                                const std::vector<std::string>& references, const std::vector<std::string>& paths,
                                const std::vector<std::string>& codes, const AutoPatternSettings& settings,
                                std::vector<PatternPtr>* out);
// Splits code at fragment: before is the text up to its first occurrence,
// after the rest of the code behind the word holding it, from its first
// blank on.
void code_split_at_fragment(const std::string& fragment, const std::string& code, std::string* before,
                            std::string* after);
// Marks (marks[i] = 1) every spectrum whose code holds other and the not
// empty before and after texts of code split at fragment. 1 when any was
// marked.
int codes_with_swapped_fragment(const std::string& fragment, const std::string& other, const std::string& code,
                                const std::vector<std::string>& codes, int count, std::vector<std::uint8_t>* marks);
// Keeps the fragments found in a structure code, with their thresholds
// and references (each list may be null or shorter). The number dropped.
int fragment_list_drop_absent(std::vector<std::string>* fragments, std::vector<int>* thresholds,
                              std::vector<std::string>* references, const std::vector<std::string>& codes, int count);
// Per fragment the index of its reference spectrum (the "ref=" path, which
// must be one of the paths; else the first spectrum holding it) and its
// header. 0, or -1 when a fragment has no usable spectrum.
int fragment_reference_headers(std::vector<SpectrumHeader>* headers, const std::vector<std::string>& fragments,
                               const std::vector<std::string>& references, const std::vector<std::string>& paths,
                               const std::vector<std::string>& codes, std::vector<int>* index);
// Adds step to the counter of every fragment the code holds.
void fragment_counts_adjust(const std::string& code, const std::vector<std::string>& fragments,
                            std::vector<int>* counters, int step);
// Left above right, bottom above top.
void noise_area_order(combichem_parameter* parameters);
// Every reference of the window's objects to old becomes replacement, or
// is removed when replacement is null.
void viewer_replace_pattern(ShellRecord* window, const Pattern* old, Pattern* replacement);
