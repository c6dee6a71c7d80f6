/*
 * Connects viewer commands with the list of loaded objects. A command starts by setting its mask
 * on the viewer state and ends by restoring the mask saved before it; in between it checks that
 * the current object, its attached object or its parent fits the kinds it accepts. Lookups walk
 * the same list by kind, path, screen point or link compatibility, and selection keeps the current
 * index and pointer in step. Results of a data set go back to disk through a table of writers that
 * is registered from outside. The rest derives display values from the current object, such as
 * overlay alignment, scrollbar settings, molecule files and legend heights.
 */
#include "viewer/model/Viewer_manager.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "data/io_ms.h"
#include "display/multi_window.h"
#include "display/plot_common.h"
#include "toolkit/CommonShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/model_owners.h"
#include "viewer/model/model_window.h"

namespace {

constexpr const char kInteractiveText[] =
    "Attention\nAn interactive command is already used by you\n(check short help text in title area of the "
    "viewer)\nplease terminate it first\n\nIf VEXA seems to hang execute\nConfig/User interface/Reset Interface";
constexpr const char kBusyText[] = "Attention\na command or calculation is in progress, \nit must first terminate";

// Masks saved by begin_command, innermost last. A saved mask with bit 4
// stays when it is restored, as the single saved value did.
std::vector<int>& saved_masks() {
    // One stack serves all shells, although the mask itself belongs to a viewer state. Begin and
    // end calls must therefore nest strictly, also when they come from different shells.
    static std::vector<int> saved;
    return saved;
}

// A shell without a state of its own, or a null shell, works on the state of the root viewer. The
// result can still be null, so callers test it.
ViewerState* manager_state_of(ShellRecord* shell) {
    if (ViewerState* s = shell_viewer_state(shell)) return s;
    return get_viewer_root()->state.get();
}

ShellRecord* manager_shell_or_root(ShellRecord* shell) { return shell ? shell : get_viewer_root()->shell; }

// Without the flag bits a kind can be compared with ==; a test of the raw value would miss objects
// that carry a flag.
int masked(int kind) { return kind & ~kKindFlag; }

// Kind of an object for linking windows: 3D objects count as 2D while they
// show a plane.
int link_kind(ViewerObject* o) {
    // Only the first data set of a 3D object decides. A missing cube counts as showing no plane,
    // so the object then links as 3D.
    const int k = masked(o->kind);
    if ((k & kKind3D) == 0) return k;
    const DataSet3D* cube = object_cube(o, 0);
    return cube_plane_shown(cube) ? kKind2D : kKind3D;
}

// The mask must match a case exactly, bits are not tested one by one: 2 and 4 have their own
// texts, and their union 6 has a third. An unlisted combination gives null, and the caller falls
// back to a general text.
const char* kind_text(int mask) {
    switch (mask) {
        case 2: return "This command can only be applied to 1D NMR data";
        case 4: return "This command can only be applied to 2D NMR data";
        case 6: return "This command can only be applied to 1D or 2D NMR data";
        case 8: return "This command can only be applied to 3D NMR data";
        case 32: return "This command can only be applied to 1D UV data";
        case 64: return "This command can only be applied to 2D UV data";
        case 96: return "This command can only be applied to UV data";
        case 1024: return "This command can only be applied to chromatograms";
        case 2048: return "This command can only be applied to 1D MS data";
        case 3362: return "This command can only be applied to 1D data";
        case 4096: return "This command can only be applied to 2D MS data";
        case 4804: return "This command can only be applied to 2D data";
        case 6144: return "This command can only be applied to MS data";
        case 15486: return "This command can only be applied to spectra";
        default: return nullptr;
    }
}

// The plane rule for a 3D object that fits the kind mask: the object, or
// null after the rule's message.
ViewerObject* check_plane_rule(ViewerObject* o, int rule) {
    // Planes are numbered 0 to 2; the cube display and "no plane" have values of their own. The
    // plane of data set 0 stands for the whole object.
    const int plane = current_plane(o, 0);
    const bool is_plane = plane >= 0 && plane <= 2;
    if (rule == kPlaneRuleNo3D) {
        msg_info("command not available for 3D spectra");
        return nullptr;
    }
    if (rule == kPlaneRuleAny) return o;
    if (rule == kPlaneRulePlanes) {
        if (is_plane || plane == kPlaneNone) return o;
        msg_info("Command can only be applied to 2D planes\nof 3D spectra");
        return nullptr;
    }
    if (rule == kPlaneRuleCube) {
        if (plane == kPlaneCube) return o;
        msg_info("Command can only be applied to\n3D displays of 3D spectra");
        return nullptr;
    }
    // The single rules were handled by the equality tests above, so this bit test catches the
    // combination of both. Moved further up, it would also swallow the single rules and let the
    // wrong display through.
    if (rule & (kPlaneRulePlanes | kPlaneRuleCube)) {
        if (is_plane || plane == kPlaneCube || plane == kPlaneNone) return o;
        msg_info("Command can either be applied to 3D displays\nor 2D planes of 3D spectra");
        return nullptr;
    }
    // A rule with neither of the two bits sets no restriction.
    return o;
}

// Both edges belong to the rectangle: x = 5 with w = 10 accepts 5 to 15. Of two rectangles sharing
// an edge, both contain a point on it.
bool contains(const GrRect& r, int x, int y) { return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h; }

// Path with a trailing "2rr" companion suffix taken off.
std::string stripped(const char* path) {
    // The suffix is cut in place, so the work is done on a copy. The size includes the terminating
    // zero, which the copy needs to be a valid string.
    std::vector<char> buffer(std::strlen(path) + 1);
    std::memcpy(buffer.data(), path, buffer.size());
    strip_companion_suffix(buffer.data(), "2rr");
    return std::string(buffer.data());
}

}  // namespace

