#pragma once
// Bucket arithmetic shared by the bucketing code.

// Number of buckets of width size in range: |range| / size rounded up,
// unless |range| is a whole multiple of size within a relative 0.0001.
// 0 for a size or range of 0.
int bucket_count_for_width(double range, double size);
