#pragma once
// File searches of the spectra tools: the wildcard and recursive searches
// of data/file_search.h, files by their first line, and text replacement.
#include <cstddef>
#include <string>
#include <string_view>

#include "data/file_search.h"

// The files below the root of pattern whose first line (at most 126
// characters) contains text, each copied into the next kSearchPathSize slot
// of buffer, at most maximum; list (maximum + 1 entries) ends with a null
// pointer. The progress window shows "searching ...". Returns the number,
// or -1 for null arguments.
int find_files_with_first_line(const char* pattern, const char* text, char** list, char* buffer, int maximum);

// Replaces every occurrence of old_text in text by new_text. The buffer form
// never writes past size: when the result (with its terminator) does not
// fit, text is left as it was and the result is -1. Otherwise the number of
// replacements.
int string_replace_all(char* text, std::size_t size, const char* old_text, const char* new_text);
int string_replace_all(std::string& text, std::string_view old_text, std::string_view new_text);
