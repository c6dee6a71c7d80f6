#pragma once
// Search of a compound in an LC-MS run (or one mass spectrum) through its
// adduct ions: the adduct m/z windows are looked up in every MS scan, the
// theoretical isotope pattern of each adduct ion (known sum formula) is
// compared with the scan's peaks, consecutive scans with equal findings
// become retention-time blocks that are rated, merged and reported.
//
// The adduct isotope patterns are computed on worker threads (one pattern
// slot per item); everything else runs on the calling thread.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/ms_records.h"

struct SpectrumHeader;
struct FormulaPattern;

inline constexpr int kCompoundSearchMaxAdducts = 16;

// Molecule sources of the search.
inline constexpr int kCompoundFromMass = 0;
inline constexpr int kCompoundFromFormula = 1;
inline constexpr int kCompoundFromMolfile = 2;

// One retention-time block of the result.
struct CompoundSearchBlock {
    std::int32_t first_row = 0;
    std::int32_t last_row = 0;
    std::int32_t width = 0;     // last - first; -1: merged into an earlier block
    std::int32_t matches = 0;   // (peak, adduct) matches of the first row
    std::int32_t rank_sum = 0;
    std::int32_t quality = -1;  // 1, 0 or -1
    std::int32_t found[kCompoundSearchMaxAdducts] = {};
    double score[kCompoundSearchMaxAdducts] = {};
};

// The m/z window of one adduct ion; polarity 0 never matches.
struct AdductWindow {
    char polarity = 0;
    double mz = 0.0;
    double low = 0.0;
    double high = 0.0;
    int ranking = 1;
};

// The search. source 0 takes mass, 1 the sum formula, 2 the molfile (record:
// SD record counted from 1, 0 a plain molfile). With time_range only the
// rows of [start, end) minutes; with auto_noise the run's noise level, else
// only peaks above noise. result_file null: no report. blocks_out
// (optional) receives the blocks that remain. message (optional) receives
// the text of an error. 1 when a block rates quality 1, 0 when not, -1 on an
// error (nothing shown).
int ms_compound_search(const SpectrumHeader* header, int source, double mass, const char* formula,
                       const char* molfile, int record, double ppm, int neighbouring, int time_range, double start,
                       double end, int auto_noise, double noise, std::span<const MsAdduct> adducts,
                       const char* result_file, std::vector<CompoundSearchBlock>* blocks_out, int unused_flag,
                       std::string* message);

// Converts the run file to its 2rr data set and searches the molfile's
// molecule in it (neighbouring traces required, no report). The search's
// result, or -1 when the run cannot be converted.
int ms_compound_search_in_file(const char* run_file, const char* molfile, int record, double ppm, int time_range,
                               double start, double end, int auto_noise, double noise, const MsAdduct* adducts,
                               int adduct_count);

// The settings of the batch callers ("psynthese_ms_verify",
// "psynthese_ms_rt_range"), the form "Search for molecule in LC-MS" and the
// adducts of the polarity chosen by the user (at least one). 0, or -1 on
// Cancel; adducts that cannot be read leave *count 0 with result 0.
int ms_compound_search_settings(double* ppm, double* start, double* end, int* auto_noise, double* noise,
                                std::vector<MsAdduct>* adducts, int* count, int polarity);

// 1 when the first n found flags of a and b are equal.
int adduct_flags_equal(const std::int32_t* a, const std::int32_t* b, int n);

// Similarity of an adduct ion's isotope pattern (strongest peak first) with
// the peaks of one scan: each pattern peak takes the nearest untaken scan
// peak within tolerance (m/z); S_IP / sqrt(S_II) / sqrt(S_PP). -1.0 for a
// pattern without peaks, 0.0 for no scan peaks or a zero sum.
double isotope_pattern_score(const FormulaPattern& pattern, std::span<const MsPeakEntry> peaks, double tolerance);

// --- steps of the search, for the search and its tests ---------------------------------

// Per adduct its window around (nMolecule x M + ion mass) / |charge| for the
// neutral window [low, high].
std::vector<AdductWindow> compound_adduct_windows(std::span<const MsAdduct> adducts, double low, double high);

// What the row scan reads: the peaks sorted by time with the row of each,
// per row the polarity and scan level, the rows scanned, the windows, the
// adduct patterns (empty: mass only) and the pattern tolerance.
struct CompoundRowScan {
    std::span<const MsPeakEntry> peaks;
    std::span<const int> peak_rows;
    std::span<const char> row_polarity;
    std::span<const int> row_level;
    int first_row = 0;
    int end_row = 0;
    std::span<const AdductWindow> windows;
    std::span<const FormulaPattern> patterns;
    double tolerance = 0.0;
};

// The adduct ion patterns of a sum formula (strongest peak first), one per
// adduct, computed on the worker threads; a formula written with a charge
// replaces the adducts by its "[M]" ion. 0, or -1 with the message.
int compound_adduct_patterns(const char* formula, std::vector<MsAdduct>* adducts,
                             std::vector<FormulaPattern>* patterns, std::string* message);

// The blocks of the row scan (consecutive rows with equal findings joined).
std::vector<CompoundSearchBlock> compound_scan_rows(const CompoundRowScan& scan);

// Rates the blocks, merges neighbours of equal quality (scans of level 3 or
// more between them do not separate) and drops those narrower than
// min_width. adduct_count: the used adducts.
void compound_rate_blocks(std::vector<CompoundSearchBlock>* blocks, std::span<const int> row_level, int adduct_count,
                          int min_width);

// What the report needs besides the blocks.
struct CompoundReport {
    const SpectrumHeader* header = nullptr;
    int source = 0;
    double mass = 0.0, low = 0.0, high = 0.0, ppm = 0.0;
    const char* formula = nullptr;
    const char* molfile = nullptr;
    int record = 0;
    std::span<const MsAdduct> adducts;
    std::span<const AdductWindow> windows;
    std::span<const FormulaPattern> patterns;  // empty: mass only
    int kind = 1;                              // 2: times printed
};

// Writes the result file (its folders made first). 0, or -1 when it cannot
// be written.
int ms_compound_search_report(const char* path, const CompoundReport& report,
                              std::span<const CompoundSearchBlock> blocks);

// The interactive search on an LC-MS or MS object (its first data set),
// with the settings "compound_search_ms", and the popup entry "search for
// particular compound " on the object under the pointer. GUI thread.
struct ShellRecord;
struct ViewerObject;
void ms_compound_search_command(ShellRecord* shell, ViewerObject* object);
void ms_compound_search_at_pointer(ShellRecord* shell);
