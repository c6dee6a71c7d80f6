/*
 * Brings data sets to a common displayed intensity. A region statistic is read from the points or
 * cells, divided by the data set's current display scale, and the ratio of the reference's value
 * to the data set's own value goes to scale_up as a factor. Two paths share these helpers: the
 * viewer-wide one keeps a reference per class (1D or 2D) in the viewer state, the other works
 * inside a single object with that object's own mode, regions and reference value. The viewer-wide
 * path needs set_ref_scale_reference to have run before apply_ref_scale has any effect. Two modes
 * bypass the statistics and restore or copy contour levels instead. A value of 0 means "no value"
 * throughout and leaves the data set unscaled.
 */
#include "viewer/Viewer_ref_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "data/bucket_values.h"
#include "data/fb_lib.h"
#include "data/korv_par_lib.h"
#include "data/shared_records.h"
#include "display/multi_window.h"
#include "statistics/StatViewer.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/Viewer_display.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_setup_2d.h"
#include "viewer/model/Viewer_setup_internal.h"
#include "viewer/Viewer_window.h"

namespace {

constexpr int kKindsPoints1D = kKind1D | kKindUv1D | kKindHistogram | kKindChromatogram;
constexpr int kKindsTrace = kKind1D | kKindUv1D | kKindHistogram | kKindChromatogram | kKindMs1D | kKindLoading;
constexpr int kKindsLevels = kKind2D | kKindUv2D | kKindGeneric | kKind3D | kKindMs2D;
constexpr double kNoiseFactor = 3.5;

int ref_scale_plain(const ViewerObject* o) { return o ? (o->kind & ~kKindFlag) : 0; }
// Tests the kind with its flag bits left in, unlike ref_scale_plain, because the mask itself
// contains the 0x80 flag.
bool is_2d_class(const ViewerObject* o) { return o && (o->kind & kRefScale2DKinds) != 0; }

// Returns a reference into the state, so set_ref_scale_reference stores the new object index, kind
// and value through it.
RefScaleReference& class_reference(RefScaleState& rs, bool two_d) { return two_d ? rs.class_2d : rs.class_1d; }
int class_mode(const RefScaleState& rs, bool two_d) { return two_d ? rs.mode_2d : rs.mode_1d; }
// The result points at a flat list with four floats per region; region k starts at offset 4 * k.
const float* class_regions(const RefScaleState& rs, bool two_d) { return two_d ? rs.regions_2d : rs.regions_1d; }

// An all-zero quadruple marks an unused slot in a region list; region_sum skips it.
bool all_zero(const float* r) { return r[0] == 0.0f && r[1] == 0.0f && r[2] == 0.0f && r[3] == 0.0f; }

// The intensity factor of the data set: 2^NC_proc, 1 when it cannot be read.
double intensity_factor(SpectrumHeader* h) {
    // An exponent of -3 gives 0.125 and 4 gives 16. The clamp keeps the result within 2^-64 to
    // 2^64, so a damaged parameter cannot push the factor to infinity or down to zero.
    int nc = 0;
    if (par_read_nc_proc(h, &nc) != 0) return 1.0;
    const double f = std::ldexp(1.0, std::clamp(nc, -64, 64));
    return std::isfinite(f) ? f : 1.0;
}

// The region in points, ordered and clamped to rows x columns; false when
// a value is not finite, cannot be converted, or the region lies outside.
bool region_points(const SpectrumHeader* h, const float region[4], int rows, int columns, Region* out) {
    for (int k = 0; k < 4; ++k)
        if (!std::isfinite(region[k])) return false;
    // The region is stored as left, right, bottom, top, so one corner takes entries 0 and 2 and
    // the opposite corner takes 1 and 3.
    const float c1[2] = {region[0], region[2]};
    const float c2[2] = {region[1], region[3]};
    Region r{1, 1, 1, 1};
    if (region_from_value_pair(h, &r, c1, c2) != 0) return false;
    // Ordering has to come before clamping, which raises the first index and lowers the last. With
    // 1000 columns, points 1200 to 900 become 900 to 1200 and then 900 to 1000; unswapped, the
    // same region would be rejected as empty.
    if (r.first_col > r.last_col) std::swap(r.first_col, r.last_col);
    if (r.first_row > r.last_row) std::swap(r.first_row, r.last_row);
    r.first_col = std::max(r.first_col, 1);
    r.last_col = std::min(r.last_col, columns);
    r.first_row = std::max(r.first_row, 1);
    r.last_row = std::min(r.last_row, rows);
    // A region wholly outside the data ends up reversed by the clamping: 1100 to 1200 of 1000
    // columns becomes 1100 to 1000.
    if (r.first_col > r.last_col || r.first_row > r.last_row) return false;
    *out = r;
    return true;
}

// Mean, largest value or noise level of the values; zeros_count says
// whether zero values enter the mean.
double values_statistic(std::span<const int32_t> v, int method, bool zeros_count) {
    // max_element returns the end iterator for an empty span, which must not be dereferenced.
    if (v.empty()) return 0.0;
    // This is the signed maximum, so a region with only negative values yields a negative result.
    if (method == kStatHighest) return *std::max_element(v.begin(), v.end());
    if (method == kStatNoise) return int_array_noise_level(v.data(), static_cast<int>(v.size()), kNoiseFactor);
    if (method != kStatMean) return 0.0;
    // The values 0, 4 and 8 have a mean of 6 when zeros are skipped and 4 when they count. Summing
    // in double avoids the overflow a 32-bit sum would reach quickly.
    double sum = 0.0;
    int64_t n = 0;
    for (const int32_t x : v) {
        if (x == 0 && !zeros_count) continue;
        sum += x;
        ++n;
    }
    return n > 0 ? sum / static_cast<double>(n) : 0.0;
}

// The points of a 1D data set that has them, empty for other kinds.
std::span<const int32_t> points_1d(ViewerObject* o, int i) {
    // The result is a view into the record, not a copy, so it must not outlive the data set.
    DataSet* d = o->data_sets[i].record.get();
    if (ref_scale_plain(o) & kKindsPoints1D) {
        if (auto* p = dynamic_cast<DataSet1D*>(d)) return p->points;
    } else if (ref_scale_plain(o) & kKindMs1D) {
        if (auto* p = dynamic_cast<DataSetMS*>(d)) return p->points;
    }
    return {};
}

double statistic_1d(ViewerObject* o, int i, SpectrumHeader* h, const float region[4], int method) {
    const std::span<const int32_t> points = points_1d(o, i);
    // The header size and the number of stored points may differ. Taking the smaller one, with a
    // negative size as 0, keeps the later subspan inside the stored points.
    const int n = static_cast<int>(std::min<std::size_t>(points.size(), static_cast<std::size_t>(std::max(h->SI[1], 0))));
    Region r{};
    if (n < 1 || !region_points(h, region, 1, n, &r)) return 0.0;
    // Region points count from 1 and both ends are included: points 5 to 8 become offset 4 and
    // count 4.
    const auto first = static_cast<std::size_t>(r.first_col - 1);
    const auto count = static_cast<std::size_t>(r.last_col - r.first_col + 1);
    return values_statistic(points.subspan(first, count), method, false);
}

// The open data file and the matrix of a 2D-type data set.
struct Source2D {
    int fd = -1;
    std::span<const int32_t> matrix;
    bool in_memory = false;
};

Source2D source_2d(ViewerObject* o, int i) {
    Source2D s;
    DataSet* d = o->data_sets[i].record.get();
    if (auto* p = dynamic_cast<DataSet2D*>(d)) {
        s.fd = p->source_index;
        s.matrix = p->matrix;
        // A derived data set counts as in memory even when its matrix is empty. read_region_cells
        // then fails for it instead of trying to open a data file.
        s.in_memory = data_set_origin(o, i) == kOriginDerived || !p->matrix.empty();
    } else if (auto* m = dynamic_cast<DataSetMS*>(d)) {
        s.fd = m->source_index;
    }
    return s;
}

// The region's cells into cells, with the header's display size set to the
// region size for the read.
bool read_region_cells(SpectrumHeader* h, const Region& r, const Source2D& src, std::vector<int32_t>& cells) {
    // The header is shared with the display, so its size fields are borrowed for this read and put
    // back below whether or not the read succeeded.
    int32_t saved[2] = {h->reduced_size[0], h->reduced_size[1]};
    h->reduced_size[0] = r.last_row - r.first_row + 1;
    h->reduced_size[1] = r.last_col - r.first_col + 1;
    int rc = -1;
    // The source is tried in a fixed order: the matrix in memory, then the descriptor the data set
    // already holds, then a file opened just for this read. An empty matrix leaves rc at -1 and so
    // reports failure.
    if (src.in_memory) {
        if (!src.matrix.empty()) rc = read_display_region(h, &r, -1, cells, src.matrix);
    } else if (src.fd >= 1) {
        rc = read_display_region(h, &r, src.fd, cells, {});
    } else {
        viewer_detail::ScopedDataFile file(h);
        rc = read_display_region(h, &r, file.fd(), cells, {});
    }
    h->reduced_size[0] = saved[0];
    h->reduced_size[1] = saved[1];
    return rc == 0;
}

double statistic_2d(ViewerObject* o, int i, SpectrumHeader* h, const float region[4], int method) {
    // 3D objects have contour levels but are not in this list, so their statistic is 0 and they
    // stay unscaled in the statistic modes.
    if (!(ref_scale_plain(o) & (kKind2D | kKindUv2D | kKindGeneric | kKindMs2D))) return 0.0;
    Region r{};
    if (!region_points(h, region, h->SI[0], h->SI[1], &r)) return 0.0;
    // The product is formed in 64 bits, since 65536 x 65536 cells would overflow an int. The upper
    // limit also keeps the int cast of the size in values_statistic valid.
    const int64_t cells = int64_t{r.last_row - r.first_row + 1} * (r.last_col - r.first_col + 1);
    if (cells < 4 || cells > INT32_MAX) return 0.0;
    std::vector<int32_t> buffer;
    try {
        // A large region can need gigabytes; running out of memory is reported as "no value"
        // rather than thrown to the caller.
        buffer.assign(static_cast<std::size_t>(cells), 0);
    } catch (const std::bad_alloc&) {
        return 0.0;
    }
    if (!read_region_cells(h, r, source_2d(o, i), buffer)) return 0.0;
    return values_statistic(buffer, method, true);
}

// The bucket-table value of data set i by the table's normalisation mode.
double bucket_statistic(ViewerState* state, ViewerObject* o, int i) {
    // Finds the table's spectrum whose path equals the data set's name, then reduces that
    // spectrum's buckets to one number. With bucket values 2, 5 and 3, mode 0 gives the largest,
    // 5, and mode 2 the sum, 10; mode 1 takes the mean of the normalisation region from the
    // spectrum itself.
    const BucketTable* t = stat_bucket_table(state);
    const char* name = data_set_name(o, i);
    if (t == nullptr || t->b == nullptr || name == nullptr) return 0.0;
    int s = -1;
    for (int k = 0; k < t->nSpectra && k < static_cast<int>(t->spectrumPaths.size()); ++k)
        if (t->spectrumPaths[static_cast<std::size_t>(k)] && path_equal(t->spectrumPaths[static_cast<std::size_t>(k)], name)) {
            s = k;
            break;
        }
    if (s < 0) return 0.0;
    const int mode = t->b->scaleMode;
    if (mode == 1) return region_statistic(o, i, t->b->normRegion, 0, kStatMean);
    if (mode != 0 && mode != 2) return 0.0;
    double largest = 0.0, sum = 0.0;
    bool any = false;
    for (int b = 0; b < t->nBuckets; ++b) {
        const auto v = bucket_table_value(*t, b, s);
        if (!v) continue;
        // The first value found replaces the initial 0, so the buckets -3 and -1 give -1 and not
        // 0.
        largest = any ? std::max(largest, *v) : *v;
        sum += *v;
        any = true;
    }
    return mode == 0 ? largest : sum;
}

// The sum of the method-0 statistics of the regions that are not all zero,
// with one line per region on the standard output.
double region_sum(ViewerObject* o, int i, const float* regions, int n) {
    double total = 0.0;
    for (int k = 0; k < std::min(n, kScaleRegions); ++k) {
        const float* p = regions + 4 * k;
        if (all_zero(p)) continue;
        // Each region adds its mean, not its integral: means of 100 and 50 give 150. The printed
        // figure is the running total up to and including that region.
        total += region_statistic(o, i, p, 0, kStatMean);
        std::printf("region %d, p = %.2f %.2f %.2f %.2f total integral = %.1f\n", k, p[0], p[1], p[2], p[3], total);
    }
    std::fflush(stdout);
    return total;
}

// Scales data set j of o up by factor when the factor is finite and not 0.
void scale_by(ViewerObject* o, int j, double factor) {
    // A zero factor would wipe out the display scale, and with it every later division by that
    // scale.
    if (!std::isfinite(factor) || factor == 0.0) return;
    scale_up(o->kind, o->sub_kind, o, j, factor);
}

// The data sets `which` (257: all) of o, in order.
template <class F>
void for_each_selected(ViewerObject* o, int which, F&& f) {
    // A data set index outside the range matches nothing, so the callback is simply not called.
    for (int j = 0; j < o->data_set_count && j < kMaxDataSets; ++j)
        if (which == kAllObjects || which == j) f(j);
}

// The stored level table of data set j, read again from its stored header.
void restore_stored_levels(ViewerObject* o, int j) {
    SpectrumHeader* h = object_data_header(o, j);
    ContourLevels* levels = object_contour_levels(o, j);
    if (h == nullptr || levels == nullptr) return;
    // The file is read into a separate header, so that only the sixteen level words reach the live
    // one and its other fields keep their values.
    auto stored = std::make_unique<SpectrumHeader>(*h);
    if (fb_read(stored.get(), h->path) != 0) return;
    // Sixteen zero words mean that no table was stored; the current levels are then kept.
    bool present = false;
    for (int k = 0; k < 16; ++k) present = present || stored->display_ints[k] != 0;
    if (!present) return;
    ContourLevels restored{};
    // Word 0 keeps its current value when that is positive and becomes 17 otherwise; the sixteen
    // stored words go to positions 1 to 16.
    restored.words[0] = levels->words[0] > 0 ? levels->words[0] : 17;
    for (int k = 0; k < 16; ++k) {
        restored.words[k + 1] = stored->display_ints[k];
        h->display_ints[k] = stored->display_ints[k];
    }
    *levels = restored;
}

// The whole level table of data set `from` of source into data set j of o.
void copy_levels(ViewerObject* source, int from, ViewerObject* o, int j) {
    const ContourLevels* a = object_contour_levels(source, from);
    ContourLevels* b = object_contour_levels(o, j);
    if (a != nullptr && b != nullptr && a != b) *b = *a;
}

// Scales the data sets `which` of o to the reference value of its class
// (the viewer-wide path).
void scale_to_reference(ViewerState* state, ViewerObject* o, int which, double value, bool two_d) {
    RefScaleState& rs = state->ref_scale;
    const RefScaleReference& ref = class_reference(rs, two_d);
    const int mode = class_mode(rs, two_d);
    // The whole kind is compared, flag bits included, so a flagged object does not follow an
    // unflagged reference.
    if (mode < 1 || mode > 8 || o->kind != ref.kind) return;
    const double target = std::fabs(value);
    if (mode == kScaleSavedLevels) {
        for_each_selected(o, which, [&](int j) { restore_stored_levels(o, j); });
        return;
    }
    if (mode == kScaleParentLevels) {
        // The reference object is looked up by its stored list index, and the levels of its data
        // set 0 serve as the pattern.
        ViewerObject* parent = object_at_index(state, ref.object_index, 1);
        if (parent != nullptr) for_each_selected(o, which, [&](int j) { copy_levels(parent, 0, o, j); });
        return;
    }
    // This check comes after the two level modes because they do not use the reference value.
    if (target == 0.0 || !std::isfinite(target)) return;
    const int method = scaling_method(mode);
    for_each_selected(o, which, [&](int j) {
        // Both sides are taken as magnitudes, so a negative statistic does not flip the display. A
        // target of 200 and an own value of 50 give a factor of 4.
        const double v = std::fabs(region_scaling_value(state, o, j, class_regions(rs, two_d), kScaleRegions, method));
        if (v != 0.0) scale_by(o, j, target / v);
    });
}

}  // namespace

