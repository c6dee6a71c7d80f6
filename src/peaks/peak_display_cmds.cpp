// Peak display options, COSY and J-resolved symmetrisation of peak lists and
// the normalisation of peak integrals to a reference peak.
#include "peaks/peak_display_cmds.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "data/fb_lib.h"
#include "display/mirror_filter.h"
#include "display/multi_window.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_vexa.h"
#include "numerics/sym_lib.h"
#include "patterns/list_lib.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_define.h"
#include "peaks/peak_lists.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/model_window.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

constexpr char kNeedCosy[] = "The current spectrum must be a 2D COSY";
constexpr char kNeedJres[] = "The current spectrum must be a 2D J-resoved";
constexpr char kCosyTypeNeeded[] = "COSY type spectrum needed";
constexpr char kJresTypeNeeded[] = "Jres type spectrum needed";
constexpr char kSymmetrizeTitle[] = "Symmetrize";
constexpr char kRadiusPrompt[] = "Enter search radius (in ppm) :     ";
constexpr char kJresPrompt[] = "Enter minimum w1 distances (Hz) ";
constexpr char kClickReference[] = "Click left button at peak to define reference";
constexpr char kClickReferenceFirst[] = "Click left button at peak (1. spectrum) to define reference";
constexpr char kIntegralZero[] = "Integral of the selected peak is 0\nIntegrate first";
constexpr char kSetIntegral[] = "Set peak integral to:";
constexpr char kIntegralPositive[] = "Integral must be > 0";
constexpr char kMakePermanent[] =
    "Peak integrals have been re-scaled.\nUpdate peak lists on disk and make\nthe new values permanent ?";

ShellRecord* shell_of(void* window) { return static_cast<ShellRecord*>(window); }

// The viewer's default switches into data set slot d.
void take_defaults(const ViewerState* s, DataSetSlot& d) {
    // The sizes are those of the data set's arrays, so the viewer's arrays must be at least as
    // long. The integral switches are named fields in the slot and an array in the viewer, hence
    // the copy one by one.
    std::memcpy(d.peak_flags, s->peak_flags, sizeof d.peak_flags);
    d.integral_flags.show = s->integral_flags[0];
    d.integral_flags.values = s->integral_flags[1];
    std::memcpy(d.multiplet_flags, s->multiplet_flags, sizeof d.multiplet_flags);
}

// The data sets a symmetrisation works on: the first shown one, and with
// all every shown one.
bool takes_part(const ViewerObject* o, int j, int first, int all) {
    return data_set_shown(o, j) && (j == first || all);
}

}  // namespace

// --- display options ------------------------------------------------------------------

void set_peak_display_options(ShellRecord* shell) {
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr) return;
    // The last answer to "apply to all" is offered again. It is saved only after the form was
    // accepted.
    int apply_all = settings_load_int(kPeakOptApplyKey, 0);
    // The form edits copies: Cancel leaves the defaults as they were.
    int peaks[4], integrals[2], multiplets[3];
    std::memcpy(peaks, s->peak_flags, sizeof peaks);
    std::memcpy(integrals, s->integral_flags, sizeof integrals);
    std::memcpy(multiplets, s->multiplet_flags, sizeof multiplets);
    int ok = 0;
    bool to_all = false;
    {
        // The claim covers just the form and is released at the end of this block, before any
        // redrawing.
        CommandClaim claim(shell, kCommandBusy, 0);
        if (!claim.claimed()) return;
        // Without peaks in another object the form gets null and has no such choice to offer.
        // to_all then stays false even if the stored answer is 1, and that answer is saved back
        // unchanged.
        int* offer = other_object_has_peaks(s, 0) ? &apply_all : nullptr;
        ok = edit_peak_display_options(&peaks[3], &peaks[0], &peaks[1], &peaks[2], &integrals[0], &integrals[1],
                                       &multiplets[0], &multiplets[1], &multiplets[2], offer);
        to_all = offer != nullptr && apply_all != 0;
    }
    if (!ok) return;
    // The viewer's defaults must be written first, since take_defaults copies from them below.
    std::memcpy(s->peak_flags, peaks, sizeof peaks);
    std::memcpy(s->integral_flags, integrals, sizeof integrals);
    std::memcpy(s->multiplet_flags, multiplets, sizeof multiplets);
    if (ViewerObject* o = s->current; o != nullptr) {
        // In the current object every data set takes the switches, shown or not and with or
        // without peaks.
        for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i) take_defaults(s, o->data_sets[i]);
        redraw_overlay(shell, o);
    }
    if (to_all) {
        for (int k = 0; k < s->object_count && k < kMaxObjects; ++k) {
            ViewerObject* o = s->objects[k].get();
            if (o == nullptr || o == s->current) continue;
            bool changed = false;
            for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i) {
                // In other objects data sets without peaks keep their own switches, and an object
                // in which nothing changed is not redrawn.
                if (peak_count(o, i) <= 0) continue;
                take_defaults(s, o->data_sets[i]);
                changed = true;
            }
            if (changed) redraw_overlay(shell, o);
        }
    }
    settings_save_int(kPeakOptApplyKey, apply_all);
    model_save_viewer_settings(s);
}

