// The "sum formula from mass" command around its wizard, and its popup entry
// on the peaks of mass spectra.
#include <atomic>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "chemistry/Viewer_MS.h"
#include "chemistry/msFormulaFromPeak.h"
#include "chemistry/msInterface.h"
#include "chemistry/ms_formula_wizard.h"
#include "data/dump_lib.h"
#include "data/io_base_2.h"
#include "display/window_lib.h"
#include "peaks/peak_lists.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// Turns a peak mass into candidate sum formulas. The popup entry takes the mass from the nearest
// peak's label and the M+1 and M+2 ratios from the neighbouring peaks, while the view entry starts
// with zeros. Both go through mass_to_sum_formula, which runs the wizard, then the search, and
// shows the report. Two replaceable function pointers can stand in for the search alone or for the
// whole command.
constexpr char kFormulaTitle[] = "mass to sum formula";
constexpr int kFormulaSummarySize = 1024;

}  // namespace

// Reads the number after the first colon, or from the start without one: "M: 180.063" gives
// 180.063. strtod stops at the first character that does not fit, and text without a number gives
// 0.0, as does null.
double peak_label_mass(const char* name) {
    if (name == nullptr) return 0.0;
    const char* colon = std::strchr(name, ':');
    const char* text = colon != nullptr ? colon + 1 : name;
    return std::strtod(text, nullptr);
}

int ms_isotope_ratios_of_peak(const SpectrumHeader* header, const PeakRecord* peaks, int count, int index,
                              double* m1_ratio, double* m2_ratio) {
    // Zeroed first, so every -1 return leaves usable zeros; ms_sum_formula_at_cursor ignores the
    // return value and relies on this.
    if (m1_ratio) *m1_ratio = 0.0;
    if (m2_ratio) *m2_ratio = 0.0;
    if (header == nullptr || peaks == nullptr || index < 0 || index >= count) return -1;
    const PeakRecord& peak = peaks[index];
    float m = 0.0f;
    if (unit_point_to_value(header, 2, peak.w2, &m) != 0) return -1;
    // Open point windows around m + 1 and m + 2.
    constexpr float kHalfWidth = 0.02f;
    // For m = 180.06 the windows are 181.04 to 181.08 and 182.04 to 182.08, converted to points.
    float window[2][2] = {};
    for (int k = 0; k < 2; ++k) {
        float a = 0.0f, b = 0.0f;
        if (unit_value_to_point(header, 2, m + static_cast<float>(k + 1) - kHalfWidth, &a) != 0 ||
            unit_value_to_point(header, 2, m + static_cast<float>(k + 1) + kHalfWidth, &b) != 0)
            return -1;
        // Points may run against the mass axis, so the two limits are put in order before the
        // comparison.
        window[k][0] = std::min(a, b);
        window[k][1] = std::max(a, b);
    }
    double best[2] = {0.0, 0.0};
    bool found = false;
    for (int j = 0; j < count; ++j) {
        const PeakRecord& p = peaks[j];
        // Only peaks within one point on the first axis count, which keeps isotope peaks of other
        // retention times out.
        if (j == index || std::fabs(p.w1 - peak.w1) > 1.0f) continue;
        for (int k = 0; k < 2; ++k) {
            if (p.w2 > window[k][0] && p.w2 < window[k][1]) {
                // With several candidates in a window the strongest one wins.
                best[k] = std::max(best[k], p.intensity);
                found = true;
                break;  // an M+1 peak is not tested for M+2
            }
        }
    }
    // One isotope peak is enough; the ratio of the missing one is 0. The intensity test prevents a
    // division by zero.
    if (!found || peak.intensity == 0.0) return -1;
    // Ratios are fractions: 65 beside a peak of 1000 gives 0.065, which run_search passes on as
    // 6.5 percent.
    if (m1_ratio) *m1_ratio = best[0] / peak.intensity;
    if (m2_ratio) *m2_ratio = best[1] / peak.intensity;
    return 0;
}

namespace {

FormulaSearchCall g_search = nullptr;

int run_search(const SumFormulaRequest& r, double intensity_tolerance, char* report_file) {
    // The replacement gets the request and tolerance but not report_file, so the caller's buffer
    // keeps the requested name.
    if (g_search != nullptr) return g_search(r, intensity_tolerance);
    // The search takes the isotope intensities in percent of the peak.
    std::array<char, kFormulaSummarySize> summary{};
    return ms_formulas_from_mass(r.mass, r.tolerance, intensity_tolerance, r.charge, report_file,
                                 r.elements.c_str(), r.minima, r.maxima, r.electron_code, r.dbe_min, r.dbe_max,
                                 r.hc_min, r.hc_max, 100.0 * r.m1_ratio, 100.0 * r.m2_ratio, r.mono_only, r.ratio_check,
                                 r.table_path.c_str(), summary.data(), static_cast<int>(summary.size()), nullptr,
                                 nullptr);
}

}  // namespace

