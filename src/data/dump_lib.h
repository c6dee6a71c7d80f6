#pragma once
// Opening files by name (with a remembered name, the preference folder and
// missing folders made), the per-user file history, and data locations: where
// a result is read or written (a file or folder on disk, a folder found by
// searching, or a database entry).
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Size of file names, folder names and the other texts of these services.
inline constexpr std::size_t kFileNameSize = 192;
// Longest candidate list of io_location_choose_file.
inline constexpr int kLocationCandidates = 6144;

// ------------------------------------------------------------ file opening

// Opens a file, asking for its name first with mode 1.
//   title   prompt of the file-name form
//   name    kFileNameSize bytes in/out, or null (a buffer of this module
//           that starts as "filename.txt")
//   mode    0 open the given name, 1 ask for it first
//   access  "r", "rt", "w", "a", ..., or "aw": ask whether to append or to
//           overwrite (remembered under the setting "file_access")
//   key     settings key under which the name is remembered, or null
// A relative name to write may get the current tool window's preference
// folder; missing folders of the path are made. The open stream (the caller
// closes it), or null after Cancel (no message) or a failed open ("%s could
// not be opened for %s access"). With access null it behaves as
// io_ask_file_name and returns null.
std::FILE* io_ask_open_file(const char* title, char* name, int mode, const char* access, const char* key);

// The name-only form (access null): the same questions, the name settled and
// its missing folders made, nothing opened. 1, or 0 after Cancel.
int io_ask_file_name(const char* title, char* name, int mode, const char* key);

// The questions of io_ask_open_file without the opening: the name settled
// and its folders made; *resolved gets the access to write with ("aw"
// resolved to "a" or "w"). 1, or 0 after Cancel or a refusal.
int io_ask_file_access(const char* title, char* name, int mode, const char* access, const char* key,
                       std::string* resolved);

// The replacing form of io_ask_open_file with access "w": the name settled
// as above, then the file replaced whole by what writer prints to the stream
// it gets (replace_file_with_stream; writer answers false to give up). 1 when
// written, 0 after Cancel (no message), -1 when it could not be written
// ("%s could not be opened for w access"; the old file as it was).
int io_ask_replace_file(const char* title, char* name, int mode, const char* key,
                        const std::function<bool(std::FILE*)>& writer);
// The same for any writing access ("w", "a", "aw" as io_ask_open_file
// resolves it): what writer prints replaces the file whole ("w") or is
// appended whole ("a"); a writer that answers false or a failed write
// leaves the file as it was. 1, 0 after Cancel, -1 after the message
// "%s could not be opened for %s access".
int io_ask_write_file(const char* title, char* name, int mode, const char* access, const char* key,
                      const std::function<bool(std::FILE*)>& writer);

// Replaces the whole file path by size bytes of data through a temporary
// file in the same folder (the old file's mode is kept). 0, or -1 with the
// old file unchanged.
int io_replace_file(const char* path, const char* data, std::size_t size);

// ------------------------------------------------------------ file history

// The history file: the session file "file_history".
std::string file_history_path();
// Appends "<time padded to 28> <path>[\t (note)]\n" (relative paths get the
// current folder in front). A history above 524,288 bytes first loses the
// older half of its lines. Never reports a failure.
void file_history_add(const char* path, const char* note);

// ------------------------------------------------------------ data locations

struct DataLocation {
    int kind = 0;    // 0 disk, 1 database
    int search = 0;  // 0 open the named file or folder, 1 search for it
    char file_name[kFileNameSize] = {};
    char search_start[kFileNameSize] = {};  // where a search begins, or a pattern
    char cache_path[kFileNameSize] = {};    // session file standing for a database entry
    char* current_file = file_name;         // file_name (disk) or cache_path (database)
    char folder_name[kFileNameSize] = {};
    char cache_copy[kFileNameSize] = {};  // copy of cache_path
    char* current_folder = folder_name;   // folder_name (disk) or cache_copy (database)
    int target = 0;                       // 1 a file, 2 a folder
    char entry_name[kFileNameSize] = {};  // database entry name and description
    int entry_key = 0;
    int confirmed = 0;  // 1 once overwriting or the name has been confirmed
    int second_key = 0;

    DataLocation() = default;
    // Copies point their references into themselves.
    DataLocation(const DataLocation& other);
    DataLocation& operator=(const DataLocation& other);
};

// Points current_file and current_folder at the record's own fields by kind.
void io_location_point_refs(DataLocation* location);

// Clears the record; sets target, entry key and second key; name (may be
// null) goes into the file and folder names, entry_name (may be null) into
// the entry name; the cache paths are made as by io_location_set_name.
void io_location_init(DataLocation* location, const char* name, const char* entry_name, int entry_key,
                      int second_key, const char* cache_name, int target);
// Defaults, then the nine stored lines of the session file key. 0, or -1
// when the file is missing (defaults kept) or a name did not fit.
int io_location_read(DataLocation* location, const char* key);
// The nine lines (texts cleaned) into the session file key. 0 or -1.
int io_location_write(const DataLocation* location, const char* key);
void io_location_copy(DataLocation* destination, const DataLocation* source);
// Cache path and its copy = the session file of cache_name (or of the entry
// name when null); references by kind. 0, or -1 when the name is refused
// (both paths then empty).
int io_location_set_name(DataLocation* location, const char* cache_name);

// Candidate files for a search: search start and file name in, candidates
// appended. Returns their number.
using LocationSearchFunction = int (*)(const char* search_start, const char* file_name,
                                       std::vector<std::string>& candidates);

// Confirms a location before it is read or written: asks before an
// existing folder, file or database entry is overwritten, resolves searches.
// 0, or -1 after Cancel or a failed search.
int io_confirm_overwrite(DataLocation* location, int reading, const char* file_name, const char* table,
                         const char* key_column, const char* title, const char* cache_name,
                         LocationSearchFunction search);
// Lets the user choose the folder among the candidates of a search. 0, or
// -1 when there is none or the list is cancelled.
int io_location_choose_file(DataLocation* location, const char* file_name, const char* title,
                            LocationSearchFunction search);
// The files below directory matching pattern, at most maximum of them (each
// shorter than kFileNameSize). Returns their number.
int io_location_list_files(const char* directory, const char* pattern, std::vector<std::string>& names,
                           int maximum);

// Deletes a file stored beside a data set. 0 or -1.
int io_delete_file(const void* dataset, const char* path);
