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
// "Batch processing".
void prep_batch(ShellRecord* shell);
