/*
 * Carries out the viewer's scale, shift, overview and scroll commands on the current object and on
 * the objects correlated with it. A toolbar handler passes a code to display_command, which picks
 * the target, applies the code to its first current data set without an alignment context, and
 * then builds a context from that data set's region. The other data sets of the target, and then
 * the other objects of the window, follow through that context or on their own scale. The
 * per-data-set functions branch on the object's kind, change a region, trace or set of contour
 * levels in place, and return -1 when they can't act. The reference must be changed before the
 * followers, because they take their range from its region.
 */
#include "viewer/Viewer_display.h"
#include "viewer/Viewer_3d.h"

#include <algorithm>

#include "display/contour_lib.h"
#include "display/display_lib.h"
#include "display/multi_window.h"
#include "toolkit/WButtons.h"
#include "toolkit/err_lib.h"
#include "viewer/Viewer.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_setup_2d.h"
#include "viewer/Viewer_setup_ms.h"
#include "viewer/Viewer_window.h"

namespace {

// Kind groups of the display commands.
constexpr int kDisplay1D = kKind1D | kKindUv1D | kKindChromatogram | kKindMs1D | kKindLoading;
constexpr int kDisplay2D = kKind2D | kKindUv2D | kKindGeneric;
constexpr int kDisplayContours = kDisplay2D | kKindMs2D | kKind3D | kKind4D;
constexpr int kDisplayAllSpectra = 0x7f7e;
// This mask is kDisplayAllSpectra without the bits 0x4100; display_target uses it to find a
// spectrum object to stand in for a statistics plot.
constexpr int kSpectrumObjects = 0x3e7e;
constexpr int kStatZoomSubKind = 64;
constexpr int kStatisticsTool = 11;
constexpr double kContourFloor = 10.0;

// A null object gives 0, so each mask test on the result fails and callers need no separate null
// check for the kind.
int plain_kind(const ViewerObject* o) { return o ? (o->kind & ~kKindFlag) : 0; }

// The plane header and region of a 3D data set showing a plane; null while
// the cube (or nothing) is shown.
DataSet3D* shown_plane(ViewerObject* o, int i, int* plane) {
    DataSet3D* cube = object_cube(o, i);
    if (cube == nullptr || !cube_plane_shown(cube)) return nullptr;
    // The index goes straight into plane_regions and plane_headers, so only 0 to 2 may pass. The
    // output argument is written only on success; callers must test the returned pointer before
    // using it.
    if (cube->current_plane < 0 || cube->current_plane > 2) return nullptr;
    *plane = cube->current_plane;
    return cube;
}

// Carries the reference region into data set i; sets the context's aligned
// flag by the result. The result of window_align_region, -1 without one.
int align_to_reference(const DisplayAlignContext* c, ViewerObject* o, int i) {
    SpectrumHeader* h = object_data_header(o, i);
    Region* r = object_data_region(o, i);
    // Leaving here keeps the aligned flag as it was. A result other than 0 or 1 further down does
    // the same, and so does a context without a flag pointer, as display_command builds for the
    // other objects.
    if (c == nullptr || c->header == nullptr || c->region == nullptr || h == nullptr || r == nullptr) return -1;
    const int result = window_align_region(c->header, h, c->region, r, c->rect, object_data_rect(o, i), 0);
    if (c->aligned != nullptr) {
        if (result == 1) *c->aligned = 1;
        else if (result == 0) *c->aligned = 0;
    }
    return result;
}

// Moves the column (or row) range by delta when it stays within 1..size.
bool move_range(int32_t* first, int32_t* last, int delta, int size) {
    // The sums are taken in 64 bits so that a large delta can't overflow. The move is all or
    // nothing: with size 128 and delta 25, the range 1..100 becomes 26..125, but the next move
    // would end at 150 and is refused with both ends unchanged.
    const long long a = static_cast<long long>(*first) + delta;
    const long long b = static_cast<long long>(*last) + delta;
    if (a < 1 || b > size) return false;
    *first = static_cast<int32_t>(a);
    *last = static_cast<int32_t>(b);
    return true;
}

// Statistics plot with zoom sub-kind: narrows (sign 1) or widens (-1) the
// row range by half its length divided by factor, at least 2 points.
void stat_zoom(ViewerObject* o, int i, double factor, int sign) {
    Region* r = object_data_region(o, i);
    const SpectrumHeader* h = object_data_header(o, i);
    if (r == nullptr || h == nullptr || factor == 0.0) return;
    const int length = r->last_row - r->first_row + 1;
    // Each end moves by this step. Rows 1..100 with factor 2 give 100 / 2 / 2 = 25, so narrowing
    // leaves 26..75. Widening that again starts from 50 rows, steps by 12 and gives 14..87, so the
    // two directions are not exact inverses.
    const int step = std::max(2, static_cast<int>(length / 2.0 / factor));
    // The inner max keeps the upper bound at 1 or more when the header has size 0; std::clamp is
    // undefined if its upper bound lies below its lower one.
    r->first_row = std::clamp(r->first_row + sign * step, 1, std::max(1, h->SI[0]));
    r->last_row = std::clamp(r->last_row - sign * step, 1, std::max(1, h->SI[0]));
    // In a short range the minimum step of 2 can make the ends cross: rows 5..7 become 7..5, and
    // the swap restores 5..7. Users of the region can thus rely on first_row not exceeding
    // last_row.
    if (r->first_row > r->last_row) std::swap(r->first_row, r->last_row);
    update_vscrollbar(nullptr);
}

}  // namespace

