#pragma once
// Bucket tables in the statistics tool: loading a table folder into a
// workspace (converting a table of the older single-file layout on the
// way), reading the spectrum titles the plots show, and appending the
// spectra of one table to another with the same buckets.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "data/shared_records.h"
#include "platform/win_types.h"
#include "statistics/StatObject.h"

inline constexpr const char kStatTableFileName[] = "/bucket_table";
inline constexpr const char kStatOldTableQuestion[] =
    "Old Bucket table detected.\nUpgrade bucket table (will exit otherwise)";

// Loads the table at location (with ask the user confirms or chooses it
// first) into the object's bt. The table is read into a record of its own
// and becomes the object's table only when it is complete; on failure the
// object is unchanged. 0, or -1 after a message (none after a cancel).
int load_bucket_table(statObject* object, DataLocation* location, int ask);

// Reads the title of every spectrum of the object's table that has none
// yet (as the object's display options select the line and words). 0, or
// -1 after "out of memory".
int stat_read_titles(statObject* object);
int stat_read_table_titles(BucketTable* table, const StatDisplayOptions& options);

// The title label of one spectrum: line titleRow (1..10, others 1) of its
// title file, cleaned, without the first wordsToSkip words (separated by
// blanks, tabs, commas or semicolons); at most size - 1 characters. Empty
// when there is no title.
void stat_title_label(const char* path, const StatDisplayOptions& options, char* out, std::size_t size);

// Appends the spectra of *b to *a (same buckets): names, titles, group ids
// (b's raised by a's largest per column), spectra in use (b's raised by a's
// spectrum count) and, unless names_only, both matrices. *b is freed and
// nulled. The merged table is built aside and replaces a's arrays only when
// complete: 0, or -1 after "out of memory error" with both tables as they
// were.
int merge_bucket_tables(std::unique_ptr<BucketTable>* a, std::unique_ptr<BucketTable>* b, int names_only);

// --- SIMCA class-model folders ---------------------------------------------
//
// A class-model folder F holds class_model.txt (the model, sealed by a
// checksum line over itself and five more files), the per-spectrum scores,
// Hotelling T2 and distances of the training spectra, the column scaling,
// the confidence level and the training bucket table. Files that exist are
// replaced only once every new file is complete.

inline constexpr const char kClassModelFile[] = "class_model.txt";
inline constexpr const char kClassModelScoresFile[] = "class_model_scores.txt";
inline constexpr const char kClassModelT2File[] = "class_model_hotellingt2.txt";
inline constexpr const char kClassModelDistFile[] = "class_model_distomod.txt";
inline constexpr const char kClassModelColvarFile[] = "class_model_colvar.txt";
inline constexpr const char kClassModelConfidenceFile[] = "class_model_confidence_level";
inline constexpr const char kClassModelTableFile[] = "bucket_table.txt";
inline constexpr const char kClassModelFirstLine[] = "#VEXA3.0 SIMCA model file";
inline constexpr const char kClassModelNotAModel[] = "file specified is not a classification model file";

// Writes the folder of the object's current PCA model (name: the folder;
// null: the output form asks). 0, or -1 after a message.
int write_simca_model(statObject* object, const char* name);
// Reads the folder (name, or the source form when null) into a new
// ClassModel of the object and sets its confidence. A failure leaves the
// object without a model. 0, or -1 after a message.
int read_simca_model(statObject* object, const char* name);
// Finds and checks a model folder (name, or the source form when null);
// afterwards the location's current name is F/bucket_table.txt. 0, or -1
// after a message (none after a cancel).
int class_model_locate(DataLocation* location, const char* name);
// The folder to write to (name, or the output form), created when missing.
// 0, or -1 when cancelled or the folder name is empty.
int class_model_choose_output(DataLocation* location, const char* name);
// The model folder of a location (its current folder).
std::string class_model_folder(const DataLocation& location);
// The full names of class_model.txt, bucket_table.txt, its "pars"
// companion, the scores, T2 and distances files and bucket_description of
// the folder, in this order.
std::vector<std::string> class_model_file_list(const DataLocation& location);
// Reads the distances and T2 values of the folder's training spectra into
// matrices of columns PCs, each of count + 1 entries (one line per spectrum,
// at most columns values). 0, or -1 after "can not open model
// distance-to-model file" or "can not open model hotelling's-T2 file".
int class_model_read_spectrum_stats(const DataLocation& location, std::vector<double>* dist, std::vector<double>* t2,
                                    int count, int columns);

// --- classification report ----------------------------------------------------

// Writes the report of the first count working rows of a classified object
// to the result location the form chooses, seals it and shows it. 0, or -1
// (form cancelled, file not written).
int write_classification_report(statObject* object, int count);
// The text of the report (before its checksum line) under report name.
std::string classification_report_text(const statObject& object, int count, const char* report_name);

// Shows the model's training spectra beside the classified spectra of the
// object: the model's table, scaled like the object's, with its stored
// scores, distances and T2 values is joined to the object (joinedFlag 1).
// Failures leave the object as it was, after a message.
void class_model_join_spectra(statObject* object);
// Appends the spectra of b (its table and statistics) to a: a's spectra
// get classify id 1, b's ids of columns 2 and 3 follow a's; every spectrum
// is in use and the T2 at nPc is divided by b's count. b's table is taken.
// 0, or -1 when memory is exhausted (a as it was).
int stat_join_spectra(statObject* a, statObject* b);

