/*
 * Plots the viewer's objects to a printer, the clipboard or a metafile. viewer_plot saves the
 * window's plot parameters, reloads them, opens the device, runs plot_one_object for the chosen
 * objects and closes the device. For each object the kind's own plot handler draws data, legends
 * and rulers first, and peaks, integrals, multiplets, patterns, markers and an attached object
 * follow on top. These steps share plot_data_set_rect, which maps a data set's screen rectangle
 * into the plot rectangle held in the window's state, so a device must have settled that rectangle
 * before anything is drawn. Legend lines are numbered through the object, which ties the handlers
 * to the reset at the start of plot_one_object.
 */
#include "viewer/Viewer_plot.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "chemistry/mol_plot_lib.h"
#include "data/plot_params.h"
#include "display/contour_plot.h"
#include "display/display_lib.h"
#include "display/plot_colours.h"
#include "display/plot_common.h"
#include "display/w_pl_lib.h"
#include "display/window_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_2.h"
#include "forms/edit_lib_3.h"
#include "patterns/pat_gr_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_queries.h"
#include "toolkit/settings_store.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_lib.h"
#include "display/multi_window.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_3d.h"
#include "viewer/Viewer_info.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/Viewer_overlay.h"
#include "viewer/model/Viewer_setup_internal.h"
#include "viewer/Viewer_window.h"
#include "vuvod/Viewer_vuvod.h"

