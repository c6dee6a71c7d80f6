// The multiplet under the pointer and its renaming.
#include <cmath>
#include <cstring>

#include "data/region.h"
#include "display/multi_window.h"
#include "forms/edit_lib_1.h"
#include "patterns/Viewer_multiplet.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// Multiplets nearer than this count as candidates; the nearest is taken
// when it lies within the close range or is the only candidate.
constexpr float kMultipletCandidateRange = 200.0f;
constexpr float kMultipletCloseRange = 50.0f;

bool shows_1d_nmr(const ViewerObject* object) { return (object->kind & kKind1D) != 0; }

}  // namespace

// The index of the multiplet that x points at, or -1. *distance receives the nearest candidate's
// distance even when the answer is -1 because that candidate is too far off, so callers must test
// the index first.
int nearest_multiplet_in_data_set(const Region* region, const GrRect* rect, const Multiplet* list, int count, int x,
                                  float* distance) {
    if (distance != nullptr) *distance = kNoMultipletDistance;
    if (list == nullptr || count <= 0 || region == nullptr || rect == nullptr) return -1;
    const int first = region->first_col, last = region->last_col;
    // Both spans are divisors in the scaling below; either being zero would leave no usable
    // position.
    if (first == last || rect->w == 0) return -1;
    // Pixel to data column. With columns 1000 to 3000 drawn over 500 pixels from x = 100, pixel
    // 225 gives 1000 + 125 / 0.25 = 1500. The cast keeps the scale from being cut to an integer.
    const double p = first + (x - rect->x) / (static_cast<double>(rect->w) / (last - first));
    int best = -1, candidates = 0;
    float best_distance = kNoMultipletDistance;
    for (int k = 0; k < count; ++k) {
        const auto d = static_cast<float>(std::fabs(list[k].center - p));
        if (d >= kMultipletCandidateRange) continue;
        ++candidates;
        if (d < best_distance) {
            best_distance = d;
            best = k;
        }
    }
    if (distance != nullptr) *distance = best_distance;
    if (best < 0) return -1;
    // A centre 120 columns away is taken when it is alone within 200, but refused when a second
    // one lies 150 away.
    return (best_distance <= kMultipletCloseRange || candidates == 1) ? best : -1;
}

int find_nearest_multiplet(ViewerObject* object, int x, int* data_set, int* index) {
    if (object == nullptr || !shows_1d_nmr(object)) return -1;
    int with_multiplets = 0, best_set = -1, best_index = -1;
    float best_distance = kNoMultipletDistance;
    for (int i = 0; i < object->data_set_count && i < kMaxDataSets; ++i) {
        if (object->data_sets[i].multiplet_flags[0] == 0) continue;
        const Multiplet* list = multiplet_list(object, i);
        if (list == nullptr) continue;
        ++with_multiplets;
        float d = kNoMultipletDistance;
        const int k = nearest_multiplet_in_data_set(object_data_region(object, i), object_data_rect(object, i), list,
                                                    multiplet_count(object, i), x, &d);
        // Strictly nearer wins, so of two data sets at equal distance the earlier one is kept.
        if (k >= 0 && (best_set < 0 || d < best_distance)) {
            best_distance = d;
            best_set = i;
            best_index = k;
        }
    }
    if (best_set < 0) {
        msg_info(with_multiplets > 0 ? kMoveCursorCloserMultiplet : kNoMultipletsShown);
        return -1;
    }
    if (data_set != nullptr) *data_set = best_set;
    if (index != nullptr) *index = best_index;
    return 0;
}

// Returns the data set index, so 0 is a success and a negative value means that no multiplet was
// found.
int name_multiplet_at_cursor(ViewerObject* object, int x, Multiplet* copy) {
    int i = -1, k = -1;
    if (find_nearest_multiplet(object, x, &i, &k) < 0) return -1;
    // A reference into the stored list: the form writes the new name straight into it.
    Multiplet& m = multiplet_list(object, i)[k];
    // The form copies the default into the destination first: it gets the
    // old name as a copy.
    char old_name[sizeof m.name];
    str_copy_n(old_name, m.name, sizeof old_name);
    crosshair_erase();
    ask_text("enter multiplet name :  ", "Give multiplet name", old_name, m.name, sizeof m.name - 1, sizeof m.name);
    crosshair_redraw();
    // A new name must reach the stored item.
    if (std::strcmp(old_name, m.name) != 0) mark_multiplets_changed(object, i);
    // Taken after the form, so the caller's copy carries the new name.
    if (copy != nullptr) *copy = m;
    return i;
}
