// The crosshair between the atoms of a molecule and the annotated peaks of
// the spectrum windows, and the choice of the molecule object of the
// molecule commands.
#include <cstdint>
#include <cstring>
#include <vector>

#include "chemistry/mol_manager.h"
#include "chemistry/mol_lib_2.h"
#include "data/fb_lib.h"
#include "display/multi_window.h"
#include "display/window_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_define.h"
#include "peaks/peak_molecule.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

// --- the molecule object ----------------------------------------------------------------

ViewerObject* current_molecule_object(ViewerState* state, const char* message) {
    // The scan keeps the first molecule it meets and counts them all, so the object is returned
    // only when the count ends at exactly 1. A null state skips the loop and ends in the "no
    // molecule" message.
    ViewerObject* found = nullptr;
    int count = 0;
    for (int k = 0; state != nullptr && k < state->object_count && k < kMaxObjects; ++k) {
        ViewerObject* o = state->objects[k].get();
        // The kind is compared with its flag bit included, so a molecule object carrying kKindFlag
        // is not counted here, unlike in is_molecule below.
        if (o == nullptr || o->kind != kKindMolecule) continue;
        if (++count == 1) found = o;
    }
    if (count == 0) {
        msg_info(kNoMoleculeLoaded);
        return nullptr;
    }
    if (count > 1) {
        msg_info(message != nullptr ? message : kSeveralMolecules);
        return nullptr;
    }
    return found;
}

int find_peak_by_atom_name(const PeakRecord* peaks, int count, const char* atom_name) {
    // An empty atom name is refused here; otherwise the empty word between two adjacent separators
    // would match it.
    if (peaks == nullptr || atom_name == nullptr || atom_name[0] == '\0') return -1;
    const std::size_t length = std::strlen(atom_name);
    // Whole words are compared, case included, and the first peak in list order wins. In "HA,HB2"
    // the words are 0..2 and 3..6, so "HB2" matches and "HB" does not.
    for (int k = 0; k < count; ++k) {
        const char* name = peaks[k].name;
        const std::size_t size = strnlen(name, sizeof peaks[k].name);
        std::size_t start = 0;
        while (start < size) {
            const std::size_t end = start + std::strcspn(name + start, " ,|");
            const std::size_t word_end = end < size ? end : size;
            if (word_end - start == length && std::memcmp(name + start, atom_name, length) == 0) return k;
            start = word_end + 1;
        }
    }
    return -1;
}

namespace {

bool is_molecule(const ViewerObject* o) { return o != nullptr && (o->kind & ~kKindFlag) == kKindMolecule; }

// Both edges count as inside: with x 10 and w 100 the pixels 10 to 110 are accepted.
bool inside(const GrRect& r, int x, int y) { return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h; }

// One spectrum window of the crosshair: a data set with peaks.
struct AtomWindow {
    // The header and the peak list are borrowed from the data set, while region and rect are
    // copies. The lists must therefore stay in place as long as the cursor runs.
    SpectrumHeader* header = nullptr;
    Region region{};
    GrRect rect{};
    const PeakRecord* peaks = nullptr;
    int count = 0;
    int dimension = 1;
};

// The data sets with peaks of every object that is not 3D, at most 256.
std::vector<AtomWindow> collect_windows(ViewerState* s) {
    std::vector<AtomWindow> out;
    for (int k = 0; k < s->object_count && k < kMaxObjects; ++k) {
        ViewerObject* o = s->objects[k].get();
        if (o == nullptr || is_molecule(o)) continue;
        const ObjectKind kind = o->kind & ~kKindFlag;
        if (kind == kKind3D || kind == kKind4D) continue;
        for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i) {
            // Data sets without peaks are passed over before the limit is checked, so they use up
            // none of the kAtomCursorWindows places.
            if (peak_count(o, i) <= 0) continue;
            SpectrumHeader* h = object_data_header(o, i);
            const Region* r = object_data_region(o, i);
            const GrRect* g = object_data_rect(o, i);
            if (h == nullptr || r == nullptr || g == nullptr) continue;
            AtomWindow w;
            w.header = h;
            w.region = *r;
            w.rect = *g;
            w.peaks = peak_list(o, i);
            w.count = peak_count(o, i);
            // Any dim_code other than 2 is handled as 1D, where a peak has no row of its own.
            w.dimension = h->dim_code == 2 ? 2 : 1;
            out.push_back(w);
            if (static_cast<int>(out.size()) == kAtomCursorWindows) return out;
        }
    }
    return out;
}