namespace {
using namespace viewer_detail;

constexpr int kMetafileNameSize = 256;
constexpr char kNoRuler = 'n';

// Puts the window's plot parameters back when the plot ends, whichever
// way it ends.
class PlotParamsKeeper {
public:
    // The copy is taken here, so the keeper has to be built before the first change to the
    // parameters.
    explicit PlotParamsKeeper(PlotParams& params) : params_(params), saved_(params) {}
    ~PlotParamsKeeper() { params_ = saved_; }
    PlotParamsKeeper(const PlotParamsKeeper&) = delete;
    PlotParamsKeeper& operator=(const PlotParamsKeeper&) = delete;

private:
    // A reference to the live parameters, which must outlive the keeper because the destructor
    // writes through it.
    PlotParams& params_;
    PlotParams saved_;
};

GrRect rect_of(const PlotParams& p) { return GrRect{p.x_offset, p.y_offset, p.plot_width, p.plot_height}; }

void set_rect(PlotParams& p, const GrRect& r) {
    p.x_offset = r.x;
    p.y_offset = r.y;
    p.plot_width = r.w;
    p.plot_height = r.h;
}

// All three conditions are needed: a data set that is visible but not aligned, or has no record,
// is left off the plot. The index is not checked, so callers stay below data_set_limit.
bool shown_and_plotted(const ViewerObject* o, int i) {
    return o->data_sets[i].visible != 0 && o->data_sets[i].aligned != 0 && o->data_sets[i].record != nullptr;
}

// Bounds loops over data_sets whatever the stored count says: a negative count gives 0 and one
// above kMaxDataSets is cut to the array's size.
int data_set_limit(const ViewerObject* o) { return std::clamp(o->data_set_count, 0, kMaxDataSets); }

// Character height of a picture by the screen's font size class.
float picture_char_height(float medium) {
    // Classes 0 and 2 have fixed heights; any other class takes the caller's medium value, which
    // is 0.6 for the clipboard and 0.5 for a metafile.
    switch (g_draw_geometry.font_size_class) {
        case 0: return 0.3f;
        case 2: return 0.9f;
        default: return medium;
    }
}

// Title of the plot parameters without its blank padding.
std::string plot_title_text(const PlotParams& p) {
    // The scan stops after 71 characters, so a title field filled to the end without a terminator
    // is still read within bounds.
    std::string t(p.title, strnlen(p.title, 71));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// --- opening the device ------------------------------------------------------------

// Printer: the plot-parameter form opens the document; font, pen and title.
int open_printer(PlotParams& p) {
    // Any answer but 1 abandons the plot. The document is ended here because viewer_plot returns
    // on a failed open without reaching close_device.
    if (edit_plot_title(&p, kPlotParamsFile, 1) != 1) {
        plot_end_document();
        return -1;
    }
    p.output = kOutputPlot;
    plot_select_font(p.font_type);
    plot_set_char_height(p.font_size);
    plot_set_line_width_f(p.line_width);
    plot_reset_pen();
    const std::string title = plot_title_text(p);
    // A title of blanks only has become empty by now and draws nothing.
    if (!title.empty()) {
        const int char_h = plot_cm_to_dev_y(static_cast<float>(plot_char_height()));
        // Heights grow upwards on the plot, so the title stands two character heights above the
        // top edge of the plot rectangle, clear of the data.
        plot_move_to(p.x_offset, p.y_offset + p.plot_height + 2 * char_h);
        plot_text_here(title.c_str());
    }
    return 0;
}

int open_clipboard(PlotParams& p) {
    // The rectangle goes in as a request and is read back after the open, since the call may
    // change it. Storing it in p makes all later data set rectangles follow the picture's real
    // size.
    GrRect r = rect_of(p);
    if (plot_open_clipboard_metafile(&r) != 0) return -1;
    set_rect(p, r);
    p.options[kScaleFirstRuler] = 'i';
    p.options[kScaleRowProjection] = p.options[kScaleColumnProjection] = 'n';
    plot_set_char_height(picture_char_height(0.6f));
    plot_params_for_picture(&p);
    return 0;
}

int open_metafile_file(PlotParams& p) {
    char name[kMetafileNameSize] = {};
    // The last name used is offered again; the default steps in when none can be loaded or the
    // loaded one is empty.
    if (settings_load(kMetafileNameKey, "%s", name) != 0 || name[0] == '\0')
        std::snprintf(name, sizeof name, "%s", kDefaultMetafileName);
    // A result of zero or less ends the plot before a file is opened or the stored name is
    // changed.
    if (ask_metafile_name(std::span<char>(name, sizeof name)) <= 0) return -1;
    name[sizeof name - 1] = '\0';
    // Saved before the file is opened, so the name is offered next time even if opening it fails.
    settings_save(kMetafileNameKey, "%s", name);
    GrRect r = rect_of(p);
    if (plot_open_metafile(&r, name) != 0) return -1;
    // As for the clipboard, the rectangle may have been changed by the open and must reach p
    // before any data set is placed.
    set_rect(p, r);
    p.options[kScaleFirstRuler] = 'i';
    p.options[kScaleRowProjection] = p.options[kScaleColumnProjection] = 'n';
    plot_select_font(0);
    plot_set_char_height(picture_char_height(0.5f));
    plot_params_for_picture(&p);
    return 0;
}

int open_device(PlotParams& p, int device) {
    switch (device) {
        case kPlotToPrinter: return open_printer(p);
        case kPlotToClipboard: return open_clipboard(p);
        case kPlotToMetafileFile: return open_metafile_file(p);
        default: return -1;
    }
}

void close_device(int device) {
    // The last branch takes whatever is not printer or clipboard; viewer_plot has already rejected
    // unknown devices, so only the metafile gets there.
    if (device == kPlotToPrinter) plot_end_document();
    else if (device == kPlotToClipboard) plot_close_to_clipboard();
    else plot_close_metafile();
}

// Colour of peaks and multiplets: a data set in the screen's white draws
// them in the text colour.
int peak_colour(const ViewerObject* o, int i) {
    const int c = data_set_color(o, i);
    return c == g_named_colours.white ? g_named_colours.black : c;
}

// Data set i's trace as the plot draws it into r: its vertical scale
// follows the plot's height, laid out anew on r. The data set's own trace
// is not changed. False when it has no trace.
bool trace_on_plot(ViewerObject* o, int i, const GrRect& r, TraceView* out) {
    const TraceView* t = object_1d_data(o, i);
    if (t == nullptr) return false;
    *out = *t;
    const double screen_h = o->data_sets[i].rect.h;
    // Without a screen height there is no ratio to follow.
    if (screen_h >= 1.0 && r.h > 0) out->scale = static_cast<float>(static_cast<double>(t->scale) / (r.h / screen_h));
    // The copy comes with the state of the screen's trace, so it is invalidated before being laid
    // out for r; swapping these two calls would discard the new layout.
    trace_invalidate(out);
    trace_layout(&r, out, kTracePlot);
    return true;
}

// --- one object -------------------------------------------------------------------

void plot_object_peaks(ShellRecord* window, ViewerObject* o) {
    const ObjectKind kind = plain_kind(o);
    for (int i = 0; i < data_set_limit(o); ++i) {
        DataSetSlot& slot = o->data_sets[i];
        const int count = peak_count(o, i);
        // The first peak flag switches the marks of this data set on or off as a whole.
        if (!shown_and_plotted(o, i) || slot.peak_flags[0] == 0 || count <= 0) continue;
        PlotParams opts{};
        plot_data_set_rect(window, o, &opts, i);
        const GrRect r = rect_of(opts);
        // A white data set draws its peaks in the text colour.
        const int colour = peak_colour(o, i);
        if ((kind & kKinds1DPeaks) != 0 || kind == kKindMs1D) {
            const FitRecord* fits = data_set_fit_record(o, i);
            // A data set without a fit record counts as having no fits; the marks are still drawn.
            const int fit_count = fits != nullptr ? static_cast<int>(fits->entries.size()) : 0;
            // The ticks stand over the plotted trace, as on the screen.
            TraceView plotted;
            // The pointer refers to the local copy, which therefore has to live until the drawing
            // call returns. Without a trace it is null and the marks are placed without one.
            const TraceView* t = trace_on_plot(o, i, r, &plotted) ? &plotted : nullptr;
            draw_peak_marks_1d(object_data_region(o, i), &r, t, peak_list(o, i), count, nullptr, colour,
                               slot.peak_flags, fit_count, 1);
        } else if (kind == kKind2D) {
            draw_peak_marks_2d(object_data_region(o, i), &r, peak_list(o, i), count, nullptr, colour,
                               slot.peak_flags, 1);
        } else if (kind == kKind3D) {
            const int plane = current_plane(o, i);
            // Only the three plane orientations, 0 to 2, have marks drawn here; any other value
            // falls through without drawing.
            if (plane >= 0 && plane <= 2)
                draw_peak_marks_plane(object_data_region(o, i), &r, peak_list(o, i), count, plane, plane_index(o, i),
                                      planes_per_orientation(o, i, plane), nullptr, colour, o->data_sets[0].peak_flags,
                                      1);
            // A cube shown whole has its peak names plotted with its 3D view.
        }
    }
}

void plot_object_fits(ShellRecord* window, ViewerObject* o) {
    // Integral curves use the same visibility test and rectangle as the peaks, so they line up
    // with the plotted data.
    for (int i = 0; i < data_set_limit(o); ++i) {
        if (!shown_and_plotted(o, i)) continue;
        PlotParams opts{};
        plot_data_set_rect(window, o, &opts, i);
        const GrRect r = rect_of(opts);
        draw_integral_curves(o, i, &r, peak_colour(o, i), 1);
    }
}

void plot_object_multiplets(ShellRecord* window, ViewerObject* o) {
    for (int i = 0; i < data_set_limit(o); ++i) {
        if (!shown_and_plotted(o, i) || multiplet_count(o, i) <= 0) continue;
        PlotParams opts{};
        plot_data_set_rect(window, o, &opts, i);
        const GrRect r = rect_of(opts);
        const int colour = peak_colour(o, i);
        TraceView plotted;
        // Multiplets are placed against the same rescaled trace as the peak marks, not against the
        // trace on the screen.
        const TraceView* t = trace_on_plot(o, i, r, &plotted) ? &plotted : nullptr;
        draw_multiplet(object_data_region(o, i), &r, t, multiplet_list(o, i), multiplet_count(o, i), colour,
                       o->data_sets[i].multiplet_flags, 0, 1);
    }
}

// The displayed patterns on the plot rectangle of the first visible data
// set, as the screen draws them over it.
void plot_object_patterns(ShellRecord* window, ViewerObject* o) {
    for (int i = 0; i < data_set_limit(o); ++i) {
        // Being aligned is not asked for here, unlike in shown_and_plotted, so the patterns may
        // take the rectangle of a data set whose own data is not plotted.
        if (o->data_sets[i].visible == 0 || o->data_sets[i].record == nullptr) continue;
        PlotParams opts{};
        plot_data_set_rect(window, o, &opts, i);
        plot_object_patterns_in(o, rect_of(opts));
        return;
    }
}

void plot_object_signal_markers(ShellRecord* window, ViewerObject* o) {
    // Markers belong to 1D objects and are placed by the header and region of data set 0 alone,
    // hence the check that it exists.
    if (plain_kind(o) != kKind1D || o->data_set_count <= 0) return;
    PlotParams opts{};
    plot_data_set_rect(window, o, &opts, 0);
    draw_signal_markers(object_data_header(o, 0), object_data_region(o, 0), &opts,
                        static_cast<int>(o->signal_markers.size()), o->signal_markers.data(), 1);
}

// The properties text of the object printed into its plot rectangle.
void plot_object_properties(ShellRecord* window, ViewerObject* o) {
    // Either of the two bits is enough. The text is laid out in data set 0's rectangle, so an
    // object without data sets prints nothing.
    if ((o->sub_kind & (0x2 | 0x10)) == 0 || o->data_set_count <= 0) return;
    PlotParams opts{};
    plot_data_set_rect(window, o, &opts, 0);
    const GrRect frame = rect_of(opts);
    show_object_properties(o, kAllObjects, &frame);
}

void plot_one_object(ShellRecord* window, ViewerObject* o, bool properties) {
    // Must come before the handler, which takes its legend lines from this numbering; otherwise
    // the legend would continue from the previous drawing.
    reset_legend_lines(o);
    if (o->plot_handler != nullptr) o->plot_handler(window, o, kOutputPlot);
    if (object_has_peaks(o)) plot_object_peaks(window, o);
    if (object_has_fit_records(o)) plot_object_fits(window, o);
    if (object_has_multiplets(o)) plot_object_multiplets(window, o);
    if (!o->patterns.empty()) plot_object_patterns(window, o);
    if (!o->signal_markers.empty()) plot_object_signal_markers(window, o);
    // Each bar takes four values, so fewer than four make no complete bar.
    if (o->region_bars.size() >= 4) plot_object_ranges(window, o);
    if (o->histogram_marker_count > 0) plot_object_histogram_marks(window, o);
    // An object attached to itself is left out, or its handler would run a second time over its
    // own plot.
    if (o->attached != nullptr && o->attached != o) plot_derived_object(window, o);
    if (properties) plot_object_properties(window, o);
}

// --- per-kind routines ---------------------------------------------------------------------

// Legend colour of data set i: its own with several data sets, else black.
void set_legend_colour(ViewerObject* o, int i) {
    if (o->data_set_count > 1) {
        const TraceView* t = (plain_kind(o) & (kKinds1D | kKindMs1D)) ? object_1d_data(o, i) : nullptr;
        // A trace's own colour wins; 0 means it has none, and the data set's colour is used
        // instead.
        plot_set_colour(t != nullptr && t->colour != 0 ? t->colour : data_set_color(o, i));
    } else {
        plot_text_colour_default();
    }
}

// Rulers after data set 0 by the object's scale mode (1 inner, 2 outer).
void plot_object_scales(ViewerObject* o, const PlotParams& opts, int mode) {
    // Any other mode draws no rulers. The mode argument is handed on to the drawing call and is
    // separate from axes_mode.
    if (o->axes_mode != 1 && o->axes_mode != 2) return;
    SpectrumHeader* header = object_data_header(o, 0);
    const Region* region = object_data_region(o, 0);
    if (header == nullptr || region == nullptr) return;
    plot_text_colour_default();
    const GrRect r = rect_of(opts);
    if (o->axes_mode == 1) plot_draw_scales_inner(header, region, &r, mode);
    else plot_draw_scales_outer(header, region, &r, mode);
}

// The steps every kind shares after drawing data set i: legend lines in the
// legend colour (on data set 0's rectangle) and, after data set 0, the
// rulers.
void finish_data_set(ShellRecord* window, ViewerObject* o, int i, PlotParams& opts, int scale_mode) {
    // Replaces the caller's rectangle with that of data set 0, so the legends of all data sets
    // stack in one column. For data set 0 itself opts already holds it.
    if (i != 0) plot_data_set_rect(window, o, &opts, 0);
    set_legend_colour(o, i);
    plot_legend_info(o, i, &opts);
    plot_legend_label(o, i, &opts);
    if (i == 0) plot_object_scales(o, opts, scale_mode);
}

// One trace on the plot, drawn as trace_on_plot lays it out.
void plot_trace(ViewerObject* o, int i, const PlotParams& opts) {
    TraceView t;
    const GrRect r = rect_of(opts);
    if (!trace_on_plot(o, i, r, &t)) return;
    // A colour of 0 is not drawn as such but replaced by 22.
    plot_set_colour(t.colour != 0 ? t.colour : 22);
    trace_draw(&r, &t, kTracePlot);
}

template <class D>
void plot_contour_data_set(D* d, PlotParams& opts) {
    int rows = 0, columns = 0;
    region_display_size(&d->header, &d->region, &rows, &columns);
    // plot_contour gets a bare pointer with the dimensions, so a block smaller than rows times
    // columns is skipped rather than read past its end. The sizes are widened before multiplying,
    // which keeps a large product from overflowing an int.
    if (rows <= 0 || columns <= 0 ||
        d->display_block.size() < static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns))
        return;
    plot_contour(&d->header, &d->region, -1, d->display_block.data(), rows, columns, &d->levels, &d->colours, &opts);
}

// p indexes the plane arrays directly, so the caller must have limited it to 0 to 2.
void plot_plane(DataSet3D* d, int p, PlotParams& opts) {
    const Region& pr = d->plane_regions[p];
    // The region's bounds are inclusive: first row 10 and last row 19 make 10 rows. A reversed
    // range gives zero or less and is skipped below.
    const int rows = pr.last_row - pr.first_row + 1;
    const int columns = pr.last_col - pr.first_col + 1;
    if (rows <= 0 || columns <= 0 ||
        d->planes[p].size() < static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns))
        return;
    plot_contour(&d->plane_headers[p], &pr, -1, d->planes[p].data(), rows, columns, &d->levels, &d->colours, &opts);
}

}  // namespace

