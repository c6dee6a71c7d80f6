// "Auto peak pick" on the screen: the overwrite questions, the settings
// form, the thresholds defined with the mouse, the 3D branch and the menu
// handler.
#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_read.h"
#include "display/cursor_lib.h"
#include "display/mouse_lib.h"
#include "display/multi_window.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_vexa.h"
#include "patterns/pick_3d.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_auto_pick.h"
#include "peaks/peak_define.h"
#include "peaks/peak_lists.h"
#include "toolkit/CommonShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/model_cube.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "vuvod/match_lib.h"

namespace {

// Leads the user from the menu entry to a finished pick. auto_peak_pick_cb rejects unsuitable
// objects, settles which data sets may be overwritten, and then either runs the 3D branch or
// collects settings and thresholds and hands them to auto_pick_object. The range has to be settled
// first, because the form and the mouse work on its first data set. D8 in the headers is the
// shared state: the form starts from it, and the final thresholds are written back to it, so the
// next run begins with them.
constexpr char kLinePrompt[] = "move cursor up/down, click left button to define";

// The thresholds of a 2D box: data set i's displayed region narrowed by the
// dragged box, scanned in every data set.
int thresholds_from_box(ViewerObject* o, int i, std::span<std::int32_t> thresholds, int pick_mode) {
    SpectrumHeader* h = object_data_header(o, i);
    const Region* shown = object_data_region(o, i);
    const GrRect* rect = object_data_rect(o, i);
    if (h == nullptr || shown == nullptr || rect == nullptr) return -1;
    // Works on a copy, so dragging the box does not change the region on display.
    Region box = *shown;
    // The window's backing store serves as the background copy, as for the zoom box.
    if (mouse_define_region(h, &box, rect, 0, gr_pixmap_used(0) ? 0 : -1) != 1) return -1;
    const int n = std::min<int>(o->data_set_count, static_cast<int>(thresholds.size()));
    for (int j = 0; j < n; ++j) {
        // Set to 0 first, so a data set without a header or with a failed scan ends with 0 rather
        // than its earlier value.
        thresholds[j] = 0;
        SpectrumHeader* hj = object_data_header(o, j);
        if (hj == nullptr) continue;
        std::int32_t max = 0, min = 0;
        double sum = 0.0;
        // Opened inside the loop so that each file is closed before the next data set is scanned.
        PickDataFile file(hj, true);
        if (io_region_statistics_2d(hj, &box, file.fd(), &max, &min, &sum) != 0) continue;
        thresholds[j] = threshold_of_box(max, min, pick_mode);
    }
    return 0;
}

// The horizontal line of the 1D threshold, drawn over the saved background.
class ThresholdLine {
public:
    // The background is saved on construction, so the object must be made before anything is drawn
    // that should not come back with it.
    ThresholdLine(const GrRect& rect, int colour) : rect_(rect), colour_(colour), background_(gr_save_area(&rect)) {}
    ThresholdLine(const ThresholdLine&) = delete;
    ThresholdLine& operator=(const ThresholdLine&) = delete;
    // Puts the background back and releases it, so the line also vanishes when the scope is left
    // without a call to erase.
    ~ThresholdLine() {
        if (background_ >= 0) gr_pixmap_restore_free(background_);
    }
    // Removes the previous line first, so only one is visible at a time, and records the height
    // for the redraw test in follow_line.
    void draw(int height) {
        erase();
        gr_set_colour(colour_);
        gr_move_to(rect_.x, height);
        gr_line_to(rect_.x + rect_.w, height);
        height_ = height;
    }
    // Copies the background back but keeps it, since it is needed again for the next position.
    void erase() {
        if (background_ >= 0) gr_copy_area(nullptr, nullptr, background_, 0, 4);
    }
    int height() const { return height_; }

private:
    GrRect rect_;
    int colour_;
    int background_;
    // Stands for no line drawn yet; follow_line skips negative pointer positions, so it cannot
    // match a real one.
    int height_ = -1;
};

// Inverse of the conversion in follow_line. With the rectangle at 100, a baseline of 200 and a
// scale of -50, a D8 of 5000 gives -100 + 300 = 200. Without a usable scale, or when the result is
// 0, the line starts in the middle of the rectangle.
int start_height(const SpectrumHeader* h, const GrRect& rect, const TraceView* trace) {
    const float s = trace != nullptr ? trace->scale : 0.0f;
    const float y0 = static_cast<float>(rect.y) + (trace != nullptr ? trace->baseline : 0.0f);
    int start = 0;
    if (s != 0.0f) start = static_cast<int>(static_cast<float>(h->D8) / s + y0);
    if (start == 0) start = rect.y + rect.h / 2;
    return start;
}

// Follows the pointer with the line until a button is down; the height of
// the last event.
int follow_line(ThresholdLine& line, const GrRect& rect, const GrRect& status, const TraceView* trace) {
    const float s = trace != nullptr ? trace->scale : 0.0f;
    // Screen height at which the trace has the value 0; heights are measured from here before
    // scaling.
    const float y0 = static_cast<float>(rect.y) + (trace != nullptr ? trace->baseline : 0.0f);
    // If a button is already down, the loop does not run and the height of the drawn line is the
    // answer.
    int last = line.height();
    while (!gr_button1_down() && !gr_button3_down()) {
        gr_wait_event(1);
        const int x = gr_pointer_x(), y = gr_pointer_y();
        if (x < 0 || y < 0) continue;
        // Recorded before the bounds test, so the returned height can lie outside the rectangle
        // although the line is not drawn there.
        last = y;
        // An unchanged height is skipped as well, which spares a redraw when the pointer moves
        // only sideways.
        if (x < rect.x || x > rect.x + rect.w || y < rect.y || y > rect.y + rect.h || y == line.height()) continue;
        line.draw(y);
        char text[64];
        std::snprintf(text, sizeof text, "%6.3f", (static_cast<float>(y) - y0) * s);
        window_text_box(&status, text, 0);
        gr_flush();
    }
    return last;
}

}  // namespace

