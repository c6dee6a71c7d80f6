#pragma once
// The files of a bucket-table folder besides the information file: the data
// file (binary f64 [spectra][buckets] in the recorded byte order, or text
// layout 2 written and read, layout 3 read), "info", "history" and the import
// marker "bucket_imported"; reading and writing a whole table and renaming
// spectrum paths that no longer exist.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/dump_lib.h"
#include "data/shared_records.h"

inline constexpr const char kBucketInfoFile[] = "info";
inline constexpr const char kBucketHistoryFile[] = "history";
inline constexpr const char kBucketImportedFile[] = "bucket_imported";
inline constexpr const char kBucketEditInfoTitle[] = "Edit Bucket Table Info File";

// Reads the table of location: the information file and its exclusions, an
// offer to rename spectrum paths that do not exist, then the values. 0 or -1
// (an unreadable information file leaves the table's counts, paths and
// values; only its new BucketParams is made).
int read_bucket_table(BucketTable* table);

// Writes the whole table to location (null: the table's own): the data file,
// its information file (used_only: the spectra in use only), with
// write_descriptors the descriptor file; then with edit_info the info file
// in the editor and with history a history line. The files are made in a
// staging folder inside the table folder and then take the places of the
// older table's files (the folder's other files stay), so a failure leaves
// the older table whole and a reader never sees a mix. 0 or -1.
int write_bucket_table_data(BucketTable* table, const DataLocation* location, int used_only,
                            int write_descriptors, int edit_info, const char* history);

// The data file, its information file and (with write_descriptors) the
// descriptor file of the table at location, each replacing its file; for
// a folder whose files are put in place afterwards (a staging folder). 0 or -1.
int write_bucket_table_files(BucketTable* table, const DataLocation* location, int used_only,
                             int write_descriptors);

// Text layout 2: the header line (with first_row) and one line for spectrum
// index (0-based) with the row's values as given, into the data file of
// location (null: the table's); first_row creates the file, else the line is
// appended. 0, or -1 when the file cannot be opened or written.
int write_bucket_rows_formatted(BucketTable* table, const DataLocation* location, std::span<const double> row,
                                int spectrum_index, int first_row);

// The values of one line of a text data file after its quoted name (at most
// out.size(), separated by the delimiter or a tab, blanks and tabs before
// each skipped) into out; the number read. *bad (may be null) gets the
// 0-based index of the first cell that is no finite number within the float
// range, -1 when there is none.
int bucket_parse_text_row(std::string_view line, char delimiter, std::span<double> out, int* bad);

// The same two pieces as text, for writers with their own file.
std::string bucket_text_header(const BucketTable* table);
std::string bucket_text_row(const BucketTable* table, std::span<const double> row, int spectrum_index);
// 2D: the header of the grid buckets the triangle test keeps, and those
// buckets' values of the parameters' output in the same order.
std::string bucket_2d_header_text(const BucketParams& b, char delimiter);
std::vector<double> bucket_2d_kept_values(const BucketParams& b);
// The name cell of a row: the spectrum's short name cut to 18 characters, or
// "spectrum-%d"; written "\"%-20s\"".
std::string bucket_row_name(const char* path, int index);

// read_bucket_pars, then bucket_copy_exclusions. 0 or -1.
int bucket_read_pars_and_exclusions(BucketTable* table);

// The largest initialID of the table's spectra, from the information file
// alone; -1 when it cannot be read.
int bucket_table_probe(const DataLocation* location);

// Appends "N <time> <user> <host> <text>" to the history file path (N one
// more than the number of its last line holding "<", 1 for a new file).
// 0, or -1 when the file cannot be opened for appending.
int bucket_history_append(const char* path, const char* text);

// Copies the source folder's history to the target folder when the two
// differ and adds "Bucket table derived from <source folder>"; then adds
// text (may be null). The result of the last append (0 when none).
int bucket_history_add(const DataLocation* source, const DataLocation* target, const char* text);

// Writes the folder's info and history files to out, each line prefixed.
void bucket_info_history_show(std::FILE* out, const char* folder);

// The folder's "info" file in the text editor (created when missing).
// The editor's result; 0 without asking in batch mode.
int bucket_edit_info(const DataLocation* location);

// Reads the table of the older single-file layout at old_path and writes it
// as a folder at location with the history "Bucket table imported from %s".
// 0 or -1.
int bucket_import_history(const DataLocation* location, const char* old_path, int edit_info);

// 1 when imported is set or the folder holds "bucket_imported" (its first
// line then goes into buffer when one is given), else 0.
int bucket_table_is_imported(const BucketTable* table, char* buffer = nullptr,
                             std::size_t size = kBucketNameSize);

// Tables made with special integration (integrationMode 4, neither 0x2000
// nor 0x4000 in format): a trailing ".s" (any case) leaves each path; with
// add_suffix ".s" is appended where that file exists.
void bucket_fix_file_names(BucketTable* table, int add_suffix);

// Interactive renaming of count paths (192-byte texts, changed in place) by
// replacing a common text. The number renamed in the last pass.
int bucket_rename_files(char* const* paths, int count);
// The find text proposed: the longest common prefix cut back to its folder.
std::string bucket_rename_proposal(const char* const* paths, int count);

// Storage in the SQL tables: this system has no database connection, so
// the answer is -1 and nothing is written.
int bucket_table_store_sql(BucketTable* table, const DataLocation* location, const char* const* paths, int count);

// The bucketing batch flag: while set no dialog of the bucket tables opens.
void bucket_set_batch_mode();
// Clears the flag (tests; the batch backends restore it as it was).
void bucket_clear_batch_mode();
int bucket_batch_mode();
