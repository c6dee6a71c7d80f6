#pragma once
// The batch bucket-table commands: "bucket_1d_table" and "bucket_2d_table"
// (one text row per input appended to "output_file") and
// "nmr_1d_bucket_table" (a whole 1D NMR table folder from the input list
// with its tab-separated export). Each sets the run's error code to -1 and
// its reason on failure and never shows a box.
#include "data/shared_records.h"

struct BatchContext;

// Data-type kinds of batch_bucket_table_setup.
inline constexpr int kBucketBatchNmr1d = 1;
inline constexpr int kBucketBatchLcms = 2;

int batch_bucket_1d_table(BatchContext* context);
int batch_bucket_2d_table(BatchContext* context);
int batch_nmr_1d_bucket_table(BatchContext* context);
// "lcms_bucket_table": the advanced LC-MS table of the input runs in
// "output_dir" with its information file and tab-separated export.
int batch_lcms_bucket_table(BatchContext* context);

// Creates "output_dir", gives the table new parameters and arrays for the
// input list and the context's borders, and points the table and
// "output_file" at "<output_dir>/bucket_table" (the 1D NMR kind: no value
// matrices, its rows go straight to the files). 0 or -1 (reason set).
int batch_bucket_table_setup(BatchContext* context, BucketTable* table, int kind);

// Writes "<data file>.txt": tab-separated, the bucket centres as header.
// 0 or -1.
int bucket_table_export_tab(const BucketTable* table);
