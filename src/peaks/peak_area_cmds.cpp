/*
 * Edits the peak lists of a viewer object: peaks inside or outside a dragged box are dropped,
 * peaks without a name are dropped, or the peaks in a box give way to one at their mean position.
 * An edit first works out one flag per peak, 1 to stay and 0 to go, and then compacts the list in
 * one step. The undo copy is saved before the list changes, by compact_flagged or, for the centre,
 * by the command around it; undo_peak_edits brings it back. The menu handlers find the object and
 * start the edit.
 */
#include "peaks/peak_area_cmds.h"

#include <cstring>
#include <new>
#include <vector>

#include "data/region.h"
#include "display/mouse_lib.h"
#include "display/multi_window.h"
#include "forms/edit_lib_1.h"
#include "peaks/peak_define.h"
#include "peaks/peak_lists.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/w_gr_events.h"
#include "viewer/model/model_cube.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

ShellRecord* shell_of(void* client) { return static_cast<ShellRecord*>(client); }

// The span points into the object's own list, so it must not be used once that list is compacted
// or extended. A null or empty list gives an empty span.
std::span<const PeakRecord> peaks_of(ViewerObject* object, int i) {
    const PeakRecord* p = peak_list(object, i);
    const int n = peak_count(object, i);
    return p != nullptr && n > 0 ? std::span<const PeakRecord>(p, static_cast<std::size_t>(n))
                                 : std::span<const PeakRecord>();
}

// Planes of the orientation: from the cube state, else from the cube's
// sizes along axis 3, 2, 1.
int planes_along(ViewerObject* object, int i, int orientation) {
    // A negative count means the cube state has no answer. Then orientation 0 reads SI[2], 1 reads
    // SI[1] and 2 reads SI[0]; other values give 0 planes.
    const int n = planes_per_orientation(object, i, orientation);
    if (n >= 0) return n;
    const DataSet3D* cube = object_cube(object, i);
    if (cube == nullptr || orientation < 0 || orientation > 2) return 0;
    return cube->cube_header.SI[2 - orientation];
}

// 3D: the peaks inside the box in any plane of the orientation (all
// planes) or in the current plane only.
void mark_plane_peaks(const Region* region, ViewerObject* object, int i, std::span<const PeakRecord> peaks,
                      std::span<unsigned char> flags, int keep) {
    const int orientation = current_plane(object, i);
    const bool all_planes = ask_yes_no(kAllPlanesQuestion) != 0;
    const int planes = all_planes ? planes_along(object, i, orientation) : 0;
    const int current = plane_index(object, i);
    for (std::size_t k = 0; k < peaks.size(); ++k) {
        float a = 0.0f, b = 0.0f;
        bool inside = false;
        if (all_planes) {
            // Planes count from 1, and the search ends at the first one that has the peak in the
            // box. With 0 planes the peak counts as outside.
            for (int p = 1; p <= planes && !inside; ++p)
                inside = peak_in_plane_region(region, &peaks[k], &a, &b, p, orientation) != 0;
        } else {
            inside = peak_in_plane_region(region, &peaks[k], &a, &b, current, orientation) != 0;
        }
        flags[k] = inside == (keep != 0) ? 1 : 0;
    }
}

// Replaces the list of data set i by the flagged peaks (the undo copy saved
// first) and marks it changed.
void compact_flagged(ViewerObject* object, int i, std::span<const unsigned char> flags, int kept) {
    // kept has to be the number of flags set to 1. The undo copy must be taken before
    // peak_list_compact, which changes the very list it preserves.
    std::vector<PeakRecord>* list = peak_list_ref(object, i);
    if (list == nullptr) return;
    undo_swap_peak_list(object, i, 1);
    peak_list_compact(*list, flags, kept);
    object->data_sets[i].peaks_changed = 1;
}

}  // namespace

// --- keep and remove in a box ----------------------------------------------------------

int mark_peaks_in_region(const Region* region, ViewerObject* object, int i, std::span<unsigned char> flags, int keep,
                         int* kept) {
    const std::span<const PeakRecord> peaks = peaks_of(object, i);
    // flags may be longer than the list; a buffer that is too short is refused before anything is
    // written.
    if (region == nullptr || flags.size() < peaks.size()) return -1;
    // keep turns the same test round: with 5 peaks, 2 of them inside, keep 1 flags those 2 and
    // keep 0 flags the other 3.
    switch (object_dimension_code(object)) {
        case 1:
            for (std::size_t k = 0; k < peaks.size(); ++k)
                flags[k] = (peak_inside_range(region, &peaks[k]) != 0) == (keep != 0) ? 1 : 0;
            break;
        case 2:
            for (std::size_t k = 0; k < peaks.size(); ++k)
                flags[k] = (peak_inside_region_2d(region, &peaks[k]) != 0) == (keep != 0) ? 1 : 0;
            break;
        case 4:
            mark_plane_peaks(region, object, i, peaks, flags, keep);
            break;
        default:
            for (std::size_t k = 0; k < peaks.size(); ++k) flags[k] = 1;  // nothing to test against
            break;
    }
    int n = 0;
    for (std::size_t k = 0; k < peaks.size(); ++k) n += flags[k];
    if (kept != nullptr) *kept = n;
    return n;
}