// --- command state ------------------------------------------------------------------------

int begin_command(ShellRecord* shell, int new_mask, int allowed_mask) {
    ViewerState* state = manager_state_of(shell);
    if (state == nullptr) return 0;
    const int m = state->command_state;
    // An idle state accepts any command. Otherwise one common bit of the running mask and
    // allowed_mask is enough to nest, and an allowed_mask of 0 refuses nesting altogether.
    if (m == 0 || (allowed_mask != 0 && (allowed_mask & m) != 0)) {
        if ((m & (kCommandInteractive | kCommandInteractive2)) == 0) model_clear_start_hint_once();
        // The old mask is saved even when it is 0, so that each successful start has an entry for
        // its end_command to restore. A refused start saves nothing and must not be followed by
        // end_command.
        saved_masks().push_back(m);
        state->command_state = new_mask;
        // Interactive commands lock the shell input; other masks leave it as it is.
        if (new_mask & (kCommandInteractive | kCommandInteractive2)) ShellInputDisable(manager_shell_or_root(shell));
        return 1;
    }
    msg_info((m & (kCommandInteractive | kCommandInteractive2)) ? kInteractiveText : kBusyText);
    return 0;
}

// Call it once for each begin_command that returned 1. With nothing saved it sets the state to
// idle and enables the input.
void end_command(ShellRecord* shell) {
    ViewerState* state = manager_state_of(shell);
    std::vector<int>& saved = saved_masks();
    const int restored = saved.empty() ? 0 : saved.back();
    if (state != nullptr) state->command_state = restored;
    // When the command returned to has this bit, the shell input is not enabled again and the
    // saved entry remains, so another end_command restores the same mask.
    if ((restored & kCommandInteractive2) == 0) {
        ShellInputEnable(manager_shell_or_root(shell));
        if (!saved.empty()) saved.pop_back();
    }
}

// Goes straight to idle from whatever nesting depth. It drops the whole stack, so commands still
// running must not call end_command expecting their outer mask back.
void reset_command(ShellRecord* shell) {
    if (ViewerState* state = manager_state_of(shell)) state->command_state = 0;
    ShellInputEnable(manager_shell_or_root(shell));
    saved_masks().clear();
}

// --- current object -----------------------------------------------------------------------

ViewerObject* current_molecule_object(ViewerObject* object) {
    if (object == nullptr) {
        msg_info("First load a molecule (e.g. see 'File')");
        return nullptr;
    }
    // The object itself comes first, then the one attached to it. Each failure has already shown
    // its message when null is returned, so callers just stop.
    if (object->kind & kKindMolecule) return object;
    if (object->attached != nullptr && (object->attached->kind & kKindMolecule)) return object->attached;
    msg_info("This command can only be applied to molecules");
    return nullptr;
}

