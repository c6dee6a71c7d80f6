// Data movement of the box editor and the special preparation tool.
#include "patterns/pattern_data_move.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_base_2.h"
#include "data/region.h"
#include "display/display_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_4.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "patterns/pattern_define.h"
#include "patterns/pattern_editor.h"
#include "patterns/pattern_geometry.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

// Moves the signals of a 1D spectrum by dragging boxes over them, then stores the changed data
// under another processing number. The tool picks an object and its data sets and gives each
// chosen one a temporary pattern and a buffer for the box editor. During a drag, pointer steps
// become ppm shifts, and each shift moves the box and its points together. The buffer links these
// steps: its first half keeps the points as they were before the first run, its second half marks
// points overwritten by a moved box. Storing comes last, after the temporary patterns are gone.
constexpr int kPoolRoomNeeded = 1023;
constexpr int kDefaultProcno = 5;
constexpr const char kNeedSpectrum[] = "A NMR spectrum is needed to define a pattern grahically.\nPlease load/select one";
constexpr const char kListFull[] = "No more patterns can be shown on this spectrum (255)";

// The count is limited to the items really held, so that a larger stored count cannot lead an
// index past the vector.
int item_count(const Pattern& p) { return std::clamp<int>(p.count, 0, static_cast<int>(p.items.size())); }

// The distance between points 0 and 1 stands for the whole axis; fabs makes it positive whichever
// way the axis runs.
double ppm_per_point(const SpectrumHeader* h, int axis) {
    return std::fabs(pattern_ppm_of_point(h, axis, 0.0) - pattern_ppm_of_point(h, axis, 1.0));
}

// Pixels of the box edges along one axis of the region.
bool axis_span(const SpectrumHeader* h, int axis, int first, int last, int size, float high, float low, int* at,
               int* length) {
    const double per_point = ppm_per_point(h, axis);
    const double points = static_cast<double>(last) - first;
    // Either zero would make the division below fail.
    if (per_point == 0.0 || points == 0.0) return false;
    // Pixels per ppm. With 0.01 ppm per point, points 0 to 1000 and 500 pixels this is 500 / 10 =
    // 50. If the region starts at 10 ppm, a box from 8.0 to 7.5 ppm begins at pixel (10 - 8) * 50
    // = 100 and is 25 pixels long.
    const double per_ppm = size / (points * per_point);
    const double origin = pattern_ppm_of_point(h, axis, first);
    *at = static_cast<int>((origin - high) * per_ppm);
    *length = static_cast<int>((static_cast<double>(high) - low) * per_ppm);
    return true;
}

// Removes the temporary pattern from the object's list and frees it.
class TemporaryPattern {
public:
    // Takes over the pattern, which may be null; the object must outlive this guard.
    TemporaryPattern(ViewerObject* o, Pattern* p) : object_(o), pattern_(p) {}
    ~TemporaryPattern() {
        if (pattern_ == nullptr) return;
        // The destructor body runs before the member pattern_ frees the pattern, so the displayed
        // list does not keep a pointer to freed memory.
        std::erase(object_->patterns, pattern_.get());
    }
    TemporaryPattern(const TemporaryPattern&) = delete;
    TemporaryPattern& operator=(const TemporaryPattern&) = delete;

private:
    ViewerObject* object_;
    PatternPtr pattern_;
};

// Stores data set j under the new processing number. false after a
// message naming the step that failed.
bool store_data_set(ViewerObject* o, int j, int procno) {
    SpectrumHeader* h = object_data_header(o, j);
    const int32_t* points = object_data_points(o, j);
    const int n = object_data_point_count(o, j);
    // A data set without header or points is passed over with no message.
    if (h == nullptr || points == nullptr || n < 1) return false;
    // The new path goes into a copy, so the displayed data set keeps pointing to its old place.
    SpectrumHeader copy = *h;
    if (path_set_procno(copy.path, sizeof copy.path, procno) != 0) {
        file_error("can not make the new processing number of", h->path);
        return false;
    }
    // The stored length has to follow the changed path before the header is written.
    copy.path_length = static_cast<int32_t>(std::char_traits<char>::length(copy.path));
    char old_dir[kFbPathSize] = "", new_dir[kFbPathSize] = "";
    if (path_dirname(h->path, old_dir, sizeof old_dir) != 0 || path_dirname(copy.path, new_dir, sizeof new_dir) != 0) {
        file_error("can not find the folder of", h->path);
        return false;
    }
    std::printf("spectrum=%s\n", h->path);
    std::printf("directot=%s\n", new_dir);
    if (io_make_dirs(new_dir, 0775) != 0) {
        file_error("can not create folder", new_dir);
        return false;
    }
    // The folder is copied before the parameter block and the data are written. In the reverse
    // order the old files would replace the new ones.
    if (io_copy_dir_files(old_dir, new_dir) != 0) {
        file_error("can not copy the files into", new_dir);
        return false;
    }
    if (fb_write(&copy) != 0) {
        file_error("can not write the parameter block of", copy.path);
        return false;
    }
    // The copied parameters keep the data set's byte order: so do the data.
    const std::int64_t bytes = static_cast<std::int64_t>(n) * 4;
    // Success means that the full byte count comes back: 65536 points must give 262144 bytes.
    if (io_write_data_file(&copy, copy.path, std::span<const std::int32_t>(points, static_cast<std::size_t>(n)),
                           bytes, 0) != bytes) {
        file_error("can not write the data file", copy.path);
        return false;
    }
    return true;
}

}  // namespace