// --- parameters and legends -----------------------------------------------------------------

void plot_params_for_picture(PlotParams* p) {
    if (p == nullptr) return;
    // A picture is one upright page without header block or title, whatever the stored parameters
    // say.
    p->partial_plots[0] = p->partial_plots[1] = 1;
    p->output = kOutputPlot;
    p->orientation = 'p';
    p->options[kScaleHeaderBlock] = 'n';
    p->title[0] = '\0';
}

// Fills out with the window's plot parameters, narrowed to data set i, and moves the plot origin
// there as well. Drawing a different data set therefore needs a new call, not just a changed
// rectangle. With no viewer state it returns early and leaves out as it was.
void plot_data_set_rect(ShellRecord* window, ViewerObject* o, PlotParams* out, int i) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr || out == nullptr) return;
    *out = s->plot_params;
    const GrRect* screen = (o != nullptr && i >= 0 && i < data_set_limit(o)) ? &o->data_sets[i].rect : nullptr;
    const double W = g_draw_geometry.inner_width, H = g_draw_geometry.inner_height;
    // With no usable screen rectangle, or before the screen geometry is known, the whole plot
    // rectangle stands.
    if (screen != nullptr && screen->w >= 1 && W > 0 && H > 0) {
        const double pw = s->plot_params.plot_width, ph = s->plot_params.plot_height;
        // Keeps the data set's share of the window. With an inner width of 1000, a plot width of
        // 2000 and a plot offset of 100, a data set at x 250 and 500 wide lands at 250 / 1000 *
        // 2000 + 100 = 600 and is 1000 wide. Adding 0.5 rounds to the nearest unit.
        out->x_offset = static_cast<int32_t>(screen->x / W * pw + 0.5) + s->plot_params.x_offset;
        out->y_offset = static_cast<int32_t>(screen->y / H * ph + 0.5) + s->plot_params.y_offset;
        out->plot_width = static_cast<int32_t>(screen->w / W * pw + 0.5);
        out->plot_height = static_cast<int32_t>(screen->h / H * ph + 0.5);
    }
    // Rulers are off by default so that the contour and trace steps don't draw them; the handlers
    // add them once, after data set 0.
    out->options[kScaleFirstRuler] = out->options[kScaleSecondRuler] = kNoRuler;
    scale_options_reset_units(out);
    plot_set_origin(out->x_offset, out->y_offset);
}

