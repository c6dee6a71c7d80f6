// Geometry shared by the pattern commands: item boxes in ppm against the
// data points of a data set, point-in-box tests, peaks in items, the item
// under the pointer and patterns made from point rectangles.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "data/shared_records.h"
#include "display/window_lib.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/pattern.h"
#include "patterns/pattern_geometry.h"
#include "toolkit/registry.h"

namespace {

// Items a pattern really holds.
int geometry_item_count(const Pattern& p) {
    // The stored count is held to the items present, so no loop can run past the vector: a count
    // of 5 with 3 items gives 3, and a negative count gives 0.
    return std::clamp<int>(p.count, 0, static_cast<int>(p.items.size()));
}

// A missing header counts as 1D, which lets pattern_from_boxes work from ppm arrays alone.
bool geometry_one_dimensional(const SpectrumHeader* h) { return h == nullptr || h->dim_code == 1; }

// A conversion that reports failure gives point 0, so a caller can't tell it from a real position
// at 0.
float fractional_point(const SpectrumHeader* h, int axis, float ppm) {
    float p = 0.0f;
    return unit_value_to_point(h, axis, ppm, &p) == 0 ? p : 0.0f;
}

// The status is not looked at; p starts at 0 so that the result is defined even if nothing is
// written to it.
int32_t nearest_point(const SpectrumHeader* h, int axis, float ppm) {
    int32_t p = 0;
    unit_value_to_point_int(h, axis, ppm, &p);
    return p;
}

// Longer text is cut to fit and still terminated, and a null source gives an empty field.
void copy_field(char (&dst)[kPatternTextSize], const char* src) {
    std::snprintf(dst, sizeof dst, "%s", src != nullptr ? src : "");
}

}  // namespace

int pattern_column_axis(const SpectrumHeader* header) { return geometry_one_dimensional(header) ? 1 : 2; }

// The scale runs backwards for a positive step: with w + e = 10 and s = 0.01, point 250 lies at
// 7.5 ppm and higher points at lower ppm.
double pattern_ppm_of_point(const SpectrumHeader* header, int axis, double point) {
    double e = 0.0, w = 0.0, s = 0.0;
    if (axis_linear_params(header, axis, &e, &w, &s) != 0) return 0.0;
    return w + e - point * s;
}

// Solves the same linear equation for the point. With w + e = 10 and s = 0.01, 7.496 ppm gives
// 250.4, and adding 0.5 and truncating leaves 250. A zero step returns 0 before the division.
int32_t pattern_point_of_ppm(const SpectrumHeader* header, int axis, double ppm) {
    double e = 0.0, w = 0.0, s = 0.0;
    if (axis_linear_params(header, axis, &e, &w, &s) != 0 || s == 0.0) return 0;
    const double p = std::trunc((w + e - ppm) / s + 0.5);
    if (!std::isfinite(p)) return 0;
    // Converting a double outside the int32_t range is undefined, so the value is limited first;
    // NaN and infinity have already returned 0.
    return static_cast<int32_t>(std::clamp(p, -2147483648.0, 2147483647.0));
}

// Needs room for four floats per item, in the order w1 high, w1 low, w2 high, w2 low. Hidden items
// are converted too, so index k in out matches item k.
void pattern_to_points(const SpectrumHeader* header, float* out, const Pattern* pattern, float margin_w1,
                       float margin_w2) {
    if (header == nullptr || out == nullptr || pattern == nullptr) return;
    const int col = pattern_column_axis(header);
    for (int k = 0; k < geometry_item_count(*pattern); ++k) {
        const PatternItem& it = pattern->items[static_cast<std::size_t>(k)];
        float* o = out + 4 * static_cast<std::size_t>(k);
        // The margins are in ppm and widen the box on both sides: with a margin of 0.1, limits of
        // 8.0 and 7.5 are converted as 8.1 and 7.4.
        o[0] = fractional_point(header, 1, it.w1_high + margin_w1);
        o[1] = fractional_point(header, 1, it.w1_low - margin_w1);
        o[2] = fractional_point(header, col, it.w2_high + margin_w2);
        o[3] = fractional_point(header, col, it.w2_low - margin_w2);
    }
}

