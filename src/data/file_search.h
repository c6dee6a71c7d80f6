#pragma once
// Wildcard file search and recursive directory scans.
//
// A search writes what it finds into a result file: the first line is "#"
// and the pattern as used, then one found file per line as the folder, "/"
// and the file name (doubled separators reduced to one). Wildcards are '*'
// and '?', allowed in every component of a pattern; both "/" and "\"
// separate components. Folders that cannot be listed are skipped silently.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// The entries of a folder for recursive walks, sorted by name, "." and ".."
// left out: folder is set by lstat, so a symbolic link is never taken for a
// folder to descend into (a link to a file is a file; a link to a folder or
// a dangling link is left out). Empty when the folder cannot be listed.
struct FolderEntry {
    std::string name;
    bool folder = false;
};
std::vector<FolderEntry> list_folder_entries(const std::string& folder);

// Search kinds: the data files "1r", "2rr", "3rrr", "4rrrr" of the data sets
// matching the pattern's folder part, or the pattern as it stands.
inline constexpr int kSearchKind1D = 1;
inline constexpr int kSearchKind2D = 2;
inline constexpr int kSearchKind3D = 4;
inline constexpr int kSearchKind4D = 8;
inline constexpr int kSearchKindAny = 512;

// The found-file counter "files found :%5d" in the progress window, on a
// scale of kSearchProgressScale; pending events are processed after it.
inline constexpr int kSearchProgressScale = 1024;
void file_search_progress(int count);
void file_search_progress_close();

// Paths of the lists are at most 191 characters (192-character slots).
inline constexpr int kSearchPathSize = 192;

// Searches the files of pattern and writes them into the result file. For
// kinds other than kSearchKindAny the pattern is first cut at its last
// separator (in place). An old result file and the error file are removed
// first. Kind kSearchKindAny: a pattern holding "Analysis.ascii" or ".cdf"
// (".Cdf", ".CDF") finds that file name at any depth below the pattern's
// folder; any other pattern has its wildcards expanded. Returns the number of
// files found, or -1 when an old file cannot be removed or the result file
// cannot be created or written (the system error is shown), or for a null
// or empty pattern.
int wildcard_file_search(char* pattern, const char* result_path, const char* error_path,
                         int kind);
// The run wildcard_file_search hands its arguments to: a test may put in one
// that stands for the file system (same arguments and result); null puts the
// search back. Returns the run used before.
using WildcardSearchRun = int (*)(char* pattern, const char* result_path, const char* error_path, int kind);
WildcardSearchRun wildcard_file_search_set_run(WildcardSearchRun run);

// Runs the search of kind kSearchKindAny through the session file
// "filesearch" and fills list with up to maximum found paths, each copied
// into the next kSearchPathSize slot of buffer; list (maximum + 1 entries)
// is ended by a null pointer. Returns the number of paths, or -1 when the
// search fails or its result cannot be read back (list then ends at once).
int search_files_to_list(const char* pattern, char** list, char* buffer, int maximum);

// Expands folder + "/" + names[0] (the first name of a null-ended list) and
// writes the files found. Returns their number.
int wildcard_search_names(std::FILE* result, const char* folder, const char* const* names);

// Writes every file matching pattern (relative to base when given, else to
// the current folder for a relative pattern) into result (may be null) and
// returns their number. progress asks for the found-file count to be shown
// while the search runs.
int wildcard_expand(std::FILE* result, const char* base, const char* pattern, int progress);

// Splits pattern before the component that holds its first wildcard: head is
// the text before the separator in front of that component, tail the text
// from that component on. Returns 1; without a wildcard 0 and both empty.
// head and tail hold kSearchPathSize characters (may be null).
int split_at_wildcard(const char* pattern, char* head, char* tail);

// Writes every file below folder (at any depth) whose name equals one of
// names (null-ended), also in lower case, or contains the rest of a name
// that starts with '*'. Returns their number.
int exact_name_search(std::FILE* result, const char* folder, const char* const* names);

// The recursive part of exact_name_search (the same walk and result).
int exact_name_search_tree(std::FILE* result, const char* folder, const char* const* names);

// Collects the files below the root of pattern (the text before its first
// wildcard; "." when it starts with one) whose path ends with name_pattern
// as given, in lower case, or with its first letter in upper case; "*"
// takes every file. Paths longer than 191 characters are left out. Returns
// the number of paths, or -1 (list empty) for null arguments or when memory
// runs short.
int scan_matching_files(const char* pattern, const char* name_pattern,
                        std::vector<std::string>& list);

// The files below directory that match pattern, as scan_matching_files.
int scan_directory_files(const char* directory, const char* pattern,
                         std::vector<std::string>& list);

// Collects, below the root of pattern (as scan_matching_files), each folder
// that holds a file matching name_pattern, once. With "*" the subfolders of
// an added folder are still scanned; with any other pattern the scan of a
// folder ends at its first match (folders listed after it are not visited).
// Folders longer than 191 characters are left out. Returns the number, or
// -1 (list empty) for null arguments or when memory runs short.
int scan_folders_holding_file(const char* pattern, const char* name_pattern, std::vector<std::string>& list);
