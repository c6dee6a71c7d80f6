/*
 * Lets the user pick buckets with the crosshair, in a statistics plot or along a 1D object, and
 * turns the picks into a pattern or into ppm regions for a search of a spectra base. Picks are
 * 0-based positions among the buckets in use; usedBucketIndex leads from there to the descriptors
 * that hold the limits. The region searches run through one routine and share a process-wide state
 * with the chosen base, the regions and the last results, so a base must be chosen first and the
 * result command shows whatever was kept last. Two further commands need no base: they highlight
 * loadings near an entered position or at the positions of a compound list, by writing into the
 * plot's flags, colours and labels.
 */
#include "statistics/StatLoadingSearch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "buckets/bucket_descriptors.h"
#include "buckets/bucket_export.h"
#include "vuvod/bucket_lib.h"
#include "data/dump_lib.h"
#include "data/pattern_records.h"
#include "data/shared_records.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_4.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "platform/file_replace.h"
#include "peaks/Viewer_peak.h"
#include "statistics/StatMassSearch.h"
#include "statistics/StatObject.h"
#include "statistics/StatSelect.h"
#include "statistics/StatUnits.h"
#include "statistics/StatViewer.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/WReport.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_input_mode.h"
#include "viewer/model/model_window.h"
#include "vuvod/vuvod_search.h"

#include "display/graph_lib.h"
#include "display/multi_window.h"
#include "display/window_lib.h"
#include "toolkit/w_gr_lib.h"
#include "peaks/peak_cursor.h"
#include "peaks/peak_define.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_events.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

// The plot of the object's first statistics-plot data set and its index.
PointDisplay* picking_plot(ViewerObject* o, int* set) {
    // set is written only when a plot is found, so callers give it a start value and test the
    // returned pointer.
    if (o == nullptr) return nullptr;
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i)
        if (PointDisplay* d = stat_plot_record(o, i)) {
            *set = i;
            return d;
        }
    return nullptr;
}

// Both borders count as inside: with x = 10 and w = 100 the values 10 to 110 are accepted.
bool holds(const GrRect& r, int x, int y) { return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h; }

// Draws the object again under the crosshair.
void redraw_under_crosshair(ShellRecord* window, ViewerState* state, ViewerObject* o) {
    // The order matters: the crosshair comes off, the object is drawn, the backing store is
    // rebuilt from the new picture, and the crosshair returns last. Rebuilding earlier would keep
    // the old marks or the cross itself in the stored picture.
    crosshair_erase();
    if (const int k = object_index(state, o); k >= 0) draw_object(window, k);
    cursor_rebuild_backing_store(state);
    crosshair_redraw();
}

}  // namespace

// Runs its own event loop until the right button is pressed. The result is not returned but left
// in the selection flags of the plot, where stat_picked_points reads it. Without a plot or with an
// empty data rectangle it returns at once and leaves the flags as they were.
void stat_pick_buckets(ShellRecord* window, const char* message) {
    ViewerState* state = shell_viewer_state(window);
    ViewerObject* o = state != nullptr ? state->current : nullptr;
    int set = -1;
    PointDisplay* d = picking_plot(o, &set);
    const GrRect* rect = d != nullptr ? object_data_rect(o, set) : nullptr;
    if (rect == nullptr || rect->w <= 0 || rect->h <= 0) return;
    // The right button may still be down from the action that started the command. Its release is
    // awaited and earlier presses are forgotten, otherwise the loop below would end before the
    // first pick.
    if (gr_button3_down()) gr_wait_button3_up();
    stat_forget_right_presses();
    ShellInputBlock input(window);
    point_display_clear_selection(d);
    // The old selection was just cleared, so the object is drawn once before the crosshair starts;
    // the backing store must be built from that picture.
    if (const int k = object_index(state, o); k >= 0) draw_object(window, k);
    cursor_rebuild_backing_store(state);
    int x = gr_pointer_x(), y = gr_pointer_y();
    // A pointer outside the data area starts the crosshair in the middle: x = 100 and w = 400 give
    // 300.
    if (!holds(*rect, x, y)) {
        x = rect->x + rect->w / 2;
        y = rect->y + rect->h / 2;
    }
    MessageLinePrompt prompt(message);
    crosshair_start(rect, x, y, 0);
    for (;;) {
        const int code = gr_wait_event(1);
        if (code == kEventNone && stat_right_button()) break;
        x = gr_pointer_x();
        y = gr_pointer_y();
        if (holds(*rect, x, y)) crosshair_move(rect, x, y);
        // Other event codes may move the crosshair but do not pick; a pick needs the left button
        // down with no event pending.
        if (code != kEventNone || !gr_button1_down()) continue;
        // Waiting for the release makes one click toggle one point; without it the loop would
        // toggle the point again on each pass while the button is held. x and y were read before
        // the wait, so the place of the press counts.
        gr_wait_button1_up();
        // The nearest-point search works in coordinates relative to the object, hence the
        // subtraction of the object's origin from the window position.
        const int k = point_display_nearest(d, x - o->rect.x, y - o->rect.y);
        // Flags and colours are both written below, so the index must fit the shorter of the two
        // arrays.
        if (k < 0 || static_cast<std::size_t>(k) >= std::min(d->selection_flags.size(), d->selection_colours.size()))
            continue;
        const auto i = static_cast<std::size_t>(k);
        d->selection_colours[i] = gr_foreground_colour();
        // A second click on the same point takes the mark off again. A point that carried some
        // other non-zero flag is set to 0 as well.
        d->selection_flags[i] = d->selection_flags[i] == 0 ? kPickedPoint : 0;
        redraw_under_crosshair(window, state, o);
    }
    crosshair_stop();
}

