/*
 * Repeats the preparation commands recorded with one spectrum on the current data set of a viewer
 * object. prep_repeat_history lets the user pick the source and the commands, while batch
 * preparation calls prep_replay_history directly. That function reads the history, makes a backup
 * and passes the entries in recorded order to replay_entry, which chooses the operation by command
 * name. Order matters, because each entry works on the data and the threshold left by the ones
 * before it. Recorded windows are read with both the source and the target header, and point
 * positions are checked against the row before they are used as indices. At the end the backup is
 * rebuilt so that one Undo covers the whole replay.
 */
#include "tools/prep_history.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "data/axis_units.h"
#include "data/checksum.h"
#include "data/fb_lib.h"
#include "data/region.h"
#include "data/shared_records.h"
#include "forms/edit_vexa.h"
#include "numerics/lib_1d_lineshape.h"
#include "numerics/lib_1d_small_fits.h"
#include "peaks/fit_adapter_1d.h"
#include "platform/file_replace.h"
#include "toolkit/checked_number.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/settings_store.h"
#include "tools/Viewer_preparation.h"
#include "tools/prep_artifacts.h"
#include "tools/prep_auto.h"
#include "tools/prep_noise.h"
#include "tools/prep_regions.h"
#include "viewer/model/Viewer_history.h"
#include "viewer/model/Viewer_objects.h"
#include "vuvod/vuvod_select.h"
#include "data/lineshape_filter.h"

using prep_detail::ph_format;

// --- replay -----------------------------------------------------------------------------

