// Removal of data sets and objects: every data set that leaves the viewer
// is written back first (save_data_set_results), and the per-data-set
// slots of an object and the object list close up behind it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/korv_par_lib.h"
#include "toolkit/WMessage.h"
#include "toolkit/WSelect.h"
#include "toolkit/CommonShell.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_panel.h"
#include "viewer/Viewer_window.h"

namespace {

constexpr char kShiftedQuestion[] = "One or more spectra have been shifted !\nUpdate parameter files on disk ?";

int remove_plain_kind(const ViewerObject* o) { return o ? (o->kind & ~kKindFlag) : 0; }

// The popup commands take the state of the window they were called from and fall back to the root
// viewer's state when the window has none.
ViewerState* state_for(ShellRecord* shell) {
    if (ViewerState* s = shell_viewer_state(shell)) return s;
    return get_viewer_root()->state.get();
}

constexpr uint32_t kStatusSpectraBase = 0x1000;

// A shifted data set whose parameter files may be updated (not one of a
// spectra base).
bool shifted_data_set(ViewerObject* o, int i) {
    const DataSetSlot& slot = o->data_sets[i];
    const SpectrumHeader* h = object_data_header(o, i);
    if (h == nullptr || (h->status_bits & kStatusSpectraBase) || data_set_in_spectra_base(o, i)) return false;
    return slot.shift_1 != 0.0f || slot.shift_2 != 0.0f;
}

// Writes back, frees and closes up data set i of o (every slot field moves).
void drop_data_set(ViewerObject* o, int i) {
    // The results must be written while the record still exists, and the record freed before its
    // slot is overwritten. Removing data set 1 of 4 moves 2 to 1 and 3 to 2, then resets slot 3
    // and sets the count to 3. Pointers or indices to later data sets are stale afterwards.
    save_data_set_results(o, i);
    free_data_set(&o->data_sets[i].record, o->kind);
    const int n = std::min(o->data_set_count, kMaxDataSets);
    for (int j = i; j + 1 < n; ++j) o->data_sets[j] = std::move(o->data_sets[j + 1]);
    if (n > 0) o->data_sets[n - 1] = DataSetSlot{};
    o->data_set_count = n - 1;
}

// Takes list entry idx out (already freed) and closes the gap.
void close_up_list(ViewerState* s, int idx) {
    // The show flags run parallel to the object list and have to move with it, or a flag would end
    // up on a different object.
    for (int k = idx; k + 1 < s->object_count; ++k) {
        s->objects[k] = std::move(s->objects[k + 1]);
        s->show_flags[k] = s->show_flags[k + 1];
    }
    s->object_count -= 1;
    s->objects[s->object_count].reset();
    s->show_flags[s->object_count] = 0;
}

// Compares addresses without touching the object, so it can also be asked about an object that has
// already been freed.
int list_index(const ViewerState* s, const ViewerObject* o) {
    for (int k = 0; k < s->object_count; ++k)
        if (s->objects[k].get() == o) return k;
    return -1;
}

// After the current object left: the last remaining object that is not
// attached to another becomes current and visible; none: no current object.
void choose_new_current(ViewerState* s) {
    s->current = nullptr;
    s->current_index = -1;
    // The search runs from the end: with entries 0, 1 and 2 and entry 2 attached to another
    // object, entry 1 becomes current.
    for (int k = s->object_count - 1; k >= 0; --k) {
        ViewerObject* o = s->objects[k].get();
        if (o != nullptr && o->attached_marker == 0) {
            s->current = o;
            s->current_index = k;
            o->visible = 1;
            return;
        }
    }
}

void forget_popup_object(ViewerState* s, const ViewerObject* o) {
    // The popup would otherwise keep a pointer to an object about to be freed. Popups on other
    // objects are left as they are.
    if (s->popup.object == o) {
        s->popup.object = nullptr;
        s->popup.object_index = -1;
        s->popup.data_set = -1;
    }
}

// The end of the data-set "close" commands: the current data set takes the
// object rectangle, the overlays are aligned again and the object redrawn.
void after_data_sets_closed(ShellRecord* shell, ViewerState* s, ViewerObject* o) {
    int c = first_current_data_set(o);
    // When no data set is marked current, the first one takes the object rectangle.
    if (c < 0 && o->data_set_count > 0) c = 0;
    if (c >= 0) {
        o->data_sets[c].rect = o->rect;
        o->data_sets[c].aligned = 1;
    }
    align_overlay_data_sets(o);
    const int k = list_index(s, o);
    if (k >= 0) draw_object(shell, k);
    refresh_panels(s, -1);
}

void close_popup_object(ShellRecord* shell, ViewerState* s, ViewerObject* o) {
    if (o->attached_marker != 0)
        if (ViewerObject* parent = parent_of_attached(s, o)) parent->attached = nullptr;
    // The object no longer exists after this call, so the layout and redraw steps below work from
    // the viewer state alone.
    remove_object(s, o);
    invalidate_layout(s);
    place_new_object(shell, -1);
    redraw_viewer(nullptr, shell, nullptr);
}

}  // namespace

