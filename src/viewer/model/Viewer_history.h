#pragma once
// Command histories of viewer objects: the data-changing commands applied to
// the data set of an object, each a keyword and a list of blank-separated
// key=value items, written beside the data file in a sealed text file
// ("1r" -> "1r.hist", "2rr" -> "Arr.hist") and read back; and the codec that
// packs windows, regions, exclusion areas and integer lists into an
// argument list.
//
// History file:
//   the "#! " header lines (title, version, user, host, date, the .hist
//   path) and "#!"
//   N COMMANDS=<n>            and an empty line
//   COMMAND="<keyword>"
//   ARGUMENT LIST="<items>"   and an empty line, per entry
//   the checksum line
//
// GUI thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/checksum.h"

struct ExclusionRegion;
struct Region;
struct SpectrumHeader;

// Longest keyword and argument list of an entry.
inline constexpr std::size_t kHistoryCommandLength = 63;
inline constexpr std::size_t kHistoryArgumentsLength = 511;

// One recorded command (a history entry).
struct CommandHistoryEntry {
    std::string command;    // at most kHistoryCommandLength characters
    std::string arguments;  // at most kHistoryArgumentsLength characters
};

// The history of one object. Only the first count entries are valid: a
// dropped entry stays in the vector until the next append.
struct CommandHistory {
    TextFileHeader header{};  // filled when the history is written or read
    int32_t count = 0;
    std::vector<CommandHistoryEntry> entries;
};

// 1 after an entry was appended to any history, 0 after one was dropped.
extern int history_entry_pending;

// With entries: frees them and clears the whole record, header included.
// An empty history is left as it is.
void free_command_history(CommandHistory* history);
// Appends an entry (texts cut to their limits) and sets the pending flag.
// 0, or -1 ("out of memory") with the history unchanged.
int append_command_history(CommandHistory* history, const char* command, const char* arguments);
// Removes the last entry when the pending flag is 1 (one Undo after a
// recorded command), then clears the flag; otherwise nothing.
void drop_last_history_entry(CommandHistory* history);

// The history file of a data file: a trailing ".cpr" removed, then the
// companion name with the extension "hist".
std::string history_file_name(std::string_view data_file_path);
// Writes the history beside the data file, sealed by a checksum line. An
// empty history writes nothing: 0. 0, or -1 when the file cannot be written
// (reported) or sealed.
int write_command_history(const char* title, const char* version, const char* data_file_path,
                          CommandHistory* history);
// Replaces the history by the file's. 0 (also for a file without commands),
// -1 without a file (no message), for an unreadable one, or with fewer
// complete entries than the file states ("error in command history file",
// the history left empty).
int read_command_history(const char* data_file_path, CommandHistory* history);

// --- argument-list codec ----------------------------------------------------------
// Each put appends to arguments as long as the list stays within
// kHistoryArgumentsLength characters; an item that does not fit shows "can
// not put all arguments to history\nHistory will be incomplete", is left
// out and gives -1 (the items before it stay). A missing key reads as 0.

// "FW_FCOL=%d FW_LCOL=%d FW_FROW=%d FW_LROW=%d" (after a blank unless the
// list is empty).
int history_put_window(const Region* region, std::string* arguments);
// The recorded window, carried from the data set of from to that of to by
// the axis values of its corners, then ordered and clamped to to's size.
void history_get_window(Region* region, const SpectrumHeader* from, const SpectrumHeader* to,
                        const char* arguments);
// "REGION_1=%f REGION_2=%f REGION_3=%f REGION_4=%f" (as the window).
int history_put_region(const float values[4], std::string* arguments);
void history_get_region(float values[4], const char* arguments);
// " N_EXCL=%d", then per area i (from 1) " EXCLiL=%f EXCLiR=%f EXCLiB=%f
// EXCLiT=%f" with left, right, bottom, top (v[0] .. v[3]).
int history_put_exclusions(const ExclusionRegion* areas, int n, std::string* arguments);
// At most capacity areas into areas; *n_out the number read (a negative
// count reads as 0).
void history_get_exclusions(ExclusionRegion* areas, int capacity, int* n_out, const char* arguments);
// Nothing for n 0; else " NP<name>NP=<n>" and " P<name><i>NP=<value>" per
// value (i from 1).
int history_put_int_list(const int32_t* values, int n, const char* name, std::string* arguments);
// *n_out the stored count; a count of 0 leaves values untouched, one below 0
// or above kHistoryArgumentsLength reads as 0.
void history_get_int_list(std::vector<int32_t>* values, int* n_out, const char* name, const char* arguments);