// Element p - 1 of flags stands for point p of the data, and the size of flags limits what can be
// picked. The flags are cleared before anything can fail, so an early return reads as nothing
// picked.
void stat_pick_loadings_1d(ShellRecord* window, std::vector<int>& flags, const char* message) {
    std::fill(flags.begin(), flags.end(), 0);
    ViewerState* state = shell_viewer_state(window);
    ViewerObject* o = state != nullptr ? state->current : nullptr;
    DataSetGeometry g;
    if (o == nullptr || !object_data_geometry(o, 0, &g)) return;
    const GrRect rect = g.rect;
    if (gr_button3_down()) gr_wait_button3_up();
    stat_forget_right_presses();
    ShellInputBlock input(window);
    int x = gr_pointer_x(), y = gr_pointer_y();
    if (!holds(rect, x, y)) {
        x = rect.x + rect.w / 2;
        y = rect.y + rect.h / 2;
    }
    MessageLinePrompt prompt(message);
    cursor_rebuild_backing_store(state);
    crosshair_start(&rect, x, y, 0);
    // The object again with a cross at every flagged loading.
    const auto show_marks = [&] {
        // The marks are drawn over the object and are not part of its data, so the object is
        // redrawn together with the crosses. As in redraw_under_crosshair, the cross of the
        // pointer is off the screen until the backing store is new.
        crosshair_erase();
        redraw_overlay_with(window, o, [&] {
            gr_set_colour(gr_foreground_colour());
            // Only points in the displayed region are visited; a flagged loading outside it keeps
            // its flag but gets no cross.
            for (int p = g.region.first_col; p <= g.region.last_col; ++p) {
                if (p < 1 || static_cast<std::size_t>(p) > flags.size() || !flags[static_cast<std::size_t>(p - 1)])
                    continue;
                int32_t px = 0;
                point_to_pixel(&g.region, &rect, kAlongX, p, &px);
                // The cross is placed at half height and relative to the object: with px = 150 and
                // the object starting at 80 it is drawn at 70.
                gr_marker_cross(px - o->rect.x, rect.y + rect.h / 2 - o->rect.y, 5);
            }
        });
        cursor_rebuild_backing_store(state);
        crosshair_redraw();
    };
    for (;;) {
        const int code = gr_wait_event(1);
        if (code == kEventNone && stat_right_button()) break;
        x = gr_pointer_x();
        y = gr_pointer_y();
        if (holds(rect, x, y)) crosshair_move(&rect, x, y);
        // After an expose the crosses have to be put back from flags, since drawing the object
        // alone does not bring them back.
        if (code == kEventExpose) show_marks();
        if (code != kEventNone || !gr_button1_down()) continue;
        gr_wait_button1_up();
        int32_t p = 0;
        pixel_to_point(&g.region, &rect, kAlongX, x, &p);
        // Points beyond the flags are ignored: with 200 buckets in use, a click at point 201
        // changes nothing.
        if (p >= 1 && static_cast<std::size_t>(p) <= flags.size())
            flags[static_cast<std::size_t>(p - 1)] = flags[static_cast<std::size_t>(p - 1)] ? 0 : 1;
        show_marks();
    }
    crosshair_stop();
}

// Returns 0-based point indices in ascending order. A point counts as picked with any non-zero
// flag, not just kPickedPoint; stat_pick_buckets clears the selection first, so after it the marks
// are those of that run.
std::vector<int> stat_picked_points(ViewerObject* object) {
    int set = -1;
    const PointDisplay* d = picking_plot(object, &set);
    std::vector<int> out;
    if (d == nullptr) return out;
    for (std::size_t k = 0; k < d->selection_flags.size(); ++k)
        if (d->selection_flags[k] != 0) out.push_back(static_cast<int>(k));
    return out;
}

// --- export as pattern and spectra-base search ---------------------------------------

