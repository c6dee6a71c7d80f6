// Display set-up of mass spectra (one scan as a 1D trace) and LC-MS runs
// (all scans as a 2D display), and the LC-MS draw handler.
#include "viewer/Viewer_setup_ms.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_ms.h"
#include "data/io_ms_2.h"
#include "data/io_read.h"
#include "display/contour_lib.h"
#include "display/display_lib.h"
#include "display/h_gr_lib.h"
#include "display/multi_window.h"
#include "display/window_lib.h"
#include "peaks/Viewer_peak.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/Viewer_info.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_misc.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/Viewer_overlay.h"
#include "viewer/Viewer_plot.h"
#include "viewer/model/Viewer_setup_internal.h"
#include "viewer/Viewer_window.h"

using namespace viewer_detail;

namespace {

// Header status bit of a profile spectrum.
constexpr uint32_t kStatusProfile = 1u << 2;

std::unordered_map<const DataSet*, int32_t>& ms_flags_table() {
    static std::unordered_map<const DataSet*, int32_t> table;
    return table;
}

const DataSet* record_of(const ViewerObject* o, int i) {
    if (o == nullptr || i < 0 || i >= o->data_set_count || i >= kMaxDataSets) return nullptr;
    return o->data_sets[i].record.get();
}

bool compressed(const SpectrumHeader& h) { return (h.file_flags & kFbFileCompressedOnly) != 0; }

// The header of the shown scan from the run's header: a 1D MS spectrum
// along the run's second (m/z) axis; its third axis keeps the run's time
// rows and the time per scan.
void make_scan_header(DataSetMS* d) {
    const SpectrumHeader& run = d->header;
    SpectrumHeader& s = d->shown_header;
    s = run;
    s.DataTypeCode = kDataMs;
    s.dim_code = 1;
    for (int a = 0; a < 2; ++a) {
        s.SI[a] = run.SI[1];
        s.width[a] = run.width[1];
        s.low_edge[a] = run.low_edge[1];
        s.step[a] = run.step[1];
    }
    s.SI[2] = run.SI[0];
    const int scans = d->scans.scan_count;
    s.step[2] = scans > 0 ? run.width[0] / static_cast<float>(scans) : 0.0f;
}

}  // namespace

