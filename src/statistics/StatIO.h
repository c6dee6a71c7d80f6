#pragma once
// Bucket tables in the statistics tool: loading a table folder into a
// workspace (converting a table of the older single-file layout on the
// way), reading the spectrum titles the plots show, and appending the
// spectra of one table to another with the same buckets.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "data/shared_records.h"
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