int ask_update_shifted(ViewerObject* o) {
    if (o == nullptr || !o->shifted) return 0;
    const int kind = remove_plain_kind(o);
    if (kind != kKind1D && kind != kKind2D) return 0;
    const int n = std::min(o->data_set_count, kMaxDataSets);
    int count = 0;
    for (int i = 0; i < n; ++i)
        if (shifted_data_set(o, i)) ++count;
    if (count == 0) return 0;
    // Clearing the flag before the question means that either answer settles it. An object without
    // any eligible data set returns earlier and keeps its flag.
    o->shifted = 0;  // asked once per object
    if (MessageYesNo(nullptr, kShiftedQuestion)) return 0;  // true: answered No
    // The same test as in the count is applied again, so a mixed object has only its eligible data
    // sets updated and those of a spectra base stay untouched.
    for (int i = 0; i < n; ++i)
        if (shifted_data_set(o, i))
            if (SpectrumHeader* h = object_data_header(o, i)) par_update_offset(h, 0, nullptr);
    return 1;
}

// Despite the name, this asks about shifts and writes results back; the slots and the data set
// count stay as they are. Callers that want the data gone follow it with free_object or
// free_attached_object.
int remove_data_sets(ViewerObject* o, int which) {
    if (o == nullptr) return -1;
    ask_update_shifted(o);
    const int n = std::min(o->data_set_count, kMaxDataSets);
    if (which == kAllObjects) {
        for (int i = n - 1; i >= 0; --i) save_data_set_results(o, i);
    } else if (n > 0) {
        save_data_set_results(o, n - 1);
    }
    return 0;
}

int has_attached_molecule(const ViewerObject* o) {
    return o != nullptr && o->attached != nullptr && (o->attached->kind & kKindMolecule) != 0;
}

void detach_attached_object(ViewerState* s, ViewerObject* o) {
    if (o == nullptr || !has_attached_molecule(o)) return;
    ViewerObject* a = o->attached;
    // An attached object may have its own entry in the object list or be held only through its
    // parent. A listed one has to leave through remove_object so that the list closes up; the
    // other is written back and freed directly.
    if (s != nullptr && list_index(s, a) >= 0) {
        o->attached = nullptr;
        remove_object(s, a);
    } else {
        remove_data_sets(a, kAllObjects);
        free_attached_object(o);
    }
    o->attached = nullptr;
}

int window_remove_data_set(ViewerState* s, ViewerObject* o, int i) {
    if (o == nullptr || i < 0 || i >= o->data_set_count || i >= kMaxDataSets) return -1;
    // The molecule is detached when the data set being removed is the one it belongs to, judged by
    // equal names. This has to precede drop_data_set, after which index i refers to the next data
    // set.
    if (has_attached_molecule(o)) {
        ViewerObject* a = o->attached;
        const int c = std::max(first_current_data_set(a), 0);
        const char* mine = attached_molecule_name(o, i);
        const char* theirs = data_set_name(a, c);
        if (mine && theirs && mine[0] != '\0' && std::strcmp(mine, theirs) == 0) detach_attached_object(s, o);
    }
    drop_data_set(o, i);
    return 0;
}

int remove_object(ViewerState* s, ViewerObject* o) {
    if (s == nullptr || o == nullptr) return -1;
    // The attached object goes first, while its parent can still reach it. The link is cut before
    // the recursive call, so the parent does not point at freed memory.
    if (o->attached != nullptr) {
        ViewerObject* a = o->attached;
        if (list_index(s, a) >= 0) {
            o->attached = nullptr;
            remove_object(s, a);
        } else {
            remove_data_sets(a, kAllObjects);
            free_attached_object(o);
        }
        o->attached = nullptr;
    }
    // The index is looked up only now because removing a listed attached object may have shifted
    // the list: with the attached object at 1 and this one at 3, this one is now at 2.
    const int idx = object_index(s, o);
    if (idx < 0) return -1;
    if (o->attached_marker != 0)
        if (ViewerObject* parent = parent_of_attached(s, o)) parent->attached = nullptr;
    // Noted before the object is freed, because the choice of a new current object comes after the
    // list has closed up.
    const bool was_current = s->current == o;
    forget_popup_object(s, o);
    // Writing back needs the data, so it precedes freeing, and the list closes up last, over an
    // entry that is already empty.
    remove_data_sets(o, kAllObjects);
    free_object(&s->objects[idx]);
    close_up_list(s, idx);
    // If another object is current, it stays so, but its index may have moved: removing entry 2
    // turns current index 4 into 3.
    if (was_current) choose_new_current(s);
    else s->current_index = s->current ? list_index(s, s->current) : -1;
    return 0;
}

