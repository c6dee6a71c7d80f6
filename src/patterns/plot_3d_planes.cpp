// Automatic plots of the planes of a 3D region: a grid of contour plots with
// the picked peaks, page after page.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "data/io_3d_2.h"
#include "data/plot_params.h"
#include "data/region.h"
#include "display/display_types.h"
#include "display/w_pl_lib.h"
#include "forms/edit_lib_3.h"
#include "forms/edit_lib_4.h"
#include "patterns/lib_3d_3.h"
#include "patterns/plot_3d.h"
#include "patterns/tlist_lib.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_lib.h"

namespace {

// The stored line holds five integers: the three orientation switches, the plot type and the plane
// choice, in that order for both loading and saving.
constexpr const char kPlanePlotKey[] = "auto_plot_planes";
constexpr const char kPlanePlotFile[] = "morvena.planes";
constexpr int kPlanePeakRecords = 513;  // the count and at most 512 peaks
constexpr const char* const kPlaneNames[3] = {"w1w2", "w1w3", "w2w3"};
// The cube axis each orientation steps along (w3, w2, w1).
constexpr int kSteppedAxis[3] = {2, 1, 0};

// Cells of the plots on the pages, filled from the top left.
struct PlaneGrid {
    // Device units with y upwards, so the top row has the largest y and y() subtracts one cell
    // height per row.
    int x0 = 0, top = 0;           // the top-left cell
    int cell_w = 1, cell_h = 1;
    int columns = 1, rows = 1;
    int column = 0, row = 0;
    // Set by advance() but acted on only when another plot follows, so a last page that is exactly
    // filled is not followed by a blank one.
    bool page_full = false;        // the next plot starts a new page
    bool title_due = true;         // the page title is still to be written
    int x() const { return x0 + column * cell_w; }
    int y() const { return top - row * cell_h; }
    // With 3 columns and 2 rows, the third plot moves on to column 0 of row 1, and the sixth goes
    // back to the first cell and sets page_full.
    void advance() {
        if (++column < columns) return;
        column = 0;
        if (++row < rows) return;
        row = 0;
        page_full = true;
    }
};

// A cell is the plot plus a gap of 0.5 cm across and 0.8 cm up, with 1.5 cm more each way when
// axes are drawn. An 8 cm wide plot with axes takes 10 cm, so a small portrait page of 20 cm gives
// two columns at offset 0 but one at an offset of 1 cm.
PlaneGrid grid_of(const Plot3DDevice& d, const PlotParams& p) {
    PlaneGrid g;
    const bool axis = p.options[kPlotOptAxis] == 'y';
    g.cell_w = p.plot_width + d.cm_to_dev_x(0.5f) + (axis ? d.cm_to_dev_x(1.5f) : 0);
    g.cell_h = p.plot_height + d.cm_to_dev_y(0.8f) + (axis ? d.cm_to_dev_y(1.5f) : 0);
    const bool large = p.layout_b[1] == 3;
    const bool landscape = p.orientation == 'l';
    const float long_side = large ? 39.5f : 28.0f, short_side = large ? 28.0f : 20.0f;
    const int page_w = d.cm_to_dev_x(landscape ? long_side : short_side) - p.x_offset;
    const int page_h = d.cm_to_dev_y(landscape ? short_side : long_side) - p.y_offset;
    // A cell larger than the page still gets one column and one row.
    g.columns = std::max(1, g.cell_w > 0 ? page_w / g.cell_w : 1);
    // The test on the cell size prevents a division by zero, and the maximum also covers offsets
    // larger than the page.
    g.rows = std::max(1, g.cell_h > 0 ? page_h / g.cell_h : 1);
    g.x0 = p.x_offset;
    // Puts the bottom row at y_offset: with 3 rows of 1000 units and an offset of 200, the rows
    // start at 2200, 1200 and 200.
    g.top = p.y_offset + (g.rows - 1) * g.cell_h;
    return g;
}

// Here index counts from 0, while the plane numbers of the region count from 1. The axis read must
// agree with kSteppedAxis for the same orientation.
int read_plane_of(int orientation, const PlanePlotSource& s, int index) {
    // The data file of a pseudo 3D stack is tiled like a cube.
    SpectrumHeader cube = *s.cube;
    // Changed in the local copy only, because plane_title() and plot_orientation() still recognise
    // a stack by the 16 in the caller's header.
    if (cube.dim_code == 16) cube.dim_code = 4;
    int r = -1;
    switch (orientation) {
    case 0: r = read_3d_plane_axis3(&cube, index, s.fd, s.plane, {}, s.cache); break;
    case 1: r = read_3d_plane_axis2(&cube, index, s.fd, s.plane, {}, s.cache); break;
    default: r = read_3d_plane_axis1(&cube, index, s.fd, s.plane, {}, s.cache); break;
    }
    // The readers work on the copy, so a submatrix size set there would be lost without this.
    s.cube->submatrix_bytes = cube.submatrix_bytes;
    return r;
}

// Longer texts are cut one byte short of the array, and the clearing beforehand leaves a
// terminating zero in every case.
void set_title(PlotParams* p, const char* text) {
    std::memset(p->title, 0, sizeof p->title);
    std::memcpy(p->title, text, std::min(std::strlen(text), sizeof p->title - 1));
}

// The name of a data set: its path's last component.
std::string data_set_name(const SpectrumHeader* h) {
    // The bounded length allows for a path that fills its array without a terminating zero.
    const std::string path(h->path, strnlen(h->path, sizeof h->path));
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Everything the planes of one orientation share.
struct PlanePass {
    const PlanePlotSource& source;
    const PlanePlotChoice& choice;
    PlotParams* params;
    const ContourLevels* levels;
    const ContourColours* colours;
    std::span<const HypothesisEntry> hlist;  // empty without a list
    // Shared by reference between the orientations, so the next one continues in the next free
    // cell instead of on a new page.
    PlaneGrid& grid;
};

// Called just before a plot is drawn; this is where a full page is actually replaced, and the new
// page then gets its own title.
void write_page_title(const Plot3DDevice& d, const PlanePass& pass) {
    PlaneGrid& g = pass.grid;
    if (g.page_full) {
        d.new_page();
        g.page_full = false;
        g.title_due = true;
    }
    if (!g.title_due) return;
    const float height = pass.params->font_size > 0.0f ? pass.params->font_size : 0.35f;
    const std::string title = "planes of " + data_set_name(pass.source.cube);
    // Text positions are relative to the plot origin, and the title is placed in page coordinates,
    // so the origin goes back to the corner first.
    d.set_origin(0, 0);
    // g.top is the lower edge of the top row; one cell height more reaches above its plots.
    d.text(title.c_str(), g.x0, g.top + g.cell_h + d.cm_to_dev_y(height));
    g.title_due = false;
}

// Plot title of plane p; for a stack's w2w3 planes the data set's header
// replaces the plane header.
void plane_title(const PlanePass& pass, int orientation, int p, SpectrumHeader** header) {
    char text[160];
    const SpectrumHeader* cube = pass.source.cube;
    if (orientation == 2 && cube->dim_code == 16) {
        const std::span<SpectrumHeader* const> stack = pass.source.stack;
        // Data sets count from 1 and the stack from 0. A number past the stack, or a null entry,
        // keeps the plane header and gets the plain numbered title.
        if (p >= 1 && static_cast<std::size_t>(p) <= stack.size() && stack[static_cast<std::size_t>(p - 1)]) {
            *header = stack[static_cast<std::size_t>(p - 1)];
            std::snprintf(text, sizeof text, "dataset %d = %s", p, data_set_name(*header).c_str());
        } else {
            std::snprintf(text, sizeof text, "2D data set %d ", p);
        }
    } else {
        // Plane 12 at 4.7 ppm of the first orientation becomes "w1w2-plane 12 ( 4.700 ppm)".
        std::snprintf(text, sizeof text, "%s-plane %d (%6.3f ppm)", kPlaneNames[orientation], p,
                      plane_position_ppm(cube, p, orientation));
    }
    set_title(pass.params, text);
}

// The planes of one orientation. 0, or -1 when a plane cannot be read.
int plot_orientation(const PlanePass& pass, int orientation) {
    const Plot3DDevice& d = plot_3d_device();
    const PlanePlotSource& s = pass.source;
    Region region{};
    // The 2D region and the plane header are made once, since the planes of one orientation differ
    // only along the stepped axis.
    plane_region_of_cube(s.region, &region, orientation);
    SpectrumHeader plane_header{};
    plane_header_from_cube(s.cube, &plane_header, orientation, 1);
    const int axis = kSteppedAxis[orientation];
    const int first = s.region->first[axis], last = s.region->last[axis];
    const int rows = region.last_row - region.first_row + 1, columns = region.last_col - region.first_col + 1;
    // Both counts include their end points. The buffer size is compared in size_t, so a large
    // region cannot overflow the int product.
    if (rows < 1 || columns < 1 || s.read_buffer.size() < static_cast<std::size_t>(rows) * columns) return -1;
    // A reversed range counts as 0; the loop is then skipped and the result is still 0.
    const int count = std::max(last - first + 1, 0);
    char text[64];
    if (orientation == 2 && s.cube->dim_code == 16) std::snprintf(text, sizeof text, "plotting datasets");
    else std::snprintf(text, sizeof text, "plotting %d %s-planes", count, kPlaneNames[orientation]);
    show_progress(text, 0, count);
    std::vector<UserPeak> peaks(kPlanePeakRecords);
    for (int p = first; p <= last; ++p) {
        int has_peaks = 0;
        if (!pass.hlist.empty()) {
            // A copy of the region narrowed to plane p along the stepped axis limits the peak
            // search to this plane.
            CubeRegion in_plane = *s.region;
            in_plane.first[axis] = in_plane.last[axis] = p;
            has_peaks = hlist3d_plane_peaks(&in_plane, pass.hlist, peaks, orientation, kPlanePeakRecords) > 0;
        }
        if (read_plane_of(orientation, s, p - 1) != 0) {
            show_progress("", count, count);
            return -1;
        }
        // read_buffer holds the region of one plane at a time and is refilled for the next, so the
        // contour call has to come before the next pass of the loop.
        add_plane_region(plane_header.SI[1], &region, s.plane, s.read_buffer, 0.0);
        if (plane_qualifies(pass.choice.which, pass.choice.plot_type, has_peaks)) {
            write_page_title(d, pass);
            SpectrumHeader* header = &plane_header;
            plane_title(pass, orientation, p, &header);
            PlotParams* params = pass.params;
            // The offsets are the channel by which the device learns the cell. The grid was worked
            // out from the original offsets beforehand, so overwriting them does not shift later
            // cells.
            params->x_offset = pass.grid.x();
            params->y_offset = pass.grid.y();
            d.contour(header, &region, -1, s.read_buffer.data(), rows, columns, pass.levels, pass.colours, params);
            if (has_peaks) {
                const GrRect rect{params->x_offset, params->y_offset, params->plot_width, params->plot_height};
                d.peak_marks(&region, &rect, peaks);
            }
            // Only a plotted plane uses up a cell, so planes left out leave no gaps on the page.
            pass.grid.advance();
        }
        show_progress("", p - first + 1, count);
    }
    return 0;
}

}  // namespace

// Planes with peaks only, or all planes with peaks as the only content, both need a peak. For
// example (0, 1, 0) gives 1 and (0, 2, 0) gives 0, and a which or plot_type outside the known
// values gives 0 unless which is 1.
int plane_qualifies(int which, int plot_type, int has_peaks) {
    if (which == 1 || (which == 0 && plot_type == 2)) return has_peaks ? 1 : 0;
    return which == 0 && (plot_type == 0 || plot_type == 1) ? 1 : 0;
}

int plot_planes_pages(const PlanePlotSource& source, const PlanePlotChoice& choice, PlotParams* params,
                      const ContourLevels* levels, const ContourColours* colours) {
    if (source.cube == nullptr || source.region == nullptr || params == nullptr || levels == nullptr) return -1;
    const Plot3DDevice& d = plot_3d_device();
    std::vector<HypothesisEntry> hlist;
    // A copy, because the peaks-only type clears levels below and the caller's set is const.
    ContourLevels used = *levels;
    try {
        // Record 0 holds the count, hence one entry more than the maximum.
        hlist.resize(static_cast<std::size_t>(kHlistMaxEntries) + 1);
    } catch (const std::bad_alloc&) {
        error_process_file(16);
        return -1;
    }
    const PlotParams saved = *params;
    // Has to come before the first plot, which overwrites the offsets this is derived from.
    PlaneGrid grid = grid_of(d, *params);
    if (d.start_document() != 0) return -1;
    d.select_font(params->font_type);
    d.set_char_height(params->font_size);
    d.set_line_width(params->line_width);
    // Without a hypothesis list no plane has peaks.
    std::span<const HypothesisEntry> entries;
    // The span takes in the count record too: a count of 5 gives 6 records. An empty span makes
    // plot_orientation() skip the peak search.
    if (read_hlist_records(source.cube, hlist) == 0 && hlist[0].number > 0)
        entries = std::span<const HypothesisEntry>(hlist).first(static_cast<std::size_t>(hlist[0].number) + 1);
    // The contour call is still made for peaks only, but with level words 1 to 31 zeroed; word 0
    // is kept.
    if (choice.plot_type == 2)
        for (int k = 1; k < 32; ++k) used.words[k] = 0;
    const PlanePass pass{source, choice, params, &used, colours, entries, grid};
    int result = 0;
    // A failed orientation stops the following ones, yet the parameters are still restored and the
    // document ended below.
    for (int orientation = 0; orientation < 3 && result == 0; ++orientation)
        if (choice.orientations[orientation]) result = plot_orientation(pass, orientation);
    *params = saved;
    d.end_document();
    return result;
}

int plot_planes_auto(std::span<SpectrumHeader* const> stack, SpectrumHeader* cube, const CubeRegion* region, int fd,
                     SubmatrixCache* cache, std::span<int32_t> plane, std::span<int32_t> read_buffer,
                     PlotParams* params, const ContourLevels* levels, const ContourColours* colours,
                     std::span<int32_t, 5> options) {
    if (cube == nullptr || region == nullptr || params == nullptr || levels == nullptr) return -1;
    // Checked before the forms appear, so the user does not fill them in for a cube that is
    // refused.
    if (cube->submatrix_bytes > kCube3dMaxTileBytes) {
        error_3d(2);
        return -1;
    }
    int v[5] = {0, 0, 1, 0, 0};
    if (settings_load(kPlanePlotKey, "%d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4]) != 0) {
        // A failed load may have filled some of the five values already, so all are set again.
        const int defaults[5] = {0, 0, 1, 0, 0};
        std::copy(defaults, defaults + 5, v);
    }
    PlanePlotChoice choice;
    std::copy(v, v + 3, choice.orientations);
    choice.plot_type = v[3];
    choice.which = v[4];
    // Refusing here leaves the plot parameters and the stored choices as they were.
    if (ask_plot_3d_planes(region, choice.orientations, &choice.plot_type, &choice.which) != 1) return -1;
    const PlotParams saved = *params;
    // The form edits this copy, so changed levels apply to this run only.
    ContourLevels edited = *levels;
    int32_t pens[kPlotPenCount] = {};
    plot_params_read(params, pens, kPlanePlotFile);
    if (edit_plot_axis(params, choice.plot_type == 2 ? nullptr : &edited, pens, kPlanePlotFile) == 0) {
        *params = saved;
        plot_end_document();
        return -1;
    }
    // Stored only once both forms are accepted, so a cancelled run does not change the next
    // proposal.
    settings_save(kPlanePlotKey, "%d %d %d %d %d", choice.orientations[0], choice.orientations[1],
                  choice.orientations[2], choice.plot_type, choice.which);
    for (int k = 0; k < 3; ++k) options[static_cast<std::size_t>(k)] = choice.orientations[k];
    options[3] = choice.plot_type;
    options[4] = choice.which;
    const PlanePlotSource source{stack, cube, region, fd, cache, plane, read_buffer};
    // plot_planes_pages() puts back the edited parameters it was given; the restore after it
    // brings back the caller's own.
    const int result = plot_planes_pages(source, choice, params, &edited, colours);
    *params = saved;
    return result;
}