// Nothing is written for a hidden item or an index out of range, so the caller must preset out to
// recognise these cases.
void pattern_item_to_points(const SpectrumHeader* header, int32_t out[4], const Pattern* pattern, int k) {
    if (header == nullptr || out == nullptr || pattern == nullptr || k < 0 || k >= geometry_item_count(*pattern)) return;
    const PatternItem& it = pattern->items[static_cast<std::size_t>(k)];
    if (it.hidden) return;
    const int col = pattern_column_axis(header);
    // A pattern of dimension 1 has no row limits to convert; out[0] and out[1] keep what the
    // caller put there.
    if (pattern->dim != 1) {
        out[0] = nearest_point(header, 1, it.w1_high);
        out[1] = nearest_point(header, 1, it.w1_low);
    }
    out[2] = nearest_point(header, col, it.w2_high);
    out[3] = nearest_point(header, col, it.w2_low);
}

void pattern_items_to_points(const Pattern* pattern, const SpectrumHeader* header, int32_t* rects, int* count,
                             float* high, float* low) {
    if (pattern == nullptr || header == nullptr) return;
    const int n = geometry_item_count(*pattern);
    if (count != nullptr) *count = n;
    const bool one_d = geometry_one_dimensional(header);
    for (int k = 0; k < n; ++k) {
        const PatternItem& it = pattern->items[static_cast<std::size_t>(k)];
        // On 1D data the ppm limits are handed out unconverted when both arrays are given, and
        // rects is then left untouched.
        if (one_d && high != nullptr && low != nullptr) {
            high[k] = it.w2_high;
            low[k] = it.w2_low;
            continue;
        }
        // With no rects the call still serves to obtain the count, which was stored before the
        // loop.
        if (rects == nullptr) continue;
        int32_t* r = rects + 4 * static_cast<std::size_t>(k);
        if (one_d) {
            r[0] = r[1] = 0;
            r[2] = nearest_point(header, 1, it.w2_high);
            r[3] = nearest_point(header, 1, it.w2_low);
        } else {
            r[0] = nearest_point(header, 1, it.w1_high);
            r[1] = nearest_point(header, 1, it.w1_low);
            r[2] = nearest_point(header, 2, it.w2_high);
            r[3] = nearest_point(header, 2, it.w2_low);
        }
    }
}

// Returns null for a negative n, for n of 2047 or more, and when there is neither a header nor a
// pair of ppm arrays to take limits from. The new pattern is not put into the pool here, so the
// caller has to take care of it.
Pattern* pattern_from_boxes(const SpectrumHeader* header, const int32_t* rects, int n, const float* high,
                            const float* low, const char* name, const char* description) {
    if (n < 0 || n >= kPatternMaxBoxes) return nullptr;
    const bool arrays = high != nullptr && low != nullptr;
    if ((header == nullptr && !arrays) || (n > 0 && rects == nullptr && !arrays)) return nullptr;
    Pattern templ{};
    copy_field(templ.name, name);
    copy_field(templ.description, description);
    copy_field(templ.author, user_name());
    templ.dim = 2;
    // The count goes into the template before pattern_new because the loop below indexes n items
    // without checking the size.
    templ.count = n;
    Pattern* p = pattern_new(&templ);
    if (p == nullptr) return nullptr;
    const bool one_d = geometry_one_dimensional(header);
    for (int k = 0; k < n; ++k) {
        PatternItem& it = p->items[static_cast<std::size_t>(k)];
        it = PatternItem{};
        const int32_t* r = rects != nullptr ? rects + 4 * static_cast<std::size_t>(k) : nullptr;
        if (one_d) {
            it.w2_high = arrays ? high[k] : static_cast<float>(pattern_ppm_of_point(header, 1, r[2]));
            it.w2_low = arrays ? low[k] : static_cast<float>(pattern_ppm_of_point(header, 1, r[3]));
            // Boxes from 1D data get a fixed, non-zero w1 range. It matches dim = 2 above, since
            // pattern_guess_dimension answers 1 only for an item whose w1 limits are both zero.
            it.w1_high = 1.0f;
            it.w1_low = 0.5f;
        } else {
            it.w1_high = static_cast<float>(pattern_ppm_of_point(header, 1, r[0]));
            it.w1_low = static_cast<float>(pattern_ppm_of_point(header, 1, r[1]));
            it.w2_high = static_cast<float>(pattern_ppm_of_point(header, 2, r[2]));
            it.w2_low = static_cast<float>(pattern_ppm_of_point(header, 2, r[3]));
        }
    }
    p->count = n;
    p->modified = 1;
    return p;
}