// Returns how many of the chosen data sets had no peaks to begin with. A data set whose list
// becomes empty through this edit is not counted.
int edit_peaks_in_box(ViewerObject* object, int i, const Region& box, int all, int keep) {
    if (object == nullptr) return 0;
    const SpectrumHeader* source = object_data_header(object, i);
    int empty = 0;
    for (int j = 0; j < object->data_set_count && j < kMaxDataSets; ++j) {
        if (!data_set_shown(object, j) || (j != i && !all)) continue;
        Region region = box;
        if (j != i) {
            // The box is in points of data set i. Another data set may have a different axis, so
            // the box is translated through both headers; if that fails the data set is left as it
            // is and not counted as empty.
            const SpectrumHeader* target = object_data_header(object, j);
            Region* shown = object_data_region(object, j);
            if (source == nullptr || target == nullptr || shown == nullptr) continue;
            region = *shown;
            if (region_align_2d(source, target, &box, &region) != 0) continue;
        }
        const int n = peak_count(object, j);
        if (n <= 0) {
            ++empty;
            continue;
        }
        std::vector<unsigned char> flags;
        try {
            flags.assign(static_cast<std::size_t>(n), 0);
        } catch (const std::bad_alloc&) {
            out_of_memory();
            continue;
        }
        int kept = 0;
        if (mark_peaks_in_region(&region, object, j, flags, keep, &kept) < 0) continue;
        compact_flagged(object, j, flags, kept);
    }
    return empty;
}

int edit_peaks_in_area(ShellRecord* shell, ViewerObject* object, int keep) {
    if (object == nullptr || object->data_set_count < 1) return -1;
    const int i = first_shown_data_set(object);
    SpectrumHeader* header = object_data_header(object, i);
    const Region* shown = object_data_region(object, i);
    const GrRect* rect = object_data_rect(object, i);
    if (header == nullptr || shown == nullptr || rect == nullptr) return -1;
    CommandClaim claim(shell, kCommandInteractive, 0);
    if (!claim.claimed()) return -1;
    Region box = *shown;
    // A click without a drag leaves the box equal to the shown region. That counts as no
    // selection, because with keep 0 it would otherwise remove the peaks in view.
    const bool dragged = mouse_define_region(header, &box, rect, 1, 0) == 1 && std::memcmp(&box, shown, sizeof box) != 0;
    int empty = -1;
    if (dragged) {
        const int all = ask_apply_all(object, 1);
        empty = edit_peaks_in_box(object, i, box, all, keep);
        report_empty_lists(object, empty);
    }
    claim.release();
    redraw_overlay(shell, object);
    return empty;
}

void keep_peaks_in_area_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = shell_of(client);
    if (ViewerObject* o = current_spectrum_object(shell_viewer_state(shell), 0, nullptr)) edit_peaks_in_area(shell, o, 1);
}

void remove_peaks_in_area_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = shell_of(client);
    if (ViewerObject* o = current_spectrum_object(shell_viewer_state(shell), 0, nullptr)) edit_peaks_in_area(shell, o, 0);
}

// --- names -----------------------------------------------------------------------------

int keep_annotated_peaks(ViewerObject* object, int i) {
    const std::span<const PeakRecord> peaks = peaks_of(object, i);
    if (peaks.empty()) return 0;
    std::vector<unsigned char> flags;
    try {
        flags.assign(peaks.size(), 0);
    } catch (const std::bad_alloc&) {
        out_of_memory();
        // 1 means there was a list to work on. It is also returned when memory runs out, so the
        // caller does not report the data set as empty.
        return 1;
    }
    int kept = 0;
    for (std::size_t k = 0; k < peaks.size(); ++k) {
        // One byte more than the field and zero-filled, so a name that fills the field still ends
        // in a zero.
        char name[sizeof peaks[k].name + 1] = {};
        std::memcpy(name, peaks[k].name, sizeof peaks[k].name);
        // A name of blanks or punctuation does not count as an annotation.
        flags[k] = str_has_alnum(name) != 0 ? 1 : 0;
        kept += flags[k];
    }
    compact_flagged(object, i, flags, kept);
    return 1;
}

int remove_non_annotated_peaks(ViewerState* state, ViewerObject* object) {
    (void)state;
    if (object == nullptr) return -1;
    const int all = ask_apply_all(object, 1);
    const int first = first_shown_data_set(object);
    int empty = 0;
    for (int j = 0; j < object->data_set_count && j < kMaxDataSets; ++j) {
        if (!data_set_shown(object, j) || (j != first && !all)) continue;
        if (keep_annotated_peaks(object, j) == 0) ++empty;
    }
    report_empty_lists(object, empty);
    return empty;
}

