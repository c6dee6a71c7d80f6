#pragma once
// Splitting, joining and normalising paths. Input may use "/" or "\";
// what is written uses "/".
#include <cstddef>

// 1 for "/" and "\", else 0.
int path_is_separator(int c);

// Splits path at its last run of separators (a separator in the first
// character does not count). With dir_out null the path itself is cut to its
// directory. Outputs are bounded by their sizes.
void path_split(char* path, char* dir_out, std::size_t dir_size,
                char* name_out, std::size_t name_size);

// Appends name to dir with one separator between them; returns dir.
char* path_join(char* dir, std::size_t dir_size, const char* name);

// The separator before the last component (trailing separators ignored);
// null when there is none.
const char* path_last_separator(const char* path);
char* path_last_separator(char* path);

// Rewrites path in place as a directory path ending with "/".
void path_normalise(char* path, std::size_t size);
