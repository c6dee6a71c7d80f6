#pragma once
// The result texts of a profiling run: the block of one mixture spectrum in
// the three report styles (0 short, 1 detailed, 2 key lines) with its table
// helpers, and the result directory with its text files, tables and copies
// of the settings, the rule base and the weights.
//
// Texts are built in memory; every file goes to disk whole through the
// temp-and-rename helper.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct KbCompound;
struct ProfilingResultCell;
struct ProfilingState;
struct QuantBlock;
struct ShellRecord;

// --- table rows -----------------------------------------------------------------------

inline constexpr int kMvRowSlots = 32;
inline constexpr std::size_t kMvSlotSize = 192;

// One table row: up to 32 slots of at most 191 characters, one of them
// (wide, -1 none) printed 36 wide.
struct MvRow {
    std::vector<std::string> slots;
    int wide = -1;
    // Appends a slot (cut to 191 characters; nothing past 32 slots).
    void add(const std::string& text);
    int count() const { return static_cast<int>(slots.size()); }
};

// Empties the first n slots (the row keeps its count).
void mv_clear_row(MvRow& row, int n);
// Prints a row: the first slot "%-<name_width>s\t" (name_width 0: "%-24s"),
// the second "%-18s\t", the others "%-10s\t", the wide one "%-36s\t", then
// a newline; a one-slot row ends right after its first slot.
void mv_print_row(std::string& out, const MvRow& row, int name_width);
// The name width of the result tables: the longest compound or region name
// plus 2; in key style 2 plus the length of "COMPOUND= " and 4 more.
int mv_name_width(ProfilingState* state, int key_style);

// --- cells of a row --------------------------------------------------------------------

// Identification kind codes of the texts (the state's identification bits).
inline constexpr int kMvTextKind1d = 0x1;
inline constexpr int kMvTextKindCosy = 0x2;
inline constexpr int kMvTextKindHsqc = 0x4;
inline constexpr int kMvTextKindLcms = 0x20;
inline constexpr int kMvTextKindTocsy = 0x100;
inline constexpr int kMvTextKindHmbc = 0x200;
inline constexpr int kMvTextKindJres = 0x400;
inline constexpr int kMvTextKindCarbon = 0x800;

// The text of a missing or untested match (name null: "compound"; the
// value is printed when no missing bit of the kind applies).
std::string mv_missing_text(int kind, std::uint32_t flags, const char* name, double value);
// One match cell of value (100 x the factor): "  -  " for a cell with flags
// and value 0, "%1.2f" for 0 or more, the missing text of a negative value.
std::string mv_match_text(int kind, double value, std::uint32_t flags);

// The column titles of the spectrum tables (absolute: with concentration
// columns); wide gets the wide slot (-1 none).
void mv_header_titles(const ProfilingState* state, MvRow& row, int absolute, int* wide);
// The quantification titles of kind 1 (1D) or 2 (HSQC).
void mv_quant_titles(const ProfilingState* state, MvRow& row, int absolute, int kind, int* wide);
// The quantification columns of region r of one kind: -1 for a region that
// is not the compound's last (its compound slots then stay empty), else 0.
int mv_quant_columns(ProfilingState* state, const QuantBlock* block, const KbCompound& compound,
                     const ProfilingResultCell& cell, double factor, int spectrum, int region, int kind, int first,
                     MvRow& row, int absolute);
// One table row of spectrum i, compound j, region r: 0 complete, -1 when a
// quantification column answered -1 (nothing more added then).
int mv_match_row(ProfilingState* state, int i, int j, int r, MvRow& row, int absolute);
// The key fields of style 2.
void mv_key_row(ProfilingState* state, int i, int j, MvRow& row);
// Which compounds are reported for spectrum i by the discard mode: show[j]
// 1 or 0; kind 1 by the 1D match factors, 2 by the HSQC ones.
void mv_discard_selection(ProfilingState* state, int i, std::vector<int>& show, int kind);
// The spectrum's title lines ("\ntitle: %s\n", then "       %s\n").
void mv_title_lines(std::string& out, const ProfilingState* state, int i);
// Walks the table of spectrum i: for every compound the discard selection
// reports, name_row, then each row to print (its region rows, or the last
// region's row without quantification), then compound_end.
void mv_table_rows(ProfilingState* state, int i, int absolute, const std::function<void(int j)>& name_row,
                   const std::function<void(int j, MvRow& row)>& row, const std::function<void(int j)>& compound_end);
// Appends the block of spectrum i in the state's report style. 0.
int mv_result_text(std::string& out, ProfilingState* state, int i);

// --- result directory -------------------------------------------------------------------

inline constexpr char kMvResultMarker[] = "result.txt";

// The paths of the result files ("<folder>/<name>"); the companion is
// "settings_metabolite".
struct MvResultPaths {
    std::string html, txt, short_txt, macros, xml, table_1d, table_2d, settings, rules, settings_companion, weights;
};
MvResultPaths mv_result_paths(const ProfilingState* state);
// The result folder of the run (the compound list's copy, else the state's
// result path).
std::string mv_result_folder(const ProfilingState* state);
// 0 when path can be written: a regular file with a write permission bit, or
// none yet; else -1.
int mv_result_file_writable(const std::string& path);
// The message of a result file that could not be opened for writing.
void mv_open_failed(const std::string& path);
// Puts text in place as path (temp and rename). 0, or -1 after the message.
int mv_put_result_file(const std::string& path, const std::string& text);
// 1 when folder holds the marker "result.txt" (only tested; nothing
// writes it).
int mv_result_dir_exists(const char* folder);
// The "Calculation Parameter" section; html 1 ends lines with "<br>\n".
void mv_write_calc_parameters(std::string& out, ProfilingState* state, int html);
// The tables of relative values: kind 1 "mprofile_1dbt.txt", 2 "mprofile_2dbt.txt".
std::string mv_table_text(ProfilingState* state, int kind);
// The text results: "mprofile.txt" (report style), "short_result.txt"
// (style 0) and "macros.txt" (style 2). 0, or -1 when the file cannot be
// written (after its message). show (may be null) tells whether
// "mprofile.txt" was written and belongs in the text window.
int mv_write_text_results(ProfilingState* state, bool* show);
// Writes the whole result directory of the window's profiling state at the
// end of a run: the overwrite guard ("result.txt", which nothing writes),
// the folder, the tables, the workbook with the HTML report, the text
// results, the weights copy, "rules" and "settings"; then shows
// "mprofile.txt" in the text window unless the HTML report replaces it.
// 0, or -1 after its message.
int mv_write_result_dir(ShellRecord* window);
// The same for a state (batch runs and tests).
int mv_write_result_dir(ProfilingState* state);

// --- checks before quantification --------------------------------------------------------

// Some region of a reference compound is quantified with protons above 0
// (not checked for scaling 2). 0, or -1 with the message text.
int mv_check_reference_regions(const ProfilingState* state, std::string* message);
// The NMR and MS classification of the run's spectra against the class
// models. 0, -1 (NMR) or -2 (MS).
int mv_classify_spectra(ShellRecord* viewer, ProfilingState* state);