// After a region change of a 2D data set: the displayed sizes and the
// display block of the new region, so that the contours follow the rulers.
void reread_2d_region(ViewerObject* o, int i) {
    // The branch follows the real type of the record. A null record or one of another type fails
    // both casts and nothing is read; an MS record is reread only if the object's kind also has
    // kKindMs2D. The index is not checked here, so the caller must pass a valid one.
    DataSet* record = o->data_sets[i].record.get();
    int rows = 0, columns = 0;
    if (auto* d = dynamic_cast<DataSet2D*>(record)) {
        region_display_size(&d->header, &d->region, &rows, &columns);
        read_2d_display_data(d);
    } else if (auto* ms = dynamic_cast<DataSetMS*>(record); ms != nullptr && (plain_kind(o) & kKindMs2D)) {
        region_display_size(&ms->header, &ms->region, &rows, &columns);
        read_lcms_region(ms);
    }
}

// Returned by reference, so a caller can also set it. At 0 the other objects ignore shift,
// overview and scroll commands; 2 has an extra meaning only when scale_correlation is 2 as well,
// see display_command.
int& zoom_correlation(ViewerState* state) { return state->display.extend_1; }
// The counterpart for the scale codes: at 0 the other objects keep their vertical scale.
int& scale_correlation(ViewerState* state) { return state->display.extend_2; }

// --- per-data-set operations -----------------------------------------------------------

int scale_up(int kind, int sub_kind, ViewerObject* o, int i, double factor) {
    // The caller passes the raw kind of the object, so the flag bit is removed before the masks
    // are tested.
    kind &= ~kKindFlag;
    // The contour branch divides by the factor, so zero must be turned away first.
    if (factor == 0.0) return -1;
    if (kind & (kDisplay1D | kKindHistogram)) {
        TraceView* t = object_1d_data(o, i);
        if (t == nullptr) return -1;
        trace_scale_divide(t, static_cast<float>(factor));
        return 0;
    }
    if (kind & kDisplayContours) {
        ContourLevels* levels = object_contour_levels(o, i);
        // Contours take the inverse factor, so 2.0 arrives as 0.5, with kContourFloor as the limit
        // handed along.
        return levels ? contour_levels_scale_down(levels, 1.0 / factor, static_cast<int32_t>(kContourFloor)) : -1;
    }
    // A statistics plot without the zoom sub-kind ends at -1; for those display_target chooses a
    // spectrum object instead.
    if ((kind & kKindStatPlot) && (sub_kind & kStatZoomSubKind)) {
        stat_zoom(o, i, factor, 1);
        return 0;
    }
    return -1;
}

