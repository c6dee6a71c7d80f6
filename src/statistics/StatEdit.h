#pragma once
// Editing the spectra and buckets a statistics analysis uses: taking them
// out of use, putting them back, resetting the table to all of them, the
// take-out list file of buckets to exclude and the PCA test set
// validation; the group ids of the spectra, saving a reduced table with its
// history and Y tables, and recalculating advanced (dynamic) tables.
//
// The table keeps every spectrum and bucket: only its list of spectra in
// use with the per-position entries (names, titles, group ids) and the
// taken-out flags of the buckets change. GUI thread only.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "forms/edit_lib_4.h"
#include "platform/win_types.h"

struct BucketTable;
struct DataLocation;
struct ShellRecord;
struct StatDisplayOptions;
struct statObject;

// --- the take-out list ------------------------------------------------------------

inline constexpr int kTakeOutEntries = kExcludeBucketRows;
inline constexpr std::size_t kTakeOutNameSize = kExcludeBucketNameSize;  // 31 characters and the end
inline constexpr const char kTakeOutListKey[] = "stat_takeout_list_file";
inline constexpr const char kTakeOutListDefault[] = "take_out_list.txt";  // in the session folder

// The 256 entries of a take-out list: the coordinate on the first axis
// (w1, time), on the last one (w2, mass, ppm) and a name. An entry whose
// two values are both 0 is empty.
struct TakeOutList {
    double first[kTakeOutEntries] = {};
    double second[kTakeOutEntries] = {};
    char names[kTakeOutEntries][kTakeOutNameSize] = {};
};

// Reads the list file line by line: "<first>,<second> <name>", the name cut
// to 31 characters. Lines with two zero values are skipped; an empty line,
// a line without a second value or the 256th entry ends the reading. The
// entries read (from slot 0), or -1 when the file cannot be opened.
int takeout_list_read(const char* file, TakeOutList* list);
// Writes all 256 entries with "%f,%f %s\n" (empty ones too). 0, or -1 when
// the file cannot be written.
int takeout_list_write(const char* file, const TakeOutList& list);
// The number of entries of the list that are not empty.
int takeout_list_count(const TakeOutList& list);
// Adds every flagged bucket of the table (centre on the first and on the
// last axis) behind the used entries unless an equal pair is in the list,
// while it has fewer than 256 entries; an added entry is named by its
// 1-based slot. The number added.
int takeout_list_merge_flagged(TakeOutList* list, const BucketTable* table);

// --- spectra in use ----------------------------------------------------------------

// Lets the user mark spectra in use: in the window's spectra plots with the
// selection toolbar when one is shown, else in the list "spectra ignored".
// flags gets one int per spectrum in use (1 marked). The number marked, or
// a negative value when cancelled or out of memory.
int stat_choose_spectra(ShellRecord* window, const BucketTable* table, const StatDisplayOptions* options,
                        std::vector<int32_t>* flags);
// The list line of a spectrum, "       %-d                 %-d            %s"
// (initial group id, user-defined group id, label).
std::string stat_spectrum_line(int initial_id, int user_id, const char* label);

// Sorts the list of spectra in use ascending (stable) and rebuilds the
// per-position names and group ids from the spectra's own entries.
void bucket_sort_used_spectra(BucketTable* table);
// Removes the marked positions (one flag per position in use) from use,
// keeping the order of the others with all their per-position entries. The
// new number of spectra in use.
int stat_compact_used_spectra(BucketTable* table, std::span<const int32_t> marks);
// Every spectrum in use again in table order.
void stat_reset_used_spectra(BucketTable* table);
// Puts the s marked positions (one flag per position in use) in front:
// each unmarked position among the first s is exchanged with the next
// marked one behind them (names, list entry, group ids of columns 1 to 3).
void stat_move_selected_first(BucketTable* table, std::span<const int32_t> marks, int s);

// Removes the flagged buckets from the list in use and recomputes the PCA
// with its plots.
void stat_apply_bucket_takeout(ShellRecord* window);
// The same for a PLS: the flagged buckets leave the list in use and Basic
// PLS runs again on the rest.
void stat_pls_apply_bucket_takeout(ShellRecord* window);

// --- group ids, saving and dynamic tables ------------------------------------------

inline constexpr const char kYTableSaveModeKey[] = "y_table_save_mode";
inline constexpr const char kBucketModifiedKey[] = "bucket_modified";

// Writes the four group-id display settings under "stat_group_ids". 0 or -1.
int stat_group_ids_save(const std::array<int32_t, 4>& settings);

// The history line of a table saved with its taken-out spectra and buckets
// left out (at most 256 items, then ",...... \n").
std::string stat_modified_history_text(const BucketTable* table, int recalculated);
// 1 when some bucket of the table is flagged as taken out.
int bucket_any_taken_out(const BucketTable* table);
// Writes the table's spectra and buckets in use into a folder chosen in the
// form (title, or "Save modified table"), with a history line and, for NMR
// tables, its Y tables; out receives the chosen location (may be null). The
// table in memory never changes. 0 saved, -1 not saved.
int save_modified_table(statObject* object, DataLocation* out, const char* title, int recalculated);
// Recalculates an advanced table over its spectra in use (the first
// n_leading as a group of their own), loads and saves the result; other
// tables are left as they are. After a failed recalculation the table in
// memory stays as it was. 0, or -1.
int stat_recalc_dynamic_table(ShellRecord* window, int n_leading);
// The diagnostic listing of the object on the standard output.
void stat_object_dump(const statObject* object);
// Test seam: the recalculation of an advanced table (recalc_dynamic_table
// unless replaced; null puts it back). Returns the one installed before.
using DynamicRecalcFn = int (*)(const BucketTable* source, int n_leading, DataLocation* out);
DynamicRecalcFn stat_set_dynamic_recalc(DynamicRecalcFn fn);
