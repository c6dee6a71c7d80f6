#pragma once
// Data-tree file selection: the user describes the wanted data sets by the
// components of a data-tree path (wildcards allowed), optionally restricted
// by a text in the spectrum title; the tree is searched into history files
// in the session folder ("FileSelectAny", "FileSelect", "FileSelect2d",
// "FileSelect3d", "FileSelect4d", each with a ".Error" companion), which are
// read back into a sorted list of aligned columns to pick from.
//
// dims: 1, 2, 4, 8 the data files "1r", "2rr", "3rrr", "4rrrr"; 0x200 any
// file (the data type as typed); 0x400 / 0x800 a choice of dimension (0x800
// also "1D + 2D"); 0x8000 take the first found without a list; 0x10000
// "Select %d file(s)" as list title.
#include <cstddef>
#include <string>
#include <vector>

#include "vuvod/vuvod_lib.h"

inline constexpr int kHistoryMaxEntries = 6143;

// Shows the path dialog on record (title null: "Enter the file name"),
// searches and lets the user pick. The chosen paths are copied one after
// the other into out (out_size bytes, a path that does not fit is left out)
// and list (maximum + 1 pointers) points at them, ended by null. Remembers
// the keys search_spectra_title ("%d %s") and show_spectra_title ("%d %d").
// 1 chosen, 0 dialog or list cancelled or a direct path that does not exist,
// -1 nothing found or a failed search, -2 history or memory errors.
int spectra_title_search(const char* title, const char* header, DataPathRecord* record, char** list, char* out,
                         std::size_t out_size, int maximum, int dims);

// The path dialog: the eight path fields, the data type (text field, text
// line or radio group after dims), the show-title / show-nucleus boxes and
// the title filter for the pointers given. The dialog's result, -1 when
// cancelled.
int data_path_dialog(DataPathRecord* record, const char* title, const char* header, int dims, int* evaluate_title,
                     char* title_pattern, std::size_t title_pattern_size, int* show_title, int* show_nucleus);

// Searches the pattern in out (composed from record) for every kind of dims
// into the history files, reads them back and lets the user pick; results as
// spectra_title_search.
int file_select_from_history(DataPathRecord* record, const char* header, char** list, char* out,
                             std::size_t out_size, int maximum, int dims, const int* evaluate_title,
                             const char* title_pattern, const int* show_title, const int* show_nucleus);

// The history file and its ".Error" companion of a kind (0x200, 1, 2, 4, 8).
struct HistoryFilePaths {
    std::string file;
    std::string error;
};
HistoryFilePaths file_select_history_paths(int kind);

// One entry of the list: the found path, its display line and the position
// of its sort key inside the line.
struct HistoryEntry {
    std::string path;
    std::string line;
    std::size_t key = 0;
};

// Appends the entries of one history file (at most maximum in all): the
// display lines (numbered by list position), title filter and nucleus and
// title columns as asked; the entries added are sorted. A history file from
// which nothing was taken is deleted. Returns the number added.
int read_history_file(const std::string& history, std::vector<HistoryEntry>& entries, int evaluate_title,
                      const char* title_pattern, int show_title, int show_nucleus, int any, int maximum);

// Sorts entries[first, end) by the columns before the experiment number,
// then by the key texts (numerically when both begin with a digit).
void sort_history_entries(std::vector<HistoryEntry>& entries, std::size_t first);
bool compare_history_entries(const HistoryEntry& a, const HistoryEntry& b);
