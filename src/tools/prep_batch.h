#pragma once
// Batch preparation: a reference history replayed on a list of spectra,
// each written compressed with its history and stored in a spectra base.
//
// GUI thread only.
#include <string>

struct ShellRecord;

inline constexpr char kPrepBatchModeKey[] = "prep_batch_mode2";
inline constexpr char kPrepBatchNameFileKey[] = "prep_batch_fname";

// Reads the history of source_file: -1 when it cannot be read; else 0 with
// *flag 1 and the warning in *message when an entry needs the user
// (interactive noise level) or holds fixed coordinates.
int prep_history_batch_check(const char* source_file, int* flag, std::string* message);
// The compound name from the first line of a name file (leading blanks and
// a "#" comment dropped, control characters to blanks, trailing blanks
// cut). 0, or -1 when it cannot be opened or read.
int prep_read_name_file(const char* path, std::string* name);
struct SpectrumHeader;
// The compound name of naming mode 0: the data-set name of the data path
// (empty for a path outside a data tree: the store refuses it). A data set
// held in the database is named through the database layer, which has no
// database in this build: its message is shown and -1 returned. 0 or -1.
int prep_batch_dataset_name(const SpectrumHeader* header, std::string* name);
// "Batch processing".
void prep_batch(ShellRecord* shell);