// The loop of atom_peak_cursor with its crosshairs; every way out removes
// them, clears the atom marks and redraws the molecule.
class AtomCursor {
public:
    AtomCursor(ShellRecord* shell, MoMolManager* view, GrRect rect, std::vector<AtomWindow> windows)
        : shell_(shell), view_(view), rect_(rect), w_(std::move(windows)) {
        // The size comes from w_, since the constructor argument has been moved from by now. All
        // vectors below are parallel: index k is the same window in each, and none is resized
        // later.
        const std::size_t n = w_.size();
        headers_.resize(n);
        regions_.resize(n);
        rects_.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            headers_[k] = w_[k].header;
            regions_[k] = w_[k].region;
            rects_[k] = w_[k].rect;
        }
        std::vector<uint8_t> linked(n, 1);
        relations_.assign(n, 0);
        fx_.assign(n, 1.0f);
        fy_.assign(n, 1.0f);
        y_steps_.assign(n, 0.0f);
        x_steps_.assign(n, 0.0f);
        x_max_.assign(n, 0);
        y_max_.assign(n, 0);
        x_min_.assign(n, 0);
        y_min_.assign(n, 0);
        // The setup receives fx_ and fy_, which peak_pixel later passes to value_to_pixel, so it
        // has to run before the first step.
        multi_window_setup(headers_.data(), regions_.data(), rects_.data(), linked.data(), relations_.data(),
                           fx_.data(), fy_.data(), y_steps_.data(), x_steps_.data(), x_max_.data(), y_max_.data(),
                           x_min_.data(), y_min_.data(), -1, static_cast<int>(n));
        xs_.assign(n, 0);
        ys_.assign(n, 0);
        h_strips_.assign(n, GrRect{});
        v_strips_.assign(n, GrRect{});
        h_slots_.assign(n, -1);
        v_slots_.assign(n, -1);
        // started_ marks windows whose crosshair was started at some time during the run, shown_
        // those with one on screen now, and mask_ is scratch space for a single apply call.
        started_.assign(n, 0);
        shown_.assign(n, 0);
        mask_.assign(n, 0);
    }
    ~AtomCursor() {
        // The main crosshair goes first, then the linked ones of every window ever started, and
        // last the atom marks. The redraw comes at the end so that the molecule is painted without
        // marks.
        crosshair_stop();
        apply(kLinkedRemove, started_);
        mol_clear_atom_marks(view_->current, view_->marks);
        mol_viewer_redraw(view_);
    }
    AtomCursor(const AtomCursor&) = delete;
    AtomCursor& operator=(const AtomCursor&) = delete;

    void run() {
        // A button still held from choosing the command is waited out before the pointer is moved.
        if (gr_button1_down()) gr_wait_button1_up();
        mol_clear_atom_marks(view_->current, view_->marks);
        const int cx = rect_.x + rect_.w / 2, cy = rect_.y + rect_.h / 2;
        // The pointer is put in the middle of the molecule because the loop ends as soon as it is
        // found outside the rectangle.
        gr_warp_pointer(cx, cy);
        release_unused_pixmaps(shell_);
        crosshair_start(&rect_, cx, cy, -1);
        // Starting from the warped position means that an event at the centre itself causes no
        // step.
        int last_x = cx, last_y = cy;
        for (;;) {
            const int code = gr_wait_event(1);
            const int x = gr_pointer_x(), y = gr_pointer_y();
            if (code == kEventEscape || gr_button3_down() || !inside(rect_, x, y)) break;
            // Events without movement are skipped, which spares erasing and redrawing the same
            // crosshairs.
            if (x == last_x && y == last_y) continue;
            last_x = x;
            last_y = y;
            step(x, y);
        }
        // The release is waited for here so that the click that ended the cursor is used up before
        // the command returns.
        if (gr_button3_down()) gr_wait_button3_up();
    }