ViewerObject* check_current_object(ViewerState* state, ViewerObject* object, int kind_mask, int plane_rule,
                                   const char* message) {
    // Kind 0 stands for "nothing loaded" and covers a null object, a null state and an empty list.
    // Below, a kind other than 0 therefore also proves that object and state are not null.
    const int kind = (object != nullptr && state != nullptr && state->object_count > 0) ? object->kind : 0;
    // One common bit is enough to fit. Only a 3D object goes on to the plane rule, which may still
    // refuse it with its own message.
    if (kind & kind_mask) {
        if ((kind & kKind3D) == 0) return object;
        return check_plane_rule(object, plane_rule);
    }
    // A mask that includes molecules ends here: the molecule lookup gives its own messages, so the
    // caller's message is not used and the parent is not tried.
    if (kind_mask & kKindMolecule) return current_molecule_object(kind != 0 ? object : nullptr);
    if (kind != 0) {
        // The object does not fit, but a partner may: first the one attached to it, then the one
        // it is attached to. The plane rule is not applied to a partner.
        if (object->attached != nullptr && (object->attached->kind & kind_mask)) return object->attached;
        if (object->attached_marker != 0) {
            ViewerObject* parent = parent_of_attached(state, object);
            if (parent != nullptr && (parent->kind & kind_mask)) return parent;
        }
    }
    const char* text = kind_text(kind_mask);
    // The caller's message wins over the text for the mask, and that over the general one. With
    // nothing loaded, the mask's text is extended by the request to load an object.
    if (kind != 0) {
        msg_info(message ? message : text ? text : "Command is not available for this type of object");
    } else if (message != nullptr) {
        msg_info(message);
    } else if (text != nullptr) {
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, "%s\nPlease load an object first", text);
        msg_info(buffer);
    } else {
        msg_info("First load an object (e.g. see 'File')");
    }
    return nullptr;
}

// --- queries ----------------------------------------------------------------------------------

ViewerObject* first_object_of_kind(ViewerState* state, int kind_mask) {
    // The first match in list order is returned, whether it is visible or not; attached objects in
    // the list count as well.
    if (state == nullptr) return nullptr;
    for (int i = 0; i < state->object_count; ++i) {
        ViewerObject* o = state->objects[i].get();
        if (o != nullptr && (o->kind & kind_mask)) return o;
    }
    return nullptr;
}

ViewerObject* find_object_by_data_path(ViewerState* state, const char* path) {
    if (state == nullptr || path == nullptr) return nullptr;
    // MS objects are compared with the "2rr" suffix removed on both sides and by path_equal, so
    // either form of the name finds them. For other kinds the stored name must equal the given
    // path character by character.
    const std::string wanted = stripped(path);
    for (int k = 0; k < state->object_count; ++k) {
        ViewerObject* o = state->objects[k].get();
        if (o == nullptr) continue;
        const bool ms = (o->kind & kKindsMs) != 0;
        for (int i = 0; i < o->data_set_count; ++i) {
            const char* name = data_set_name(o, i);
            if (name == nullptr) continue;
            if (ms ? path_equal(stripped(name).c_str(), wanted.c_str()) == 1 : std::strcmp(name, path) == 0)
                return o;
        }
    }
    return nullptr;
}

ViewerObject* find_or_load_object(ShellRecord* shell, const char* path) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    ViewerState* state = manager_state_of(shell);
    if (state == nullptr) return nullptr;
    // A data set that is already loaded is returned as it is, without reading the file again.
    if (ViewerObject* o = find_object_by_data_path(state, path)) return o;
    // The count tells whether the load added something: going from 3 to 4 objects returns the
    // current one, staying at 3 returns null instead of the object that was current before.
    const int before = state->object_count;
    const int saved_mode = state->input_mode;
    state->input_mode = kInputNew;
    // The loader takes mutable names, so it gets a copy and the caller's path stays untouched.
    std::string name(path);
    char* names[1] = {name.data()};
    model_load_objects(names, 1, nullptr, 0, 0, 0, 0, 1, manager_shell_or_root(shell), nullptr, nullptr);
    state->input_mode = saved_mode;
    // Only an object the load appended is the loaded one.
    return state->object_count > before ? state->current : nullptr;
}

ViewerObject* object_at_point(ViewerState* state, int attached_too, int x, int y) {
    if (state == nullptr) return nullptr;
    for (int i = 0; i < state->object_count; ++i) {
        ViewerObject* o = state->objects[i].get();
        // Attached objects are skipped as list entries and reached through their parent below, so
        // the point must lie in the parent's rectangle too. Where objects overlap, the first in
        // the list wins.
        if (o == nullptr || !o->visible || o->attached_marker != 0 || !contains(o->rect, x, y)) continue;
        if (attached_too && o->attached != nullptr && contains(o->attached->rect, x, y)) return o->attached;
        return o;
    }
    return nullptr;
}

// The marker only says that the object is attached, not to which one, so the parent is found by
// searching the list for the pointer.
ViewerObject* parent_of_attached(ViewerState* state, const ViewerObject* object) {
    if (state == nullptr || object == nullptr || object->attached_marker == 0) return nullptr;
    for (int i = 0; i < state->object_count; ++i) {
        ViewerObject* o = state->objects[i].get();
        if (o != nullptr && o->attached == object) return o;
    }
    return nullptr;
}

