#pragma once
// Files and folders dropped on a tool window, and the search for data files
// below a dropped folder.
//
// drop_files and focus_lost (the window's drop and focus-lost handlers) are
// declared in viewer/Viewer_window.h.
//
// GUI thread only.
#include <span>

// Found names are copied into slots of this many characters (191 and the
// terminating zero).
inline constexpr int kFoundNameSize = 192;
// Most names loaded from one dropped folder, and most dropped files loaded.
inline constexpr int kDropMaxNames = 256;
// Folder levels searched below the dropped folder (0 .. 4).
inline constexpr int kFileSearchDepths = 5;
// The user-interface mode the search runs in (quiet).
inline constexpr int kFileSearchUiMode = 4;

// The data-file patterns of the folder search, in the order searched
// (null-ended).
extern const char* const kDataFilePatterns[];

// Fills out with up to max found names, each copied into the next
// kFoundNameSize slot of slots, ends the list with null and returns the
// count. For each pattern and each depth d from 0 to 4 the path is the
// folder, d times "/*", "/" and the pattern: an existing file or folder of
// that name is taken as it stands; otherwise the wildcard search runs on it
// (in the quiet user-interface mode) into the work files "file_search" and
// "file_search.error" of this process in the session folder, and every
// result line without "#" is taken, cleaned. The search stops at max names.
// max is bounded by the room of out (one entry for the end) and of slots;
// a null or empty folder finds nothing.
int file_search(const char* folder, const char* const* patterns, std::span<char*> out, std::span<char> slots,
                int max);
// file_search with kDataFilePatterns.
int search_data_files(const char* folder, std::span<char*> out, std::span<char> slots, int max);
