#pragma once
// Data-selection services that the forms call in the data-selection layer.
// That layer registers them at start-up; an entry that is not registered
// makes the calling form show "not available in this build" and return 0.
#include <cstddef>

inline constexpr int kDataTreeFieldCount = 9;
inline constexpr std::size_t kDataTreeFieldSize = 32;

// The search template of a data-tree search: nine fields of 32 characters
// in this order: partition, data folder, user, type folder, name,
// experiment, processing, data file name(s), processed folder.
struct DataTreeTemplate {
    char field[kDataTreeFieldCount][kDataTreeFieldSize];
};

struct FormDataServices {
    // Searches the files of a wildcard pattern into a result file (kind 512:
    // the pattern as it stands). The number found, -1 on failure.
    int (*wildcard_file_search)(char* pattern, const char* result_path, const char* error_path, int kind);
    // The data-tree search dialog and list: edits the template, searches and
    // lets the user pick; the chosen paths go into out (out_size bytes) and
    // list (maximum + 1 pointers, ended by null). 1 chosen, 0 cancelled, -1
    // nothing found, -2 failure.
    int (*data_tree_search)(const char* title, const char* header, DataTreeTemplate* fields, char** list,
                            char* out, std::size_t out_size, int maximum, int dims);
};

// Replaces the registered table and returns the previous one.
FormDataServices form_data_services_register(const FormDataServices& services);
FormDataServices form_data_services();