void plot_object_begin(ViewerObject* o) {
    plot_colours_init();
    if (o != nullptr) plot_set_line_width_level(o->line_width);
}

// Writes text on the given line, counted downwards from the top edge. Text that is too long loses
// its beginning, not its end, so the file name at the end of a path stays readable.
void plot_text_line(const PlotParams* p, const char* text, int line) {
    if (p == nullptr || text == nullptr || text[0] == '\0') return;
    // At least 1, because the width is divided by it next.
    const int cw = std::max(plot_cm_to_dev_x(static_cast<float>(plot_char_width())), 1);
    // Three character widths are kept free, which is the space the dots need. A width of 1000 with
    // characters of 20 leaves 50 - 3 = 47.
    const int room = p->plot_width / cw - 3;
    const int y = p->y_offset + p->plot_height - line * plot_cm_to_dev_y(static_cast<float>(plot_char_height()));
    plot_reset_pen();
    const std::size_t n = std::strlen(text);
    // Compared as signed numbers, since room is negative on a very narrow plot. With room for 47,
    // a text of 46 characters is written whole.
    if (static_cast<long>(n) < room) {
        plot_move_to(p->x_offset + cw, y);
        plot_text_here(text);
        return;
    }
    plot_move_to(p->x_offset, y);
    plot_text_here("...");
    // Without room only the dots are drawn; this also keeps a negative room out of the unsigned
    // subtraction below.
    if (room <= 0) return;
    plot_move_to(p->x_offset + 3 * cw, y);
    // Skips to the last room characters: 60 characters with room for 47 start at index 13. The
    // length is at least room here, so the index can't go below zero.
    plot_text_here(text + (n - static_cast<std::size_t>(room)));
}

