// Display set-up and drawing of 2D data sets (NMR, UV and LC-MS planes).
#include <algorithm>
#include <cstdint>

#include "data/fb_lib.h"
#include "data/io_read.h"
#include "display/h_gr_lib.h"
#include "display/multi_window.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer_info.h"
#include "viewer/Viewer_manager.h"
#include "viewer/Viewer_misc.h"
#include "viewer/Viewer_objects.h"
#include "viewer/Viewer_overlay.h"
#include "viewer/Viewer_plot.h"
#include "viewer/Viewer_setup_internal.h"
#include "viewer/Viewer_stub.h"
#include "viewer/Viewer_window.h"

using namespace viewer_detail;

void draw_contours(ShellRecord*, ViewerObject* o, int) {
    if (o == nullptr) return;
    not_available_in_build("display_contour");
    if (o->frame) {
        gr_set_colour(object_frame_color(o));
        gr_draw_rect(0, 0, o->rect.w, o->rect.h);
    }
}

int init_2d_display(ViewerState* s, ViewerObject* o, const int*, const float* range) {
    auto* d = last_record<DataSet2D>(o);
    if (s == nullptr || d == nullptr) return -1;
    // 1.
    o->display_switch = 2;
    dataset_display_reduce(&d->header, kDisplayCells);
    region_from_request(&d->header, &d->region, range);
    // 2.
    if (o->attached_marker == 0 && o->data_set_count > 1) align_overlay_data_sets(o);
    // The contour display is not part of this build; the block is kept
    // small (65,536 cells) for when it is.
    d->display_block.assign(kDisplayCells, 0);
    // 3.
    if (dataset_narrow_2d(&d->header) && plain_kind(o) == kKind2D) d->header.subtype = 0x100000;
    make_data_set_label(o, o->data_set_count - 1);
    o->draw_handler = draw_contours;
    o->plot_handler = plot_object_2d;
    if (d->header.DataTypeCode == 4096) o->summary_handler = lcms_2d_info;
    else if (d->header.DataTypeCode == 0x100000) o->summary_handler = lcms_info;
    else o->summary_handler = nmr_info;
    return 0;
}
