/*
 * Carries peaks from one spectrum to others and between a 3D cube and its planes. The menu
 * callbacks lead to transfer_peaks, which lets the user pick targets with select_objects, converts
 * the current object's peaks for each target and appends those that fit after a confirmation. The
 * cube functions translate positions by plane orientation, then either fill a plane's list or pass
 * names between peaks at equal positions. The two position converters must stay inverse to each
 * other, since the name transfer relies on them in both directions.
 */
#include "peaks/peak_transfer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "data/region.h"
#include "forms/edit_lib_1.h"
#include "peaks/Viewer_peak.h"
#include "peaks/peak_define.h"
#include "peaks/peak_lists.h"
#include "peaks/peak_propagation.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

// Limit per axis, in the units of the peak positions; the difference must be strictly smaller.
constexpr float kSamePosition = 0.01f;
// Kinds of the objects offered as transfer targets.
constexpr int kTransferSpectrumKinds = 0x3e7e;

ShellRecord* shell_of(void* client) { return static_cast<ShellRecord*>(client); }

bool is_nmr_1d_2d(const ViewerObject* o) {
    // The flag bit is masked off before comparing, and a null object becomes kind 0, which is
    // refused.
    const ObjectKind k = o != nullptr ? (o->kind & ~kKindFlag) : 0;
    return k == kKind1D || k == kKind2D;
}

int current_or_first(const ViewerObject* o) {
    const int i = first_current_data_set(o);
    // With no current data set the index is negative; data set 0 is used instead.
    return i >= 0 ? i : 0;
}

// The source peaks converted into data set j of the target, with a flag
// for each that fits; the number that fit.
int convert_peaks(ViewerObject* source, int i, std::span<const PeakRecord> peaks, int annotated_only,
                  ViewerObject* target, int j, std::vector<PeakRecord>* converted, std::vector<unsigned char>* fits) {
    // Both outputs get the length of the source list, so entry k belongs to source peak k. Entries
    // that do not fit stay blank until peak_list_compact removes them.
    converted->assign(peaks.size(), PeakRecord{});
    fits->assign(peaks.size(), 0);
    int n = 0;
    for (std::size_t k = 0; k < peaks.size(); ++k) {
        if (annotated_only && !str_has_alnum(peaks[k].name)) continue;
        // Any result other than 1 counts as not fitting.
        if (map_peak_to_data_set(source, i, peaks[k], target, j, &(*converted)[k]) == 1) {
            (*fits)[k] = 1;
            ++n;
        }
    }
    return n;
}

// The transfer into one target object after the user's confirmation.
void transfer_into(ShellRecord* window, ViewerObject* source, int i, int annotated_only, ViewerObject* target) {
    // The selection list offers more kinds than this transfer handles, so each target is checked
    // again here.
    if (!is_nmr_1d_2d(target)) {
        attention_1d_2d_nmr_only();
        return;
    }
    const int j = current_or_first(target);
    const char* label = data_set_label(target, j);
    // Copied into a string, with a null label becoming empty text, because it is used after a
    // dialog has run.
    const std::string label_text = label != nullptr ? label : "";
    const char* first_name = data_set_name(target, 0);
    const std::string name = first_name != nullptr ? first_name : "";
    // The conversion works on a snapshot of the source list.
    std::vector<PeakRecord> source_peaks(peak_list(source, i), peak_list(source, i) + peak_count(source, i));
    std::vector<PeakRecord> converted;
    std::vector<unsigned char> fits;
    const int n = convert_peaks(source, i, source_peaks, annotated_only, target, j, &converted, &fits);
    if (n == 0) {
        file_error(kTransferNoneFits, name.c_str());
    } else {
        char question[600];
        // A long name is cut to fit the buffer.
        std::snprintf(question, sizeof question, "%d out of %d peaks can be transferred\nto %s\nTransfer now ?", n,
                      static_cast<int>(source_peaks.size()), name.c_str());
        if (ask_yes_no(question) == 1) {
            std::vector<PeakRecord>* list = peak_list_ref(target, j);
            if (list == nullptr) return;
            if (!list->empty()) {
                std::snprintf(question, sizeof question,
                              "Spectrum %s:\n\nOverwrite already existing peak list? \n(append otherwise)",
                              label_text.c_str());
                // Any answer but 1 keeps the present peaks, and the new ones go behind them.
                if (ask_yes_no(question) == 1) list->clear();
            }
            // Must come before the append, or the blank entries of peaks that did not fit would
            // join the target list.
            peak_list_compact(converted, fits, n);
            if (peak_list_append(*list, converted) == nullptr) {
                out_of_memory();
                return;
            }
            target->data_sets[j].peaks_changed = 1;
        }
    }
    // Also reached when nothing fits or the user declines.
    redraw_overlay(window, target);
}

}  // namespace

