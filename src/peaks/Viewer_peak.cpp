/*
 * Turns PeakRecord lists into the stored UserPeak and volume forms, routes the writing of
 * peak-list files by object kind, and sets the name and position of single peaks. Both converters
 * share one layout: slot 0 is a header with the count, and records[k - 1] goes to slot k. Names
 * pass through copy_clean_text. peaks_register has to run before other layers can reach
 * write_peak_list_file through the service table. The rest tells whether other objects hold peaks
 * and builds the Analysis menu, whose table binds labels, keys and help texts to handlers.
 */
#include "peaks/Viewer_peak.h"
#include "peaks/Viewer_peak_export.h"
#include "peaks/Viewer_peak_trace.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/services.h"
#include "numerics/services.h"
#include "peaks/deconvolution_1d.h"
#include "peaks/deconvolution_2d.h"
#include "peaks/fitted_peaks.h"
#include "peaks/iterative_fit.h"
#include "peaks/maxent_pick.h"
#include "peaks/pattern_deconvolution.h"
#include "peaks/peak_area_cmds.h"
#include "peaks/peak_define.h"
#include "peaks/peak_display_cmds.h"
#include "peaks/peak_import.h"
#include "peaks/peak_integration.h"
#include "peaks/peak_molecule.h"
#include "peaks/peak_transfer.h"
#include "peaks/Viewer_peak_triple.h"
#include "peaks/stored_peak_list.h"
#include "patterns/hypo_search.h"
#include "patterns/list_lib.h"
#include "patterns/mixture_quantification.h"
#include "patterns/multiplet_search.h"
#include "patterns/pattern_data_move.h"
#include "patterns/tlist_lib.h"
#include "toolkit/WMenu.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/model/Viewer_objects.h"
#include "vuvod/SQLinterface.h"

// Copies byte by byte up to the first stop: the room in dest, src_size, the terminator or an
// unprintable byte. src needs no terminator as long as src_size gives the true length of its
// field. With n = 5, "ABCDEFG" gives "ABCD" and one zero byte; a null src clears all of dest.
void copy_clean_text(char* dest, const char* src, std::size_t n, std::size_t src_size) {
    if (!dest || n == 0) return;
    std::size_t i = 0;
    if (src)
        for (; i + 1 < n && i < src_size && src[i] != '\0'; ++i) {
            // The signed cast makes the test the same whether plain char is signed or not: 0xE9
            // becomes -23 and ends the text, as a tab (9) does, while a space (32) is kept.
            if (static_cast<signed char>(src[i]) < 32) break;
            dest[i] = src[i];
        }
    // The loop leaves i at n - 1 or less, so at least one zero byte is written. Clearing the whole
    // tail keeps leftovers of a longer, older name out of fixed-size records.
    std::memset(dest + i, 0, n - i);
}

int peaks_to_user_peaks(std::span<const PeakRecord> records, std::span<UserPeak> userpeaks) {
    if (userpeaks.empty()) return 0;
    // The empty check above keeps size() - 1 from wrapping round. The smallest limit wins: 20
    // records into 11 slots give n = 10, and only the lower return value shows that records were
    // dropped. The cap of 16383 also lets the count and the numbers fit into int16_t.
    const std::size_t n = std::min({records.size(), static_cast<std::size_t>(kStoredPeakListMax),
                                    userpeaks.size() - 1});
    userpeaks[0] = UserPeak{};
    userpeaks[0].number = static_cast<std::int16_t>(n);
    for (std::size_t k = 1; k <= n; ++k) {
        const PeakRecord& p = records[k - 1];
        UserPeak& u = userpeaks[k];
        u = UserPeak{};
        u.number = static_cast<std::int16_t>(k);
        u.w1 = p.w1;
        u.w2 = p.w2;
        u.attributes[0] = 1;
        // The source size is passed because a name that fills its whole field has no terminator;
        // without it the copy could run on into the next field.
        copy_clean_text(u.name, p.name, sizeof u.name, sizeof p.name);
    }
    return static_cast<int>(n);
}