int scaling_method(int mode) {
    switch (mode) {
        case kScaleHighest: return kStatHighest;
        case kScaleNoise: return kStatNoise;
        case kScaleBuckets: return kStatBuckets;
        case kScaleMultiRegion: return kStatRegionSum;
        default: return kStatMean;
    }
}

double data_set_display_scale(ViewerObject* o, int i) {
    if (o == nullptr || i < 0 || i >= o->data_set_count) return 0.0;
    const int kind = ref_scale_plain(o);
    if (kind & kKindsTrace) {
        const TraceView* t = object_1d_data(o, i);
        return t ? t->scale : 0.0;
    }
    if (kind & kKindsLevels) {
        const ContourLevels* levels = object_contour_levels(o, i);
        // Word 0 is not a level; the first level is word 1.
        return levels ? levels->words[1] : 0.0;
    }
    return 0.0;
}

double region_statistic(ViewerObject* o, int i, const float region[4], int intensity, int method) {
    if (o == nullptr || region == nullptr || i < 0 || i >= o->data_set_count) return 0.0;
    SpectrumHeader* h = object_data_header(o, i);
    if (h == nullptr) return 0.0;
    const double factor = intensity ? intensity_factor(h) : 1.0;
    double v = 0.0;
    if (h->dim_code == 1) v = statistic_1d(o, i, h, region, method);
    else if (h->dim_code == 2) v = statistic_2d(o, i, h, region, method);
    // The noise level is left without the 2^NC_proc factor even when the intensity switch is on.
    if (method != kStatNoise) v *= factor;
    return std::isfinite(v) ? v : 0.0;
}

