#pragma once
// Small shared helpers of the display set-up and drawing files of the
// viewer (Viewer_window.cpp, Viewer_setup_*.cpp, Viewer_3d.cpp). Not for
// other callers.
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "data/io_base.h"
#include "viewer/model/Viewer_objects.h"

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

// A data file opened for one read, closed again at the end of the scope.
class ScopedDataFile {
public:
    explicit ScopedDataFile(SpectrumHeader* header) : fd_(io_open_2d_data(header)) {}
    ~ScopedDataFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    ScopedDataFile(const ScopedDataFile&) = delete;
    ScopedDataFile& operator=(const ScopedDataFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace viewer_detail

struct Region;
struct TraceView;
// End of a 1D or 2D draw handler: the frame (when the object has one), the
// rulers, line width back to 0 and the legend lines.
void finish_object_drawing(ViewerObject* object);
// Sizes points to at least size values (0 filled) and creates trace on
// them; the array is not reallocated afterwards. -1 when memory runs out or
// the trace cannot be made.
int create_trace_on_points(TraceView* trace, std::vector<int32_t>& points, int32_t size);
// Step of every new trace in an object with more than one data set: the
// overlays aligned, the trace shows region at its rectangle's height, and
// takes the current data set's scale (times the intensity ratio of the two
// headers when the new data set has a data file), or is autoscaled when it
// is the first from a spectra base over one that is not.
void overlay_trace_setup(ViewerObject* object, TraceView* trace, const Region& region, SpectrumHeader* header,
                         int32_t source_index);