// --- COSY -------------------------------------------------------------------------------

int symmetrize_cosy_data_set(ViewerObject* object, int i, float radius_ppm) {
    const SpectrumHeader* h = object_data_header(object, i);
    std::vector<PeakRecord>* list = peak_list_ref(object, i);
    if (h == nullptr || list == nullptr) return 1;
    undo_swap_peak_list(object, i, 1);
    // Both axes of a COSY cover about the same width. 5000 against 5200 gives 0.96 and passes;
    // 5000 against 2500 gives 2.0 and is refused. A zero second width gives ratio 0 and is refused
    // too, as is a NaN, because the range test is negated.
    const double ratio = h->width[1] != 0.0f ? static_cast<double>(h->width[0]) / h->width[1] : 0.0;
    if (h->dim_code != 2 || !(ratio >= 0.9 && ratio <= 1.1)) {
        msg_info(kCosyTypeNeeded);
        return -1;
    }
    if (list->empty()) return 1;
    auto clist = std::make_unique<ColumnPeakList>();
    // The table holds whole numbers in three columns and is used only for sorting and searching;
    // the peaks kept are taken from the original list. Its entries run from 1 to n, with slot 0
    // before and slot n + 1 after them, hence the sizes of n + 2.
    const int n = peaks_to_clist(*list, std::span<int32_t>(clist->data, 3 * kPlistLength), kPlistLength);
    if (n <= 0) return 1;
    // Peak numbers 1 .. n move with the entries through the sort by w1.
    std::vector<int32_t> numbers(static_cast<std::size_t>(n) + 2, 0);
    for (int k = 1; k <= n; ++k) numbers[static_cast<std::size_t>(k)] = k;
    plist_sort_by_column(clist.get(), numbers.data(), 1, n, 0);
    std::vector<int> partners;
    try {
        // Zero stands for "no partner", so an entry the search does not mark is dropped.
        partners.assign(static_cast<std::size_t>(n) + 2, 0);
    } catch (const std::bad_alloc&) {
        msg_info("out of memory");
        return 1;
    }
    sym_find_partners(h, clist->data, n + 2, partners.data(), radius_ppm);
    // numbers leads from the sorted place back to the peak in the list, which is still untouched.
    // If numbers holds 3, 1, 2 at places 1 to 3 and places 1 and 3 have partners, list[2] and
    // list[1] are kept. The records are copied whole, so fractional positions, names and volumes
    // survive, but the new list is in sorted order.
    std::vector<PeakRecord> kept;
    kept.reserve(static_cast<std::size_t>(n));
    for (int k = 1; k <= n; ++k)
        if (partners[static_cast<std::size_t>(k)] != 0)
            kept.push_back((*list)[static_cast<std::size_t>(numbers[static_cast<std::size_t>(k)] - 1)]);
    set_peak_list(object, i, std::move(kept));
    return 0;
}

void symmetrize_cosy_peaks(ShellRecord* shell) {
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr) return;
    ViewerObject* o = check_current_object(s, s->current, kKind2D, kPlaneRuleNo3D, kNeedCosy);
    if (o == nullptr) return;
    float radius = static_cast<float>(settings_load_double(kManipEpsKey, kManipEpsDefault));
    // Cancel returns before the setting or a list is changed.
    if (!ask_float(kRadiusPrompt, &radius, kSymmetrizeTitle)) return;
    settings_save_double(kManipEpsKey, radius);
    const int all = ask_apply_all(o, 0);
    const int first = first_shown_data_set(o);
    // Only result 1 counts as empty. A data set of the wrong type gives -1, is left out of the
    // count and does not stop the others.
    int empty = 0;
    for (int j = 0; j < o->data_set_count && j < kMaxDataSets; ++j)
        if (takes_part(o, j, first, all) && symmetrize_cosy_data_set(o, j, radius) == 1) ++empty;
    report_empty_lists(o, empty);
    redraw_overlay(shell, o);
}

// --- J-resolved -------------------------------------------------------------------------