double region_scaling_value(ViewerState* state, ViewerObject* o, int i, const float* regions, int n, int method) {
    if (o == nullptr || regions == nullptr) return 0.0;
    double v = 0.0;
    // These three methods use only the first region of the list, the bucket method uses none of
    // it, and the region sum walks up to n regions.
    if (method >= kStatMean && method <= kStatNoise) v = region_statistic(o, i, regions, 0, method);
    else if (method == kStatBuckets) v = bucket_statistic(state, o, i);
    else if (method == kStatRegionSum) v = region_sum(o, i, regions, n);
    if (v == 0.0 || !std::isfinite(v)) return 0.0;
    const double scale = data_set_display_scale(o, i);
    if (scale == 0.0) return 0.0;
    // Dividing by the display scale makes data sets with different scales comparable: a statistic
    // of 1000 at scale 50 gives 20.
    const double value = v / scale;
    return std::isfinite(value) ? value : 0.0;
}

void set_ref_scale_reference(ShellRecord* window, ViewerObject* o, int i) {
    ViewerState* state = shell_viewer_state(window);
    if (state == nullptr || o == nullptr) return;
    const int kind = ref_scale_plain(o);
    if (kind != kKind1D && kind != kKind2D) return;
    const bool two_d = kind == kKind2D;
    RefScaleState& rs = state->ref_scale;
    RefScaleReference& ref = class_reference(rs, two_d);
    // The object and its kind are recorded even when the class has no scaling mode; the value is
    // computed only once a mode is chosen.
    rs.reference_set = 1;
    ref.object_index = object_index(state, o);
    ref.kind = o->kind;
    const int mode = class_mode(rs, two_d);
    if (mode == kScaleNone) return;
    // In the two level modes scaling_method falls back to the mean. The value is not used for
    // scaling there, but apply_ref_scale still tests it for non-zero.
    ref.value = region_scaling_value(state, o, i, class_regions(rs, two_d), kScaleRegions, scaling_method(mode));
    // The reference object can be among the targets. In the statistic modes its data set i gets a
    // factor of 1, while its other data sets are brought to it.
    for (int k = 0; k < state->object_count; ++k) {
        ViewerObject* target = state->objects[k].get();
        if (target == nullptr || target->kind != ref.kind) continue;
        if (target != state->current && state->display.extend_2 == 0) continue;
        scale_to_reference(state, target, kAllObjects, ref.value, two_d);
        if (target->attached != nullptr && target->attached->kind == ref.kind)
            scale_to_reference(state, target->attached, kAllObjects, ref.value, two_d);
        draw_object(window, k);
    }
}