int define_threshold_1d(ShellRecord*, ViewerObject* o, int i, std::span<std::int32_t> thresholds) {
    SpectrumHeader* h = object_data_header(o, i);
    const GrRect* r = object_data_rect(o, i);
    if (h == nullptr || r == nullptr) return -1;
    // A copy, so the line and the status box keep the same geometry while events are handled.
    const GrRect rect = *r;
    const TraceView* trace = object_1d_data(o, i);
    GrRect status{};
    // The character width counts as at least 1, so the status box does not shrink to nothing when
    // it is 0.
    window_status_line_rect(&rect, &status, kStatusLineChars * std::max(1, g_draw_geometry.char_width));
    int height = start_height(h, rect, trace);
    {
        MessageLinePrompt prompt(kLinePrompt);
        ThresholdLine line(rect, object_draw_color(o));
        line.draw(height);
        // Places the pointer on the line, so the first movement continues from the old threshold
        // instead of jumping to wherever the pointer was.
        gr_warp_pointer(rect.x + rect.w / 2, height);
        height = follow_line(line, rect, status, trace);
        line.erase();
    }
    const int n = std::min<int>(o->data_set_count, static_cast<int>(thresholds.size()));
    for (int j = 0; j < n; ++j) {
        const GrRect* rj = object_data_rect(o, j);
        const TraceView* tj = object_1d_data(o, j);
        if (rj == nullptr || tj == nullptr) continue;
        // One screen height gives a different value per data set, as each has its own baseline and
        // scale. At height 200, with the rectangle at 100 and a baseline of 200, a scale of -50
        // gives 5000 and one of -25 gives 2500. Data sets without a rectangle or trace keep their
        // value.
        thresholds[j] = static_cast<std::int32_t>((static_cast<float>(height) - tj->baseline -
                                                   static_cast<float>(rj->y)) * tj->scale);
    }
    // The click that ended the line has to be over before the caller opens the confirmation.
    gr_wait_button1_up();
    return 0;
}

int define_threshold_interactively(ShellRecord* viewer, ViewerObject* o, int i, std::span<std::int32_t> thresholds,
                                   int pick_mode) {
    if (o == nullptr || i < 0 || i >= o->data_set_count) return -1;
    const SpectrumHeader* h = object_data_header(o, i);
    if (h == nullptr) return -1;
    {
        // Limited to the mouse work: the block ends with this scope, before the confirmation needs
        // input.
        ShellInputBlock block(viewer);
        const int result = h->dim_code == 1 ? define_threshold_1d(viewer, o, i, thresholds)
                                            : thresholds_from_box(o, i, thresholds, pick_mode);
        if (result != 0) return -1;
    }
    // The dialog edits the threshold in place. With several data sets there is no single value to
    // confirm, so the question is left out.
    if (o->data_set_count == 1 && i < static_cast<int>(thresholds.size()) &&
        ask_int_titled("threshold", &thresholds[i], "Confirm threshold") != 1)
        return -1;
    return 0;
}

