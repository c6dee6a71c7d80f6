// Display set-up and drawing of 2D data sets (NMR, UV and generic 2D).
#include "viewer/Viewer_setup_2d.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "display/contour_lib.h"
#include "display/h_gr_lib.h"
#include "display/multi_window.h"
#include "display/window_lib.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer_info.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_misc.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/Viewer_overlay.h"
#include "viewer/Viewer_plot.h"
#include "viewer/model/Viewer_setup_internal.h"
#include "toolkit/unbuilt.h"
#include "viewer/Viewer_window.h"

using namespace viewer_detail;

namespace {

// One data set's contour display into its rectangle, taken relative to the
// object; afterwards the scale options keep the absolute rectangle.
template <class D>
void draw_contour_data_set(ViewerObject* o, DataSetSlot& slot, D* d) {
    // Nothing fits a rectangle the axis margins used up.
    if (slot.rect.w <= 2 || slot.rect.h <= 2) return;
    // This is a reference to the stored record, so the offsets and sizes written here outlast the
    // drawing. With the object at x 100 and the slot at x 130, x_offset is 30 while drawing and
    // 130 afterwards.
    PlotParams& opt = d->axis_record;
    opt.x_offset = slot.rect.x - o->rect.x;
    opt.y_offset = slot.rect.y - o->rect.y;
    opt.plot_width = slot.rect.w;
    opt.plot_height = slot.rect.h;
    int rows = 0, columns = 0;
    region_display_size(&d->header, &d->region, &rows, &columns);
    // A block that was never read, or is smaller than the region's grid, is skipped: 200 rows by
    // 300 columns need 60000 cells. The absolute offsets are still set below.
    if (rows > 0 && columns > 0 &&
        d->display_block.size() >= static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns))
        display_contour(&d->header, &d->region, d->display_block.data(), rows, columns, &d->levels, &d->colours,
                        &opt);
    opt.x_offset = slot.rect.x;
    opt.y_offset = slot.rect.y;
}

}  // namespace

void draw_contours(ShellRecord*, ViewerObject* o, int) {
    if (o == nullptr) return;
    gr_set_line_width(o->line_width);
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i) {
        DataSetSlot& slot = o->data_sets[i];
        if (!slot.visible || !slot.aligned) continue;
        // record_at gives null for a record of another type, so a slot that is neither 2D nor MS
        // draws nothing.
        if (auto* d = record_at<DataSet2D>(o, i)) draw_contour_data_set(o, slot, d);
        else if (auto* m = record_at<DataSetMS>(o, i)) draw_contour_data_set(o, slot, m);
    }
    finish_object_drawing(o);
}

// Sets up the object's last data set. It returns -1 before changing anything when the state or a
// 2D record is missing; a later read failure only ends up in the return value, and the label and
// handlers are set regardless.
int init_2d_display(ViewerState* s, ViewerObject* o, const int* colour, const float* range) {
    auto* d = last_record<DataSet2D>(o);
    // last_record is null for a null or empty object too, so this test also covers o and keeps the
    // index below within the slots.
    if (s == nullptr || d == nullptr) return -1;
    const int last = o->data_set_count - 1;
    // Contour display with no rulers over the requested region.
    o->display_switch = 2;
    d->axis_record.options[kScaleFirstRuler] = 'n';
    d->axis_record.options[kScaleSecondRuler] = 'n';
    dataset_display_reduce(&d->header, kDisplayCells);
    region_from_request(&d->header, &d->region, range);
    // Display block, contour levels and colours.
    int result = 0;
    d->display_block.clear();
    // An object with an attached marker reads nothing here: its block stays empty and the result
    // stays 0.
    if (o->attached_marker == 0) {
        if (o->data_set_count >= 2) {
            align_overlay_data_sets(o);
            if (o->data_sets[last].aligned) {
                // In an overlay the file is read only for an aligned set that has a source and no
                // matrix in memory.
                if (io_data_in_sql(&d->header)) result = not_available_in_build("2D data from SQL");
                else if (d->source_index >= 0 && d->matrix.empty()) result = read_2d_display_file(d);
            }
        } else {
            result = read_2d_display_data(d);
        }
    }
    int rows = 0, columns = 0;
    region_display_size(&d->header, &d->region, &rows, &columns);
    // Negative sizes count as 0 instead of wrapping to a huge unsigned number. An empty block
    // fails the test for any positive grid, so no levels are computed from missing cells.
    if (d->display_block.size() >= static_cast<std::size_t>(std::max(rows, 0)) * std::max(columns, 0))
        contour_levels_init(&d->header, d->display_block.data(), &d->levels, rows, columns);
    for (int k = 0; k < 32; ++k) d->colours.words[k] = s->colour_table[k];
    suitable_contour_colors(s, o, colour);
    // Label and handlers.
    make_data_set_label(o, last);
    o->draw_handler = draw_contours;
    o->plot_handler = plot_object_2d;
    if (dataset_narrow_2d(&d->header) && plain_kind(o) == kKind2D) d->header.subtype = 0x100000;
    // The choice goes by DataTypeCode, not by the subtype set just above, so a narrow 2D set does
    // not get lcms_info through that mark.
    if (d->header.DataTypeCode == 4096) o->summary_handler = lcms_2d_info;
    else if (d->header.DataTypeCode == 0x100000) o->summary_handler = lcms_info;
    else o->summary_handler = nmr_info;
    return result;
}
