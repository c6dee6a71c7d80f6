/*
 * Turns the recorded preparation commands into readable sentences and writes them, numbered, to a
 * text file that can be shown in a window. prep_history_entry_text does the translation: it picks
 * a phrase by the exact command name and fills it from the key=value items in the entry's
 * arguments. Regions are stored as points and converted to axis values through the spectrum
 * header, so the header passed in should be that of the spectrum the history belongs to.
 * prep_show_command_history runs the chain: session path, file, window.
 */
#include "peaks/prep_history_text.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "data/axis_units.h"
#include "data/fb_lib.h"
#include "data/region.h"
#include "data/shared_records.h"
#include "forms/edit_vexa.h"
#include "platform/file_replace.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_history.h"
#include "viewer/model/Viewer_objects.h"

namespace {

using prep_detail::ph_format;

// A null header or a failed conversion yields 0.0, so the sentence is still written, with zeros as
// its limits.
float ph_axis_value(const SpectrumHeader* h, int axis, int point) {
    float v = 0.0f;
    if (h == nullptr || unit_point_to_value(h, axis, static_cast<float>(point), &v) != 0) return 0.0f;
    return v;
}

std::string ph_fit_text(const char* arguments) {
    // FUNCTION chooses the line shape. The gauss factor is read in each case but printed only for
    // 2, where it is fixed; an unknown number gives an empty text.
    const int function = key_value_int(arguments, "FUNCTION");
    const double hlw = key_value_double(arguments, "HWB");
    const double gauss = key_value_double(arguments, "FGAUSS");
    switch (function) {
        case 0: return ph_format("remove fitted lines (lorentzian, HLW: %3.2f)", hlw);
        case 1: return ph_format("remove fitted lines (gaussian, HLW: %3.2f)", hlw);
        case 2: return ph_format("remove fitted lines (fixed gauss/lorenz, HLW: %3.2f, gauss factor: %2.2f)", hlw, gauss);
        case 3: return ph_format("remove fitted lines (variable gauss/lorenz, HLW: %3.2f)", hlw);
        default: return "";
    }
}

std::string ph_noise_text(const SpectrumHeader* h, const char* a) {
    const int threshold = key_value_int(a, "THRESHOLD");
    // THRES_MODE tells how the threshold was found, and with it which further items are read: the
    // region for 1, RATIO for 3. The threshold itself appears in each of the four texts.
    switch (key_value_int(a, "THRES_MODE")) {
        case 0: return ph_format("threshold definition by number: %d", threshold);
        case 1: {
            // The four values are left, right, bottom and top, in this order; a 1D spectrum prints
            // just the first two. A null header is treated like a 2D one.
            float r[4];
            history_get_region(r, a);
            if (h != nullptr && h->dim_code == 1)
                return ph_format("threshold definition by region (left: %2.2f, right: %2.2f, threshold: %d)", r[0],
                                 r[1], threshold);
            return ph_format(
                "threshold definition by region (left: %2.2f, right: %2.2f, bottom: %2.2f, top: %2.2f, threshold: %d)",
                r[0], r[1], r[2], r[3], threshold);
        }
        case 2: return ph_format("interactive threshold definition (%d)", threshold);
        case 3:
            return ph_format("threshold definition by intensity ratio (ratio: %2.2f, threshold: %d)",
                             key_value_double(a, "RATIO"), threshold);
        default: return "";
    }
}

}  // namespace

std::string prep_region_text(const SpectrumHeader* header, const Region& r) {
    // Axis 2 runs along the columns and axis 1 along the rows, so a 1D spectrum needs only the
    // column limits. Without a header the longer form is used.
    if (header != nullptr && header->dim_code == 1)
        return ph_format("left: %3.3f ppm right: %3.3f ppm", ph_axis_value(header, 2, r.first_col),
                         ph_axis_value(header, 2, r.last_col));
    return ph_format("left: %3.3f ppm right: %3.3f ppm bottom: %3.3f ppm top %3.3f ppm",
                     ph_axis_value(header, 2, r.first_col), ph_axis_value(header, 2, r.last_col),
                     ph_axis_value(header, 1, r.first_row), ph_axis_value(header, 1, r.last_row));
}