namespace {

constexpr int kMostResults = 128;
constexpr int kMostCandidates = 6144;
constexpr const char kPickMessage[] = "click left to select a bucket, right to exit";
constexpr const char kNoCandidates[] = "no compounds or spectra found in VUVOD\nwith compound / experiment type / dimension";

// The search state of the process.
struct BucketSearchState {
    // Tells whether the last set-up ended with a chosen base; stat_vuvod_selection runs the set-up
    // while it is false.
    bool vuvod_selected = false;
    std::unique_ptr<VuvodSearch> search = std::make_unique<VuvodSearch>();
    // Kept here and not in a local, because the searches read the regions through a pointer and
    // the information lines quote them later.
    std::vector<VuvodSearchRegion> regions;
    double radius = 0.0;
    int matching = 0;
    std::vector<std::string> lines;  // two information lines, then the found spectra
    int found = 0;
    ViewerObject* selection_object = nullptr;
};

BucketSearchState& search_state() {
    static BucketSearchState s;
    return s;
}

// "set up vuvod search": true when a spectra base is chosen.
bool set_up_vuvod() {
    BucketSearchState& s = search_state();
    // The flag takes the result of this run, so a set-up left without a choice also cancels an
    // earlier choice, and the next search asks again.
    s.vuvod_selected = select_sbases_for_search(s.search.get(), "NMR", 0, 0) == 0;
    return s.vuvod_selected;
}

// The first 1D NMR object of the window, null when none.
ViewerObject* first_1d_nmr(ViewerState* state) {
    for (int k = 0; k < state->object_count; ++k) {
        ViewerObject* o = state->objects[k].get();
        // The flag bits are masked out before the comparison, so a 1D object that carries them is
        // still found.
        if (o == nullptr || (o->kind & ~kKindFlag) != kKind1D) continue;
        const SpectrumHeader* h = object_data_header(o, 0);
        if (h != nullptr && h->DataTypeCode == 64) return o;
    }
    return nullptr;
}

// A base chosen (the set-up runs when none is) and the signal-search form
// confirmed; reference: the 1D spectrum for data matching, or null.
bool search_ready(ViewerState* state, double bucket_width, const SpectrumHeader** reference) {
    // Asks for the base first and then for the search settings; either one refused ends the
    // command with false. reference is written only on success, so callers start it as null.
    BucketSearchState& st = search_state();
    if (stat_vuvod_selection() == nullptr) return false;
    ViewerObject* nmr = first_1d_nmr(state);
    // Without a 1D NMR object the form gets null in place of the matching option and st.matching
    // keeps its former value. The reference therefore depends on nmr as well as on matching.
    if (edit_bucket_signal_search(bucket_width, &st.radius, nmr != nullptr ? &st.matching : nullptr) == 0) return false;
    *reference = nmr != nullptr && st.matching ? object_data_header(nmr, 0) : nullptr;
    return true;
}

std::string information_lines(const BucketSearchState& s, std::string* second) {
    const VuvodSelection& sel = s.search->selection;
    // The length is bounded by the field size, so a name that fills its field without a closing
    // zero is still read within bounds.
    const auto text = [](const char (&field)[kVuvodNameSize]) { return std::string(field, strnlen(field, sizeof field)); };
    const std::string line = "vuvod = " + text(sel.currentVuvod) + ", compound = " + text(sel.compoundFilter) +
                             ", experiment-type = " + text(sel.experimentFilter);
    second->clear();
    for (std::size_t k = 0; k < s.regions.size(); ++k) {
        char part[96];
        // The first region brings the word "searched" and later ones a comma, so two regions end
        // up in one line. With no regions the second line stays empty.
        std::snprintf(part, sizeof part, k == 0 ? "searched %6.2f - %6.2f" : ", %6.2f - %6.2f",
                      s.regions[k].from_ppm, s.regions[k].to_ppm);
        *second += part;
    }
    return line;
}

// Makes the found spectra the results, after the two information lines.
void keep_results(BucketSearchState& s, const std::string& first, const std::string& second, char* const* found,
                  int n) {
    // The two information lines are stored even when nothing was found, so found is the line count
    // less 2. Copying stops at kMostResults or at the first null: n = 129 stores 130 lines and
    // sets found to 128. The texts are copied, so the caller's buffers may go afterwards.
    s.lines = {first, second};
    for (int k = 0; k < n && k < kMostResults && found[static_cast<std::size_t>(k)] != nullptr; ++k)
        s.lines.emplace_back(found[static_cast<std::size_t>(k)]);
    s.found = static_cast<int>(s.lines.size()) - 2;
}

// A search of the selection's candidate spectra (paths, count) into found
// and its text buffer, at most most entries; the number found.
using RegionSearch = std::function<int(char** paths, int count, char** found, char* names, int most)>;

// Runs a search over the current regions and shows its result list; the
// number found.
int run_region_search(const RegionSearch& search) {
    // The two information lines are built before the search from the current selection and
    // regions, so callers must have stored their regions by then.
    BucketSearchState& s = search_state();
    std::string second;
    const std::string first = information_lines(s, &second);
    set_info_line("Searching ...");
    // names and paths are handed over together and stay alive until the search has run. The
    // pointer list has one null entry more than the limit passed on.
    std::vector<char> names(static_cast<std::size_t>(kMostCandidates) * kSearchSlot, 0);
    std::vector<char*> paths(static_cast<std::size_t>(kMostCandidates) + 1, nullptr);
    const int candidates = vuvod_search_select(paths.data(), names.data(), kMostCandidates, 1, s.search.get());
    // Earlier results are dropped before the candidate count is tested, so a search without
    // candidates leaves nothing for the result command to show.
    s.lines.clear();
    s.found = 0;
    if (candidates <= 0) {
        clear_info_line();
        msg_info(kNoCandidates);
        return 0;
    }
    std::vector<char> found_names(static_cast<std::size_t>(kMostResults + 1) * kSearchSlot, 0);
    std::vector<char*> found(static_cast<std::size_t>(kMostResults) + 2, nullptr);
    // The search may deliver one entry more than keep_results stores, and the pointer list has one
    // further null behind that.
    const int n = search(paths.data(), candidates, found.data(), found_names.data(), kMostResults + 1);
    clear_info_line();
    keep_results(s, first, second, found.data(), n);
    std::vector<const char*> texts;
    for (const std::string& l : s.lines) texts.push_back(l.c_str());
    texts.push_back(nullptr);
    // The list is shown for an empty result too; it then holds just the two information lines.
    browse_text_list(texts.data(), 0);
    return s.found;
}

// Runs the bucket search over the current regions.
void run_bucket_search(const SpectrumHeader* reference) {
    BucketSearchState& s = search_state();
    if (s.regions.empty()) {
        msg_info("please select at least one bucket");
        return;
    }
    // Splitting comes before the search, so the information lines and the search both use the
    // adjusted limits.
    stat_split_overlapping_regions(s.regions);
    run_region_search([&](char** paths, int count, char** found, char* names, int most) {
        return vuvod_search_buckets(paths, count, s.regions.data(), static_cast<int>(s.regions.size()), found, names,
                                    most, reference, s.radius);
    });
}

}  // namespace