int kinds_compatible(int kind_a, int kind_b, int molecules_allowed) {
    // Two kinds fit when both have a bit in the same class; the bits need not be equal. Kinds 2
    // and 4 meet in 0x2206. The relation does not carry over: 0x20 fits 0x40 through 0x60 and 0x40
    // fits 0x400 through 0x1640, yet 0x20 and 0x400 share no class.
    static constexpr int kClasses[] = {0x2206, 0x1A00, 0x1640, 0x100, 0x60};
    for (int c : kClasses)
        if ((kind_a & c) && (kind_b & c)) return 1;
    // Molecules link to kinds of the first class only, in either order of the arguments.
    if (molecules_allowed) {
        if ((kind_a & kKindMolecule) && (kind_b & 0x2206)) return 1;
        if ((kind_b & kKindMolecule) && (kind_a & 0x2206)) return 1;
    }
    return 0;
}

int cube_plane_shown(const DataSet3D* cube) {
    if (cube == nullptr) return 0;
    return (cube->current_plane != kPlaneCube && cube->current_plane != kPlaneNone) ? 1 : 0;
}

int data_set_view_info(ViewerState* state, int* current_position, int kind, std::span<SpectrumHeader*> headers,
                       std::span<Region*> regions, std::span<GrRect> rects, std::span<MoMolManager*> molecules,
                       std::span<int32_t> switches, std::span<int32_t> pixmaps) {
    if (state == nullptr) return 0;
    const bool with_molecules = !molecules.empty();
    const bool with_pixmaps = !pixmaps.empty();
    int reference = kind;
    // For a 3D request the display of the current object decides: while it shows a plane, 2D
    // objects are collected, otherwise 3D ones.
    if ((masked(kind) & kKind3D) && state->current != nullptr) reference = link_kind(state->current);
    // The shortest array limits the number of entries, so the index n is valid in all of them.
    std::size_t capacity = std::min({headers.size(), regions.size(), rects.size(), switches.size()});
    if (with_molecules) capacity = std::min(capacity, molecules.size());
    if (with_pixmaps) capacity = std::min(capacity, pixmaps.size() - 1);  // room for the -1
    std::size_t n = 0;
    for (int k = 0; k < state->object_count && n < capacity; ++k) {
        ViewerObject* o = state->objects[k].get();
        if (o == nullptr || !o->visible) continue;
        const bool is_current = o == state->current;
        // The current object is taken even when its kind does not fit the request; only the others
        // must be compatible.
        if (!is_current && kinds_compatible(reference, link_kind(o), with_molecules ? 1 : 0) != 1) continue;
        const int first = first_current_data_set(o);
        if (first < 0) break;
        // Written only when the current object gets an entry. Callers should preset it to tell
        // that case apart.
        if (is_current && current_position != nullptr) *current_position = static_cast<int>(n);
        switches[n] = 1;
        if (with_pixmaps) pixmaps[n] = o->shown_pixmap;
        rects[n] = o->data_sets[first].rect;
        headers[n] = object_data_header(o, first);
        regions[n] = object_data_region(o, first);
        if (with_molecules) {
            molecules[n] = nullptr;
            if (masked(o->kind) & kKindMolecule) {
                MoMolManager* m = object_molecule(o, first);
                molecules[n] = m;
                // Molecules are listed with their switch off, unlike spectra. An attached one is
                // also placed into its object's rectangle here, so this query changes the
                // molecule.
                switches[n] = 0;
                if (o->attached_marker != 0) molecule_set_placement(m, &o->rect, -1);
            }
        }
        ++n;
    }
    // The list ends with -1, which is why one element was kept free above: three objects fill
    // pixmaps[0] to [2] and the mark goes to [3].
    if (with_pixmaps) pixmaps[n] = -1;
    return static_cast<int>(n);
}

void visible_data_set_names(ViewerObject* object, std::span<const char*> names, std::span<char> buffer,
                            int* count) {
    int n = 0;
    if (object != nullptr && !names.empty()) {
        const std::size_t slots = buffer.size() / kNameSlotSize;
        for (int i = 0; i < object->data_set_count; ++i) {
            if (!object->data_sets[i].visible) continue;
            const SpectrumHeader* h = object_data_header(object, i);
            if (h == nullptr) continue;
            // One element of names is kept for the closing null, so four elements hold at most
            // three names. The buffer needs a full slot for each name.
            if (static_cast<std::size_t>(n) + 1 >= names.size() || static_cast<std::size_t>(n) >= slots) break;
            char* slot = buffer.data() + static_cast<std::size_t>(n) * kNameSlotSize;
            std::snprintf(slot, kNameSlotSize, "%s", h->path);
            // The names point into the caller's buffer and are valid only as long as it is. A path
            // longer than a slot is cut.
            names[static_cast<std::size_t>(n)] = slot;
            ++n;
        }
        names[static_cast<std::size_t>(n)] = nullptr;
    }
    if (count != nullptr) *count = n;
}

