/*
 * Picks peaks from spectra, counts how many spectra show a peak at about the same place, and turns
 * peak lists into boxes and patterns in ppm. One path runs from auto_pattern_from_spectrum through
 * picking, counting, clustering and widening to a Pattern; the other merges one spectrum after
 * another into a counting list held by the caller, or lowers its counts again. Peaks lie between a
 * start and an end guard, so loops run from 1 to count - 2. Boxes belong to peaks by entry index
 * alone, so a step that moves entries must move their boxes too or run before boxes exist. Ppm
 * falls as the point index grows.
 */
#include "patterns/combichem_peaks.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/noise.h"
#include "patterns/list_lib.h"
#include "patterns/pattern.h"
#include "patterns/pattern_geometry.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"
#include "vuvod/vuvod_lib.h"

namespace {

// A dim_code other than 2 takes the 1D path throughout.
bool two_dimensional(const SpectrumHeader* h) { return h->dim_code == 2; }

// ppm per point of axis index k (0 first, 1 second); 0 without points.
double ppp(const SpectrumHeader* h, int k) { return h->SI[k] > 0 ? static_cast<double>(h->width[k]) / h->SI[k] : 0.0; }

// The axis index that stands for the second axis: on a 1D data set the
// only axis unless its second words are filled.
int second_index(const SpectrumHeader* h) { return two_dimensional(h) || h->SI[1] > 0 ? 1 : 0; }

// Truncates toward zero, so a distance below one point becomes 0; 0.05 ppm at 0.02 ppm per point
// gives 2. A step of 0, from an axis without points, gives 0 instead of a division by zero.
int points_of(double ppm, double step) { return step > 0.0 ? static_cast<int>(ppm / step) : 0; }

// Entry i becomes the last one, so the caller has to set its count to i + 1. The value column is 0
// because a guard is no peak.
void write_end_guard(ColumnPeakList* list, int i) {
    list->at(0, i) = kPlistGuard;
    list->at(1, i) = kPlistGuard;
    list->at(2, i) = 0;
}

// Entry 0 carries the negated position of the end guard, so that peak positions fall between the
// two.
void write_start_guard(ColumnPeakList* list) {
    list->at(0, 0) = -kPlistGuard;
    list->at(1, 0) = -kPlistGuard;
    list->at(2, 0) = 0;
}

// Closes the data descriptor on every way out of auto_peak_pick, including the early returns; a
// negative descriptor was never opened and is left alone.
struct DataFdCloser {
    int fd;
    ~DataFdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// The threshold is the only key: nothing here ties the entries to a spectrum, so a cache must stay
// with one data set. A fresh cache has threshold -1, which no pick can ask for, and the size test
// keeps cache_to_list from reading past the entries.
bool cache_holds(const PeakCache* cache, int threshold) {
    return cache != nullptr && cache->count >= 2 && cache->threshold == threshold &&
           cache->entries.size() >= 3 * static_cast<std::size_t>(cache->count);
}

// The cache stores entries row by row (first, second, value) while the list is addressed by
// column, hence the index 3 * i + c; entry 2 starts at element 6. Guards are copied along with the
// peaks.
void cache_to_list(const PeakCache& cache, ColumnPeakList* list, int* count) {
    for (int i = 0; i < cache.count; ++i)
        for (int c = 0; c < 3; ++c) list->at(c, i) = cache.entries[3 * static_cast<std::size_t>(i) + c];
    *count = cache.count;
}

// Replaces whatever the cache held, so it remembers just the latest pick and its threshold.
void list_to_cache(const ColumnPeakList* list, int count, int threshold, PeakCache* cache) {
    cache->entries.resize(3 * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) cache->entries[3 * static_cast<std::size_t>(i) + c] = list->at(c, i);
    cache->count = count;
    cache->threshold = threshold;
}

// Picks asked of a cache and those it answered, since the last reset.
long g_cache_lookups = 0;
long g_cache_hits = 0;

// Columns lie stride elements apart, so element (c, i) is at c * stride + i. An index at or past
// the stride would land in the next column, so such a box is dropped silently; a null box list
// means the caller wants no boxes.
void put_box(std::int32_t* boxes, int stride, int i, const int box[4]) {
    if (boxes == nullptr || i < 0 || i >= stride) return;
    for (int c = 0; c < 4; ++c) boxes[c * static_cast<std::size_t>(stride) + i] = box[c];
}

}  // namespace

// The noise value computed from the noise area with the factor f becomes the integer threshold,
// which then selects either the cached entries or a new pick. The data file is opened and the
// noise measured even on a cache hit, because the threshold has to be known before the cache can
// be asked; a hit saves only the picking.
int auto_peak_pick(SpectrumHeader* header, ColumnPeakList* list, int* count, int level, const double* factor,
                   PeakCache* cache, float noise_left, float noise_right, float noise_bottom, float noise_top) {
    if (header == nullptr || list == nullptr || count == nullptr) return -1;
    char text[256 + kFbPathSize];
    DataFdCloser data{io_open_2d_data(header)};
    if (data.fd < 0) {
        std::snprintf(text, sizeof text, "Can't open %s for auto peak picking", header->path);
        msg_info(text);
        return -1;
    }
    double f = factor != nullptr ? *factor : 15.0;
    // Levels 1 and 2 override the caller's factor; pick_for_counting steps through them while a
    // spectrum yields no peaks.
    if (level == 1) f = 10.0;
    if (level == 2) f = 2.5;
    const double noise =
        data_region_noise(header, noise_bottom, noise_top, noise_left, noise_right, 0, f, data.fd, 0);
    // A value that is not positive, NaN included, becomes threshold 0, and a large one is capped
    // at the int maximum because converting a double beyond that range is undefined. The result is
    // therefore never negative, which leaves -1 free for failure.
    const int threshold = noise > 0.0 ? static_cast<int>(std::min(noise, 2147483647.0)) : 0;
    if (cache != nullptr) ++g_cache_lookups;
    if (cache_holds(cache, threshold)) {
        ++g_cache_hits;
        cache_to_list(*cache, list, count);
        return threshold;
    }
    // The cache is emptied before picking, so a failed pick cannot leave entries of an earlier
    // threshold behind.
    if (cache != nullptr) *cache = PeakCache{};
    if (pick_peaks_from_data(nullptr, header, list, count, threshold, 0, data.fd, kPickPositive, 0, 0) != 0) {
        std::snprintf(text, sizeof text, "peak picking of %s failed", header->path);
        msg_info(text);
        return -1;
    }
    // The sort takes pointers to the first and the last entry, both included, and the column
    // stride; a count below 2 has no pair of guards and is left alone. Sorting before caching
    // means a later hit returns the same order.
    if (*count >= 2) plist_sort(list->column(0), list->column(0) + (*count - 1), kPlistLength);
    if (cache != nullptr) list_to_cache(list, *count, threshold, cache);
    return threshold;
}

void peak_cache_counts(long* lookups, long* hits) {
    if (lookups) *lookups = g_cache_lookups;
    if (hits) *hits = g_cache_hits;
}

void peak_cache_counts_reset(void) { g_cache_lookups = g_cache_hits = 0; }

// The differences are integers, so a distance below 1 means equality on both axes.
int peak_list_has_position(const ColumnPeakList* list, int count, int first, int second) {
    for (int i = 1; i <= count - 2; ++i)
        if (std::abs(list->at(0, i) - first) < 1 && std::abs(list->at(1, i) - second) < 1) return 1;
    return 0;
}

// A peak exactly at the tolerance still counts as near: with tolerance 2, index 102 is near 100
// and 103 is not. Guards are never marked, and a null marks array leaves only the yes or no
// answer.
int peak_list_mark_near(const ColumnPeakList* list, int count, int first, int second, const int tolerance[2],
                        std::uint8_t* marks) {
    int any = 0;
    for (int i = 0; i < count; ++i) {
        const bool near = i >= 1 && i <= count - 2 && std::abs(list->at(0, i) - first) <= tolerance[0] &&
                          std::abs(list->at(1, i) - second) <= tolerance[1];
        if (marks != nullptr) marks[i] = near ? 1 : 0;
        any |= near ? 1 : 0;
    }
    return any;
}

// Works in two passes: the first raises existing counts and works out a value for each new peak,
// the second appends. Keeping them apart means the peaks of one call are never matched against
// each other, so one spectrum cannot raise a count by more than one.
int peak_list_count_add(ColumnPeakList* counting, const ColumnPeakList* added, int* counting_count, int added_count,
                        const int tolerance[2], std::int32_t* boxes_out, const std::int32_t* boxes_in, int stride) {
    if (counting == nullptr || added == nullptr || counting_count == nullptr) return -1;
    // A count below 2 is taken as an empty list with both guards; its end guard is written at the
    // bottom, after the new entries.
    const int before = std::max(*counting_count, 2);
    if (*counting_count < 2) write_start_guard(counting);
    // Marks against the counting list as it was before this call.
    std::vector<std::uint8_t> counted(static_cast<std::size_t>(before), 0);
    std::vector<std::uint8_t> near(static_cast<std::size_t>(before), 0);
    std::vector<std::int32_t> value(static_cast<std::size_t>(std::max(added_count, 0)), 0);
    for (int j = 1; j <= added_count - 2; ++j) {
        const int a = added->at(0, j), b = added->at(1, j);
        const int any = peak_list_mark_near(counting, before, a, b, tolerance, near.data());
        // An existing entry near several new peaks is raised only for the first of them, which
        // counted records across the whole call.
        for (int i = 1; i <= before - 2; ++i)
            if (near[static_cast<std::size_t>(i)] && !counted[static_cast<std::size_t>(i)]) {
                counting->at(2, i) += 1;
                counted[static_cast<std::size_t>(i)] = 1;
            }
        // A peak at an exactly known position gets 0 and is not appended, as the loop above has
        // already counted it. Otherwise it starts at 1, or 2 with a near neighbour. With (100,
        // 200) at count 1 and tolerance 2, adding (101, 200) raises the old entry to 2 and appends
        // the new one with 2; the neighbour's own count is not carried over.
        value[static_cast<std::size_t>(j)] = peak_list_has_position(counting, before, a, b) ? 0 : 1 + any;
    }
    // The new positions take the end guard's place and follow it.
    int at = before - 1;
    int result = 0;
    for (int j = 1; j <= added_count - 2; ++j) {
        if (value[static_cast<std::size_t>(j)] == 0) continue;
        // The last slot is reserved for the end guard, so appending stops one entry early and the
        // list stays well formed even when it is full.
        if (at >= kPlistLength - 1) {
            result = -1;
            break;
        }
        counting->at(0, at) = added->at(0, j);
        counting->at(1, at) = added->at(1, j);
        counting->at(2, at) = value[static_cast<std::size_t>(j)];
        if (boxes_out != nullptr && boxes_in != nullptr && j < stride && at < stride)
            for (int c = 0; c < 4; ++c)
                boxes_out[c * static_cast<std::size_t>(stride) + at] = boxes_in[c * static_cast<std::size_t>(stride) + j];
        ++at;
    }
    write_end_guard(counting, at);
    *counting_count = at + 1;
    return result;
}

// The centre is the mean of the members weighted by their values: positions 10 and 14 with values
// 3 and 1 give (30 + 14) / 4 = 11. The box holds the outermost member positions, both ends
// included. At least one member must be readable, since entry 0 is read even when n is 0 or less.
void cluster_centre_and_box(const std::int32_t* members, int n, int centre[2], int box[4]) {
    const auto col = [members](int c, int i) { return members[c * static_cast<std::size_t>(kPlistLength) + i]; };
    if (n <= 1) {
        centre[0] = col(0, 0);
        centre[1] = col(1, 0);
        box[0] = box[1] = centre[0];
        box[2] = box[3] = centre[1];
        return;
    }
    box[0] = box[1] = col(0, 0);
    box[2] = box[3] = col(1, 0);
    double sum = 0.0;
    bool zero = false;
    for (int i = 0; i < n; ++i) {
        box[0] = std::min(box[0], col(0, i));
        box[1] = std::max(box[1], col(0, i));
        box[2] = std::min(box[2], col(1, i));
        box[3] = std::max(box[3], col(1, i));
        sum += col(2, i);
        zero |= col(2, i) == 0;
    }
    // A zero sum would divide by zero and a member of value 0 would have no say in the centre, so
    // either case falls back to the plain mean.
    const bool weighted = sum != 0.0 && !zero;
    double c0 = 0.0, c1 = 0.0;
    for (int i = 0; i < n; ++i) {
        const double w = weighted ? col(2, i) : 1.0;
        c0 += w * col(0, i);
        c1 += w * col(1, i);
    }
    const double total = weighted ? sum : n;
    centre[0] = static_cast<int>(c0 / total);
    centre[1] = static_cast<int>(c1 / total);
}

// Rewrites the list in place with cluster centres as positions and the cluster's value as value,
// while box i is stored for the new entry i. A null box list is accepted when only the centres
// matter.
int peak_list_cluster_boxes(const SpectrumHeader* header, ColumnPeakList* list, int* count, std::int32_t* boxes,
                            int stride, const int distance[2]) {
    if (header == nullptr || list == nullptr || count == nullptr) return -1;
    // With no distance on either axis each peak is its own cluster: the list stays unchanged and
    // each box shrinks to a single point.
    if (distance[0] == 0 && distance[1] == 0) {
        for (int i = 1; i <= *count - 2; ++i) {
            const int box[4] = {list->at(0, i), list->at(0, i), list->at(1, i), list->at(1, i)};
            put_box(boxes, stride, i, box);
        }
        return 0;
    }
    // The distances reach the clustering through header fields, so they are set on a copy and the
    // caller's header keeps its own.
    SpectrumHeader settings = *header;
    settings.D2 = distance[0];
    settings.D3 = distance[1];
    settings.D10 = 50;
    settings.D11 = 0.01f;
    settings.D4 = 3;
    std::unique_ptr<ColumnPeakList> work, clusters;
    try {
        // Clustering gets its own copy of the peaks, so the caller's list is still intact if it
        // fails.
        work = std::make_unique<ColumnPeakList>(*list);
        clusters = std::make_unique<ColumnPeakList>();
    } catch (const std::bad_alloc&) {
        msg_info("out of memory");
        return -1;
    }
    int cn = 0;
    if (clist_build_clusters(&settings, work.get(), *count, clusters.get(), &cn, 0) != 0) return -1;
    // The list again from entry 1: one entry per cluster.
    int out = 1;
    // A cluster is a head entry followed by its members: the head has a negative first column, the
    // member count in the second and the cluster's value in the third. A head at 1 with 3 members
    // puts the next head at 5. An entry that is no head, or members that would run into the last
    // entry, end the walk.
    for (int h = 1; h < cn - 1;) {
        const int members = clusters->at(1, h);
        if (clusters->at(0, h) >= 0 || members < 1 || h + members >= cn) break;
        int centre[2] = {0, 0}, box[4] = {0, 0, 0, 0};
        cluster_centre_and_box(clusters->column(0) + h + 1, members, centre, box);
        list->at(0, out) = centre[0];
        list->at(1, out) = centre[1];
        list->at(2, out) = clusters->at(2, h);
        put_box(boxes, stride, out, box);
        ++out;
        h += members + 1;
    }
    write_start_guard(list);
    write_end_guard(list, out);
    *count = out + 1;
    return 0;
}

namespace {

// A 1D spectrum: the region by the only axis's index (column 0) and the
// first sizes over that axis; the absent axis keeps its box columns.
void widen_1d(const SpectrumHeader* header, float aromatic, float aliphatic, std::int32_t* boxes, int stride,
              const ColumnPeakList* list, int count) {
    const double step = ppp(header, 0);
    const int aro = step > 0.0 ? static_cast<int>(aromatic * 0.5 / step) : 0;
    const int ali = step > 0.0 ? static_cast<int>(aliphatic * 0.5 / step) : 0;
    // The point index of 5.5 ppm: with a low edge of 2, a width of 8 and 1024 points, (10 - 5.5) /
    // (1 / 128) = 576. Peaks from index 576 on lie at or below 5.5 ppm and take the aliphatic
    // size.
    const int threshold = points_of(static_cast<double>(header->low_edge[0]) + header->width[0] - 5.5, step);
    const int limit = std::max(header->SI[0], 1);
    for (int i = 1; i <= count - 2 && i < stride; ++i) {
        const int h = list->at(0, i) >= threshold ? ali : aro;
        std::int32_t& low = boxes[i];
        std::int32_t& high = boxes[static_cast<std::size_t>(stride) + i];
        // Each side grows by half the size and stops at point 1 or the last point. With 4 points
        // of half size, a box 600 to 600 becomes 596 to 604.
        low = std::max(low - h, 1);
        high = std::min(high + h, limit);
    }
}

}  // namespace

// The peak's own position, not its box, picks the region, so list and boxes must still have the
// same entry order. The boxes change in place, and a second call would widen them again.
void boxes_widen(const SpectrumHeader* header, float aromatic_1, float aromatic_2, float aliphatic_1,
                 float aliphatic_2, std::int32_t* boxes, int stride, const ColumnPeakList* list, int count) {
    if (header == nullptr || boxes == nullptr || list == nullptr) return;
    if (!two_dimensional(header)) {
        widen_1d(header, aromatic_1, aliphatic_1, boxes, stride, list, count);
        return;
    }
    const int k2 = second_index(header);
    const double p1 = ppp(header, 0), p2 = ppp(header, k2);
    const auto half = [](float size, double step) { return step > 0.0 ? static_cast<int>(size * 0.5 / step) : 0; };
    const int aro[2] = {half(aromatic_1, p1), half(aromatic_2, p2)};
    const int ali[2] = {half(aliphatic_1, p1), half(aliphatic_2, p2)};
    const double high_2 = static_cast<double>(header->low_edge[k2]) + header->width[k2];
    const int threshold = points_of(high_2 - 5.5, p2);
    const int limit[2] = {std::max(header->SI[0], 1), std::max(header->SI[k2], 1)};
    const auto at = [boxes, stride](int c, int i) -> std::int32_t& {
        return boxes[c * static_cast<std::size_t>(stride) + i];
    };
    for (int i = 1; i <= count - 2 && i < stride; ++i) {
        // Only the second axis decides the region, but the choice sets the sizes on both axes.
        const int* h = list->at(1, i) >= threshold ? ali : aro;
        for (int axis = 0; axis < 2; ++axis) {
            at(2 * axis, i) = std::max(at(2 * axis, i) - h[axis], 1);
            at(2 * axis + 1, i) = std::min(at(2 * axis + 1, i) + h[axis], limit[axis]);
        }
    }
}

// Peak entry k + 1 becomes item k, because entry 0 is the start guard. The same guard leaves at
// most stride - 1 entries with a box, which bounds the number of items beside kCombichemMaxItems.
Pattern* combichem_pattern_from_boxes(const SpectrumHeader* header, const ColumnPeakList* list, int count,
                                      const std::int32_t* boxes, int stride, const char* name,
                                      const char* description) {
    const int n = list != nullptr ? count - 2 : 0;
    if (n < 0 || header == nullptr) return nullptr;
    const int kept = std::min({n, kCombichemMaxItems, stride > 0 ? stride - 1 : 0});
    Pattern templ{};
    std::snprintf(templ.name, sizeof templ.name, "%s", name != nullptr ? name : "");
    std::snprintf(templ.description, sizeof templ.description, "%s", description != nullptr ? description : "");
    std::snprintf(templ.author, sizeof templ.author, "%s", user_name() != nullptr ? user_name() : "");
    templ.dim = 2;
    templ.count = kept;
    Pattern* p = pattern_new(&templ);
    if (p == nullptr) return nullptr;
    const auto box = [boxes, stride](int c, int i) { return boxes[c * static_cast<std::size_t>(stride) + i]; };
    for (int k = 0; k < kept; ++k) {
        const int i = k + 1;
        PatternItem& it = p->items[static_cast<std::size_t>(k)];
        it = PatternItem{};
        if (two_dimensional(header)) {
            // The low index column fills the high ppm edge and the high index column the low edge,
            // since ppm falls along the axis. The first axis becomes w1 and the second w2.
            it.w1_high = static_cast<float>(pattern_ppm_of_point(header, 1, box(0, i)));
            it.w1_low = static_cast<float>(pattern_ppm_of_point(header, 1, box(1, i)));
            it.w2_high = static_cast<float>(pattern_ppm_of_point(header, 2, box(2, i)));
            it.w2_low = static_cast<float>(pattern_ppm_of_point(header, 2, box(3, i)));
        } else {
            // In 1D the only axis becomes w2, and w1 gets a fixed range because the spectrum has
            // no second dimension to supply one.
            it.w2_high = static_cast<float>(pattern_ppm_of_point(header, 1, box(0, i)));
            it.w2_low = static_cast<float>(pattern_ppm_of_point(header, 1, box(1, i)));
            it.w1_high = 1.0f;
            it.w1_low = 0.5f;
        }
        it.value = static_cast<float>(list->at(2, i));
    }
    if (n > kept) msg_info("upper limit of pattern items (512) reached");
    p->count = kept;
    p->modified = 1;
    return p;
}

Pattern* auto_pattern_from_spectrum(SpectrumHeader* header) {
    if (header == nullptr) return nullptr;
    const bool two_d = two_dimensional(header);
    const int k2 = second_index(header);
    const double p1 = ppp(header, 0), p2 = ppp(header, k2);
    // Settings from the axes: cluster distance 5 and box size 8 points.
    const float distance_1 = static_cast<float>(5.0 * (two_d ? p1 : p2));
    const float distance_2 = static_cast<float>(5.0 * p2);
    const float size_1 = static_cast<float>(8.0 * (two_d ? p1 : p2));
    const float size_2 = static_cast<float>(8.0 * p2);
    const double low_2 = header->low_edge[k2];
    const double high_1 = static_cast<double>(header->low_edge[0]) + header->width[0];
    // The noise area is the corner covering 40 points at the low ppm end of the second axis and 40
    // at the high ppm end of the first.
    const auto noise_left = static_cast<float>(low_2 + 40.0 * p2);
    const auto noise_right = static_cast<float>(low_2);
    const auto noise_bottom = static_cast<float>(high_1);
    const auto noise_top = static_cast<float>(high_1 - 40.0 * p1);

    std::unique_ptr<ColumnPeakList> peaks;
    try {
        peaks = std::make_unique<ColumnPeakList>();
    } catch (const std::bad_alloc&) {
        msg_info("out of memory");
        return nullptr;
    }
    write_start_guard(peaks.get());
    write_end_guard(peaks.get(), 1);
    int n = 2;
    const double factor = 3.5;
    // Only a negative result is a failure; a threshold of 0 is valid. There is no retry at other
    // levels here, so a spectrum without peaks ends in a null pattern.
    if (auto_peak_pick(header, peaks.get(), &n, 0, &factor, nullptr, noise_left, noise_right, noise_bottom,
                       noise_top) < 0)
        return nullptr;
    // Turned back into points for the clustering; the second distance is 0 in 1D, where column 0
    // alone holds the position.
    const int distance[2] = {points_of(distance_1, p1), two_d ? points_of(distance_2, p2) : 0};
    char name[kVuvodPathSize] = "";
    spectrum_short_name(header->path, name);
    name[kPatternTextSize - 1] = '\0';
    return combichem_pattern_from_peaks(header, peaks.get(), n, distance, size_1, size_2, name);
}

Pattern* combichem_pattern_from_peaks(const SpectrumHeader* header, const ColumnPeakList* peaks, int n,
                                      const int distance[2], float size_1, float size_2, const char* name) {
    if (header == nullptr || peaks == nullptr) return nullptr;
    std::unique_ptr<ColumnPeakList> counting;
    std::unique_ptr<BoxList> boxes;
    try {
        counting = std::make_unique<ColumnPeakList>();
        boxes = std::make_unique<BoxList>();
    } catch (const std::bad_alloc&) {
        msg_info("out of memory");
        return nullptr;
    }
    write_start_guard(counting.get());
    write_end_guard(counting.get(), 1);
    int cn = 2;
    // The counting list starts empty, so no peak finds a neighbour and each one is appended with
    // value 1. The picked intensities are thereby replaced by counts before clustering.
    peak_list_count_add(counting.get(), peaks, &cn, n, distance, nullptr, nullptr, kBoxStride);
    // Sorting has to come before clustering, since boxes are created there and a later sort would
    // part them from their peaks.
    plist_sort(counting->column(0), counting->column(0) + (cn - 1), kPlistLength);
    if (peak_list_cluster_boxes(header, counting.get(), &cn, boxes->columns(), boxes->stride, distance) != 0)
        return nullptr;
    boxes_widen(header, size_1, size_2, size_1, size_2, boxes->columns(), boxes->stride, counting.get(), cn);
    if (cn - 2 < 1) return nullptr;
    return combichem_pattern_from_boxes(header, counting.get(), cn, boxes->columns(), boxes->stride, name, name);
}

// --- counting down, exclusions, keeping counted peaks ------------------------------------------

void peak_list_count_subtract(ColumnPeakList* counting, const ColumnPeakList* removed, int counting_count,
                              int removed_count, const int tolerance[2]) {
    // A list without both guards has no peaks to lower.
    if (counting == nullptr || removed == nullptr || counting_count < 2) return;
    std::vector<std::uint8_t> lowered(static_cast<std::size_t>(counting_count), 0);
    std::vector<std::uint8_t> near(static_cast<std::size_t>(counting_count), 0);
    for (int j = 1; j <= removed_count - 2; ++j) {
        peak_list_mark_near(counting, counting_count, removed->at(0, j), removed->at(1, j), tolerance, near.data());
        for (int i = 1; i <= counting_count - 2; ++i)
            if (near[static_cast<std::size_t>(i)] && !lowered[static_cast<std::size_t>(i)]) {
                // Counts have no lower limit and entries stay in the list even at 0;
                // peak_list_keep_counted is what removes those below a minimum.
                counting->at(2, i) -= 1;
                lowered[static_cast<std::size_t>(i)] = 1;
            }
    }
}

// Both ends are excluded, so a range from 640 to 768 covers 641 to 767, and a range whose low is
// not below its high covers nothing.
int point_in_ranges(int index, const int* lows, const int* highs, int n) {
    for (int k = 0; k < n; ++k)
        if (index > lows[k] && index < highs[k]) return 1;
    return 0;
}

int point_in_boxes(int first, int second, const int* second_lows, const int* second_highs, const int* first_lows,
                   const int* first_highs, int n) {
    for (int k = 0; k < n; ++k)
        if (second > second_lows[k] && second < second_highs[k] && first > first_lows[k] && first < first_highs[k])
            return 1;
    return 0;
}

namespace {

// The point index of a ppm value on axis k (truncated toward zero).
int point_of_ppm(const SpectrumHeader* h, int k, float ppm) {
    return points_of(static_cast<double>(h->low_edge[k]) + h->width[k] - ppm, ppp(h, k));
}

}  // namespace

// Compacts the list in place: kept never passes i, so an entry is read before its slot can be
// overwritten, and the start guard at 0 is not touched. No boxes are moved, so this has to run
// before boxes are made.
void peak_list_drop_excluded(const SpectrumHeader* header, ColumnPeakList* list, int* count,
                             std::span<const ExclusionBox> boxes) {
    if (header == nullptr || list == nullptr || count == nullptr || boxes.empty() || *count < 2) return;
    const bool two_d = two_dimensional(header);
    const int n = static_cast<int>(boxes.size());
    std::vector<int> lo2(boxes.size()), hi2(boxes.size()), lo1(boxes.size()), hi1(boxes.size());
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        const ExclusionBox& b = boxes[k];
        // Left and bottom are the high ppm edges and become the low indices. With a high edge of
        // 10 ppm and 128 points per ppm, left 5 and right 4 give 640 and 768.
        lo2[k] = point_of_ppm(header, two_d ? 1 : 0, b[0]);
        hi2[k] = point_of_ppm(header, two_d ? 1 : 0, b[1]);
        lo1[k] = point_of_ppm(header, 0, b[2]);
        hi1[k] = point_of_ppm(header, 0, b[3]);
    }
    int kept = 1;
    for (int i = 1; i <= *count - 2; ++i) {
        const int a = list->at(0, i), b = list->at(1, i);
        const bool inside = two_d ? point_in_boxes(a, b, lo2.data(), hi2.data(), lo1.data(), hi1.data(), n) != 0
                                  : point_in_ranges(a, lo2.data(), hi2.data(), n) != 0;
        if (inside) continue;
        for (int c = 0; c < 3; ++c) list->at(c, kept) = list->at(c, i);
        ++kept;
    }
    write_end_guard(list, kept);
    *count = kept + 1;
}

