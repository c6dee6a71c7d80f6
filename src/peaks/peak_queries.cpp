#include "peaks/peak_queries.h"

#include "viewer/Viewer_objects.h"

namespace {

// The object keeps no per-data-set multiplet options or fit display switch
// yet: every data set counts as showing them.
int multiplets_shown(const ViewerObject*, int) { return 1; }
int fits_shown(const ViewerObject*, int) { return 1; }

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
        const FitRecord* fit = data_set_fit_record(const_cast<ViewerObject*>(object), i);
        if (fits_shown(object, i) && fit != nullptr && !fit->entries.empty()) return 1;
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
