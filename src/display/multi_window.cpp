/*
 * Converts the visible region of one data set into point ranges and pixel rectangles of another,
 * so that windows showing related data line up. Region bounds are 1-based points; a conversion
 * turns them into axis values through the source header and back into points through the target
 * header. window_align_region is the broadest entry: it checks the types, picks the value-axis,
 * relation or point-data path, and puts the target back when the source range has no extent. The
 * region helpers and predicates before it keep no state and take what they need from the headers,
 * the parameter files and, in one case, a user prompt.
 */
#include "display/multi_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "data/fb_lib.h"
#include "data/korv_par_lib.h"
#include "data/region.h"
#include "display/window_lib.h"
#include "toolkit/err_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/w_gr_lib.h"

namespace {

bool is_1d(const SpectrumHeader* h) { return h->dim_code == 1; }
bool is_2d(const SpectrumHeader* h) { return h->dim_code == 2; }

// trunc() of a double kept in int range; not finite gives 0.
int32_t multi_trunc_int(double v) {
    // The clamp has to precede the cast, because casting a double outside the int32 range is
    // undefined. A value of 3e9 therefore comes out as 1073741824, and -2.7 as -2.
    constexpr double kLimit = 1 << 30;
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -kLimit, kLimit));
}

void order(int32_t& a, int32_t& b) {
    if (a > b) std::swap(a, b);
}

// The lower bound wins when lo > hi, so callers pass max(size, 1) as hi to keep the range valid
// for an empty axis.
int32_t clamp_to(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Size of an axis 1..4 (header index axis - 1).
int32_t axis_size(const SpectrumHeader* h, int axis) { return h->SI[axis - 1]; }

// Value of a point on an axis; false when the conversion fails.
bool value_at(const SpectrumHeader* h, int axis, double point, double* v) {
    // The library call works in float and reports success as 0. On failure *v is left as it was,
    // so callers must test the result before using the value.
    float f = 0.0f;
    if (unit_point_to_value(h, axis, static_cast<float>(point), &f) != 0) return false;
    *v = f;
    return true;
}

bool point_of(const SpectrumHeader* h, int axis, double value, int32_t* p) {
    return unit_value_to_point_int(h, axis, static_cast<float>(value), p) == 0;
}

// A bound of source mapped by falling values onto the target axis:
// trunc((Ht - (Hs - b * Ss)) / St + 0.5) with H = W + E and the stored steps
// (header index k). False for a zero target step or a result that is not
// finite.
bool map_falling(const SpectrumHeader* s, const SpectrumHeader* t, int k, int32_t b, int32_t* out) {
    const double st = t->step[k];
    if (st == 0.0) return false;
    // The source value is narrowed to float before it is compared with the target edge. With W + E
    // = 10 on both sides, a source step of 0.01 and a target step of 0.02, point 100 has the value
    // 9.0 and maps to trunc(1.0 / 0.02 + 0.5) = trunc(50.5) = 50.
    const float value = static_cast<float>(static_cast<double>(s->width[k]) + s->low_edge[k] -
                                           static_cast<double>(b) * s->step[k]);
    const double ht = static_cast<double>(t->width[k]) + t->low_edge[k];
    const double p = (ht - value) / st + 0.5;
    // A stored edge or width that is not finite would otherwise become point 0 in multi_trunc_int
    // and look like a result.
    if (!std::isfinite(p)) return false;
    *out = multi_trunc_int(p);
    return true;
}

// The dimension code is a single bit, not a count: 4 means three axes and 8 means four. Any other
// code gives 0, which callers treat as no usable axes.
int axes_of_dimension(int32_t dim_code) {
    switch (dim_code) {
        case 1: return 1;
        case 2: return 2;
        case 4: return 3;
        case 8: return 4;
        default: return 0;
    }
}

int first_units(const SpectrumHeader* h, int* u1, int* u2) {
    *u1 = 0;
    *u2 = 0;
    // Both outputs are zeroed beforehand, so the unit comparisons in dataset_axis_relation work on
    // defined values whatever this call writes.
    display_default_units(h, u1, u2);
    return 0;
}

// The value axis of a data set with one: 1 when its sub-type has bit 64 or
// 128, else 2.
int value_axis(const SpectrumHeader* h) { return (dataset_subtype(h) & (64 | 128)) ? 1 : 2; }

bool is_lcms(int32_t type) { return type == kDataLcMs || type == kDataLcMsNew; }

}  // namespace

// --- region operations ----------------------------------------------------------

void region_full(const SpectrumHeader* header, Region* region) {
    if (!header || !region) return;
    // A 1D region keeps its points in the column bounds and has the single row 1, although the
    // size is in SI[0]. In 2D, rows belong to SI[0] and columns to SI[1]. For other dimension
    // codes the region stays as it is.
    if (is_1d(header)) *region = Region{1, 1, 1, header->SI[0]};
    else if (is_2d(header)) *region = Region{1, header->SI[0], 1, header->SI[1]};
}

// Sorts each pair, then raises only the first bounds and lowers only the last ones. A range wholly
// beyond the data thus comes out reversed: rows 150..200 of 100 become 150..100. region_clamp
// limits both ends instead.
void region_normalize(const SpectrumHeader* header, Region* region) {
    if (!header || !region) return;
    order(region->first_row, region->last_row);
    order(region->first_col, region->last_col);
    region->first_row = std::max(region->first_row, 1);
    region->first_col = std::max(region->first_col, 1);
    region->last_row = std::min(region->last_row, header->SI[0]);
    region->last_col = std::min(region->last_col, header->SI[1]);
}

