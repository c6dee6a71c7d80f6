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


// Sizes the display block to the region on the reduced grid (all 0); false
// for an unusable grid or region.
bool size_display_block(DataSet2D* d) {
    int64_t rows = 0, cols = 0;
    d->display_block.clear();
    if (region_output_size(&d->header, &d->region, &rows, &cols) != 0 || rows < 1 || cols < 1 ||
        rows * cols > kDisplayCells)
        return false;
    d->display_block.assign(static_cast<std::size_t>(rows * cols), 0);
    return true;
}

// The region from the data file: the open one of the source index, else
// opened for this read.
int read_from_file(DataSet2D* d) {
    if (!size_display_block(d)) return -1;
    int r = -1;
    if (d->source_index >= 1) {
        r = read_display_region(&d->header, &d->region, d->source_index, d->display_block, {});
    } else {
        ScopedDataFile file(&d->header);
        // Descriptor 0 is a real file only when standard input was closed.
        r = read_display_region(&d->header, &d->region, file.fd(), d->display_block, {});
    }
    if (r != 0) std::fill(d->display_block.begin(), d->display_block.end(), 0);
    return r;
}

}  // namespace

int read_display_region(SpectrumHeader* header, const Region* region, int fd, std::span<int32_t> destination,
                        std::span<const int32_t> compressed) {
    if (header == nullptr || region == nullptr) return -1;
    if (!compressed.empty()) {
        SpectrumHeader full = *header;
        full.reduced_size[0] = header->SI[0];
        full.reduced_size[1] = header->SI[1];
        return reduce_2d_region_maxabs(&full, header, region, compressed, destination) == 0 ? 0 : -1;
    }
    if (fd < 1) return -1;
    return get_data_2d(header, region, fd, destination, nullptr) == 0 ? 0 : -1;
}

int read_2d_display_data(DataSet2D* d) {
    if (d == nullptr) return -1;
    if (io_data_in_sql(&d->header)) {
        d->display_block.clear();
        return not_available_in_build("2D data from SQL");
    }
    if (d->source_index < 0 || !d->matrix.empty()) {
        if (!size_display_block(d)) return -1;
        const int r = read_display_region(&d->header, &d->region, -1, d->display_block, d->matrix);
        if (r != 0) std::fill(d->display_block.begin(), d->display_block.end(), 0);
        return r;
    }
    return read_from_file(d);
}

namespace {

// One data set's contour display into its rectangle, taken relative to the
// object; afterwards the scale options keep the absolute rectangle.
template <class D>
void draw_contour_data_set(ViewerObject* o, DataSetSlot& slot, D* d) {
    // Nothing fits a rectangle the axis margins used up.
    if (slot.rect.w <= 2 || slot.rect.h <= 2) return;
    PlotParams& opt = d->axis_record;
    opt.x_offset = slot.rect.x - o->rect.x;
    opt.y_offset = slot.rect.y - o->rect.y;
    opt.plot_width = slot.rect.w;
    opt.plot_height = slot.rect.h;
    int rows = 0, columns = 0;
    region_display_size(&d->header, &d->region, &rows, &columns);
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
        if (auto* d = record_at<DataSet2D>(o, i)) draw_contour_data_set(o, slot, d);
        else if (auto* m = record_at<DataSetMS>(o, i)) draw_contour_data_set(o, slot, m);
    }
    finish_object_drawing(o);
}

int init_2d_display(ViewerState* s, ViewerObject* o, const int* colour, const float* range) {
    auto* d = last_record<DataSet2D>(o);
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
    if (o->attached_marker == 0) {
        if (o->data_set_count >= 2) {
            align_overlay_data_sets(o);
            if (o->data_sets[last].aligned) {
                if (io_data_in_sql(&d->header)) result = not_available_in_build("2D data from SQL");
                else if (d->source_index >= 0 && d->matrix.empty()) result = read_from_file(d);
            }
        } else {
            result = read_2d_display_data(d);
        }
    }
    int rows = 0, columns = 0;
    region_display_size(&d->header, &d->region, &rows, &columns);
    if (d->display_block.size() >= static_cast<std::size_t>(std::max(rows, 0)) * std::max(columns, 0))
        contour_levels_init(&d->header, d->display_block.data(), &d->levels, rows, columns);
    for (int k = 0; k < 32; ++k) d->colours.words[k] = s->colour_table[k];
    suitable_contour_colors(s, o, colour);
    // Label and handlers.
    make_data_set_label(o, last);
    o->draw_handler = draw_contours;
    o->plot_handler = plot_object_2d;
    if (dataset_narrow_2d(&d->header) && plain_kind(o) == kKind2D) d->header.subtype = 0x100000;
    if (d->header.DataTypeCode == 4096) o->summary_handler = lcms_2d_info;
    else if (d->header.DataTypeCode == 0x100000) o->summary_handler = lcms_info;
    else o->summary_handler = nmr_info;
    return result;
}
