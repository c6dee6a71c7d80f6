#pragma once
// Data-selection services that the forms call in the data-selection layer.
// That layer registers them at start-up; an entry that is not registered
// makes the calling form show "not available in this build" and return 0.
#include <cstddef>
#include <memory>

struct VuvodSelection;
struct SqlSpectraSource;

inline constexpr int kDataTreeFieldCount = 9;
inline constexpr std::size_t kDataTreeFieldSize = 32;

// The search template of a data-tree search: nine fields of 32 characters
// in this order: partition, data folder, user, type folder, name,
// experiment, processing, data file name(s), processed folder.
struct DataTreeTemplate {
    char field[kDataTreeFieldCount][kDataTreeFieldSize];
};

struct FormDataServices {
    // The data-tree search dialog and list: edits the template, searches and
    // lets the user pick; the chosen paths go into out (out_size bytes) and
    // list (maximum + 1 pointers, ended by null). 1 chosen, 0 cancelled, -1
    // nothing found, -2 failure.
    int (*data_tree_search)(const char* title, const char* header, DataTreeTemplate* fields, char** list,
                            char* out, std::size_t out_size, int maximum, int dims);

    // The user's spectra-base choice (session file "morvena.sbfdef"): load
    // fills the record (defaults when the file cannot be read), save writes
    // it back (0, -1 when it cannot be written).
    void (*vuvod_selection_load)(VuvodSelection* selection);
    int (*vuvod_selection_save)(const VuvodSelection* selection);
    // The registered spectra bases: names (32 pointers, ended by null) into
    // buffer (31 slots of 192 characters); the count.
    int (*vuvod_reg_list_sbases)(char** names, char* buffer);
    // The registered data projects, listed the same way; the count.
    int (*vuvod_reg_list_projects)(char** names, char* buffer);
    // Nonzero while a database session is open.
    int (*sql_is_connected)();
    // The spectra bases of a source (0 the registry, 1 the database) in new
    // lists of 64-character names; the count, -1 when none can be listed.
    int (*sql_list_sbases)(std::unique_ptr<char*[]>* names, std::unique_ptr<char[]>* buffer, int source, int flag);
    // The disk and database lists of a spectra-base search with the last
    // choice; 0, -1 for a null record.
    int (*sql_select_spectra_dialog)(SqlSpectraSource* record, int flags, int dims);
    // The general data selection: the chosen paths go into buffer and list,
    // ended by null. The number chosen, -1 on failure or when nothing was
    // chosen.
    int (*general_data_select)(char** list, char* buffer, int maximum, int kind, int dims, int source,
                               const char* title, const char* header);
};

// Replaces the registered table and returns the previous one.
FormDataServices form_data_services_register(const FormDataServices& services);
FormDataServices form_data_services();
