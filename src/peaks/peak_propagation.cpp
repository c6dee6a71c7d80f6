/*
 * Repeats an edit made to one peak list in the lists of other data sets. propagate_peak_edit walks
 * the candidates, propagate_to decides whether each one is selected and with which record, and
 * edit_target runs the operation through the per-target functions. Selection by position converts
 * the source points to ppm and then to points of the target, with axis_relation deciding which
 * source axis feeds which target axis. Lists are changed in place, so pointers into them taken
 * before an edit may no longer hold.
 */
#include "peaks/peak_propagation.h"

#include <cstring>
#include <vector>

#include "data/fb_lib.h"
#include "display/multi_window.h"
#include "peaks/peak_lists.h"
#include "toolkit/ShellManager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

bool is_1d_header(const SpectrumHeader* h) { return h->dim_code == 1; }
// A narrow 2D data set is treated like a 1D one when axes are paired.
bool one_axis(const SpectrumHeader* h) { return is_1d_header(h) || dataset_narrow_2d(h) != 0; }
double squared(double v) { return v * v; }

// Data set of the object whose axes stand for it: the first visible one
// with a header, else the first with a header.
SpectrumHeader* representative_header(ViewerObject* object) {
    if (object == nullptr) return nullptr;
    SpectrumHeader* fallback = nullptr;
    for (int i = 0; i < object->data_set_count && i < kMaxDataSets; ++i) {
        SpectrumHeader* h = object_data_header(object, i);
        if (h == nullptr) continue;
        if (object->data_sets[i].visible != 0) return h;
        if (fallback == nullptr) fallback = h;
    }
    return fallback;
}

// Upper end (ppm) and step (ppm per point) of the two axes of a data set;
// a 1D data set gives its only axis twice. false without points.
struct AxisPair {
    // The ppm value falls as the point number rises: point p lies at upper - step * p. With a low
    // edge of -1, a width of 12 and 1024 points, upper is 11 and point 512 lies at 11 - 6 = 5 ppm.
    double upper[2];
    double step[2];
};
bool axis_pair(const SpectrumHeader* h, AxisPair* out) {
    for (int k = 0; k < 2; ++k) {
        const int a = is_1d_header(h) ? 0 : k;
        if (h->SI[a] <= 0) return false;
        out->upper[k] = static_cast<double>(h->low_edge[a]) + h->width[a];
        out->step[k] = static_cast<double>(h->width[a]) / h->SI[a];
        // The step is a divisor in map_peak_to_data_set, so a zero width is refused here.
        if (out->step[k] == 0.0) return false;
    }
    return true;
}

// The length limit keeps the comparison inside the array even if a path fills it without a
// terminator.
bool same_path(const SpectrumHeader* a, const SpectrumHeader* b) {
    return std::strncmp(a->path, b->path, sizeof a->path) == 0;
}

// Runs op on data set j of target; true when it was done.
bool edit_target(ViewerObject* source, int i, ViewerObject* target, int j, const PeakRecord* used, int op) {
    switch (op) {
        case kPeakEditAdd:
            return used != nullptr && add_peak_copy(target, j, *used) != nullptr;
        case kPeakEditRemove: {
            if (used == nullptr) return false;
            // Success is read from the count because remove_equal_peak gives null both when
            // nothing matched and when the last peak was removed.
            const int before = peak_count(target, j);
            remove_equal_peak(target, j, *used);
            return peak_count(target, j) != before;
        }
        case kPeakEditIntersect:
        case kPeakEditMerge:
            // The returned pointer is not used to judge success, since null can also mean that the
            // merged list came out empty.
            merge_data_set_lists(source, target, i, j, op);
            return true;
        case kPeakEditRename:
            return used != nullptr && rename_equal_peak(target, j, *used) != nullptr;
        case kPeakEditCopyList: {
            const int n = peak_count(source, i);
            // An empty source list leaves the target as it is; it does not clear it.
            if (n <= 0) return false;
            const PeakRecord* list = peak_list(source, i);
            set_peak_list(target, j, std::vector<PeakRecord>(list, list + n));
            return true;
        }
        default:
            return false;
    }
}

