// 3D cubes in the viewer: loading, set-up and drawing of a cube object.
#include "viewer/Viewer_3d.h"
#include "viewer/Viewer_3d_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "data/cpr_reader.h"
#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "display/contour_lib.h"
#include "display/multi_window.h"
#include "display/window_lib.h"
#include "patterns/lib_3d_3.h"
#include "peaks/Viewer_peak.h"
#include "toolkit/err_lib.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer_info.h"
#include "viewer/Viewer_loader_internal.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_misc.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/Viewer_overlay.h"
#include "viewer/Viewer_plot.h"
#include "viewer/model/Viewer_setup_internal.h"
#include "viewer/Viewer_window.h"

using namespace viewer_detail;
using cube_detail::CubeState;

namespace {

// CubeRegion, MultiRegion and the data set's cube_region are copied into one another as raw bytes,
// so their sizes must stay equal.
static_assert(sizeof(CubeRegion) == sizeof(DataSet3D::cube_region));
static_assert(sizeof(MultiRegion) == sizeof(DataSet3D::cube_region));

constexpr char kNoRegionMap[] =
    "Can't calculate the ppm equivalent spectral region\nof the overlaid 3D object, will take the full spectrum";

}  // namespace

namespace {

// The cube's data file: the plain file read-only, none (-1) for a data set
// held compressed only. -2 when the plain file cannot be opened.
int open_cube_file(const SpectrumHeader* h) {
    // -1 is a normal answer here, so callers test for -2 to detect a failure and for fd >= 0
    // before closing.
    if (h->file_flags & kFbFileCompressedOnly) return -1;
    const int fd = ::open(h->path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error_io(2, h->path, 0);
        return -2;
    }
    return fd;
}

}  // namespace

// Works on the object's last data set, which the loader has already appended. The steps depend on
// each other: the clamped cube region comes first, since buffer sizes, plane regions and the
// mapping onto an earlier data set all start from it.
int setup_3d_data_set(ViewerState* s, ViewerObject* o, const int* colour) {
    auto* d = last_record<DataSet3D>(o);
    if (s == nullptr || d == nullptr) return -1;
    const int last = o->data_set_count - 1;
    SpectrumHeader& h = d->cube_header;
    o->display_switch = 3;
    d->axis_record.options[kScaleFirstRuler] = 'n';
    d->axis_record.options[kScaleSecondRuler] = 'n';
    if (alloc_plane_buffers(&h, d->planes) < 0) return -1;

    // The file descriptor handed over by the loader stays with the state.
    std::unique_ptr<CubeState>* held = cube_detail::cube_state_slot(o, d);
    if (held == nullptr) return -1;
    std::unique_ptr<CubeState> fresh = std::make_unique<CubeState>();
    // Swapping leaves the descriptor with a single owner when the old state is replaced further
    // down.
    if (*held) std::swap(fresh->fd, (*held)->fd);
    CubeState& c = *fresh;

    // Cube region from the header, kept inside the data.
    CubeRegion region{};
    for (int k = 0; k < 3; ++k) {
        // Points count from 1 and both ends are included: a stored range of 0 to 300 on an axis of
        // 256 points becomes 1 to 256, with limit 256.
        region.first[k] = std::max(h.region_first[k], 1);
        region.last[k] = std::min(h.region_last[k], h.SI[k]);
        region.limit[k] = region.last[k] - region.first[k] + 1;
    }
    std::memcpy(d->cube_region, &region, sizeof region);

    // The cube of the 3D picture (the reduced sizes of the cube readers) and
    // the submatrix cache, one slot per tile.
    int64_t sizes[3] = {};
    cube3d_sizes(&h, &region, sizes);
    // A negative size counts as zero, so the product cannot go negative and become a huge unsigned
    // length in assign.
    const int64_t cube_words = std::max<int64_t>(sizes[0], 0) * std::max<int64_t>(sizes[1], 0) *
                               std::max<int64_t>(sizes[2], 0);
    const int64_t cache_words = cache_size_3d(&h) / 4;
    try {
        c.cube.assign(static_cast<std::size_t>(cube_words), 0);
        c.cache_words.assign(static_cast<std::size_t>(std::max<int64_t>(cache_words, 0)), 0);
    } catch (const std::bad_alloc&) {
        error_process_file(16);
        return -1;
    }
    // The first factor is widened so that the whole product is computed in 64 bits; 2048 x 2048 x
    // 1024 would already overflow an int.
    const int64_t tile_words = int64_t{std::max(h.XDIM[0], 0)} * std::max(h.XDIM[1], 0) * std::max(h.XDIM[2], 0);
    // The span only views c.cache_words, so resizing that vector later would leave the view
    // dangling. Moving the unique_ptr below does not relocate the storage.
    smx_cache_init(&c.cache, std::span<int32_t>(c.cache_words), tile_words);

    // Planes per orientation: 0 along axis 3, 1 along axis 2, 2 along axis 1.
    c.planes[0] = h.SI[2];
    c.planes[1] = h.SI[1];
    c.planes[2] = h.SI[0];
    for (int k = 0; k < 3; ++k) {
        d->plane_index[k] = 1;
        plane_region_of_cube(&region, &d->plane_regions[k], k);
        plane_header_from_cube(&h, &d->plane_headers[k], k, 1);
    }
    *held = std::move(fresh);

    contour_levels_from_file(&h, &d->levels);
    d->initial_levels = d->levels;
    suitable_contour_colors(s, o, colour);
    make_data_set_label(o, last);

    // The first data set starts without a plane; a later one takes over the view of its
    // predecessor, if that has one.
    d->current_plane = kPlaneNone;
    if (last > 0) {
        const int before = current_plane(o, last - 1);
        if (before >= 0) d->current_plane = before;
        if (before == kPlaneCube) {
            // Region and view come from data set 0, not from the predecessor. If the mapping
            // fails, the region taken from the header above stays in force.
            DataSet3D* first = object_cube(o, 0);
            MultiRegion from{}, to{};
            if (first) std::memcpy(&from, first->cube_region, sizeof from);
            std::memcpy(&to, d->cube_region, sizeof to);
            if (first == nullptr || region_map_between_datasets(&first->cube_header, &h, &from, &to) != 0)
                msg_info(kNoRegionMap);
            else
                std::memcpy(d->cube_region, &to, sizeof to);
            if (setup_3d_view(o, last) == 0) copy_3d_view(o, 0, last);
        }
    }
    o->data_sets[last].rect = o->rect;
    set_3d_popup(o);
    o->draw_handler = draw_3d_object;
    o->plot_handler = plot_object_3d;
    o->summary_handler = nmr_3d_info;
    return 0;
}

