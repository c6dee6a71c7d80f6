#pragma once
// The bucket information file: the text file beside a table's data file
// (its name with ".pars" appended) that records how the table was made and
// which spectra it holds. First line "$##021009", LF line ends.
#include <cstdint>

#include "data/dump_lib.h"
#include "data/shared_records.h"

inline constexpr const char kBucketParsVersion[] = "$##021009";

// Writes "<data_path>.pars" for n_spectra spectra (paths; initial and user
// ids, each list may be null: written as 0) and n_buckets buckets. With
// write_descriptors set also "bucket_description" in the data file's folder,
// whose result is returned. 0, or -1 when the file cannot be written (the
// old file then stays).
int write_bucket_pars(BucketTable* table, const char* data_path, const char* const* paths,
                      const std::int32_t* initial_ids, const std::int32_t* user_ids, int n_spectra, int n_buckets,
                      int write_descriptors);

// Writes the information file of the location's data file for all spectra,
// or (used_only) for the spectra in use: their paths, ids and count, the
// bucket count always nBuckets. The table stays as it was. 0 or -1.
int bucket_pars_save(BucketTable* table, const DataLocation* location, int used_only, int write_descriptors);

// Reads the information file of the table's data file (location set): a
// new BucketParams, the table's arrays, paths, short names and ids, then the
// descriptors (loaded or computed; not for "ytable." files). 0 or -1.
int read_bucket_pars(BucketTable* table);

// The kind of a table from its information file: data type, dimension,
// FILE format and (LC-MS) the peak-list source (1 "Analysis.ascii",
// 2 "FAC.xml", 0 else); each output may be null. 0 when the three items were
// found, else -1.
int bucket_pars_read_kind(const DataLocation* location, std::int32_t* data_type, std::int32_t* dimension,
                          std::int32_t* format, std::int32_t* lcms_source);

// 1 when path and "<path>.pars" exist and the first line of the latter
// (up to 64 characters) holds "$##021009"; else 0.
int is_bucket_pars_file(const char* path);