void release_unused_pixmaps(ShellRecord* shell) {
    ViewerState* state = manager_state_of(shell);
    std::vector<int32_t> keep;
    if (state != nullptr)
        for (int i = 0; i < state->object_count; ++i) {
            const ViewerObject* o = state->objects[i].get();
            // Only pixmaps of visible objects are kept; the pixmap of a hidden object is freed
            // below unless a visible one shows the same slot.
            if (o != nullptr && o->visible && o->shown_pixmap >= 0) keep.push_back(o->shown_pixmap);
        }
    // Slot 0 is never freed here, the loop starts at 1.
    for (int slot = 1; slot < kPixmapSlots; ++slot)
        if (gr_pixmap_used(slot) && std::find(keep.begin(), keep.end(), slot) == keep.end()) gr_pixmap_free(slot);
    // The list handed on must end with -1, also when no object is visible.
    keep.push_back(-1);
    gr_backing_store_compose(keep.data());
}

void attention_1d_2d_nmr_only() { msg_info("Attention !\nWorks only on 1D or 2D NMR spectra"); }

void attention_nmr_only() { msg_info("Attention !\nWorks only on NMR data"); }

// --- selection ----------------------------------------------------------------------------------

void select_object(ViewerState* state, int k) {
    // A bad index or an empty slot leaves the selection as it was. Index and pointer must change
    // together, since other code reads either of them.
    if (state == nullptr || k < 0 || k >= state->object_count || !state->objects[k]) return;
    state->current_index = k;
    state->current = state->objects[k].get();
    model_mark_panel_items_of_current_object(state);
}

void select_object_ptr(ViewerState* state, ViewerObject* object) {
    if (state == nullptr || object == nullptr) return;
    for (int k = 0; k < state->object_count; ++k)
        if (state->objects[k].get() == object) {
            select_object(state, k);
            return;
        }
}

// --- write-back --------------------------------------------------------------------------------

namespace {

// Each writer is tested before its call, so an unset one just drops its step and the rest of the
// write-back still runs.
WriteBackWriters g_write_back_writers;

// The display's 16 current contour levels into the header's stored levels.
void store_contour_levels(ViewerObject* o, int i) {
    SpectrumHeader* h = object_data_header(o, i);
    const ContourLevels* levels = object_contour_levels(o, i);
    if (h == nullptr || levels == nullptr) return;
    // Word 0 is not a level of this list: words[1] goes to display_ints[0] and words[16] to
    // display_ints[15].
    for (int k = 0; k < 16; ++k) h->display_ints[k] = levels->words[k + 1];
}

void close_file(ViewerObject* o, int i, int second) {
    if (g_write_back_writers.close_data_file) g_write_back_writers.close_data_file(o, i, second);
}
void store_peaks_if_changed(ViewerObject* o, int i) {
    if (o->data_sets[i].peaks_changed && g_write_back_writers.store_peak_list)
        g_write_back_writers.store_peak_list(o, i);
}
void write_header(SpectrumHeader* h) {
    if (h != nullptr && g_write_back_writers.fb_write) g_write_back_writers.fb_write(h);
}

// 1D NMR: peaks, multiplets, integral areas and the parameter block.
void write_back_1d_nmr(ViewerObject* o, int i) {
    // A record of another type, or none, gives null here and nothing is written.
    auto* d = dynamic_cast<DataSet1D*>(o->data_sets[i].record.get());
    if (d == nullptr) return;
    close_file(o, i, 0);
    store_peaks_if_changed(o, i);
    if (d->multiplets_changed) {
        if (g_write_back_writers.write_multiplets)
            g_write_back_writers.write_multiplets(&d->header, multiplet_count(o, i),
                                                  d->multiplets.data());
        d->multiplets_changed = 0;
    }
    // Areas have no change flag and go out each time, unlike peaks and multiplets. The parameter
    // block comes last, as the steps before have left it.
    if (g_write_back_writers.write_int_areas) g_write_back_writers.write_int_areas(o, i);
    write_header(&d->header);
}

// 3D: the cube's levels and parameter block, then its plane buffers with
// the shared mark buffer, and the cube state (its open data file, the cube
// picture and the submatrix cache).
void write_back_3d(ViewerObject* o, int i) {
    DataSet3D* cube = object_cube(o, i);
    if (cube == nullptr) return;
    close_file(o, i, 0);
    // The levels must be in the header before it is written, or the file would keep the old ones.
    for (int k = 0; k < 16; ++k) cube->cube_header.display_ints[k] = cube->levels.words[k + 1];
    store_peaks_if_changed(o, i);
    write_header(&cube->cube_header);
    // Must stay last: the steps above still use the cube that is released here.
    model_release_3d_data_set(o, i);
}

// MS 1D and LC-MS: the scan arrays and the intensity array.
void release_ms_buffers(ViewerObject* o, int i) {
    auto* ms = dynamic_cast<DataSetMS*>(o->data_sets[i].record.get());
    if (ms == nullptr) return;
    ms_free_buffers(&ms->scans);
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<int32_t>().swap(ms->points);
    ms->trace.data = nullptr;
    ms->trace.loaded = 0;
}

}  // namespace