// Mirror of scale_up with the same branches: traces are multiplied instead of divided, contours
// get the factor itself with kContourShiftLimit, and statistics plots widen their row range.
int scale_down(int kind, int sub_kind, ViewerObject* o, int i, double factor) {
    kind &= ~kKindFlag;
    if (kind & (kDisplay1D | kKindHistogram)) {
        TraceView* t = object_1d_data(o, i);
        if (t == nullptr) return -1;
        trace_scale_multiply(t, static_cast<float>(factor));
        return 0;
    }
    if (kind & kDisplayContours) {
        ContourLevels* levels = object_contour_levels(o, i);
        return levels ? contour_levels_scale_up(levels, factor, kContourShiftLimit) : -1;
    }
    if ((kind & kKindStatPlot) && (sub_kind & kStatZoomSubKind)) {
        stat_zoom(o, i, factor, -1);
        return 0;
    }
    return -1;
}

// Traces are autoscaled afresh, while contours return to their stored initial levels. Statistics
// plots get their full row range back whatever their sub-kind, unlike in scale_up and scale_down.
int reset_vertical_scale(int kind, ViewerObject* o, int i) {
    kind &= ~kKindFlag;
    if (kind & (kDisplay1D | kKindHistogram)) {
        TraceView* t = object_1d_data(o, i);
        if (t == nullptr) return -1;
        trace_autoscale(t);
        return 0;
    }
    if (kind & kDisplayContours) {
        ContourLevels* levels = object_contour_levels(o, i);
        const ContourLevels* initial = initial_contour_levels(o, i);
        // Both sets must exist before the copy; otherwise the current levels stay as they are.
        if (levels == nullptr || initial == nullptr) return -1;
        *levels = *initial;
        return 0;
    }
    if (kind & kKindStatPlot) {
        Region* r = object_data_region(o, i);
        const SpectrumHeader* h = object_data_header(o, i);
        if (r == nullptr || h == nullptr) return -1;
        r->first_row = 1;
        r->last_row = std::max(1, h->SI[0]);
        return 0;
    }
    return -1;
}

// Without a context the data set moves by step itself. With one, its region comes from the
// reference, step and left are ignored, and only the trace or display data are brought up to date.
int shift_data_set(const DisplayAlignContext* c, ViewerObject* o, int i, GrRect*, int step, int left) {
    const int kind = plain_kind(o);
    if (c != nullptr) align_to_reference(c, o, i);
    if (kind & (kDisplay1D | kKindHistogram)) {
        TraceView* t = object_1d_data(o, i);
        Region* r = object_data_region(o, i);
        if (t == nullptr || r == nullptr) return -1;
        if (c != nullptr)
            return (kind & kKindHistogram) ? trace_set_region_keep_scale(r, t) : trace_set_region(r, t);
        // A step of 0 means a quarter of the visible width: columns 1..400 move by 100. The
        // toolbar buttons rely on this.
        if (step == 0) step = (r->last_col - r->first_col + 1) / 4;
        return trace_shift(r, t, left ? -step : step);
    }
    if (kind & (kDisplay2D | kKindMs2D)) {
        if (c == nullptr) {
            Region* r = object_data_region(o, i);
            const SpectrumHeader* h = object_data_header(o, i);
            if (r == nullptr || h == nullptr) return -1;
            if (step == 0) step = (r->last_col - r->first_col + 1) / 4;
            // A refused move returns before the reread, so region and display data still match.
            if (!move_range(&r->first_col, &r->last_col, left ? -step : step, h->SI[1])) return -1;
        }
        reread_2d_region(o, i);
        return 0;
    }
    if (kind & (kKind3D | kKind4D)) {
        int p = 0;
        DataSet3D* cube = shown_plane(o, i, &p);
        // A cube plane moves only as the reference; as a follower it reports -1.
        if (cube == nullptr || c != nullptr) return -1;
        Region& r = cube->plane_regions[p];
        if (step == 0) step = (r.last_col - r.first_col + 1) / 4;
        // the right move checks only the upper bound, the left only the lower
        if (!left && r.last_col + step <= cube->plane_headers[p].SI[1]) {
            r.first_col += step;
            r.last_col += step;
        } else if (left && r.first_col - step >= 1) {
            r.first_col -= step;
            r.last_col -= step;
        } else {
            return -1;
        }
        reread_shown_plane(o, i);
        return 0;
    }
    return -1;
}

