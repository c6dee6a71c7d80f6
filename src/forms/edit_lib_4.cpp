/*
 * Builds and runs dialogs for the axis widths, calibration and plane ranges of multidimensional
 * spectra. Each form collects its rows in a local vector, closes it with an empty DialogField and
 * passes it to AppDialogOpen. Rows hold pointers to header fields, caller variables or local
 * buffers, so these must stay valid until the dialog returns. The calibration form alone goes on
 * to compute values from the answers.
 */
#include "forms/edit_lib_4.h"

#include <cstdio>
#include <vector>

#include "data/fb_lib.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"

namespace {

const char* const kSegmentText[] = {
    "Line shape analysis is done from top to bottom for each peak.",
    "The bottom is defined relative to each peak maximum (0.5 would be",
    "be half height). The maximum size of each integration area should",
    "be that large that the peak bottom area is fully covered",
};
const char* const kSegmentWidthLabels[] = {
    "max w1 integration width (in Hz)    ",
    "max w2 integration width (in Hz)    ",
    "max w3 integration width (in Hz)    ",
    "max w4 integration width (in Hz)    ",
};
const char* const kSweepWidthLabels[] = {
    "sweep width/w1         ",
    "sweep width/w2         ",
    "sweep width/w3         ",
};

// Dimension codes: 1 1D, 2 2D, 4 3D, 8 4D.
int calibrated_axes(int dim_code) {
    // The larger count is tested first, so a code with bits 2 and 4 gives 3. The result must not
    // exceed 3, the size of the arrays in edit_spectrum_calibration.
    if (dim_code & (4 | 16)) return 3;
    if (dim_code & 2) return 2;
    return 1;
}

}  // namespace

int edit_segment_integration(SpectrumHeader* header) {
    if (!header) return 0;
    // Not undone by a cancel.
    header->D20 = 30;
    float* widths[] = {&header->D12, &header->D13, &header->D14, &header->D15};
    int axes = 2;
    if (header->dim_code & (4 | 8)) axes = 3;
    // Raises the 3 set just above: code 2 keeps two widths, 4 gives three and 8 ends with four.
    if (header->dim_code == 8) axes = 4;

    std::vector<DialogField> table;
    for (const char* line : kSegmentText) table.push_back({line, nullptr, kDialogText});
    table.push_back({"relative peak bottom level          ", "[0.0 ... 1.0]", kDialogFloat, 6, &header->D19, "0.0",
                     "1.0"});
    for (int a = 0; a < axes; ++a) table.push_back({kSegmentWidthLabels[a], "Hz", kDialogFloat, 6, widths[a]});
    table.push_back(DialogField{});
    return AppDialogOpen(ToplevelGet(), "Volume calculation by iterative segmentation", nullptr, table);
}

int edit_spectrum_calibration(SpectrumHeader* header) {
    if (!header) return 0;
    const int axes = calibrated_axes(header->dim_code);
    // The reference is edited in local copies because the header keeps only the step and low edge
    // derived from it. The sweep width row, in contrast, points straight into the header.
    int32_t ref_point[3] = {};
    float ref_ppm[3] = {};
    char upper[3][16] = {};

    std::vector<DialogField> table;
    for (int d = 0; d < axes; ++d) {
        // Starts at the last point, whose ppm is the low edge, so confirming an untouched
        // reference gives the same low edge again.
        ref_point[d] = header->SI[d];
        ref_ppm[d] = header->low_edge[d];
        std::snprintf(upper[d], sizeof upper[d], "%8d", header->SI[d]);
        if (d > 0) table.push_back({"", nullptr, kDialogText});
        table.push_back({kSweepWidthLabels[d], "ppm", kDialogFloat, 9, &header->width[d]});
        table.push_back({"reference point        ", nullptr, kDialogInt, 9, &ref_point[d], "1", upper[d]});
        table.push_back({"ref ppm                ", "ppm", kDialogFloat, 9, &ref_ppm[d]});
    }
    table.push_back(DialogField{});
    const int result = AppDialogOpen(ToplevelGet(), "Calibrate spectra", nullptr, table);
    if (!result) return 0;

    for (int d = 0; d < axes; ++d) {
        const int size = header->SI[d];
        if (size <= 0) continue;  // no points: nothing to calibrate
        // The step has to be settled before the low edge, which is computed from it. A nonzero w1
        // step is kept.
        if (d > 0 || header->step[d] == 0.0f)
            header->step[d] = static_cast<float>(static_cast<double>(header->width[d]) / size);
        // Counts down from the reference to the last point. For w2 with 1024 points and width
        // 10.24 the step is 0.01; reference point 512 at 4.7 ppm gives 4.7 - 512 * 0.01 = -0.42.
        header->low_edge[d] =
            static_cast<float>(ref_ppm[d] - static_cast<double>(size - ref_point[d]) * header->step[d]);
    }
    return result;
}

int ask_plane_ranges(const SpectrumHeader* header, std::int32_t* ranges, const char* title) {
    if (!header || !ranges) return 0;
    static const char* const kFormats[8] = {
        "first plane along w1 (1 -%4d)   ", "last  plane along w1 (1 -%4d)   ", "first plane along w2 (1 -%4d)   ",
        "last  plane along w2 (1 -%4d)   ", "first plane along w3 (1 -%4d)   ", "last  plane along w3 (1 -%4d)   ",
        "first slice along w4 (1 -%4d) :", "last  slice along w4 (1 -%4d) :"};
    const int axes = header->dim_code == 8 ? 4 : 3;
    // Declared outside the loop because the rows keep pointers to these texts until the dialog
    // closes.
    char labels[8][48] = {};
    char upper[4][16] = {};
    std::vector<DialogField> table;
    for (int a = 0; a < axes; ++a) {
        std::snprintf(upper[a], sizeof upper[a], "%d", header->SI[a]);
        for (int k = 0; k < 2; ++k) {
            char* label = labels[2 * a + k];
            // label is a pointer, so the size is taken from the array element, 48 characters.
            std::snprintf(label, sizeof labels[0], kFormats[2 * a + k], header->SI[a]);
            // First planes go to ranges[a] and last planes six places further: w2 (a = 1) uses 1
            // and 7.
            table.push_back({label, nullptr, kDialogInt, 4, &ranges[a + 6 * k], "1", upper[a]});
        }
    }
    table.push_back(DialogField{});
    return AppDialogOpen(ToplevelGet(), title ? title : "", nullptr, table);
}

int edit_calibration_ppm(float* first_ppm, float* second_ppm) {
    static const char* const kLabels[] = {"ppm/w1 ", "ppm/w2 "};
    std::vector<DialogField> table;
    // The row count so far picks the label, so a lone second_ppm is shown as "ppm/w1 ".
    for (float* value : {first_ppm, second_ppm})
        if (value) table.push_back({kLabels[table.size()], "ppm", kDialogFloat, 9, value});
    table.push_back(DialogField{});
    return AppDialogOpen(ToplevelGet(), "Calibrate spectra", nullptr, table);
}
