// Choice of the spectra of the two-spectrum tools: objects on screen, a
// click on them, or data sets chosen and loaded.
#include "peaks/Viewer_measure_select.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "display/mouse_lib.h"
#include "forms/edit_lib_1.h"
#include "toolkit/err_lib.h"
#include "viewer/model/model_window.h"
#include "viewer/model/Viewer_input_mode.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "vuvod/vuvod_select.h"

namespace {

// Data kind (NMR spectra) and source (the data tree) of the selection.
constexpr int kSelectNmrKind = 64;
constexpr int kSelectSource = 16385;
// Origin code of data sets the user chose through a command.
constexpr int kSelectOrigin = 1;
constexpr std::size_t kSelectPathSize = 256;

bool has_kind(const ViewerObject* o, int kind) { return o != nullptr && (o->kind & kind) != 0; }

int object_count(const ViewerState* state) { return std::clamp(state->object_count, 0, kMaxObjects); }

ViewerObject* object_at(ViewerState* state, int i) {
    return i >= 0 && i < object_count(state) ? state->objects[i].get() : nullptr;
}

// The visible objects and their rectangles, in object order.
struct VisibleObjects {
    std::vector<ViewerObject*> objects;
    std::vector<GrRect> rects;

    int count_of(int kind) const {
        return static_cast<int>(std::count_if(objects.begin(), objects.end(),
                                              [kind](const ViewerObject* o) { return has_kind(o, kind); }));
    }
    // The object whose rectangle the next click hits, null for a miss.
    ViewerObject* pick() const {
        const int hit = window_pick_rect(rects.data(), static_cast<int>(rects.size()), nullptr);
        return hit >= 0 && hit < static_cast<int>(objects.size()) ? objects[static_cast<std::size_t>(hit)] : nullptr;
    }
};

VisibleObjects visible_objects(ViewerState* state) {
    VisibleObjects v;
    for (int i = 0; i < object_count(state); ++i) {
        ViewerObject* o = state->objects[i].get();
        if (o == nullptr || !o->visible) continue;
        v.objects.push_back(o);
        v.rects.push_back(o->rect);
    }
    return v;
}

// One path from the data selection for a spectrum of the kind's dimension;
// false unless exactly one was chosen.
bool select_path(int kind, std::string* path) {
    const bool two_d = (kind & kKind2D) != 0;
    char* list[2] = {};
    std::vector<char> buffer(2 * kSelectPathSize, '\0');
    const int n = general_data_select(list, buffer.data(), 1, kSelectNmrKind, two_d ? 2 : 1, kSelectSource,
                                            two_d ? kSelectOne2dTitle : kSelectOne1dTitle, nullptr);
    if (n != 1 || list[0] == nullptr || list[0][0] == '\0') return false;
    *path = list[0];
    return true;
}

// Loads the paths as new objects (input mode kInputNew for the call). The
// number of objects the window gained.
int load_as_new_objects(ShellRecord* window, ViewerState* state, std::vector<std::string>& paths) {
    const int before = object_count(state);
    {
        const InputModeScope mode(state, kInputNew);
        model_load_objects(paths, nullptr, 0, 0, 0, kSelectOrigin, 1, window, nullptr, nullptr);
    }
    // The loaded objects are on screen at once, also when the tool stops
    // on them afterwards.
    invalidate_layout(state);
    redraw_viewer(nullptr, window, nullptr);
    return object_count(state) - before;
}

// Releases the command state and answers the result.
int finish(ShellRecord* window, int result) {
    end_command(window);
    return result;
}

// The pair taken from exactly two objects on screen, asking in both orders.
bool pair_from_two(ViewerState* state, ViewerObject** first, ViewerObject** second, int first_kind,
                   int second_kind, const char* question) {
    ViewerObject* a = object_at(state, 0);
    ViewerObject* b = object_at(state, 1);
    if (has_kind(a, first_kind) && has_kind(b, second_kind) && ask_yes_no(question) == 1) {
        *first = a;
        *second = b;
        return true;
    }
    if (has_kind(a, second_kind) && has_kind(b, first_kind) && ask_yes_no(question) == 1) {
        *first = b;
        *second = a;
        return true;
    }
    return false;
}

// The pair chosen by two clicks among several objects on screen.
bool pair_by_clicks(ViewerState* state, ViewerObject** first, ViewerObject** second, int first_kind,
                    int second_kind, const char* first_prompt, const char* second_prompt) {
    const VisibleObjects v = visible_objects(state);
    if (v.count_of(first_kind) < 1 || v.count_of(second_kind) < 1) return false;
    if (ask_yes_no(kSelectWithMouseQuestion) != 1) return false;
    show_attention(first_prompt);
    ViewerObject* a = v.pick();
    show_attention(second_prompt);
    ViewerObject* b = v.pick();
    restore_message_line();
    if (!has_kind(a, first_kind) || !has_kind(b, second_kind)) {
        msg_info(kSpectraNotSelected);
        return false;
    }
    *first = a;
    *second = b;
    return true;
}

}  // namespace

int select_spectrum_pair(ShellRecord* window, ViewerObject** first, ViewerObject** second, int first_kind,
                         int second_kind, const char* question, const char* first_click_prompt,
                         const char* second_click_prompt, const char* first_load_message,
                         const char* second_load_message) {
    *first = nullptr;
    *second = nullptr;
    ViewerState* state = shell_viewer_state(window);
    if (state == nullptr || !begin_command(window, kCommandInteractive, 0)) return -1;
    const int n = object_count(state);
    if (n == 2 && pair_from_two(state, first, second, first_kind, second_kind, question)) return finish(window, 0);
    if (n > 2 && pair_by_clicks(state, first, second, first_kind, second_kind, first_click_prompt,
                                second_click_prompt))
        return finish(window, 0);

    std::vector<std::string> paths(2);
    msg_info(first_load_message);
    if (!select_path(first_kind, &paths[0])) return finish(window, -1);
    msg_info(second_load_message);
    if (!select_path(second_kind, &paths[1])) return finish(window, -1);
    // A data set that fails to load must not leave the tool working on
    // objects that were on screen before.
    if (load_as_new_objects(window, state, paths) < 2) return finish(window, -1);
    const int last = object_count(state) - 1;
    *first = object_at(state, last - 1);
    *second = object_at(state, last);
    return finish(window, 0);
}

int select_one_spectrum(ShellRecord* window, ViewerObject** object, int kind, const char* question,
                        const char* click_prompt, const char* load_message) {
    *object = nullptr;
    ViewerState* state = shell_viewer_state(window);
    if (state == nullptr || !begin_command(window, kCommandInteractive, 0)) return -1;
    const int n = object_count(state);
    if (n == 1 && has_kind(object_at(state, 0), kind) && ask_yes_no(question) == 1) {
        *object = object_at(state, 0);
        return finish(window, 0);
    }
    if (n > 1) {
        const VisibleObjects v = visible_objects(state);
        if (v.count_of(kind) >= 1 && ask_yes_no(kSelectWithMouseQuestion) == 1) {
            show_attention(click_prompt);
            ViewerObject* o = v.pick();
            restore_message_line();
            if (has_kind(o, kind)) {
                *object = o;
                return finish(window, 0);
            }
            msg_info(kSpectrumNotSelected);
        }
    }

    std::vector<std::string> paths(1);
    msg_info(load_message);
    if (!select_path(kind, &paths[0])) return finish(window, -1);
    if (load_as_new_objects(window, state, paths) < 1) return finish(window, -1);
    *object = object_at(state, object_count(state) - 1);
    return finish(window, 0);
}
