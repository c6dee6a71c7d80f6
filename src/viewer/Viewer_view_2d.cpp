// The 2D and contour view commands of the toolbar.
#include "viewer/Viewer_view_2d.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "data/io_base.h"
#include "display/contour_lib.h"
#include "display/display_lib.h"
#include "display/mouse_lib.h"
#include "display/multi_window.h"
#include "display/stack_view.h"
#include "display/window_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_2.h"
#include "forms/edit_lib_3.h"
#include "numerics/slice_display.h"
#include "patterns/mlist_lib.h"
#include "patterns/tlist_lib.h"
#include "patterns/trace_lib.h"
#include "peaks/Viewer_peak.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_view_cmds.h"
#include "viewer/Viewer_window.h"

namespace {

constexpr int kKindsContour = 0x12dc;   // 2D NMR, 3D, 4D, 2D UV, generic 2D, LC-MS, flag
// The same mask as kKindsContour without the bits 0x18.
constexpr int kKindsRegionView = 0x12c4;
constexpr int kKindsUserInfo = 0xe;
constexpr int kPlaneRuleDisplays = 1536;
// The magnifier's kinds: statistics plots are masked out here, while magnify_region turns LC-MS
// away itself with its own message.
constexpr int kAllSpectrumKinds = 0x1ffe & ~kKindStatPlot;

// Null for an index out of range, an empty slot or a record of another type, so callers can try
// one record type after the other on the same slot.
template <class T>
T* record_of(ViewerObject* o, int i) {
    if (o == nullptr || i < 0 || i >= o->data_set_count || i >= kMaxDataSets) return nullptr;
    return dynamic_cast<T*>(o->data_sets[i].record.get());
}

// Without the flag, the bit tests on the result see just the object's own kind.
ObjectKind plain(const ViewerObject* o) { return o->kind & ~kKindFlag; }

// Falls back to the first data set when none is current, so the result is never negative.
int current_index(const ViewerObject* o) {
    const int c = first_current_data_set(o);
    return c < 0 ? 0 : c;
}

// Looks the object up by pointer, because draw_object wants its index; an object that is not in
// the state's list is not drawn.
void redraw_object(ShellRecord* window, ViewerState* s, ViewerObject* o) {
    const int k = object_index(s, o);
    if (k >= 0) draw_object(window, k);
}

// The plane of a 3D data set that is shown (null for the cube or none).
int shown_plane(const DataSet3D* d) {
    // A result of 0 to 2 is an index into the planes, plane_headers and plane_regions of the data
    // set; callers must test for -1 before using it.
    return (d != nullptr && d->current_plane >= 0 && d->current_plane <= 2) ? d->current_plane : -1;
}

// One set of forms shared by all windows; set_view_level_forms exchanges it.
ViewLevelForms g_level_forms{edit_contour_levels, ask_choices};

// The level editor on one level set; the first 16 levels go into the header.
int edit_level_set(const char* name, SpectrumHeader* header, ContourLevels* levels, ContourColours* colours,
                   PlotParams* record) {
    // The smoothing option is handed over by address, so the form changes it in the data set's own
    // record.
    const int r = g_level_forms.edit(name, levels, colours, &record->options[kScaleSmoothing]);
    // The header follows the levels only when the form was confirmed.
    if (r == 1) contour_levels_set(header, levels);
    return r;
}

// Points into a data set's record and owns nothing, so it must not outlive the data set.
struct LevelTarget {
    SpectrumHeader* header;
    ContourLevels* levels;
    ContourColours* colours;
    PlotParams* record;
    const char* name;
};

// Gathers what the level form needs from whichever record type a slot holds. Slots with other
// records are skipped, so entry i need not belong to data set i. A 3D data set gives its cube
// header and an empty name.
std::vector<LevelTarget> level_targets(ViewerObject* o) {
    std::vector<LevelTarget> out;
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i) {
        if (auto* d = record_of<DataSet2D>(o, i))
            out.push_back({&d->header, &d->levels, &d->colours, &d->axis_record, d->header.path});
        else if (auto* m = record_of<DataSetMS>(o, i))
            out.push_back({&m->header, &m->levels, &m->colours, &m->axis_record, m->header.path});
        else if (auto* c = record_of<DataSet3D>(o, i))
            out.push_back({&c->cube_header, &c->levels, &c->colours, &c->axis_record, ""});
    }
    return out;
}

