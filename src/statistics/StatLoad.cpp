// The Select spectra commands: the spectra of the current bucket table,
// all of them, a chosen subset or those of a group, loaded into the
// statistics window with their group colours and the bucket area as zoom.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "buckets/bucket_export.h"
#include "data/shared_records.h"
#include "statistics/StatEdit.h"
#include "statistics/StatGroups.h"
#include "statistics/StatLoad.h"
#include "statistics/StatObject.h"
#include "statistics/StatSelect.h"
#include "statistics/StatViewer.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WSelect.h"
#include "toolkit/err_lib.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/Viewer_overlay.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"

namespace {

constexpr const char kLoadOutOfMemory[] = "out of memory error";
constexpr const char kNothingSelected[] = "nothing selected!";
constexpr const char kSelectTitle[] = "select spectra";
constexpr const char kSelectHeader[] = "Columns: initial groups, user defined groups, spectra names";
constexpr int kLoadOrigin = 256;  // the statistics tool's loads

ShellRecord* load_window(void* window) { return static_cast<ShellRecord*>(window); }

// The table of the current workspace after the context check without
// requirement.
BucketTable* load_guard(void* window, statObject** s) {
    *s = stat_current(load_window(window));
    // s is filled in before the check runs, so callers test the returned table, not s, before they
    // use either.
    return stat_check_context(*s, 0, 0, 0);
}

// A position beyond the path list, or one with a null entry, gives an empty string instead of
// being left out. That keeps one name per chosen position, which load_positions needs for names
// and colours to run side by side. A negative u becomes a huge unsigned value and fails the same
// bound test.
const char* used_path(const BucketTable* t, int u) {
    return static_cast<std::size_t>(u) < t->usedSpectrumPaths.size() && t->usedSpectrumPaths[static_cast<std::size_t>(u)]
               ? t->usedSpectrumPaths[static_cast<std::size_t>(u)]
               : "";
}

// Column 1 is read as the zone group and column 3 as the user-defined id; column 2 goes into the
// list lines as the initial group. A table without attributes, or a column that is too short,
// counts as 0, so such spectra fall under mode 2 of stat_load_spectra_by.
int used_id(const BucketTable* t, int column, int u) {
    if (!t->attributes) return 0;
    const auto& v = t->attributes->usedValues[column];
    return static_cast<std::size_t>(u) < v.size() ? v[static_cast<std::size_t>(u)] : 0;
}

// Loads the spectra at the positions in use (0-based) into the window;
// "nothing selected!" without any.
void load_positions(ShellRecord* window, statObject* s, const std::vector<int>& positions) {
    if (positions.empty()) {
        msg_info(kNothingSelected);
        return;
    }
    // s and its table are used without a test here; the commands get past load_guard first.
    const BucketTable* t = s->bt.get();
    std::vector<std::string> names;
    std::vector<int> colours;
    try {
        for (const int u : positions) names.push_back(used_path(t, u));
        // With the option off, colours stays empty, which stat_load_data_sets hands on as a null
        // colour pointer.
        if (s->displayOptions.usePointColour) {
            // The colour list covers the positions in use, so it is indexed by position and not by
            // place in the selection: positions {0, 3} take all[0] and all[3], giving colours[1]
            // to the spectrum named in names[1].
            const std::vector<int> all = stat_spectrum_colours(window, s);
            for (const int u : positions) colours.push_back(all[static_cast<std::size_t>(u)]);
        }
    } catch (const std::bad_alloc&) {
        msg_info(kLoadOutOfMemory);
        return;
    }
    stat_load_data_sets(window, s, names, colours);
    redraw_viewer(nullptr, window, nullptr);
}

// Line k describes position k. No position is skipped, even one without a name, because
// choose_from_list returns line indices that are then used as positions.
std::vector<std::string> load_lines(const BucketTable* t) {
    std::vector<std::string> lines;
    for (int u = 0; u < t->nUsedSpectra; ++u) {
        const char* name = static_cast<std::size_t>(u) < t->usedShortNames.size() && t->usedShortNames[static_cast<std::size_t>(u)]
                               ? t->usedShortNames[static_cast<std::size_t>(u)]
                               : "";
        lines.push_back(stat_spectrum_line(used_id(t, 2, u), used_id(t, 3, u), name));
    }
    return lines;
}

// The list "select spectra": the chosen positions, false after Cancel.
bool choose_from_list(const std::vector<std::string>& lines, std::vector<int>* chosen) {
    // The items only point into lines, so lines must stay unchanged while the list is open.
    std::vector<const char*> items;
    for (const std::string& l : lines) items.push_back(l.c_str());
    // The closing null makes items one longer than flags; count is the number of real lines.
    items.push_back(nullptr);
    std::vector<int> flags(lines.size(), 0);
    int count = static_cast<int>(lines.size());
    // A non-zero result leaves chosen untouched, and the caller can tell a cancel from a confirmed
    // list with nothing marked.
    if (SelectList(ToplevelGet(), kSelectTitle, kSelectHeader, items, flags, &count, {}) != 0) return false;
    for (std::size_t k = 0; k < flags.size(); ++k)
        if (flags[k] > 0) chosen->push_back(static_cast<int>(k));
    return true;
}

// The table of a workspace with scores, else null after no_scores.
BucketTable* scored_guard(void* window, statObject** s, const char* no_scores) {
    BucketTable* t = load_guard(window, s);
    // The message belongs to missing scores alone; when load_guard itself gave null, no text is
    // added here.
    if (t != nullptr && (*s)->scores.empty()) {
        msg_info(no_scores);
        return nullptr;
    }
    return t;
}

// The predicate commands: mode 0 user-defined id > 0, 1 zone group > 0,
// 2 zone group 0.
void stat_load_spectra_by(void* w, int mode) {
    statObject* s = nullptr;
    BucketTable* t = scored_guard(w, &s, "No spectra to select\n do PCA or classification first");
    if (t == nullptr) return;
    std::vector<int> positions;
    try {
        for (int u = 0; u < t->nUsedSpectra; ++u) {
            // A zone group of 2 is a hit in mode 1 and not in mode 2, a group of 0 the reverse,
            // and a negative group is a hit in neither.
            const bool hit = mode == 0 ? used_id(t, 3, u) > 0 : mode == 1 ? used_id(t, 1, u) > 0 : used_id(t, 1, u) == 0;
            if (hit) positions.push_back(u);
        }
    } catch (const std::bad_alloc&) {
        msg_info(kLoadOutOfMemory);
        return;
    }
    load_positions(load_window(w), s, positions);
}

}  // namespace