namespace {

// Draws text on the next legend line when it fits; false when it does not.
bool legend_line_fits(ViewerObject* o, const PlotParams* p, const char* text) {
    // The line number is requested before the fit is known, so it is asked for even when the text
    // is then refused.
    const int line = next_legend_line(o);
    if (line * plot_cm_to_dev_y(static_cast<float>(plot_char_height())) >= p->plot_height) return false;
    plot_text_line(p, text, line);
    return true;
}

}  // namespace

void plot_legend_label(ViewerObject* o, int i, const PlotParams* p) {
    if (o == nullptr || p == nullptr || i < 0 || i >= data_set_limit(o)) return;
    std::string text;
    // Mode 1 shows the label and mode 2 the header's path; any other mode draws nothing and takes
    // no line. Both fields are read up to their fixed size, as they may lack a terminator.
    if (o->data_sets[i].legend_mode == 1) {
        if (const char* l = data_set_label(o, i)) text.assign(l, strnlen(l, kDataSetLabelSize));
    } else if (o->data_sets[i].legend_mode == 2) {
        if (const SpectrumHeader* h = object_data_header(o, i)) text.assign(h->path, strnlen(h->path, sizeof h->path));
    } else {
        return;
    }
    legend_line_fits(o, p, text.c_str());
}