// Draws the contours or boxes of each data set first, then frame, scales and legend once for the
// object. The scales follow the first current data set, but are placed by the rectangle of data
// set 0.
void draw_3d_object(ShellRecord*, ViewerObject* o, int) {
    if (o == nullptr) return;
    const int cur = first_current_data_set(o);
    if (cur < 0) return;
    gr_set_line_width(o->line_width);
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i) {
        DataSetSlot& slot = o->data_sets[i];
        auto* d = record_at<DataSet3D>(o, i);
        if (d == nullptr || !slot.visible || !slot.aligned) continue;
        const int p = d->current_plane;
        // Values 0 to 2 pick a plane orientation and kPlaneCube the boxes; with kPlaneNone the
        // data set draws nothing.
        if (p >= 0 && p <= 2) {
            PlotParams& opt = d->axis_record;
            // Offsets are relative to the object: a slot at x 130 in an object at x 100 gets 30.
            opt.x_offset = slot.rect.x - o->rect.x;
            opt.y_offset = slot.rect.y - o->rect.y;
            opt.plot_width = slot.rect.w;
            opt.plot_height = slot.rect.h;
            const Region& pr = d->plane_regions[p];
            const int rows = pr.last_row - pr.first_row + 1;
            const int columns = pr.last_col - pr.first_col + 1;
            // The buffer must hold the whole region, for example 32768 values for 128 rows of 256
            // columns. A shorter or empty one is skipped rather than read past its end, though the
            // title is still drawn.
            if (slot.rect.w > 2 && slot.rect.h > 2 && rows > 0 && columns > 0 &&
                d->planes[p].size() >= static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns))
                display_contour(&d->plane_headers[p], &pr, d->planes[p].data(), rows, columns, &d->levels,
                                &d->colours, &opt);
            plane_title(o, i);
            o->info = 1;
        } else if (p == kPlaneCube) {
            draw_3d_boxes(o, i);
        }
    }
    auto* d = record_at<DataSet3D>(o, cur);
    if (d != nullptr) {
        PlotParams& opt = d->axis_record;
        // The loop may have left this record with its own slot's rectangle, so it is set again
        // from data set 0.
        opt.x_offset = o->data_sets[0].rect.x - o->rect.x;
        opt.y_offset = o->data_sets[0].rect.y - o->rect.y;
        opt.plot_width = o->data_sets[0].rect.w;
        opt.plot_height = o->data_sets[0].rect.h;
        scale_options_reset_units(&opt);
    }
    if (o->frame) {
        gr_set_colour(21);
        gr_draw_rect(0, 0, o->rect.w, o->rect.h);
    }
    if (d != nullptr && d->current_plane >= 0 && d->current_plane <= 2) {
        const int p = d->current_plane;
        const GrRect& r = o->data_sets[0].rect;
        const GrRect rel{r.x - o->rect.x, r.y - o->rect.y, r.w, r.h};
        // The origin is global drawing state; it is saved here and put back after the scales,
        // because the legend is drawn after them.
        const int origin_x = g_gr_origin_x, origin_y = g_gr_origin_y;
        gr_set_origin_xy(rel.x, rel.y);
        if (o->axes_mode == 1) {
            display_draw_scales_screen(&d->plane_headers[p], &d->plane_regions[p], &rel, object_frame_color(o), 0);
        } else {
            PlotParams& opt = d->axis_record;
            // Setup switched both rulers off, so this branch has to turn them on before drawing
            // the scales.
            opt.options[kScaleFirstRuler] = 'y';
            opt.options[kScaleSecondRuler] = 'y';
            opt.output = kOutputScreen;
            gr_set_colour(30);
            // The margins are filled before the scales are drawn, otherwise the fill would cover
            // them.
            gr_fill_rect(0, 0, o->rect.w, rel.y);                   // below the rectangle
            gr_fill_rect(rel.x + rel.w, 0, o->rect.w, o->rect.h);  // to its right
            gr_set_colour(19);
            display_draw_scales(&d->plane_headers[p], &d->plane_regions[p], &opt);
        }
        gr_set_origin_xy(origin_x, origin_y);
    }
    gr_set_line_width(0);
    draw_object_legend(o);
}