void region_clamp(const SpectrumHeader* header, Region* region) {
    if (!header || !region) return;
    if (is_1d(header)) {
        order(region->first_col, region->last_col);
        // An axis of size 0 still gets the range 1..1, because a clamp with an upper limit below 1
        // would have no valid result.
        const int32_t n = std::max(header->SI[0], 1);
        region->first_col = clamp_to(region->first_col, 1, n);
        region->last_col = clamp_to(region->last_col, 1, n);
    } else if (is_2d(header)) {
        order(region->first_row, region->last_row);
        order(region->first_col, region->last_col);
        const int32_t rows = std::max(header->SI[0], 1), cols = std::max(header->SI[1], 1);
        region->first_row = clamp_to(region->first_row, 1, rows);
        region->last_row = clamp_to(region->last_row, 1, rows);
        region->first_col = clamp_to(region->first_col, 1, cols);
        region->last_col = clamp_to(region->last_col, 1, cols);
    }
}

void region_display_size(const SpectrumHeader* header, const Region* region, int* rows, int* columns) {
    if (!header || !region) return;
    // The subtraction is done in 64 bits because the difference of two extreme int32 bounds
    // overflows 32 bits; the result is brought back into int range on output.
    int64_t r = static_cast<int64_t>(region->last_row) - region->first_row + 1;
    int64_t c = static_cast<int64_t>(region->last_col) - region->first_col + 1;
    // A positive reduced size caps the count: 4000 rows with a reduced size of 1024 are reported
    // as 1024. Zero or less means no cap.
    if (header->reduced_size[0] > 0) r = std::min<int64_t>(r, header->reduced_size[0]);
    if (header->reduced_size[1] > 0) c = std::min<int64_t>(c, header->reduced_size[1]);
    if (rows) *rows = static_cast<int>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
    if (columns) *columns = static_cast<int>(std::clamp<int64_t>(c, INT32_MIN, INT32_MAX));
}

void region_zoom_step(const SpectrumHeader* header, Region* region, int direction, int* rows, int* columns) {
    if (!header || !region) return;
    const int32_t si1 = header->SI[0], si2 = header->SI[1];
    if (si1 > 0) {
        // Rows move by 5 points and columns by the same fraction of their own axis, which keeps
        // the proportions of the zoom. With SI 1000 x 2000 the column step is 10. The enclosing
        // test keeps si1 from being a zero divisor.
        const int32_t n = static_cast<int32_t>(5.0 * si2 / si1);
        Region& r = *region;
        if (direction == 1) {
            // Zooming in needs more than 10 rows and more than 2n columns between the bounds, so
            // first stays below last: rows 1..12 become 6..7. Either both axes shrink or neither
            // does. The 64-bit product avoids overflow for large n.
            if (r.first_col < r.last_col - 2 * static_cast<int64_t>(n) && r.first_row < r.last_row - 10) {
                r.first_col += n;
                r.last_col -= n;
                r.first_row += 5;
                r.last_row -= 5;
            }
        } else if (direction == 2) {
            // Zooming out happens only when all four edges have room for a full step. A first row
            // of 6 can still go to 1, while 5 blocks the step on both axes.
            if (r.first_col > n && r.last_col < static_cast<int64_t>(si2) - n && r.first_row > 5 &&
                r.last_row < si1 - 5) {
                r.first_col -= n;
                r.last_col += n;
                r.first_row -= 5;
                r.last_row += 5;
            }
        }
    }
    // The size is reported even when no step was possible, so the caller gets valid counts either
    // way.
    region_display_size(header, region, rows, columns);
}

int region_to_values(const SpectrumHeader* header, const Region* region, float values[4]) {
    if (!header || !region || !values) return -1;
    // Axis values fall as the point number rises, and the stored edge and step are used directly,
    // without the unit conversion that region_to_value_pair goes through.
    auto falling = [&](int k, int32_t b) {
        return static_cast<float>(static_cast<double>(header->width[k]) + header->low_edge[k] -
                                  static_cast<double>(b) * header->step[k]);
    };
    if (is_1d(header)) {
        // A 1D region has no row values, so values[0] and values[1] keep what the caller had in
        // them.
        values[2] = falling(0, region->first_col);
        values[3] = falling(0, region->last_col);
        return 0;
    }
    if (is_2d(header)) {
        values[0] = falling(0, region->first_row);
        values[1] = falling(0, region->last_row);
        values[2] = falling(1, region->first_col);
        values[3] = falling(1, region->last_col);
        return 0;
    }
    return -1;
}

int region_from_values(const SpectrumHeader* header, Region* region, const float values[4]) {
    if (!header || !region || !values) return -1;
    auto bound = [&](int k, float v, int32_t* out) {
        const double s = header->step[k];
        if (s == 0.0) return false;
        const double p = (static_cast<double>(header->width[k]) + header->low_edge[k] - v) / s;
        if (!std::isfinite(p)) return false;
        *out = multi_trunc_int(p);
        return true;
    };
    // The bounds are built in a copy, so a zero step or a result that is not finite on a later
    // bound leaves the caller's region untouched.
    Region r = *region;
    if (is_1d(header)) {
        r.first_row = r.last_row = 1;
        if (!bound(0, values[2], &r.first_col) || !bound(0, values[3], &r.last_col)) return -1;
    } else if (is_2d(header)) {
        if (!bound(0, values[0], &r.first_row) || !bound(0, values[1], &r.last_row) ||
            !bound(1, values[2], &r.first_col) || !bound(1, values[3], &r.last_col))
            return -1;
    } else {
        return -1;
    }
    *region = r;
    return 0;
}