private:
    // The crosshairs of the windows whose flag is set.
    void apply(int operation, const std::vector<uint8_t>& which) {
        // All arrays are empty without windows, so there is nothing valid to hand over.
        if (w_.empty()) return;
        crosshair_multi_window(rects_.data(), h_strips_.data(), v_strips_.data(), h_slots_.data(), v_slots_.data(),
                               xs_.data(), ys_.data(), -1, static_cast<int>(w_.size()), which.data(), operation);
    }
    // The pixel of a peak in window k: x from w2 on axis 2, in 2D y from w1
    // on axis 1 (1D: the window's middle).
    bool peak_pixel(std::size_t k, const PeakRecord& p, int* x, int* y) const {
        const AtomWindow& w = w_[k];
        float value = 0.0f;
        // The middle row is the default for 1D: a rect with y 100 and h 60 gives 130. The results
        // are stored only after every conversion has succeeded, so a failure leaves the caller's
        // pixel as it was.
        int32_t px = 0, py = w.rect.y + w.rect.h / 2;
        if (unit_point_to_value(w.header, 2, p.w2, &value) != 0 ||
            value_to_pixel(w.header, &w.region, 2, w.rect.x, fx_[k], value, &px) != 0)
            return false;
        if (w.dimension == 2 && (unit_point_to_value(w.header, 1, p.w1, &value) != 0 ||
                                 value_to_pixel(w.header, &w.region, 1, w.rect.y, fy_[k], value, &py) != 0))
            return false;
        *x = px;
        *y = py;
        return true;
    }
    void clear_mark() {
        // Without a mark there is nothing to remove, and the costly molecule redraw is avoided.
        // Otherwise the crosshair is taken off before the redraw and put back afterwards, since
        // the redraw would paint over it.
        if (marked_ < 0) return;
        marked_ = -1;
        mol_clear_atom_marks(view_->current, view_->marks);
        crosshair_erase();
        mol_viewer_redraw(view_);
        crosshair_redraw();
    }
    void draw_mark(int atom) {
        // The mark is clipped to the molecule's rectangle, given as two corners; afterwards the
        // clip goes back to the whole drawing area.
        gr_set_clip(rect_.x, rect_.y, rect_.x + rect_.w, rect_.y + rect_.h);
        mol_draw_atom_mark(view_->pixmap_slot >= 0 ? view_ : nullptr, view_->current, atom);
        gr_clip_off(0, 0, g_draw_geometry.width, g_draw_geometry.height);
        marked_ = atom;
    }
    void step(int x, int y) {
        // The old crosshairs are erased first, while xs_ and ys_ still hold the positions at which
        // they were drawn.
        apply(kLinkedErase, shown_);
        int px = x, py = y;
        // With a pixmap the atoms are looked up relative to the view: pointer x 150 and view x 100
        // give 50. Without one the window position is used directly.
        if (view_->pixmap_slot >= 0) {
            px -= view_->view.x;
            py -= view_->view.y;
        }
        const int atom = mol_nearest_atom(view_->current, px, py);
        // The old mark goes before the crosshair moves, because clear_mark erases and redraws the
        // crosshair at its former place.
        if (atom != marked_) clear_mark();
        crosshair_move(&rect_, x, y);
        // The flags are cleared ahead of the early returns below; otherwise the next step would
        // erase crosshairs that are no longer drawn.
        std::fill(shown_.begin(), shown_.end(), 0);
        if (atom < 0) return;
        // After clear_mark a new atom differs from marked_ (-1) and is drawn; staying on the same
        // atom draws nothing again.
        if (atom != marked_) draw_mark(atom);
        const char* name = view_->current->atom_names[atom];
        if (name == nullptr || name[0] == '\0') return;
        for (std::size_t k = 0; k < w_.size(); ++k) {
            const int p = find_peak_by_atom_name(w_[k].peaks, w_[k].count, name);
            // A window shows a crosshair when a peak carries the atom's name and its position
            // converts to a pixel.
            shown_[k] = p >= 0 && peak_pixel(k, w_[k].peaks[p], &xs_[k], &ys_[k]) ? 1 : 0;
        }
        // New windows save their background first; the others draw again.
        for (std::size_t k = 0; k < w_.size(); ++k) mask_[k] = shown_[k] && !started_[k];
        apply(kLinkedStart, mask_);
        for (std::size_t k = 0; k < w_.size(); ++k) {
            // The draw mask is taken before started_ is updated, so a window started just above is
            // not drawn twice. For a new window the start mask is 1 and the draw mask 0; on its
            // next hit they are 0 and 1.
            mask_[k] = shown_[k] && started_[k];
            started_[k] = started_[k] || shown_[k];
        }
        gr_set_colour(gr_foreground_colour());
        apply(kLinkedDraw, mask_);
    }

    ShellRecord* shell_;
    MoMolManager* view_;
    GrRect rect_;
    std::vector<AtomWindow> w_;
    std::vector<SpectrumHeader*> headers_;
    std::vector<Region> regions_;
    std::vector<GrRect> rects_;
    // These flags are bytes rather than bool because vector<bool> has no data() to pass to the
    // window functions.
    std::vector<uint8_t> relations_, started_, shown_, mask_;
    std::vector<float> fx_, fy_, y_steps_, x_steps_;
    std::vector<int> x_max_, y_max_, x_min_, y_min_, xs_, ys_, h_slots_, v_slots_;
    std::vector<GrRect> h_strips_, v_strips_;
    // Index of the atom marked at present, -1 for none.
    int marked_ = -1;
};

}  // namespace