std::vector<VuvodSearchRegion> stat_bucket_regions(const BucketTable& t, const std::vector<int>& picked,
                                                   double radius) {
    std::vector<VuvodSearchRegion> out;
    for (const int k : picked) {
        // Picks beyond kSearchMostRegions are left out; those with the lowest positions come first
        // in the callers' lists and are kept.
        if (out.size() >= static_cast<std::size_t>(kSearchMostRegions)) break;
        // Two index shifts meet here: usedBucketIndex is used from 1, and its values count buckets
        // from 1, while descriptors starts at 0. Pick 0 reads slot 1; if that holds 5, the limits
        // come from descriptors[4]. A pick without a valid bucket is skipped.
        const auto slot = static_cast<std::size_t>(k) + 1;
        const int b = slot < t.usedBucketIndex.size() ? t.usedBucketIndex[slot] : 0;
        if (b < 1 || b > static_cast<int>(t.descriptors.size())) continue;
        const double* v = t.descriptors[static_cast<std::size_t>(b - 1)].values;
        // from is the high ppm end, so the radius is added there and taken off at the other end:
        // limits 3.26 and 3.22 with radius 0.02 give 3.28 to 3.20.
        out.push_back(VuvodSearchRegion{static_cast<float>(v[1] + radius), static_cast<float>(v[2] - radius), {0, 0}});
    }
    return out;
}

void stat_split_overlapping_regions(std::vector<VuvodSearchRegion>& r) {
    // Written as k + 1 < size because size - 1 would wrap around for an empty list.
    for (std::size_t k = 0; k + 1 < r.size(); ++k)
        if (r[k].to_ppm < r[k + 1].from_ppm) {
            const float middle = 0.5f * (r[k].to_ppm + r[k + 1].from_ppm);
            r[k].to_ppm = middle;
            r[k + 1].from_ppm = middle;
        }
}

void stat_buckets_as_pattern(plat::Window, void* w, void*) {
    auto* window = static_cast<ShellRecord*>(w);
    ViewerState* state = shell_viewer_state(window);
    statObject* s = stat_current(window);
    if (state == nullptr || s == nullptr || !s->bt) return;
    int choice = 0;
    settings_load("bucket_pat_selection", "%d", &choice);
    if (ask_two_choices("Export Buckets as pattern", "Select Buckets for export", "Export all active buckets",
                        "Select individual buckets", &choice) == 0)
        return;
    settings_save("bucket_pat_selection", "%d", choice);
    Pattern* p = nullptr;
    if (choice == 1) {
        int set = -1;
        // The plot is looked up before picking starts, so the user is not asked to click where
        // nothing can be marked.
        if (picking_plot(state->current, &set) == nullptr) {
            msg_info("unable to create pattern from bucket table");
            return;
        }
        stat_pick_buckets(window, kPickMessage);
        if (const int k = object_index(state, state->current); k >= 0) draw_object(window, k);
        // One mark per bucket in use: a plot with fewer points marks the rest 0.
        const PointDisplay* d = picking_plot(state->current, &set);
        // keep has one entry per bucket in use, whatever the number of plotted points, and a
        // negative bucket count is taken as 0.
        std::vector<int> keep(static_cast<std::size_t>(std::max(s->bt->nUsedBuckets, 0)), 0);
        std::copy_n(d->selection_flags.begin(), std::min(keep.size(), d->selection_flags.size()), keep.begin());
        p = buckets_to_pattern(s->bt.get(), 1, keep.data());
    } else {
        p = buckets_to_pattern(s->bt.get(), 1, nullptr);
    }
    // From here the pattern is freed on every return, unless the pool takes it over below.
    std::unique_ptr<Pattern, void (*)(Pattern*)> pattern(p, pattern_free);
    if (!pattern || pattern->count < 1) {
        msg_info("unable to create pattern from bucket table");
        return;
    }
    char file[kFileNameSize] = "pattern.txt";
    settings_load("bucket_pat_file", "%s", file);
    int display = 1;
    char name[kPatternTextSize] = {};
    // A failed read may have filled in part of the values, so display is set back to 1.
    if (settings_load("bucket_pat_settings", "%d %s", &display, name) != 0) display = 1;
    if (edit_initial_group_patterns(&display, std::span<char>(name), std::span<char>(file)) == 0) return;
    settings_save("bucket_pat_file", "%s", file);
    settings_save("bucket_pat_settings", "%d %s", display, name);
    str_copy_n(pattern->name, name, sizeof pattern->name);
    Pattern* list[] = {pattern.get()};
    // The export enters the file history only when the update reports 1.
    if (pattern_file_update(list, 1, file) == 1) file_history_add(file, "Buckets exported as pattern");
    // A result of 1 means the pool now owns the pattern, so the local owner must let go of it; in
    // the other cases it is freed at the end of the function.
    if (display == 1 && pattern_pool_add(pattern.get()) == 1) {
        pattern.release();
        model_show_pattern_panel(window, 0, nullptr);
    }
}

