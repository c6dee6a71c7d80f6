#pragma once
// The bucket calculation driver: quality checks of the spectra (calibration,
// baseline), dispatch by method and dimension, the rectangular 1D and 2D NMR
// tables, advanced and LC-MS tables, the "info" file after a calculation,
// and the registry of the bucketing methods built in other modules.
#include <cstdint>

#include "data/dump_lib.h"
#include "data/shared_records.h"

struct Pattern;

// Bucketing methods of bucket_spectra.
enum BucketMethod : int {
    kBucketMethodRectangular = 0,
    kBucketMethodVolumes = 1,
    kBucketMethodPoints = 2,
    kBucketMethodAdvanced = 3,
};

// Checks, buckets and stores the table of the n spectra (paths, initial and
// user ids; user ids may change by the checks). 0, or the negative result of
// the method.
int bucket_spectra(BucketTable* table, const char* const* paths, const std::int32_t* initial_ids,
                   std::int32_t* user_ids, int n, int method, int dimension, const Pattern* pattern,
                   int n_leading, int edit_info);

// Rectangular buckets of 1D NMR spectra into data_path (text layout 2, or
// binary when the parameters' format has 0x1000). The spectra are read and
// bucketed ahead on the worker threads (one spectrum in memory per thread),
// in batches of rows; rows are written in order, with ESC polled between
// them. 0 or -1.
int bucket_1d_nmr(BucketTable* table, const char* const* paths, const std::int32_t* initial_ids,
                  const std::int32_t* user_ids, int n, const char* data_path);

// Rectangular buckets of 2D NMR spectra, one text row each. A spectrum that
// cannot be read or bucketed is left out of the rows and the information
// file alike. 0 or -1.
int bucket_2d_nmr(BucketTable* table, const char* data_path, const char* const* paths,
                  const std::int32_t* initial_ids, const std::int32_t* user_ids, int n, int integration_mode,
                  const float (*exclusions)[4], float from1, float to1, float from0, float to0, float width,
                  float height, int triangle, int gap, int scale_mode, float multiplier, int format,
                  char delimiter);

// Advanced bucketing of the table's 1D NMR spectra. 0 or -1.
int bucket_lcms(BucketTable* table, int n_leading, int edit_info);
// LC-MS table, rectangular or (generation 1) advanced. 0 or -1.
int bucket_lcms_table(BucketTable* table, int skip_peak_picking, int edit_info);

// Copies the source folder's "info" into the target folder when the folders
// differ (0 when equal), with edit the copy opens in the editor.
int bucket_copy_info(const DataLocation* source, const DataLocation* target, int edit);

// 1 unless the bucketing batch flag is set.
int bucket_dialogs_enabled();