// Element 0 of each corner is the column value (axis 2) and element 1 the row value (axis 1).
// Without a 2D header element 1 is not written. After -1 the corners may be partly filled.
int region_to_value_pair(const SpectrumHeader* header, const Region* region, float corner1[2], float corner2[2]) {
    if (!header || !region || !corner1 || !corner2) return -1;
    if (unit_point_to_value(header, 2, static_cast<float>(region->first_col), &corner1[0]) != 0) return -1;
    if (unit_point_to_value(header, 2, static_cast<float>(region->last_col), &corner2[0]) != 0) return -1;
    if (is_2d(header)) {
        if (unit_point_to_value(header, 1, static_cast<float>(region->first_row), &corner1[1]) != 0) return -1;
        if (unit_point_to_value(header, 1, static_cast<float>(region->last_row), &corner2[1]) != 0) return -1;
    }
    return 0;
}

int region_from_value_pair(const SpectrumHeader* header, Region* region, const float corner1[2],
                           const float corner2[2]) {
    if (!header || !region || !corner1 || !corner2) return -1;
    // A working copy again: the region changes only after every conversion has succeeded.
    Region r = *region;
    if (!point_of(header, 2, corner1[0], &r.first_col) || !point_of(header, 2, corner2[0], &r.last_col)) return -1;
    if (is_2d(header)) {
        if (!point_of(header, 1, corner1[1], &r.first_row) || !point_of(header, 1, corner2[1], &r.last_row))
            return -1;
    } else {
        r.first_row = r.last_row = 1;
    }
    *region = r;
    return 0;
}

// lower and upper follow the first and last points, not the size of the values; on a falling axis
// lower holds the larger number. Axis numbers of the conversion start at 1, array indices at 0.
int region_corner_values(const SpectrumHeader* header, const MultiRegion* region, float lower[4], float upper[4]) {
    if (!header || !region || !lower || !upper) return -1;
    const int n = axes_of_dimension(header->dim_code);
    if (n == 0) return -1;
    for (int k = 0; k < n; ++k) {
        if (unit_point_to_value(header, k + 1, static_cast<float>(region->first[k]), &lower[k]) != 0) return -1;
        if (unit_point_to_value(header, k + 1, static_cast<float>(region->last[k]), &upper[k]) != 0) return -1;
    }
    return 0;
}

int region_transfer_by_values(MultiRegion* region, const SpectrumHeader* source, const SpectrumHeader* target) {
    if (!region || !source || !target) return -1;
    if (source == target) return 0;
    float lower[4] = {}, upper[4] = {};
    if (region_corner_values(source, region, lower, upper) != 0) return -1;
    // Only axes that both data sets have are converted. The bounds of further axes stay as they
    // were, and the new points are not limited to the target's size.
    const int n = std::min(axes_of_dimension(source->dim_code), axes_of_dimension(target->dim_code));
    MultiRegion r = *region;
    for (int k = 0; k < n; ++k) {
        if (!point_of(target, k + 1, lower[k], &r.first[k]) || !point_of(target, k + 1, upper[k], &r.last[k]))
            return -1;
    }
    *region = r;
    return 0;
}

int region_map_between_datasets(const SpectrumHeader* source, const SpectrumHeader* target,
                                const MultiRegion* source_region, MultiRegion* target_region) {
    if (!source || !target || !source_region || !target_region) return -1;
    // map_falling writes straight into the target, so the old bounds are kept to undo an axis that
    // was already mapped when a later one fails.
    const MultiRegion saved = *target_region;
    bool ok = true;
    // Three axes are always required, whatever the dimension codes say: a zero target step on the
    // third axis fails the whole mapping. The range test comes last in the chain because it needs
    // both mapped bounds.
    for (int k = 0; k < 3 && ok; ++k) {
        ok = map_falling(source, target, k, source_region->first[k], &target_region->first[k]) &&
             map_falling(source, target, k, source_region->last[k], &target_region->last[k]) &&
             target_region->first[k] >= 1 && target_region->last[k] <= target->SI[k];
    }
    if (!ok) {
        *target_region = saved;
        return -1;
    }
    return 0;
}

int region_align_2d(const SpectrumHeader* source, const SpectrumHeader* target, const Region* source_region,
                    Region* target_region) {
    if (!source || !target || !source_region || !target_region) return -1;
    const Region saved = *target_region;
    Region& t = *target_region;
    if (is_1d(source) && is_1d(target)) {
        const bool mapped = map_falling(source, target, 0, source_region->first_col, &t.first_col) &&
                            map_falling(source, target, 0, source_region->last_col, &t.last_col);
        const int32_t n = target->SI[0];
        // Unlike region_map_between_datasets, this tests both bounds against both limits, so
        // reversed bounds are caught as well.
        if (!mapped || t.first_col < 1 || t.first_col > n || t.last_col < 1 || t.last_col > n) {
            t = saved;
            error_window(7);
            return -1;
        }
        return 0;
    }
    if (is_2d(source) && is_2d(target)) {
        // Rows and columns are mapped in separate statements so that a failure on one axis does
        // not skip the other; the decision below needs to know which of the two fits.
        const bool rows_mapped = map_falling(source, target, 0, source_region->first_row, &t.first_row) &&
                                 map_falling(source, target, 0, source_region->last_row, &t.last_row);
        const bool cols_mapped = map_falling(source, target, 1, source_region->first_col, &t.first_col) &&
                                 map_falling(source, target, 1, source_region->last_col, &t.last_col);
        auto inside = [](int32_t a, int32_t b, int32_t n) { return a >= 1 && a <= n && b >= 1 && b <= n; };
        const bool w1 = rows_mapped && inside(t.first_row, t.last_row, target->SI[0]);
        const bool w2 = cols_mapped && inside(t.first_col, t.last_col, target->SI[1]);
        if (w1 && w2) return 0;
        if (!w1 && !w2) {
            t = saved;
            error_window(7);
            return -1;
        }
        // In batch mode nobody answers: no.
        const char* question = w2 ? kAlignKeepW2 : kAlignKeepW1;
        const int yes = ui_mode == 8 ? 0 : prompt_yes_no(question);
        if (yes != 1) {
            t = saved;
            return -1;
        }
        // With w2 inside, the columns keep their mapped bounds and the rows become 1..SI[0]; this
        // also replaces row bounds that map_falling may have left unset or out of range.
        if (w2) {
            t.first_row = 1;
            t.last_row = target->SI[0];
        } else {
            t.first_col = 1;
            t.last_col = target->SI[1];
        }
        return 0;
    }
    return -1;
}