void remove_non_annotated_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = shell_of(client);
    ViewerState* state = shell_viewer_state(shell);
    ViewerObject* object = current_spectrum_object(state, 1, nullptr);
    if (object == nullptr) return;
    remove_non_annotated_peaks(state, object);
    redraw_overlay(shell, object);
}

// --- centre of an area ---------------------------------------------------------------

int centre_of_box_peaks(ViewerObject* object, int i, const Region& box) {
    // Replaces the peaks in the box by one at their plain mean, without weighting by intensity: w2
    // of 100 and 104 give 102. No undo copy is saved here, so the caller has to do it beforehand.
    const std::span<const PeakRecord> peaks = peaks_of(object, i);
    if (peaks.empty()) return 0;
    const bool two_d = object_dimension_code(object) == 2;
    std::vector<unsigned char> keep;
    try {
        keep.assign(peaks.size(), 1);
    } catch (const std::bad_alloc&) {
        out_of_memory();
        return 0;
    }
    double sum_w1 = 0.0, sum_w2 = 0.0;
    int inside = 0;
    for (std::size_t k = 0; k < peaks.size(); ++k) {
        const PeakRecord& p = peaks[k];
        // The limits are exclusive, and rows are tested for 2D alone; other dimensions go by the
        // column.
        bool in = box.first_col < p.w2 && p.w2 < box.last_col;
        if (two_d) in = in && box.first_row < p.w1 && p.w1 < box.last_row;
        if (!in) continue;
        keep[k] = 0;
        sum_w1 += p.w1;
        sum_w2 += p.w2;
        ++inside;
    }
    // Leaves the list alone and avoids the division by zero below.
    if (inside == 0) return 0;
    std::vector<PeakRecord>* list = peak_list_ref(object, i);
    // The old peaks go before the centre is added, while the flags still match the list positions.
    // peaks must not be read after this call.
    peak_list_compact(*list, keep, static_cast<int>(peaks.size()) - inside);
    const float row = two_d ? static_cast<float>(sum_w1 / inside) : 1.0f;
    PeakRecord centre{};
    add_peak_at(object, i, row, static_cast<float>(sum_w2 / inside), &centre, kPeakTypeAreaCentre);
    object->data_sets[i].peaks_changed = 1;
    return inside;
}

ViewerObject* centre_command_object(ViewerState* state) {
    constexpr int kSpectrumKinds = kKind1D | kKind2D | kKind3D | kKind4D | kKindUv1D | kKindUv2D | kKindChromatogram |
                                   kKindMs1D | kKindMs2D | kKindLoading;
    return check_current_object(state, state != nullptr ? state->current : nullptr, kSpectrumKinds, kPlaneRulePlanes,
                                nullptr);
}

void centre_of_gravity_from_area(ShellRecord* shell) {
    ViewerObject* object = centre_command_object(shell_viewer_state(shell));
    if (object == nullptr) return;
    const int i = first_shown_data_set(object);
    SpectrumHeader* header = object_data_header(object, i);
    const Region* shown = object_data_region(object, i);
    const GrRect* rect = object_data_rect(object, i);
    if (header == nullptr || shown == nullptr || rect == nullptr) return;
    gr_pointer_into_rect(&object->rect);
    if (peak_count(object, i) <= 0) {
        msg_no_peaks();
        return;
    }
    // Saved here because centre_of_box_peaks changes the list without doing so itself. The count
    // was tested above, so the saved copy is not empty.
    undo_swap_peak_list(object, i, 1);
    CommandClaim claim(shell, kCommandInteractive, 0);
    if (!claim.claimed()) return;
    Region box = *shown;
    if (mouse_define_region(header, &box, rect, 1, 0) == 1 && std::memcmp(&box, shown, sizeof box) != 0)
        centre_of_box_peaks(object, i, box);
    redraw_overlay(shell, object);
}

void centre_of_gravity_from_area_cb(plat::Window, void* client, void*) { centre_of_gravity_from_area(shell_of(client)); }

// --- undo ------------------------------------------------------------------------------

int undo_peak_edits(ViewerObject* object) {
    if (object == nullptr) return 0;
    int missing = 0;
    // Goes through shown and hidden data sets alike. With 3 data sets of which 1 has an undo copy,
    // that one gets its former list back and the result is 2.
    for (int i = 0; i < object->data_set_count && i < kMaxDataSets; ++i) {
        // A data set never edited keeps its list.
        if (undo_peak_count(object, i) <= 0 || undo_peak_list(object, i) == nullptr) {
            ++missing;
            continue;
        }
        undo_swap_peak_list(object, i, 0);
    }
    return missing;
}

void undo_peak_edit_cb(plat::Window, void* client, void*) {
    ShellRecord* shell = shell_of(client);
    ViewerObject* object = current_spectrum_object(shell_viewer_state(shell), 1, nullptr);
    if (object == nullptr) return;
    if (undo_peak_edits(object) > 0) msg_info(kNoUndoForAll);
    redraw_overlay(shell, object);
}