// For a 2D table the second axis fills the first pair: from {9, 180} and to {1, 10} give the
// region {180, 10, 9, 1}. For other dimensions index 0 serves both pairs, so 10 to 0.5 becomes
// {10, 0.5, 10, 0.5}.
void stat_bucket_region(const BucketParams& b, float region[4]) {
    const int second = b.dimension == 2 ? 1 : 0;
    region[0] = b.from[second];
    region[1] = b.to[second];
    region[2] = b.from[0];
    region[3] = b.to[0];
}

void stat_load_data_sets(ShellRecord* window, const statObject* s, std::vector<std::string>& names,
                         const std::vector<int>& colours) {
    const BucketTable* t = s->bt.get();
    float region[4] = {};
    // options holds bare pointers to the caller's colours and to the local region, so both have to
    // stay in place until model_load_objects has returned.
    LoadOptions options{colours.empty() ? nullptr : colours.data(), nullptr};
    if (s->displayOptions.useBucketArea && t != nullptr && t->b) {
        stat_bucket_region(*t->b, region);
        options.region = region;
    }
    model_load_objects(names, nullptr, 0, 0, 0, kLoadOrigin, 1, window, nullptr, &options);
    ViewerState* state = shell_viewer_state(window);
    if (state != nullptr && state->current != nullptr) {
        ViewerObject* o = state->current;
        // The loop stops at the first visible data set, so at most one becomes the reference; with
        // none visible the reference is left as it was.
        for (int i = 0; i < o->data_set_count; ++i)
            if (o->data_sets[i].visible) {
                model_set_ref_scale_reference(window, o, i);
                break;
            }
    }
}

