// Forms of the 3D peak picking and of the automatic plotting of the planes
// of a region of interest.
#include <cstdio>

#include "data/fb_lib.h"
#include "data/io_3d_1.h"
#include "forms/edit_lib_4.h"
#include "forms/form_table.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"

namespace {

const char* const kPickingModes[] = {"pick all peaks                         ",
                                     "pick only positive peaks               ",
                                     "pick only negative peaks               ", nullptr};
const char* const kPlotTypes[] = {"contours + picked peaks", "contours only          ", "picked peaks only      ",
                                  nullptr};
const char* const kWhichPlanes[] = {"all planes             ", "only planes with peaks ", nullptr};

// Bit 17, that is 0x20000. edit_peak_picking_mode only reads it, so while the bit stays clear each
// call starts again from the default threshold.
constexpr std::uint32_t kThresholdSet = 1u << 17;  // the picking threshold of the header is valid
constexpr std::int32_t kDefaultThreshold = 10000000;

}  // namespace

// Works directly on the header's threshold, the mode and the gaps, but goes through a local
// variable for the exclusion answer. The gap pointers are needed, and their rows shown, only for
// dim_code 4; for other headers they may be null.
int edit_peak_picking_mode(SpectrumHeader* header, int* mode, std::int32_t* gap_w1w2, std::int32_t* gap_w1w3,
                           std::int32_t* gap_w2w3, char* exclude_flag) {
    const bool cube = header && header->dim_code == 4;
    if (!header || !mode || !exclude_flag || (cube && (!gap_w1w2 || !gap_w1w3 || !gap_w2w3))) return 0;
    // Done before the dialog opens, so the default stays in the header even if the form returns 0.
    if (!(header->status_bits & kThresholdSet)) header->D8 = kDefaultThreshold;
    // The check field is bound to a 32-bit integer while the caller keeps a char, so the answer is
    // taken here first. The box starts unchecked whatever the caller's flag says.
    std::int32_t exclude = 0;
    FormTable t;
    t.add({"Enter (positive) threshold                : ", nullptr, kDialogInt, 10, &header->D8, "0", "1000000000"});
    t.add({"Exclude an area from picking (y/n) ?      : ", nullptr, kDialogCheck, 1, &exclude});
    t.add({"peak picking mode", nullptr, kDialogRadio, 1, mode, kPickingModes});
    if (cube) {
        t.add({"Enter half diagonal (w1=w2) gap (0,1,2..) : ", nullptr, kDialogInt, 3, gap_w1w2, "0", "100"});
        t.add({"Enter half diagonal (w1=w3) gap (0,1,2..) : ", nullptr, kDialogInt, 3, gap_w1w3, "0", "100"});
        t.add({"Enter half diagonal (w2=w3) gap (0,1,2..) : ", nullptr, kDialogInt, 3, gap_w2w3, "0", "100"});
    }
    const int result = AppDialogOpen(ToplevelGet(), "Picking local peaks above a threshold", nullptr, t.finish());
    // The answer is translated only after a confirmed form; otherwise the caller's character keeps
    // its old value.
    if (result) *exclude_flag = exclude ? 'y' : 'n';
    return result;
}

int ask_plot_3d_planes(const CubeRegion* region, std::span<std::int32_t, 3> plot_flags, int* plot_type,
                       int* which_planes) {
    if (!region || !plot_type || !which_planes) return 0;
    FormTable t;
    char text[160];
    // Fits the buffer with room to spare: 35 fixed characters plus six integers of at most 11
    // characters make 101. The buffer is written again for each plane row below, so each text goes
    // through own_label before the next one replaces it.
    std::snprintf(text, sizeof text, "Current ROI : %d-%d (w1), %d-%d (w2) %d-%d (w3)", region->first[0],
                  region->last[0], region->first[1], region->last[1], region->first[2], region->last[2]);
    t.add({t.own_label(text), nullptr, kDialogText});
    t.add({nullptr, nullptr, kDialogSeparator});
    // The w1w2 planes step along w3, the w1w3 planes along w2, the w2w3 planes along w1.
    const char* const formats[3] = {"plot %3d w1w2 planes (y,n) ?      ", "plot %3d w1w3 planes (y,n) ?      ",
                                    "plot %3d w2w3 planes (y,n) ?      "};
    for (int k = 0; k < 3; ++k) {
        // The plane count comes from the axis missing in the plane's name: k = 0 is w1w2 and reads
        // limit[2] for w3, k = 1 reads limit[1], k = 2 reads limit[0]. The flags keep the order of
        // the rows, so plot_flags[0] belongs to w1w2.
        std::snprintf(text, sizeof text, formats[k], region->limit[2 - k]);
        t.add({t.own_label(text), nullptr, kDialogCheck, 0, &plot_flags[static_cast<std::size_t>(k)]});
    }
    t.add({"type of plot", nullptr, kDialogRadio, 4, plot_type, kPlotTypes});
    t.add({"which planes", nullptr, kDialogRadio, 4, which_planes, kWhichPlanes});
    return AppDialogOpen(ToplevelGet(), "Select 2D planes for automatic plotting : ", nullptr, t.finish());
}