// All four comparisons are strict: a point exactly on an edge is outside, and a box whose low and
// high limits are equal or swapped holds nothing.
int point_in_pattern_item(float w1, float w2, const PatternItem& item) {
    return (item.w1_low < w1 && w1 < item.w1_high && item.w2_low < w2 && w2 < item.w2_high) ? 1 : 0;
}

// counts, sums and lists each need one entry per item. The entries are reset before header and
// peaks are checked, so a call without peaks leaves zeros and empty lists rather than old results.
void pattern_item_peak_sums(const SpectrumHeader* header, const Pattern* pattern, const PeakRecord* peaks, int n,
                            int32_t* counts, double* sums, std::vector<int32_t>* lists) {
    if (pattern == nullptr || counts == nullptr) return;
    const int items = geometry_item_count(*pattern);
    for (int j = 0; j < items; ++j) {
        counts[j] = 0;
        if (sums != nullptr) sums[j] = 0.0;
        if (lists != nullptr) lists[j].clear();
    }
    if (header == nullptr || peaks == nullptr) return;
    const int col = pattern_column_axis(header);
    for (int i = 0; i < n; ++i) {
        float w1 = 0.0f, w2 = 0.0f;
        // A peak is left out of every item if either of its coordinates can't be converted to ppm.
        if (unit_point_to_value(header, 1, peaks[i].w1, &w1) != 0 ||
            unit_point_to_value(header, col, peaks[i].w2, &w2) != 0)
            continue;
        for (int j = 0; j < items; ++j) {
            if (!point_in_pattern_item(w1, w2, pattern->items[static_cast<std::size_t>(j)])) continue;
            // The list stores the index into peaks. The loop doesn't stop at the first hit, so a
            // peak inside two overlapping items counts, with its full volume, in both.
            if (lists != nullptr) lists[j].push_back(i);
            ++counts[j];
            if (sums != nullptr) sums[j] += peaks[i].volume;
        }
    }
}

// One item with both w1 limits at exactly zero is enough to answer 1; a null or empty pattern
// gives -1.
int pattern_guess_dimension(const Pattern* pattern) {
    if (pattern == nullptr || geometry_item_count(*pattern) == 0) return -1;
    for (int k = 0; k < geometry_item_count(*pattern); ++k) {
        const PatternItem& it = pattern->items[static_cast<std::size_t>(k)];
        if (it.w1_high == 0.0f && it.w1_low == 0.0f) return 1;
    }
    return 2;
}

int pattern_item_at_pointer(const SpectrumHeader* header, const Region* region, const GrRect* rect, int x, int y,
                            const Pattern* pattern) {
    if (header == nullptr || region == nullptr || rect == nullptr || pattern == nullptr) return -1;
    float px = 1.0f, py = 1.0f;
    window_scale_factors(region, rect, &px, &py);
    // Pixels from the window's edge are divided by the pixels per point: with first_col 100 and px
    // 2, a pointer 50 pixels in is at column 125.
    const double col = region->first_col + static_cast<double>(x - rect->x) / px;
    const double row = region->first_row + static_cast<double>(y - rect->y) / py;
    const bool one_d = geometry_one_dimensional(header);
    const int col_axis = pattern_column_axis(header);
    int best = -1;
    double best_score = std::numeric_limits<double>::infinity();
    for (int k = 0; k < geometry_item_count(*pattern); ++k) {
        const PatternItem& it = pattern->items[static_cast<std::size_t>(k)];
        const double c1 = nearest_point(header, col_axis, it.w2_high);
        const double c2 = nearest_point(header, col_axis, it.w2_low);
        if (!(c1 <= col && col <= c2)) continue;
        // For one pointer position the score grows with the box's size, so the tighter of two
        // overlapping boxes wins: at column 100, widths of 10 and 40 score 105 squared and 120
        // squared.
        double score = (col + (c2 - c1) / 2.0) * (col + (c2 - c1) / 2.0);
        if (!one_d) {
            const double r1 = nearest_point(header, 1, it.w1_high);
            const double r2 = nearest_point(header, 1, it.w1_low);
            if (!(r1 <= row && row <= r2)) continue;
            score *= (row + (r2 - r1) / 2.0) * (row + (r2 - r1) / 2.0);
        }
        // Only a strictly smaller score replaces the best, so on a tie the item with the lower
        // index stays.
        if (best < 0 || score < best_score) {
            best = k;
            best_score = score;
        }
    }
    return best;
}
