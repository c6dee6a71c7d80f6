#pragma once
// Read access to the value matrix of a bucket table: the values are stored
// bucket by bucket, each bucket with one leading word and then one value
// per spectrum. Also the bucket arithmetic shared by the bucketing code and
// the data readers.
#include <optional>

struct BucketTable;

// Number of buckets of width size in range: |range| / size rounded up,
// unless |range| is a whole multiple of size within a relative 0.0001.
// 0 for a size or range of 0.
int bucket_count_for_width(double range, double size);

// The value of bucket b (from 0) for spectrum s (from 0), the word
// b x (nSpectra + 1) + s + 1 of the table's data; none when b or s lies
// outside the table or the data is shorter than the table says.
std::optional<double> bucket_table_value(const BucketTable& table, int b, int s);