// Returns -1 for a null object or an index out of range. A 0 does not prove that anything was
// written: kinds without a branch and derived data sets end with 0 too.
int save_data_set_results(ViewerObject* o, int i) {
    if (o == nullptr || i < 0 || i >= o->data_set_count || i >= kMaxDataSets) return -1;
    o->data_sets[i].rect = GrRect{};
    // Derived data sets are temporary objects in memory, so the 1D and 2D branches leave the files
    // alone for them.
    const bool derived = o->data_sets[i].origin == kOriginDerived;
    const int kind = masked(o->kind);
    if (kind == kKind1D) {
        if (!derived) write_back_1d_nmr(o, i);
    } else if (kind == kKind2D || kind == kKindUv2D || kind == kKindGeneric) {
        if (!derived) {
            close_file(o, i, 0);
            store_contour_levels(o, i);
            store_peaks_if_changed(o, i);
            write_header(object_data_header(o, i));
        }
    } else if (kind == kKind3D || kind == kKind4D) {
        write_back_3d(o, i);
    } else if (kind == kKindUv1D || kind == kKindChromatogram || kind == kKindLoading) {
        close_file(o, i, 0);
    } else if (kind == kKindMs1D || kind == kKindMs2D) {
        close_file(o, i, 0);
        if (kind == kKindMs1D) close_file(o, i, 1);
        if (kind == kKindMs2D) {
            store_contour_levels(o, i);
            write_header(object_data_header(o, i));
        }
        // Comes after the header was written and applies to both MS kinds, which must load their
        // buffers again before the next use.
        release_ms_buffers(o, i);
    }
    return 0;
}

// Replaces the whole table and returns the previous one, so that a caller can put it back later.
WriteBackWriters write_back_register(const WriteBackWriters& table) {
    WriteBackWriters before = g_write_back_writers;
    g_write_back_writers = table;
    return before;
}
WriteBackWriters write_back_registered() { return g_write_back_writers; }

// --- scrollbars and overlay alignment ----------------------------------------------

void align_overlay_data_sets(ViewerObject* object) {
    if (object == nullptr || object->data_set_count < 2) return;
    int ref = first_current_data_set(object);
    // Without a current data set the first one serves as the reference the others are aligned to.
    if (ref < 0) ref = 0;
    const SpectrumHeader* a = object_data_header(object, ref);
    const Region* ra = object_data_region(object, ref);
    if (a == nullptr || ra == nullptr) return;
    const bool one_d = (masked(object->kind) & kKinds1D) != 0;
    const int n = std::min(object->data_set_count, kMaxDataSets);
    for (int j = 0; j < n; ++j) {
        if (j == ref) continue;
        const SpectrumHeader* b = object_data_header(object, j);
        Region* rb = object_data_region(object, j);
        if (b == nullptr || rb == nullptr) continue;
        DataSetSlot& d = object->data_sets[j];
        const int r = window_align_region(a, b, ra, rb, &object->data_sets[ref].rect, &d.rect, 0);
        // Other results leave the mark as it was.
        if (r == 0) d.aligned = 0;
        else if (r == 1) d.aligned = 1;
        // A 1D region of fewer than four columns counts as not aligned, whatever the call
        // returned: columns 10 to 12 differ by 2 and fail, 10 to 13 pass.
        if (one_d && rb->last_col - rb->first_col < 3) d.aligned = 0;
    }
}