void stat_setup_bucket_search(plat::Window, void*, void*) { set_up_vuvod(); }

void stat_search_buckets(plat::Window, void* w, void*) {
    auto* window = static_cast<ShellRecord*>(w);
    ViewerState* state = shell_viewer_state(window);
    statObject* s = stat_current(window);
    if (state == nullptr || s == nullptr || !s->bt || !s->bt->b) return;
    BucketSearchState& st = search_state();
    const SpectrumHeader* reference = nullptr;
    // Must come before the regions are built: the form fills st.radius, by which each region is
    // widened.
    if (!search_ready(state, s->bt->b->width, &reference)) return;
    st.selection_object = state->current;
    stat_pick_buckets(window, kPickMessage);
    if (const int k = object_index(state, state->current); k >= 0) draw_object(window, k);
    // The picks are read back from the plot after the picking loop has ended; an empty list ends
    // the command before any base is searched.
    st.regions = stat_bucket_regions(*s->bt, stat_picked_points(state->current), st.radius);
    if (st.regions.empty()) {
        msg_info("No loading was selected, please repeat command");
        return;
    }
    run_bucket_search(reference);
}

void stat_search_buckets_1d(plat::Window, void* w, void*) {
    auto* window = static_cast<ShellRecord*>(w);
    ViewerState* state = shell_viewer_state(window);
    statObject* s = stat_current(window);
    if (state == nullptr || s == nullptr || !s->bt || !s->bt->b || state->current == nullptr) return;
    if (!begin_command(window, kCommandBusy, 0)) return;
    BucketSearchState& st = search_state();
    // Once begin_command has succeeded, the ways out go through done, so that end_command is
    // reached; a new return below needs the same call.
    const auto done = [window] { end_command(window); };
    const SpectrumHeader* reference = nullptr;
    if (!search_ready(state, s->bt->b->width, &reference)) return done();
    st.selection_object = state->current;
    // One flag per bucket in use, so a point number in the 1D object is the bucket's place in
    // usedBucketIndex and a flag index is a valid pick for stat_bucket_regions.
    std::vector<int> flags(static_cast<std::size_t>(std::max(s->bt->nUsedBuckets, 0)), 0);
    stat_pick_loadings_1d(window, flags, "click left mouse button at loadings");
    std::vector<int> picked;
    for (std::size_t k = 0; k < flags.size(); ++k)
        if (flags[k]) picked.push_back(static_cast<int>(k));
    st.regions = stat_bucket_regions(*s->bt, picked, st.radius);
    // An empty region list is not tested here; run_bucket_search reports it and returns.
    run_bucket_search(reference);
    done();
}

std::vector<std::string> stat_bucket_search_found() {
    const BucketSearchState& s = search_state();
    // Two lines or fewer mean no spectra were kept, and the test also guards the iterator offset
    // below when no search has run yet.
    if (s.lines.size() <= 2) return {};
    return std::vector<std::string>(s.lines.begin() + 2, s.lines.end());
}

// When no base is chosen, the set-up is started at once and null means it ended without a choice.
// The returned object still belongs to the search state and must not be freed.
VuvodSearch* stat_vuvod_selection() {
    BucketSearchState& s = search_state();
    if (!s.vuvod_selected) {
        msg_info("No spectra base has been selected so far\nplease select now");
        if (!set_up_vuvod()) return nullptr;
    }
    return s.search.get();
}

int stat_search_row_regions(std::vector<VuvodSearchRegion> regions) {
    BucketSearchState& s = search_state();
    // The regions move into the shared state first, since the information lines and the search
    // callback both read them there. They are used as given, without the splitting of the bucket
    // search.
    s.regions = std::move(regions);
    return run_region_search([&](char** paths, int count, char** found, char* names, int most) {
        return vuvod_search_row(paths, count, s.regions.data(), static_cast<int>(s.regions.size()), found, names, most);
    });
}

// Replaces the kept results without running a search. The information lines describe the current
// selection and regions, and the limit of kMostResults applies here too.
void stat_set_search_results(const std::vector<std::string>& found) {
    BucketSearchState& s = search_state();
    std::string second;
    const std::string first = information_lines(s, &second);
    std::vector<char*> list;
    // keep_results takes pointers to changeable text, so the strings are copied first; the
    // pointers stay good because copy is not altered afterwards.
    std::vector<std::string> copy(found);
    for (std::string& f : copy) list.push_back(f.data());
    keep_results(s, first, second, list.data(), static_cast<int>(list.size()));
}

