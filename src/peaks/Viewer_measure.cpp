// The Measure menu and the steps its commands share.
#include "peaks/Viewer_measure.h"

#include <cstdint>
#include <span>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "peaks/Viewer_measure_covariance.h"
#include "peaks/Viewer_measure_jres.h"
#include "peaks/Viewer_measure_topology.h"
#include "peaks/Viewer_peak.h"
#include "toolkit/WMenu.h"
#include "viewer/model/Viewer_objects.h"

// Picks the visible data sets of an object, writes 1D points back to disk and supplies the table
// of the Measure menu. The indices that visible_data_sets stores count within the object's
// data_sets, and write_back_1d_points takes such an index. The menu table only ties labels and
// hints to callbacks and runs nothing itself.
int visible_data_sets(const ViewerObject* object, std::span<int> out) {
    if (object == nullptr) return 0;
    int n = 0;
    // A data set without a record is skipped even when flagged visible. Of three with the middle
    // one hidden, out gets 0 and 2 and the result is 2. The list is cut short when out is full.
    for (int i = 0; i < object->data_set_count && i < kMaxDataSets && n < static_cast<int>(out.size()); ++i)
        if (object->data_sets[i].record && object->data_sets[i].visible) out[static_cast<std::size_t>(n++)] = i;
    return n;
}

int write_back_1d_points(ViewerObject* object, int i) {
    const SpectrumHeader* header = object_data_header(object, i);
    const std::int32_t* points = object_data_points(object, i);
    if (header == nullptr) return -1;
    // Tested before the points, so a compressed data set gives 1 even when it has no points in
    // memory.
    if (header->file_flags & kFbFileCompressedOnly) return 1;
    const int si = header->SI[0];
    // With fewer points in memory than SI[0], the span below would run past the buffer.
    if (points == nullptr || si <= 0 || object_data_point_count(object, i) < si || header->path[0] == '\0')
        return -1;
    // Widened before the multiplication: 600,000,000 points make 2,400,000,000 bytes, too many for
    // a 32-bit int.
    const std::int64_t bytes = static_cast<std::int64_t>(si) * 4;
    const std::span<const std::int32_t> data(points, static_cast<std::size_t>(si));
    // Only the full byte count is a success; a short write gives -1.
    return io_write_data_file(header, header->path, data, bytes, 0) == bytes ? 0 : -1;
}

MenuEntry* peak_measure_menu(void) {
    // Static, so the returned pointer stays valid and each call hands out the same entries. No
    // length is returned; the empty last entry closes the list.
    static MenuEntry entries[] = {
        menu_command("Simple Calibration (1D, 2D NMR)", 0, simple_calibration,
                     " move cursor to a point in spectrum, set ppm value of this point for all overlaid spectra"),
        menu_command("Advanced calibration (1D NMR)", 0, advanced_calibration,
                     " calibrate a series of 1D NMR spectra based on line fit"),
        menu_command("Distances", 0, distance_readout_cb,
                     " move cursor to somewhere then measure distance to this point"),
        menu_command("Intensities (1D, 2D NMR)", 0, intensity_readout_cb,
                     " move cursor around in spectrum, get intensies at cursor position"),
        menu_command("T2-fit (2D NMR)", 0, t2_fit_command, " Fit a*exp(-bt) to sets of cross-peak volumes"),
        menu_command("Check baseline offset (1D NMR)", 0, baseline_offset_check,
                     " check and correct baseline offsets of 1D NMR spectra"),
        menu_command("Save spectrum as text (1D NMR)", 0, save_spectra_as_text,
                     " Save all spectra as (tsv) text to disk"),
        menu_command("Underground Removal Tool (1D NMR)", 0, underground_removal_cb),
        menu_command("Indirect Covariance Tool (2D NMR)", 0, indirect_covariance_tool_cb),
        menu_command("Combined 1D/J-resolved analysis", 0, jres_combined_cb,
                     "Uses a pair of 1D 1H and 2D J-resolved spectrum to find multiplets"),
        menu_command("TMP: Verify via J-resolved", 0, jres_verify_cb),
        menu_separator(),
        menu_command("TEST: Mol builder Tool", 0, mol_builder_test_cb,
                     " analyse the molecule on screen: predicted 1H shifts, couplings and multiplicities"),
        menu_command("TEST: JRES mult", 0, jres_combined_cb),
        menu_command("TEST: JRES verify", 0, jres_verify_cb),
        MenuEntry{},
    };
    return entries;
}
