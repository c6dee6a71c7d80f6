#pragma once
// The parameter pages of the table calculation wizard: NMR (1D and 2D),
// LC-MS, HPLC and variable-size buckets from a spectral pattern, with the
// settings that keep the values of their last use.
//
// Page results: 1 or 2 go on, 3 goes back, 6 stays on the page, anything
// else (0 cancel) ends the wizard.
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/dump_lib.h"
#include "data/shared_records.h"

struct Pattern;

inline constexpr int kPageNext = 2;
inline constexpr int kPageBack = 3;
inline constexpr int kPageStay = 6;

// Where LC-MS and CSV data are searched first: "data" in the home folder.
std::string bucket_default_search_folder();

// The NMR keys read into b (exclusion source and file name returned through
// their pointers; the vertical values of a 1D table in vertical[4] when
// given: from, to, size, spare) and written from it.
void bucket_nmr_settings_load(BucketParams* b, std::int32_t* exclusion_source, char* exclusion_file,
                              std::size_t file_size, float* vertical);
void bucket_nmr_settings_save(const BucketParams* b, std::int32_t exclusion_source, const char* exclusion_file,
                              const float* vertical);

// The NMR pages of the table: method 1 the variable-size pages, 2 points, 3
// advanced; load reads the keys first. A page result.
int bucket_nmr_pages(BucketTable* table, Pattern** pattern, int method, std::int32_t* edit_info, int load);

// The 1D pages (bucket form, calibration, baseline, exclusions) on b. 0 with
// *page_result set, or -1 (an exclusion file that cannot be read).
int bucket_nmr_1d_pages(int dimension, BucketParams* b, const char* title, int load, int point, int advanced,
                        int* page_result);
// The 2D bucket form on b. 0 with *page_result set.
int bucket_nmr_2d_pages(BucketParams* b, int load, int* page_result);

// The LC-MS pages (bucketing form, calibration check, normalisation). A page
// result.
int bucket_lcms_pages(BucketTable* table, std::int32_t* spectra_type, std::int32_t* source, char* file_list,
                      char* search_folder, int load, DataLocation* location, int advanced);

// The HPLC pages (chromatogram search form, exclusions). A page result, -1
// when the exclusion file cannot be read.
int bucket_hplc_pages(BucketTable* table, char* search_folder, int load, int point);

// Reads (dialog) or writes (settings) the LC-MS keys; null arguments are
// skipped. Texts are kBucketNameSize bytes. After a read the source switch
// is 1.
void lcms_bucket_dialog(BucketTable* table, std::int32_t* spectra_type, std::int32_t* source, char* file_list,
                        char* search_folder);
void lcms_bucket_settings(const BucketTable* table, const std::int32_t* spectra_type, const std::int32_t* source,
                          const char* file_list, const char* search_folder);

// The variable-size pages: pattern file and scaling, calibration, baseline,
// output folder. *pattern receives the chosen pattern (owned by the caller;
// a pattern held before is freed when replaced). A page result.
int bucket_variable_pages(BucketTable* table, Pattern** pattern, std::int32_t* edit_info);

// One descriptor per pattern item, the region spanning the items' outer
// borders, height (and width in 2D) the smallest extent. 0, or -1 after
// "out of memory".
int bucket_buckets_from_pattern(BucketTable* table, const Pattern* pattern);

// The output page: table folder, 2D triangle and half gap, the info-file
// switch (each pointer may be null); load reads the remembered values. The
// form's result; -1 when cancelled outside a wizard.
int bucket_output_page(DataLocation* location, std::int32_t* triangle, std::int32_t* gap, std::int32_t* edit_info,
                       int load);