void stat_bucket_search_results(plat::Window, void* w, void*) {
    auto* window = static_cast<ShellRecord*>(w);
    ViewerState* state = shell_viewer_state(window);
    std::vector<std::string> found = stat_bucket_search_found();
    if (state == nullptr) return;
    if (found.empty()) {
        msg_info("No search results available");
        return;
    }
    int overlay = 1;
    // Up to four spectra go straight into an overlay. From five on the user chooses, with the last
    // choice as the preset and one-by-one as the first default.
    if (found.size() > 4) {
        overlay = 0;
        settings_load("search_loandings_result_disp", "%d", &overlay);
        if (ask_two_choices("display loadings search result", nullptr, "show spectra one by one (screening)",
                            "show all spectra in overlay", &overlay) == 0)
            return;
        settings_save("search_loandings_result_disp", "%d", overlay);
    }
    // Declared before the input mode is changed below, so the changes fall inside its scope.
    InputModeScope mode(state);
    // Index of the first found spectrum still to be shown. It stays 0 when a 1D NMR object is
    // there to receive them, and becomes 1 when the first find has to open an object itself.
    std::size_t next = 0;
    if (ViewerObject* nmr = first_1d_nmr(state)) {
        select_object_ptr(state, nmr);
    } else {
        state->input_mode = kInputNew;
        std::vector<std::string> first{found[0]};
        model_load_objects(first, nullptr, 0, 0, 0, 0, 1, window, nullptr, nullptr);
        // The newly opened spectrum becomes the reference for the scaling of those loaded after
        // it.
        if (state->current != nullptr) model_set_ref_scale_reference(window, state->current, 0);
        next = 1;
    }
    std::vector<std::string> rest(found.begin() + static_cast<std::ptrdiff_t>(next), found.end());
    if (!rest.empty() && overlay == 1) {
        // The remaining spectra join the current object, which is the selected NMR object or the
        // one just opened.
        state->input_mode = kInputAddSameKind;
        model_load_objects(rest, nullptr, 0, 0, 0, 0, 1, window, nullptr, nullptr);
    } else if (!rest.empty()) {
        std::vector<char*> list;
        for (std::string& r : rest) list.push_back(r.data());
        // The list ends with a null, while the count passed on is that of the spectra alone.
        list.push_back(nullptr);
        screening_display(nullptr, window, nullptr, 3, list.data(), static_cast<int>(rest.size()));
    }
    redraw_viewer(nullptr, window, nullptr);
}

// --- loading search and compound lists -----------------------------------------------

namespace {

// A single bit, so compare_buckets can add it to a point's other flags with an or.
constexpr int kLoadingMark = 8192;
constexpr std::size_t kListTextMax = 63;
constexpr const char kSearchPpmKey[] = "search_ppm_loading";
constexpr const char kSearchMassKey[] = "search_mass_loading";
constexpr const char kCompareListKey[] = "compare_mass_loading";
constexpr const char kCompareResultKey[] = "compare_mass_loading_result";
constexpr const char kListBlanks[] = " \t";

// The loadings plot: the statistics plot of the object's last data set.
PointDisplay* last_loadings_plot(ViewerObject* o) {
    // Takes the last data set, where picking_plot takes the first with a statistics plot; in an
    // object with several plots the two can differ.
    return o != nullptr && o->data_set_count > 0 ? stat_plot_record(o, o->data_set_count - 1) : nullptr;
}

void redraw_current_object(ShellRecord* window, ViewerState* state) {
    if (const int k = object_index(state, state->current); k >= 0) draw_object(window, k);
}

// The first blank-separated word of line from at on.
std::string word_from(const std::string& line, std::size_t at) {
    // A start at or behind the end of the line gives an empty word. Without a later blank the word
    // runs to the end, since the length computed from npos is larger than what is left.
    const std::size_t from = line.find_first_not_of(kListBlanks, at);
    if (from == std::string::npos) return {};
    return line.substr(from, line.find_first_of(kListBlanks, from) - from);
}

// Where the value of key starts: after the first "=" that follows it; npos
// without key or "=".
std::size_t value_after(const std::string& line, const char* key) {
    // Text between the key and its "=" is skipped, so "COMPOUND = x" and "COMPOUND=x" both lead to
    // the x. The result may equal the line length when nothing follows, which word_from accepts.
    const std::size_t k = line.find(key);
    if (k == std::string::npos) return k;
    const std::size_t eq = line.find('=', k + std::strlen(key));
    return eq == std::string::npos ? eq : eq + 1;
}

std::string cut_list_text(std::string s) {
    if (s.size() > kListTextMax) s.resize(kListTextMax);
    return s;
}

// The default position and tolerance of the search by table kind and the
// settings key that keeps them (null for other kinds).
const char* loading_search_defaults(int kind, double* position, double* tolerance) {
    // position and tolerance are written only for the two known kinds; for others the caller's
    // values stand and nothing is saved, as there is no key.
    if (kind == kBucketLcmsType) {
        *position = 150.0;
        *tolerance = 0.01;
        return kSearchMassKey;
    }
    if (kind == kBucketNmrType) {
        *position = 3.24;
        *tolerance = 0.04;
        return kSearchPpmKey;
    }
    return nullptr;
}

// The result file of the comparison, opened beside its target before the
// list is compared; the text goes in place at the end.
struct CompareResult {
    std::string path;
    FileReplacement file;
    std::string text;
    // While false, compare_buckets marks the plot but collects no text.
    bool open = false;
};

// The buckets that hold a compound position: highlighted, named by the
// compound (a later one replaces an earlier name) and written as bucket and
// compound lines.
void compare_buckets(const BucketTable& t, PointDisplay* d, const std::vector<ListCompound>& list,
                     CompareResult& result) {
    const int used = t.nUsedBuckets;
    char line[512];
    for (int b = 0; b < used; ++b) {
        show_progress("comparing ...", b, used);
        const auto slot = static_cast<std::size_t>(b) + 1;
        // A slot outside the index gives -1, and an index value of 0 does too, so one test skips
        // both.
        const int bucket = slot < t.usedBucketIndex.size() ? t.usedBucketIndex[slot] - 1 : -1;
        if (bucket < 0 || bucket >= static_cast<int>(t.descriptors.size())) continue;
        const double* v = t.descriptors[static_cast<std::size_t>(bucket)].values;
        // The limits are put in order first, because ppm limits may run from high to low.
        const double low = std::min(v[1], v[2]), high = std::max(v[1], v[2]);
        // Makes the bucket line appear once, ahead of its first compound; a bucket without a match
        // adds nothing to the text.
        bool first = true;
        for (const ListCompound& c : list) {
            // Both limits belong to the bucket, so a position exactly on a border shared by two
            // buckets is reported for both.
            if (c.position < low || c.position > high) continue;
            if (result.open && first) {
                std::snprintf(line, sizeof line, "Bucket %.6f (%.6f - %.6f)\n", v[0], v[1], v[2]);
                result.text += line;
            }
            first = false;
            if (result.open) {
                std::snprintf(line, sizeof line, "%-60s (%f) (%s)\n", c.name.c_str(), c.position, c.formula.c_str());
                result.text += line;
            }
            const auto k = static_cast<std::size_t>(b);
            // Tested after the text was written: a bucket without a point in the plot still
            // appears in the result file but cannot be highlighted.
            if (k >= d->selection_flags.size() || k >= d->selection_colours.size()) continue;
            d->selection_colours[k] = gr_highlight_colour();
            // The mark is added to the flags already set, not put in their place.
            d->selection_flags[k] |= kLoadingMark;
            if (!c.name.empty() && k < d->labels.size()) d->labels[k] = c.name;
        }
    }
    show_progress("comparing ...", used, used);
}

}  // namespace