bool pattern_item_screen_rect(const SpectrumHeader* header, const Region* region, const GrRect* rect,
                              const Pattern* pattern, int k, GrRect* out) {
    if (header == nullptr || region == nullptr || rect == nullptr || pattern == nullptr || out == nullptr) return false;
    if (k < 0 || k >= item_count(*pattern)) return false;
    const PatternItem& it = pattern->items[static_cast<std::size_t>(k)];
    // A hidden box has no rectangle, so callers must look at the result before they use out.
    if (it.hidden) return false;
    const int col_axis = pattern_column_axis(header);
    int x = 0, w = 0;
    if (!axis_span(header, col_axis, region->first_col, region->last_col, rect->w, it.w2_high, it.w2_low, &x, &w))
        return false;
    if (header->dim_code == 1) {
        // The bars sit below each other in four steps so that neighbouring boxes stay apart. With
        // a character height of 36 the step is 36 / 12 = 3, and box 5 lies at rect->y + 72 + 3 -
        // 10; small fonts still get a step of 2.
        const int h = g_draw_geometry.char_height;
        *out = GrRect{rect->x + x, rect->y + 2 * h + (k % 4) * std::max(2, h / 12) - 10, w, 10};
        return true;
    }
    int y = 0, hgt = 0;
    if (!axis_span(header, 1, region->first_row, region->last_row, rect->h, it.w1_high, it.w1_low, &y, &hgt))
        return false;
    *out = GrRect{rect->x + x, rect->y + y, w, hgt};
    return true;
}

// --- moving a box with its data -------------------------------------------------------------