// Uses the same in-place compaction, with the four box columns moved along so that box and peak
// keep a common index.
void peak_list_keep_counted(ColumnPeakList* list, int* count, int minimum, std::int32_t* boxes, int stride) {
    if (list == nullptr || count == nullptr || *count < 2) return;
    int kept = 1;
    for (int i = 1; i <= *count - 2; ++i) {
        if (list->at(2, i) < minimum) continue;
        for (int c = 0; c < 3; ++c) list->at(c, kept) = list->at(c, i);
        if (boxes != nullptr && i < stride)
            for (int c = 0; c < 4; ++c)
                boxes[c * static_cast<std::size_t>(stride) + kept] = boxes[c * static_cast<std::size_t>(stride) + i];
        ++kept;
    }
    write_end_guard(list, kept);
    *count = kept + 1;
}

// --- picking one spectrum into a counting list ---------------------------------------------------

namespace {

// Steps shared by counting and discounting: header, pick with retries,
// exclusions and clustering; the merge tolerances in points.
int pick_for_counting(SpectrumHeader* work, const char* path, ColumnPeakList* pick, int* pick_count,
                      PeakCache* cache, const PeakCountSettings& s, int tolerance[2]) {
    if (work == nullptr || path == nullptr || pick == nullptr || pick_count == nullptr) return -1;
    *work = SpectrumHeader{};
    // The header is cleared first and then filled from the path; the axis data needed for all ppm
    // conversions below comes from it.
    if (fb_read(work, path) != 0) return -1;
    *pick_count = 2;
    // Picks at the caller's factor first and then at levels 1 and 2, ending at the first pick with
    // more than the two guards. A failed pick ends the whole step, while an empty one only leads
    // to the next level.
    for (int level = 0; level < 3; ++level) {
        if (auto_peak_pick(work, pick, pick_count, level, s.noise_factor, cache, s.noise[0], s.noise[1], s.noise[2],
                           s.noise[3]) < 0)
            return -1;
        if (*pick_count > 2) break;
    }
    if (*pick_count < 2) {
        write_start_guard(pick);
        write_end_guard(pick, 1);
        *pick_count = 2;
    }
    // Excluded peaks go before clustering, so they can neither shift a centre nor join a cluster.
    peak_list_drop_excluded(work, pick, pick_count, s.exclusions);
    const bool two_d = two_dimensional(work);
    const int distance[2] = {points_of(s.cluster[0], ppp(work, 0)), two_d ? points_of(s.cluster[1], ppp(work, 1)) : 0};
    if (two_d) {
        tolerance[0] = points_of(s.merge[0], ppp(work, 0));
        tolerance[1] = points_of(s.merge[1], ppp(work, 1));
    } else {
        // In 1D the tolerance comes from the second merge value, while the cluster distance above
        // comes from the first cluster value.
        tolerance[0] = points_of(s.merge[1], ppp(work, 0));
        tolerance[1] = 0;
    }
    // Only the centres are needed for counting, so no boxes are collected; the pick list now holds
    // one entry per cluster.
    return peak_list_cluster_boxes(work, pick, pick_count, nullptr, kBoxStride, distance);
}

}  // namespace

