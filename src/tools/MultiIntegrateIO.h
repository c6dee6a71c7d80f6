#pragma once
// Files of the multi-integration tool: region files (three read forms, one
// written form), the result directory ("result.txt", "regions.txt",
// "reloadinfo", the histogram data sets) and the reload of a result
// directory. Text files are LF lines in the C locale; the three text files
// of a result directory replace their old versions in one step.
#include <cstdio>
#include <string>
#include <string_view>

struct MultiIntState;

inline constexpr char kMultiIntReloadMagic[] = "#!MultiIntegrateReloadInfoV20080724";
inline constexpr char kMultiIntReloadMagic2001[] = "#!MultiIntegrateReloadInfoV20010601";
inline constexpr char kMultiIntReloadMagic2000[] = "#!MultiIntegrateReloadInfoV20000808";
inline constexpr char kMultiIntPpmListMarker[] = "# Vexa region file - positions are in PPM";
// 0.8 x (2^31 - 1): the largest histogram value becomes 1717986917.
inline constexpr double kMultiIntHistogramTop = 1717986917.6;

// --- region files ----------------------------------------------------------------------

// Reads the regions in one of the three forms (pattern file, ppm list,
// range records). With several patterns in a pattern file, may_ask lets
// the user choose one (else the first is taken). 0, or -1 (count 0 and
// dimension 0 afterwards).
int multi_int_read_region_file(std::FILE* file, MultiIntState* state, bool may_ask = true);
int multi_int_read_region_patterns(std::FILE* file, MultiIntState* state, bool may_ask);
int multi_int_read_ppm_list(std::FILE* file, MultiIntState* state);
int multi_int_read_range_records(std::FILE* file, MultiIntState* state);
// The next character of the set in the file, or -1 at its end.
int multi_int_next_record_char(std::FILE* file, const char* set);
// Writes the region pattern as a pattern file when it has regions.
void multi_int_write_region_file(std::FILE* file, const MultiIntState* state);

// --- result directory ------------------------------------------------------------------

// Writes the whole result directory of the state's result folder (created
// when missing). batch: no file history, nothing shown. 0 or -1 (what was
// written before the failure stays).
int multi_int_write_results(MultiIntState* state, bool batch);
void multi_int_write_result_file(std::FILE* file, const MultiIntState* state);
char multi_int_status_char(int code);
// value formatted and written after (width - length) blanks.
void multi_int_put_value(std::FILE* file, const char* format, double value, int width);
void multi_int_put_aligned(std::FILE* file, const char* text, int width);
int multi_int_write_histograms(const MultiIntState* state);
// "<dir>/histogram" for k = 0, "<dir>/histogram_region<k>" else.
std::string multi_int_histogram_path(const char* directory, int k);
// The histogram points of the values and their scale: the largest value
// maps to 1717986917; when a negative value has a larger magnitude, the
// largest magnitude does; with no value above 0 every point is 0, scale 1.
double multi_int_histogram_points(const double* values, int n, int* points);

// --- reload-info file ------------------------------------------------------------------

// Writes "reloadinfo" into the result directory. 0 or -1.
int multi_int_write_reload_info(const MultiIntState* state);
// The text of the reload-info file.
std::string multi_int_reload_info_text(const MultiIntState* state);
// One line of at most 1,000 characters, control characters blanked and
// trailing blanks cut. 0, or -1 at the end ("error loading parameter from
// file" unless quiet).
int multi_int_read_info_line(std::FILE* file, char* buffer, int size, bool quiet = false);
// The number at the start of text as atof reads it in the C locale (leading
// white space, sign, decimal or hexadecimal, inf and nan; 0 when none).
double multi_int_parse_real(std::string_view text);
// The form "reload multi integration result", then the reload of the
// chosen directory. 0 or -1.
int multi_int_reload_results(MultiIntState* state);
// Resets the state (settings loaded) and restores the result directory.
// 0, or -1 with a message.
int multi_int_reload_directory(MultiIntState* state, const char* directory);
