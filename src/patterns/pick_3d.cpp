#include "patterns/pick_3d.h"

#include "toolkit/unbuilt.h"

int pick_3d_peaks_cb(SpectrumHeader*, int, std::int32_t*, int, int, int, int) {
    return not_available_in_build("pick_3d_peaks_cb");
}