int confirm_peak_list_overwrite(ViewerObject* o, int* all, int* first, int* end) {
    if (o == nullptr || all == nullptr || first == nullptr || end == nullptr) return -1;
    // A single data set counts as all, with the question of one list.
    if (o->data_set_count < 2) {
        *all = 1;
        *first = 0;
        *end = o->data_set_count;
        // Asked only when there is a list to lose. The range has already been filled in, so the
        // caller must go by the return value.
        if (object_has_peak_list(o) && ask_yes_no(kPickOverwriteOne) != 1) return -1;
        return 0;
    }
    *all = ask_apply_all(o, 1);
    if (*all) {
        *first = 0;
        *end = o->data_set_count;
        if (object_has_peak_list(o) && ask_yes_no(kPickOverwriteAll) != 1) return -1;
    } else {
        *first = std::max(0, first_current_data_set(o));
        *end = *first + 1;
        // Only the chosen data set will be replaced, so its own peaks decide about the question,
        // not those of the rest of the object.
        if (peak_count(o, *first) > 0 && ask_yes_no(kPickOverwriteOne) != 1) return -1;
    }
    return 0;
}

namespace {

// The form on the settings; 1 confirmed.
int pick_form(ShellRecord* viewer, ViewerObject* o, int first, PeakPickSettings* s) {
    SpectrumHeader* h = object_data_header(o, first);
    if (h == nullptr) return 0;
    // A null pointer in place of the half gap tells the form that it does not apply; the loaded
    // value then stays and is saved again unchanged.
    const bool gap = dataset_is_symmetric_2d(h) != 0;
    // Edited as a copy, so a cancelled form leaves D8 alone.
    std::int32_t level = h->D8;
    int confirmed = 0;
    {
        CommandClaim claim(viewer, kCommandBusy, 0);
        // A refused claim returns the same as a cancelled form, and the run ends.
        if (!claim.claimed()) return 0;
        confirmed = edit_peak_picking(h->dim_code, gap ? &s->half_gap : nullptr, &s->pick_mode, &s->threshold_mode,
                                      &s->noise_left, &s->noise_right, &s->noise_bottom, &s->noise_top,
                                      &s->noise_factor, &level, &s->ratio, &s->exclusion_mode, s->exclusion_file,
                                      &s->exclude_solvent, &s->exclude_reference, &s->use_maxent);
    }
    // Must happen before the thresholds are worked out: typed-in mode reads the level back from
    // this D8.
    if (confirmed == 1) h->D8 = level;
    return confirmed;
}

// The user's regions of a run: none in mode 0, else loaded (and edited).
int user_exclusions(const SpectrumHeader* h, PeakPickSettings* s, std::vector<ExclusionRegion>* regions) {
    regions->clear();
    if (s->exclusion_mode == 0) return 0;
    ExclusionRegion slots[kExclusionSlots] = {};
    int count = 0;
    if (exclusions_load_save(slots, &count, s->exclusion_file, h->dim_code, s->exclusion_mode, 1, nullptr) != 0)
        return -1;
    // Remembered only after the regions were loaded, so a name that failed does not replace the
    // stored one.
    save_peak_pick_exclusion_file(s->exclusion_file);
    // A count above 32 is cut and a negative one gives no regions.
    regions->assign(slots, slots + std::clamp(count, 0, kAutoPickExclusionMax));
    return 0;
}

}  // namespace

int peak_pick_settings(ShellRecord* viewer, ViewerObject* o, int first, PeakPickSettings* s,
                       std::vector<std::int32_t>* thresholds, std::vector<ExclusionRegion>* exclusions) {
    if (o == nullptr || s == nullptr || thresholds == nullptr || exclusions == nullptr) return -1;
    load_peak_pick_settings(s);
    // Also covers a missing header: pick_form does not confirm then, so the header fetched below
    // is there.
    if (pick_form(viewer, o, first, s) != 1) return -1;
    // Saved as soon as the form is confirmed, so the choices survive even if the exclusions or the
    // mouse step are cancelled later.
    save_peak_pick_settings(*s);
    SpectrumHeader* h = object_data_header(o, first);
    if (user_exclusions(h, s, exclusions) != 0) return -1;
    thresholds->assign(static_cast<std::size_t>(std::max(0, o->data_set_count)), 0);
    // Starts from the stored levels, so a data set that the chosen mode skips keeps its old
    // threshold.
    for (int j = 0; j < o->data_set_count; ++j)
        if (const SpectrumHeader* hj = object_data_header(o, j)) (*thresholds)[j] = hj->D8;
    if (s->threshold_mode == kThresholdInteractive) {
        if (define_threshold_interactively(viewer, o, first, *thresholds, s->pick_mode) != 0) return -1;
    } else if (thresholds_without_mouse(o, first, *s, *exclusions, *thresholds) != 0) {
        return -1;
    }
    // Written back only once the thresholds are complete; a cancelled mouse step leaves the other
    // data sets' levels alone.
    for (int j = 0; j < o->data_set_count; ++j)
        if (SpectrumHeader* hj = object_data_header(o, j)) hj->D8 = (*thresholds)[j];
    return 0;
}