int read_lcms_region(DataSetMS* d) {
    if (d == nullptr) return -1;
    std::int64_t rows = 0, cols = 0;
    d->display_block.clear();
    if (region_output_size(&d->header, &d->region, &rows, &cols) != 0 || rows < 1 || cols < 1 ||
        rows * cols > kDisplayCells)
        return -1;
    try {
        d->display_block.assign(static_cast<std::size_t>(rows * cols), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    int r = -1;
    if (compressed(d->header)) {
        r = get_data_2d(&d->header, &d->region, -1, d->display_block, nullptr);
    } else {
        ScopedDataFile file(&d->header);
        if (file.fd() >= 0) r = get_data_2d(&d->header, &d->region, file.fd(), d->display_block, nullptr);
    }
    if (r != 0) {
        std::fill(d->display_block.begin(), d->display_block.end(), 0);
        return -1;
    }
    return 0;
}

int32_t ms_data_set_flags(const ViewerObject* o, int i) {
    const DataSet* r = record_of(o, i);
    if (r == nullptr) return 0;
    auto it = ms_flags_table().find(r);
    return it == ms_flags_table().end() ? 0 : it->second;
}

void set_ms_data_set_flags(const ViewerObject* o, int i, int32_t flags) {
    const DataSet* r = record_of(o, i);
    if (r == nullptr) return;
    if (flags == 0) ms_flags_table().erase(r);
    else ms_flags_table()[r] = flags;
}

int init_ms_data_set(ViewerState* s, ViewerObject* o, std::vector<int32_t> intensity, int scans, int scan,
                     const int* colour, const float* range) {
    auto* d = last_record<DataSetMS>(o);
    if (s == nullptr || d == nullptr) return -1;
    const int last = o->data_set_count - 1;
    DataSetSlot& slot = o->data_sets[last];
    const SpectrumHeader& first = d->header;
    // A record at the address of an earlier one starts without its flags.
    ms_flags_table().erase(d);
    // The trace works on the point array; it is sized once here and
    // never reallocated afterwards.
    o->display_switch = 1;
    const bool given = !intensity.empty();
    d->points = std::move(intensity);
    if (create_trace_on_points(&d->trace, d->points, first.SI[1]) != 0) return -1;
    TraceView& t = d->trace;
    t.mode = 4;
    make_scan_header(d);
    // Reads open the data file (and its compressed companion) themselves.
    t.data_set = &d->shown_header;
    region_from_request(&d->shown_header, &d->region, range);
    // A run of scans is an LC-MS data set.
    if (scans >= 2 && d->scans.scan_count >= 2) return init_lcms_data_set(s, o, last, colour, range);

    // Offset and colour of the trace.
    set_trace_offset(o, &t);
    t.colour = colour != nullptr ? *colour : color_cycle_entry(o->data_set_count - 1, s->colour_table, 256);
    slot.colour = t.colour;
    // The scale of the last MS spectrum shown.
    for (int k = s->object_count - 1; k >= 0; --k) {
        ViewerObject* other = s->objects[k].get();
        if (other == nullptr || other == o || (plain_kind(other) & kKindMs1D) == 0) continue;
        if (const TraceView* ot = object_1d_data(other, current_of(other))) {
            t.scale = ot->scale;
            break;
        }
    }
    // The scan shown; profile spectra draw as lines.
    d->scans.current_scan = scan;
    if (d->scans.spectrum_type == 1 || (first.status_bits & kStatusProfile) != 0) t.mode = 1;
    // Points of the scan, its peak list and the automatic peaks.
    if (!compressed(first)) {
        if (d->scans.source == kMsSourceSingle) {
            // The data file of a single spectrum holds (mass, intensity)
            // pairs, not points: its points come from the 1rm reader.
            if (!given) {
                const std::optional<std::vector<int32_t>> p = ms_read_1rm(&d->header, d->header.path);
                if (!p) return -1;
                const std::size_t n = std::min(p->size(), d->points.size());
                std::copy_n(p->begin(), n, d->points.begin());
                std::fill(d->points.begin() + static_cast<std::ptrdiff_t>(n), d->points.end(), 0);
            }
        } else {
            DataSetMSView view = data_set_ms_view(d);
            if (ms_read_scan_row(&view, d->points) != 0) return -1;
        }
        reload_peak_list(o, last);
        ms_auto_peak_pick(o, last, -1.0, 0, 0);
    }
    // The trace shows the displayed region.
    t.loaded = 1;
    trace_on_2d(nullptr, &d->shown_header, nullptr, &slot.rect, &t, kTraceComputeOnly);
    t.first = d->region.first_col;
    t.last = d->region.last_col;
    trace_invalidate(&t);
    trace_scale_divide(&t, 0.8f);
    overlay_trace_setup(o, &t, d->region, &d->shown_header, d->source_index);
    // Label and handlers.
    make_data_set_label(o, last);
    o->draw_handler = draw_traces;
    o->plot_handler = plot_object_1d;
    o->summary_handler = d->scans.source == kMsSourceSingle ? lcms_info : ms_spectrum_info;
    return 0;
}

int init_lcms_data_set(ViewerState* s, ViewerObject* o, int i, const int* colour, const float* range) {
    auto* d = record_at<DataSetMS>(o, i);
    if (s == nullptr || d == nullptr) return -1;
    SpectrumHeader& h = d->header;
    o->display_switch = 2;
    o->kind = kKindMs2D;
    h.dim_code = 2;
    h.DataTypeCode = kDataLcMs;
    d->axis_record.options[kScaleFirstRuler] = 'n';
    d->axis_record.options[kScaleSecondRuler] = 'n';
    dataset_display_reduce(&h, kDisplayCells);
    region_from_request(&h, &d->region, range);
    const int last = o->data_set_count - 1;
    d->display_block.clear();
    if (o->attached_marker == 0) {
        if (o->data_set_count > 1) align_overlay_data_sets(o);
        if (o->data_sets[last].aligned) read_lcms_region(d);
    } else if (read_lcms_region(d) != 0) {
        return -1;
    }
    int rows = 0, columns = 0;
    region_display_size(&h, &d->region, &rows, &columns);
    if (!d->display_block.empty() &&
        d->display_block.size() >= static_cast<std::size_t>(std::max(rows, 0)) * std::max(columns, 0))
        contour_levels_init(&h, d->display_block.data(), &d->levels, rows, columns);
    for (int k = 0; k < 32; ++k) d->colours.words[k] = s->colour_table[k];
    suitable_contour_colors(s, o, colour);
    make_data_set_label(o, i);
    o->draw_handler = draw_lcms;
    o->plot_handler = plot_object_lcms;
    o->summary_handler = lcms_2d_info;
    return 0;
}

// LC-MS runs draw as contour displays of their blocks.
void draw_lcms(ShellRecord* window, ViewerObject* o, int output) { draw_contours(window, o, output); }
