#include "vuvod/Viewer_vuvod.h"

#include "toolkit/unbuilt.h"

void draw_signal_markers(const SpectrumHeader*, const Region*, PlotParams*, int, const float*, int) {
    not_available_in_build("draw_signal_markers");
}
