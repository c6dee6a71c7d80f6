// Atom names of a molecule as peak names ("Annotate from molecule") and the
// shifts of the named peaks next to the atoms ("InfAtom").
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chemistry/mol_manager.h"
#include "chemistry/mol_lib_2.h"
#include "data/fb_lib.h"
#include "display/window_lib.h"
#include "forms/edit_lib_1.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_define.h"
#include "peaks/peak_lists.h"
#include "peaks/peak_molecule.h"
#include "peaks/peak_propagation.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/w_gr_events.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

constexpr std::size_t kPeakNameMax = sizeof(PeakRecord{}.name) - 1;  // 39 characters

ShellRecord* atom_names_shell_of(void* window) { return static_cast<ShellRecord*>(window); }
bool atom_names_is_molecule(const ViewerObject* o) { return o != nullptr && (o->kind & ~kKindFlag) == kKindMolecule; }
bool is_3d(const ViewerObject* o) {
    // The flag bit is masked off first, and 4D objects count as 3D here.
    const ObjectKind k = o->kind & ~kKindFlag;
    return k == kKind3D || k == kKind4D;
}
bool is_nmr_1d_2d(const ViewerObject* o) {
    const ObjectKind k = o->kind & ~kKindFlag;
    return k == kKind1D || k == kKind2D;
}
bool atom_names_inside(const GrRect& r, int x, int y) { return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h; }

// The pointer in the coordinates of the view's projected atoms.
void view_point(const MoMolManager* m, int* x, int* y) {
    // Without a pixmap the projected atoms are in window coordinates already, so the point stays
    // as it is.
    if (m->pixmap_slot < 0) return;
    *x -= m->view.x;
    *y -= m->view.y;
}

// The shift of a point on axis word a: high end minus position times ppm
// per point.
double shift_of(const SpectrumHeader* h, int a, float point) {
    // Point 0 lies at the high end and the shift falls as the point grows: low edge 0, width 10,
    // step 0.01 and point 250 give 0 + 10 - 2.5 = 7.5.
    return static_cast<double>(h->low_edge[a]) + h->width[a] - static_cast<double>(point) * h->step[a];
}

}  // namespace

// --- labels ---------------------------------------------------------------------------------

int peak_atom_label(const SpectrumHeader* header, const PeakRecord* peak, const char* atom_name, char* label,
                    std::size_t size) {
    // Every return of 0 leaves the label untouched, so the caller has to empty it beforehand.
    if (header == nullptr || peak == nullptr || atom_name == nullptr || atom_name[0] == '\0' || label == nullptr ||
        size == 0)
        return 0;
    // The extra zero byte ends a name that fills its whole field, which the string searches below
    // depend on.
    char name[sizeof peak->name + 1] = {};
    std::memcpy(name, peak->name, sizeof peak->name);
    const char* found = str_find(name, atom_name);
    if (found == nullptr) return 0;
    const double w1 = shift_of(header, 0, peak->w1), w2 = shift_of(header, 1, peak->w2);
    if (header->dim_code == 2) {
        // A slash splits a 2D name into a w1 part and a w2 part. In "HA/CB" the slash is at 2: HA,
        // found at 0, gets the w1 shift and CB, found at 3, the w2 shift. Without a slash both are
        // printed, as in "HA ( 4.25, 8.10)".
        const char* slash = std::strchr(name, '/');
        if (slash == nullptr)
            std::snprintf(label, size, "%s (%5.2f,%5.2f)", atom_name, w1, w2);
        else
            std::snprintf(label, size, "%s %5.2f", atom_name, found < slash ? w1 : w2);
    } else {
        // In 1D the position along the single axis is kept in w2.
        std::snprintf(label, size, "%s %5.2f", atom_name, w2);
    }
    return 1;
}