// Selects data set j of target as a target of the edit and runs it. true
// when the edit was done there.
bool propagate_to(ViewerObject* source, int i, const SpectrumHeader* source_header, ViewerObject* target, int j,
                  const PeakRecord* record, int op, int flags) {
    const SpectrumHeader* h = object_data_header(target, j);
    if (h == nullptr) return false;
    bool selected = false;
    PeakRecord used{};
    // A target with the same path shares the source's coordinates, so the record is used
    // unchanged.
    if ((flags & kPeakTargetByPath) && same_path(h, source_header)) {
        selected = true;
        if (record != nullptr) used = *record;
    }
    // Runs after the path test on purpose of order: when both select the target, the mapped record
    // replaces the unchanged one.
    if ((flags & kPeakTargetByPosition) && record != nullptr) {
        PeakRecord mapped{};
        if (map_peak_to_data_set(source, i, *record, target, j, &mapped) == 1) {
            selected = true;
            used = mapped;
        }
    }
    if (!selected) return false;
    // A null record is passed on as null rather than as the blank local one, so that the
    // operations needing a record refuse it.
    if (!edit_target(source, i, target, j, record != nullptr ? &used : nullptr, op)) return false;
    if (op >= kPeakEditAdd && op <= kPeakEditRename) target->data_sets[j].peaks_changed = 1;
    return true;
}

}  // namespace

// Use the returned pointer afterwards, as a growing vector can move its records.
PeakRecord* add_peak_copy(ViewerObject* object, int j, const PeakRecord& record) {
    std::vector<PeakRecord>* list = peak_list_ref(object, j);
    if (list == nullptr) return nullptr;
    return peak_list_append(*list, std::span<const PeakRecord>(&record, 1));
}

PeakRecord* remove_equal_peak(ViewerObject* object, int j, const PeakRecord& record) {
    std::vector<PeakRecord>* list = peak_list_ref(object, j);
    if (list == nullptr) return nullptr;
    for (std::size_t k = 0; k < list->size(); ++k) {
        // Only the first equal peak goes, and returning at once avoids indexing on in a list that
        // has just shifted.
        if (peaks_equal((*list)[k], record)) return peak_list_remove(*list, static_cast<int>(k));
    }
    return nullptr;
}

PeakRecord* rename_equal_peak(ViewerObject* object, int j, const PeakRecord& record) {
    std::vector<PeakRecord>* list = peak_list_ref(object, j);
    if (list == nullptr) return nullptr;
    for (PeakRecord& p : *list) {
        // Only the name of the first equal peak is overwritten; its position and its other values
        // stay.
        if (peaks_equal(p, record)) {
            std::memcpy(p.name, record.name, sizeof p.name);
            return list->data();
        }
    }
    return nullptr;
}

PeakRecord* merge_data_set_lists(ViewerObject* object_a, ViewerObject* object_b, int i, int j, int op) {
    std::vector<PeakRecord>* a = peak_list_ref(object_a, i);
    std::vector<PeakRecord>* b = peak_list_ref(object_b, j);
    // Both lists are written by the merge, so one list must not serve as both sides.
    if (a == nullptr || b == nullptr || a == b) return nullptr;
    if (merge_peak_lists(*a, *b, op) < 0 || b->empty()) return nullptr;
    return b->data();
}

// Pairs axes by comparing their widths, taking the smallest squared difference. In a mask the
// value 1 stands for target axis 1, 2 for axis 2, 3 for both and 0 for none.
void axis_relation(ViewerObject* object_a, ViewerObject* object_b, int* mask_w1, int* mask_w2) {
    // These defaults hold for a source with a single axis or when a header is missing: w1 is
    // ignored and w2 feeds both target axes.
    int m1 = 0, m2 = 3;
    const SpectrumHeader* a = representative_header(object_a);
    const SpectrumHeader* b = representative_header(object_b);
    if (a != nullptr && b != nullptr && !one_axis(a)) {
        const double a1 = a->width[0], a2 = a->width[1];
        const double b1 = is_1d_header(b) ? b->width[0] : b->width[0];
        const double b2 = is_1d_header(b) ? b->width[0] : b->width[1];
        const bool a_symmetric = dataset_is_symmetric_2d(a) != 0;
        if (one_axis(b)) {
            // The single target axis is addressed as axis 2. Source widths of 200 and 12 against a
            // target of 12 give w2 the mask 2 and w1 none; a tie also goes to w2.
            const bool to_w1 = !a_symmetric && squared(a1 - b2) < squared(a2 - b2);
            m1 = to_w1 ? 2 : 0;
            m2 = to_w1 ? 0 : 2;
        } else if (a_symmetric) {
            m1 = 1;
            m2 = 2;
        } else if (dataset_is_symmetric_2d(b) != 0) {
            // The source axis closer in width feeds both axes of the symmetric target, and the
            // other one is dropped.
            const bool from_w1 = squared(a1 - b2) < squared(a2 - b2);
            m1 = from_w1 ? 3 : 0;
            m2 = from_w1 ? 0 : 3;
        } else {
            // Source widths 100 and 12 against target widths 12 and 100 give 15488 for the
            // straight pairing and 0 for the crossed one, so w1 goes to axis 2 and w2 to axis 1.
            const bool straight = squared(a1 - b1) + squared(a2 - b2) < squared(a1 - b2) + squared(a2 - b1);
            m1 = straight ? 1 : 2;
            m2 = straight ? 2 : 1;
        }
    }
    if (mask_w1 != nullptr) *mask_w1 = m1;
    if (mask_w2 != nullptr) *mask_w2 = m2;
}

