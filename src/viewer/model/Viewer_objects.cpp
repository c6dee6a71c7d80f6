/*
 * Makes, hands out and destroys the viewer's objects, each holding up to kMaxDataSets typed
 * data-set records under one kind code. A kind is first reduced to a family, and accessors use
 * that family plus a checked cast to reach a field, answering null, 0 or -1 when the record does
 * not fit. New data enters through object_for_input_mode, which appends, replaces, extends or
 * attaches according to the state's input mode. List, show flags, current pointer and current
 * index describe the same objects, so code that removes an entry has to update them together.
 */
#include "viewer/model/Viewer_objects.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "toolkit/l_proc_lib.h"
#include "toolkit/spectrum_name.h"
#include "display/graph_lib.h"
#include "display/window_lib.h"
#include "toolkit/WShell.h"
#include "toolkit/l_gr_common.h"
#include "viewer/model/Viewer_history.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/model_owners.h"
#include "viewer/model/model_window.h"

// --- owned records of other modules ------------------------------------------------------

void PointDisplayRelease::operator()(PointDisplay* p) const { point_display_free(&p); }

namespace {

// Callbacks of the molecule code, empty until install_molecule_owner runs. Each use tests its own
// slot first, so without an owner molecule objects cannot be made, names read as null and
// placement does nothing.
MoleculeOwner g_molecule_owner;
void (*g_hyphenation_release)(HyphenationRun** run) = nullptr;
void (*g_match_run_release)(MatchRun* run) = nullptr;

}  // namespace

// Copies the table over the previous one. A later call therefore replaces the callbacks for views
// that already exist too, and those views are then released through the new table.
void install_molecule_owner(const MoleculeOwner& owner) { g_molecule_owner = owner; }
void install_match_run_release(void (*release)(MatchRun* run)) { g_match_run_release = release; }

// The molecule views and match runs are released by their owners
// (chemistry/mol_manager.cpp, vuvod/match_run.cpp), which install the release
// before they make the first record.
void MolManagerRelease::operator()(MoMolManager* p) const {
    // Without an installed release the view is left alone, since its type is owned elsewhere and
    // cannot be deleted from here.
    if (p != nullptr && g_molecule_owner.release) g_molecule_owner.release(p);
}
void MatchRunRelease::operator()(MatchRun* p) const {
    if (p != nullptr && g_match_run_release) g_match_run_release(p);
}

void molecule_set_placement(MoMolManager* view, const GrRect* rect, int marker) {
    if (g_molecule_owner.set_placement) g_molecule_owner.set_placement(view, rect, marker);
}

void install_hyphenation_release(void (*release)(HyphenationRun** run)) { g_hyphenation_release = release; }

namespace {

// The single root of the process. get_viewer_root returns its address, which is never null, though
// its shell and state may be.
ViewerRoot g_root;

// Record families, chosen by testing the kind bits in the order of the kind
// names (so 0x800 wins over 0x1000).
enum class Family { kNone, k1D, k2D, k3D, k4D, kMs, kPlot, kMolecule };

// Strips the flag bit so that a flagged and an unflagged kind compare equal. Code that tests a
// kind with == should go through this first, as nmr_1d does.
int object_plain_kind(ObjectKind kind) { return kind & ~kKindFlag; }

// Decides which record class new_data_set allocates and which class the accessors cast to, so both
// sides must agree. The first matching bit wins, and a kind of zero or less has no family. Several
// kinds share a class: histogram, 1D UV, chromatogram and loading kinds all use DataSet1D, and the
// generic kind uses DataSet2D.
Family family_of(ObjectKind kind) {
    if (kind <= 0) return Family::kNone;
    const int k = object_plain_kind(kind);
    if (k & kKind1D) return Family::k1D;
    if (k & kKind2D) return Family::k2D;
    if (k & kKindHistogram) return Family::k1D;
    if (k & kKind3D) return Family::k3D;
    if (k & kKind4D) return Family::k4D;
    if (k & kKindMs1D) return Family::kMs;
    if (k & kKindMs2D) return Family::kMs;
    if (k & kKindUv1D) return Family::k1D;
    if (k & kKindUv2D) return Family::k2D;
    if (k & kKindChromatogram) return Family::k1D;
    if (k & kKindLoading) return Family::k1D;
    if (k & kKindMolecule) return Family::kMolecule;
    if (k & kKindStatPlot) return Family::kPlot;
    if (k & kKindGeneric) return Family::k2D;
    return Family::kNone;
}

Family family_of(const ViewerObject* o) { return o ? family_of(o->kind) : Family::kNone; }

// Separates the two MS kinds, which share one record class. A 1D object shows shown_header and has
// points and a trace; a 2D one shows header and gets null from those accessors.
bool is_ms_1d(const ViewerObject* o) { return family_of(o) == Family::kMs && (o->kind & kKindMs1D); }

// 1D kinds that carry peaks (histograms do not).
bool is_1d_peak_kind(const ViewerObject* o) {
    return family_of(o) == Family::k1D && (object_plain_kind(o->kind) & kKindHistogram) == 0;
}

bool is_3d_or_4d(const ViewerObject* o) {
    const Family f = family_of(o);
    return f == Family::k3D || f == Family::k4D;
}

// The bound is the fixed slot array, not data_set_count. An index past the count is therefore
// allowed and normally finds an empty slot, which reads as null.
DataSet* raw(ViewerObject* o, int i) {
    if (o == nullptr || i < 0 || i >= kMaxDataSets) return nullptr;
    return o->data_sets[i].record.get();
}
const DataSet* raw(const ViewerObject* o, int i) {
    if (o == nullptr || i < 0 || i >= kMaxDataSets) return nullptr;
    return o->data_sets[i].record.get();
}

// Yields null for a null object, a bad index, an empty slot and a record of another class alike,
// so callers need a single test. The 4D cases ask for DataSet3D, the same as the 3D ones.
template <class T>
T* as(ViewerObject* o, int i) {
    return dynamic_cast<T*>(raw(o, i));
}
template <class T>
const T* as(const ViewerObject* o, int i) {
    return dynamic_cast<const T*>(raw(o, i));
}

// The peak block of the peak kinds.
PeakBlock* peak_block(ViewerObject* o, int i) {
    if (o == nullptr) return nullptr;
    // The family picks the cast, and the 1D family needs the extra kind test because histograms
    // share DataSet1D and would otherwise expose its peak block. Peak lists, undo lists, counts
    // and thresholds all pass through here, so a kind refused here has none of them.
    switch (family_of(o)) {
        case Family::k1D:
            if (!is_1d_peak_kind(o)) return nullptr;
            if (auto* d = as<DataSet1D>(o, i)) return &d->peaks;
            return nullptr;
        case Family::k2D:
            if (auto* d = as<DataSet2D>(o, i)) return &d->peaks;
            return nullptr;
        case Family::k3D:
        case Family::k4D:
            if (auto* d = as<DataSet3D>(o, i)) return &d->peaks;
            return nullptr;
        case Family::kMs:
            if (auto* d = as<DataSetMS>(o, i)) return &d->peaks;
            return nullptr;
        default:
            return nullptr;
    }
}
// Casting const away is harmless here because the lookup only reads and the result is const again.
const PeakBlock* peak_block(const ViewerObject* o, int i) { return peak_block(const_cast<ViewerObject*>(o), i); }

// The three owned texts of 1D, 2D, 3D, 4D, MS and plot data sets.
struct Texts {
    std::string* info = nullptr;
    std::string* info_2 = nullptr;
    std::string* description = nullptr;
};

template <class T>
Texts texts_of(T* d) {
    return d ? Texts{&d->info, &d->info_2, &d->description} : Texts{};
}

// Families without texts, and records that fail the cast, give three null pointers. Callers test
// the one pointer they need instead of testing the family.
Texts texts(ViewerObject* o, int i) {
    switch (family_of(o)) {
        case Family::k1D: return texts_of(as<DataSet1D>(o, i));
        case Family::k2D: return texts_of(as<DataSet2D>(o, i));
        case Family::k3D:
        case Family::k4D: return texts_of(as<DataSet3D>(o, i));
        case Family::kMs: return texts_of(as<DataSetMS>(o, i));
        case Family::kPlot: return texts_of(as<StatPlotData>(o, i));
        default: return {};
    }
}

// Treats an empty text like a missing one, so the readers give null for both. The matching _ref
// functions return the string itself and can tell the two apart.
const char* text_or_null(const std::string* s) { return (s && !s->empty()) ? s->c_str() : nullptr; }

// A 3D/4D record's current plane when it is a real plane (0, 1, 2), else -1.
int real_plane(const DataSet3D* d) {
    // Guards the plane arrays against being indexed with a value that means the cube display or no
    // plane. With current_plane 2 the answer is 2, with 3 or -1 it is -1.
    if (d == nullptr) return -1;
    return (d->current_plane >= 0 && d->current_plane <= 2) ? d->current_plane : -1;
}

// Assigning a fresh slot destroys the record it held and puts each field back to its default,
// which stops an old colour, origin or rectangle from reaching the next data set.
void clear_slot(DataSetSlot& slot) { slot = DataSetSlot{}; }

// Index of an object in the list, -1 when it is not there.
int index_of(const ViewerState* state, const ViewerObject* o) {
    if (state == nullptr || o == nullptr) return -1;
    for (int i = 0; i < state->object_count; ++i)
        if (state->objects[i].get() == o) return i;
    return -1;
}

// Clears the link of the parent that shows this list object attached.
void detach_from_parent(ViewerState* state, ViewerObject* o) {
    if (state == nullptr || o == nullptr) return;
    for (int i = 0; i < state->object_count; ++i) {
        ViewerObject* p = state->objects[i].get();
        // A link backed by attached_owned is skipped: there the parent owns the object and it is
        // not a list entry. For a list object the link is a plain pointer and would dangle once
        // the object is freed.
        if (p != nullptr && p != o && p->attached == o && p->attached_owned.get() != o) p->attached = nullptr;
    }
}

// Releases the object of list entry idx (results saved), keeping the entry
// (null) in place. The current object is cleared when it was this one.
void release_entry(ViewerState* state, int idx) {
    // The entry stays as a null and object_count is unchanged, so callers can release while
    // looping by index and close the gaps afterwards. Code that walks the list in between has to
    // accept null entries.
    std::unique_ptr<ViewerObject>& e = state->objects[idx];
    if (!e) return;
    if (state->current == e.get()) state->current = nullptr;
    detach_from_parent(state, e.get());
    release_object(&e);
}

// Removes list entry idx (already released) and closes the gap; the current
// index follows its object.
void remove_entry(ViewerState* state, int idx) {
    // Objects and show flags move together, since a flag belongs to the object at the same index.
    // Removing entry 1 of 4 moves entries 2 and 3 to 1 and 2, and slot 3 is cleared.
    for (int i = idx; i + 1 < state->object_count; ++i) {
        state->objects[i] = std::move(state->objects[i + 1]);
        state->show_flags[i] = state->show_flags[i + 1];
    }
    state->object_count -= 1;
    state->objects[state->object_count].reset();
    state->show_flags[state->object_count] = 0;
    // Searching by pointer is right whether the current object sat before or after the gap. It
    // gives -1 when the current object was released or is not in the list.
    state->current_index = index_of(state, state->current);
}

// Mode 0, and every mode that falls back to a new object.
ViewerObject* append_new(ViewerState* state, ObjectKind kind) {
    // Fails when the list is full or the record cannot be made. new_object tells the caller
    // whether an object was added to the list, so it is set on both outcomes.
    ViewerObject* o = append_object(state, kind);
    if (o == nullptr) {
        state->new_object = 0;
        return nullptr;
    }
    // Linking comes before selecting, so the object already has its colour link and display modes
    // when select_object lets the open panels look at it.
    link_object(state, o);
    const int last = state->object_count - 1;
    select_object(state, last);
    state->show_flags[last] = 1;
    state->new_object = 1;
    return o;
}

// Replaces list entry idx by a new object of the kind (the old object is
// released first). When the new one cannot be made the entry is removed and
// a new object is appended as in mode 0.
ViewerObject* replace_entry(ViewerState* state, int idx, ObjectKind kind) {
    // The old object goes first, which also clears the current pointer if it pointed there;
    // select_object below sets it again. The entry index and its show flag survive, so the
    // replacement keeps its place and visibility.
    release_entry(state, idx);
    std::unique_ptr<ViewerObject> fresh = new_object(kind);
    if (!fresh) {
        remove_entry(state, idx);
        return append_new(state, kind);
    }
    ViewerObject* o = fresh.get();
    state->objects[idx] = std::move(fresh);
    link_object(state, o);
    select_object(state, idx);
    return o;
}

// Attaches a new object of the kind to the current object (modes 5 and 6).
ViewerObject* attach_new(ViewerState* state, ViewerObject* parent, ObjectKind kind) {
    // The parent must have no attached object at this point, because the assignment below would
    // destroy an owned one without saving its results. Both calling modes make sure of that. The
    // parent stays the current object, as nothing is selected here.
    std::unique_ptr<ViewerObject> fresh = new_object(kind);
    if (!fresh) return nullptr;
    ViewerObject* o = fresh.get();
    parent->attached_owned = std::move(fresh);
    parent->attached = o;
    link_object(state, o);
    o->attached_marker = kAttachedMarker;
    // Starts with the parent's rectangles, so the object has a valid size until it is placed.
    o->rect = parent->rect;
    o->data_sets[0].rect = parent->data_sets[0].rect;
    return o;
}

}  // namespace

