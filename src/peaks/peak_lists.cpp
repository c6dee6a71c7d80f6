#include "peaks/peak_lists.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "data/fb_lib.h"
#include "data/region.h"
#include "display/window_lib.h"
#include "data/multiplet_records.h"
#include "patterns/tlist_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_report.h"
#include "toolkit/err_lib.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_objects.h"

namespace {

constexpr float kEqualPoints = 0.01f;
constexpr float kNear1dPoints = 20.0f;
constexpr float kAccept1dPoints = 50.0f;
constexpr float kNear2dSquared = 200.0f;
constexpr float kAccept2dSquared = 100.0f;
constexpr int32_t kColumnGuard = 65536;

PeakRecord* first_or_null(std::vector<PeakRecord>& list) { return list.empty() ? nullptr : list.data(); }

// trunc() of a position kept in int range (not finite: 0).
int32_t trunc_position(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// Hoare partition quicksort on w1 with the middle record as pivot; every
// index stays inside lo..hi, whatever the keys (not-a-number included).
void quicksort_w1(std::span<PeakRecord> list, int lo, int hi) {
    while (lo < hi) {
        const float pivot = list[static_cast<std::size_t>(lo + (hi - lo) / 2)].w1;
        int i = lo, j = hi;
        while (i <= j) {
            while (i < hi && list[static_cast<std::size_t>(i)].w1 < pivot) ++i;
            while (j > lo && pivot < list[static_cast<std::size_t>(j)].w1) --j;
            if (i <= j) {
                std::swap(list[static_cast<std::size_t>(i)], list[static_cast<std::size_t>(j)]);
                ++i;
                --j;
            }
        }
        // Recurse into the smaller part, loop over the larger one.
        if (j - lo < hi - i) {
            quicksort_w1(list, lo, j);
            lo = i;
        } else {
            quicksort_w1(list, i, hi);
            hi = j;
        }
    }
}

bool is_1d_peak_kind(ObjectKind kind) {
    return kind == kKind1D || kind == kKindUv1D || kind == kKindChromatogram || kind == kKindMs1D;
}
bool is_2d_peak_kind(ObjectKind kind) { return kind == kKind2D || kind == kKindUv2D || kind == kKindMs2D; }

// One data set's accepted peak and its distance.
struct NearestHit {
    int index = -1;
    float distance = kNoPeakDistance;
};

NearestHit nearest_in_data_set(ViewerObject* object, int i, int x, int y) {
    NearestHit hit;
    const Region* region = object_data_region(object, i);
    const GrRect* rect = object_data_rect(object, i);
    if (region == nullptr || rect == nullptr) return hit;
    const std::span<const PeakRecord> peaks(peak_list(object, i), static_cast<std::size_t>(peak_count(object, i)));
    const ObjectKind kind = object->kind & ~kKindFlag;
    if (is_1d_peak_kind(kind)) {
        hit.index = nearest_peak_1d(region, rect, peaks, x, &hit.distance);
    } else if (is_2d_peak_kind(kind)) {
        hit.index = nearest_peak_2d(region, rect, peaks, x, y, &hit.distance);
    } else if (kind == kKind3D) {
        const int orientation = current_plane(object, i);
        if (orientation < 0 || orientation > 2) return hit;  // the cube, or no plane shown
        hit.index = nearest_peak_in_plane(region, rect, peaks, x, y, orientation, plane_index(object, i),
                                          &hit.distance);
    }
    return hit;
}

}  // namespace

// --- arrays --------------------------------------------------------------------------

PeakRecord* peak_list_alloc(std::vector<PeakRecord>& slot, int n) {
    slot.clear();
    slot.shrink_to_fit();
    if (n <= 0) return nullptr;
    try {
        slot.assign(static_cast<std::size_t>(n), PeakRecord{});
    } catch (const std::bad_alloc&) {
        slot.clear();
    }
    return first_or_null(slot);
}

PeakRecord* peak_list_copy(std::vector<PeakRecord>& slot, std::span<const PeakRecord> source) {
    if (source.data() == slot.data() && source.size() == slot.size()) return first_or_null(slot);
    std::vector<PeakRecord> copy;
    try {
        copy.assign(source.begin(), source.end());
    } catch (const std::bad_alloc&) {
        copy.clear();
    }
    slot = std::move(copy);
    return first_or_null(slot);
}

PeakRecord* peak_list_append(std::vector<PeakRecord>& list, std::span<const PeakRecord> records) {
    try {
        std::vector<PeakRecord> grown;
        grown.reserve(list.size() + records.size());
        grown.insert(grown.end(), list.begin(), list.end());
        grown.insert(grown.end(), records.begin(), records.end());
        list = std::move(grown);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return first_or_null(list);
}

PeakRecord* peak_list_remove(std::vector<PeakRecord>& list, int i) {
    if (i >= 0 && static_cast<std::size_t>(i) < list.size()) list.erase(list.begin() + i);
    if (list.empty()) list.shrink_to_fit();
    return first_or_null(list);
}

PeakRecord* peak_list_compact(std::vector<PeakRecord>& list, std::span<const unsigned char> keep_flags, int kept) {
    std::vector<PeakRecord> result;
    try {
        if (kept > 0) result.reserve(std::min(static_cast<std::size_t>(kept), list.size()));
        for (std::size_t k = 0; k < list.size() && k < keep_flags.size(); ++k) {
            if (result.size() >= static_cast<std::size_t>(std::max(kept, 0))) break;
            if (keep_flags[k] != 0) result.push_back(list[k]);
        }
    } catch (const std::bad_alloc&) {
        result.clear();
    }
    list = std::move(result);
    return first_or_null(list);
}

void peak_list_sort_w1(std::span<PeakRecord> list, int first, int last) {
    if (list.empty()) return;
    first = std::max(first, 0);
    last = std::min(last, static_cast<int>(list.size()) - 1);
    if (first < last) quicksort_w1(list, first, last);
}

void set_peak_type(PeakRecord* peak, int type) {
    if (peak != nullptr) peak->type = type;
}
void set_peak_intensity(PeakRecord* peak, int32_t value) {
    if (peak != nullptr) peak->intensity = value;
}
void set_peak_volume(PeakRecord* peak, double volume) {
    if (peak != nullptr) peak->volume = volume;
}

PeakRecord* undo_swap_peak_list(ViewerObject* object, int i, int save) {
    std::vector<PeakRecord>* list = peak_list_ref(object, i);
    if (list == nullptr) return nullptr;
    if (save != 0) {
        if (list->empty()) return nullptr;
        try {
            set_undo_peak_list(object, i, std::vector<PeakRecord>(*list));
        } catch (const std::bad_alloc&) {
            msg_info("Internal error while making copy of peak list\n'undo' will not work properly !");
            return nullptr;
        }
        return undo_peak_list(object, i);
    }
    const PeakRecord* undo = undo_peak_list(object, i);
    const int undo_count = undo_peak_count(object, i);
    if (undo == nullptr || undo_count <= 0) {
        set_peak_list(object, i, {});
        return nullptr;
    }
    try {
        set_peak_list(object, i, std::vector<PeakRecord>(undo, undo + undo_count));
    } catch (const std::bad_alloc&) {
        set_peak_list(object, i, {});
        return nullptr;
    }
    return peak_list(object, i);
}

// --- tests ----------------------------------------------------------------------------

int peaks_equal(const PeakRecord& a, const PeakRecord& b, const float* tolerance) {
    const float t1 = tolerance != nullptr ? tolerance[0] : kEqualPoints;
    const float t2 = tolerance != nullptr ? tolerance[1] : kEqualPoints;
    const float t3 = tolerance != nullptr ? tolerance[2] : kEqualPoints;
    return (std::fabs(a.w1 - b.w1) < t1 && std::fabs(a.w2 - b.w2) < t2 && std::fabs(a.w3 - b.w3) < t3) ? 1 : 0;
}

int peak_inside_range(const Region* region, const PeakRecord* peak) {
    if (region == nullptr || peak == nullptr) return 0;
    const int32_t c = trunc_position(peak->w2);
    return (region->first_col < c && c < region->last_col) ? 1 : 0;
}

int peak_inside_region_2d(const Region* region, const PeakRecord* peak) {
    if (region == nullptr || peak == nullptr) return 0;
    const int32_t r = trunc_position(peak->w1);
    return (region->first_row < r && r < region->last_row && peak_inside_range(region, peak)) ? 1 : 0;
}

int peak_in_plane_region(const Region* region, const PeakRecord* peak, float* out_a, float* out_b, int plane,
                         int orientation) {
    if (peak == nullptr) return 0;
    float a = peak->w1, b = peak->w2, axis = peak->w3;
    if (orientation == 1) {
        b = peak->w3;
        axis = peak->w2;
    } else if (orientation == 2) {
        a = peak->w2;
        b = peak->w3;
        axis = peak->w1;
    }
    if (region != nullptr) {
        if (trunc_position(axis) != plane) return 0;
        const int32_t r = trunc_position(a), c = trunc_position(b);
        if (!(region->first_row < r && r < region->last_row && region->first_col < c && c < region->last_col))
            return 0;
    }
    if (out_a != nullptr) *out_a = a;
    if (out_b != nullptr) *out_b = b;
    return 1;
}

int peak_region_inside(const Region* region, const Multiplet* multiplet) {
    if (region == nullptr || multiplet == nullptr || multiplet->s == nullptr || multiplet->s->empty()) return 0;
    const int32_t first = trunc_position(multiplet->s->front());
    const int32_t last = trunc_position(multiplet->s->back());
    auto inside = [region](int32_t c) { return region->first_col <= c && c <= region->last_col; };
    return (inside(first) && inside(last)) ? 1 : 0;
}

int object_has_peak_list(const ViewerObject* object) {
    if (object == nullptr) return 0;
    for (int i = 0; i < object->data_set_count && i < kMaxDataSets; ++i) {
        if (peak_count(object, i) > 0) return 1;
    }
    return 0;
}

// --- conversions ----------------------------------------------------------------------

int clist_to_peaks(std::span<const int32_t> clist, int n, int stride, std::span<PeakRecord> records, int swap) {
    if (n < 0 || stride < n + 1 || clist.size() < 3 * static_cast<std::size_t>(stride) ||
        records.size() < static_cast<std::size_t>(n))
        return -1;
    const std::size_t s = static_cast<std::size_t>(stride);
    for (int k = 0; k < n; ++k) {
        const std::size_t e = static_cast<std::size_t>(k) + 1;
        PeakRecord& p = records[static_cast<std::size_t>(k)];
        const float c0 = static_cast<float>(clist[e]);
        const float c1 = static_cast<float>(clist[s + e]);
        p.w1 = swap ? c1 : c0;
        p.w2 = swap ? c0 : c1;
        p.w3 = 0.0f;
        p.intensity = clist[2 * s + e];
        p.volume = p.idistance = p.vdistance = 0.0;
        p.quality = 0.0f;
        p.reserved = 0;
        p.name[0] = '\0';
    }
    return n;
}

int peaks_to_clist(std::span<const PeakRecord> records, std::span<int32_t> clist, int stride) {
    if (stride < 2 || clist.size() < 3 * static_cast<std::size_t>(stride)) return -1;
    const std::size_t s = static_cast<std::size_t>(stride);
    int n = static_cast<int>(std::min<std::size_t>(records.size(), 0x7fffffff));
    if (n > stride - 2) {
        msg_info(kPeakListTooLargeForColumns);
        n = stride - 2;
    }
    clist[0] = -kColumnGuard;
    clist[s] = -kColumnGuard;
    for (int k = 0; k < n; ++k) {
        const PeakRecord& p = records[static_cast<std::size_t>(k)];
        const std::size_t e = static_cast<std::size_t>(k) + 1;
        clist[e] = trunc_position(p.w1 + 0.5);
        clist[s + e] = trunc_position(p.w2 + 0.5);
        clist[2 * s + e] = trunc_position(p.intensity);
    }
    const std::size_t end = static_cast<std::size_t>(n) + 1;
    clist[end] = clist[s + end] = clist[2 * s + end] = kColumnGuard;
    clist[2 * s] = n + 2;
    return n;
}

int peaks_to_hlist(const PeakRecord* records, HypothesisEntry* hlist, int n) {
    if (hlist == nullptr || n < 0 || (records == nullptr && n > 0)) return -1;
    const int count = std::min(n, kStoredPeakListMax);
    hlist[0] = HypothesisEntry{};
    hlist[0].number = count;
    for (int k = 1; k <= count; ++k) {
        const PeakRecord& p = records[k - 1];
        HypothesisEntry& h = hlist[k];
        h = HypothesisEntry{};
        h.number = k;
        h.value = 1.0f;
        h.w1 = p.w1;
        h.w2 = p.w2;
        h.w3 = p.w3;
        copy_clean_text(h.name, p.name, sizeof h.name, sizeof p.name);
    }
    return count;
}

int hlist_to_peaks(PeakRecord* records, const HypothesisEntry* hlist) {
    if (records == nullptr || hlist == nullptr) return -1;
    const int count = std::clamp(hlist[0].number, 0, kStoredPeakListMax);
    for (int k = 1; k <= count; ++k) {
        PeakRecord& p = records[k - 1];
        p.w1 = hlist[k].w1;
        p.w2 = hlist[k].w2;
        p.w3 = hlist[k].w3;
        copy_clean_text(p.name, hlist[k].name, sizeof p.name, sizeof hlist[k].name);
    }
    return count;
}

int user_peaks_to_peaks(PeakRecord* records, const UserPeak* userpeaks) {
    if (records == nullptr || userpeaks == nullptr) return -1;
    const int count = std::clamp<int>(userpeaks[0].number, 0, kStoredPeakListMax);
    const bool with_volumes = userpeaks[0].kind == 4;
    for (int k = 1; k <= count; ++k) {
        PeakRecord& p = records[k - 1];
        p.w1 = userpeaks[k].w1;
        p.w2 = userpeaks[k].w2;
        copy_clean_text(p.name, userpeaks[k].name, sizeof p.name, sizeof userpeaks[k].name);
        if (with_volumes) p.volume = userpeaks[k].value2;
    }
    return count;
}

int apply_vlist(SpectrumHeader* header, std::span<PeakRecord> records, std::span<const VolumeRecord> vlist) {
    if (header == nullptr || vlist.empty()) return 0;
    const std::size_t count =
        std::min({static_cast<std::size_t>(std::max<int>(vlist[0].count, 0)), vlist.size() - 1, records.size()});
    const bool with_intensity = header->dim_code == 1 || header->dim_code == 2;
    const bool rescale = vlist[0].mark != 2;
    const double scale = rescale ? fb_intensity_scale(header) : 1.0;
    for (std::size_t k = 0; k < count; ++k) {
        const VolumeRecord& v = vlist[k + 1];
        PeakRecord& p = records[k];
        if (with_intensity) p.intensity = v.intensity;
        p.volume = rescale ? v.volume * scale : v.volume;
        p.idistance = v.fit1;
        p.vdistance = v.fit2;
    }
    if (rescale) peak_report("volumes re-scaled\n");
    return static_cast<int>(count);
}

void ms_relative_intensities(ViewerObject* object, int i) {
    if (object == nullptr || (object->kind & ~kKindFlag) != kKindMs1D) return;
    std::vector<PeakRecord>* list = peak_list_ref(object, i);
    if (list == nullptr || list->empty()) return;
    double largest = (*list)[0].intensity;
    for (const PeakRecord& p : *list) largest = std::max(largest, p.intensity);
    if (largest == 0.0 || !std::isfinite(largest)) return;  // no scale to relate to
    for (PeakRecord& p : *list) p.volume = 100.0 * p.intensity / largest;
}

// --- the peak under the pointer ----------------------------------------------------

int nearest_peak_1d(const Region* region, const GrRect* rect, std::span<const PeakRecord> peaks, int x,
                    float* distance) {
    if (distance != nullptr) *distance = kNoPeakDistance;
    if (region == nullptr || rect == nullptr || region->last_col == region->first_col) return -1;
    const float per_point = static_cast<float>(rect->w) / static_cast<float>(region->last_col - region->first_col);
    if (per_point == 0.0f) return -1;
    const float point = static_cast<float>(region->first_col) + static_cast<float>(x - rect->x) / per_point;
    int best = -1, counted = 0;
    float best_d = kNoPeakDistance;
    for (std::size_t k = 0; k < peaks.size(); ++k) {
        const float d = std::fabs(peaks[k].w2 - point);
        if (!(d < kNear1dPoints)) continue;
        ++counted;
        if (d < best_d) {
            best_d = d;
            best = static_cast<int>(k);
        }
    }
    if (distance != nullptr) *distance = best_d;
    return (best >= 0 && (best_d <= kAccept1dPoints || counted == 1)) ? best : -1;
}

int nearest_peak_2d(const Region* region, const GrRect* rect, std::span<const PeakRecord> peaks, int x, int y,
                    float* distance) {
    if (distance != nullptr) *distance = kNoPeakDistance;
    if (region == nullptr || rect == nullptr) return -1;
    float fx = 1.0f, fy = 1.0f;
    window_scale_factors(region, rect, &fx, &fy);
    if (fx == 0.0f || fy == 0.0f) return -1;
    const float column = static_cast<float>(region->first_col) + static_cast<float>(x - rect->x) / fx;
    const float row = static_cast<float>(region->first_row) + static_cast<float>(y - rect->y) / fy;
    int best = -1, counted = 0;
    float best_d = kNoPeakDistance;
    for (std::size_t k = 0; k < peaks.size(); ++k) {
        const float dc = peaks[k].w2 - column, dr = peaks[k].w1 - row;
        const float d2 = dc * dc + dr * dr;
        if (!(d2 < kNear2dSquared)) continue;
        ++counted;
        if (d2 < best_d) {
            best_d = d2;
            best = static_cast<int>(k);
        }
    }
    if (distance != nullptr) *distance = best_d;
    return (best >= 0 && (best_d <= kAccept2dSquared || counted == 1)) ? best : -1;
}

int nearest_peak_in_plane(const Region* region, const GrRect* rect, std::span<const PeakRecord> peaks, int x, int y,
                          int orientation, int plane, float* distance) {
    if (distance != nullptr) *distance = kNoPeakDistance;
    if (region == nullptr || rect == nullptr) return -1;
    float fx = 1.0f, fy = 1.0f;
    window_scale_factors(region, rect, &fx, &fy);
    if (fx == 0.0f || fy == 0.0f) return -1;
    const float column = static_cast<float>(region->first_col) + static_cast<float>(x - rect->x) / fx;
    const float row = static_cast<float>(region->first_row) + static_cast<float>(y - rect->y) / fy;
    int best = -1;
    float best_d = kNoPeakDistance;
    for (std::size_t k = 0; k < peaks.size(); ++k) {
        const PeakRecord& p = peaks[k];
        const float axis = orientation == 0 ? p.w3 : orientation == 1 ? p.w2 : p.w1;
        if (trunc_position(axis) != plane) continue;
        float a = 0.0f, b = 0.0f;
        peak_in_plane_region(nullptr, &p, &a, &b, plane, orientation);
        const float d2 = (b - column) * (b - column) + (a - row) * (a - row);
        if (d2 < best_d) {
            best_d = d2;
            best = static_cast<int>(k);
        }
    }
    if (distance != nullptr) *distance = best_d;
    return (best >= 0 && best_d <= kAccept2dSquared) ? best : -1;
}

int nearest_peak_in_data_set(ViewerObject* object, int i, int x, int y, float* distance) {
    if (distance != nullptr) *distance = kNoPeakDistance;
    if (object == nullptr || peak_count(object, i) <= 0) return -1;
    const NearestHit hit = nearest_in_data_set(object, i, x, y);
    if (distance != nullptr) *distance = hit.distance;
    return hit.index;
}

int find_nearest_peak(ViewerObject* object, int x, int y, int* data_set, int* index, int messages) {
    if (object == nullptr) return -1;
    int taking_part = 0, best_set = -1, best_index = -1;
    float best_d = kNoPeakDistance;
    for (int i = 0; i < object->data_set_count && i < kMaxDataSets; ++i) {
        const DataSetSlot& slot = object->data_sets[i];
        if (slot.visible == 0 || slot.peak_flags[0] == 0 || peak_count(object, i) <= 0) continue;
        ++taking_part;
        const NearestHit hit = nearest_in_data_set(object, i, x, y);
        if (hit.index >= 0 && hit.distance < best_d) {
            best_d = hit.distance;
            best_set = i;
            best_index = hit.index;
        }
    }
    if (best_set < 0) {
        if (messages) msg_info(taking_part == 0 ? kNoPeaksShown : kMoveCursorCloser);
        return -1;
    }
    if (data_set != nullptr) *data_set = best_set;
    if (index != nullptr) *index = best_index;
    return 0;
}

// --- merging ----------------------------------------------------------------------------

int merge_peak_lists(std::vector<PeakRecord>& list_a, std::vector<PeakRecord>& list_b, int mode,
                     const float* tolerance) {
    if (mode != kMergeIntersection && mode != kMergeUnion) return -1;
    std::vector<PeakRecord> result;
    try {
        if (mode == kMergeUnion) {
            std::vector<unsigned char> cancelled(list_b.size(), 0);
            for (const PeakRecord& a : list_a) {
                for (std::size_t k = 0; k < list_b.size(); ++k) {
                    if (cancelled[k] == 0 && peaks_equal(a, list_b[k], tolerance)) {
                        cancelled[k] = 1;
                        break;
                    }
                }
            }
            result = list_a;
            for (std::size_t k = 0; k < list_b.size(); ++k)
                if (cancelled[k] == 0) result.push_back(list_b[k]);
        } else {
            for (const PeakRecord& a : list_a) {
                const bool shared = std::any_of(list_b.begin(), list_b.end(),
                                                [&](const PeakRecord& b) { return peaks_equal(a, b, tolerance) != 0; });
                if (shared) result.push_back(a);
            }
        }
        std::vector<PeakRecord> copy = result;
        list_a = std::move(result);
        list_b = std::move(copy);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return static_cast<int>(list_a.size());
}
