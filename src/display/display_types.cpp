#include "display/display_types.h"

void trace_free(TraceView* trace) {
    if (trace == nullptr) return;
    std::vector<float>().swap(trace->envelope);
    std::vector<int16_t>().swap(trace->points);
    trace->capacity = 0;  // the buffers hold no column now
    trace->columns = 0;
}