void plot_legend_info(ViewerObject* o, int i, const PlotParams* p) {
    if (o == nullptr || p == nullptr || i < 0 || i >= data_set_limit(o)) return;
    if (o->title) {
        const char* second = data_set_info_2(o, i);
        // When this line no longer fits, the info line below it would not either, so the legend
        // ends here.
        if (second != nullptr && second[0] != '\0' && !legend_line_fits(o, p, second)) return;
    }
    if (o->info) {
        const char* info = data_set_info(o, i);
        if (info != nullptr && info[0] != '\0') legend_line_fits(o, p, info);
    }
}

// --- per-kind plot handlers -----------------------------------------------------------------

void plot_object_1d(ShellRecord* window, ViewerObject* o, int) {
    if (o == nullptr) return;
    plot_object_begin(o);
    // Data sets are drawn in index order, so later traces lie over earlier ones.
    for (int i = 0; i < data_set_limit(o); ++i) {
        if (!shown_and_plotted(o, i)) continue;
        PlotParams opts{};
        plot_data_set_rect(window, o, &opts, i);
        plot_trace(o, i, opts);
        finish_data_set(window, o, i, opts, 2);
    }
}

namespace {

// The contour plot of every shown data set of a 2D kind (Record: its data-set record).
template <class Record>
void plot_contour_object(ShellRecord* window, ViewerObject* o) {
    if (o == nullptr) return;
    plot_object_begin(o);
    for (int i = 0; i < data_set_limit(o); ++i) {
        if (!shown_and_plotted(o, i)) continue;
        PlotParams opts{};
        plot_data_set_rect(window, o, &opts, i);
        if (auto* d = record_at<Record>(o, i)) plot_contour_data_set(d, opts);
        // plot_contour received opts through a writable pointer, so the rectangle and the origin
        // are set again before legends and rulers rely on them.
        plot_data_set_rect(window, o, &opts, i);
        finish_data_set(window, o, i, opts, 0);
    }
}

}  // namespace

void plot_object_2d(ShellRecord* window, ViewerObject* o, int) { plot_contour_object<DataSet2D>(window, o); }

void plot_object_lcms(ShellRecord* window, ViewerObject* o, int) { plot_contour_object<DataSetMS>(window, o); }

