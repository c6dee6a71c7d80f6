#pragma once
// Read access to the value matrix of a bucket table: the values are stored
// bucket by bucket, each bucket with one leading word and then one value
// per spectrum.
#include <optional>

struct BucketTable;

// The value of bucket b (from 0) for spectrum s (from 0), the word
// b x (nSpectra + 1) + s + 1 of the table's data; none when b or s lies
// outside the table or the data is shorter than the table says.
std::optional<double> bucket_table_value(const BucketTable& table, int b, int s);