void label_atoms_from_peaks(ShellRecord*, MoMolManager* molecule, ViewerObject* spectrum, char* labels, int atoms) {
    Molecule* mol = molecule != nullptr ? molecule->current : nullptr;
    const SpectrumHeader* h = object_data_header(spectrum, 0);
    const PeakRecord* peaks = peak_list(spectrum, 0);
    const int n = peak_count(spectrum, 0);
    if (mol == nullptr || h == nullptr || labels == nullptr) return;
    // The old marks are cleared before highlight_atoms is filled again, so atoms of the spectrum
    // labelled before do not linger.
    mol_clear_atom_marks(mol, molecule->marks);
    int listed = 0;
    for (int a = 0; a < atoms && a < kMolMaxPoints; ++a) {
        // The buffer holds one slot of kAtomLabelSize bytes per atom, and the molecule keeps
        // pointers into it. It must outlive those pointers, which is why show_ppm_on_molecule ends
        // with forget_labels.
        char* label = labels + static_cast<std::size_t>(a) * kAtomLabelSize;
        mol->atom_labels[a] = label;
        // Emptying the slot removes the label of an earlier spectrum when no peak of this one
        // fits.
        label[0] = '\0';
        const char* name = mol->atom_names[a];
        if (name == nullptr || name[0] == '\0') continue;
        for (int k = 0; k < n; ++k) {
            // The first peak in list order that yields a label wins; later peaks with the same
            // atom are ignored.
            if (!peak_atom_label(h, &peaks[k], name, label, kAtomLabelSize)) continue;
            // Atoms beyond kAtomHighlightMax still get their label but no highlight.
            if (listed < kAtomHighlightMax) mol->highlight_atoms[listed++] = static_cast<std::uint16_t>(a);
            break;
        }
    }
    // The end mark follows the last entry, so a full list puts it at index kAtomHighlightMax and
    // the array needs room for one more than that.
    mol->highlight_atoms[listed] = 0xFFFF;
    mol_viewer_redraw(molecule);
}

namespace {

// The molecule of "InfAtom": the current object, its attached object, or
// the viewer's only molecule object.
ViewerObject* info_molecule(ViewerState* s) {
    // The order matters: a current or attached molecule is used however many are loaded, and only
    // the last choice can show a message.
    if (atom_names_is_molecule(s->current)) return s->current;
    if (s->current != nullptr && atom_names_is_molecule(s->current->attached)) return s->current->attached;
    return current_molecule_object(s, nullptr);
}

// Clears the label pointers of every molecule of the viewer.
void forget_labels(ViewerState* s) {
    // Attached objects are cleared as well, since info_molecule may have picked one of them. Null
    // objects are turned away by the kind test.
    auto clear = [](ViewerObject* o) {
        if (!atom_names_is_molecule(o)) return;
        for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i)
            if (MoMolManager* m = object_molecule(o, i); m != nullptr && m->current != nullptr)
                std::fill(std::begin(m->current->atom_labels), std::end(m->current->atom_labels), nullptr);
    };
    for (int k = 0; k < s->object_count && k < kMaxObjects; ++k) {
        ViewerObject* o = s->objects[k].get();
        if (o == nullptr) continue;
        clear(o);
        clear(o->attached);
    }
}

// Only the first data set counts, the one label_atoms_from_peaks reads.
bool has_peaks(ViewerObject* o) { return o != nullptr && !atom_names_is_molecule(o) && peak_count(o, 0) > 0; }

}  // namespace