void transfer_peaks_cb(plat::Window, void* window, void*) { transfer_peaks(shell_of(window), 0); }

void transfer_annotated_peaks_cb(plat::Window, void* window, void*) { transfer_peaks(shell_of(window), 1); }

// Checks the source once, then handles each chosen target by itself with its own questions, so
// declining one does not stop the rest.
void transfer_peaks(ShellRecord* window, int annotated_only) {
    ViewerState* state = shell_viewer_state(window);
    ViewerObject* source = current_spectrum_object(state, 0, nullptr);
    if (source == nullptr) return;
    if (state->object_count < 2) {
        msg_info(kTransferTwoWindows);
        return;
    }
    if (!is_nmr_1d_2d(source)) {
        attention_1d_2d_nmr_only();
        return;
    }
    const int i = current_or_first(source);
    if (peak_count(source, i) <= 0) {
        msg_no_peaks();
        return;
    }
    // The size of this vector is the limit for how many objects select_objects may return.
    std::vector<ViewerObject*> targets(static_cast<std::size_t>(kMaxObjects), nullptr);
    const int chosen = select_objects(state, targets, 0, kTransferListTitle);
    if (chosen <= 0) {
        msg_info(kTransferSelectOne);
        return;
    }
    // select_objects already leaves out the state's current object; the pointer test here makes
    // sure the source's list is not appended to itself.
    for (int k = 0; k < chosen; ++k)
        if (targets[static_cast<std::size_t>(k)] != source)
            transfer_into(window, source, i, annotated_only, targets[static_cast<std::size_t>(k)]);
}

// --- planes and cubes -------------------------------------------------------------------

void plane_peak_from_3d(const PeakRecord* cube_peak, PeakRecord* plane_peak, int orientation) {
    // The axis across the plane is dropped. A cube peak at (10, 20, 30) becomes (10, 20) for
    // orientation 0, (10, 30) for 1 and (20, 30) for 2. Name, volume and the other fields come
    // along with the copy.
    if (cube_peak == nullptr || plane_peak == nullptr) return;
    *plane_peak = *cube_peak;
    switch (orientation) {
        case 1: plane_peak->w2 = cube_peak->w3; break;
        case 2:
            plane_peak->w1 = cube_peak->w2;
            plane_peak->w2 = cube_peak->w3;
            break;
        default: break;
    }
    // A plane has no third axis, so the copied cube coordinate is cleared.
    plane_peak->w3 = 0.0f;
}

// The reverse of plane_peak_from_3d: the plane number fills the dropped axis, so (10, 30) in plane
// 20 with orientation 1 becomes (10, 20, 30). The two records must be distinct, because w2 is
// overwritten before the plane's w2 is read.
void peak_3d_from_plane(const PeakRecord* plane_peak, PeakRecord* cube_peak, int orientation, float plane) {
    if (plane_peak == nullptr || cube_peak == nullptr) return;
    *cube_peak = *plane_peak;
    switch (orientation) {
        case 0: cube_peak->w3 = plane; break;
        case 1:
            cube_peak->w2 = plane;
            cube_peak->w3 = plane_peak->w2;
            break;
        case 2:
            cube_peak->w1 = plane;
            cube_peak->w2 = plane_peak->w1;
            cube_peak->w3 = plane_peak->w2;
            break;
        // An unknown orientation leaves the position as copied; the plane number is not used.
        default: break;
    }
}