std::string prep_history_entry_text(const SpectrumHeader* header, const CommandHistory* history, int index) {
    // The index is held against both count and the real length of entries, so a count larger than
    // the vector cannot lead to a read past its end.
    if (history == nullptr || index < 0 || index >= history->count ||
        index >= static_cast<int>(history->entries.size()))
        return "";
    const CommandHistoryEntry& e = history->entries[static_cast<std::size_t>(index)];
    const char* a = e.arguments.c_str();
    // The region is decoded before the command is known, although some commands, such as
    // PREP_SYMMETRIZE_COSY, do not print it. It starts zeroed, so it has defined values for
    // entries without window items.
    Region region{};
    history_get_window(&region, header, header, a);
    const std::string r = prep_region_text(header, region);
    const std::string& k = e.command;
    if (k == "PREP_KEEP_REGION") return "keep region (" + r + ")";
    if (k == "PREP_DEL_REGION") return "delete region (" + r + ")";
    if (k == "PREP_DEL_TR") return "delete noise in region (" + r + ")";
    if (k == "PREP_DEL_POS") return "delete positive in region (" + r + ")";
    if (k == "PREP_DEL_NEG") return "delete negative in region (" + r + ")";
    if (k == "PREP_BASELINE_SHIFT") return "baseline offset (reference region " + r + ")";
    if (k == "PREP_SYMMETRIZE_COSY") return "symmetrize COSY";
    if (k == "PREP_SYMMETRIZE_JRES") return "symmetrize JRES";
    if (k == "PREP_REMOVE_ALL_POS") return "remove all positive";
    if (k == "PREP_REMOVE_ALL_NEG") return "remove all negative";
    // REMOVE_MODE is the type given to prep_remove_t1_noise: 0, the means, reads as "Conventional
    // mean row"; another value, the running extremes, as "Skyline mean row".
    if (k == "PREP_REMOVE_T1")
        return std::string(key_value_int(a, "REMOVE_MODE") != 0 ? "Skyline mean row" : "Conventional mean row") +
               " subtraction (reference region " + r + ")";
    // CUTOFF is the level after the filter, which may lie above the one the user gave.
    if (k == "PREP_LINESHAPE") return ph_format("lineshape compression (noise level: %d)", key_value_int(a, "CUTOFF"));
    if (k == "PREP_LINEAR_SEGMENT") return "linear segmentiation (region " + r + ")";
    if (k == "PREP_SYMMETRIZE_PEAK") {
        std::vector<int32_t> sym;
        int n = 0;
        // The loop is bounded by both n and the vector's size. The peaks 3, 7 and 12 come out as
        // "3,7,12"; an empty list leaves the parentheses empty.
        history_get_int_list(&sym, &n, "sym", a);
        std::string positions;
        for (int j = 0; j < n && j < static_cast<int>(sym.size()); ++j)
            positions += (j > 0 ? "," : "") + std::to_string(sym[static_cast<std::size_t>(j)]);
        return std::string("peak symmetrization (") +
               (key_value_int(a, "TYPE") != 0 ? "keep right half of peak " : "keep left half of peak") +
               ") of peaks (" + positions + ")";
    }
    if (k == "PREP_NONLINEAR_SEGMENT")
        return ph_format("linear segmentation (region %s), fit algorithm: , smoothed width %d points, ", r.c_str(),
                         key_value_int(a, "HWIDTH")) +
               ph_fit_text(a);
    if (k == "PREP_FIT") return ph_fit_text(a);
    if (k == "PREP_BEZIER") return "BEZIER segmentiation (region " + r + ")";
    if (k == "PREP_AUTOPREP") return "auto preparation";
    if (k == "PREP_NOISE") return ph_noise_text(header, a);
    // An unknown command gives an empty text instead of an error.
    return "";
}

int prep_write_history_text(const SpectrumHeader* header, const char* file_name, int header_lines,
                            const CommandHistory* history) {
    if (file_name == nullptr || history == nullptr) return -1;
    const auto write = [&](std::FILE* f) {
        if (header_lines) write_file_header_lines(f, history->header);
        // Each entry gets a line, even one with an empty text, so the printed number is the
        // entry's index plus 1.
        for (int k = 0; k < history->count; ++k)
            std::fprintf(f, "%d. : %s\n", k + 1, prep_history_entry_text(header, history, k).c_str());
        return true;
    };
    // Any non-zero result of the replacement is reported as -1.
    return replace_file_with_stream(file_name, write) == 0 ? 0 : -1;
}

int prep_show_command_history(const SpectrumHeader* header, const CommandHistory* history, int verbose) {
    // An empty history is no failure: it returns 0 without touching a file, and the message
    // appears only with verbose set.
    if (history == nullptr || history->count < 1) {
        if (verbose) msg_info("Command history is empty");
        return 0;
    }
    char path[kSessionPathSize];
    if (session_file_path(path, sizeof path, "command_history") != 0) return -1;
    // The window shows the file by its path, so the text has to be written first; if that fails,
    // no window opens.
    if (prep_write_history_text(header, path, 1, history) != 0) return -1;
    show_text_window(path, 0, 0);
    return 0;
}