void show_ppm_on_molecule(ShellRecord* shell) {
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr) return;
    ViewerObject* mol = info_molecule(s);
    if (mol == nullptr) return;
    MoMolManager* m = object_molecule(mol, 0);
    if (m == nullptr || m->current == nullptr) return;
    // An attached molecule gets its view rectangle set from the object before anything is
    // projected or drawn.
    if (mol->attached_marker != 0) mol_manager_set_view_rect(m, &mol->rect, -1);
    const int atoms = m->current->atom_count;
    std::vector<char> labels;
    try {
        // At least one slot is reserved, so the buffer is valid even for a molecule without atoms.
        // If the allocation fails, no label pointer has been set yet and returning is enough.
        labels.assign(static_cast<std::size_t>(atoms > 0 ? atoms : 1) * kAtomLabelSize, '\0');
    } catch (const std::bad_alloc&) {
        return;
    }
    // With exactly two objects there is no spectrum to choose, so the other one is labelled at
    // once without waiting for the pointer.
    if (s->object_count == 2) {
        ViewerObject* other = s->objects[0].get() == mol ? s->objects[1].get() : s->objects[0].get();
        if (other != nullptr && other->attached_marker == 0 && has_peaks(other))
            label_atoms_from_peaks(shell, m, other, labels.data(), atoms);
    } else {
        MessageLinePrompt prompt(kMoveToSpectrumPrompt);
        ViewerObject* labelled = nullptr;
        for (;;) {
            const int code = gr_wait_event(1);
            if (code == kEventEscape || gr_button3_down()) break;
            const int x = gr_pointer_x(), y = gr_pointer_y();
            ViewerObject* under = nullptr;
            // The search stops at the first object with peaks under the pointer, so list order
            // decides where windows overlap.
            for (int k = 0; k < s->object_count && k < kMaxObjects && under == nullptr; ++k) {
                ViewerObject* o = s->objects[k].get();
                const GrRect* r = object_data_rect(o, 0);
                if (has_peaks(o) && r != nullptr && atom_names_inside(*r, x, y)) under = o;
            }
            // The labels are rebuilt when the pointer enters a spectrum, not on every movement
            // within it.
            if (under != nullptr && under != labelled) label_atoms_from_peaks(shell, m, under, labels.data(), atoms);
            // Between windows this becomes null: the last labels stay visible, and coming back to
            // the same spectrum labels the atoms afresh.
            labelled = under;
        }
        if (gr_button3_down()) gr_wait_button3_up();
    }
    // The pointers must be cleared before the buffer is freed on return. No redraw follows, as it
    // would remove the labels from the picture.
    forget_labels(s);
}

void show_ppm_on_molecule_cb(plat::Window, void* window, void*) {
    ShellRecord* shell = atom_names_shell_of(window);
    CommandClaim claim(shell, kCommandInteractive, kCommandInteractive);
    if (!claim.claimed()) return;
    show_ppm_on_molecule(shell);
}

// --- "Annotate from molecule" -----------------------------------------------------------

int annotate_selected_peak(ShellRecord* shell, ViewerObject* object, int i, int selected, int x, int y,
                           const char* text) {
    if (object == nullptr || text == nullptr) return 0;
    // A negative index means the click hit no peak, so a new one is offered at the pointer.
    if (selected < 0) {
        if (!ask_yes_no(kCreatePeakQuestion)) return 0;
        const Region* region = object_data_region(object, i);
        const GrRect* rect = object_data_rect(object, i);
        if (region == nullptr || rect == nullptr) return 0;
        float fx = 0.0f, fy = 0.0f;
        window_scale_factors(region, rect, &fx, &fy);
        // Both factors are divisors below, so a window without a scale ends the edit.
        if (fx == 0.0f || fy == 0.0f) return 0;
        // Pixels become points by dividing by the scale: first column 100, 50 pixels from the left
        // edge and 2 pixels per point give 125.
        const float col = static_cast<float>(region->first_col) + static_cast<float>(x - rect->x) / fx;
        const float row = static_cast<float>(region->first_row) + static_cast<float>(y - rect->y) / fy;
        PeakRecord record{};
        if (add_peak_at(object, i, row, col, &record, kPeakTypeDefined) == nullptr) return 0;
        // The new peak is fetched as the last entry, after the add, because the list and its count
        // have changed by then.
        PeakRecord& added = peak_list(object, i)[peak_count(object, i) - 1];
        set_peak_name(&added, text);
        // The record is copied again once the name is set, so that the peak passed on to the other
        // data sets carries it too.
        record = added;
        redraw_overlay(shell, object);
        propagate_peak_edit(shell_viewer_state(shell), object, i, &record, kPeakEditAdd, 1,
                            kPeakTargetByPath | kPeakTargetByPosition);
        object->data_sets[i].peaks_changed = 1;
        return 1;
    }
    if (selected >= peak_count(object, i)) return 0;
    PeakRecord& p = peak_list(object, i)[selected];
    const std::size_t length = strnlen(p.name, sizeof p.name);
    // An unnamed peak takes the text without a question. Answering no for a named peak appends
    // instead of cancelling.
    if (length == 0 || ask_yes_no(kOverwriteQuestion)) {
        set_peak_name(&p, text);
    } else if (const std::size_t free = kPeakNameMax - std::min(length, kPeakNameMax); free > 2) {
        // The joined name must fit the field: 10 characters leave 29 free, so a space and at most
        // 27 more are added, 38 in all. With 37 or more in use nothing is appended and the name
        // stays.
        std::string joined(p.name, length);
        joined += ' ';
        joined.append(text, strnlen(text, free - 2));
        set_peak_name(&p, joined.c_str());
    }
    redraw_overlay(shell, object);
    return 1;
}