int auto_pick_3d_object(ShellRecord* viewer, ViewerObject* o, int first, int end) {
    std::vector<std::int32_t> buffer;
    try {
        // Four columns of 16384 entries make 65536 integers, reused for each cube of the range.
        buffer.assign(static_cast<std::size_t>(kPick3dColumns) * kPick3dStride, 0);
    } catch (const std::bad_alloc&) {
        msg_info(kPick3dNoMemory);
        return -1;
    }
    end = std::min(end, o->data_set_count);
    for (int i = first; i < end; ++i) {
        DataSet3D* cube = object_cube(o, i);
        if (cube == nullptr) continue;
        // The old list is dropped before the picker runs; the new one comes from reload_peak_list
        // below, not from this buffer.
        set_peak_list(o, i, {});
        // The cube's open data file (-1 reads a compressed-only cube).
        pick_3d_peaks_cb(&cube->cube_header, cube_data_file(o, i), buffer.data(), kPick3dColumns, kPick3dStride, 0,
                         0);
        bit_clear(19, &cube->cube_header.status_bits);
        bit_clear(21, &cube->cube_header.status_bits);
        reload_peak_list(o, i);
        const int n = peak_count(o, i);
        PeakRecord* peaks = peak_list(o, i);
        // Start of the fourth column, 3 x 16384 = 49152. Peak k belongs to row k + 1, so peak 0
        // takes its intensity from entry 49153.
        const std::size_t intensities = 3u * kPick3dStride;
        // The last test keeps the row inside the column: at most 16383 peaks get an intensity from
        // the buffer, and later ones keep what the reload gave them.
        for (int k = 0; k < n && peaks != nullptr && k + 1 < kPick3dStride; ++k)
            peaks[k].intensity = buffer[intensities + static_cast<std::size_t>(k) + 1];
        o->data_sets[i].peaks_changed = 1;
        o->data_sets[i].peak_flags[0] = 1;
    }
    if (ViewerState* state = shell_viewer_state(viewer)) state->peak_flags[0] = 1;
    redraw_overlay(viewer, o);
    return 0;
}

namespace {

// The refusals before anything is asked: no object, MS and UV objects.
ViewerObject* object_to_pick(ShellRecord* viewer) {
    // Runs before any question, so an unsuitable object costs the user one message at most.
    ViewerObject* o = current_spectrum_object(shell_viewer_state(viewer), 1, nullptr);
    if (o == nullptr) return nullptr;
    // The peak trace overlay goes.
    o->overlay_hook = nullptr;
    // The flag is masked out first, since the UV test compares the whole kind and would miss an
    // object that carries it.
    const int kind = o->kind & ~kKindFlag;
    if (kind & (kKindMs1D | kKindMs2D)) {
        msg_info(kPickMsMessage);
        return nullptr;
    }
    if (kind == kKindUv2D) {
        msg_info(kPickUvMessage);
        return nullptr;
    }
    return o;
}

}  // namespace

void auto_peak_pick_cb(plat::Window, void* client_data, void*) {
    auto* viewer = static_cast<ShellRecord*>(client_data);
    ViewerObject* o = object_to_pick(viewer);
    if (o == nullptr) return;
    int all = 0, first = 0, end = 0;
    {
        // The claim covers only the overwrite questions. It is given up at the end of this scope,
        // before pick_form makes its own.
        CommandClaim claim(viewer, kCommandInteractive, 0);
        if (!claim.claimed() || confirm_peak_list_overwrite(o, &all, &first, &end) != 0) return;
    }
    // The 3D branch takes neither settings nor thresholds, so it leaves before the form is shown.
    if ((o->kind & ~kKindFlag) == kKind3D) {
        auto_pick_3d_object(viewer, o, first, end);
        return;
    }
    // An object with data sets derived in memory ends here without a message, after the overwrite
    // question.
    if (has_derived_data_sets(o)) return;
    PeakPickSettings settings;
    std::vector<std::int32_t> thresholds;
    std::vector<ExclusionRegion> exclusions;
    // Any cancelled step stops the run before a list is touched.
    if (peak_pick_settings(viewer, o, first, &settings, &thresholds, &exclusions) != 0) return;
    auto_pick_object(viewer, o, first, end, settings, thresholds, exclusions);
}
