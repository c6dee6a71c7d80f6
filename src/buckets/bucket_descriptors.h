#pragma once
// Bucket descriptors: centre and edges of every bucket on one or two axes,
// computed from the parameters of a rectangular table or kept in the file
// "bucket_description" of the table folder (nBuckets records of 152 bytes:
// nine doubles, then the 80-character label; the writing host's byte order,
// which the table's information file records).
#include <string>

#include "data/shared_records.h"

// Name of the descriptor file in a table folder.
inline constexpr const char kBucketDescriptionFile[] = "bucket_description";

// True when the table's format has none of the bits of point, variable-size
// and advanced bucketing.
bool bucket_table_is_rectangular(const BucketTable* table);

// Replaces the descriptors by nBuckets new ones filled from the parameters.
// 0, or -1 with "Not enough memory for bucketItems".
int bucket_descriptors_compute(BucketTable* table);

// Replaces the descriptors from the table folder's "bucket_description"
// (each double swapped when the table's byte order is not the host's); a
// rectangular table without that file gets computed ones. 0, or -1 with the
// table left without descriptors.
int bucket_descriptors_load(BucketTable* table);

// Writes the descriptors to "bucket_description" in folder (null or empty:
// the table's folder), computing them first for a rectangular table. The
// file is replaced whole: on failure the old one stays. 0 or -1.
int bucket_descriptors_save(BucketTable* table, const char* folder);

// The folder of a table: its current folder, else the folder of its data
// file.
std::string bucket_table_folder(const BucketTable* table);