namespace {

constexpr char kReplayOutside[] = "%s: recorded positions lie outside the spectrum,\nentry not repeated";

// What each replay step needs, built once per replay. The pointers are borrowed: source belongs to
// prep_replay_history and is gone when that returns. target is the header of data set i of object.
struct ReplayTarget {
    ShellRecord* shell;
    ViewerObject* object;
    int i;
    const SpectrumHeader* source;
    SpectrumHeader* target;
};

// The data row of the target with n points, or empty.
std::span<int32_t> replay_row(const ReplayTarget& t) {
    // Data that is not one-dimensional gives an empty row. replay_inside then refuses the entry,
    // so a command for 1D data is not run on a 2D spectrum.
    PrepData d = prep_working_data(t.object, t.i);
    return d.dim == 1 ? d.values : std::span<int32_t>{};
}

// Valid positions run from 0 to n - 1: with 1024 points 1023 passes and 1024 is refused. One bad
// position refuses the whole entry, with one message. Callers must do this before indexing the
// row, as the spans are not checked.
bool replay_inside(const ReplayTarget& t, const char* keyword, std::initializer_list<int> points,
                   const std::vector<int32_t>& list = {}) {
    const int n = static_cast<int>(replay_row(t).size());
    bool ok = n > 0;
    for (int p : points) ok = ok && p >= 0 && p < n;
    for (int32_t p : list) ok = ok && p >= 0 && p < n;
    if (!ok) msg_info(ph_format(kReplayOutside, keyword).c_str());
    return ok;
}

// Recorded points checked against the source spectrum's size.
bool replay_recorded_inside(const ReplayTarget& t, const char* keyword, std::initializer_list<int> points) {
    const int n = t.source != nullptr ? t.source->SI[0] : 0;
    bool ok = n > 0;
    for (int p : points) ok = ok && p >= 0 && p < n;
    if (!ok) msg_info(ph_format(kReplayOutside, keyword).c_str());
    return ok;
}

// Falls back on the second value when the first is 0. A result of 0 means that no point width is
// known, and replay_width then keeps a width of 1.
double replay_hz_per_point(const SpectrumHeader* h) {
    if (h == nullptr) return 0.0;
    return h->hz_per_point[0] != 0.0f ? h->hz_per_point[0] : h->hz_per_point[1];
}

// The recorded line width HWB (Hz) in points of hz Hz into *width (1 without
// a point width). A value that gives no point count (not a number, or
// beyond the integer range) is refused with the command named: false.
bool replay_width(const CommandHistoryEntry& e, double hwb, double hz, int* width) {
    *width = 1;
    if (hz == 0.0) return true;
    // The later cast cuts towards zero: 3 Hz at 0.5 Hz per point gives 6, and 0.4 Hz gives 0. The
    // range is tested first because casting a value outside the range of int is undefined.
    const double points = hwb / hz;
    if (!number_fits<int>(points)) {
        // The text is fetched again from the arguments so that the message shows the value as it
        // was recorded, not the result of the division.
        char value[64] = "";
        key_value_string(e.arguments.c_str(), "HWB", value, sizeof value, 0);
        msg_info(number_refusal(e.command, "HWB", value).c_str());
        return false;
    }
    *width = static_cast<int>(points);
    return true;
}

std::vector<int32_t> replay_list(const char* name, const char* a) {
    std::vector<int32_t> v;
    int n = 0;
    history_get_int_list(&v, &n, name, a);
    // Makes the length agree with the reported count, and a negative count gives an empty list.
    // Callers can then rely on size() and empty() alone.
    v.resize(static_cast<std::size_t>(std::max(n, 0)));
    return v;
}

// The fit of the recorded peaks over the window's columns.
PeakFit1dRequest replay_request(const std::vector<int>& centres, int width, const Region& window, int function,
                                double fgauss) {
    PeakFit1dRequest rq;
    // Only the pointer is stored, so the vector of centres must outlive the request and must not
    // grow before the fit has run.
    rq.centres = centres.data();
    rq.n = static_cast<int>(centres.size());
    rq.width = width;
    rq.first = window.first_col;
    rq.last = window.last_col;
    rq.code = function;
    rq.fraction = fgauss;
    return rq;
}

// Replaces a stretch of the row by a fitted line shape in three steps: a straight segment, the fit
// of the recorded peaks, then smoothing over the stretch. The checks of the positions and the
// width come before the first change to the row, so a refused entry leaves it as it was.
void replay_nonlinear(const ReplayTarget& t, const CommandHistoryEntry& e) {
    const char* a = e.arguments.c_str();
    const int function = key_value_int(a, "FUNCTION");
    const int start = key_value_int(a, "START"), end = key_value_int(a, "END");
    const double fgauss = key_value_double(a, "FGAUSS"), hwb = key_value_double(a, "HWB");
    const int hwidth = key_value_int(a, "HWIDTH");
    Region window{};
    history_get_window(&window, t.source, t.target, a);
    const std::vector<int32_t> fit = replay_list("fit", a);
    if (fit.empty()) return;
    if (!replay_inside(t, e.command.c_str(), {start, end}, fit)) return;
    std::span<int32_t> y = replay_row(t);
    int width = 1;
    if (!replay_width(e, hwb, replay_hz_per_point(t.source), &width)) return;
    // Drawn before the fit, so peak_fit_1d works on the row with the straight segment already in
    // it.
    prep_line_segment_row(y, start, end, 0);
    std::vector<int32_t> model(y.size(), 0);
    std::vector<int> centres(fit.begin(), fit.end());
    const PeakFit1dRequest rq = replay_request(centres, width, window, function, fgauss);
    PeakFit1dOutputs out;
    out.sum = model.data();
    if (peak_fit_1d(*t.target, y.data(), rq, out) < 0) return;
    // end is not included: start 100 and end 200 replace points 100 to 199. The smoothing call
    // takes its last point included, hence end - 1.
    for (int p = start; p < end; ++p) y[static_cast<std::size_t>(p)] = model[static_cast<std::size_t>(p)];
    prep_smooth_segment_mean(y, start, end - 1, hwidth);
    append_command_history(&t.object->history, e.command.c_str(), a);
}

// false when the fit failed (the replay ends).
bool replay_fit(const ReplayTarget& t, const CommandHistoryEntry& e) {
    const char* a = e.arguments.c_str();
    const int function = key_value_int(a, "FUNCTION");
    const double fgauss = key_value_double(a, "FGAUSS"), hwb = key_value_double(a, "HWB");
    const std::vector<int32_t> fit = replay_list("fit", a);
    const std::vector<int32_t> removed = replay_list("fitremove", a);
    Region window{};
    history_get_window(&window, t.source, t.target, a);
    // Without fitted peaks or without peaks to remove there is nothing to do. The entry is skipped
    // and the replay goes on, as it also does for positions or widths that are refused below.
    if (fit.empty() || removed.empty()) return true;
    if (!replay_inside(t, e.command.c_str(), {}, fit)) return true;
    std::span<int32_t> y = replay_row(t);
    int width = 1;
    if (!replay_width(e, hwb, replay_hz_per_point(t.target), &width)) return true;
    // A line narrower than one point is cut to 0 by the conversion, so the width is raised to at
    // least 1 for the fit.
    width = std::max(1, width);
    const int p = lineshape_code_param_count(function);
    // Holds the parameters of all peaks one after another: 4 per peak and 3 peaks need 12, and the
    // extra element keeps the array from being empty when the count per peak is 0.
    std::vector<double> params(static_cast<std::size_t>(p) * fit.size() + 1, 0.0);
    std::vector<int32_t> sum(y.size(), 0);
    std::vector<int> centres(fit.begin(), fit.end());
    PeakFit1dRequest rq = replay_request(centres, width, window, function, fgauss);
    rq.extent = 0.0;
    // Starts as the recorded window and is handed to the fit as an output. The removal below uses
    // this extent and not the window itself.
    Region extent = window;
    PeakFit1dOutputs out;
    out.params = params.data();
    out.sum = sum.data();
    out.extent = &extent;
    if (peak_fit_1d(*t.target, y.data(), rq, out) < 0) {
        msg_info("Deconvolution failed");
        return false;
    }
    // Marks the fitted peaks that are to be removed, by exact position. With fit 100, 250, 400 and
    // fitremove 250 the flags are 0, 1, 0. A position in fitremove that was not fitted marks
    // nothing.
    std::vector<int32_t> flags(fit.size(), 0);
    for (std::size_t k = 0; k < fit.size(); ++k)
        for (std::size_t r = 0; r < removed.size(); ++r)
            if (fit[k] == removed[r]) {
                flags[k] = 1;
                std::printf("%d %d corresponds to peak %d\n", static_cast<int>(r), removed[r], static_cast<int>(k));
            }
    // The removal gets the row and a separate copy, so its writes to the copy cannot disturb
    // values it still has to read from the row. Points it leaves alone keep their old value,
    // because the copy starts out equal to the row.
    std::vector<int32_t> copy(y.begin(), y.end());
    fit_peak_list_prepare(extent, 1, y.data(), fit.data(), static_cast<int>(fit.size()), flags.data(), function,
                          fgauss, params.data(), copy.data(), static_cast<int>(copy.size()));
    std::copy(copy.begin(), copy.end(), y.begin());
    append_command_history(&t.object->history, e.command.c_str(), a);
    return true;
}

void replay_symmetrize_peak(const ReplayTarget& t, const CommandHistoryEntry& e) {
    const char* a = e.arguments.c_str();
    const std::vector<int32_t> sym = replay_list("sym", a);
    if (sym.empty()) return;
    if (!replay_inside(t, e.command.c_str(), {}, sym)) return;
    std::span<int32_t> y = replay_row(t);
    std::vector<int32_t> out(y.size(), 0);
    fit_region_extent(y.data(), static_cast<int>(y.size()), sym.data(), static_cast<int>(sym.size()),
                      key_value_int(a, "TYPE"), out.data());
    // The new row is built in a buffer of its own. It replaces the data, and the entry is added to
    // the history, only when REPLACE is not 0.
    if (key_value_int(a, "REPLACE")) {
        std::copy(out.begin(), out.end(), y.begin());
        append_command_history(&t.object->history, e.command.c_str(), a);
    }
}

void replay_noise(const ReplayTarget& t, const CommandHistoryEntry& e) {
    const char* a = e.arguments.c_str();
    float area[4];
    history_get_region(area, a);
    const int32_t threshold = key_value_int(a, "THRESHOLD");
    const int mode = key_value_int(a, "THRES_MODE");
    const float ratio = static_cast<float>(key_value_double(a, "RATIO"));
    const float factor = static_cast<float>(key_value_double(a, "FACTOR"));
    ExclusionRegion exclusions[kExclusionSlots]{};
    int n = 0;
    history_get_exclusions(exclusions, kExclusionSlots, &n, a);
    t.target->D8 = threshold;
    // The recorded threshold is the starting value. If prep_cutoff_by_mode does not write a new
    // cutoff for the mode, the recorded one is what gets set on the data set.
    int32_t cutoff = threshold;
    prep_cutoff_by_mode(t.shell, t.object, t.i, mode, area, factor, ratio, n, exclusions, &cutoff);
    set_data_set_threshold(t.object, t.i, cutoff);
    append_command_history(&t.object->history, e.command.c_str(), a);
}

void replay_autoprep(const ReplayTarget& t, const CommandHistoryEntry& e) {
    const char* a = e.arguments.c_str();
    float area[4];
    history_get_region(area, a);
    ExclusionRegion exclusions[kExclusionSlots]{};
    int n = 0;
    history_get_exclusions(exclusions, kExclusionSlots, &n, a);
    // Nothing is added to the history here, since prep_auto_prepare makes its own PREP_AUTOPREP
    // entry; a second append would double the command at the next replay.
    prep_auto_prepare(t.shell, t.object, t.i, key_value_int(a, "THRESMODE"), area,
                      static_cast<float>(key_value_double(a, "FACTOR")), key_value_int(a, "CUTOFF"),
                      static_cast<float>(key_value_double(a, "RATIO")), key_value_int(a, "RMNEGATIVE"), n,
                      exclusions, key_value_int(a, "RMSOLVENT"), key_value_int(a, "RMREFERENCE"));
}

// The names must match in full. 0 stands for "not a region command", which replay_entry uses as
// its test, so the kPrep codes returned here must differ from 0.
int region_code(const std::string& k) {
    if (k == "PREP_KEEP_REGION") return kPrepKeep;
    if (k == "PREP_DEL_REGION") return kPrepDelete;
    if (k == "PREP_DEL_POS") return kPrepDeletePositive;
    if (k == "PREP_DEL_NEG") return kPrepDeleteNegative;
    if (k == "PREP_DEL_TR") return kPrepDeleteNoise;
    return 0;
}

// One entry; false ends the replay.
bool replay_entry(const ReplayTarget& t, const CommandHistoryEntry& e) {
    const std::string& k = e.command;
    const char* a = e.arguments.c_str();
    Region window{};
    if (const int code = region_code(k)) {
        history_get_window(&window, t.source, t.target, a);
        prep_region_operation(t.object, t.i, &window, code, 1);
    } else if (k == "PREP_BASELINE_SHIFT") {
        history_get_window(&window, t.source, t.target, a);
        prep_baseline_offset(t.object, t.i, &window);
    } else if (k == "PREP_REMOVE_ALL_POS" || k == "PREP_REMOVE_ALL_NEG") {
        // One call serves both commands: the comparison gives true for the positive points and
        // false for the negative ones.
        prep_remove_all_sign(t.shell, t.object, 1, k == "PREP_REMOVE_ALL_POS", 1);
    } else if (k == "PREP_REMOVE_T1") {
        const int mode = key_value_int(a, "REMOVE_MODE");
        history_get_window(&window, t.source, t.target, a);
        prep_remove_t1_noise(t.object, &window, mode);
    } else if (k == "PREP_SYMMETRIZE_COSY" || k == "PREP_SYMMETRIZE_JRES") {
        prep_symmetrize_object(t.shell, t.object, k == "PREP_SYMMETRIZE_COSY" ? 1 : 2, 0);
    } else if (k == "PREP_LINESHAPE") {
        // Uses the threshold the target has at this moment, not a recorded one. An earlier
        // PREP_NOISE entry in the same replay has therefore already changed it.
        prep_lineshape_analysis(t.object, t.i, data_set_threshold(t.object, t.i), nullptr, 0, 1);
    } else if (k == "PREP_NOISE") {
        replay_noise(t, e);
    } else if (k == "PREP_AUTOPREP") {
        replay_autoprep(t, e);
    } else if (k == "PREP_LINEAR_SEGMENT" || k == "PREP_BEZIER") {
        // The window's columns are the segment ends, carried to the target.
        if (!replay_recorded_inside(t, k.c_str(), {key_value_int(a, "FW_FCOL"), key_value_int(a, "FW_LCOL")}))
            return true;
        history_get_window(&window, t.source, t.target, a);
        // Carrying the window over to a target of another size can put its end just past the row.
        // With 1024 points an end at 1024 becomes 1023. A first column outside the row is not
        // moved but refused by the next check.
        window.last_col = std::min(window.last_col, static_cast<int>(replay_row(t).size()) - 1);
        if (!replay_inside(t, k.c_str(), {window.first_col, window.last_col})) return true;
        if (k == "PREP_BEZIER")
            prep_bezier_segment(t.object, t.i, window.first_col, window.last_col, 1);
        else
            prep_linear_segment(t.object, t.i, window.first_col, window.last_col, key_value_int(a, "HWIDTH"), 1);
    } else if (k == "PREP_NONLINEAR_SEGMENT") {
        replay_nonlinear(t, e);
    } else if (k == "PREP_FIT") {
        // The only command that can end the replay; the other branches go on to the next entry
        // even when theirs was skipped.
        return replay_fit(t, e);
    } else if (k == "PREP_SYMMETRIZE_PEAK") {
        replay_symmetrize_peak(t, e);
    }
    // A command name that matches no branch is passed over without a message.
    return true;
}

}  // namespace