// Returns the previous pointer so that a caller can put it back; null restores
// ms_formulas_from_mass. The pointer is not atomic, so it must not be changed while another thread
// searches.
FormulaSearchCall sum_formula_search_set(FormulaSearchCall call) {
    const FormulaSearchCall old = g_search;
    g_search = call;
    return old;
}

namespace {

std::atomic<SumFormulaCommandRun> g_mass_to_sum_formula_run{nullptr};

}  // namespace

SumFormulaCommandRun mass_to_sum_formula_set_run(SumFormulaCommandRun run) {
    return g_mass_to_sum_formula_run.exchange(run);
}

int mass_to_sum_formula(ShellRecord* shell, ViewerObject* object, int ratio_flag, double mass, double m1_ratio,
                        double m2_ratio, int min_h, int min_c, double min_dbe, double max_dbe) {
    // A set hook replaces everything, wizard included. object and ratio_flag are used only by the
    // hook.
    if (const SumFormulaCommandRun hook = g_mass_to_sum_formula_run.load())
        return hook(shell, object, ratio_flag, mass, m1_ratio, m2_ratio, min_h, min_c, min_dbe, max_dbe);
    SumFormulaRequest r;
    if (sum_formula_wizard(shell, kFormulaTitle, mass, m1_ratio, m2_ratio, min_h, min_c, min_dbe, max_dbe, &r) < 0)
        return -1;
    // Ratios taken from a peak belong to its mass only.
    if (mass != 0.0 && r.mass != mass) r.m1_ratio = r.m2_ratio = 0.0;
    // Begun only after the wizard, so cancelling there needs no end_command. Every later return
    // must end the command when there is a shell.
    if (shell != nullptr && !begin_command(shell, kCommandBusy, 0)) return -1;
    morvena_info("calculating sum formula from mass ...");
    show_attention("Caclulation running. Press ESC to cancel");
    io_make_parent_dir(r.result_file.c_str());
    double tolerance = 0.25;
    // The limit starts at 0.25 and drops to a hundredth of the smallest nonzero ratio if that is
    // lower. Zero means no ratio and is skipped, as it would force the tolerance to 0.
    for (const double ratio : {r.m1_ratio, r.m2_ratio})
        if (ratio != 0.0 && ratio / 100.0 < tolerance) tolerance = ratio / 100.0;
    // The search takes a writable buffer; what it holds afterwards is the name put in the history
    // and displayed.
    std::array<char, kFbPathSize> report{};
    str_copy_n(report.data(), r.result_file, report.size());
    const int code = run_search(r, tolerance, report.data());
    clear_info_line();
    restore_message_line();
    if (code != 0) {
        msg_info(ms_error_text(code));
        if (shell != nullptr) end_command(shell);
        return -1;
    }
    file_history_add(report.data(), "Sum formula from mass");
    if (shell != nullptr) end_command(shell);
    display_text_file(report.data(), -1);
    return 0;
}

void ms_sum_formula_at_cursor(ShellRecord* shell) {
    PopupContext* p = last_pointer_position(shell);
    ViewerObject* o = p != nullptr ? p->object : nullptr;
    double mass = 0.0, m1 = 0.0, m2 = 0.0;
    const int i = first_current_data_set(o);
    if (o != nullptr && i >= 0) {
        // The peaks are looked for as shown, whatever the display says.
        int32_t& shown = o->data_sets[i].peak_flags[0];
        const int32_t saved = shown;
        shown = 1;
        int set = -1, index = -1;
        if (find_nearest_peak(o, p->x, p->y, &set, &index, 0) == 0) {
            const PeakRecord* peaks = peak_list(o, set);
            // The mass comes from the label text, not from the peak position, so a label without a
            // number gives 0.
            mass = peak_label_mass(peaks[index].name);
            ms_isotope_ratios_of_peak(object_data_header(o, set), peaks, peak_count(o, set), index, &m1, &m2);
        } else {
            msg_info("No mass (peak) found close to cursor\nplease enter by hand");
        }
        shown = saved;
    }
    // Runs even when no peak was found; the zeros then let the user enter the mass in the wizard.
    mass_to_sum_formula(shell, nullptr, 0, mass, m1, m2, 0, 0, -1.0, -1.0);
}

void ms_sum_formula_from_mass_cmd(plat::Window, void* window, void*) {
    ms_sum_formula_at_cursor(static_cast<ShellRecord*>(window));
}

void ms_sum_formula_view_cmd(plat::Window, void* window, void*) {
    // The view command has no peak at the pointer: the wizard starts from the stored mass.
    mass_to_sum_formula(static_cast<ShellRecord*>(window), nullptr, 0, 0.0, 0.0, 0.0, 0, 0, -1.0, -1.0);
}