// --- predicates ---------------------------------------------------------------------

int dataset_is_symmetric_2d(const SpectrumHeader* h) {
    if (!h || !is_2d(h) || h->width[1] == 0.0f) return 0;
    // Widths within 5 percent and low edges less than 5 apart count as symmetric: 12 against 12.5
    // gives 0.96 and passes, 12 against 13 gives 0.92 and does not. The zero test above protects
    // this division.
    const double ratio = static_cast<double>(h->width[0]) / h->width[1];
    const double edges = std::fabs(static_cast<double>(h->low_edge[0]) - h->low_edge[1]);
    return (ratio > 0.95 && ratio < 1.05 && edges < 5.0) ? 1 : 0;
}

int dataset_narrow_2d(const SpectrumHeader* h) {
    if (!h || !is_2d(h)) return 0;
    return (h->DataTypeCode == kDataNmr && h->width[0] < 1.0f &&
            std::fabs(static_cast<double>(h->width[0]) - h->width[1]) > 0.1)
               ? 1
               : 0;
}

// Has three results: 1 for two different nuclei, 0 for equal ones, unreadable parameters or a
// nucleus named "off", and -1 when only one name could be read. Callers must compare with 1, as -1
// also counts as true.
int dataset_is_heteronuclear_2d(const SpectrumHeader* h) {
    if (!h || !is_2d(h)) return 0;
    std::string n1, n2;
    par_read_acqu_info(h->path, 0, &n1, &n2, nullptr, nullptr);
    if (n1.empty() && n2.empty()) return 0;  // parameters not readable
    if (n1.empty() || n2.empty()) return -1;
    if (n1 == "off" || n2 == "off") return 0;
    return n1 != n2 ? 1 : 0;
}

int dataset_is_13c_2d(const SpectrumHeader* h) {
    if (!h || !is_2d(h) || h->DataTypeCode != kDataNmr) return 0;
    std::string n1;
    par_read_acqu_info(h->path, 0, &n1, nullptr, nullptr, nullptr);
    return (n1 == "13C" || n1 == "13c") ? 1 : 0;
}

int dataset_flag_4096(const SpectrumHeader* h) { return (h && (h->status_bits & 0x1000u)) ? 1 : 0; }

int dataset_has_value_axis(const SpectrumHeader* h) {
    if (!h) return 0;
    const int32_t t = h->DataTypeCode;
    if (t == kDataMs || t == kDataLcMs || t == kDataMsNew || t == kDataLcMsNew) return 1;
    if (t == kDataGenericPair) {
        const int s = dataset_subtype(h);
        // The sub-type is compared as a whole value here, whereas value_axis tests single bits of
        // it; a combination such as 4 + 32 does not qualify.
        return (s == 4 || s == 32 || s == 64 || s == 128 || s == 256) ? 1 : 0;
    }
    return 0;
}

int datatypes_compatible(int32_t a, int32_t b) {
    // Type codes that share a bit are compatible at once; the families below serve the pairs that
    // do not.
    if (a & b) return 1;
    auto in = [](int32_t t, std::initializer_list<int32_t> family) {
        return std::find(family.begin(), family.end(), t) != family.end();
    };
    // The families overlap, so compatibility is not transitive: kDataLcUv is listed with kDataUv
    // and with kDataLcMs, but no family holds both kDataUv and kDataLcMs.
    const std::initializer_list<int32_t> families[] = {
        {kDataNmr1, kDataLcNmr, kDataNmr},
        {kDataUv, kDataLcUv},
        {kDataMs, kDataLcMs, kDataMsNew, kDataLcMsNew},
        {kDataLcNmr, kDataLcUv, kDataLcMs, kDataLcMsNew},
    };
    for (const auto& f : families)
        if (in(a, f) && in(b, f)) return 1;
    return 0;
}

// --- alignment ---------------------------------------------------------------------------

int axis_ranges_overlap(const SpectrumHeader* a, const SpectrumHeader* b, int axis_a, int axis_b) {
    if (!a || !b || axis_a < 1 || axis_a > 4 || axis_b < 1 || axis_b > 4) return 0;
    double a1 = 0, a2 = 0, b1 = 0, b2 = 0;
    if (!value_at(a, axis_a, 1, &a1) || !value_at(a, axis_a, axis_size(a, axis_a), &a2) ||
        !value_at(b, axis_b, 1, &b1) || !value_at(b, axis_b, axis_size(b, axis_b), &b2))
        return 0;
    // Taking the minimum and maximum of each pair makes the test independent of axis direction.
    // Ranges 10..0 and 12..8 give lo = 8 and hi = 10 and overlap; ranges that only touch count
    // too. A failed conversion gives the same 0 as no overlap.
    const double lo = std::max(std::min(a1, a2), std::min(b1, b2));
    const double hi = std::min(std::max(a1, a2), std::max(b1, b2));
    return lo <= hi ? 1 : 0;
}