void prep_replay_history(ShellRecord* shell, ViewerObject* object, const char* source_file, int choose) {
    if (object == nullptr || source_file == nullptr) return;
    CommandHistory history;
    if (read_command_history(source_file, &history) != 0) return;
    if (history.count < 1) {
        msg_info("command history empty");
        return;
    }
    // The operations work on the full data, so it must be present before the backup and before the
    // first entry. The backup then comes ahead of any change.
    if (prep_ensure_full_data(object) != 0) return;
    prep_backup_data(object, 1);
    auto source = std::make_unique<SpectrumHeader>();
    if (fb_read(source.get(), source_file) != 0) return;
    const int i = prep_current_index(object);
    SpectrumHeader* target = object_data_header(object, i);
    if (target == nullptr) return;
    const int n = history.count;
    // All commands count as chosen at first, so with choose 0 the loop below runs the complete
    // history.
    std::vector<int> chosen(static_cast<std::size_t>(n), 1);
    if (choose) {
        std::vector<std::string> texts;
        std::vector<const char*> labels;
        for (int k = 0; k < n; ++k) {
            std::string text = prep_history_entry_text(source.get(), &history, k);
            if (text.size() > kHistoryArgumentsLength) text.resize(kHistoryArgumentsLength);
            texts.push_back(std::move(text));
        }
        // The pointers are collected in a second loop, once texts has stopped growing. Taken
        // during the first loop they could dangle, because a growing vector moves its strings.
        for (const std::string& s : texts) labels.push_back(s.c_str());
        labels.push_back(nullptr);
        if (ask_check_list(labels.data(), chosen.data(), n, "select commands to repeat") != 1) return;
    }
    const ReplayTarget t{shell, object, i, source.get(), target};
    // Operations that take their own backup must not move the one of the
    // replay: one Undo returns to the state before the whole replay.
    PrepData before = prep_working_data(object, i);
    // A real copy, since before.values is only a view of the data that the entries are about to
    // change.
    const std::vector<int32_t> start(before.values.begin(), before.values.end());
    for (int k = 0; k < n; ++k) {
        if (!chosen[static_cast<std::size_t>(k)]) continue;
        // When an entry ends the replay, the results of the earlier ones stay. The backup and the
        // redraw below are still done for them.
        if (!replay_entry(t, history.entries[static_cast<std::size_t>(k)])) break;
    }
    // The view is fetched again because an operation may have replaced the storage that before
    // points to.
    PrepData after = prep_working_data(object, i);
    // The start values can only be put back into a row of the same length. If the size has changed
    // or there was no data, the exchange is left out.
    if (after.values.size() == start.size() && !start.empty()) {
        const std::vector<int32_t> result(after.values.begin(), after.values.end());
        // Puts the old values back for a moment so that the backup records them, then restores the
        // result. If the row held 5 before the replay and 0 after it, the backup gets 5 and the
        // data ends with 0. Another order would save the wrong state for Undo.
        std::copy(start.begin(), start.end(), after.values.begin());
        prep_backup_data(object, 1);
        std::copy(result.begin(), result.end(), after.values.begin());
    }
    prep_refresh_display(object);
    prep_draw_object(shell, object);
}

void prep_repeat_history(ShellRecord* shell) {
    ViewerObject* o = prep_check_object(shell, kPrepKinds);
    if (o == nullptr) return;
    const SpectrumHeader* h = object_data_header(o, prep_current_index(o));
    if (h == nullptr) return;
    char buffer[192] = {};
    char* list[2] = {nullptr, nullptr};
    // Offers only sources of the same kind as the current data: 1 for a one-dimensional spectrum,
    // 2 for the others.
    const int dims = kDimsUserChoice | (h->dim_code == 1 ? 1 : 2);
    if (general_data_select(list, buffer, 1, kPrepSelectKinds, dims, kPrepSelectSources,
                            "select spectrum with preparation history", nullptr) != 1 ||
        list[0] == nullptr)
        return;
    // The replay itself stays silent on a missing history (batch preparation).
    CommandHistory history;
    if (read_command_history(list[0], &history) != 0) {
        msg_info("No preparation command history available for selected spectrum");
        return;
    }
    // With choose 1 the user is shown the list of commands and can leave some out before anything
    // is repeated.
    prep_replay_history(shell, o, list[0], 1);
}
