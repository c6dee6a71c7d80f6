/*
 * Fills a default contour colour table and thins 2D sizes to a cell limit for display. Both reduce
 * functions work out row and column counts, and unless the fixed 256 x 256 case applies these go
 * through the same thinning; the result lands in the header and in the caller's outputs.
 */
#include "display/h_gr_lib.h"

#include <cmath>
#include <cstdint>

#include "toolkit/l_gr_common.h"

namespace {

struct Reduced {
    int rows;
    int columns;
};

// a rows by b columns thinned to at most about limit cells, the aspect kept.
Reduced reduce_sizes(int64_t a, int64_t b, int limit) {
    if (a < 1) a = 1;
    if (b < 1) b = 1;
    if (a * b <= limit) return {static_cast<int>(a), static_cast<int>(b)};
    // With 1000 x 500 and limit 5000, r is 2 and s is sqrt(10000) = 100, which gives 100 rows and
    // 50 columns.
    const double r = static_cast<double>(a) / static_cast<double>(b);
    const double s = std::sqrt(static_cast<double>(limit) * r);
    int rows = static_cast<int>(s);
    // Very flat data would lose its rows: 10 x 100000 with limit 4000 has s near 0.6, so 4 x 1000
    // is returned.
    if (rows < 4) return {4, limit / 4};
    return {rows, static_cast<int>(s / r)};
}

int store(SpectrumHeader* header, Reduced z, int* rows, int* columns) {
    header->reduced_size[0] = z.rows;
    header->reduced_size[1] = z.columns;
    if (rows) *rows = z.rows;
    if (columns) *columns = z.columns;
    return 0;
}

}  // namespace

void contour_colours_default(ContourColours* colours) {
    if (colours == nullptr) return;
    // A blue of 0 is taken as a table not yet set up.
    if (g_named_colours.blue == 0) gr_named_colours_set();
    const NamedColours& n = g_named_colours;
    const int32_t pairs[8] = {n.blue, n.cyan, n.green, n.yellow_green, n.red, n.pink, n.orange, n.yellow};
    *colours = ContourColours{};
    colours->words[0] = 17;
    for (int i = 0; i < 8; ++i) {
        colours->words[1 + 2 * i] = pairs[i];
        colours->words[2 + 2 * i] = pairs[i];
    }
}

int region_display_reduce(SpectrumHeader* header, const Region* region, int limit, int* rows, int* columns) {
    if (header == nullptr || region == nullptr || limit < 1) return -1;
    const int64_t a = static_cast<int64_t>(region->last_row) - region->first_row + 1;
    const int64_t b = static_cast<int64_t>(region->last_col) - region->first_col + 1;
    return store(header, reduce_sizes(a, b, limit), rows, columns);
}

int dataset_display_reduce(SpectrumHeader* header, int limit, int* rows, int* columns) {
    if (header == nullptr || limit < 1) return -1;
    const int64_t a = header->SI[0];
    const int64_t b = header->SI[1];
    if (a > 256 && b > 256 && limit == 65536) return store(header, {256, 256}, rows, columns);
    return store(header, reduce_sizes(a, b, limit), rows, columns);
}