// Without a context the full range is shown. With one, the columns come from the reference, and
// for some kinds the rows are still opened fully.
int show_overview(ViewerObject* o, const DisplayAlignContext* c, int i, int) {
    const int kind = plain_kind(o);
    if (c != nullptr) align_to_reference(c, o, i);
    Region* r = object_data_region(o, i);
    const SpectrumHeader* h = object_data_header(o, i);
    if (kind & (kDisplay1D | kKindHistogram)) {
        TraceView* t = object_1d_data(o, i);
        if (t == nullptr || r == nullptr || h == nullptr) return -1;
        if (c == nullptr) {
            // Trace and region must hold the same range, so both are set together. One-dimensional
            // data count their columns in SI[0]; the two-dimensional kinds below use SI[0] for
            // rows and SI[1] for columns.
            t->first = r->first_col = 1;
            t->last = r->last_col = std::max(1, h->SI[0]);
        }
        return (kind & kKindHistogram) ? trace_set_region_keep_scale(r, t) : trace_set_region(r, t);
    }
    if (kind & (kDisplay2D | kKindMs2D | kKindStatPlot)) {
        if (r == nullptr || h == nullptr) return -1;
        const bool both = c == nullptr || (kind & kDisplay2D);
        // Following MS maps and statistics plots show all their rows and keep the columns from the
        // alignment. A following 2D spectrum keeps both ranges from it.
        if (c == nullptr || (kind & (kKindStatPlot | kKindMs2D))) {
            r->first_row = 1;
            r->last_row = std::max(1, h->SI[0]);
        }
        if (both && c == nullptr) {
            r->first_col = 1;
            r->last_col = std::max(1, h->SI[1]);
        }
        // Statistics plots have no display block to read again, so they are left out.
        if (kind & (kDisplay2D | kKindMs2D)) reread_2d_region(o, i);
        return 0;
    }
    if (kind & (kKind3D | kKind4D)) {
        int p = 0;
        DataSet3D* cube = shown_plane(o, i, &p);
        if (cube == nullptr) return -1;
        Region& pr = cube->plane_regions[p];
        pr.first_row = 1;
        pr.last_row = std::max(1, cube->plane_headers[p].SI[0]);
        // As a follower the plane opens only its rows; its columns are not reset.
        if (c == nullptr) {
            pr.first_col = 1;
            pr.last_col = std::max(1, cube->plane_headers[p].SI[1]);
        }
        reread_shown_plane(o, i);
        return 0;
    }
    return -1;
}