int peaks_to_vlist(std::span<const PeakRecord> records, std::span<VolumeRecord> vlist) {
    if (vlist.empty()) return 0;
    // Same three limits as in peaks_to_user_peaks, so a UserPeak list and a volume list of equal
    // size built from the same records agree slot by slot.
    const std::size_t n =
        std::min({records.size(), static_cast<std::size_t>(kStoredPeakListMax), vlist.size() - 1});
    vlist[0] = VolumeRecord{};
    vlist[0].mark = 2;
    vlist[0].count = static_cast<std::int16_t>(n);
    for (std::size_t k = 1; k <= n; ++k) {
        const PeakRecord& p = records[k - 1];
        VolumeRecord& v = vlist[k];
        v = VolumeRecord{};
        v.intensity = static_cast<float>(p.intensity);
        v.volume = static_cast<float>(p.volume);
        v.fit1 = static_cast<float>(p.idistance);
        v.fit2 = static_cast<float>(p.vdistance);
    }
    return static_cast<int>(n);
}

// Decides in a fixed order: null header, database storage, then the kind. The database test has to
// come before the switch, or a data set held there would also get files. Passing the writers in
// lets a caller run this choice with its own functions.
int write_peak_list_file_with(SpectrumHeader* header, int kind, const PeakRecord* records, int count,
                              const PeakListWriters& writers) {
    if (!header) return 0;
    // Database-held data sets keep their list in the database only.
    if (io_data_in_sql(header)) {
        // With bit 0x40 clear nothing is written. The result of the database call is not passed
        // on, so the 0 returned here says only that no file writer ran.
        if (header->DataTypeCode & 0x40) sql_write_peak_list(header, records, count);
        return 0;
    }
    // Bit 0x80 is dropped for the choice only: kind 0x84 becomes 0x4 and takes the 2D NMR branch,
    // yet the writer still receives 0x84.
    switch (kind & ~0x80) {
        case kPeakKind1dNmr:
        case kPeakKindMs1d:
            return writers.one_dimensional(header, records, count);
        case kPeakKind2dNmr:
        case kPeakKind2dUv:
        case kPeakKind3d:
        case kPeakKind4d:
            return writers.multi_dimensional(header, kind, records, count);
        default:
            return 0;
    }
}

int write_peak_list_file(SpectrumHeader* header, int kind, const PeakRecord* records, int count) {
    return write_peak_list_file_with(header, kind, records, count,
                                     PeakListWriters{write_1d_peak_list, write_nd_peak_list});
}

// Both tables are fetched, changed in one slot and registered again, so slots filled earlier by
// other modules are carried along. Handing over a newly built table would pass empty slots in
// their place.
void peaks_register() {
    DataServices table = data_services_registered();
    table.write_peak_list_file = &write_peak_list_file;
    data_services_register(table);
    NumericsServices numerics = numerics_services_registered();
    numerics.show_fitted_peaks = &show_fitted_peaks;
    numerics_services_register(numerics);
}

// --- names and positions ------------------------------------------------------------

void set_peak_name(PeakRecord* peak, const char* name) {
    if (peak == nullptr) return;
    // A null name becomes the empty string and so clears the field. No source size is given, so
    // name must be terminated.
    copy_clean_text(peak->name, name != nullptr ? name : "", sizeof peak->name);
}

// The kind without its flag bits selects how the two plane coordinates map to w1, w2 and w3. For
// 1D and 2D objects w3 is not touched and keeps its old value.
void set_peak_plane_position(const ViewerObject* object, PeakRecord* peak, float a, float b) {
    if (object == nullptr || peak == nullptr) return;
    switch (object->kind & ~kKindFlag) {
        case kKind1D:
        case kKindUv1D:
        case kKindChromatogram:
        case kKindMs1D:
        case kKind2D:
        case kKindUv2D:
        case kKindMs2D:
            peak->w1 = a;
            peak->w2 = b;
            return;
        case kKind3D: {
            const float plane = static_cast<float>(plane_index(object, 0));
            // The orientation names the two axes the plane spans, and the remaining axis takes the
            // plane index. For orientation 1, plane 12 and the point (100, 40) the peak gets w1 =
            // 100, w3 = 40 and w2 = 12.
            switch (current_plane(object, 0)) {
                case 0:
                    peak->w1 = a;
                    peak->w2 = b;
                    peak->w3 = plane;
                    return;
                case 1:
                    peak->w1 = a;
                    peak->w3 = b;
                    peak->w2 = plane;
                    return;
                case 2:
                    peak->w2 = a;
                    peak->w3 = b;
                    peak->w1 = plane;
                    return;
                default:
                    return;  // the cube or no plane is shown
            }
        }
        default:
            return;
    }
}

