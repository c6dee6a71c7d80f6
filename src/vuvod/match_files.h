#pragma once
// Match results as protocol text files ("match2d.prot"), the
// comma-separated table beside them, and the reader that turns protocols
// back into match runs.
#include <memory>
#include <string>
#include <vector>

struct MatchRun;
struct DataLocation;

// Writes the protocol of run for the spectrum path (null or empty: an
// empty FILE line) with the null-terminated names, the entries whose
// selection flag is set (selection null: all). file null asks the user
// (the protocol is shown afterwards); mode null means "w", "W" is "w"
// without the overwrite question (the caller asked it). The file is replaced
// whole, or with "a" appended to whole, or left as it was. With
// application 2 and a named file the CSV table follows. 0, or -1.
int write_match_results(const char* spectrum_path, const char* const* names, const int* selection, MatchRun* run,
                        const char* file, const char* mode);
// Replaces the run of write_match_results (null: the writer of this module) and returns the
// one before; tests of the commands that call it use it.
using MatchResultsWriteRun = int (*)(const char* spectrum_path, const char* const* names, const int* selection,
                                     MatchRun* run, const char* file, const char* mode);
MatchResultsWriteRun write_match_results_set_run(MatchResultsWriteRun run);

// The table "<protocol>.csv" of the run. 0, or -1 (reported).
int match_results_csv(const MatchRun& run, const char* protocol_file, const int* selection, const char* mode);

// Reads the protocols of file (null: asks, with question or "will read
// match results from a file"): per run the spectrum path of its FILE line
// and the newly allocated run, at most maximum. The number of complete runs
// read, -1 when the file cannot be opened.
int read_match_results(std::vector<std::string>* paths, std::vector<std::unique_ptr<MatchRun>>* runs, int maximum,
                       const char* file, const char* question);
// Replaces the run of read_match_results (null: the reader of this module) and returns the
// one before; tests of the commands that call it use it.
using MatchResultsReadRun = int (*)(std::vector<std::string>* paths, std::vector<std::unique_ptr<MatchRun>>* runs,
                                    int maximum, const char* file, const char* question);
MatchResultsReadRun read_match_results_set_run(MatchResultsReadRun run);

// Defaults of the stored match-result location: disk, "match2d.prot",
// "match_result" and "match_result.txt", no flags.
void match_io_location_defaults(DataLocation* location);