// The result has one entry per spectrum in use and is empty when s or its table is null. The
// entries are values from the window's colour table, or the plain cycle indices when the window
// has no viewer state or table.
std::vector<int> stat_spectrum_colours(ShellRecord* window, const statObject* s) {
    const BucketTable* t = s != nullptr ? s->bt.get() : nullptr;
    const int n = t != nullptr ? t->nUsedSpectra : 0;
    const GroupMasks m = stat_group_masks(s, t, n);
    ViewerState* state = shell_viewer_state(window);
    const int32_t* table = state != nullptr ? state->colour_table : nullptr;
    // When no spectrum has a group colour, index 0 is used for the whole list. As soon as one mask
    // is set, the spectra with mask 0 also go through stat_mask_colour_index.
    const bool any = std::any_of(m.colour.begin(), m.colour.end(), [](uint32_t v) { return v != 0; });
    std::vector<int> colours(static_cast<std::size_t>(n));
    for (int u = 0; u < n; ++u) {
        const int index = any ? stat_mask_colour_index(m.colour[static_cast<std::size_t>(u)]) : 0;
        colours[static_cast<std::size_t>(u)] = table != nullptr ? color_cycle_entry(index, table, 256) : index;
    }
    return colours;
}

void stat_select_all_spectra(plat::Window, void* w, void*) {
    statObject* s = nullptr;
    BucketTable* t = load_guard(w, &s);
    if (t == nullptr) return;
    std::vector<int> positions;
    try {
        // The count is capped at kBucketMaxSpectra, so a larger table loads its first positions.
        for (int u = 0; u < std::min(t->nUsedSpectra, kBucketMaxSpectra); ++u) positions.push_back(u);
    } catch (const std::bad_alloc&) {
        msg_info(kLoadOutOfMemory);
        return;
    }
    load_positions(load_window(w), s, positions);
}

void stat_select_spectra_from_list(plat::Window, void* w, void*) {
    statObject* s = nullptr;
    BucketTable* t = load_guard(w, &s);
    if (t == nullptr) return;
    std::vector<int> chosen;
    try {
        // Cancel returns here without a message, while a confirmed list with nothing marked goes
        // on to load_positions and its "nothing selected!".
        if (!choose_from_list(load_lines(t), &chosen)) return;
    } catch (const std::bad_alloc&) {
        msg_info(kLoadOutOfMemory);
        return;
    }
    load_positions(load_window(w), s, chosen);
}

void stat_select_critical_spectra(plat::Window, void* w, void*) { stat_load_spectra_by(w, 1); }
void stat_select_noncritical_spectra(plat::Window, void* w, void*) { stat_load_spectra_by(w, 2); }
void stat_select_user_id_spectra(plat::Window, void* w, void*) { stat_load_spectra_by(w, 0); }

void stat_select_spectra_toolbar(plat::Window, void* w, void*) {
    ShellRecord* window = load_window(w);
    statObject* s = nullptr;
    BucketTable* t = scored_guard(w, &s, "nothing to select");
    if (t == nullptr) return;
    std::vector<int> chosen;
    try {
        const std::vector<std::string> lines = load_lines(t);
        ViewerState* state = shell_viewer_state(window);
        // A window that shows a spectra plot lets the user pick in the plot itself; otherwise the
        // same lines are offered as a list. Both ways end in positions in ascending order.
        if (state != nullptr && stat_has_spectra_plot(state)) {
            std::vector<int32_t> flags(lines.size(), 0);
            std::vector<const char*> labels;
            for (const std::string& l : lines) labels.push_back(l.c_str());
            labels.push_back(nullptr);
            // The labels point into lines, which therefore lives in the same block as the call.
            // Flags come back by position, and the loop below takes those equal to 1.
            stat_select_points(window, t, flags.data(), labels.data(), 1);
            for (std::size_t k = 0; k < flags.size(); ++k)
                if (flags[k] == 1) chosen.push_back(static_cast<int>(k));
        } else if (!choose_from_list(lines, &chosen)) {
            return;
        }
    } catch (const std::bad_alloc&) {
        msg_info(kLoadOutOfMemory);
        return;
    }
    load_positions(window, s, chosen);
}