// With a context, delta and vertical are unused, since the reference has already moved and this
// data set only takes over its range.
int move_to_scrollbar(const DisplayAlignContext* c, ViewerObject* o, int i, int delta, int vertical, int) {
    const int kind = plain_kind(o);
    if (c != nullptr) {
        align_to_reference(c, o, i);
        if (kind & (kDisplay1D | kKindHistogram)) {
            TraceView* t = object_1d_data(o, i);
            Region* r = object_data_region(o, i);
            return (t && r) ? trace_set_region(r, t) : -1;
        }
        if (kind & (kDisplay2D | kKindMs2D)) reread_2d_region(o, i);
        return 0;
    }
    if (kind & (kDisplay1D | kKindHistogram)) {
        TraceView* t = object_1d_data(o, i);
        Region* r = object_data_region(o, i);
        // A trace has no rows to scroll, so a vertical move is refused.
        if (t == nullptr || r == nullptr || vertical) return -1;
        return trace_shift(r, t, delta);
    }
    // Region and header are collected first so that plain 2D data and a cube plane share one move
    // below. They stay null if the cube shows no plane, which ends in -1.
    Region* r = nullptr;
    const SpectrumHeader* h = nullptr;
    int p = 0;
    DataSet3D* cube = nullptr;
    if (kind & (kDisplay2D | kKindMs2D | kKindStatPlot)) {
        r = object_data_region(o, i);
        h = object_data_header(o, i);
    } else if (kind & (kKind3D | kKind4D)) {
        cube = shown_plane(o, i, &p);
        if (cube != nullptr) {
            r = &cube->plane_regions[p];
            h = &cube->plane_headers[p];
        }
    }
    if (r == nullptr || h == nullptr) return -1;
    // The vertical direction is reversed: a delta of 10 takes rows 21..30 to 11..20, but columns
    // 21..30 to 31..40.
    const bool moved = vertical ? move_range(&r->first_row, &r->last_row, -delta, h->SI[0])
                                : move_range(&r->first_col, &r->last_col, delta, h->SI[1]);
    if (!moved) return -1;
    // The region has changed, so the display data must be read again, or the picture would still
    // show the old range.
    if (kind & (kDisplay2D | kKindMs2D)) reread_2d_region(o, i);
    if (cube != nullptr) reread_shown_plane(o, i);
    return 0;
}

// --- dispatcher ------------------------------------------------------------------------