// Returns 0 when the bar does not apply, with the outputs untouched. An attached object is
// replaced by its parent, whose region the bars then show.
int scrollbar_setting(ViewerState* state, int bar, int* position, int* page, int* range) {
    if (state == nullptr || state->object_count < 1 || state->current == nullptr) return 0;
    ViewerObject* o = state->current;
    if (o->attached_marker != 0)
        if (ViewerObject* parent = parent_of_attached(state, o)) o = parent;
    const int i = first_current_data_set(o);
    if (i < 0) return 0;
    const int k = masked(o->kind);
    const SpectrumHeader* h = nullptr;
    const Region* reg = nullptr;
    bool two_d = (k & 0x5244) != 0;
    if (k & (kKind3D | kKind4D)) {
        DataSet3D* cube = object_cube(o, i);
        // A cube display has no window to scroll. With a plane shown, the header and region of
        // that plane are used and treated as 2D.
        if (cube == nullptr || !cube_plane_shown(cube)) return 0;
        const int p = cube->current_plane;
        if (p < 0 || p > 2) return 0;
        h = &cube->plane_headers[p];
        reg = &cube->plane_regions[p];
        two_d = true;
    } else {
        h = object_data_header(o, i);
        reg = object_data_region(o, i);
    }
    if (h == nullptr || reg == nullptr) return 0;
    const GrRect area{g_draw_geometry.inner_x, g_draw_geometry.inner_y, g_draw_geometry.inner_width,
                      g_draw_geometry.inner_height};
    int pos = 0, pg = 0, size = 0;
    if (bar == 0) {
        if (!two_d && (k & 0x2d22) == 0) return 0;
        // Columns run along SI[1] in 2D data, where SI[0] counts the rows; 1D data have their
        // points in SI[0].
        const int n = two_d ? h->SI[1] : h->SI[0];
        if (n < 1) return 0;
        const double w = area.w;
        size = area.w;
        // Page and position are in pixels of the drawing area. With a width of 500 and 1000
        // points, columns 200 to 399 give a page of 500 * 200 / 1000 = 100 and a position of 100.
        pg = static_cast<int>(w * (reg->last_col - reg->first_col + 1) / n);
        pos = static_cast<int>(w / n * reg->first_col);
    } else {
        if (!two_d) return 0;
        const int n = h->SI[0];
        if (n < 1) return 0;
        const double hh = area.h;
        size = area.h;
        pg = static_cast<int>(hh * (reg->last_row - reg->first_row + 1) / n);
        // Rows count upwards while the bar counts from the top, so the position comes from the
        // last row. With a height of 400 and 1000 rows, rows 100 to 299 give a page of 80 and a
        // position of 701 * 400 / 1000 = 280.
        pos = static_cast<int>(static_cast<double>(n - reg->last_row) * hh / n);
    }
    // Keeps the page inside the bar. Showing all of 1000 rows at a height of 2000 gives a position
    // of 2 and a page of 2000; the limit 2000 - 2000 sets the position to 0.
    pos = std::min(pos, size - pg);
    if (position) *position = pos;
    if (page) *page = pg;
    if (range) *range = size;
    return 1;
}

void update_hscrollbar(ShellRecord* shell) {
    int position = 0, page = 0, range = 0;
    // When there is no setting, the bar keeps its last one.
    if (scrollbar_setting(manager_state_of(shell), 0, &position, &page, &range))
        ScrollBarSet(manager_shell_or_root(shell), 0, position, page, 0, range);
}

void update_vscrollbar(ShellRecord* shell) {
    int position = 0, page = 0, range = 0;
    if (scrollbar_setting(manager_state_of(shell), 1, &position, &page, &range))
        ScrollBarSet(manager_shell_or_root(shell), 1, position, page, 0, range);
}

void msg_temporary_object() {
    msg_info("spectrum on screen is a temporary object\nin memory and the selected operation can not be performed.\n"
             "Hint: if save commands are offered during caclculation\nof these objects use them to store the data to disk.");
}

// Shows the message itself at the first derived data set found, so a caller that gets 1 has only
// to stop.
int has_derived_data_sets(ViewerObject* o) {
    if (o == nullptr) return 0;
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i)
        if (data_set_origin(o, i) == kOriginDerived) {
            msg_temporary_object();
            return 1;
        }
    return 0;
}

namespace {
int g_tool_id = 0;
}  // namespace

void set_tool_id(int id) { g_tool_id = id; }

int tool_id(void) { return g_tool_id; }

int selector_box_at(const ViewerObject* o, int x, int y) {
    // Object with a single data set offers no choice, so the answer is -1 there. Where boxes touch
    // or overlap, the lowest index wins.
    if (o == nullptr || o->data_set_count < 2) return -1;
    const int n = std::min(o->data_set_count, kMaxDataSets);
    for (int i = 0; i < n; ++i) {
        const GrRect& b = o->data_sets[i].selector_box;
        if (x >= b.x && x <= b.x + b.w && y >= b.y && y <= b.y + b.h) return i;
    }
    return -1;
}