int map_peak_to_data_set(ViewerObject* object_a, int i, const PeakRecord& record, ViewerObject* object_b, int j,
                         PeakRecord* mapped) {
    const SpectrumHeader* ha = object_data_header(object_a, i);
    const SpectrumHeader* hb = object_data_header(object_b, j);
    AxisPair a{}, b{};
    if (ha == nullptr || hb == nullptr || !axis_pair(ha, &a) || !axis_pair(hb, &b)) return 0;
    int mask_w1 = 0, mask_w2 = 0;
    axis_relation(object_a, object_b, &mask_w1, &mask_w2);
    const double p1 = a.upper[0] - a.step[0] * record.w1;
    const double p2 = a.upper[1] - a.step[1] * record.w2;
    // An axis that neither mask names stays at point 1, which passes the range test below.
    double w[2] = {1.0, 1.0};
    // Inverts the point-to-ppm formula with the target's axis: 5 ppm on an axis with upper end 10,
    // width 10 and 2048 points is point 1024. The two masks from axis_relation never share a bit,
    // so the second loop does not overwrite the first.
    for (int k = 0; k < 2; ++k)
        if (mask_w1 & (1 << k)) w[k] = (b.upper[k] - p1) / b.step[k];
    for (int k = 0; k < 2; ++k)
        if (mask_w2 & (1 << k)) w[k] = (b.upper[k] - p2) / b.step[k];
    // For a narrow target axis 1 is set to the point that lies at 0 ppm, whatever the source
    // position was.
    if (dataset_narrow_2d(hb) != 0) w[0] = b.upper[0] / b.step[0];
    // For a 1D target the position is taken from w[1] and w[0] is not tested. Both range tests are
    // written in negated form so that a NaN fails them.
    if (is_1d_header(hb)) {
        if (!(w[1] >= 1.0 && w[1] <= hb->SI[0])) return 0;
    } else if (!(w[0] >= 1.0 && w[0] <= hb->SI[0] && w[1] >= 1.0 && w[1] <= hb->SI[1])) {
        return 0;
    }
    if (mapped != nullptr) {
        *mapped = record;
        mapped->w1 = static_cast<float>(w[0]);
        mapped->w2 = static_cast<float>(w[1]);
    }
    return 1;
}

int propagate_peak_edit(ViewerState* state, ViewerObject* object, int i, const PeakRecord* record, int op,
                        int redraw, int flags) {
    const SpectrumHeader* source_header = object_data_header(object, i);
    if (state == nullptr || source_header == nullptr) return 0;
    bool any = false;
    for (int j = 0; j < object->data_set_count && j < kMaxDataSets; ++j) {
        // The edited data set itself is skipped, as the edit is its own source.
        if (j != i && propagate_to(object, i, source_header, object, j, record, op, flags)) any = true;
    }
    // Edited data sets of other objects take over this flag from the source; those of the same
    // object keep theirs.
    const int32_t show_names = object->data_sets[i].peak_flags[1];
    for (int k = 0; k < state->object_count && k < kMaxObjects; ++k) {
        ViewerObject* other = state->objects[k].get();
        if (other == nullptr || other == object) continue;
        for (int j = 0; j < other->data_set_count && j < kMaxDataSets; ++j) {
            if (!propagate_to(object, i, source_header, other, j, record, op, flags)) continue;
            any = true;
            other->data_sets[j].peak_flags[1] = show_names;
        }
        // Runs for each other object, edited or not. The source object is not redrawn here, so
        // that is left to the caller.
        if (redraw) redraw_overlay(CurrentWindowGet(), other);
    }
    return any ? 1 : 0;
}