// Overlaid 2D data sets: each edited, the first copied to the others, or
// the first only.
void edit_2d_levels(ViewerObject* o) {
    std::vector<LevelTarget> t = level_targets(o);
    if (t.empty()) return;
    int mode = 0;
    // The choice is offered from three data sets on; one or two are edited in turn, as with mode
    // 0. The chosen mode is stored and preset next time.
    if (o->data_set_count > 2) {
        mode = settings_load_int(kLevelModeKey, 0);
        if (g_level_forms.choose_mode(&mode) != 1) return;
        settings_save_int(kLevelModeKey, mode);
    }
    if (mode == 0) {
        // Cancelling one form ends the round, but the data sets confirmed before it keep their new
        // levels.
        for (LevelTarget& x : t)
            if (edit_level_set(x.name, x.header, x.levels, x.colours, x.record) != 1) return;
        return;
    }
    // Mode 1 goes on to copy; another non-zero mode ends after the first data set. Cancelling the
    // form copies nothing.
    if (edit_level_set(t[0].name, t[0].header, t[0].levels, t[0].colours, t[0].record) != 1 || mode != 1) return;
    // Levels and smoothing are copied and each header is updated to match; the colours of the
    // other data sets stay as they are.
    for (std::size_t i = 1; i < t.size(); ++i) {
        *t[i].levels = *t[0].levels;
        t[i].record->options[kScaleSmoothing] = t[0].record->options[kScaleSmoothing];
        contour_levels_set(t[i].header, t[i].levels);
    }
}

// An open data file per data set of the view, closed at the end.
struct OpenFile {
    // A negative value means that no file is open, and the destructor then closes nothing.
    int fd = -1;
    explicit OpenFile(SpectrumHeader* h) : fd(io_open_2d_data(h)) {}
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
    // A copy would close the same descriptor a second time.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
};

int ask_shift_step(const char* prompt, int32_t* value) { return ask_int(prompt, value); }
// The view passes no smoothing option, so the form gets a local one whose answer is dropped.
int edit_view_levels(ContourLevels* levels, ContourColours* colours) {
    char smooth = 'n';
    return edit_contour_levels("", levels, colours, &smooth);
}

// The view's windows of the object's 2D data sets (at most four are used).
struct RegionViewRun {
    // The windows hold descriptors from files and pointers into levels, so all three lists live
    // and end together. Files are held by pointer because an OpenFile can be neither copied nor
    // moved when the list grows.
    std::vector<StackViewWindow> windows;
    std::vector<std::unique_ptr<OpenFile>> files;
    std::vector<ContourLevels> levels;
};

// Adds one data set to the view. The window's levels pointer is left open here, because the list
// it will point into is still growing.
template <class D>
void add_view_window(RegionViewRun& run, D* d, const DataSetSlot& slot, int mode) {
    // Written into the data set's own header before the file is opened through it, and not put
    // back afterwards.
    d->header.dim_code = 2;
    run.files.push_back(std::make_unique<OpenFile>(&d->header));
    // The view works on a copy of the levels, so changing them there leaves the data set alone.
    // Header, region, colours and parameters are passed by address, so changes to those reach the
    // data set.
    run.levels.push_back(d->levels);
    StackViewWindow w;
    w.header = &d->header;
    w.region = &d->region;
    w.rect = slot.rect;
    w.fd = run.files.back()->fd;
    w.colours = &d->colours;
    w.params = &d->axis_record;
    w.mode = mode | kStackViewOneBufferBit;
    run.windows.push_back(w);
}

void run_region_view(ViewerObject* o, int mode) {
    RegionViewRun run;
    run.levels.reserve(kMaxDataSets);
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i) {
        if (auto* d = record_of<DataSet2D>(o, i)) add_view_window(run, d, o->data_sets[i], mode);
        else if (auto* m = record_of<DataSetMS>(o, i)) add_view_window(run, m, o->data_sets[i], mode);
    }
    // Done after the last window was added, when the addresses in levels no longer change.
    for (std::size_t i = 0; i < run.windows.size(); ++i) run.windows[i].levels = &run.levels[i];
    if (run.windows.empty()) return;
    // The forms of the view come from here; the event source stays as set.
    const StackViewOps before = stack_view_set_ops(stack_view_default_ops());
    // Setting the defaults above served to get hold of the operations in force. They are taken
    // over here, and just the empty form entries are filled in.
    StackViewOps ops = before;
    if (ops.ask_step == nullptr) ops.ask_step = ask_shift_step;
    if (ops.edit_levels == nullptr) ops.edit_levels = edit_view_levels;
    stack_view_set_ops(ops);
    stack_plot_interactive(run.windows);
    // The filled-in forms last for this one view; the operations found before it are put back.
    stack_view_set_ops(before);
}

// Peak list of one data set in the user-peak form for the magnifier; none
// for lists the form cannot hold whole.
struct MagnifyPeaks {
    // A null block means there are no peaks to show; slot is set together with it and may be used
    // only then.
    PeakBlock* block = nullptr;
    DataSetSlot* slot = nullptr;
    std::vector<UserPeak> user;
};