int pick_and_count_peaks(SpectrumHeader* work, const char* path, ColumnPeakList* pick, int* pick_count,
                         PeakCache* cache, const PeakCountSettings& settings, ColumnPeakList* counting,
                         int* counting_count) {
    if (counting == nullptr || counting_count == nullptr) return -1;
    int tolerance[2] = {0, 0};
    if (pick_for_counting(work, path, pick, pick_count, cache, settings, tolerance) != 0) return -1;
    // A full counting list is only a warning, and the result is still 0: the peaks that fitted
    // have been counted and the list is closed by its guard.
    if (peak_list_count_add(counting, pick, counting_count, *pick_count, tolerance, nullptr, nullptr, kBoxStride) != 0)
        std::printf("WARNING: peak list full, remaining peaks of %s dropped\n", path);
    return 0;
}

// Lowers the counts a former pick_and_count_peaks raised, which needs the same settings to find
// the same positions and tolerances. Entries appended back then remain: in the example of 100 and
// 101, both at 2, discounting 101 leaves both at 1.
int pick_and_discount_peaks(SpectrumHeader* work, const char* path, ColumnPeakList* pick, int* pick_count,
                            PeakCache* cache, const PeakCountSettings& settings, ColumnPeakList* counting,
                            int* counting_count) {
    if (counting == nullptr || counting_count == nullptr) return -1;
    int tolerance[2] = {0, 0};
    if (pick_for_counting(work, path, pick, pick_count, cache, settings, tolerance) != 0) return -1;
    peak_list_count_subtract(counting, pick, *counting_count, *pick_count, tolerance);
    return 0;
}