int symmetrize_jres_data_set(ViewerObject* object, int i, double distance_hz) {
    const SpectrumHeader* h = object_data_header(object, i);
    std::vector<PeakRecord>* list = peak_list_ref(object, i);
    if (h == nullptr || list == nullptr) return 1;
    undo_swap_peak_list(object, i, 1);
    if (!dataset_narrow_2d(h)) {
        msg_info(kJresTypeNeeded);
        return -1;
    }
    // Two places of the table are reserved for the frame entries at its start and end.
    const int n = static_cast<int>(std::min<std::size_t>(list->size(), kPlistLength - 2));
    if (n <= 0) return 1;
    auto clist = std::make_unique<ColumnPeakList>();
    // Frame entries at minus and plus kPlistLength lie outside the normal range of point
    // positions, so the sort leaves them first and last and the real entries in 1 to n. Their peak
    // number 0 belongs to no peak.
    clist->at(0, 0) = clist->at(1, 0) = -kPlistLength;
    clist->at(2, 0) = 0;
    for (int k = 0; k < n; ++k) {
        const PeakRecord& p = (*list)[static_cast<std::size_t>(k)];
        // Positions are cut to whole points: 120.7 becomes 120. The search for the remaining peaks
        // below must use the same cast, or it would find no match.
        clist->at(0, k + 1) = static_cast<int32_t>(p.w1);
        clist->at(1, k + 1) = static_cast<int32_t>(p.w2);
        clist->at(2, k + 1) = k + 1;
    }
    clist->at(0, n + 1) = clist->at(1, n + 1) = kPlistLength;
    clist->at(2, n + 1) = 0;
    // Counts the frame entries too. extrema_drop_close lowers it through the pointer, so n is no
    // longer the number of entries after that call.
    int count = n + 2;
    plist_sort(clist->column(0), clist->column(0) + count - 1, kPlistLength);
    const double spacing = h->hz_per_point[0];
    // The distance in whole points of the first axis, rounded down: 5 Hz at 0.4 Hz per point is
    // 12.5 and gives 12. A spacing of zero or less gives 0 in place of a division by it.
    const int min_distance = spacing > 0.0 ? static_cast<int>(distance_hz / spacing) : 0;
    extrema_drop_close(h, clist.get(), &count, min_distance);
    // Per remaining entry the first peak not yet kept at its whole points.
    std::vector<unsigned char> keep(static_cast<std::size_t>(list->size()), 0);
    int kept = 0;
    // Starts at 1 and stops before count - 1 to pass over the two frame entries.
    for (int e = 1; e < count - 1; ++e) {
        for (int k = 0; k < n; ++k) {
            const PeakRecord& p = (*list)[static_cast<std::size_t>(k)];
            // Peaks at 120.2 and 120.8 with the same whole w2 look alike here. If both entries
            // remain, the first takes the earlier peak and the second, finding that one marked,
            // takes the later. If one entry remains, only the earlier peak is kept.
            if (keep[static_cast<std::size_t>(k)] || static_cast<int32_t>(p.w1) != clist->at(0, e) ||
                static_cast<int32_t>(p.w2) != clist->at(1, e))
                continue;
            keep[static_cast<std::size_t>(k)] = 1;
            ++kept;
            break;
        }
    }
    // The list is shortened in place from the marks, so the surviving records keep their
    // fractional positions and names.
    peak_list_compact(*list, keep, kept);
    return 0;
}

void symmetrize_jres_peaks(ShellRecord* shell) {
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr) return;
    ViewerObject* o = check_current_object(s, s->current, kKind2D, kPlaneRuleNo3D, kNeedJres);
    if (o == nullptr) return;
    float distance = static_cast<float>(settings_load_double(kSymmetrizeJresKey, kSymmetrizeJresDefault));
    // As for COSY, Cancel leaves the setting and the lists alone.
    if (!ask_float(kJresPrompt, &distance, kSymmetrizeTitle)) return;
    settings_save_double(kSymmetrizeJresKey, distance);
    const int all = ask_apply_all(o, 1);
    const int first = first_shown_data_set(o);
    int empty = 0;
    for (int j = 0; j < o->data_set_count && j < kMaxDataSets; ++j) {
        if (!takes_part(o, j, first, all)) continue;
        const int r = symmetrize_jres_data_set(o, j, distance);
        if (r < 0) return;  // not J-resolved: the command ends without a redraw
        if (r == 1) ++empty;
    }
    report_empty_lists(o, empty);
    redraw_overlay(shell, o);
}

// --- normalisation ------------------------------------------------------------------------

