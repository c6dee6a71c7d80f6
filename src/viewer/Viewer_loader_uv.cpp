// Loader branches of UV data, chromatograms and histograms.
#include "viewer/Viewer_loader_uv.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "data/io_uv.h"
#include "display/display_lib.h"
#include "peaks/Viewer_peak.h"
#include "toolkit/l_proc_lib.h"
#include "tools/HyphenationRun.h"
#include "viewer/Viewer_hyphenation.h"
#include "viewer/Viewer_info.h"
#include "viewer/Viewer_loader.h"
#include "viewer/Viewer_loader_internal.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_misc.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/Viewer_overlay.h"
#include "viewer/Viewer_plot.h"
#include "viewer/model/Viewer_setup_internal.h"
#include "viewer/Viewer_window.h"

// --- histogram display settings ------------------------------------------------------


HistogramDisplaySettings histogram_display_settings(const ViewerState* state) {
    if (state == nullptr) return {};
    return HistogramDisplaySettings{state->histogram_lines,
                                    {state->histogram_line_values[0], state->histogram_line_values[1]}};
}

void set_histogram_display_settings(ViewerState* state, const HistogramDisplaySettings& settings) {
    if (state == nullptr) return;
    state->histogram_lines = std::clamp<int32_t>(settings.count, 0, 2);
    state->histogram_line_values[0] = settings.values[0];
    state->histogram_line_values[1] = settings.values[1];
}

