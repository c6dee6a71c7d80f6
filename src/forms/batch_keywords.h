#pragma once
// The keyword vocabulary of the batch mode: the keyword table, the lookup of
// one keyword among the arguments, the number parsers, the command file and
// the keyword readers.
#include <cstddef>
#include <string>

#include "forms/batch_context.h"

inline constexpr int kBatchKeywordRows = 140;
// Status slot of input_dir, which has no row of its own.
inline constexpr int kBatchInputDirStatus = 140;
inline constexpr int kBatchNumberSize = 80;
inline constexpr int kBatchCommandLineSize = 255;

// Status words.
inline constexpr int kBatchStatusMissing = 3;
inline constexpr int kBatchStatusOk = 5;
inline constexpr int kBatchStatusAuto = 9;
inline constexpr int kBatchStatusPredefined = 17;

// Lookup results.
inline constexpr int kBatchFound = 4;
inline constexpr int kBatchAuto = 8;
inline constexpr int kBatchMissing = 2;
inline constexpr int kBatchNoEquals = -1;

enum BatchKeywordType { kBatchText = 0, kBatchInt = 1, kBatchFloat = 2 };

struct BatchKeyword {
    const char* name;
    int id;
    int type;
    std::size_t offset;  // of the value field in BatchContext
    std::size_t size;    // of a text field
};

// The 140 rows, then an all-zero row.
const BatchKeyword* batch_keyword_table();
// Id of the first row named exactly name; kBatchInputDirStatus for
// "input_dir"; 0 when no row is.
int batch_keyword_id(const char* name);
// Prints "error : %-16s %2d at %d\n" for every row 0 to 138 of table whose id
// differs from its index; the count of such rows.
int batch_check_keyword_table(const BatchKeyword* table);
int batch_check_keyword_table();

// Looks name up among arguments 1 .. count-1 (see the reading rules) into
// dest (size bytes). errors: raised on missing or no "=" (may be null);
// status: the status words (may be null); used: the used flags. A value that
// does not fit raises overflow_errors (when given) and leaves dest empty with
// the status missing. Returns kBatchFound, kBatchAuto, kBatchMissing or
// kBatchNoEquals.
int find_keyword_value(int count, const char* const* arguments, const char* name, char* dest,
                       std::size_t size, int* errors, int* status, int* used,
                       int* overflow_errors = nullptr);
// As find_keyword_value through an 80-character buffer, then the value read
// as a number when found: the whole value, decimal, finite and within the
// range of the field ("4e-2x", "0x10", "nan", "inf" and "1e40" are refused).
// A refused value raises overflow_errors (when given), sets the status to
// missing and leaves *value unchanged.
int batch_parse_int(int count, const char* const* arguments, const char* name, int* value,
                    int* errors, int* status, int* used, int* overflow_errors = nullptr);
int batch_parse_float(int count, const char* const* arguments, const char* name, float* value,
                      int* errors, int* status, int* used, int* overflow_errors = nullptr);

// A keyword value refused as input: "<name> = <value> <why>" joins the
// reason of the run (once) and the error code becomes -1; batch_refuse_value
// also counts the input error (batch_note_refused_value leaves the count to
// the caller that counted it).
void batch_refuse_value(BatchContext* context, const char* name, const std::string& value, const char* why);
void batch_note_refused_value(BatchContext* context, const char* name, const std::string& value, const char* why);

// Appends the lines of the file named by command_file to the arguments.
void batch_read_command_file(BatchContext* context);
// Frees the argument texts the command file brought into context.
void batch_release_arguments(const BatchContext* context);

// Called with every keyword name looked up (tests record lookup orders);
// null to stop.
using BatchLookupObserver = void (*)(const char* name);
void batch_set_lookup_observer(BatchLookupObserver observer);

// Reader of one row by its table rule (R, O, D, Dr as in the table).
int batch_read_row(BatchContext* context, int id);
// True for a row whose absence counts as an input error (no default).
bool batch_keyword_required(int id);

// Named readers of the keywords and keyword groups.
int batch_kw_command(BatchContext* context);
int batch_kw_command_file(BatchContext* context);
int batch_kw_protocol_file(BatchContext* context);
int batch_kw_protocol_file_access(BatchContext* context);
int batch_kw_output_file(BatchContext* context);
int batch_kw_low_cut(BatchContext* context);
int batch_kw_noise_level(BatchContext* context);
int batch_kw_input_dir(BatchContext* context);
int batch_kw_exclude_left(BatchContext* context);
int batch_kw_exclude_right(BatchContext* context);
int batch_kw_exclude_bottom(BatchContext* context);
int batch_kw_exclude_top(BatchContext* context);
int batch_kw_delete_left(BatchContext* context);
int batch_kw_delete_right(BatchContext* context);
int batch_kw_delete_bottom(BatchContext* context);
int batch_kw_delete_top(BatchContext* context);
int batch_kw_solvent_widths(BatchContext* context);
int batch_kw_expnos(BatchContext* context);
int batch_kw_procnos(BatchContext* context);
int batch_kw_exp_types(BatchContext* context);
int batch_kw_underground_removal(BatchContext* context);
int batch_kw_bucket_statistics(BatchContext* context);