int annotate_peaks_from_atoms(ShellRecord* shell, ViewerObject* object, MoMolManager* molecule) {
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr || object == nullptr || molecule == nullptr) return 0;
    const int current = first_current_data_set(object);
    // Without a current data set the first one is edited.
    const int i = current >= 0 ? current : 0;
    for (;;) {
        // The position is tested on every turn, because the pointer may have left the object while
        // a question was being answered.
        if (object_at_point(s, 0, gr_pointer_x(), gr_pointer_y()) != object) return 0;
        int selected = 0;
        int result = -1;
        {
            // The inner block limits this prompt to the cursor, so it is gone before
            // annotate_selected_peak asks its questions.
            MessageLinePrompt prompt(kClickPeakPrompt);
            result = peak_cursor(shell, object, 2, &selected, 0);
        }
        // This is tested before the click flag because -2 has to reach over_object, which ends the
        // whole command on it; 0 merely returns to the molecule.
        if (result == -2) return -2;
        // Without a click the cursor ended because the pointer left.
        if (!selected) return 0;
        // The cursor's result is the peak index, or negative when the click found no peak. The
        // loop then goes on, so the same text can be given to several peaks.
        annotate_selected_peak(shell, object, i, result, gr_pointer_x(), gr_pointer_y(), molecule->readout.c_str());
    }
}

namespace {

// The atom-name text of the view for the command: cleared at the start,
// the saved text put back at the end when there was one.
class AtomTextScope {
public:
    // The text is saved in the initialiser list, before the body clears it.
    explicit AtomTextScope(MoMolManager* m) : m_(m), saved_(m->readout) { m_->readout.clear(); }
    ~AtomTextScope() {
        // If there was no earlier text, the last one picked stays in the view.
        if (!saved_.empty()) m_->readout = saved_;
    }
    AtomTextScope(const AtomTextScope&) = delete;
    AtomTextScope& operator=(const AtomTextScope&) = delete;

private:
    MoMolManager* m_;
    std::string saved_;
};

// The objects that are not 3D and whose first data set has peaks.
int annotatable_objects(ViewerState* s) {
    int n = 0;
    for (int k = 0; k < s->object_count && k < kMaxObjects; ++k) {
        ViewerObject* o = s->objects[k].get();
        if (o != nullptr && !is_3d(o) && has_peaks(o)) ++n;
    }
    return n;
}

// The first four members are set by position in annotate_from_molecule, so their order must not
// change.
struct AnnotateLoop {
    ShellRecord* shell = nullptr;
    ViewerState* s = nullptr;
    ViewerObject* mol = nullptr;
    MoMolManager* m = nullptr;
    // Set once the text has been offered to a spectrum; the next atom click then starts a new
    // text.
    bool annotated = false;

