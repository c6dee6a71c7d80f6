/*
 * Turns points of a point plot back into something to load or compute with. The commands start
 * with popup_display, which yields the PointDisplay of the popup object or ends the command. The
 * two loading commands take spectrum paths from the display's labels, let point_data_kind pick the
 * receiving kind, make the first object of that kind current, then load and redraw through
 * load_paths. The others pass displays, or a display's origin_x, to the correlation and mass
 * functions.
 */
#include "viewer/Viewer_pointcmds.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "chemistry/ms_formula_wizard.h"
#include "chemistry/ms_mass_search.h"
#include "display/graph_lib.h"
#include "platform/file_replace.h"
#include "toolkit/WSelect.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_generic.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/Viewer_overlay.h"
#include "viewer/Viewer_window.h"

namespace {

constexpr int kSubKindNmrColumns = 0x80000;
constexpr int kSubKindMsColumns = 0x100000;

// The length test must come first: with a suffix longer than s the unsigned subtraction would wrap
// and substr would throw.
bool ends_with(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// The popup object's point display, or null after the console note.
PointDisplay* popup_display(void* call_data, ViewerObject** object) {
    auto* context = static_cast<PointPopupContext*>(call_data);
    ViewerObject* o = context != nullptr ? context->object : nullptr;
    PointDisplay* d = o != nullptr ? stat_plot_record(o, 0) : nullptr;
    if (d == nullptr) {
        std::fputs("object is not POINT_2D\n", stdout);
        std::fflush(stdout);
        return nullptr;
    }
    if (object != nullptr) *object = o;
    return d;
}

// Makes the first object of the kind current, when there is one.
void make_first_of_kind_current(ViewerState* state, int kind) {
    ViewerObject* target = first_object_of_kind(state, kind);
    if (target == nullptr) return;
    for (int i = 0; i < state->object_count; ++i)
        if (state->objects[i].get() == target) {
            state->current = target;
            state->current_index = i;
        }
}

// The loader gets char pointers into the strings of paths, so paths must not change until
// load_objects returns. The layout is invalidated before the redraw, so that the redraw does not
// start from the old one.
void load_paths(ShellRecord* shell, ViewerState* state, std::vector<std::string>& paths) {
    std::vector<char*> names;
    for (std::string& p : paths) names.push_back(p.data());
    load_objects(names.data(), static_cast<int>(names.size()), nullptr, 0, 0, 0, 0, 1, shell, nullptr, nullptr);
    invalidate_layout(state);
    redraw_viewer(nullptr, shell, nullptr);
}

}  // namespace

// sub_kind is compared whole, not as a bit mask. For NMR columns only the file name counts:
// exp/1/1r gives kKind1D and exp/1/2rr gives kKind2D. A null path is read as empty, and a null
// object or another sub-kind gives kKind1D.
int point_data_kind(const ViewerObject* object, const char* path) {
    const std::string_view p = path != nullptr ? path : "";
    const int sub = object != nullptr ? object->sub_kind : 0;
    if (sub == kSubKindNmrColumns) {
        const std::size_t slash = p.find_last_of("/\\");
        const std::string_view file = slash == std::string_view::npos ? p : p.substr(slash + 1);
        return file == "1r" ? kKind1D : kKind2D;
    }
    if (sub == kSubKindMsColumns) return (ends_with(p, ".ascii") || ends_with(p, ".cdf")) ? kKindMs2D : kKindMs1D;
    return kKind1D;
}

void load_point_spectrum_cmd(plat::Window, ShellRecord* shell, void* call_data) {
    ViewerObject* o = nullptr;
    PointDisplay* d = popup_display(call_data, &o);
    ViewerState* state = shell_viewer_state(shell);
    if (d == nullptr || state == nullptr) return;
    const GrPoint at = static_cast<PointPopupContext*>(call_data)->pointer;
    // The pointer is in window pixels and is shifted to the object's corner: pointer x 340 with
    // rect.x 300 becomes 40. A negative index means that no point was near enough.
    const int index = point_display_nearest(d, at.x - o->rect.x, at.y - o->rect.y);
    if (index < 0) {
        msg_info("Move closer to a spectrum (point)");
        return;
    }
    const auto i = static_cast<std::size_t>(index);
    // The index is checked against the labels as well, and a point without a path loads nothing.
    if (i >= d->labels.size() || d->labels[i].empty()) return;
    std::vector<std::string> paths{d->labels[i]};
    make_first_of_kind_current(state, point_data_kind(o, paths[0].c_str()));
    load_paths(shell, state, paths);
}

void select_point_spectra_cmd(plat::Window, ShellRecord* shell, void* call_data) {
    ViewerObject* o = nullptr;
    PointDisplay* d = popup_display(call_data, &o);
    ViewerState* state = shell_viewer_state(shell);
    if (d == nullptr || state == nullptr) return;
    // Points without a label text have no spectrum to load.
    if (std::none_of(d->labels.begin(), d->labels.end(), [](const std::string& l) { return !l.empty(); })) return;
    int limit = std::min(d->npoints, kMaxPointSpectra);
    make_first_of_kind_current(state, point_data_kind(o, d->labels[0].c_str()));
    // This test must follow make_first_of_kind_current, which may change the object whose data
    // sets are counted here. With 300 points the limit starts at 256; if the current object
    // already holds 250 data sets, 6 remain. A full object gives 0 and ends the command.
    if (state->input_mode == kInputAddSameKind && state->current != nullptr)
        limit = std::min(kMaxPointSpectra - state->current->data_set_count, d->npoints);
    if (limit <= 0) return;
    std::vector<const char*> items;
    for (const std::string& l : d->labels) items.push_back(l.c_str());
    items.push_back(nullptr);
    std::vector<int> flags(items.size(), 0);
    std::vector<int> order(static_cast<std::size_t>(limit), 0);
    // count goes in as the room in order and is read back as the number of picks.
    int count = limit;
    char title[64];
    std::snprintf(title, sizeof title, "select up to %d spectra", limit);
    if (SelectList(nullptr, title, nullptr, items, flags, &count, order) != 0 || count <= 0) return;
    std::vector<std::string> paths;
    for (int k = 0; k < count && k < limit; ++k) {
        const int at = order[static_cast<std::size_t>(k)];
        // Index labels.size() is the closing null item of the list, so it is refused along with
        // negative indexes and empty labels.
        if (at < 0 || static_cast<std::size_t>(at) >= d->labels.size() ||
            d->labels[static_cast<std::size_t>(at)].empty())
            continue;
        // Whole paths: one too long for the loader is refused there, never cut
        // into the name of another data set.
        paths.push_back(d->labels[static_cast<std::size_t>(at)]);
    }
    if (!paths.empty()) load_paths(shell, state, paths);
}

void correlate_columns_cmd(plat::Window, ShellRecord* shell, void* call_data) {
    ViewerObject* o = nullptr;
    PointDisplay* first = popup_display(call_data, &o);
    if (first == nullptr) return;
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr) return;
    if (state->object_count < 2) {
        msg_info("at least 2 objects must be on screen");
        return;
    }
    ViewerObject* second = pick_rectangle(shell, kKindStatPlot, "left click to second column object");
    PointDisplay* other = second != nullptr ? stat_plot_record(second, 0) : nullptr;
    if (other == nullptr) return;
    show_column_correlation(shell, first, other);
}

void search_mass_in_vuvod_cmd(plat::Window, ShellRecord*, void* call_data) {
    const PointDisplay* d = popup_display(call_data, nullptr);
    if (d == nullptr) return;
    // The mass is the display's origin_x; the pointer position plays no part.
    ms_mass_search_in_bases(d->origin_x);
}

void sum_formula_from_mass_cmd(plat::Window, ShellRecord* shell, void* call_data) {
    PointDisplay* d = popup_display(call_data, nullptr);
    if (d == nullptr) return;
    mass_to_sum_formula(shell, nullptr, 0, d->origin_x, 0.0, 0.0, 0, 0, -1.0, -1.0);
}

