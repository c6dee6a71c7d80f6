#include "data/bucket_values.h"

#include <cstdint>

#include "data/shared_records.h"

std::optional<double> bucket_table_value(const BucketTable& table, int b, int s) {
    if (b < 0 || s < 0 || b >= table.nBuckets || s >= table.nSpectra) return std::nullopt;
    const int64_t k = int64_t{b} * (int64_t{table.nSpectra} + 1) + s + 1;
    if (k >= static_cast<int64_t>(table.data.size())) return std::nullopt;
    return table.data[static_cast<std::size_t>(k)];
}
