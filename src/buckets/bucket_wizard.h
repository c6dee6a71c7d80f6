#pragma once
// The bucket table calculation wizard of the statistics tool: the choice of
// a new table or a recalculation, the kind of spectra and bucketing method,
// the parameters and the spectra, then the calculation; and the folder
// listers of the table-folder fields.
#include <cstdint>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "data/shared_records.h"

// Settings key of the wizard's six choices ("%d %d %d %d %d %d": the
// recalculation choice, kind, NMR method, LC-MS method, keep-spectra and
// edit-parameters switches).
inline constexpr const char kBucketWizardKey[] = "bucket_table_method1";
// Session file of the source table's location.
inline constexpr const char kBucketSourceKey[] = "bucket_source_IO";

// Creates (recalculate 0) or recalculates (1) a bucket table through the
// wizard; location receives the new table's location. The calculation's
// result (0 success), or -1 when the wizard was cancelled or a read failed.
int calc_bucket_table(DataLocation* location, int recalculate);

// The spectra page: new spectra (keep_spectra 0) or the table's own. The
// paths go into 192-character rows of buffer (list: up to 6144 + 1 entries),
// initial and user ids beside them, the number into *count. LC-MS and HPLC
// tables take their spectra from the folders, starting at search_folder
// (kBucketNameSize bytes). A page result.
int bucket_spectra_page(BucketTable* table, int keep_spectra, char** list, char* buffer, std::int32_t* initial_ids,
                        std::int32_t* user_ids, int* count, int kind, std::int32_t* lcms_type, std::int32_t* lcms_source,
                        char* search_folder, char* file_list);

// The table folders below folder that hold a file matching pattern, each
// "name;" padded to 50 characters with the table's kind labels and its
// number of Y tables (bucket_table_lister) or the plain names
// (bucket_folder_lister), into 192-character rows of buffer; list ends with
// a null entry. At most maximum (0 or above 6144: 6144). The number listed.
int bucket_table_lister(const char* folder, const char* pattern, char** list, char* buffer, int maximum);
int bucket_folder_lister(const char* folder, const char* pattern, char** list, char* buffer, int maximum);

// The search of the table-folder fields: the annotated table folders below
// search_start that hold file_name (without a leading '/').
int bucket_table_search(const char* search_start, const char* file_name, std::vector<std::string>& candidates);

// The Y tables ("ytable.*" without the ".pars" files) of the table's folder
// into 192-character rows of buffer and list (ended by a null entry), at
// most maximum (0: 100). Without a list: half the number of names found.
// -1 after "out of memory".
int list_y_tables(const DataLocation* location, char** list, char* buffer, int maximum);