void plot_object_3d(ShellRecord* window, ViewerObject* o, int) {
    if (o == nullptr) return;
    plot_object_begin(o);
    for (int i = 0; i < data_set_limit(o); ++i) {
        // The record is checked first because the plane to plot is read from it.
        auto* d = record_at<DataSet3D>(o, i);
        if (d == nullptr || !shown_and_plotted(o, i)) continue;
        const int p = d->current_plane;
        if (p == kPlaneNone || p == kPlaneNone4D) continue;
        PlotParams opts{};
        plot_data_set_rect(window, o, &opts, i);
        if (p == kPlaneCube) {
            // A cube is drawn as a 3D view and gets neither legend lines nor rulers from this
            // handler.
            plot_3d_view(o, i, rect_of(opts));
            continue;
        }
        // Guards the plane arrays, which are indexed by p from here on.
        if (p < 0 || p > 2) continue;
        plot_plane(d, p, opts);
        // As in finish_data_set, legends go to data set 0's rectangle. The shared helper is not
        // used because the rulers here need the plane's header and region instead of the object's.
        if (i != 0) plot_data_set_rect(window, o, &opts, 0);
        set_legend_colour(o, i);
        plot_legend_info(o, i, &opts);
        plot_legend_label(o, i, &opts);
        if (i == 0 && (o->axes_mode == 1 || o->axes_mode == 2)) {
            // The plane's rulers take the scale mode's letters for the drawing only.
            const char letter = o->axes_mode == 1 ? 'i' : 'y';
            opts.options[kScaleFirstRuler] = opts.options[kScaleSecondRuler] = letter;
            opts.output = kOutputPlot;
            plot_text_colour_default();
            display_draw_scales(&d->plane_headers[p], &d->plane_regions[p], &opts);
            opts.options[kScaleFirstRuler] = opts.options[kScaleSecondRuler] = kNoRuler;
        }
    }
}

// Each molecule of the object in its data set's plot rectangle, titled by
// the data set's legend mode.
void plot_object_molecule(ShellRecord* window, ViewerObject* o, int) {
    if (o == nullptr) return;
    for (int i = 0; i < data_set_limit(o); ++i) {
        MoMolManager* m = object_molecule(o, i);
        if (m == nullptr || !shown_and_plotted(o, i)) continue;
        PlotParams opts{};
        plot_data_set_rect(window, o, &opts, i);
        const int mode = o->data_sets[i].legend_mode;
        // Any other legend mode leaves the title null, and the molecule is passed on without one.
        const char* title = mode == 1 ? data_set_label(o, i) : mode == 2 ? data_set_name(o, i) : nullptr;
        mol_plot_view(m, rect_of(opts), title);
    }
}

// --- overlays -------------------------------------------------------------------------------

void plot_object_ranges(ShellRecord* window, ViewerObject* o) {
    if (o == nullptr || o->data_set_count <= 0) return;
    const ObjectKind kind = plain_kind(o);
    if (kind != kKind1D && kind != kKindLoading) return;
    const SpectrumHeader* header = object_data_header(o, 0);
    const Region* region = object_data_region(o, 0);
    if (header == nullptr || region == nullptr) return;
    PlotParams opts{};
    plot_data_set_rect(window, o, &opts, 0);
    const GrRect r = rect_of(opts);
    float fx = 1.0f, fy = 1.0f;
    window_scale_factors(region, &r, &fx, &fy);
    const int line = plot_cm_to_dev_y(static_cast<float>(plot_char_height()));
    const int bottom = r.y + plot_cm_to_dev_y(0.25f);
    plot_set_colour(20);
    const int n = static_cast<int>(o->region_bars.size() / 4);
    for (int k = 0; k < n; ++k) {
        const float* v = o->region_bars.data() + 4 * k;
        int32_t x1 = 0, x2 = 0;
        // A value that can't be converted to a position drops this bar only; the others are still
        // drawn.
        if (value_to_pixel(header, region, 2, r.x, fx, v[0], &x1) != 0 ||
            value_to_pixel(header, region, 2, r.x, fx, v[1], &x2) != 0)
            continue;
        // The two ends may come in either order, and an axis may run from high to low, so they are
        // sorted before clipping.
        if (x1 > x2) std::swap(x1, x2);
        // Bars wholly outside the rectangle are skipped; those partly inside are cut to its edges
        // below.
        if (x2 < r.x || x1 > r.x + r.w) continue;
        x1 = std::max(x1, r.x);
        x2 = std::min(x2, r.x + r.w);
        const int top = std::max(r.y + r.h - 6 * line + 3 * (k % 4), bottom + 1);
        plot_fill_rect(x1, bottom, x2, top);
    }
    plot_text_colour_default();
}