// --- PLS model folders -------------------------------------------------------
//
// A PLS model folder F holds pls00 (the parameters), pls01 .. pls24 (one
// number file per array of the model), rmsec, rmsep (when computed), the
// RMSEP test set (rmsep_flist, rmsep_y) and the training tables
// bucket_table.txt and ytable.model.

struct PlsModel;

inline constexpr int kPlsModelFileCount = 25;

// Number files. Matrix: "r    c" then one line per row of "%24.16e   "
// values (integers "%24d   "); vector: "s    k" then one line of k values.
// 1, or 0 when the file cannot be written.
int matrix_file_write(const char* name, const double* data, int rows, int cols);
int int_matrix_file_write(const char* name, const std::int32_t* data, int rows, int cols);
int vector_file_write(const char* name, const double* data, int first, int count);
// Readers: the array is allocated ((rows + 1) cols, or first + count
// values) and filled. 1, or 0 when the file cannot be opened, its counts
// differ from the expected ones or a value is missing.
int matrix_file_read(const char* name, std::vector<double>* out, int rows, int cols);
int int_matrix_file_read(const char* name, std::vector<std::int32_t>* out, int rows, int cols);
int vector_file_read(const char* name, std::vector<double>* out, int first, int count);
// The parameter file pls00 (eleven values, one a line). 1 or 0.
int pls_params_write(const char* name, const PlsModel& model);
int pls_params_read(const char* name, PlsModel* model);
// F/pls00 .. F/pls24 of the model location's folder; the location's
// current name becomes F/bucket_table.txt.
std::vector<std::string> pls_model_file_names(DataLocation* location);

// Writes the object's PLS model (name: the folder; null: the output form
// asks). 0, or -1 after a message (silently without a model or tables).
int write_pls_model(statObject* object, const char* name = nullptr);
// Reads a model folder (name, or the source form when null) into a new
// model of the object and loads its training table as bt. 1, or 0 (the
// object then has no model).
int read_pls_model(statObject* object, const char* name);
// The RMSEP test-set step of the save: test spectra chosen, their y values
// entered, predicted with the stored model; rmsep filled. 0 or -1.
int pls_compute_rmsep(statObject* object, const DataLocation& location);
// The test set of a model folder: names and the entered y values (q
// columns of count + 1). 0, or -1 when a file cannot be read.
int pls_read_rmsep_inputs(const DataLocation& location, std::vector<std::string>* names, int* count,
                          std::vector<double>* values);
// Settings key and session file of the last entered test-set y values.
inline constexpr const char kRmsepDimensionKey[] = "rmsep_y_dimension";
inline constexpr const char kRmsepValuesFile[] = "rmsep_y_values";
// The pre-fill check of the RMSEP form: true when the stored dimensions are
// (tests, q) and the file holds exactly the buffer's size in bytes.
bool pls_rmsep_prefill_matches(int stored_tests, int stored_q, std::int64_t file_bytes, int tests, int q);
// Doubles of the RMSEP value buffer: q columns of (tests + 1).
std::size_t pls_rmsep_buffer_size(int tests, int q);

// --- prediction report ------------------------------------------------------

// Writes the report of the predicted spectra (working rows after the
// training rows) to the model's result location the form chooses, seals
// it and shows it. 0, or -1 (form cancelled, file not written).
int write_prediction_report(statObject* object);
// The text of the report (before its checksum line) under report name.
std::string prediction_report_text(const statObject& object, const char* report_name);
// Menu command: shows the latest prediction report again.
void show_last_prediction_result(plat::Window widget, void* window, void* call_data);

// --- Y tables ----------------------------------------------------------------
//
// A Y table is a bucket table "<table folder>/ytable.<version>" with the
// same spectra as the table and one column per y variable.

// A version name that may become part of a path: [A-Za-z0-9_.-]{1,64},
// not "." or "..".
bool y_table_version_valid(const char* version);
// 0 when both tables have the same number of spectra (all, not only those
// in use), else -1.
int y_table_consistent(const BucketTable* table, const BucketTable* y);
// The Y tables of the table folder: the one there is, or the user's choice
// (suffix gets the version name). 0, or -1 (none, cancelled).
int select_y_table_suffix(const DataLocation* location, char* suffix, std::size_t size);
// The location of the Y table "<table folder>/ytable.<version>": a copy of
// the table's location.
void y_table_location(const BucketTable& table, const char* version, DataLocation* out);
// The largest initial group id of the table's spectra (0 without ids).
int y_table_largest_initial_id(const BucketTable& table);
// A zeroed Y table of columns variables for the spectra of table (paths,
// names, spectra in use and group ids copied). With copy_ids: one-hot
// columns (id k in column k + 1) when columns = largest initial id + 1,
// else the ids as values of column 1. Null when memory runs out.
std::unique_ptr<BucketTable> y_table_build(const BucketTable& table, int columns, bool copy_ids);
// Loads a Y table of the object's table (suffix empty: the user chooses;
// on return it holds the chosen one). 0 (also when nothing was chosen), or
// -1 after a message.
int y_table_load(statObject* object, char* suffix, std::size_t size);