// --- root and state -------------------------------------------------------------------------

// The hyphenated run the state shows is its own.
ViewerState::~ViewerState() {
    // Passes the address of the pointer so the release can clear it. Without an installed release
    // nothing is freed.
    if (g_hyphenation_release) g_hyphenation_release(&hyphenation);
}

void clear_viewer_root() {
    g_root.shell = nullptr;
    g_root.state.reset();
}

ViewerRoot* get_viewer_root() { return &g_root; }

ViewerState* shell_viewer_state(ShellRecord* shell) {
    // client_data is untyped, so the cast is right only for shells whose client_data was set to a
    // ViewerState.
    return shell ? static_cast<ViewerState*>(shell->client_data) : nullptr;
}

std::unique_ptr<ViewerState> new_viewer_state() {
    try {
        return std::make_unique<ViewerState>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void free_viewer_state(std::unique_ptr<ViewerState>* state) {
    // Objects go before the state because their colour_link points into state->colours. Freeing
    // them through the list also deletes their pixmaps, which are held as plain numbers.
    if (state == nullptr || !*state) return;
    // Objects left behind are freed with the state; their results were saved
    // by whoever freed the list (exit frees all objects first).
    free_all_objects(state->get());
    state->reset();
}

DataSetMSView data_set_ms_view(DataSetMS* ms) {
    if (ms == nullptr) return {};
    return DataSetMSView{&ms->header, &ms->shown_header, &ms->scans};
}

// --- data sets -------------------------------------------------------------------------------

std::unique_ptr<DataSet> new_data_set(ObjectKind kind) {
    // Running out of memory is turned into null, the same answer as a kind without a family, so
    // callers have one failure to handle and no exception leaves this function.
    try {
        switch (family_of(kind)) {
            case Family::k1D: return std::make_unique<DataSet1D>();
            case Family::k2D: return std::make_unique<DataSet2D>();
            case Family::k3D: return std::make_unique<DataSet3D>();
            case Family::k4D: return std::make_unique<DataSet4D>();
            case Family::kMs: return std::make_unique<DataSetMS>();
            case Family::kPlot: return std::make_unique<StatPlotData>();
            case Family::kMolecule: {
                if (!g_molecule_owner.make) return nullptr;
                // The view is put in an owning pointer before the record is allocated. If
                // make_unique then throws, the view is released while the exception unwinds
                // instead of being lost.
                MolManagerPtr view(g_molecule_owner.make());
                if (!view) return nullptr;
                auto d = std::make_unique<DataSetMolecule>();
                d->molecule = std::move(view);
                return d;
            }
            case Family::kNone: return nullptr;
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return nullptr;
}

void free_data_set(std::unique_ptr<DataSet>* record, ObjectKind kind) {
    // The kind must be that of the owning object, since it selects the extra clean-up. With a
    // different kind the cast fails, that clean-up is skipped and the record is still destroyed.
    if (record == nullptr || !*record) return;
    DataSet* d = record->get();
    switch (family_of(kind)) {
        case Family::k1D:
            if (auto* r = dynamic_cast<DataSet1D*>(d)) {
                // These three go through their own release functions before the record itself is
                // destroyed.
                free_multiplet_list(&r->multiplets, static_cast<int>(r->multiplets.size()));
                trace_free(&r->trace);
                free_fit_records(&r->fits);
            }
            break;
        case Family::kMs:
            if (auto* r = dynamic_cast<DataSetMS*>(d)) trace_free(&r->trace);
            break;
        default:
            // Everything else the records own goes with them.
            break;
    }
    record->reset();
}

// --- objects -----------------------------------------------------------------------------------

std::unique_ptr<ViewerObject> new_object(ObjectKind kind) {
    // The record is made first, so an unsupported kind costs no object. A successful result always
    // has one data set in slot 0 and a count of 1.
    std::unique_ptr<DataSet> first = new_data_set(kind);
    if (!first) return nullptr;
    std::unique_ptr<ViewerObject> o;
    try {
        o = std::make_unique<ViewerObject>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    o->kind = kind;
    o->data_sets[0].record = std::move(first);
    o->data_set_count = 1;
    return o;
}

void free_attached_object(ViewerObject* object) {
    if (object == nullptr) return;
    // An owned object goes through release_object, so its results are saved too, even when the
    // parent is being freed by free_object alone. An attached object kept in the list loses just
    // this link.
    if (object->attached_owned) release_object(&object->attached_owned);
    object->attached = nullptr;
}

void free_object(std::unique_ptr<ViewerObject>* object) {
    if (object == nullptr || !*object) return;
    ViewerObject* o = object->get();
    // Frees without saving results; release_object is the variant that saves first. The second
    // bound keeps the loop inside the slot array whatever the count says.
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i) free_data_set(&o->data_sets[i].record, o->kind);
    o->data_set_count = 0;
    // Zero and negative numbers mean that no pixmap was stored.
    for (int id : {o->bgr_spec, o->bgr_ppl, o->attached_pixmap})
        if (id > 0) gr_pixmap_delete(id);
    o->match_run.reset();
    free_command_history(&o->history);
    o->heap_block.reset();
    // An attached object this one owns goes with it; one the list holds
    // stays there.
    free_attached_object(o);
    object->reset();
}

void release_object(std::unique_ptr<ViewerObject>* object) {
    if (object == nullptr || !*object) return;
    // Must run before free_object, while the data sets and their results still exist.
    model_remove_data_sets(object->get(), kAllObjects);
    free_object(object);
}

ViewerObject* append_object(ViewerState* state, ObjectKind kind) {
    // At the limit nothing is allocated. Otherwise the count grows only after the object is
    // stored, so a failure leaves the list unchanged.
    if (state == nullptr || state->object_count >= kMaxObjects || state->object_count < 0) return nullptr;
    std::unique_ptr<ViewerObject> o = new_object(kind);
    if (!o) return nullptr;
    ViewerObject* p = o.get();
    state->objects[state->object_count] = std::move(o);
    state->object_count += 1;
    return p;
}

// The kind should belong to the object's own family. Accessors choose their cast from
// object->kind, so a record of another class would be stored but answer null to them.
DataSet* add_data_set(ViewerObject* object, ObjectKind kind) {
    if (object == nullptr || object->data_set_count >= kMaxDataSets || object->data_set_count < 0) return nullptr;
    std::unique_ptr<DataSet> d = new_data_set(kind);
    if (!d) return nullptr;
    DataSet* p = d.get();
    DataSetSlot& slot = object->data_sets[object->data_set_count];
    // remove_last_data_set resets just a few fields of the slot it empties, so the leftovers are
    // wiped here before the slot is used again.
    clear_slot(slot);
    slot.record = std::move(d);
    object->data_set_count += 1;
    return p;
}

void link_object(ViewerState* state, ViewerObject* object) {
    if (state == nullptr || object == nullptr) return;
    object->axes_mode = state->display.axes_mode;
    object->data_sets[0].legend_mode = state->display.file_names;
    // Every linked object points at the same colour record inside the state. The state must
    // therefore outlive its objects and stay at one address.
    object->colour_link = &state->colours;
}

ViewerObject* object_at_index(ViewerState* state, int index, int direct) {
    if (state == nullptr || index < 0 || index >= state->object_count) return nullptr;
    ViewerObject* o = state->objects[index].get();
    // With direct 0, an attached object standing in the list is answered by its parent, so a
    // command acts on the pair. The object itself is returned when direct is set or no parent is
    // found.
    if (!direct && o != nullptr && o->attached_marker != 0) {
        if (ViewerObject* parent = parent_of_attached(state, o)) return parent;
    }
    return o;
}

// Does not save results, and it leaves an object with no data set when the last one goes. Callers
// must refill such an object or remove it.
void remove_last_data_set(ViewerObject* object) {
    if (object == nullptr || object->data_set_count <= 0) return;
    const int last = object->data_set_count - 1;
    DataSetSlot& slot = object->data_sets[last];
    free_data_set(&slot.record, object->kind);
    slot.display_values[0] = 0.0;
    slot.display_values[1] = 0.0;
    slot.peaks_changed = 0;
    object->data_set_count = last;
}

// On success the new record is the last data set of the returned object, and callers find it at
// data_set_count - 1. Null means refused or failed, except in the removing mode, which returns
// null on success as well.
ViewerObject* object_for_input_mode(ViewerState* state, ObjectKind kind) {
    if (state == nullptr || kind <= 0) return nullptr;
    const int ci = state->current_index;
    // The index can be -1 or stale after removals, so range and entry are both checked before any
    // mode uses it.
    const bool has_current = ci >= 0 && ci < state->object_count && state->objects[ci];
    switch (state->input_mode) {
        case kInputNew:
            return append_new(state, kind);
        case kInputReplaceCurrent: {
            if (!has_current) return append_new(state, kind);
            // For an attached list object this finds its parent, so the parent is the one
            // replaced. Should that parent not be in the list, the current entry is used instead.
            const int idx = index_of(state, object_at_index(state, ci, 0));
            return replace_entry(state, idx >= 0 ? idx : ci, kind);
        }
        case kInputAddSameKind: {
            // Kinds are compared in full, flag bit included. A different kind starts a new object
            // rather than mixing records of two kinds in one.
            if (!has_current || state->objects[ci]->kind != kind) return append_new(state, kind);
            ViewerObject* o = state->objects[ci].get();
            return add_data_set(o, kind) ? o : nullptr;
        }
        case kInputReplaceLast: {
            ViewerObject* o = has_current ? state->objects[ci].get() : nullptr;
            if (o == nullptr || o->kind != kind) {
                o = nullptr;
                // Searches from the end, so the newest object of the kind is used when the current
                // one does not match.
                for (int i = state->object_count - 1; i >= 0; --i)
                    if (state->objects[i] && state->objects[i]->kind == kind) {
                        o = state->objects[i].get();
                        break;
                    }
            }
            if (o == nullptr) return append_new(state, kind);
            // Runs while the last record still exists. The record is then removed and a new one
            // takes its slot, so the earlier data sets and the object's place in the list are
            // untouched.
            model_remove_data_sets(o, 2);
            remove_last_data_set(o);
            return add_data_set(o, kind) ? o : nullptr;
        }
        case kInputReplaceAll:
            return nullptr;
        case kInputAttach: {
            // Refuses rather than replaces when something is already attached; replacing is the
            // job of the next mode.
            if (state->object_count <= 0 || state->current == nullptr) return nullptr;
            if (state->current->attached != nullptr) return nullptr;
            return attach_new(state, state->current, kind);
        }
        case kInputReplaceAttached: {
            if (state->object_count <= 0 || state->current == nullptr) return nullptr;
            ViewerObject* parent = state->current;
            // This mode needs something to replace, so a current object without an attached one is
            // refused.
            if (parent->attached == nullptr) return nullptr;
            if (parent->attached_owned) {
                free_attached_object(parent);
            } else {
                // The attached object sits in the list: release its entry.
                const int idx = index_of(state, parent->attached);
                // Removing the list entry may shift the parent to a lower index. The parent
                // pointer stays valid because only the owning pointers move, and remove_entry
                // looks up the current index again.
                parent->attached = nullptr;
                if (idx >= 0) {
                    release_entry(state, idx);
                    remove_entry(state, idx);
                }
            }
            return attach_new(state, parent, kind);
        }
        case kInputReplaceLastOfKind:
        case kInputReplaceNthOfKind: {
            // Both modes share one search from the end of the list. With kinds A, B, A, A and n =
            // 2 for kind A, entry 3 counts as 1 and entry 2 as 2, so entry 2 is replaced. Attached
            // objects are not counted, and too few matches append a new object.
            const int n = state->input_mode == kInputReplaceLastOfKind ? 1 : state->display.input_n;
            if (n <= 0) return append_new(state, kind);
            int found = 0;
            for (int i = state->object_count - 1; i >= 0; --i) {
                const ViewerObject* o = state->objects[i].get();
                if (o == nullptr || o->attached_marker != 0 || o->kind != kind) continue;
                if (++found == n) return replace_entry(state, i, kind);
            }
            return append_new(state, kind);
        }
        case kInputRemoveLast: {
            if (!has_current) return nullptr;
            ViewerObject* o = state->objects[ci].get();
            model_remove_data_sets(o, 2);
            remove_last_data_set(o);
            // An object without data sets may not stay in the list, so it is removed together with
            // the links to it.
            if (o->data_set_count == 0) {
                if (state->current == o) state->current = nullptr;
                detach_from_parent(state, o);
                free_object(&state->objects[ci]);
                remove_entry(state, ci);
                // The object that followed moves into the freed index and is selected. Taking
                // entry 1 of 4 selects the new entry 1; taking entry 3 leaves three objects, and
                // min(3, 2) selects entry 2.
                if (state->current == nullptr) {
                    if (state->object_count > 0)
                        select_object(state, std::min(ci, state->object_count - 1));
                    else
                        state->current_index = -1;
                }
            }
            return nullptr;
        }
        default:
            return nullptr;
    }
}

// Filters and compacts the list in one pass. Each entry is moved out, stripped of the matching
// data sets and put back at the next free index, so a surviving object keeps its order and its
// show flag.
void remove_data_sets_by_origin(ViewerState* state, int origin) {
    if (state == nullptr) return;
    int kept = 0;
    int new_current = -1;
    for (int k = 0; k < state->object_count; ++k) {
        std::unique_ptr<ViewerObject> entry = std::move(state->objects[k]);
        const int show = state->show_flags[k];
        state->show_flags[k] = 0;
        if (!entry) continue;
        ViewerObject* o = entry.get();
        // Running downwards keeps the indices still to be tested valid, since closing a gap moves
        // just the data sets above it.
        for (int i = o->data_set_count - 1; i >= 0; --i) {
            if (o->data_sets[i].origin != origin) continue;
            // Results have to be written before the record is freed. That is why free_object is
            // enough further down when the object ends up empty.
            save_data_set_results(o, i);
            free_data_set(&o->data_sets[i].record, o->kind);
            // Every field of the later data sets moves with them.
            for (int j = i; j + 1 < o->data_set_count; ++j) o->data_sets[j] = std::move(o->data_sets[j + 1]);
            o->data_set_count -= 1;
            // After the shift the former last slot still holds copies of the plain fields, so it
            // is reset.
            clear_slot(o->data_sets[o->data_set_count]);
        }
        if (o->data_set_count > 0) {
            if (o == state->current) new_current = kept;
            state->objects[kept] = std::move(entry);
            state->show_flags[kept] = show;
            ++kept;
        } else {
            if (o == state->current) state->current = nullptr;
            // object_count still has its old value here. The scan therefore reaches both the
            // entries already put back and those not yet visited, and skips the nulls between
            // them.
            detach_from_parent(state, o);
            free_object(&entry);
        }
    }
    state->object_count = kept;
    // A surviving current object keeps its role and gets its new index. If it was removed, the
    // last remaining object is selected.
    if (state->current != nullptr) {
        state->current_index = new_current;
    } else if (kept > 0) {
        select_object(state, kept - 1);
    } else {
        state->current_index = 0;
    }
}

void keep_objects_of_kinds(ViewerState* state, ObjectKind mask) {
    if (state == nullptr) return;
    // An object stays when it shares at least one bit with the mask. Entries are released first
    // and the gaps closed in a second pass, so the loop index keeps matching the list.
    for (int i = 0; i < state->object_count; ++i) {
        const ViewerObject* o = state->objects[i].get();
        if (o != nullptr && (o->kind & mask) == 0) release_entry(state, i);
    }
    int kept = 0;
    for (int i = 0; i < state->object_count; ++i) {
        if (!state->objects[i]) continue;
        if (kept != i) {
            state->objects[kept] = std::move(state->objects[i]);
            state->show_flags[kept] = state->show_flags[i];
        }
        ++kept;
    }
    for (int i = kept; i < state->object_count; ++i) state->show_flags[i] = 0;
    state->object_count = kept;
    // When the current object was released this gives -1. No other object is chosen here, unlike
    // in remove_data_sets_by_origin.
    state->current_index = index_of(state, state->current);
}

void free_all_objects(ViewerState* state) {
    if (state == nullptr) return;
    for (int i = 0; i < state->object_count; ++i) release_entry(state, i);
    // Covers the whole array, not just the counted part, so no show flag is left behind for a
    // later object at that index.
    for (int i = 0; i < kMaxObjects; ++i) {
        state->objects[i].reset();
        state->show_flags[i] = 0;
    }
    state->object_count = 0;
    state->current = nullptr;
    state->current_index = -1;
}

// --- data-set accessors ------------------------------------------------------------------------

SpectrumHeader* object_data_header(ViewerObject* o, int i) {
    switch (family_of(o)) {
        case Family::k1D:
            if (auto* d = as<DataSet1D>(o, i)) return &d->header;
            return nullptr;
        case Family::k2D:
            if (auto* d = as<DataSet2D>(o, i)) return &d->header;
            return nullptr;
        case Family::kMs:
            // An MS record keeps two headers. Callers get the one that matches what is displayed:
            // shown_header for a 1D object and header for a 2D one.
            if (auto* d = as<DataSetMS>(o, i)) return is_ms_1d(o) ? &d->shown_header : &d->header;
            return nullptr;
        case Family::kPlot:
            if (auto* d = as<StatPlotData>(o, i)) return &d->header;
            return nullptr;
        case Family::k3D:
        case Family::k4D:
            if (auto* d = as<DataSet3D>(o, i)) {
                const int p = real_plane(d);
                // Follows the current plane, so the same call can return a different header after
                // set_current_plane. Outside planes 0 to 2 the cube's own header is used.
                return p >= 0 ? &d->plane_headers[p] : &d->cube_header;
            }
            return nullptr;
        default:
            return nullptr;
    }
}

Region* object_data_region(ViewerObject* o, int i) {
    switch (family_of(o)) {
        case Family::k1D:
            if (auto* d = as<DataSet1D>(o, i)) return &d->region;
            return nullptr;
        case Family::k2D:
            if (auto* d = as<DataSet2D>(o, i)) return &d->region;
            return nullptr;
        case Family::kMs:
            if (auto* d = as<DataSetMS>(o, i)) return &d->region;
            return nullptr;
        case Family::kPlot:
            if (auto* d = as<StatPlotData>(o, i)) return &d->region;
            return nullptr;
        case Family::k3D:
        case Family::k4D:
            if (auto* d = as<DataSet3D>(o, i)) {
                const int p = real_plane(d);
                // The cube display has no region of its own, although it does have a header.
                // Callers must expect null here for a 3D object whose header was found.
                return p >= 0 ? &d->plane_regions[p] : nullptr;
            }
            return nullptr;
        default:
            return nullptr;
    }
}

int32_t* object_data_field(ViewerObject* o, int i) {
    switch (family_of(o)) {
        case Family::k1D:
            // Histograms use DataSet1D too but are refused here, which is why new_derived_object
            // tests the pointer before writing through it.
            if (!is_1d_peak_kind(o)) return nullptr;
            if (auto* d = as<DataSet1D>(o, i)) return &d->source_index;
            return nullptr;
        case Family::k2D:
            if (auto* d = as<DataSet2D>(o, i)) return &d->source_index;
            return nullptr;
        case Family::k3D:
        case Family::k4D:
            if (auto* d = as<DataSet3D>(o, i)) return &d->source_index;
            return nullptr;
        case Family::kMs:
            if (auto* d = as<DataSetMS>(o, i)) return &d->source_index;
            return nullptr;
        default:
            return nullptr;
    }
}

int32_t* object_data_points(ViewerObject* o, int i) {
    switch (family_of(o)) {
        case Family::k1D:
            if (auto* d = as<DataSet1D>(o, i)) return d->points.data();
            return nullptr;
        case Family::k2D:
            if (auto* d = as<DataSet2D>(o, i)) return d->display_block.data();
            // For 2D data this is the display block, not the matrix. object_data_point_count
            // answers 0 for it, so its size must come from elsewhere.
            return nullptr;
        case Family::kMs:
            if (!is_ms_1d(o)) return nullptr;
            if (auto* d = as<DataSetMS>(o, i)) return d->points.data();
            return nullptr;
        default:
            return nullptr;
    }
}

int object_data_point_count(const ViewerObject* o, int i) {
    if (family_of(o) == Family::k1D) {
        if (const auto* d = as<DataSet1D>(o, i)) return static_cast<int>(d->points.size());
    } else if (family_of(o) == Family::kMs && is_ms_1d(o)) {
        if (const auto* d = as<DataSetMS>(o, i)) return static_cast<int>(d->points.size());
    }
    return 0;
}

TraceView* object_1d_data(ViewerObject* o, int i) {
    if (family_of(o) == Family::k1D) {
        if (auto* d = as<DataSet1D>(o, i)) return &d->trace;
    } else if (is_ms_1d(o)) {
        if (auto* d = as<DataSetMS>(o, i)) return &d->trace;
    }
    return nullptr;
}

GrRect* object_data_rect(ViewerObject* o, int i) {
    if (o == nullptr || i < 0 || i >= kMaxDataSets) return nullptr;
    return &o->data_sets[i].rect;
}

bool object_data_geometry(ViewerObject* o, int i, DataSetGeometry* g) {
    // The header is stored even when the function goes on to fail, while region and rectangle are
    // written just when all parts exist. A cube display has no region and so fails.
    g->header = object_data_header(o, i);
    const Region* r = object_data_region(o, i);
    const GrRect* rect = object_data_rect(o, i);
    if (g->header == nullptr || r == nullptr || rect == nullptr || rect->w <= 0 || rect->h <= 0) return false;
    g->region = *r;
    g->rect = *rect;
    window_scale_factors(&g->region, &g->rect, &g->fx, &g->fy);
    // A zero factor could not be used to convert between pixels and data, so it counts as no
    // geometry.
    return g->fx != 0.0f && g->fy != 0.0f;
}

int data_set_origin(const ViewerObject* o, int i) {
    if (o == nullptr || i < 0 || i >= kMaxDataSets) return 0;
    return o->data_sets[i].origin;
}

const char* data_set_name(ViewerObject* o, int i) {
    // Molecules have no spectrum header, so their name comes from the molecule owner. For other
    // kinds the result points into the header and lasts only as long as the data set; an empty
    // path reads as null.
    if (family_of(o) == Family::kMolecule) {
        auto* d = as<DataSetMolecule>(o, i);
        return (d && g_molecule_owner.name) ? g_molecule_owner.name(d->molecule.get()) : nullptr;
    }
    const SpectrumHeader* h = object_data_header(o, i);
    return (h != nullptr && h->path[0] != '\0') ? h->path : nullptr;
}

char* data_set_label(ViewerObject* o, int i) {
    switch (family_of(o)) {
        case Family::k1D:
            if (auto* d = as<DataSet1D>(o, i)) return d->label;
            return nullptr;
        case Family::k2D:
            if (auto* d = as<DataSet2D>(o, i)) return d->label;
            return nullptr;
        case Family::k3D:
        case Family::k4D:
            if (auto* d = as<DataSet3D>(o, i)) return d->label;
            return nullptr;
        case Family::kMs:
            if (auto* d = as<DataSetMS>(o, i)) return d->label;
            return nullptr;
        case Family::kPlot:
            if (auto* d = as<StatPlotData>(o, i)) return d->label;
            return nullptr;
        case Family::kMolecule:
            if (auto* d = as<DataSetMolecule>(o, i)) return d->label;
            return nullptr;
        default:
            return nullptr;
    }
}

char* attached_molecule_name(ViewerObject* o, int i) {
    switch (family_of(o)) {
        case Family::k1D:
            if (auto* d = as<DataSet1D>(o, i)) return d->molecule_name;
            return nullptr;
        case Family::k2D:
            if (auto* d = as<DataSet2D>(o, i)) return d->molecule_name;
            return nullptr;
        case Family::kMs:
            if (auto* d = as<DataSetMS>(o, i)) return d->molecule_name;
            return nullptr;
        case Family::kMolecule:
            if (auto* d = as<DataSetMolecule>(o, i)) return d->molecule_name;
            return nullptr;
        default:
            return nullptr;
    }
}

const char* data_set_info(ViewerObject* o, int i) { return text_or_null(texts(o, i).info); }
const char* data_set_info_2(ViewerObject* o, int i) { return text_or_null(texts(o, i).info_2); }
const char* data_set_description(ViewerObject* o, int i) { return text_or_null(texts(o, i).description); }
// Refers to the same string that data_set_info reads. Writing through it changes both answers.
std::string* data_set_origin_text_ref(ViewerObject* o, int i) { return texts(o, i).info; }
std::string* data_set_info_2_ref(ViewerObject* o, int i) { return texts(o, i).info_2; }
std::string* data_set_description_ref(ViewerObject* o, int i) { return texts(o, i).description; }

int set_data_set_info_2(ViewerObject* o, int i, const char* text) {
    std::string* s = texts(o, i).info_2;
    if (s == nullptr) return -1;
    if (text != nullptr)
        s->assign(text);
    else
        s->clear();
    return 0;
}

// The pointer goes straight into the vector. Setting the list or its count can move or free the
// records, so fetch it again after such a call.
PeakRecord* peak_list(ViewerObject* o, int i) {
    PeakBlock* b = peak_block(o, i);
    return (b && !b->peaks.empty()) ? b->peaks.data() : nullptr;
}

int set_peak_list(ViewerObject* o, int i, std::vector<PeakRecord> list) {
    PeakBlock* b = peak_block(o, i);
    if (b == nullptr) return -1;
    b->peaks = std::move(list);
    return 0;
}

PeakRecord* undo_peak_list(ViewerObject* o, int i) {
    PeakBlock* b = peak_block(o, i);
    return (b && !b->undo_peaks.empty()) ? b->undo_peaks.data() : nullptr;
}

int set_undo_peak_list(ViewerObject* o, int i, std::vector<PeakRecord> list) {
    PeakBlock* b = peak_block(o, i);
    if (b == nullptr) return -1;
    b->undo_peaks = std::move(list);
    return 0;
}

std::vector<PeakRecord>* peak_list_ref(ViewerObject* o, int i) {
    PeakBlock* b = peak_block(o, i);
    return b ? &b->peaks : nullptr;
}

int peak_count(const ViewerObject* o, int i) {
    const PeakBlock* b = peak_block(o, i);
    return b ? static_cast<int>(b->peaks.size()) : 0;
}

int set_peak_count(ViewerObject* o, int i, int count) {
    PeakBlock* b = peak_block(o, i);
    if (b == nullptr) return -1;
    // Growing adds fresh records at the end and shrinking drops the last ones. A negative count is
    // taken as 0; without that the conversion to size_t would ask for an enormous list.
    b->peaks.resize(static_cast<std::size_t>(std::max(count, 0)));
    return 0;
}

int undo_peak_count(const ViewerObject* o, int i) {
    const PeakBlock* b = peak_block(o, i);
    return b ? static_cast<int>(b->undo_peaks.size()) : 0;
}

int set_undo_peak_count(ViewerObject* o, int i, int count) {
    PeakBlock* b = peak_block(o, i);
    if (b == nullptr) return -1;
    b->undo_peaks.resize(static_cast<std::size_t>(std::max(count, 0)));
    return 0;
}

namespace {
DataSet1D* nmr_1d(ViewerObject* o, int i) {
    // Needs exactly the 1D NMR kind, flag bit aside. Chromatograms, histograms and 1D UV data
    // share the record class, but the multiplet functions treat them as having no multiplets.
    if (o == nullptr || object_plain_kind(o->kind) != kKind1D) return nullptr;
    return as<DataSet1D>(o, i);
}
const DataSet1D* nmr_1d(const ViewerObject* o, int i) { return nmr_1d(const_cast<ViewerObject*>(o), i); }
}  // namespace

Multiplet* multiplet_list(ViewerObject* o, int i) {
    DataSet1D* d = nmr_1d(o, i);
    return (d && !d->multiplets.empty()) ? d->multiplets.data() : nullptr;
}

int set_multiplet_list(ViewerObject* o, int i, std::vector<Multiplet> list) {
    DataSet1D* d = nmr_1d(o, i);
    if (d == nullptr) return -1;
    d->multiplets = std::move(list);
    return 0;
}

std::vector<Multiplet>* multiplet_list_ref(ViewerObject* o, int i) {
    DataSet1D* d = nmr_1d(o, i);
    return d ? &d->multiplets : nullptr;
}

int multiplet_count(const ViewerObject* o, int i) {
    const DataSet1D* d = nmr_1d(o, i);
    return d ? static_cast<int>(d->multiplets.size()) : 0;
}

int set_multiplet_count(ViewerObject* o, int i, int count) {
    DataSet1D* d = nmr_1d(o, i);
    if (d == nullptr) return -1;
    d->multiplets.resize(static_cast<std::size_t>(std::max(count, 0)));
    return 0;
}

FitRecord* data_set_fit_record(ViewerObject* o, int i) {
    if (o == nullptr) return nullptr;
    const int k = object_plain_kind(o->kind);
    // Wider than nmr_1d: 1D UV data can hold fits although it has no multiplets.
    if (k != kKind1D && k != kKindUv1D) return nullptr;
    auto* d = as<DataSet1D>(o, i);
    return d ? &d->fits : nullptr;
}

namespace {
int32_t* threshold_field(ViewerObject* o, int i) {
    // This check also proves that the casts below succeed, which is why their results are used
    // without a test. A family added to peak_block needs its own case here.
    if (peak_block(o, i) == nullptr) return nullptr;
    switch (family_of(o)) {
        case Family::k1D: return &as<DataSet1D>(o, i)->threshold;
        case Family::k2D: return &as<DataSet2D>(o, i)->threshold;
        case Family::k3D:
        case Family::k4D: return &as<DataSet3D>(o, i)->threshold;
        case Family::kMs: return &as<DataSetMS>(o, i)->threshold;
        default: return nullptr;
    }
}
}  // namespace

int data_set_threshold(const ViewerObject* o, int i) {
    const int32_t* t = threshold_field(const_cast<ViewerObject*>(o), i);
    // 0 is also the answer when the data set has no threshold, so a caller cannot tell the two
    // cases apart from the value.
    return t ? *t : 0;
}

int set_data_set_threshold(ViewerObject* o, int i, int threshold) {
    int32_t* t = threshold_field(o, i);
    if (t == nullptr) return -1;
    *t = threshold;
    return 0;
}

DataSetAuxRecord* data_set_aux_record(ViewerObject* o, int i) {
    if (family_of(o) != Family::k2D) return nullptr;
    auto* d = as<DataSet2D>(o, i);
    return d ? &d->aux : nullptr;
}

DataSetAxisBlock* data_set_axis_block(ViewerObject* o, int i) {
    switch (family_of(o)) {
        case Family::k2D:
            if (auto* d = as<DataSet2D>(o, i)) return &d->axes;
            return nullptr;
        case Family::k3D:
        case Family::k4D:
            if (auto* d = as<DataSet3D>(o, i)) return &d->axes;
            return nullptr;
        case Family::kMs:
            if (auto* d = as<DataSetMS>(o, i)) return &d->axes;
            return nullptr;
        case Family::kPlot:
            if (auto* d = as<StatPlotData>(o, i)) return &d->axes;
            return nullptr;
        default:
            return nullptr;
    }
}

PlotParams* stat_plot_axes(ViewerObject* o, int i) {
    switch (family_of(o)) {
        case Family::k2D:
            if (auto* d = as<DataSet2D>(o, i)) return &d->axis_record;
            return nullptr;
        case Family::k3D:
        case Family::k4D:
            if (auto* d = as<DataSet3D>(o, i)) return &d->axis_record;
            return nullptr;
        case Family::kMs:
            if (auto* d = as<DataSetMS>(o, i)) return &d->axis_record;
            return nullptr;
        case Family::kPlot:
            // A plot holds its axis record through an owning pointer that may be empty, while the
            // other families have it inside the data set. That is also why set_stat_plot_axes
            // accepts plots only.
            if (auto* d = as<StatPlotData>(o, i)) return d->axis_record.get();
            return nullptr;
        default:
            return nullptr;
    }
}

int set_stat_plot_axes(ViewerObject* o, int i, std::unique_ptr<PlotParams> axes) {
    if (family_of(o) != Family::kPlot) return -1;
    auto* d = as<StatPlotData>(o, i);
    if (d == nullptr) return -1;
    d->axis_record = std::move(axes);
    return 0;
}

namespace {
template <class T>
ContourLevels* levels_of(T* d, bool initial) {
    // Both level sets share one lookup, so the displayed and the initial levels exist for exactly
    // the same families.
    return d ? (initial ? &d->initial_levels : &d->levels) : nullptr;
}
ContourLevels* levels(ViewerObject* o, int i, bool initial) {
    switch (family_of(o)) {
        case Family::k2D: return levels_of(as<DataSet2D>(o, i), initial);
        case Family::k3D:
        case Family::k4D: return levels_of(as<DataSet3D>(o, i), initial);
        case Family::kMs: return levels_of(as<DataSetMS>(o, i), initial);
        default: return nullptr;
    }
}
}  // namespace

ContourLevels* object_contour_levels(ViewerObject* o, int i) { return levels(o, i, false); }
ContourLevels* initial_contour_levels(ViewerObject* o, int i) { return levels(o, i, true); }

DataSet3D* object_cube(ViewerObject* o, int i) { return is_3d_or_4d(o) ? as<DataSet3D>(o, i) : nullptr; }

int current_plane(const ViewerObject* o, int i) {
    if (!is_3d_or_4d(o)) return -1;
    const auto* d = as<DataSet3D>(o, i);
    return d ? d->current_plane : -1;
}

int set_current_plane(ViewerObject* o, int i, int plane) {
    DataSet3D* d = object_cube(o, i);
    if (d == nullptr) return -1;
    // The value is stored unchecked. Anything outside 0 to 2 makes the header accessor fall back
    // to the cube header and the region accessor return null.
    d->current_plane = plane;
    return 0;
}

int plane_index(const ViewerObject* o, int i) {
    if (family_of(o) != Family::k3D) return -1;
    const auto* d = as<DataSet3D>(o, i);
    const int p = real_plane(d);
    // -1 stands for no real plane as well as for a wrong kind or a missing record. The test on p
    // also covers a null record, because real_plane returns -1 for it.
    return p >= 0 ? d->plane_index[p] : -1;
}

float plane_position(const ViewerObject* o, int i) {
    if (o == nullptr || o->kind != kKind3D) return -1.0f;
    const auto* d = as<DataSet3D>(o, i);
    const int p = real_plane(d);
    return p >= 0 ? d->plane_position[p] : -1.0f;
}

namespace {
StatPlotData* plot(ViewerObject* o, int i) {
    if (family_of(o) != Family::kPlot) return nullptr;
    return as<StatPlotData>(o, i);
}
bool sub_kind_in(const ViewerObject* o, std::initializer_list<int> kinds) {
    return std::find(kinds.begin(), kinds.end(), o->sub_kind) != kinds.end();
}
StatPlotData* pc_plot(ViewerObject* o, int i) {
    StatPlotData* d = plot(o, i);
    // The sub kinds are the scores plot, scores overview, loadings plot and T/T-scores of
    // stat_plot_name. Other plots have the fields in their record but get null for all three.
    return (d && sub_kind_in(o, {2, 4, 8, 0x400000})) ? d : nullptr;
}
}  // namespace

int32_t* stat_plot_state(ViewerObject* o, int i) {
    StatPlotData* d = plot(o, i);
    return d ? d->display_state : nullptr;
}

std::vector<std::string>* stat_plot_labels(ViewerObject* o, int i) {
    StatPlotData* d = plot(o, i);
    return d ? &d->labels : nullptr;
}

int set_stat_plot_labels(ViewerObject* o, int i, std::vector<std::string> labels) {
    StatPlotData* d = plot(o, i);
    if (d == nullptr) return -1;
    d->labels = std::move(labels);
    return 0;
}

int stat_plot_point_count(const ViewerObject* o, int i) {
    const StatPlotData* d = plot(const_cast<ViewerObject*>(o), i);
    return d ? d->point_count : 0;
}

int set_stat_plot_point_count(ViewerObject* o, int i, int count) {
    if (o == nullptr || o->kind != kKindStatPlot) return -1;
    StatPlotData* d = plot(o, i);
    if (d == nullptr) return -1;
    d->point_count = count;
    return 0;
}

std::vector<float>* stat_plot_values(ViewerObject* o, int i) {
    StatPlotData* d = plot(o, i);
    return d ? &d->values : nullptr;
}

StatAxisLimit* stat_plot_axis_limits(ViewerObject* o, int i) {
    StatPlotData* d = plot(o, i);
    return d ? d->axis_limits : nullptr;
}

PointDisplay* stat_plot_record(ViewerObject* o, int i) {
    StatPlotData* d = plot(o, i);
    return d ? d->point_display.get() : nullptr;
}

int set_stat_plot_record(ViewerObject* o, int i, PointDisplayPtr display) {
    StatPlotData* d = plot(o, i);
    if (d == nullptr) return -1;
    d->point_display = std::move(display);
    return 0;
}

int32_t* stat_plot_pc_x(ViewerObject* o, int i) {
    StatPlotData* d = pc_plot(o, i);
    return d ? &d->pc_x : nullptr;
}
int32_t* stat_plot_pc_y(ViewerObject* o, int i) {
    StatPlotData* d = pc_plot(o, i);
    return d ? &d->pc_y : nullptr;
}
int32_t* stat_plot_pc_z(ViewerObject* o, int i) {
    StatPlotData* d = pc_plot(o, i);
    return d ? &d->pc_z : nullptr;
}

std::vector<float>* stat_plot_second_values(ViewerObject* o, int i) {
    StatPlotData* d = plot(o, i);
    // A different set from pc_plot: the scores overview (4) is left out, while the influence (16)
    // and Hotelling (32) plots are included.
    if (d == nullptr || !sub_kind_in(o, {2, 8, 16, 32, 0x400000})) return nullptr;
    return &d->second_values;
}

MoMolManager* object_molecule(ViewerObject* o, int i) {
    switch (family_of(o)) {
        case Family::kMolecule:
            if (auto* d = as<DataSetMolecule>(o, i)) return d->molecule.get();
            return nullptr;
        case Family::kPlot:
            if (auto* d = as<StatPlotData>(o, i))
                return d->point_display ? point_display_molecule(d->point_display.get()) : nullptr;
            return nullptr;
        default:
            return nullptr;
    }
}

int data_set_in_spectra_base(ViewerObject* o, int i) {
    const SpectrumHeader* h = object_data_header(o, i);
    return (h != nullptr && (h->file_flags & kFbFileCompressedOnly) != 0) ? 1 : 0;
}

// --- object fields -------------------------------------------------------------------------------

int first_current_data_set(const ViewerObject* o) {
    if (o == nullptr) return -1;
    // Several data sets may be marked current; the lowest index is the one returned. -1 means none
    // is marked.
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i)
        if (o->data_sets[i].current) return i;
    return -1;
}

int object_dimension_code(const ViewerObject* o) {
    if (o == nullptr) return 0;
    const int k = object_plain_kind(o->kind);
    switch (family_of(o)) {
        // The codes are single bits, so a 3D object gives 4 and a 4D one 8, and callers can
        // combine them in a mask. Molecules and unknown kinds give 0.
        case Family::k1D: return 1;
        case Family::k2D: return 2;
        case Family::k3D: return 4;
        case Family::k4D: return 8;
        case Family::kMs: return (k & kKindMs1D) ? 1 : 2;
        case Family::kPlot: return 2;
        default: return 0;
    }
}

namespace {
// Each name is padded with blanks to 15 characters, as are the non-empty names of kind_name. A new
// name should keep that width, and a buffer needs 16 bytes to hold it whole.
const char* stat_plot_name(int sub_kind) {
    switch (sub_kind) {
        case 1: return "expl. variance ";
        case 2: return "scores plot    ";
        case 4: return "scores overview";
        case 8: return "loadings plot  ";
        case 16: return "influence plot ";
        case 32: return "hotelling's t2 ";
        case 64: return "generic xy plot";
        case 0x400000: return "T/T-scores     ";
        case 0x800000: return "U/U-scores     ";
        case 0x1000000: return "T/U-scores     ";
        case 0x2000000: return "X-loadings     ";
        case 0x4000000: return "Y/Ystar plot   ";
        case 0x8000000: return "R2X plot       ";
        case 0x10000000: return "R2Y plot       ";
        case 0x20000000: return "DModX plot     ";
        case 0x40000000: return "DModY plot     ";
        default: return "generic plot   ";
    }
}

const char* kind_name(const ViewerObject* o) {
    // Tests the bits in the same order as family_of. The two must stay in step, or an object with
    // several bits set would be named after one kind and stored as another.
    const int k = object_plain_kind(o->kind);
    if (k & kKind1D) return "1D NMR         ";
    if (k & kKind2D) return "2D NMR         ";
    if (k & kKindHistogram) return "histogram      ";
    if (k & kKind3D) return "3D NMR         ";
    if (k & kKind4D) return "4D NMR         ";
    if (k & kKindMs1D) return "MS 1D data     ";
    if (k & kKindMs2D) return "MS 2D data     ";
    if (k & kKindUv1D) return "1D UV          ";
    if (k & kKindUv2D) return "2D UV          ";
    if (k & kKindChromatogram) return "chromatogram   ";
    if (k & kKindLoading) return "loading 1d plot";
    if (k & kKindMolecule) {
        const MoMolManager* m = object_molecule(const_cast<ViewerObject*>(o), 0);
        // Dimension 0 covers a missing molecule, a missing callback and an unknown dimension, and
        // gives the plain name. Any value other than 0 and 2 is shown as 3D.
        const int dimension = (m != nullptr && g_molecule_owner.dimension) ? g_molecule_owner.dimension(m) : 0;
        if (dimension == 0) return "molecule       ";
        return dimension == 2 ? "2D molecule    " : "3D molecule    ";
    }
    if (k & kKindStatPlot) return stat_plot_name(o->sub_kind);
    if (k & kKindGeneric) {
        const SpectrumHeader* h = object_data_header(const_cast<ViewerObject*>(o), 0);
        return (h != nullptr && (h->DataTypeCode & 0x1ffe) != 0) ? "Covariance     " : "Generic        ";
    }
    return "";
}
}  // namespace

void object_kind_name(const ViewerObject* o, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return;
    str_copy_n(out, o ? kind_name(o) : "", size);
}

int object_frame_color(const ViewerObject* o) { return (o && o->colour_link) ? o->colour_link->frame : 0; }

int object_draw_color(const ViewerObject* o) { return (o && o->colour_link) ? o->colour_link->draw : 0; }

void set_object_draw_color(ViewerObject* o, int colour) {
    // The link leads to the state's shared colour record, so setting the colour through one object
    // changes it for every object linked to that state.
    if (o && o->colour_link) o->colour_link->draw = colour;
}

void set_object_data_color(ViewerObject* o, int colour) {
    if (o && o->colour_link) o->colour_link->data = colour;
}

int data_set_color(const ViewerObject* o, int i) {
    if (o == nullptr || i < 0 || i >= kMaxDataSets) return 0;
    // A lone data set with nothing attached follows the shared data colour. With a second data set
    // or an attached object the slot's own colour is used, so that the parts can be told apart.
    if (o->data_set_count == 1 && o->attached == nullptr && o->colour_link != nullptr) return o->colour_link->data;
    return o->data_sets[i].colour;
}

void init_colour_record(ViewerState* state) {
    if (state == nullptr) return;
    const int fg = gr_foreground_colour();
    // On a black background the frame is light grey instead of the foreground colour. Objects see
    // the new values at once, because they read this record through their link.
    state->colours.frame = gr_background_mode() == kBackgroundBlack ? g_named_colours.light_grey : fg;
    state->colours.draw = fg;
    state->colours.data = fg;
    state->colours.text = fg;
}

// --- multiplets ---------------------------------------------------------------------------------

void free_multiplet(Multiplet* m) {
    if (m == nullptr) return;
    m->peak_index.clear();
    m->peak_index.shrink_to_fit();
    m->s.reset();
    m->coupling.clear();
    m->coupling.shrink_to_fit();
    m->intensity.clear();
    m->intensity.shrink_to_fit();
    // Multiplets nest, so the sub-multiplets are emptied first, to any depth. The multiplet itself
    // remains as an empty record that can be reused.
    for (Multiplet& c : m->sub) free_multiplet(&c);
    std::vector<Multiplet>().swap(m->sub);
}

void free_multiplet_list(std::vector<Multiplet>* list, int count) {
    // A count of zero or less leaves the list as it is.
    if (list == nullptr || count <= 0 || list->empty()) return;
    // The count limits just the explicit clearing; the swap below then empties the whole vector.
    // With 5 multiplets and a count of 2, two are cleared one by one and all five are gone
    // afterwards.
    const std::size_t n = std::min(static_cast<std::size_t>(count), list->size());
    for (std::size_t k = 0; k < n; ++k) free_multiplet(&(*list)[k]);
    std::vector<Multiplet>().swap(*list);
}

// --- derived objects -------------------------------------------------------------------------------

namespace {
std::size_t header_points(const SpectrumHeader& h, int axes) {
    std::size_t n = 1;
    // Multiplies the sizes of the first axes: 1024 and 512 give 1024 for one axis and 524288 for
    // two. A negative size counts as 0 and makes the product 0, so nothing is allocated.
    for (int a = 0; a < axes; ++a) n *= static_cast<std::size_t>(std::max(h.SI[a], 0));
    return n;
}

// Asks for an object of the kind under the given input mode; the state's
// mode is restored.
ViewerObject* object_under_mode(ViewerState* state, ObjectKind kind, int input_mode) {
    // Lets a caller choose a mode for one request without changing the user's setting. The saved
    // value is put back on failure too, since object_for_input_mode reports failure by returning
    // null.
    const int saved = state->input_mode;
    state->input_mode = input_mode;
    ViewerObject* o = object_for_input_mode(state, kind);
    state->input_mode = saved;
    return o;
}

// Takes the new last data set out again when its set-up fails.
void drop_new_data_set(ViewerState* state, ViewerObject* o) {
    remove_last_data_set(o);
    // Earlier data sets of the object are kept, and then the object stays where it is. Only an
    // object that this request left empty is removed.
    if (o->data_set_count == 0) {
        const int idx = index_of(state, o);
        if (state->current == o) state->current = nullptr;
        if (idx >= 0) {
            free_object(&state->objects[idx]);
            remove_entry(state, idx);
        } else {
            // An attached object: its parent owns it.
            for (int k = 0; k < state->object_count; ++k) {
                ViewerObject* p = state->objects[k].get();
                if (p && p->attached == o) {
                    // The link goes first, so that it never points to a freed object.
                    p->attached = nullptr;
                    if (p->attached_owned.get() == o) free_object(&p->attached_owned);
                }
            }
        }
    }
}
}  // namespace

// The header and the points are read after the input mode has done its work. They must not belong
// to an object or data set which that mode replaces, as it is freed by then.
ViewerObject* new_derived_1d_object(ShellRecord* shell, const SpectrumHeader* header, int input_mode,
                                    std::span<const int32_t> points, const char* name) {
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr) return nullptr;
    ViewerObject* o = object_under_mode(state, kKind1D, input_mode);
    if (o == nullptr) return nullptr;
    const int last = o->data_set_count - 1;
    auto* d = as<DataSet1D>(o, last);
    if (d == nullptr) return nullptr;
    if (header != nullptr) {
        d->header = *header;
    } else {
        // Without a header the preceding data set of the same object supplies it. A new object
        // with a single data set has none to copy, so the request is undone.
        const SpectrumHeader* previous = last > 0 ? object_data_header(o, last - 1) : nullptr;
        if (previous == nullptr) {
            drop_new_data_set(state, o);
            return nullptr;
        }
        d->header = *previous;
    }
    d->source_index = -1;
    str_copy_n(d->header.path, name, sizeof d->header.path);
    // Measured on the stored copy, so the length stays right when the name had to be cut to fit.
    d->header.path_length = static_cast<int32_t>(std::strlen(d->header.path));
    model_apply_display_options(state, o);
    try {
        // Sized from the header, not from the points passed in, and filled with zeros. With a size
        // of 1024 and 1000 points given, the last 24 stay zero; surplus points are dropped by the
        // copy below.
        d->points.assign(header_points(d->header, 1), 0);
    } catch (const std::bad_alloc&) {
        drop_new_data_set(state, o);
        return nullptr;
    }
    std::copy_n(points.begin(), std::min(points.size(), d->points.size()), d->points.begin());
    model_init_1d_trace(state, o, nullptr, nullptr);
    model_apply_ref_scale(shell, o, last);
    // Marks the data set as made in memory. has_derived_data_sets reports it by this value, and
    // remove_data_sets_by_origin can take such data sets out again.
    o->data_sets[last].origin = kOriginDerived;
    return o;
}

ViewerObject* new_derived_object(ShellRecord* shell, const SpectrumHeader* header, ObjectKind kind, int sub_kind,
                                 int input_mode, std::span<const int32_t> matrix, const char* name) {
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr || header == nullptr) return nullptr;
    ViewerObject* o = object_under_mode(state, kind, input_mode);
    if (o == nullptr) return nullptr;
    const int last = o->data_set_count - 1;
    SpectrumHeader* h = object_data_header(o, last);
    if (h == nullptr) return nullptr;
    *h = *header;
    o->sub_kind = sub_kind;
    // Plots and histograms have no source index, so the pointer can be null here.
    if (int32_t* source = object_data_field(o, last)) *source = -1;
    str_copy_n(h->path, name, sizeof h->path);
    h->path_length = static_cast<int32_t>(std::strlen(h->path));
    model_apply_display_options(state, o);
    if (!matrix.empty()) {
        // 2D records take the values as their matrix and MS records as their display block. Any
        // other family leaves the target null and the matrix is ignored.
        std::vector<int32_t>* target = nullptr;
        if (auto* d2 = as<DataSet2D>(o, last)) target = &d2->matrix;
        else if (auto* ms = as<DataSetMS>(o, last)) target = &ms->display_block;
        if (target != nullptr) {
            try {
                target->assign(header_points(*h, 2), 0);
            } catch (const std::bad_alloc&) {
                drop_new_data_set(state, o);
                return nullptr;
            }
            std::copy_n(matrix.begin(), std::min(matrix.size(), target->size()), target->begin());
        }
    }
    model_init_2d_display(state, o, nullptr, nullptr);
    o->data_sets[last].origin = kOriginDerived;
    return o;
}

// --- multiplet write-back mark -----------------------------------------------------------

int mark_multiplets_changed(ViewerObject* o, int i) {
    DataSet1D* d = nmr_1d(o, i);
    if (d == nullptr) return -1;
    // Set by whoever edits the list: the setters and the _ref access do not raise this mark by
    // themselves.
    d->multiplets_changed = 1;
    return 0;
}

int multiplets_changed(const ViewerObject* o, int i) {
    const DataSet1D* d = nmr_1d(o, i);
    return (d != nullptr && d->multiplets_changed) ? 1 : 0;
}

// --- layout mark and display flags -----------------------------------------------------

void invalidate_layout(ViewerState* state) {
    if (state) {
        state->layout_valid = 0;
        state->layout_width = 0;
    }
}

IntegralDisplayFlags integral_display_flags(const ViewerObject* o, int i) {
    if (o == nullptr || i < 0 || i >= kMaxDataSets) return {};
    return o->data_sets[i].integral_flags;
}

void set_integral_display_flags(ViewerObject* o, int i, IntegralDisplayFlags flags) {
    if (o == nullptr || i < 0 || i >= kMaxDataSets) return;
    o->data_sets[i].integral_flags = flags;
}

int object_index(ViewerState* s, const ViewerObject* o) {
    int k = -1;
    for (int j = 0; s != nullptr && j < s->object_count; ++j) {
        if (s->objects[j].get() == o) {
            k = j;
            break;
        }
    }
    // Meant for callers that know the object is in the list. A miss is reported on stdout and
    // still returns -1, whereas index_of is the silent variant.
    if (k < 0) {
        std::fputs("DEVELOPPERS: THIS MUST NEVER HAPPEN !\n", stdout);
        std::fflush(stdout);
    }
    return k;
}

namespace {

// --- short names ------------------------------------------------------------------------

bool name_separator(char c) { return c == '/' || c == '\\'; }

std::size_t last_name_separator(std::string_view p, std::size_t before) {
    // Looks strictly before the given position, so passing the last result back in steps to the
    // next separator on the left.
    for (std::size_t k = std::min(before, p.size()); k > 0; --k)
        if (name_separator(p[k - 1])) return k - 1;
    return std::string_view::npos;
}

std::string ms_data_short_name(std::string_view p) {
    const std::size_t s3 = last_name_separator(p, p.size());
    if (s3 == std::string_view::npos) return std::string(p);
    // A file named Analysis.* says nothing about the sample, so the two folders above it are used.
    // In "/lab/s1/Analysis.x" the separators are at 7, 4 and 0, and the name is "lab/s1".
    if (p.substr(s3 + 1).find("Analysis.") == std::string_view::npos) return std::string(p.substr(s3));
    const std::size_t s2 = last_name_separator(p, s3);
    // With a single separator there is just one folder above the file, and it is used alone.
    if (s2 == std::string_view::npos) return std::string(p.substr(0, s3));
    const std::size_t s1 = last_name_separator(p, s2);
    const std::size_t from = s1 == std::string_view::npos ? 0 : s1 + 1;
    return std::string(p.substr(from, s3 - from));
}

bool data_tree_or_base_name(std::string_view p) {
    // The marks are matched anywhere in the path, in these spellings only. A match merely makes
    // short_data_name try the tree name first.
    for (const char* mark : {"pdata", "PDATA", "Pdata", "/ref/", "/REF/", "\\ref\\", "\\REF\\"})
        if (p.find(mark) != std::string_view::npos) return true;
    return false;
}

}  // namespace

void short_data_name(const SpectrumHeader* h, const char* path, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return;
    // Emptied at once, so a null path leaves a valid empty string in the buffer.
    out[0] = '\0';
    if (path == nullptr) return;
    const std::string_view p(path);
    std::string name;
    if (h != nullptr && (h->DataTypeCode & 0x181000) != 0) {
        name = ms_data_short_name(p);
    } else {
        char tree[kVuvodPathSize] = {};
        // When the tree name cannot be formed, the path falls through to the plain rules: the part
        // after the last slash, else after the last backslash, else the first 80 characters.
        if (data_tree_or_base_name(p) && spectrum_short_name(path, tree) == 0 && tree[0] != '\0') {
            name = tree;
        } else if (const std::size_t slash = p.rfind('/'); slash != std::string_view::npos) {
            name = p.substr(slash + 1);
        } else if (const std::size_t back = p.rfind('\\'); back != std::string_view::npos) {
            name = p.substr(back + 1);
        } else {
            name = p.substr(0, 80);
        }
    }
    str_copy_n(out, name, size);
}

int make_data_set_label(ViewerObject* object, int index) {
    char* label = data_set_label(object, index);
    // -1 means the data set has no label field. A missing name or path returns 0 and leaves the
    // existing label untouched.
    if (label == nullptr) return -1;
    if ((object->kind & kKindMolecule) != 0) {
        const char* name = data_set_name(object, index);
        if (name == nullptr) return 0;
        const char* part = name;
        // Leaves part just behind the last separator of either type, or at the start when there is
        // none, so "a/b\c.mol" gives "c.mol".
        for (const char* p = name; *p; ++p)
            if (*p == '/' || *p == '\\') part = p + 1;
        str_copy_n(label, part, kDataSetLabelSize);
        return 0;
    }
    SpectrumHeader* h = object_data_header(object, index);
    if (h == nullptr || h->path[0] == '\0') return 0;
    // MS data sets are shown without their companion suffix. The header keeps
    // it: the LC-MS region reader reads the companion file by that path.
    std::string path(h->path, strnlen(h->path, sizeof h->path));
    // Works on a local copy, so "/d/run.2rr" is labelled from "/d/run" while the header still
    // holds the full path. The size test keeps the subtraction from wrapping on short paths.
    if ((object->kind & kKindsMs) != 0 && path.size() >= 4 && path.compare(path.size() - 4, 4, ".2rr") == 0)
        path.resize(path.size() - 4);
    short_data_name(h, path.c_str(), label, kDataSetLabelSize);
    return 0;
}

void reset_ref_scale(ViewerState* state) {
    if (state == nullptr) return;
    RefScaleState& rs = state->ref_scale;
    // Both references and the set mark are cleared together, so no old reference remains once
    // reference_set says there is none.
    rs.class_1d = RefScaleReference{};
    rs.class_2d = RefScaleReference{};
    rs.reference_set = 0;
}