// Walks the object slots and stops at the first hit. Both loops are bounded by the stored count
// and by the array capacity, so a count above the capacity does not lead past the arrays.
int other_object_has_peaks(const ViewerState* state, int visible_only) {
    if (state == nullptr) return 0;
    for (int k = 0; k < state->object_count && k < kMaxObjects; ++k) {
        const ViewerObject* o = state->objects[k].get();
        if (o == nullptr || o == state->current) continue;
        for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i) {
            if (peak_count(o, i) <= 0) continue;
            // A hidden list does not end the search: with visible_only set, the remaining data
            // sets and objects are still looked at.
            if (!visible_only || o->data_sets[i].peak_flags[0] != 0) return 1;
        }
    }
    return 0;
}

// --- menu-bar entries ---

namespace {

// "Special 1D manipultion": the pattern preparation tool under the guard.
void special_1d_manipulation_cb(plat::Window, void* shell, void*) {
    auto* window = static_cast<ShellRecord*>(shell);
    // The claim lives until the handler returns, so the tool runs with the command state held; if
    // the claim fails, the click has no effect.
    CommandClaim claim(window, kCommandBusy, 0);
    if (!claim.claimed()) return;
    pattern_preparation_tool(window);
}

// The "Multiplet" cascade of the Analysis menu.
MenuEntry multiplet_cascade() {
    MenuEntry e = menu_command("Multiplet", 0, nullptr);
    e.submenu = multiplet_menu();
    return e;
}

}  // namespace