int apply_ref_scale(ShellRecord* window, ViewerObject* o, int index) {
    ViewerState* state = shell_viewer_state(window);
    if (state == nullptr || o == nullptr) return 0;
    const RefScaleState& rs = state->ref_scale;
    // One non-zero class value is enough to pass. If the object's own class has the value 0,
    // scale_to_reference stops later in the statistic modes.
    if (rs.reference_set == 0 || (rs.class_1d.value == 0.0 && rs.class_2d.value == 0.0)) return 0;
    const bool two_d = is_2d_class(o);
    const double value = two_d ? rs.class_2d.value : rs.class_1d.value;
    scale_to_reference(state, o, index, value, two_d);
    if (o->attached != nullptr && o->attached->kind == o->kind) scale_to_reference(state, o->attached, index, value, two_d);
    return 0;
}

void scale_any_objects(ShellRecord* window, ViewerObject* o, int r, int which, int redraw) {
    ViewerState* state = shell_viewer_state(window);
    if (o == nullptr || o->data_set_count <= 1 || r < 0 || r >= o->data_set_count) return;
    const int mode = o->scaling_mode;
    if (mode == kScaleSavedLevels) {
        for_each_selected(o, which, [&](int j) { restore_stored_levels(o, j); });
        // Clearing the stored value makes the next run in a statistic mode measure the reference
        // data set again.
        o->scale_reference = 0.0;
        return;
    }
    if (mode == kScaleParentLevels) {
        for_each_selected(o, which, [&](int j) {
            if (j != r) copy_levels(o, r, o, j);
        });
        o->scale_reference = 0.0;
        return;
    }
    if (mode < kScaleHighest || mode > kScaleMultiRegion) return;
    const int method = scaling_method(mode);
    // The reference value is kept between calls, so scaling one added data set uses the same
    // target as the earlier ones. It is measured again when it is missing or when all data sets
    // are scaled.
    if (o->scale_reference == 0.0 || which == kAllObjects)
        o->scale_reference = region_scaling_value(state, o, r, o->scale_regions, kScaleRegions, method);
    for_each_selected(o, which, [&](int j) {
        if (j == r) return;
        const double v = region_scaling_value(state, o, j, o->scale_regions, kScaleRegions, method);
        std::printf("scale_any_objects: i = %d, integral = %f\n", j, v);
        // With a reference value of 20 and an own value of 5 the factor is 4. If the reference
        // value is 0, the factor is 0 and scale_by ignores it.
        if (v != 0.0) scale_by(o, j, o->scale_reference / v);
    });
    std::fflush(stdout);
    ViewerObject* a = o->attached;
    if (a != nullptr && a->kind == o->kind) {
        // The attached object is scaled by its own regions and its own stored reference value, and
        // only its data set 0 is touched.
        const double v = region_scaling_value(state, a, 0, a->scale_regions, kScaleRegions, method);
        if (v != 0.0 && a->scale_reference != 0.0) scale_by(a, 0, a->scale_reference / v);
    }
    if (redraw && state != nullptr) draw_object(window, object_index(state, o));
}