int editor_shift_with_data(ViewerObject* object, Pattern* pattern, float w2, float w1, float shift,
                           std::span<std::int32_t> buffer, int i, std::span<const MovePointRect> drawn,
                           int required) {
    if (object == nullptr || pattern == nullptr) return -1;
    const float point[2] = {w1, w2};
    const int k = pattern_item_at(pattern, point, 1);
    // With required set, an overlapping box that is found instead of the dragged one stops the
    // move.
    if (k < 0 || (required >= 0 && k != required)) return -1;
    TraceView* trace = object_1d_data(object, i);
    int32_t* data = object_data_points(object, i);
    const int si = object_data_point_count(object, i);
    const SpectrumHeader* h = object_data_header(object, i);
    if (trace == nullptr || data == nullptr || si < 1 || h == nullptr) return -1;
    // Both halves must match the present number of points, or the spans below would reach outside
    // the buffer.
    if (buffer.size() < 2 * static_cast<std::size_t>(si)) return -1;
    const std::span<int32_t> saved = buffer.first(static_cast<std::size_t>(si));
    const std::span<int32_t> marks = buffer.subspan(static_cast<std::size_t>(si), static_cast<std::size_t>(si));
    PatternItem& it = pattern->items[static_cast<std::size_t>(k)];
    const int axis = pattern_column_axis(h);
    // The old start is taken before the limits change, because the shift in points is measured
    // from it.
    const int old_first = pattern_point_of_ppm(h, axis, it.w2_high);
    it.w2_high += shift;
    it.w2_low += shift;
    pattern->modified = 1;
    // The high ppm limit gives the first point, since point numbers rise as ppm falls.
    const int first = pattern_point_of_ppm(h, axis, it.w2_high);
    const int last = pattern_point_of_ppm(h, axis, it.w2_low);
    // A box that would leave the spectrum gets its old limits back, and no data have been touched
    // yet.
    if (last >= si || first < 0 || last < first) {
        it.w2_high -= shift;
        it.w2_low -= shift;
        return 0;
    }
    const int d = first - old_first;
    // The old end is derived from the same d and not converted from ppm, so that old and new range
    // have equal width despite rounding.
    const int old_last = last - d;
    std::vector<char> restored(static_cast<std::size_t>(si), 0);
    // A shift below one point changes the ppm limits but moves no data. For a box at points 100 to
    // 107 and d = 3, points 109 down to 103 take the values of 106 down to 100; the end index is
    // not included. Values from beyond the spectrum become 0.
    if (d != 0) {
        // Each value is read before it is overwritten.
        if (d > 0)
            for (int p = last - 1; p >= first; --p) data[p] = p - d >= 0 ? data[p - d] : 0;
        else
            for (int p = first; p < last; ++p) data[p] = p - d < si ? data[p - d] : 0;
        // Marks the points the box has newly run over, whose own signal is now covered. In the
        // example these are 107 to 109. If the step is longer than the box, max and min keep the
        // marks inside the new range.
        const int lead_from = d > 0 ? std::max(first, last - d) : first;
        const int lead_to = d > 0 ? last : std::min(last, first - d);
        for (int p = lead_from; p < lead_to; ++p) marks[static_cast<std::size_t>(p)] = 1;
        // The points left behind, 100 to 102 in the example; after a move to the left they lie
        // between the new and the old end.
        const int trail_from = d > 0 ? old_first : std::max(last, 0);
        const int trail_to = d > 0 ? std::min(first, si) : std::min(old_last, si);
        for (int p = std::max(trail_from, 0); p < trail_to; ++p) {
            // An unmarked point was not covered by a moved box, so there is nothing to bring back.
            if (!marks[static_cast<std::size_t>(p)]) continue;
            data[p] = saved[static_cast<std::size_t>(p)];
            // The point shows its own value again, so the mark goes; restored keeps the clearing
            // step below from zeroing it.
            marks[static_cast<std::size_t>(p)] = 0;
            restored[static_cast<std::size_t>(p)] = 1;
        }
    }
    // The points of the box as drawn that it no longer covers lose their
    // signal (unless they just got their own values back).
    if (k < static_cast<int>(drawn.size())) {
        // A box without an entry in drawn skips this clearing.
        const int fcol = drawn[static_cast<std::size_t>(k)].first_col;
        const int lcol = drawn[static_cast<std::size_t>(k)].last_col;
        if (fcol < first || lcol > last) {
            // A box drawn at 100 to 107 and now at 103 to 110 clears 100 to 102; one now at 97 to
            // 104 clears 104 to 106. Without this the signal would stand at both the old and the
            // new place.
            const int from = fcol < first ? std::max(fcol, 0) : std::max(last, fcol);
            const int to = fcol < first ? std::min(first, lcol) : std::min(lcol, si);
            std::printf("first = %d last = %d, fcol = %d, lcol = %d, deleting %d - %d\n", first, last, fcol, lcol,
                        from, to);
            for (int p = from; p < to; ++p)
                if (!restored[static_cast<std::size_t>(p)]) data[p] = 0;
        }
    }
    trace_autoscale(trace);
    return k;
}

void editor_move_drag(ShellRecord* shell, ViewerObject* object, int i, Pattern* pattern, int k,
                      std::span<std::int32_t> buffer, std::span<const MovePointRect> drawn, float column_step) {
    const SpectrumHeader* h = object_data_header(object, i);
    const Region* region = object_data_region(object, i);
    const GrRect* rect = object_data_rect(object, i);
    if (h == nullptr || region == nullptr || rect == nullptr || k < 0 || k >= item_count(*pattern)) return;
    const int index = object_index(shell_viewer_state(shell), object);
    // Worked out anew for each step, because the limits move with the box.
    const auto centre_w2 = [&] {
        const PatternItem& it = pattern->items[static_cast<std::size_t>(k)];
        return (it.w2_high + it.w2_low) / 2.0f;
    };
    GrRect box{};
    const float w1 = pattern->items[static_cast<std::size_t>(k)].w1_high;
    // A first step of one pixel is made at once, before the pointer moves.
    int found = editor_shift_with_data(object, pattern, centre_w2(), w1, column_step, buffer, i, drawn, k);
    pattern_item_screen_rect(h, region, rect, pattern, k, &box);
    int last_x = box.x + box.w / 2;
    const int y = box.y + box.h / 2;
    // The pointer starts at the middle of the box, and last_x agrees with it, so the first
    // difference is measured from there.
    gr_warp_pointer(last_x, y);
    std::printf("shift mode, move to %d (item %d, gw = %d %d %d %d)\n", last_x, k, box.x, box.y, box.w, box.h);
    draw_object(shell, index);
    while (gr_button1_down()) {
        const int code = gr_wait_event(1);
        if (code == kEventEscape || gr_button3_down()) break;
        const int x = gr_pointer_x();
        if (x == last_x || x < 0) continue;
        // The cursor is kept inside the box: the box under it is the one moved.
        found = editor_shift_with_data(object, pattern, centre_w2(), w1,
                                       static_cast<float>(last_x - x) * column_step, buffer, i, drawn, k);
        if (found != -1) {
            pattern_item_screen_rect(h, region, rect, pattern, k, &box);
            // A box at pixel 100 with width 40 accepts pointer positions 105 to 135. Outside these
            // the pointer is put back to the middle, 120, and last_x with it, so the jump is not
            // taken for a drag. A box narrower than 10 pixels recentres the pointer after each
            // step.
            if (x >= box.x + 5 && x <= box.x + box.w - 5) {
                last_x = x;
            } else {
                last_x = box.x + box.w / 2;
                gr_warp_pointer(last_x, y);
            }
        }
        draw_object(shell, index);
    }
    std::printf("exit shift mode tfw[%d] = %d %d %d %d\n", k, box.x, box.y, box.w, box.h);
}