void collect_magnify_peaks(ViewerObject* o, MagnifyPeaks* out) {
    // Runs from the last data set to the first without stopping, so a later success replaces an
    // earlier one: with usable lists in data sets 0 and 2, that of 0 is kept.
    for (int i = o->data_set_count - 1; i >= 0; --i) {
        DataSetSlot& slot = o->data_sets[i];
        if (slot.peak_flags[0] == 0) continue;
        PeakBlock* block = nullptr;
        if (auto* d1 = record_of<DataSet1D>(o, i)) block = &d1->peaks;
        else if (auto* d2 = record_of<DataSet2D>(o, i)) block = &d2->peaks;
        if (block == nullptr || block->peaks.empty() || block->peaks.size() > kMagnifyMaxPeaks) continue;
        // One zeroed record more than there are peaks, since the magnifier gets the list as a bare
        // pointer without a count.
        out->user.assign(block->peaks.size() + 1, UserPeak{});
        if (peaks_to_user_peaks(block->peaks, out->user) > 0) {
            out->block = block;
            out->slot = &slot;
        }
    }
}

// The live magnifier of the object's kind over the dragged box; the 1D
// traces are drawn again from their data afterwards.
void run_magnifier(ViewerObject* o, const GrRect& box, MagnifyPeaks& peaks) {
    const ObjectKind k = plain(o);
    // Null lets the magnifier run without peaks.
    UserPeak* list = peaks.block != nullptr ? peaks.user.data() : nullptr;
    if (k & kKind1D) {
        magnify_object_1d(o, &box, list);
        for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i)
            if (auto* d = record_of<DataSet1D>(o, i)) trace_invalidate(&d->trace);
    } else if (k & (kKind3D | kKind4D)) {
        // The plane magnifier takes no peak list, so 3D and 4D objects are shown without peaks.
        magnify_plane_3d(o, &box);
    } else if (k & kKinds2D) {
        magnify_object_2d(o, &box, list);
    }
}

}  // namespace

// Returns the forms used so far, so that the caller can put them back later.
ViewLevelForms set_view_level_forms(const ViewLevelForms& forms) {
    const ViewLevelForms old = g_level_forms;
    g_level_forms = forms;
    return old;
}

// Draws into the object on show, using the region's display size and the display block already
// held by the data set. Once the command is claimed there is no early return, so end_command is
// reached for each record type.
void show_rows_or_columns(ShellRecord* window, int what) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr) return;
    ViewerObject* o = check_current_object(s, s->current, kKindsContour, kPlaneRulePlanes, nullptr);
    if (o == nullptr || !begin_command(window, kCommandInteractive, kCommandInteractive2)) return;
    const int i = current_index(o);
    const GrRect* rect = &o->data_sets[i].rect;
    int rows = 0, columns = 0;
    if (auto* d = record_of<DataSet2D>(o, i)) {
        region_display_size(&d->header, &d->region, &rows, &columns);
        draw_rows_columns(&d->header, &d->region, rect, d->display_block, columns, 1, rows, columns, what,
                          o->shown_pixmap);
    } else if (auto* m = record_of<DataSetMS>(o, i)) {
        region_display_size(&m->header, &m->region, &rows, &columns);
        draw_rows_columns(&m->header, &m->region, rect, m->display_block, columns, 1, rows, columns, what,
                          o->shown_pixmap);
    } else if (auto* c = record_of<DataSet3D>(o, i); shown_plane(c) >= 0) {
        // Reached only while one of the three planes is shown; a 3D data set without a shown plane
        // draws nothing.
        const int p = shown_plane(c);
        region_display_size(&c->plane_headers[p], &c->plane_regions[p], &rows, &columns);
        draw_rows_columns(&c->plane_headers[p], &c->plane_regions[p], rect, c->planes[p], columns, 1, rows, columns,
                          what, o->shown_pixmap);
    }
    end_command(window);
}

void show_user_infos(ShellRecord* window) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr) return;
    ViewerObject* o = check_current_object(s, s->current, kKindsUserInfo, kPlaneRulePlanes, nullptr);
    if (o == nullptr || !begin_command(window, kCommandInteractive, kCommandInteractive2)) return;
    // A 3D object shows the infos over its current plane.
    const int i = current_index(o);
    SpectrumHeader* header = object_data_header(o, i);
    const Region* region = object_data_region(o, i);
    if (auto* c = record_of<DataSet3D>(o, i); c != nullptr) {
        const int p = shown_plane(c);
        // The plane's header and region replace those of the data set. Without a shown plane both
        // become null, and the test below skips the drawing.
        header = p >= 0 ? &c->plane_headers[p] : nullptr;
        region = p >= 0 ? &c->plane_regions[p] : nullptr;
    }
    if (header != nullptr && region != nullptr)
        show_user_infos_on(header, region, &o->data_sets[i].rect, o->shown_pixmap);
    end_command(window);
}