MenuEntry* peak_analysis_menu(void) {
    // Built once, on the first call; later calls return the same array, so a change made to an
    // entry stays. No length is returned with the pointer, so new entries have to stand before the
    // closing MenuEntry{}.
    static MenuEntry entries[] = {
        // picking, peak definition by the cursor and the peak-list area commands
        menu_command("Auto peak pick", 'p', auto_peak_pick_cb, " do an automated peak picking"),
        menu_command("Manual peak pick", 'M', manual_peak_pick_cb, " pick peaks (and annotate) peaks with the cursor"),
        menu_command("Remove all peaks", 'a', remove_all_peaks_cb, " delete all peaks of the current spectrum"),
        menu_command("Annotate peaks", 0, annotate_peaks_cb, "move cursor to peaks and annotate"),
        menu_command("Keep peaks in area", 0, keep_peaks_in_area_cb,
                     "define a region with the cursor, keep all peaks inside"),
        menu_command("Remove peaks in area", 0, remove_peaks_in_area_cb,
                     "define a region with the cursor, delete all peaks inside"),
        menu_command("Remove non-annotated peaks", 0, remove_non_annotated_cb,
                     "remove all peaks which don't have names"),
        menu_command("Center of gravity from area", 0, centre_of_gravity_from_area_cb,
                     "define a region with cursor, replace peaks inside by the center of gravity"),
        menu_command("Center of gravity from cluster", 0, centre_of_gravity_from_cluster_cb,
                     "performs cluster analysis and calculates centers of gravities"),
        menu_command("Undo", 0, undo_peak_edit_cb, "undo the latest manipulation"),
        menu_command("Center of gravity from simple multiplets (2D)", 'C', centre_of_gravity_cb,
                     " look for multiplets, replace peaks inside by the center of gravity"),
        menu_command("Transfer peaks (NMR)", 'T', transfer_peaks_cb,
                     " transfer all peaks of the current spectrum to other spectra"),
        menu_command("Transfer annotated peaks (NMR)", 'n', transfer_annotated_peaks_cb,
                     " transfer only peaks with names of the current spectrum to other spectra"),
        // display options, symmetrisation, normalisation and atom names
        menu_command("Annotate from molecule", 'm', annotate_from_molecule_cb,
                     " click cursor to atoms of a loaded molecule and transfer names to peaks"),
        menu_command("Set peak display options", 0, set_peak_display_options_cb,
                     "define if peaks, names and integrals shall be shown or not"),
        menu_command("Keep symmetrical peaks (cosy)", 0, symmetrize_cosy_peaks_cb,
                     "symmetrize the peak list of a 2D COSY spectrum"),
        menu_command("Keep symmetrical peaks (J-res)", 0, symmetrize_jres_peaks_cb,
                     "symmetrize the peak list of a 2D J-resolved spectrum"),
        menu_command("Normalize peak integrals", 0, normalize_peak_integrals_cb,
                     "select a peak or integral with the cursor, then set this integral to a certain value"),
        // the multiplet commands
        multiplet_cascade(),
        // line-shape fits, deconvolution and integration
        menu_command("1D deconvolution ", 0, deconvolution_1d_cb,
                     " deconvolute a region of a 1D NMR spectrum using picked peaks"),
        menu_command("show last 1D deconvolution", 0, show_deconvolution_result_cb,
                     " the latest 1D deconvolution report is shown"),
        menu_command("guided pattern deconvolution (1D)", 0, guided_pattern_deconvolution_cb,
                     " define regions and get integrals based on peak deconvolution"),
        menu_command("show last pattern deconvolution", 0, show_decon_quantify_result_cb,
                     " the latest pattern deconvolution report is shown"),
        menu_command("Advanced NMR peak picking", 'A', maxent_peak_pick_cb,
                     " do an automated peak picking using MAXENT (1D and 2D NMR only)"),
        menu_command("2D deconvolution", 0, deconvolution_2d_cb, " deconvolute a region of a 2D NMR spectrum"),
        menu_command("show last 2D deconvolution", 0, show_deconvolution_2d_cb,
                     " the latest 2D deconvolution report is shown"),
        menu_command("Integrate a selected picked peak by shape", 0, integrate_peak_by_shape_cb,
                     "use line shape analysis to integrate one peak of the current spectrum"),
        menu_command("Integrate all picked peaks by shape", 0, integrate_all_by_shape_cb,
                     "use line shape analysis to integrate all peaks of the current spectrum"),
        menu_command("Integrate a selected picked peak by area", 0, integrate_peak_by_area_cb,
                     "use simple area integration to integrate one peak of the current spectrum"),
        menu_command("Integrate all picked peaks by area", 0, integrate_all_by_area_cb,
                     "use simple area integration to integrate all peaks of the current spectrum"),
        menu_command("Integrate all picked peaks in active area by iterative fit", 0, integrate_by_iterative_fit,
                     "use iterative fit to integrate all visible peak (1D and 2D NMR)"),
        // quantification of mixtures by reference spectra
        menu_command("Pattern quantification", 0, mixture_profiling_start),
        menu_command("Automated quantification", 0, automated_quantification_cb,
                     "automated quantification of components of a mixture (all spectra needed)"),
        menu_command("Show last quantification", 0, show_profile_results_cb),
        menu_command("Special 1D manipultion", 0, special_1d_manipulation_cb),
        // exports, series tables and the peak traces of 2D series
        menu_command("Save peaks to text file", 'S', save_peaks_to_text_cb,
                     " peak coordinates and names are written to a selected text file"),
        menu_command("Find position of biggest peaks (1D NMR)", 'S', find_biggest_peaks_cb,
                     " coordinates of the biggest peak in a region in series of spectra are written to text file"),
        menu_command("Trace peaks (2D NMR)", 0, trace_peaks_cb, "trace all peaks of the current spectrum to other spectra"),
        menu_command("Show latest peak trace", 0, show_latest_trace_cb, " Display results of the latest peak trace"),
        menu_command("HSQC edit trace peaks", 0, edit_trace_links_cb,
                     "Peak links of the latest Trace peaks command can be changed by hand"),
        menu_command("Special triple res pick", 0, triple_res_pick_cb, "do an automated peak picking"),
        menu_command("Read QAVO-NMR peaks", 0, read_qavo_peaks_cb,
                     "read NMR peak list in QAVO-NMR format of current spectrum"),
        menu_command("Read TESSLAN master list", 0, read_master_list_cb,
                     "reads peaks from an TESSLAN master list (specific TESSLAN information gets lost)"),
        menu_command("Read external peaks (NMR)", 0, read_external_peaks_cb,
                     "select and read a text file with peak and put into peak list of current spectrum"),
        MenuEntry{},
    };
    return entries;
}
// peak_measure_menu: peaks/Viewer_measure.cpp.
