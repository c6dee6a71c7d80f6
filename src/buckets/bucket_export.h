#pragma once
// Operations on whole tables besides bucketing: export as a text table,
// import of a text or spreadsheet table as a table folder, recalculation of
// a stored table for a new list of spectra, appending spectra, the buckets
// as a 2D pattern, a table from a plain value file and the short kind label
// of a table.
#include <cstdint>
#include <span>
#include <string>

#include "data/dump_lib.h"
#include "data/shared_records.h"

struct Pattern;

// The largest number of spectra of one table (a total must stay below).
inline constexpr int kBucketMaxSpectra = 6144;

// Writes the table as a text file chosen in the export form (layout 2 one
// line per spectrum, 3 one line per bucket). 0 or -1.
int export_bucket_table(BucketTable* table);

// The text of an export into out, without forms or files: layout, delimiter
// and in-use-only switch as the form gives them. -1 when the in-use marks
// cannot be made, else 0.
int bucket_export_text(const BucketTable* table, int layout, char delimiter, int used_only, std::string* out);

// The same text streamed into file (replaced whole). 0 or -1.
int bucket_export_file(const BucketTable* table, int layout, char delimiter, int used_only, const char* file);

// The value of spectrum s and bucket b (both from 0); 0.0 outside the table.
double bucket_value(const BucketTable* table, int spectrum, int bucket);

// Fills table (zeroed, with a BucketParams) from a text or spreadsheet table
// chosen in the attribute-table form and offers to save it as a folder. 0 or
// -1; a failure after the table was filled leaves it filled.
int import_bucket_table(BucketTable* table);

// Steps of the import without forms: reads the text table (file_format 0
// quoted, 1 tab-separated; position_headers 0..2 header lines of bucket
// positions; with show the table is shown) into table. 0 or -1 after a
// message.
int bucket_import_text_table(BucketTable* table, const char* path, int file_format, int position_headers, int show);

// Recomputes the table of source with its parameters for the n new spectra
// (paths, initial ids; id_offset adds the largest old id + 1) into target;
// keep_old (or an advanced table) keeps the source's spectra in front.
// 0 or -1.
int recalculate_bucket_table(const DataLocation* source, const char* const* paths, const std::int32_t* initial_ids,
                             int id_offset, int n, const DataLocation* target, int keep_old);

// Appends count spectra to the table's lists (all in use); their initialID
// is the given id, plus the largest old initialID + 1 with id_offset; their
// userDefID 0. 0, or -1 after a message.
int bucket_append_spectra(BucketTable* table, const char* const* paths, const std::int32_t* initial_ids,
                          int id_offset, int count);

// A new 2D pattern with one rectangle per bucket (with used_only the buckets
// in use in use order; with keep only those whose mask entry, indexed like
// the buckets taken, is not 0). Null without descriptors or buckets, or when
// memory runs out. The caller frees it (pattern_free).
Pattern* buckets_to_pattern(const BucketTable* table, int used_only, const int* keep);

// Makes target (zeroed, with a BucketParams) from the spectra of templ and the
// values of value_file: per spectrum one line after skip_lines lines, whose
// first skip_fields fields are skipped, at most values_per_spectrum values and
// never more than the first line held. 0 or -1.
int bucket_table_from_values(BucketTable* target, const BucketTable* templ, const char* value_file,
                             int values_per_spectrum, int skip_lines, int skip_fields);

// The kind label followed by the method label, into out (at least 32
// bytes); returns out.
char* bucket_kind_labels(char* out, std::int32_t data_type, std::int32_t dimension, std::int32_t format);

// Points location (on disk) at folder: the folder and its data file
// "<folder>/bucket_table".
void bucket_location_set_folder(DataLocation* location, const char* folder);

// The kind defaults of a new table (kinds 0 1D NMR, 1 2D NMR, 2 LC-MS,
// 3 HPLC): dimension, data type and source, units, format and delimiter.
void bucket_set_kind_defaults(BucketTable* table, int kind);