// Tells which source axis feeds which target axis: 0 straight, 1 crossed, 2 or 4 source axis 2 for
// both target axes, 3 source axis 1 for both. align_by_relation turns the number into axis pairs.
// Units are compared first, then widths, then overlaps. A symmetric source gives 0 at once, since
// its axes are interchangeable.
int dataset_axis_relation(const SpectrumHeader* a, const SpectrumHeader* b) {
    if (!a || !b) return 0;
    if (a == b || dataset_is_symmetric_2d(a)) return 0;
    int ua1 = 0, ua2 = 0, ub1 = 0, ub2 = 0;
    first_units(a, &ua1, &ua2);
    first_units(b, &ub1, &ub2);
    const double wa1 = a->width[0], wa2 = a->width[1], wb1 = b->width[0], wb2 = b->width[1];
    auto ov = [&](int x, int y) { return axis_ranges_overlap(a, b, x, y) == 1; };
    if (is_1d(a)) {
        if (is_1d(b)) return 0;
        if (dataset_is_symmetric_2d(b)) return 2;
        // Units can decide only when the target's two axes differ in them. The 1D source is
        // represented by its axis 2 unit.
        if (ub1 != ub2) {
            if (ua2 == ub2) return 0;
            if (ua2 == ub1) return 1;
        }
        const double dy = std::fabs(wa2 - wb1), dx = std::fabs(wa2 - wb2);
        // The target axis whose width is nearer to the source's is tried first; without overlap on
        // it the other one is taken. A source width of 10 against target widths 200 and 12 gives
        // dy = 190 and dx = 2, so axis 2 is tried.
        if (dy > dx) return ov(2, 2) ? 0 : 1;
        return ov(2, 1) ? 1 : 0;
    }
    if (is_1d(b)) {
        // The mirrored case: the 1D target has only its axis 2 to fill, and the question is which
        // source axis supplies it.
        if (ua1 != ua2) {
            if (ua2 == ub2) return 0;
            if (ua1 == ub2) return 1;
        }
        const double dy = std::fabs(wa1 - wb2), dx = std::fabs(wa2 - wb2);
        if (dy > dx) return ov(2, 1) ? 0 : 1;
        return ov(1, 1) ? 1 : 0;
    }
    // Both axes of a symmetric target take the same source axis, the one whose width is closer to
    // the target's.
    if (dataset_is_symmetric_2d(b)) return std::fabs(wa1 - wb1) <= std::fabs(wa2 - wb1) ? 3 : 4;
    const bool a_differ = ua1 != ua2, b_differ = ub1 != ub2;
    if (a_differ && b_differ) return (ua2 == ub2 || ua1 == ub1) ? 0 : 1;
    if (!b_differ && a_differ && ua1 == ub1) return std::fabs(wa1 - wb1) > std::fabs(wa2 - wb1) ? 0 : 1;
    if (!a_differ && b_differ && ua1 == ub1) return std::fabs(wa1 - wb1) > std::fabs(wa1 - wb2) ? 0 : 1;
    const double d11 = std::fabs(wa1 - wb1), d21 = std::fabs(wa2 - wb1), d22 = std::fabs(wa2 - wb2),
                 d12 = std::fabs(wa1 - wb2);
    // The target axis with the smaller summed width difference decides, by which source axis is
    // nearer to it. Source widths 10 and 100 against target widths 100 and 10 give d11 = d22 = 90
    // and d21 = d12 = 0, which means swapped.
    const bool swapped = (d22 + d12 > d11 + d21) ? d11 > d21 : d22 > d12;
    if (swapped) {
        // Widths are only a hint, so the ranges must confirm it. A crossed match stands when both
        // crossed pairs overlap, and yields to a straight one if any straight pair does; with no
        // overlap at all the hint stays.
        if (ov(1, 2) && ov(2, 1)) return 1;
        if (ov(1, 1) || ov(2, 2)) return 0;
        return 1;
    }
    if (ov(1, 1) && ov(2, 2)) return 0;
    if (ov(1, 2) || ov(2, 1)) return 1;
    return 0;
}