// Reads one line of the list. PPM=3.24 COMPOUND="citric acid" SUMFORMULA=C6H8O7 gives position
// 3.24, name citric acid and formula C6H8O7. Name and formula are optional; without a usable
// position the result is false and out stays unchanged.
bool stat_parse_compound_line(const std::string& line, bool masses, ListCompound* out) {
    const char* key = masses ? "MASS=" : "PPM=";
    const std::size_t at = line.find(key);
    if (at == std::string::npos) return false;
    const char* start = line.c_str() + at + std::strlen(key);
    char* end = nullptr;
    const double position = std::strtod(start, &end);
    // Rejects a key with no number behind it, negative values and, through the negated comparison,
    // a NaN.
    if (end == start || !(position >= 0.0)) return false;
    ListCompound c;
    c.position = position;
    if (const std::size_t name = value_after(line, "COMPOUND"); name != std::string::npos) {
        const std::size_t quote = line.find('"', name);
        if (quote != std::string::npos) {
            const std::size_t close = line.find('"', quote + 1);
            // If the closing quote is missing, the name runs to the end of the line.
            c.name = line.substr(quote + 1, close == std::string::npos ? std::string::npos : close - quote - 1);
        } else {
            c.name = word_from(line, name);
        }
    }
    if (const std::size_t f = value_after(line, "SUMFORMULA"); f != std::string::npos) c.formula = word_from(line, f);
    // Name and formula are cut to 63 characters, which also keeps the lines of compare_buckets
    // within their buffer for ordinary values.
    c.name = cut_list_text(std::move(c.name));
    c.formula = cut_list_text(std::move(c.formula));
    *out = std::move(c);
    return true;
}

bool stat_read_compound_list(const char* path, bool masses, std::vector<ListCompound>* out) {
    std::ifstream in(path);
    if (!in) return false;
    // Cleared only after the file has opened, so a failed open leaves the caller's list alone.
    // Lines that do not parse are skipped, and a readable file without compounds gives true with
    // an empty list.
    out->clear();
    std::string line;
    ListCompound c;
    while (std::getline(in, line)) {
        // getline leaves the carriage return of a CRLF line in place; it would otherwise end up in
        // the last word.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // c is reused after the move; that works because a successful parse replaces it as a
        // whole.
        if (stat_parse_compound_line(line, masses, &c)) out->push_back(std::move(c));
    }
    return true;
}

std::vector<std::string> stat_bucket_annotations(BucketTable* t) {
    // Descriptors are loaded on demand, when fewer are present than the table has buckets.
    if (t->descriptors.size() < static_cast<std::size_t>(t->nBuckets)) bucket_descriptors_load(t);
    std::vector<std::string> out;
    for (int b = 0; b < t->nUsedBuckets; ++b) {
        const auto slot = static_cast<std::size_t>(b) + 1;
        const int bucket = slot < t->usedBucketIndex.size() ? t->usedBucketIndex[slot] - 1 : -1;
        if (bucket < 0 || bucket >= static_cast<int>(t->descriptors.size())) {
            // An empty text holds the place of a bucket without descriptor, so that index b still
            // belongs to bucket position b, as d->labels requires.
            out.emplace_back();
            continue;
        }
        const char* label = t->descriptors[static_cast<std::size_t>(bucket)].label;
        out.emplace_back(label, strnlen(label, sizeof t->descriptors[0].label));
    }
    return out;
}

