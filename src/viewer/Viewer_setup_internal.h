#pragma once
// Small shared helpers of the display set-up and drawing files of the
// viewer (Viewer_window.cpp, Viewer_setup_*.cpp, Viewer_3d.cpp). Not for
// other callers.
#include "viewer/Viewer_objects.h"

namespace viewer_detail {

inline constexpr int kDisplayCells = 65536;  // cells of a 2D display block

// The record of the object's last data set as T, null when it is another
// kind or the object has none.
template <class T>
T* last_record(ViewerObject* o) {
    if (o == nullptr || o->data_set_count <= 0 || o->data_set_count > kMaxDataSets) return nullptr;
    return dynamic_cast<T*>(o->data_sets[o->data_set_count - 1].record.get());
}

template <class T>
T* record_at(ViewerObject* o, int i) {
    if (o == nullptr || i < 0 || i >= o->data_set_count || i >= kMaxDataSets) return nullptr;
    return dynamic_cast<T*>(o->data_sets[i].record.get());
}

// Kind without the flag bit.
inline ObjectKind plain_kind(const ViewerObject* o) { return o ? (o->kind & ~kKindFlag) : 0; }

// First current data set, 0 when none is current.
inline int current_of(const ViewerObject* o) {
    const int c = first_current_data_set(o);
    return c < 0 ? 0 : c;
}

}  // namespace viewer_detail