int normalize_peak_integrals_at(ShellRecord* shell, ViewerObject* object, int x, int y) {
    // Returns -1 with all volumes unchanged when no peak is near, the reference cannot be used or
    // the user cancels; 0 when the list was scaled. Here j is the data set and k the peak's index
    // in its list, checked against the list before use.
    int j = -1, k = -1;
    if (find_nearest_peak(object, x, y, &j, &k, 1) != 0 || j < 0 || k < 0 || k >= peak_count(object, j)) return -1;
    std::vector<PeakRecord>& list = *peak_list_ref(object, j);
    const double reference = list[static_cast<std::size_t>(k)].volume;
    // The reference is the divisor of the factor below: zero, infinity or NaN would spoil the
    // volumes of the whole list.
    if (reference == 0.0 || !std::isfinite(reference)) {
        msg_info(kIntegralZero);
        return -1;
    }
    double value = settings_load_double(kNormalizeIntegralsKey, kNormalizeIntegralsDefault);
    if (!ask_double(kSetIntegral, &value)) return -1;
    if (value == 0.0) {
        msg_info(kIntegralPositive);
        return -1;
    }
    settings_save_double(kNormalizeIntegralsKey, value);
    // One factor for all peaks of this data set keeps their ratios. With a reference of 250 set to
    // 1, the factor is 0.004 and a peak of 500 becomes 2. Other overlaid data sets are not scaled.
    const double factor = value / reference;
    for (PeakRecord& p : list) p.volume *= factor;
    // The viewer's default is switched along with the data set's own flag, or the next accepted
    // display options form would start from the old default and could copy it back over the data
    // set.
    if (ViewerState* s = shell_viewer_state(shell)) s->peak_flags[2] = 1;
    DataSetSlot& d = object->data_sets[j];
    // The volumes in memory stay scaled whatever the answer; "no" only means that this command
    // does not mark the list as changed.
    if (ask_yes_no(kMakePermanent)) d.peaks_changed = 1;
    d.peak_flags[2] = 1;
    d.peak_flags[0] = 1;
    redraw_overlay(shell, object);
    return 0;
}

void normalize_peak_integrals(ShellRecord* shell) {
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr) return;
    ViewerObject* o = current_spectrum_object(s, 0, nullptr);
    if (o == nullptr) return;
    // The flag bit is masked out so that 1D objects carrying it are recognised as well. They have
    // their own way of defining the integral reference and need no peak list here.
    if ((o->kind & ~kKindFlag) == kKind1D) {
        model_define_integral_reference(shell);
        return;
    }
    // The search stops at the first shown data set with peaks. It only makes sure that there is
    // something to click at; the click itself decides which data set is scaled.
    int with_peaks = -1;
    for (int j = 0; j < o->data_set_count && j < kMaxDataSets && with_peaks < 0; ++j)
        if (data_set_shown(o, j) && peak_count(o, j) > 0) with_peaks = j;
    if (with_peaks < 0) {
        msg_no_peaks();
        return;
    }
    int x = 0, y = 0;
    {
        // Claim and prompt last only for the click. Both are gone before
        // normalize_peak_integrals_at opens its question forms.
        CommandClaim claim(shell, kCommandInteractive, 0);
        if (!claim.claimed()) return;
        MessageLinePrompt prompt(o->data_set_count == 1 ? kClickReference : kClickReferenceFirst);
        // A button still held from starting the command is let go first, so that it is not taken
        // for the click on the reference peak.
        if (gr_button1_down()) gr_wait_button1_up();
        gr_warp_pointer(o->rect.x + o->rect.w / 2, o->rect.y + o->rect.h / 2);
        int selected = 0;
        peak_cursor(shell, o, 3, &selected, 0);
        // The position is read directly after the cursor ends, before the pointer can move far
        // from the chosen peak.
        x = gr_pointer_x();
        y = gr_pointer_y();
        // Ended without a choice: the destructors restore the message line and give up the claim,
        // and no volume is touched.
        if (!selected) return;
    }
    normalize_peak_integrals_at(shell, o, x, y);
}

// --- handlers -------------------------------------------------------------------------------

void set_peak_display_options_cb(plat::Window, void* window, void*) { set_peak_display_options(shell_of(window)); }
void symmetrize_cosy_peaks_cb(plat::Window, void* window, void*) { symmetrize_cosy_peaks(shell_of(window)); }
void symmetrize_jres_peaks_cb(plat::Window, void* window, void*) { symmetrize_jres_peaks(shell_of(window)); }
void normalize_peak_integrals_cb(plat::Window, void* window, void*) { normalize_peak_integrals(shell_of(window)); }