namespace {

// A zero divisor of the rectangle scale (one-row or one-point ranges): no
// common range, and the caller puts the target back.
constexpr int kDegenerate = -2;

int align_axis(const SpectrumHeader* a, const SpectrumHeader* b, const Region* source_region,
               Region* target_region, int axis_a, int axis_b, int hz, const GrRect* source_rect,
               GrRect* target_rect) {
    // A 1D data set has no row axis, so there is nothing to align and the pair counts as done.
    // Callers can therefore run both axis pairs without a special case for 1D.
    if ((is_1d(b) && axis_b == 1) || (is_1d(a) && axis_a == 1)) return 1;
    const int32_t size = axis_b == 1 ? b->SI[0] : b->SI[1];
    const int32_t src_first = axis_a == 1 ? source_region->first_row : source_region->first_col;
    const int32_t src_last = axis_a == 1 ? source_region->last_row : source_region->last_col;
    double t1 = 0, t2 = 0, s1 = 0, s2 = 0;
    if (!value_at(b, axis_b, 1, &t1) || !value_at(b, axis_b, size, &t2) || !value_at(a, axis_a, src_first, &s1) ||
        !value_at(a, axis_a, src_last, &s2))
        return -1;
    // Both factors are taken at the index of axis_b, so hz makes sense only when axis_a equals
    // axis_b. align_by_relation sets it only for the pair 1 to 1.
    const double fa = a->SF[axis_b - 1], fb = b->SF[axis_b - 1];
    if (hz) {
        t1 *= fb;
        t2 *= fb;
        s1 *= fa;
        s2 *= fa;
    }
    // The source decides the direction, and the target is expected to run the same way. Source
    // 8..2 and target 10..0 overlap because 10 >= 2 and 0 <= 8.
    const bool overlap = s1 > s2 ? (t1 >= s2 && t2 <= s1) : (t1 <= s2 && t2 >= s1);
    if (!overlap) {
        // Nothing of the source shows in the target: no extent.
        if (source_rect && target_rect) (axis_b == 1 ? target_rect->h : target_rect->w) = 0;
        return 0;
    }
    double r1 = 0, r2 = 0;
    // Chromatogram values rise with the point number, so the common range starts at the larger
    // first value; the other types are treated as falling. Source 8..2 and target 6..0 give 6..2.
    if (a->DataTypeCode == kDataChromatogram) {
        r1 = std::max(s1, t1);
        r2 = std::min(s2, t2);
    } else {
        r1 = std::min(s1, t1);
        r2 = std::max(s2, t2);
    }
    // The point conversion needs axis values, while r1 and r2 stay in the scaled unit of s1 and
    // s2, which the rectangle scale below depends on.
    double q1 = r1, q2 = r2;  // values on B's axis
    if (hz) {
        if (fb == 0.0) return 0;
        q1 /= fb;
        q2 /= fb;
    }
    int32_t p1 = 0, p2 = 0;
    if (!point_of(b, axis_b, q1, &p1) || !point_of(b, axis_b, q2, &p2)) return -1;
    p1 = std::max(p1, 1);
    p2 = std::min(p2, size);
    // Conversion to whole points can land just outside the source range. Where a 1D set is
    // involved, such an end point is moved one point inwards: with s1 = 8.00 and a first point at
    // 8.05 the difference is -0.05, so the next point is taken. The range is then read back from
    // the points so that the rectangle matches them.
    const bool trim = axis_b == 2 && (is_1d(a) || is_1d(b));
    if (trim) {
        double u1 = 0, u2 = 0;
        if (!value_at(b, axis_b, p1, &u1) || !value_at(b, axis_b, p2, &u2)) return -1;
        if (s1 - u1 < -0.0001) ++p1;
        if (u2 - s2 < -0.0001) --p2;
        if (!value_at(b, axis_b, p1, &r1) || !value_at(b, axis_b, p2, &r2)) return -1;
    }
    if (axis_b == 1) {
        target_region->first_row = p1;
        target_region->last_row = p2;
    } else {
        target_region->first_col = p1;
        target_region->last_col = p2;
    }
    if (!source_rect || !target_rect) return 1;
    const double extent = axis_a == 1 ? source_rect->h : source_rect->w;
    const double pos = axis_a == 1 ? source_rect->y : source_rect->x;
    // By now the target region has already been written, so whoever receives kDegenerate must
    // restore it.
    if (s1 - s2 == 0.0) return kDegenerate;
    // Pixels per unit of value. A source range 8..2 at x = 100 with width 600 gives k = 100; a
    // common range 6..2 then starts at 100 + 2 * 100 = 300 and is 400 wide.
    const double k = extent / (s1 - s2);
    const int32_t new_pos = multi_trunc_int(pos + (s1 - r1) * k + 0.5);
    int32_t new_extent = multi_trunc_int((r1 - r2) * k + 0.5);
    int result = 1;
    // A negative extent means that the common range turned out reversed, for instance after
    // trimming. The rectangle collapses to 0 and the result says that nothing is shown.
    if (new_extent < 0) {
        new_extent = 0;
        result = 0;
    }
    if (axis_b == 1) {
        target_rect->y = new_pos;
        target_rect->h = new_extent;
    } else {
        target_rect->x = new_pos;
        target_rect->w = new_extent;
    }
    return result;
}

}  // namespace

int window_align_axis(const SpectrumHeader* a, const SpectrumHeader* b, const Region* source_region,
                      Region* target_region, int axis_a, int axis_b, int hz, const GrRect* source_rect,
                      GrRect* target_rect) {
    if (!a || !b || !source_region || !target_region) return -1;
    const Region saved_region = *target_region;
    GrRect saved_rect{};
    if (target_rect) saved_rect = *target_rect;
    const int rc = align_axis(a, b, source_region, target_region, axis_a, axis_b, hz, source_rect, target_rect);
    // Only the degenerate case is undone. After 0 for ranges that do not meet, the target
    // rectangle keeps the zero extent that align_axis gave it.
    if (rc != kDegenerate) return rc;
    *target_region = saved_region;
    if (target_rect) *target_rect = saved_rect;
    return 0;
}

