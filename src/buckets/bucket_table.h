#pragma once
// Operations on the bucket-table record: allocation, freeing, copying,
// re-indexing of the spectra and buckets in use, transposing the matrix and
// carrying the user's taken-out marks over to a recomputed table.
//
// Index maps are 1-based: entry u (1 .. nUsedSpectra) of usedSpectrumIndex is
// the 1-based index of the u-th spectrum in use; entry 0 holds no index. The
// value of bucket b for spectrum s (both 0-based) is
// data[b x (nSpectra + 1) + s + 1]; column 0 of each row holds no value.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "data/shared_records.h"
#include "vuvod/bucket_alloc.h"

// --- the table ----------------------------------------------------------------

// A zeroed table with a zeroed BucketParams; null when memory runs out
// (no message, nothing left allocated).
std::unique_ptr<BucketTable> bucket_table_new();

// bucket_table_free, then the record itself; *table becomes null. A null
// pointer does nothing.
void bucket_table_delete(std::unique_ptr<BucketTable>* table);

// Allocates every per-spectrum and per-bucket array, both matrices and the
// attribute columns for nSpectra and nBuckets; all spectra and buckets in use
// (identity index maps, entry 0 included). 0, or -1 after "out of memory"
// with every array of the table freed and the counts as they were.
int bucket_table_alloc_arrays(BucketTable* table);

// Frees the parameters (with their output), the exclusion copy, every array,
// both matrices, the descriptors and the attribute columns; clears
// parsLoaded, the four counts, the computed scale and the variance threshold.
// The record itself stays.
void bucket_table_free(BucketTable* table);

// Replaces the attribute columns by four zeroed ones. -1 when nSpectra < 1
// (no column block left); when memory runs out the whole table is released
// (bucket_table_free) and the result is -1.
int bucket_table_alloc_titles(BucketTable* table);

// Frees the attribute-column block (attributes becomes null).
void bucket_table_free_titles(BucketTable* table);

// The four values and four usedValues columns of n spectra, zeroed. 0, or -1
// with nothing left allocated.
int bucket_text_table_alloc(SpectrumAttributeColumns* columns, int n);
// Frees all eight columns.
void bucket_text_table_free(SpectrumAttributeColumns* columns);

// Re-points the used path, short-name and title arrays and the used
// attribute values from usedSpectrumIndex.
void bucket_rebuild_used_names(BucketTable* table);

// Makes destination (a table from bucket_table_new) an independent copy of
// source; the copy's parameters have an empty output. 0, or -1 with the
// destination freed.
int bucket_table_copy(BucketTable* destination, const BucketTable* source);

// target[s x nBuckets + b] = value of bucket b for spectrum s (0-based
// target); untranspose is the reverse copy into the table layout. 0, or -1
// when a span is too small for the counts.
int bucket_matrix_transpose(std::span<double> target, std::span<const double> matrix, int nSpectra,
                            int nBuckets);
int bucket_matrix_untranspose(std::span<const double> source, std::span<double> matrix, int nSpectra,
                              int nBuckets);

// 1 when the 1-based spectrum index is among the spectra in use, else 0.
int bucket_spectrum_in_use(const BucketTable* table, int index);

// Rebuilds exclusionCopy (four values per region) from the parameters;
// nothing is allocated when there are no regions. 0, or -1 when memory runs
// out.
int bucket_copy_exclusions(BucketTable* table);

// Zeroes every value of each bucket marked in bucketExcluded and clears the
// mark.
void bucket_zero_flagged_buckets(BucketTable* table);

// For each bucket marked in source, marks in target the nearest bucket (by
// centre) whose first-axis range overlaps it, edges included; on a tie the
// lower index. Needs the descriptors of both tables.
void bucket_mark_taken_out(BucketTable* target, const BucketTable* source);
