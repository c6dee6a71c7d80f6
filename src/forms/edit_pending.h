#pragma once
// Forms whose commands this build does not carry yet: each shows "not
// available in this build" and returns its cancel result, so no caller acts
// on unset values.
#include <cstdint>
#include <span>

// The key/value selection of user keys.
int edit_user_keys(const char* const* key_names, const char* const* const* value_lists, char** values, int* modes,
                   int* value_index, int count, int* define_new_key, char* new_key_name, char* new_key_value,
                   int new_value_mode, int edit_value_mode, int* filter, const char* title);

// "edit sum formula".
int edit_sum_formula(std::span<char> formula);

// "Load and select attributes of spectra".
int select_attribute_table(std::span<char> file, int* entry_format, int* title_format, int* reset_colours,
                           int* view_flag, int purpose);