// The counterpart of align_axis for rising axes: it yields the values of the range instead of a
// rectangle. The source values are written even when 0 is returned, the common range only with 1.
// Both points are limited to the target's axis.
int window_align_axis_range(const SpectrumHeader* a, const SpectrumHeader* b, const Region* source_region,
                            Region* target_region, int axis_a, int axis_b, float* s1_out, float* s2_out,
                            float* r1_out, float* r2_out) {
    if (!a || !b || !source_region || !target_region) return -1;
    const int32_t size = axis_b == 1 ? b->SI[0] : b->SI[1];
    const int32_t src_first = axis_a == 1 ? source_region->first_row : source_region->first_col;
    const int32_t src_last = axis_a == 1 ? source_region->last_row : source_region->last_col;
    double s1 = 0, s2 = 0, t1 = 0, t2 = 0;
    if (!value_at(a, axis_a, src_first, &s1) || !value_at(a, axis_a, src_last, &s2) || !value_at(b, axis_b, 1, &t1) ||
        !value_at(b, axis_b, size, &t2))
        return -1;
    if (s1_out) *s1_out = static_cast<float>(s1);
    if (s2_out) *s2_out = static_cast<float>(s2);
    if (t1 > s2 || t2 < s1) return 0;
    const double r1 = std::max(s1, t1), r2 = std::min(s2, t2);
    int32_t p1 = 0, p2 = 0;
    if (!point_of(b, axis_b, r1, &p1) || !point_of(b, axis_b, r2, &p2)) return -1;
    p1 = clamp_to(p1, 1, std::max(size, 1));
    p2 = clamp_to(p2, 1, std::max(size, 1));
    if (axis_b == 1) {
        target_region->first_row = p1;
        target_region->last_row = p2;
    } else {
        target_region->first_col = p1;
        target_region->last_col = p2;
    }
    if (r1_out) *r1_out = static_cast<float>(r1);
    if (r2_out) *r2_out = static_cast<float>(r2);
    return 1;
}

namespace {

// The m/z path: both data sets have a value axis.
int align_value_axes(const SpectrumHeader* a, const SpectrumHeader* b, const Region* src, Region* dst,
                     const GrRect* src_rect, GrRect* dst_rect, int use_relation) {
    const bool rects = src_rect && dst_rect;
    const int va = value_axis(a), vb = value_axis(b);
    float s1 = 0, s2 = 0, r1 = 0, r2 = 0;
    const int rc = window_align_axis_range(a, b, src, dst, va, vb, &s1, &s2, &r1, &r2);
    // Without a common range on the value axis the rest is pointless; the region is still
    // unchanged at this point.
    if (rc != 1) return rc;
    if (is_lcms(a->DataTypeCode) && is_lcms(b->DataTypeCode)) {
        double v1 = 0, v2 = 0;
        int32_t p1 = 0, p2 = 0;
        if (!value_at(a, 1, src->first_row, &v1) || !value_at(a, 1, src->last_row, &v2) || !point_of(b, 1, v1, &p1) ||
            !point_of(b, 1, v2, &p2))
            return -1;
        dst->first_row = p1;
        dst->last_row = p2;
        if (rects) {
            // For ascending bounds both rows and k are negative, and the two signs cancel in the
            // height. Source rows 10..30 at height 200 give k = -10, so target rows 10..20 give
            // (10 - 20) * -10 = 100.
            const double rows = static_cast<double>(src->first_row) - src->last_row;
            if (rows == 0.0) return kDegenerate;
            const double m = std::min(src->first_row, dst->first_row);
            const double k = src_rect->h / rows;
            dst_rect->y = multi_trunc_int(src_rect->y + (src->first_row - m) * k);
            dst_rect->h = multi_trunc_int((static_cast<double>(dst->first_row) - dst->last_row) * k);
        }
    }
    if (rects) {
        const double span = static_cast<double>(s2) - s1;
        if (span == 0.0) return kDegenerate;
        // Values rise here, so the span is last minus first. Source 100..500 over 800 pixels gives
        // k = 2; a common range 200..400 starts 200 pixels further right and is 400 wide.
        const double k = src_rect->w / span;
        dst_rect->x = multi_trunc_int(src_rect->x + (static_cast<double>(r1) - s1) * k);
        dst_rect->w = multi_trunc_int((static_cast<double>(r2) - r1) * k + 0.5);
    }
    const int sa = dataset_subtype(a), sb = dataset_subtype(b);
    // Only sub-types with bit 4 or 64 on both sides have a second axis to align; for the others
    // the value axis was the whole job.
    if (!((sa & (4 | 64)) && (sb & (4 | 64)))) return 1;
    const int r = use_relation ? dataset_axis_relation(a, b) : 0;
    int ok = 0;
    // This aligns the axis that is not the value axis: value_axis gives 2 for sub-type 4, which
    // leaves axis 1, and gives 1 for bit 64, which leaves axis 2. A relation other than 0 sends it
    // to the opposite target axis.
    if (sa == 4) ok = align_axis(a, b, src, dst, 1, r != 0 ? 2 : 1, 0, src_rect, dst_rect);
    else ok = align_axis(a, b, src, dst, 2, r != 0 ? 1 : 2, 0, src_rect, dst_rect);
    if (ok == kDegenerate) return ok;
    return ok == 1 ? 1 : 0;
}

// The general path: source axis -> target axis pairs by relation.
int align_by_relation(const SpectrumHeader* a, const SpectrumHeader* b, const Region* src, Region* dst,
                      const GrRect* src_rect, GrRect* dst_rect, int use_relation) {
    const int r = use_relation ? dataset_axis_relation(a, b) : 0;
    int from[2] = {}, to[2] = {};
    int hz = 0;
    // Each relation becomes two pairs, the one for target axis 2 first. Relations 2, 3 and 4 use
    // one source axis twice. Scaling by SF applies only to the straight case, and only when both
    // data sets are narrow.
    switch (r) {
        case 0:
            from[0] = 2, to[0] = 2, from[1] = 1, to[1] = 1;
            hz = dataset_narrow_2d(a) && dataset_narrow_2d(b);
            break;
        case 1: from[0] = 1, to[0] = 2, from[1] = 2, to[1] = 1; break;
        case 2:
        case 4: from[0] = 2, to[0] = 2, from[1] = 2, to[1] = 1; break;
        case 3: from[0] = 1, to[0] = 2, from[1] = 1, to[1] = 1; break;
        default: return 0;
    }
    for (int i = 0; i < 2; ++i) {
        const int rc = align_axis(a, b, src, dst, from[i], to[i], i == 1 ? hz : 0, src_rect, dst_rect);
        if (rc == kDegenerate) return rc;
        // A failed conversion (-1) is reported as 0 here, and a first pair that succeeded stays in
        // the target.
        if (rc != 1) return 0;
    }
    return 1;
}

// Point data: each overlapping axis (w2, then w1) takes the intersection.
int align_point_data(const SpectrumHeader* a, const SpectrumHeader* b, const Region* src, Region* dst,
                     const GrRect* src_rect, GrRect* dst_rect) {
    // The caller comes here when either side is point data; a mix of point data with another type
    // has no common scale and ends with 0.
    if (a->DataTypeCode != kDataPointAxis || b->DataTypeCode != kDataPointAxis) return 0;
    struct AxisValues {
        double s1, s2, t1, t2;
        bool overlap;
    } v[2] = {};
    // A 1D region has no rows to carry.
    const int axes = (is_1d(a) || is_1d(b)) ? 1 : 2;
    // All values are read before anything is written, so a failed conversion in this loop leaves
    // the target region untouched. The entry of an axis that is skipped keeps overlap = false.
    for (int i = 0; i < axes; ++i) {
        const int axis = 2 - i;
        const int32_t first = axis == 2 ? src->first_col : src->first_row;
        const int32_t last = axis == 2 ? src->last_col : src->last_row;
        const int32_t size = axis == 2 ? b->SI[1] : b->SI[0];
        AxisValues& x = v[i];
        if (!value_at(a, axis, first, &x.s1) || !value_at(a, axis, last, &x.s2) || !value_at(b, axis, 1, &x.t1) ||
            !value_at(b, axis, size, &x.t2))
            return -1;
        x.overlap = std::max(std::min(x.s1, x.s2), std::min(x.t1, x.t2)) <=
                    std::min(std::max(x.s1, x.s2), std::max(x.t1, x.t2));
    }
    if (!v[0].overlap && !v[1].overlap) return 0;
    const bool rects = src_rect && dst_rect;
    for (int i = 0; i < axes; ++i) {
        const AxisValues& x = v[i];
        // An axis without overlap keeps the target's old bounds as long as the other axis does
        // overlap.
        if (!x.overlap) continue;
        const int axis = 2 - i;
        const int32_t size = std::max(axis == 2 ? b->SI[1] : b->SI[0], 1);
        const double n1 = std::max(x.s1, x.t1), n2 = std::min(x.s2, x.t2);
        int32_t p1 = 0, p2 = 0;
        if (!point_of(b, axis, n1, &p1) || !point_of(b, axis, n2, &p2)) return -1;
        p1 = clamp_to(p1, 1, size);
        p2 = clamp_to(p2, 1, size);
        (axis == 2 ? dst->first_col : dst->first_row) = p1;
        (axis == 2 ? dst->last_col : dst->last_row) = p2;
        if (rects) {
            // The span is negative for rising values, and so are the differences multiplied by k,
            // which makes the pixels positive. Source 10..50 over 400 pixels gives k = -10; the
            // common range 20..40 starts 100 pixels in and is 200 wide.
            const double span = x.s1 - x.s2;
            if (span == 0.0) return kDegenerate;
            const double extent = axis == 2 ? src_rect->w : src_rect->h;
            const double pos = axis == 2 ? src_rect->x : src_rect->y;
            const double k = extent / span;
            (axis == 2 ? dst_rect->x : dst_rect->y) = multi_trunc_int(pos + (x.s1 - n1) * k);
            (axis == 2 ? dst_rect->w : dst_rect->h) = multi_trunc_int((n1 - n2) * k);
        }
    }
    return 1;
}

}  // namespace