void edit_levels(ShellRecord* window) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr) return;
    ViewerObject* o = check_current_object(s, s->current, kKindsContour, kPlaneRuleDisplays, nullptr);
    if (o == nullptr || !begin_command(window, kCommandBusy, kCommandInteractive2)) return;
    const ObjectKind k = plain(o);
    if (k & kKinds2D) {
        edit_2d_levels(o);
    } else if (k & kKindMs2D) {
        // Cancelling one form leaves the remaining data sets unedited.
        for (LevelTarget& x : level_targets(o))
            if (edit_level_set(x.name, x.header, x.levels, x.colours, x.record) != 1) break;
    } else if (k & (kKind3D | kKind4D)) {
        // Here a cancelled form does not stop the loop; the next data set is still offered.
        for (LevelTarget& x : level_targets(o)) edit_level_set("", x.header, x.levels, x.colours, x.record);
    }
    end_command(window);
    // Redrawn even after a cancelled form, since forms confirmed before it may have changed
    // levels.
    redraw_object(window, s, o);
}

void region_view(ShellRecord* window, int mode) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr) return;
    ViewerObject* o = check_current_object(s, s->current, kKindsRegionView, kPlaneRuleNo3D, nullptr);
    if (o == nullptr) return;
    // This check and the next refuse before the command is claimed, so they can return without
    // ending it.
    if (o->kind & kKindFlag) {
        msg_info(kRegionViewPseudo2D);
        return;
    }
    if (o->data_set_count > 0 && o->data_sets[0].origin == kOriginDerived) {
        msg_info(kRegionViewDerived);
        return;
    }
    if (!begin_command(window, kCommandInteractive, 0)) return;
    run_region_view(o, mode);
    // Sets the drawing origin to the object's corner, wherever the view left it.
    gr_set_origin_xy(o->rect.x, o->rect.y);
    end_command(window);
    redraw_object(window, s, o);
}

void magnify_region(ShellRecord* window) {
    ViewerState* s = shell_viewer_state(window);
    if (s == nullptr) return;
    ViewerObject* chosen = choose_object(window, s);
    if (chosen == nullptr) return;
    ViewerObject* o = check_current_object(s, chosen, kAllSpectrumKinds, kPlaneRulePlanes, nullptr);
    if (o == nullptr || o->data_set_count <= 0) return;
    // The kind mask lets LC-MS pass, so that the user gets this message.
    if (plain(o) & kKindMs2D) {
        msg_info(kMagnifyLcms);
        return;
    }
    if (!begin_command(window, kCommandInteractive, 0)) return;
    MagnifyPeaks peaks;
    // The lists are converted before the drag; with no usable list, peaks.block stays null and the
    // write-back below is skipped.
    collect_magnify_peaks(o, &peaks);
    save_message_line();
    // The box starts as the first data set's rectangle; the command draws it.
    GrRect box = o->data_sets[0].rect;
    // A cancelled drag has to end the command and restore the message line itself, because it
    // leaves before the common end.
    if (window_drag_box(&box, 0, o->shown_pixmap, 3) != 1) {
        end_command(window);
        restore_message_line();
        return;
    }
    gr_set_colour(gr_highlight_colour());
    gr_draw_rect_wh(&box);
    gr_flush();
    run_magnifier(o, box, peaks);
    // The magnifier worked on the converted copy, so its list is written back into the data set's
    // own peaks. A negative result leaves the change mark alone; otherwise it is set, whether or
    // not a peak was edited.
    if (peaks.block != nullptr && user_peaks_to_peaks(peaks.block->peaks.data(), peaks.user.data()) >= 0)
        peaks.slot->peaks_changed = 1;
    gr_set_origin_xy(o->rect.x, o->rect.y);
    end_command(window);
    redraw_object(window, s, o);
}

// The menu handlers below only turn the untyped window argument back into the shell and choose the
// mode, so the work can also be called directly with a shell.
void magnify_cmd(plat::Window, void* window, void*) { magnify_region(static_cast<ShellRecord*>(window)); }
void shift_region_cmd(plat::Window, void* window, void*) {
    region_view(static_cast<ShellRecord*>(window), kRegionViewShift);
}
// Takes the same path as the shift command; the mode alone tells the two views apart.
void stack_region_cmd(plat::Window, void* window, void*) {
    region_view(static_cast<ShellRecord*>(window), kRegionViewStack);
}
void edit_levels_cmd(plat::Window, void* window, void*) { edit_levels(static_cast<ShellRecord*>(window)); }
void user_infos_cmd(plat::Window, void* window, void*) { show_user_infos(static_cast<ShellRecord*>(window)); }
void show_rows_cmd(plat::Window, void* window, void*) { show_rows_or_columns(static_cast<ShellRecord*>(window), kShowRows); }
void show_columns_cmd(plat::Window, void* window, void*) {
    show_rows_or_columns(static_cast<ShellRecord*>(window), kShowColumns);
}
