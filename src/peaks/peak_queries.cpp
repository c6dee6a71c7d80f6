/*
 * Tells whether an object has peaks, fit records or multiplets to draw by walking its data sets
 * and stopping at the first one whose display switch is on and whose content is not empty. A
 * separate linear search finds the peak nearest to a position.
 */
#include "peaks/peak_queries.h"

#include <cmath>

#include "data/shared_records.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

int multiplets_shown(const ViewerObject* object, int i) { return object->data_sets[i].multiplet_flags[0] != 0; }
int fits_shown(const ViewerObject* object, int i) { return integral_display_flags(object, i).show != 0; }

// Masks out kKindFlag first, so an object counts as 1D with or without it.
bool is_1d_nmr(const ViewerObject* object) { return (object->kind & ~kKindFlag) == kKind1D; }

}  // namespace

int object_has_peaks(const ViewerObject* object) {
    if (object == nullptr) return 0;
    for (int i = 0; i < object->data_set_count && i < kMaxDataSets; ++i) {
        if (object->data_sets[i].peak_flags[0] != 0 && peak_count(object, i) > 0) return 1;
    }
    return 0;
}

int object_has_fit_records(const ViewerObject* object) {
    if (object == nullptr || !is_1d_nmr(object)) return 0;
    for (int i = 0; i < object->data_set_count && i < kMaxDataSets; ++i) {
        if (!fits_shown(object, i)) continue;
        // The cast only satisfies the accessor's parameter type; the record is just read here.
        const FitRecord* fit = data_set_fit_record(const_cast<ViewerObject*>(object), i);
        if (fit != nullptr && !fit->entries.empty()) return 1;
    }
    return 0;
}

int object_has_multiplets(const ViewerObject* object) {
    if (object == nullptr || !is_1d_nmr(object)) return 0;
    for (int i = 0; i < object->data_set_count && i < kMaxDataSets; ++i) {
        if (multiplets_shown(object, i) && multiplet_count(object, i) > 0) return 1;
    }
    return 0;
}

int nearest_peak_index_w2(const PeakRecord* peaks, int count, float position) {
    if (peaks == nullptr) return -1;
    int best = -1;
    // Starting at the range limit lets one strict comparison test both range and nearness. For
    // position 100, a peak at 350 is 250 away and ignored, one at 120 is taken.
    float best_distance = kNearestPeakRange;
    for (int k = 0; k < count; ++k) {
        const float d = std::fabs(peaks[k].w2 - position);
        if (d < best_distance) {
            best_distance = d;
            best = k;
        }
    }
    return best;
}