// Positions 5.000 and 5.005 are equal, 5.00 and 5.02 are not. Names and volumes play no part.
int peaks_equal_2d(const PeakRecord& a, const PeakRecord& b) {
    return std::fabs(a.w1 - b.w1) < kSamePosition && std::fabs(a.w2 - b.w2) < kSamePosition ? 1 : 0;
}

int peaks_equal_3d(const PeakRecord& a, const PeakRecord& b) {
    return peaks_equal_2d(a, b) && std::fabs(a.w3 - b.w3) < kSamePosition ? 1 : 0;
}

int copy_peaks_in_plane(ViewerObject* cube, ViewerObject* plane, int source, int destination, int plane_number,
                        int orientation, int project) {
    const int n = peak_count(cube, source);
    std::vector<PeakRecord>* target = peak_list_ref(plane, destination);
    // A cube without peaks leaves the plane's list untouched, whereas a cube with peaks but none
    // in this plane empties it.
    if (n <= 0 || target == nullptr) return 0;
    const PeakRecord* peaks = peak_list(cube, source);
    // When projecting, no region is looked up and peak_in_plane_region gets null.
    const Region* region = project ? nullptr : object_data_region(plane, destination);
    if (!project && region == nullptr) return 0;
    std::vector<PeakRecord> copied;
    // Room for the largest possible result is taken first, so a shortage is met before the plane's
    // list is changed.
    try {
        copied.reserve(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (int k = 0; k < n; ++k) {
        float a = 0.0f, b = 0.0f;
        if (!peak_in_plane_region(region, &peaks[k], &a, &b, plane_number, orientation)) continue;
        // A copy keeps the name and other fields; its position is then set from a and b, the plane
        // coordinates.
        PeakRecord p = peaks[k];
        p.w3 = 0.0f;
        set_peak_plane_position(plane, &p, a, b);
        copied.push_back(p);
    }
    *target = std::move(copied);
    return static_cast<int>(target->size());
}

namespace {

// The coordinate of a cube peak along the axis of a plane orientation.
float plane_axis_coordinate(const PeakRecord& p, int orientation) {
    // Must name the same axis that peak_3d_from_plane fills with the plane number; orientation 0
    // and unknown values use w3.
    switch (orientation) {
        case 1: return p.w2;
        case 2: return p.w1;
        default: return p.w3;
    }
}

// One-shot switch that makes the next reserve_missing fail.
std::atomic<bool> g_transfer_fail_next{false};

// Room in missing for every peak that may be missing, so that the transfer
// allocates nothing once it changes names; false after the direction's message.
bool reserve_missing(std::vector<PeakRecord>* missing, std::size_t most, int direction) {
    try {
        // The exchange clears the switch as it reads it, so one call fails and takes the same path
        // as a real shortage.
        if (g_transfer_fail_next.exchange(false)) throw std::bad_alloc();
        missing->reserve(most);
        return true;
    } catch (const std::bad_alloc&) {
        msg_info(direction == 1 ? "not enough memory for peak transfer 2D --> 3D"
                                : "not enough memory for peak transfer 3D --> 2D");
        return false;
    }
}

}  // namespace

void peak_transfer_fail_next_allocation() { g_transfer_fail_next = true; }

// Direction 1 carries names from the plane to the cube, any other value from the cube to the
// plane. Peaks without a counterpart are added to the receiving list. The result counts the names
// passed on, not the peaks added.
int transfer_peaks_2d_3d(ViewerObject* cube, int cube_index, ViewerObject* plane, int plane_index, int orientation,
                         int plane_number, int direction) {
    std::vector<PeakRecord>* cube_list = peak_list_ref(cube, cube_index);
    std::vector<PeakRecord>* plane_list = peak_list_ref(plane, plane_index);
    if (cube_list == nullptr || plane_list == nullptr) return 0;
    int named = 0;
    std::vector<PeakRecord> missing;
    // In the worst case each peak of the giving list is missing, hence its size as the limit.
    if (!reserve_missing(&missing, (direction == 1 ? plane_list : cube_list)->size(), direction)) return 0;
    if (direction == 1) {
        for (const PeakRecord& p : *plane_list) {
            PeakRecord r{};
            peak_3d_from_plane(&p, &r, orientation, static_cast<float>(plane_number));
            bool found = false;
            for (PeakRecord& c : *cube_list)
                if (peaks_equal_3d(c, r)) {
                    set_peak_name(&c, p.name);
                    ++named;
                    found = true;
                    // The first peak at this position gets the name; further ones there are left
                    // as they are.
                    break;
                }
            if (!found) missing.push_back(r);
        }
        // Added after the loop, so a new peak cannot serve as the counterpart of a later plane
        // peak.
        for (const PeakRecord& r : missing) add_peak_copy(cube, cube_index, r);
    } else {
        for (const PeakRecord& c : *cube_list) {
            // The coordinate is truncated, so a cube peak at 12.7 belongs to plane 12.
            if (static_cast<int>(plane_axis_coordinate(c, orientation)) != plane_number) continue;
            PeakRecord r{};
            plane_peak_from_3d(&c, &r, orientation);
            bool found = false;
            for (PeakRecord& p : *plane_list)
                if (peaks_equal_2d(p, r)) {
                    set_peak_name(&p, c.name);
                    ++named;
                    found = true;
                    break;
                }
            if (!found) missing.push_back(r);
        }
        for (const PeakRecord& r : missing) add_peak_copy(plane, plane_index, r);
    }
    return named;
}

// Offers the loaded objects of the accepted kinds and writes the chosen ones to the front of out,
// in list order. Returns their number, 0 when nothing is offered or chosen.
int select_objects(ViewerState* s, std::span<ViewerObject*> out, int include_current, const char* title) {
    if (s == nullptr) return 0;
    std::vector<ViewerObject*> offered;
    // One entry precedes the objects, so offered[k] is item k + 1 in both lines and flags.
    std::vector<std::string> lines(1);
    for (int k = 0; k < s->object_count; ++k) {
        ViewerObject* o = s->objects[k].get();
        if (o == nullptr || !((o->kind & ~kKindFlag) & kTransferSpectrumKinds)) continue;
        if (o == s->current && !include_current) continue;
        char kind[kKindNameSize] = {};
        object_kind_name(o, kind, sizeof kind);
        const int c = std::max(first_current_data_set(o), 0);
        const char* label = data_set_label(o, c);
        char line[512];
        std::snprintf(line, sizeof line, "%-4d%s%s", k, kind, label ? label : "");
        lines.emplace_back(line);
        offered.push_back(o);
    }
    if (offered.empty()) return 0;
    std::vector<const char*> items;
    // The pointers are taken after lines has its final size, because a growing vector would move
    // the strings.
    for (const std::string& line : lines) items.push_back(line.c_str());
    items.push_back(nullptr);
    std::vector<int> flags(offered.size() + 1, 0);
    if (select_items(title ? title : "loaded objects", items.data(), flags.data(), static_cast<int>(offered.size()),
                     kSelectSeveral) <= 0)
        return 0;
    int n = 0;
    // Stops when out is full. Flags 0, 1, 0, 1 select offered[0] and offered[2].
    for (std::size_t k = 0; k < offered.size() && static_cast<std::size_t>(n) < out.size(); ++k)
        if (flags[k + 1]) out[n++] = offered[k];
    return n;
}