namespace {

// Fixed for one command. sub_kind is that of the target and is used for the followers too, which
// is why display_command skips statistics plots with a different one.
struct DisplayRun {
    ShellRecord* window = nullptr;
    int code = 0;
    int step = 0;
    int sub_kind = 0;
};

// Applies the code to data set i of o; c is the alignment context (null
// for the reference data set itself).
void apply_display_code(const DisplayRun& run, ViewerObject* o, int i, const DisplayAlignContext* c) {
    // The results are dropped on purpose of flow: a data set that can't carry out the code stays
    // as it is and the command goes on with the next one.
    switch (run.code) {
    case kDisplayScaleUp: scale_up(o->kind, run.sub_kind, o, i, 2.0); break;
    case kDisplayScaleDown: scale_down(o->kind, run.sub_kind, o, i, 2.0); break;
    case kDisplayResetScale: reset_vertical_scale(o->kind, o, i); break;
    case kDisplayShiftRight:
    case kDisplayShiftLeft:
        shift_data_set(c, o, i, object_data_rect(o, i), run.step, run.code == kDisplayShiftLeft);
        update_hscrollbar(run.window);
        break;
    case kDisplayOverview:
        show_overview(o, c, i, 0);
        update_hscrollbar(run.window);
        update_vscrollbar(run.window);
        break;
    // The scroll codes don't update the scrollbars, unlike shift and overview above.
    case kDisplayHScroll: move_to_scrollbar(c, o, i, run.step, 0, 0); break;
    case kDisplayVScroll: move_to_scrollbar(c, o, i, run.step, 1, 0); break;
    default: break;
    }
}

// Relies on the scale codes forming one unbroken range; a new code placed between them would be
// treated as a scale code.
bool is_scale_code(int code) { return code >= kDisplayScaleUp && code <= kDisplayResetScale; }

// The object the command works on: the checked current object, or for a
// statistics plot without zoom sub-kind and a scale code the spectrum
// object the statistics tool shows beside it. Null after a message.
ViewerObject* display_target(ViewerState* s, int code) {
    ViewerObject* target = check_current_object(s, s->current, kDisplayAllSpectra, kPlaneRuleAny, nullptr);
    if (target == nullptr) return nullptr;
    if (!(plain_kind(target) & kKindStatPlot) || (target->sub_kind & kStatZoomSubKind) || !is_scale_code(code))
        return target;
    ViewerObject* spectrum = nullptr;
    // Only while the statistics tool is active is a substitute looked for. The current object has
    // priority; otherwise the list is searched from its end, so the matching object with the
    // highest index wins.
    if (tool_id() == kStatisticsTool) {
        if (plain_kind(s->current) & kSpectrumObjects) spectrum = s->current;
        for (int k = s->object_count - 1; spectrum == nullptr && k >= 0; --k)
            if (s->objects[k] && (plain_kind(s->objects[k].get()) & kSpectrumObjects)) spectrum = s->objects[k].get();
    }
    if (spectrum == nullptr) msg_info("Command is not available for this type of object");
    return spectrum;
}

// The other data sets of the target follow the reference data set.
void follow_in_target(const DisplayRun& run, ViewerObject* target, int ref, const DisplayAlignContext& base) {
    const int n = std::min(target->data_set_count, kMaxDataSets);
    for (int j = 0; j < n; ++j) {
        if (j == ref) continue;
        DataSetSlot& slot = target->data_sets[j];
        // Overview reaches all data sets of the target, the other codes only those marked current.
        if (run.code != kDisplayOverview && !slot.current) continue;
        // Each slot gets its own copy of the context, so that the alignment result lands in the
        // flag of that slot and the shared base stays unchanged.
        DisplayAlignContext c = base;
        c.aligned = &slot.aligned;
        // Scaling needs no range from the reference, so no context is passed.
        if (is_scale_code(run.code)) apply_display_code(run, target, j, nullptr);
        else apply_display_code(run, target, j, &c);
    }
    // An attached object follows only in scale, and here only with its first current data set;
    // follow_in_object scales all current ones.
    if (is_scale_code(run.code) && target->attached != nullptr) {
        const int a = first_current_data_set(target->attached);
        if (a >= 0) apply_display_code(run, target->attached, a, nullptr);
    }
}

// One other object of the window under the correlation settings.
void follow_in_object(const DisplayRun& run, ViewerState* s, ViewerObject* o, const DisplayAlignContext& base) {
    const int zoom = zoom_correlation(s);
    const int scale = scale_correlation(s);
    const bool scale_code = is_scale_code(run.code);
    // Each group of codes has its own switch: scale codes depend on the scale setting, all others
    // on the zoom setting.
    if (scale_code ? scale == 0 : zoom == 0) return;
    const int n = std::min(o->data_set_count, kMaxDataSets);
    for (int j = 0; j < n; ++j) {
        const DataSetSlot& slot = o->data_sets[j];
        // Here overview runs without a context, so each data set opens to its own full range
        // rather than to that of the reference, as happens inside the target.
        if (run.code == kDisplayOverview) apply_display_code(run, o, j, nullptr);
        else if (!slot.current) continue;
        else if (scale_code) apply_display_code(run, o, j, nullptr);
        else apply_display_code(run, o, j, &base);
    }
    if (scale_code && o->attached != nullptr) {
        const int m = std::min(o->attached->data_set_count, kMaxDataSets);
        for (int j = 0; j < m; ++j)
            if (o->attached->data_sets[j].current) apply_display_code(run, o->attached, j, nullptr);
    }
}

// Compares by identity. The result is -1 for an object outside the list, and display_command then
// skips drawing it.
int index_in_list(ViewerState* s, const ViewerObject* o) {
    for (int k = 0; k < s->object_count; ++k)
        if (s->objects[k].get() == o) return k;
    return -1;
}

}  // namespace