namespace {

using namespace loader_detail;
using viewer_detail::last_record;

constexpr int kDadColumn = 600;     // the diode-array column shown by "dad column"
constexpr int kMaxTraceFiles = 8;   // "<name>.1" .. "<name>.8" of a trace file

// Closes a data file opened here unless it was handed to a data set.
struct OwnedFd {
    int fd = -1;
    ~OwnedFd() {
        if (fd > 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

int new_colour(const ViewerState* s, const ViewerObject* o, const int* colour) {
    return colour != nullptr ? *colour : color_cycle_entry(o->data_set_count - 1, s->colour_table, 256);
}

void install(ViewerObject* o, ObjectDrawHandler draw, ObjectDrawHandler plot, ObjectSummaryHandler info) {
    o->draw_handler = draw;
    o->plot_handler = plot;
    o->summary_handler = info;
}

void attach_found_uv_molecule(const LoadCall& c, ViewerObject* o) {
    const int last = o->data_set_count - 1;
    char file[kFbPathSize] = {};
    find_spectrum_molecule_file(&c.state->display, object_data_header(o, last), file, static_cast<int>(sizeof file));
    if (file[0] != '\0') attach_molecule(c.window, o, file);
}

// Column kDadColumn over all rows of a 2D data set, read at full resolution.
// The read's result (negative: failure).
int read_dad_column(const SpectrumHeader& source, int fd, std::vector<int32_t>* out) {
    if (source.SI[0] < 1) return -1;
    SpectrumHeader full = source;
    full.reduced_size[0] = full.SI[0];
    full.reduced_size[1] = full.SI[1];
    const Region column{1, source.SI[0], kDadColumn, kDadColumn};
    try {
        out->assign(static_cast<std::size_t>(source.SI[0]), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return io_read_2d_submatrices(&full, &column, fd, std::span<int32_t>(*out), nullptr);
}

// The new (last) 1D UV data set of o shows the column read from its 2D
// source; its header is the source's, turned into the 1D header of the
// column.
int setup_dad_column_trace(ViewerState* s, ViewerObject* o, std::vector<int32_t> column, const int* colour) {
    auto* d = last_record<DataSet1D>(o);
    if (s == nullptr || d == nullptr) return -1;
    const int last = o->data_set_count - 1;
    DataSetSlot& slot = o->data_sets[last];
    SpectrumHeader& h = d->header;
    d->points = std::move(column);
    if (create_trace_on_points(&d->trace, d->points, h.SI[0]) != 0) return -1;
    TraceView& t = d->trace;
    t.mode = 1;
    h.DataTypeCode = kDataUv;
    h.dim_code = 1;
    for (int a = 2; a >= 1; --a) {
        h.SI[a] = h.SI[a - 1];
        h.width[a] = h.width[a - 1];
        h.low_edge[a] = h.low_edge[a - 1];
        h.step[a] = h.step[a - 1];
    }
    region_from_request(&h, &d->region, nullptr);
    set_trace_offset(o, &t);
    t.colour = new_colour(s, o, colour);
    slot.colour = t.colour;
    o->display_switch = 1;
    t.loaded = 1;
    trace_on_2d(nullptr, &h, nullptr, &slot.rect, &t, kTraceComputeOnly);
    t.data_set = &h;
    t.first = 1;
    t.last = std::max(h.SI[0], 0);
    trace_invalidate(&t);
    make_data_set_label(o, last);
    return 0;
}

// The new (last) histogram data set of o as a bar-outline trace.
int setup_histogram_trace(ViewerState* s, ViewerObject* o, const int* colour) {
    auto* d = last_record<DataSet1D>(o);
    if (s == nullptr || d == nullptr) return -1;
    const int last = o->data_set_count - 1;
    DataSetSlot& slot = o->data_sets[last];
    o->display_switch = 1;
    if (create_trace_on_points(&d->trace, d->points, d->header.SI[0]) != 0) return -1;
    TraceView& t = d->trace;
    // A histogram on disk is read by its trace; one made in memory holds
    // its points already.
    t.loaded = d->source_index != 0 ? 1 : 0;
    t.mode = 2;
    t.colour = new_colour(s, o, colour);
    slot.colour = t.colour;
    trace_on_2d(nullptr, &d->header, nullptr, &slot.rect, &t, kTraceComputeOnly);
    t.data_set = &d->header;
    region_from_request(&d->header, &d->region, nullptr);
    t.first = d->region.first_col;
    t.last = d->region.last_col;
    set_trace_offset(o, &t);
    trace_invalidate(&t);
    if (o->data_set_count > 1) {
        align_overlay_data_sets(o);
        t.rect[3] = slot.rect.h;
        trace_autoscale(&t);
        trace_set_region(&d->region, &t);
    }
    install(o, draw_traces, plot_object_1d, spectra_axis_info);
    return 0;
}

}  // namespace

namespace loader_detail {

// A histogram data set; it never counts as loaded.
Turn load_histogram(const LoadCall& c, int i, std::string& name, SpectrumHeader& header) {
    header.DataTypeCode = kDataIndexAxis;
    if (fb_read(&header, name.c_str()) != 0 || header.dim_code != 1) return Turn::kNext;
    // Histograms keep no data file of their own (their trace reads the
    // points by name): the file is only checked to open.
    OwnedFd file{io_open_2d_data(&header)};
    if (file.fd < 0) return Turn::kNext;
    ViewerObject* o = common_setup(c, kKindHistogram, header, 0);
    if (o == nullptr) return Turn::kNext;
    setup_histogram_trace(c.state, o, colour_of(c, i));
    const int last = o->data_set_count - 1;
    read_title_into_field(data_set_info_2_ref(o, last), object_data_header(o, last));
    const HistogramDisplaySettings marks = histogram_display_settings(c.state);
    o->histogram_marker_count = marks.count;
    o->histogram_markers[0] = static_cast<float>(marks.values[0]);
    o->histogram_markers[1] = static_cast<float>(marks.values[1]);
    finish_data_set(c, o, i);
    return Turn::kMade;
}

// The diode-array column of the run's UV data; it never counts as
// loaded.
Turn load_dad_column(const LoadCall& c, int i, std::string&, SpectrumHeader& header) {
    const HyphenationRun* run = c.state->hyphenation;
    if (run == nullptr) return Turn::kSkip;
    ViewerObject* source = nullptr;
    for (int k = 0; k < c.state->object_count && source == nullptr; ++k) {
        ViewerObject* o = c.state->objects[k].get();
        if (o == nullptr || (o->kind & kKindUv2D) == 0 || o->data_set_count < 1) continue;
        const char* n = data_set_name(o, 0);
        if (n != nullptr && contains(n, run->diode_array_file)) source = o;
    }
    int fd = 0;
    if (source != nullptr) {
        const SpectrumHeader* h = object_data_header(source, 0);
        if (h == nullptr) return Turn::kSkip;
        header = *h;
        if (const int32_t* f = object_data_field(source, 0)) fd = *f;
    } else {
        header.DataTypeCode = kDataLcUv;
        if (uv_import_file(&header, run->diode_array_file) != 0 || header.dim_code != 2) return Turn::kSkip;
    }
    // A source whose file is not open yet (index 0) is opened here.
    OwnedFd opened;
    if (fd <= 0) {
        opened.fd = io_open_2d_data(&header);
        if (opened.fd < 0) return Turn::kSkip;
        fd = opened.fd;
    }
    std::vector<int32_t> column;
    if (read_dad_column(header, fd, &column) < 0) return Turn::kSkip;
    // A file opened here is closed again: the column is in memory and the
    // data set keeps no descriptor that nothing would close.
    ViewerObject* o = common_setup(c, kKindUv1D, header, opened.fd > 0 ? 0 : fd);
    if (o == nullptr) return Turn::kNext;
    const int last = o->data_set_count - 1;
    if (setup_dad_column_trace(c.state, o, std::move(column), colour_of(c, i)) != 0) return Turn::kNext;
    reload_peak_list(o, last);
    install(o, draw_traces, plot_object_1d, uv_info);
    finish_data_set(c, o, i);
    return Turn::kMade;
}

// A diode-array file (".u2"), shown as its 2D UV data set.
Turn load_u2(const LoadCall& c, int i, std::string& name, SpectrumHeader& header) {
    header.DataTypeCode = kDataLcUv;
    if (uv_import_file(&header, name.c_str()) != 0)
        return refuse(c, Turn::kStop, "its UV data could not be read");
    // The data file must open; the display reads open it for each read
    // (source index 0), so no descriptor is kept.
    {
        OwnedFd file{io_open_2d_data(&header)};
        if (file.fd < 0) return Turn::kSkip;
    }
    ViewerObject* o = common_setup(c, kKindUv2D, header, 0);
    if (o == nullptr) return Turn::kNext;
    init_2d_display(c.state, o, colour_of(c, i), region_of(c));
    const int last = o->data_set_count - 1;
    reload_peak_list(o, last);
    attach_found_uv_molecule(c, o);
    install(o, draw_contours, plot_object_2d, uv_info);
    finish_data_set(c, o, i);
    return Turn::kLoaded;
}

// A trace file (".unt"): one chromatogram object per converted trace
// "<name>.k", the widest first.
Turn load_unt(const LoadCall& c, int i, std::string& name, SpectrumHeader& header) {
    std::vector<std::string> list;
    if (ends_with(name, "UNT") || ends_with(name, "unt")) {
        if (uv_import_file(&header, name.c_str()) != 0)
            return refuse(c, Turn::kStop, "its UV data could not be read");
        float widest = 0.0f;
        std::size_t at = 0;
        for (int k = 1; k <= kMaxTraceFiles; ++k) {
            std::string trace = name + "." + std::to_string(k);
            if (file_exists(trace.c_str()) != 0) continue;
            SpectrumHeader h{};
            h.DataTypeCode = kDataChromatogram;
            if (fb_read(&h, trace.c_str()) != 0) continue;
            if (h.width[0] > widest) {
                widest = h.width[0];
                at = list.size();
            }
            list.push_back(std::move(trace));
        }
        if (at != 0) std::swap(list[0], list[at]);
    } else {
        list.push_back(name);
    }
    const HyphenationRun* run = c.state->hyphenation;
    bool loaded = false;
    for (std::size_t k = 0; k < list.size(); ++k) {
        header = SpectrumHeader{};
        header.DataTypeCode = kDataChromatogram;
        if (fb_read(&header, list[k].c_str()) != 0) break;
        ViewerObject* o = common_setup(c, kKindChromatogram, header, 0);
        if (o == nullptr) continue;
        init_1d_trace(c.state, o, colour_of(c, i), region_of(c));
        const int last = o->data_set_count - 1;
        reload_peak_list(o, last);
        read_int_areas(o, last);
        if (k == 0 && run != nullptr && peak_count(o, last) == 0) {
            if (!contains(list[k], run->chromatogram_file)) reload_peak_list(o, last);
            else hyphenation_fraction_peaks(run, o, last);
        }
        install(o, draw_traces, plot_object_1d, time_axis_info);
        finish_data_set(c, o, i);
        loaded = true;
    }
    return loaded ? Turn::kLoaded : Turn::kNext;
}

}  // namespace loader_detail