void remove_data_sets_matching(ViewerState* s, const char* name, int sql, int all) {
    if (s == nullptr) return;
    // Emptied objects are collected and removed after the scan, since remove_object shifts the
    // list that the loop is walking.
    std::vector<ViewerObject*> emptied;
    for (int k = 0; k < s->object_count; ++k) {
        ViewerObject* o = s->objects[k].get();
        if (o == nullptr) continue;
        // Going downwards keeps the indices still to be visited valid, because drop_data_set moves
        // only the later slots.
        for (int i = std::min(o->data_set_count, kMaxDataSets) - 1; i >= 0; --i) {
            const char* n = data_set_name(o, i);
            const SpectrumHeader* h = object_data_header(o, i);
            const bool match = all || (name != nullptr && n != nullptr && std::strcmp(n, name) == 0) ||
                               (sql && h != nullptr && io_data_in_sql(h));
            if (match) drop_data_set(o, i);
        }
        if (o->data_set_count == 0) emptied.push_back(o);
    }
    // An emptied object goes together with the object attached to it.
    for (ViewerObject* o : emptied) {
        if (list_index(s, o) < 0) continue;  // already gone with its parent
        remove_object(s, o);
    }
    // choose_new_current passes over attached objects. If only such objects are left, the last one
    // in the list becomes current here.
    if (s->current == nullptr && s->object_count > 0) {
        s->current = s->objects[s->object_count - 1].get();
        s->current_index = s->object_count - 1;
    }
    if (s->object_count == 0) {
        s->current = nullptr;
        s->current_index = -1;
    }
}

void remove_data_sets_by_name(ViewerState* s, const char* name) {
    // A null name selects every data set in the viewer.
    remove_data_sets_matching(s, name, 0, name == nullptr);
}

// --- popup commands ---------------------------------------------------------------------

void close_object_cmd(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    ViewerState* s = state_for(shell);
    if (s == nullptr) return;
    s->popup.active = 0;
    ViewerObject* o = object_at_index(s, s->popup.object_index, 1);
    if (o != nullptr) close_popup_object(shell, s, o);
}

void select_and_close_cmd(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    ViewerState* s = state_for(shell);
    if (s == nullptr) return;
    s->popup.active = 0;
    ViewerObject* o = object_at_index(s, s->popup.object_index, 1);
    if (o == nullptr || o->data_set_count < 1) return;
    const int n = std::min(o->data_set_count, kMaxDataSets);
    std::vector<std::string> texts(n);
    for (int i = 0; i < n; ++i) {
        const char* label = data_set_label(o, i);
        const char* name = data_set_name(o, i);
        const char* info_2 = data_set_info_2(o, i);
        const char* info = data_set_info(o, i);
        // The list shows the first text available: the label, then the name, then a question mark
        // when only the second info text is filled, then the info text.
        if (label && label[0]) texts[i] = label;
        else if (name && name[0]) texts[i] = name;
        else if (info_2 && info_2[0]) texts[i] = "?";
        else if (info) texts[i] = info;
    }
    std::vector<const char*> items;
    // The items point into the strings of texts, so texts must be complete before this loop and
    // must not change until the dialog returns.
    for (const std::string& t : texts) items.push_back(t.c_str());
    items.push_back(nullptr);
    std::vector<int> flags(n, 0);
    int count = n;
    // A non-zero result or an empty selection leaves the object unchanged.
    if (SelectList(nullptr, "Select spectra to close", nullptr, items, flags, &count, {}) != 0 || count < 1) return;
    // Choosing every data set closes the object itself, so no empty object stays in the list.
    if (count >= n) {
        close_popup_object(shell, s, o);
        return;
    }
    // Removal runs from the highest index down, so that the flags still match the data sets not
    // yet handled.
    for (int i = n - 1; i >= 0; --i)
        if (flags[i] > 0) remove_data_set(s, o, i);
    after_data_sets_closed(shell, s, o);
}

void close_data_set_cmd(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    ViewerState* s = state_for(shell);
    if (s == nullptr) return;
    s->popup.active = 0;
    ViewerObject* o = object_at_index(s, s->popup.object_index, 1);
    // A popup data set of -1 or one out of range makes the removal fail, and the redraw is then
    // skipped.
    if (o == nullptr || remove_data_set(s, o, s->popup.data_set) != 0) return;
    after_data_sets_closed(shell, s, o);
}