// --- the special preparation tool ----------------------------------------------------------

Pattern* preparation_edit_data_set(ShellRecord* window, ViewerObject* object, int i) {
    // The cast gives null for a record that is not a 1D data set, and such a record is refused
    // below.
    auto* d = object != nullptr && i >= 0 && i < object->data_set_count
                  ? dynamic_cast<DataSet1D*>(object->data_sets[i].record.get())
                  : nullptr;
    if (d == nullptr || d->points.empty()) return nullptr;
    if (object->patterns.size() >= static_cast<std::size_t>(kMaxDisplayedPatterns)) {
        msg_info(kListFull);
        return nullptr;
    }
    Pattern templ{};
    templ.dim = 2;
    templ.origin = 1;
    Pattern* p = pattern_new(&templ);
    if (p == nullptr) return nullptr;
    // The list holds a plain pointer; TemporaryPattern in the calling tool takes it out again.
    object->patterns.push_back(p);
    const std::size_t si = d->points.size();
    // The copy is taken once and kept with the data set; the marks are new
    // for every run.
    if (d->moved_points.size() != 2 * si) {
        // Runs when the buffer does not fit the number of points, as on the first run. Copying
        // again on later runs would take already moved signals for the original ones.
        d->moved_points.assign(2 * si, 0);
        std::copy(d->points.begin(), d->points.end(), d->moved_points.begin());
    }
    std::fill(d->moved_points.begin() + static_cast<std::ptrdiff_t>(si), d->moved_points.end(), 0);
    pattern_box_editor(window, object, i, p, d->moved_points);
    return p;
}

void pattern_preparation_tool(ShellRecord* window) {
    ViewerState* state = shell_viewer_state(window);
    if (state == nullptr || pattern_pool_count() >= kPoolRoomNeeded) return;
    ViewerObject* o = choose_spectrum_for_pattern(window, 1, kNeedSpectrum);
    if (o == nullptr) return;
    const int n = std::clamp(o->data_set_count, 0, kMaxDataSets);
    std::vector<std::string> paths;
    // One data set that exists in compressed form alone is enough to drop the processing number
    // from the form and the storing at the end.
    bool compressed = false;
    for (int j = 0; j < n; ++j) {
        const SpectrumHeader* h = object_data_header(o, j);
        // A missing header still adds an empty path, so that names and flags keep the index of
        // their data set.
        paths.emplace_back(h != nullptr ? h->path : "");
        if (h != nullptr && (h->file_flags & kFbFileCompressedOnly) != 0) compressed = true;
    }
    std::vector<const char*> names;
    // The pointers refer to the strings in paths, which must not change from here on.
    for (const std::string& p : paths) names.push_back(p.c_str());
    names.push_back(nullptr);
    std::vector<int> flags(static_cast<std::size_t>(n), 0);
    std::int32_t procno = kDefaultProcno;
    if (edit_modify_spectra(names.data(), flags.data(), compressed ? nullptr : &procno) <= 0) return;
    const int chosen = static_cast<int>(std::count(flags.begin(), flags.end(), 1));
    for (int j = 0; j < n; ++j) {
        if (!flags[static_cast<std::size_t>(j)]) continue;
        if (chosen > 1) {
            char text[kFbPathSize + 64];
            std::snprintf(text, sizeof text, "Special preparation tool will act on\n \n%s", paths[static_cast<std::size_t>(j)].c_str());
            msg_info(text);
        }
        // The guard ends with each pass of the loop, so one data set's boxes are gone before the
        // next is edited.
        TemporaryPattern temporary(o, preparation_edit_data_set(window, o, j));
    }
    draw_object(window, object_index(state, o));
    if (compressed || ask_yes_no("Store all spectra into selected procno ?") != 1) return;
    // Stores the data sets of the whole object, edited or not; a failure does not stop the
    // remaining ones.
    for (int j = 0; j < n; ++j) store_data_set(o, j, procno);
}