void plot_object_histogram_marks(ShellRecord* window, ViewerObject* o) {
    if (o == nullptr || plain_kind(o) != kKindHistogram || o->data_set_count <= 0) return;
    const TraceView* t = object_1d_data(o, 0);
    // The scale is a divisor below, so zero or negative values must be turned away.
    if (t == nullptr || t->scale <= 0.0f) return;
    PlotParams opts{};
    plot_data_set_rect(window, o, &opts, 0);
    const double screen_h = o->data_sets[0].rect.h;
    const double factor = screen_h >= 1.0 ? opts.plot_height / screen_h : 1.0;
    plot_set_colour(object_draw_color(o));
    for (int k = 0; k < std::min(o->histogram_marker_count, 2); ++k) {
        // The height is worked out in screen units and then stretched to the plot. Baseline 20,
        // marker 50 and scale 0.5 give 20 + 100 = 120; with a screen height of 400 and a plot
        // height of 2000 the factor is 5, so the line lies 600 above the rectangle's bottom.
        const int y = opts.y_offset +
                      static_cast<int>((t->baseline + o->histogram_markers[k] / t->scale) * factor);
        plot_move_to(opts.x_offset, y);
        plot_line_to(opts.x_offset + opts.plot_width, y);
    }
    plot_text_colour_default();
}

void plot_derived_object(ShellRecord* window, ViewerObject* o) {
    if (o == nullptr || o->attached == nullptr || o->attached == o) return;
    ViewerObject* a = o->attached;
    // Hands over the legend position first, so the attached object's lines don't start again on
    // top of this object's.
    copy_legend_line(o, a);
    // Only the attached object's handler runs; its own peaks, fits and other overlays are not
    // added here.
    if (a->plot_handler != nullptr) a->plot_handler(window, a, kOutputPlot);
}

// --- the command ------------------------------------------------------------------------------

int viewer_plot(ShellRecord* window, int which, int device) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr || s->object_count <= 0) return -1;
    if (device != kPlotToPrinter && device != kPlotToClipboard && device != kPlotToMetafileFile) return -1;
    // Set up before the parameters are read from the file, so that each later return, including a
    // failed open, gives the window its former values back.
    PlotParamsKeeper keeper(s->plot_params);
    PlotParams& p = s->plot_params;
    plot_params_read(&p, nullptr, kPlotParamsFile);
    // These settings override what was just read, so stored projections, grid, header block and
    // partial plots have no effect on this plot.
    p.title[0] = '\0';
    p.partial_plots[0] = p.partial_plots[1] = 1;
    p.options[kScaleRowProjection] = p.options[kScaleColumnProjection] = 'n';
    p.options[kScaleGrid] = 'n';
    p.options[kScaleHeaderBlock] = 'n';
    if (open_device(p, device) != 0) return -1;
    // Asked once for the whole plot, and only in the statistics tool; in other tools the first
    // test fails and no question appears.
    const bool properties = tool_id() == kStatisticsToolId && ask_yes_no(kPropertiesOnPlotQuestion) == 1;
    for (int k = 0; k < s->object_count && k < kMaxObjects; ++k) {
        ViewerObject* o = s->objects[k].get();
        // Empty slots are passed over. kAllObjects selects all the rest, any other value only the
        // object with that index.
        if (o == nullptr || (which != kAllObjects && which != k)) continue;
        plot_one_object(window, o, properties);
    }
    // Called while the device is still open, so whatever the hook draws can still become part of
    // the plot.
    call_viewer_post_draw_hook(window);
    close_device(device);
    return 0;
}

// The three menu callbacks get the shell record as their second argument, plot all objects and
// ignore the result.
void print_cb(plat::Window, void* window, void*) { viewer_plot(static_cast<ShellRecord*>(window), kAllObjects, kPlotToPrinter); }

void copy_to_clipboard_cb(plat::Window, void* window, void*) {
    viewer_plot(static_cast<ShellRecord*>(window), kAllObjects, kPlotToClipboard);
}

void write_metafile_cb(plat::Window, void* window, void*) {
    viewer_plot(static_cast<ShellRecord*>(window), kAllObjects, kPlotToMetafileFile);
}