int window_align_region(const SpectrumHeader* a, const SpectrumHeader* b, const Region* source_region,
                        Region* target_region, const GrRect* source_rect, GrRect* target_rect, int use_relation) {
    if (!a || !b || !source_region || !target_region) return -1;
    // A data set is aligned with itself by definition; the target region and rectangle are not
    // touched, not even copied from the source.
    if (a == b) return 1;
    if (!datatypes_compatible(a->DataTypeCode, b->DataTypeCode) || a->dim_code == 4 || b->dim_code == 4) return 2;
    const Region saved_region = *target_region;
    GrRect saved_rect{};
    if (target_rect) saved_rect = *target_rect;
    // The paths below rescale only the axes they handle, so the source rectangle serves as the
    // starting value for the rest. The old rectangle must be saved before this copy, or the
    // restore would bring back the source's.
    if (source_rect && target_rect) *target_rect = *source_rect;
    int rc = 0;
    const bool points = a->DataTypeCode == kDataPointAxis || b->DataTypeCode == kDataPointAxis;
    if (!points) {
        if (dataset_has_value_axis(a) && dataset_has_value_axis(b))
            rc = align_value_axes(a, b, source_region, target_region, source_rect, target_rect, use_relation);
        else
            rc = align_by_relation(a, b, source_region, target_region, source_rect, target_rect, use_relation);
    } else {
        rc = align_point_data(a, b, source_region, target_region, source_rect, target_rect);
    }
    if (rc == kDegenerate) {
        // A source range without extent gives no scale: the target stays.
        *target_region = saved_region;
        if (target_rect) *target_rect = saved_rect;
        return 0;
    }
    return rc;
}