void atom_peak_cursor(ShellRecord* shell) {
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr) return;
    if (s->current == nullptr) {
        msg_info(kReadMoleculeFirst);
        return;
    }
    // A current molecule is taken even when several are loaded; the search, which insists on
    // exactly one, runs only when something else is current.
    ViewerObject* mol = is_molecule(s->current) ? s->current : current_molecule_object(s, nullptr);
    if (mol == nullptr) return;
    MoMolManager* view = object_molecule(mol, 0);
    if (view == nullptr || view->current == nullptr) return;
    std::vector<AtomWindow> windows = collect_windows(s);
    if (windows.empty()) {
        msg_info(kNeedAnnotatedSpectra);
        return;
    }
    // An object without a usable rectangle falls back on the view's own.
    const GrRect rect = mol->rect.w > 0 && mol->rect.h > 0 ? mol->rect : view->view;
    if (rect.w <= 0 || rect.h <= 0) return;
    // The cursor's destructor does the cleanup, so it must be a local that ends before the viewer
    // objects can change.
    AtomCursor cursor(shell, view, rect, std::move(windows));
    cursor.run();
}

void atom_peak_cursor_cb(plat::Window, void* window, void*) {
    ShellRecord* shell = static_cast<ShellRecord*>(window);
    // A refused claim returns before the input is blocked or anything is drawn.
    CommandClaim claim(shell, kCommandBusy, 0);
    if (!claim.claimed()) return;
    ShellInputBlock input(shell);
    atom_peak_cursor(shell);
}

void atom_peak_cursor_cmd(plat::Window widget, void* window, void* call_data) {
    atom_peak_cursor_cb(widget, window, call_data);
}