namespace loader_detail {

// Until the cube state takes the descriptor, each early return has to close it here.
Turn load_3rrr(const LoadCall& c, int i, std::string& name, SpectrumHeader& header) {
    header.DataTypeCode = kDataNmr;
    if (fb_read(&header, name.c_str()) != 0 || header.dim_code != 4) return Turn::kNext;
    const int fd = open_cube_file(&header);
    // open_cube_file has already reported this error; -1 passes through, as a compressed-only cube
    // loads without a descriptor.
    if (fd == -2) return Turn::kNext;
    ViewerObject* o = common_setup(c, kKind3D, header, fd);
    if (o == nullptr) {
        if (fd >= 0) ::close(fd);
        return Turn::kNext;
    }
    auto* d = last_record<DataSet3D>(o);
    if (d == nullptr) {
        if (fd >= 0) ::close(fd);
        return Turn::kNext;
    }
    // The state owns the descriptor from here on.
    std::unique_ptr<CubeState>* slot = cube_detail::cube_state_slot(o, d);
    if (slot == nullptr) {
        if (fd >= 0) ::close(fd);
        return Turn::kNext;
    }
    *slot = std::make_unique<CubeState>();
    (*slot)->fd = fd;
    invalidate_layout(c.state);
    // Setup takes the descriptor out of the state in the slot, so the slot must be filled before
    // this call.
    setup_3d_data_set(c.state, o, colour_of(c, i));
    const int last = o->data_set_count - 1;
    reload_peak_list(o, last);
    // The buffer starts empty, so a search that writes nothing attaches no molecule.
    char molecule[kFbPathSize] = {};
    find_spectrum_molecule_file(&c.state->display, &d->cube_header, molecule, sizeof molecule);
    if (molecule[0] != '\0') attach_molecule(c.window, o, molecule);
    finish_data_set(c, o, i);
    return Turn::kLoaded;
}

}  // namespace loader_detail