PopupContext* last_pointer_position(ShellRecord* window) {
    ViewerState* s = shell_viewer_state(window);
    // The root state replaces only a null window; a window without a state gives null. The
    // returned pointer refers into the state and must not outlive it.
    if (s == nullptr && window == nullptr) s = get_viewer_root()->state.get();
    return s != nullptr ? &s->popup : nullptr;
}

// --- molecule files and legends of objects ---------------------------------------------

namespace {

// The order is the priority. fnmatch is called without flags and so respects case, which is why
// the spellings are listed separately.
constexpr const char* kMoleculePatterns[] = {"*.mol", "*.Mol", "*.MOL", "*.sdf", "*.SDF"};

// Splits at the last separator: false when directory or file is empty.
bool split_folder(const char* path, std::string* dir, std::string* file) {
    const std::string p(path ? path : "");
    const std::size_t at = p.find_last_of("/\\");
    // "a/b/1r" splits into "a/b" and "1r". A bare name, a file directly below "/" and a path
    // ending in a separator are refused.
    if (at == std::string::npos || at == 0 || at + 1 >= p.size()) return false;
    *dir = p.substr(0, at);
    *file = p.substr(at + 1);
    return true;
}

// The first plain file of dir matching one of the patterns, pattern by
// pattern (names of one pattern in sorted order); "" when none.
std::string first_molecule_file(const std::string& dir) {
    std::vector<std::string> names;
    // With the error code the iterator does not throw. A folder that can't be opened yields no
    // names and so an empty result.
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) names.push_back(it->path().filename().string());
    // A folder is listed in no defined order; sorting makes the choice the same each time.
    std::sort(names.begin(), names.end());
    // The pattern outranks the name: with "a.sdf" and "b.mol" present, "b.mol" is taken.
    for (const char* pattern : kMoleculePatterns)
        for (const std::string& n : names)
            if (::fnmatch(pattern, n.c_str(), 0) == 0) return dir + "/" + n;
    return {};
}

}  // namespace

int find_spectrum_molecule_file(const ViewerDisplayOptions* options, const SpectrumHeader* header, char* out,
                                int out_size) {
    if (out == nullptr || out_size <= 0) return -1;
    // The output is emptied first, so each later failure leaves a valid empty string.
    out[0] = '\0';
    if (header == nullptr || header->path[0] == '\0') return -1;
    const char* fallback = options != nullptr && options->molecule_file[0] != '\0' ? options->molecule_file
                                                                                   : "molecule.mol";
    // Data of the database storage ask the database, which this build lacks.
    if (is_db_path(header->path)) return -1;
    std::string dir, file;
    if (!split_folder(header->path, &dir, &file)) return -1;
    std::string found;
    // With this flag any matching molecule file of the folder will do; otherwise only the
    // configured name, or "molecule.mol", is looked for.
    if ((header->file_flags & kFbFileCompressedOnly) != 0) {
        found = first_molecule_file(dir);
    } else {
        const std::string candidate = dir + "/" + fallback;
        // file_exists reports a file that is there with 0. A folder of that name is not accepted.
        if (file_exists(candidate.c_str()) == 0 && path_is_directory(candidate.c_str()) != 1) found = candidate;
    }
    // One character is kept for the terminating zero, so an out_size of 10 takes a path of 9. A
    // longer path is a failure and is not cut, since a cut path would name another file.
    if (found.empty() || found.size() >= static_cast<std::size_t>(out_size)) return -1;
    str_copy_n(out, found, static_cast<std::size_t>(out_size));
    return 0;
}

int legend_height(const ViewerObject* object, int plot_switch) {
    if (object == nullptr) return 0;
    // Plots measure the line in device units derived from the plot character height, the screen
    // uses the current character height.
    const int line = plot_switch ? plot_cm_to_dev_y(static_cast<float>(plot_char_height()))
                                 : g_draw_geometry.char_height;
    int height = !object->patterns.empty() && object->pattern_options.show_name_in_title ? 2 * g_draw_geometry.row_height
                                                                                  : 0;
    ViewerObject* o = const_cast<ViewerObject*>(object);  // the accessors take a mutable object
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i) {
        const char* info = data_set_info(o, i);
        const char* title = data_set_info_2(o, i);
        // Each text counts only when it is switched on and not empty. With a line of 12, two data
        // sets that each show a title and a legend mode need 4 * (12 + 2) = 56.
        if (o->info && info != nullptr && info[0] != '\0') height += line + 2;
        if (o->title && title != nullptr && title[0] != '\0') height += line + 2;
        if (o->data_sets[i].legend_mode != 0) height += line + 2;
    }
    return height;
}