    // A left click in the molecule: the nearest atom's name joins the text.
    void click_atom(int x, int y) {
        gr_wait_button1_up();
        // Clicks on HA and HB give "HA,HB". After a visit to a spectrum a click on HG starts over
        // with "HG", and the redraw removes the old marks.
        if (annotated) {
            m->readout.clear();
            annotated = false;
            mol_viewer_redraw(m);
        }
        view_point(m, &x, &y);
        const int atom = mol_nearest_atom(m->current, x, y);
        // With no atom near the click a text still being collected is kept.
        if (atom < 0) return;
        const char* name = m->current->atom_names[atom];
        // The comma is one of the separators find_peak_by_atom_name splits at, so each joined atom
        // can be found on its own later.
        if (!m->readout.empty()) m->readout += ',';
        if (name != nullptr) m->readout += name;
        mol_viewer_redraw(m);
        // The mark is drawn after the redraw, which would otherwise paint over it.
        mol_draw_atom_mark(m->pixmap_slot >= 0 ? m : nullptr, m->current, atom);
    }
    // 1 when the loop ends.
    bool over_object(ViewerObject* o) {
        // A press here only explains why the object cannot be used and is then waited out.
        // Annotating starts when the pointer enters a suitable spectrum, without a click.
        if (gr_button1_down()) {
            if (is_3d(o)) msg_info(kOnly1D2D);
            else if (peak_count(o, 0) <= 0) msg_no_peaks();
            gr_wait_button1_up();
            return false;
        }
        if (!is_nmr_1d_2d(o) || peak_count(o, 0) <= 0) return false;
        o->data_sets[0].peak_flags[1] = 1;
        const int r = annotate_peaks_from_atoms(shell, o, m);
        o->data_sets[0].peaks_changed = 1;
        // Set even when no peak was changed: leaving the spectrum is enough to finish the text.
        annotated = true;
        // The peak cursor showed its own prompt, so the one for the atoms is put back.
        show_attention(kClickAtomsPrompt);
        return r == -2;
    }
    void run() {
        for (;;) {
            const int code = gr_wait_event(1);
            if (code == kEventEscape) return;
            if (gr_button3_down()) {
                gr_wait_button3_up();
                return;
            }
            const int x = gr_pointer_x(), y = gr_pointer_y();
            // Clicks in the molecule are taken first and skip the object search, so a spectrum
            // lying under it does not react.
            if (gr_button1_down() && atom_names_inside(mol->rect, x, y)) {
                click_atom(x, y);
                continue;
            }
            ViewerObject* o = object_at_point(s, 0, x, y);
            // over_object acts on the spectrum, so it stands last and runs only after the tests
            // before it have passed.
            if (o != nullptr && o != mol && !atom_names_is_molecule(o) && over_object(o)) return;
        }
    }
};

}  // namespace

void annotate_from_molecule(ShellRecord* shell) {
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr) return;
    if (s->current == nullptr) {
        msg_info(kReadMoleculeFirst);
        return;
    }
    // A molecule laid over another object is refused here, before any text or mark is touched.
    if (atom_names_is_molecule(s->current) && s->current->attached_marker != 0) {
        msg_info(kOverlayMolecule);
        return;
    }
    ViewerObject* mol = atom_names_is_molecule(s->current) ? s->current : current_molecule_object(s, kSeveralMoleculesAnnotate);
    if (mol == nullptr) return;
    // Checked before the view is changed, so that the user is not left picking atoms with no
    // spectrum to use them on.
    if (annotatable_objects(s) == 0) {
        msg_info(kNeedPickedSpectra);
        return;
    }
    MoMolManager* m = object_molecule(mol, 0);
    if (m == nullptr || m->current == nullptr) return;
    // Restores the earlier text on return; the prompt, created later, is removed before that.
    AtomTextScope text(m);
    // A button still held from the menu would be read by the loop as a click on an atom.
    if (gr_button1_down()) gr_wait_button1_up();
    mol_clear_atom_marks(m->current, m->marks);
    MessageLinePrompt prompt(kClickAtomsPrompt);
    AnnotateLoop loop{shell, s, mol, m};
    loop.run();
}

void annotate_from_molecule_cb(plat::Window, void* window, void*) {
    ShellRecord* shell = atom_names_shell_of(window);
    // The claim lasts for the whole loop, and a refused one leaves the molecule and its text as
    // they are.
    CommandClaim claim(shell, kCommandInteractive2, 0, true);
    if (!claim.claimed()) return;
    annotate_from_molecule(shell);
}