void stat_search_loading(plat::Window, void* w, void*) {
    auto* window = static_cast<ShellRecord*>(w);
    ViewerState* state = shell_viewer_state(window);
    BucketTable* t = stat_check_context(stat_current(window), 0, 0, 0);
    PointDisplay* d = state != nullptr ? last_loadings_plot(state->current) : nullptr;
    if (t == nullptr || !t->b || d == nullptr) return;
    const int kind = t->b->dataType;
    double position = 0.0, tolerance = 0.0;
    const char* key = loading_search_defaults(kind, &position, &tolerance);
    // If the stored pair cannot be read in full, one value may already be overwritten, so both
    // defaults are set again.
    if (key != nullptr && settings_load(key, "%F %F", &position, &tolerance) != 0)
        loading_search_defaults(kind, &position, &tolerance);
    const int hint = (t->b->format & kBucketAdvancedFormat) != 0 ? 1 : 0;
    if (edit_loading_search(kind, hint, t->b->dimension, &position, &tolerance) != 1) return;
    if (key != nullptr) settings_save(key, "%F %F", position, tolerance);
    std::vector<int> marks;
    try {
        // The marks are passed on without a size, so the array must cover the buckets in use; the
        // loop below reads it by plot point, so it must cover the flags as well. The larger of the
        // two counts serves both.
        marks.assign(std::max<std::size_t>(d->selection_flags.size(), static_cast<std::size_t>(std::max(t->nUsedBuckets, 0))), 0);
    } catch (const std::bad_alloc&) {
        out_of_memory();
        return;
    }
    // Former marks go only after the form was confirmed and memory obtained, so a cancel leaves
    // the plot as it was.
    stat_clear_mass_marks(d);
    if (t->descriptors.size() < static_cast<std::size_t>(t->nBuckets)) bucket_descriptors_load(t);
    // The same tolerance is handed over for both axes.
    const double distance[2] = {tolerance, tolerance};
    find_nearest_bucket(t, -1.0, position, 0, marks.data(), distance);
    bool found = false;
    for (std::size_t k = 0; k < d->selection_flags.size() && k < d->selection_colours.size(); ++k) {
        if (marks[k] == 0) continue;
        d->selection_colours[k] = gr_highlight_colour();
        // Here the flag is replaced, not added to as in compare_buckets, so a picked point loses
        // its pick when it is found.
        d->selection_flags[k] = kLoadingMark;
        found = true;
    }
    if (!found) {
        char text[128];
        std::snprintf(text, sizeof text, "No loading found near %.3f (+/- %.3f)", position, tolerance);
        msg_info(text);
        return;
    }
    redraw_current_object(window, state);
}

void stat_compare_loadings_with_list(plat::Window, void* w, void*) {
    auto* window = static_cast<ShellRecord*>(w);
    ViewerState* state = shell_viewer_state(window);
    statObject* s = stat_current(window);
    if (s != nullptr) s->displayOptions.unitAnnotationBits |= 3;
    BucketTable* t = stat_check_context(s, 0, 0, 0);
    PointDisplay* d = state != nullptr ? last_loadings_plot(state->current) : nullptr;
    if (t == nullptr || !t->b || d == nullptr) return;
    stat_clear_mass_marks(d);
    // Labels are filled with the bucket annotations before the comparison, so that a compound name
    // replaces a single entry and the other points keep their annotation.
    if (d->labels.empty()) d->labels = stat_bucket_annotations(t);
    if (t->descriptors.size() < static_cast<std::size_t>(t->nBuckets)) bucket_descriptors_load(t);
    char list_file[kFileNameSize] = "compound_list.txt", result_file[kFileNameSize] = "loadings_search_result.txt";
    int write_result = 0;
    if (settings_load(kCompareListKey, "%s", list_file) != 0) std::snprintf(list_file, sizeof list_file, "compound_list.txt");
    if (settings_load(kCompareResultKey, "%s %d", result_file, &write_result) != 0) {
        std::snprintf(result_file, sizeof result_file, "loadings_search_result.txt");
        write_result = 0;
    }
    const int kind = t->b->dataType;
    if (edit_loading_mass_search(std::span<char>(list_file), &write_result, std::span<char>(result_file), kind) != 1)
        return;
    settings_save(kCompareListKey, "%s", static_cast<const char*>(list_file));
    settings_save(kCompareResultKey, "%s %d", static_cast<const char*>(result_file), write_result);
    // The list is tried before the result file is opened, so a wrong list name does not touch the
    // result path or create its folder.
    std::ifstream probe(list_file);
    if (!probe) {
        file_error("Cannot open ppm / mass list for reading", list_file);
        return;
    }
    probe.close();
    CompareResult result;
    if (write_result != 0) {
        result.path = result_file;
        const std::filesystem::path parent = std::filesystem::path(result.path).parent_path();
        // The folder of the result file is made when the name has one; a bare file name has an
        // empty parent and skips this.
        if (!parent.empty()) io_make_dirs(parent.c_str(), 0775);
        // Opening before the comparison reports an unusable path before any bucket is marked.
        if (result.file.open(result.path) != 0) {
            file_error("could not open result file", result_file);
            return;
        }
        result.open = true;
        file_history_add(result_file, "Search for masses / ppm values in loadings plot");
    }
    std::vector<ListCompound> list;
    // LC-MS tables read the MASS values of the list, other kinds the PPM values; lines with the
    // other key alone are skipped.
    if (!stat_read_compound_list(list_file, kind == kBucketLcmsType, &list)) {
        file_error("Cannot open ppm / mass list for reading", list_file);
        return;
    }
    compare_buckets(*t, d, list, result);
    redraw_current_object(window, state);
    if (!result.open) return;
    // The commit is tried only after a successful write, so incomplete text does not replace the
    // target.
    if (result.file.write(result.text.data(), result.text.size()) != 0 || result.file.commit() != 0) {
        file_error("could not open result file", result_file);
        return;
    }
    // Reached only after the commit, so the window shows the finished file.
    show_text_window(result_file, 0, 0);
}