void display_command(ShellRecord* window, int code, int step) {
    ViewerState* s = shell_viewer_state(window);
    // A window without a state of its own falls back on the state of the viewer root.
    if (s == nullptr && get_viewer_root()->state) s = get_viewer_root()->state.get();
    if (s == nullptr || code < kDisplayScaleUp || code > kDisplayVScroll) return;
    ViewerObject* target = display_target(s, code);
    if (target == nullptr) return;
    DisplayRun run{window, code, step, target->sub_kind};
    const int ref = first_current_data_set(target);
    if (ref < 0) return;
    // All checks that can give up come before this call. From here on there is no early return, so
    // a begun command reaches end_command; a refused one must not.
    if (!begin_command(window, kCommandBusy, kCommandBusy | kCommandInteractive2)) return;

    apply_display_code(run, target, ref, nullptr);
    // The context holds pointers into the reference data set, not copies, so the followers see the
    // region as the call above left it. Its flag pointer is null because only follow_in_target
    // supplies one.
    const DisplayAlignContext base{object_data_header(target, ref), object_data_region(target, ref),
                                   object_data_rect(target, ref), nullptr};
    follow_in_target(run, target, ref, base);
    const int target_index = index_in_list(s, target);
    if (target_index >= 0) draw_object(window, target_index);

    const int zoom = zoom_correlation(s);
    const int scale = scale_correlation(s);
    for (int k = 0; k < s->object_count; ++k) {
        ViewerObject* o = s->objects[k].get();
        if (o == nullptr || o == target || o->attached_marker != 0) continue;
        if (zoom == 0 && scale == 0) continue;
        // Only when both settings are 2 are objects of a different kind left out; with zoom 2 and
        // scale 1 they still take part.
        if (zoom == 2 && scale == 2 && plain_kind(o) != plain_kind(target)) continue;
        if ((plain_kind(o) & kKindStatPlot) && o->sub_kind != run.sub_kind) continue;
        if (plain_kind(o) == kKindMolecule) continue;
        follow_in_object(run, s, o, base);
        // Overlays are aligned after the data sets have followed and before drawing. This and the
        // drawing also happen when follow_in_object returned at once, for example for a scale code
        // with zoom 1 and scale 0.
        align_overlay_data_sets(o);
        draw_object(window, k);
    }
    end_command(window);
    release_unused_pixmaps(window);
}

// --- toolbar handlers ------------------------------------------------------------------

void scale_up_cmd(plat::Window, void* window, void*) {
    // The handlers take the window record from the second argument, so the buttons must be
    // registered with a ShellRecord pointer there.
    display_command(static_cast<ShellRecord*>(window), kDisplayScaleUp, 0);
}
void scale_down_cmd(plat::Window, void* window, void*) {
    display_command(static_cast<ShellRecord*>(window), kDisplayScaleDown, 0);
}
void reset_scale_cmd(plat::Window, void* window, void*) {
    display_command(static_cast<ShellRecord*>(window), kDisplayResetScale, 0);
}
void shift_right_cmd(plat::Window, void* window, void*) {
    // The 0 lets shift_data_set choose a quarter of the visible width.
    display_command(static_cast<ShellRecord*>(window), kDisplayShiftRight, 0);
}
void shift_left_cmd(plat::Window, void* window, void*) {
    display_command(static_cast<ShellRecord*>(window), kDisplayShiftLeft, 0);
}
void overview_cmd(plat::Window, void* window, void*) {
    display_command(static_cast<ShellRecord*>(window), kDisplayOverview, 0);
}

namespace {
const ToolButton kDisplayButtons[] = {
    {" *2 ", 0, 0x401, "scale up spectra by a factor of 2", scale_up_cmd},
    {" /2 ", 1, 0x401, "scale down spectra by a factor of 2", scale_down_cmd},
    {"reset", 2, 0x401, "reset vertical scale of spectra to initial value", reset_scale_cmd},
    {"--> ", 3, 0x401, "shift visible spectral window to the right", shift_right_cmd},
    {"<-- ", 4, 0x401, "shift visible spectral window to the left", shift_left_cmd},
    {" all ", 5, 0x401, "show overview spectra", overview_cmd},
};
}  // namespace

// The span only refers to the static table, so it stays valid for the whole run and the caller
// owns nothing.
std::span<const ToolButton> display_command_buttons() { return kDisplayButtons; }
