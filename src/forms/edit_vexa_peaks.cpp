// Forms of the peak display, the 1D multiplets and the confirmation of
// fitted peaks of a series.
#include <new>

#include "forms/edit_vexa.h"
#include "forms/form_table.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"

namespace {

// Radio rows take their texts from arrays like this one, which end with nullptr, and the bound int
// holds a position in the array, so reordering the entries changes the meaning of the callers'
// values.
const char* const kMultipletAnalysis[] = {"dublets   ", "AX multiplets", nullptr};
const char* const kReportFormats[] = {"shift (mult., coupling, n Protons), e.g. 7.5 ppm (d, 7 Hz, 2H)",
                                      "shift (mult., n Protons, coupling), e.g. 7.5 ppm (d, 2H, 7 Hz)",
                                      "shift (n Protons, mult., coupling), e.g. 7.5 ppm (2H, d, 7 Hz)",
                                      "shift (n Protons, coupling, mult.), e.g. 7.5 ppm (2H, 7 Hz, d)",
                                      "shift (coupling, mult., n Protons), e.g. 7.5 ppm (7 Hz, d, 2H)",
                                      "shift (coupling, n Protons, mult.), e.g. 7.5 ppm (7 Hz, 2H, d)",
                                      "MERIDAL format",
                                      nullptr};
const char* const kReportLineFormats[] = {"single line     ", "multiple lines  ", nullptr};
// Must equal the position of "multiple lines" in kReportLineFormats. If that array is reordered
// without this constant, the line-break row is enabled for the wrong choice.
constexpr int kMultipleLines = 1;
const char* const kFitConfirmation[] = {"discard                     ", "accept                      ",
                                        "accept this and all further ", nullptr};
const char* const kPeakFormTitles[] = {"Select multiplet analysis"};

int peak_form_open(const char* title, FormTable& t) { return AppDialogOpen(ToplevelGet(), title, nullptr, t.finish()); }

// Builds its two-entry table on the stack instead of using FormTable: the single radio row, then a
// value-initialized DialogField that closes the table. A null index returns 0 before any dialog
// opens.
int peak_one_group(const char* title, const char* label, int* index, const char* const* choices) {
    if (!index) return 0;
    DialogField table[] = {{label, nullptr, kDialogRadio, 1, index, choices}, DialogField{}};
    return AppDialogOpen(ToplevelGet(), title, nullptr, table);
}

}  // namespace

int edit_peak_display_options(int* info_at_cursor, int* show_peaks, int* show_peak_names, int* integral_value_copy,
                              int* show_integration_curve, int* show_integral_value, int* show_multiplet,
                              int* show_multiplet_name, int* show_multiplet_couplings, int* apply_to_all) {
    // apply_to_all is left out of this check because it is optional. When it is null, the
    // separator and the row for it are not added.
    if (!info_at_cursor || !show_peaks || !show_peak_names || !integral_value_copy || !show_integration_curve ||
        !show_integral_value || !show_multiplet || !show_multiplet_name || !show_multiplet_couplings)
        return 0;
    int result = 0;
    try {
        FormTable t;
        t.add({"show peak info at cursor    ", nullptr, kDialogCheck, 5, info_at_cursor});
        t.add({"peak display options on spectrum", nullptr, kDialogText, 10});
        // A group of two stands for the two states of a check box. bind ties the box to the group,
        // and enable_only(peaks, 1), called just before the peak-name row is added, makes that row
        // depend on the box being checked.
        const int peaks = t.add_group(2);
        t.bind(t.add({"show peaks                  ", nullptr, kDialogCheck, 5, show_peaks}), peaks);
        t.enable_only(peaks, 1);
        t.add({"show peak name              ", nullptr, kDialogCheck, 5, show_peak_names});
        t.add({"show integration curve      ", nullptr, kDialogCheck, 5, show_integration_curve});
        t.add({"show integral value         ", nullptr, kDialogCheck, 5, show_integral_value});
        t.add({nullptr, nullptr, kDialogSeparator});
        // A second group keeps the multiplet rows independent of the peak box. enable_only is
        // repeated before both dependent rows, so a new dependent row needs its own call directly
        // ahead of it.
        const int multiplet = t.add_group(2);
        t.bind(t.add({"show 1D multiplet           ", nullptr, kDialogCheck, 5, show_multiplet}), multiplet);
        t.enable_only(multiplet, 1);
        t.add({"show 1D multiplet name      ", nullptr, kDialogCheck, 5, show_multiplet_name});
        t.enable_only(multiplet, 1);
        t.add({"show 1D multiplet couplings ", nullptr, kDialogCheck, 5, show_multiplet_couplings});
        if (apply_to_all) {
            t.add({nullptr, nullptr, kDialogSeparator});
            t.add({"apply to all spectra ?      ", nullptr, kDialogCheck, 5, apply_to_all});
        }
        // The result is held rather than returned at once, because the integral-value copy after
        // the try block has to run whatever the dialog returned.
        result = peak_form_open("Peak display options", t);
    } catch (const std::bad_alloc&) {
        // Leaves before the copy below, so running out of memory while the table is built does not
        // touch integral_value_copy.
        return 0;
    }
    // The caller keeps the integral-value switch in two places.
    *integral_value_copy = *show_integral_value;
    return result;
}

// Leaves 0 in analysis for "dublets" and 1 for "AX multiplets", following the order of
// kMultipletAnalysis. The return value is the dialog's own result, not the chosen type.
int ask_multiplet_type(int* analysis) {
    return peak_one_group(kPeakFormTitles[0], "type of multiplet", analysis, kMultipletAnalysis);
}

// Needs all its pointers and a non-empty file_name span, since the file row edits the caller's
// buffer directly. report_format counts from 0 in kReportFormats, so 6 stands for the MERIDAL
// format.
int edit_multiplet_report(int* report_format, std::span<char> file_name, int* copy_to_spectrum, int* line_format,
                          std::int32_t* line_break) {
    if (!report_format || file_name.empty() || !copy_to_spectrum || !line_format || !line_break) return 0;
    try {
        FormTable t;
        t.add({"choose format", nullptr, kDialogRadio, 0, report_format, kReportFormats});
        t.add({"file name", nullptr, kDialogFileSave, 40, DialogValue(file_name)});
        t.add({"copy to spectrum location ", "(e.g. for QAVO-Plot)", kDialogCheck, 0, copy_to_spectrum});
        const int lines = t.add_group(2);
        t.bind(t.add({"format", nullptr, kDialogRadio, 0, line_format, kReportLineFormats}), lines);
        // With line_format at 0 (single line) the line-break position is disabled; at 1 (multiple
        // lines) it can be edited.
        t.enable_only(lines, kMultipleLines);
        t.add({"line break at position    ", nullptr, kDialogInt, 5, line_break, "20", "2000"});
        return peak_form_open("Multiplet report", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// The rows appear in the reverse order of the three tolerance parameters, so take care when
// matching them up. replace_peak_list may be null, which leaves out its check box.
int edit_multiplet_search(double* intensity_tolerance, double* coupling_tolerance, double* max_coupling,
                          int* replace_peak_list) {
    if (!intensity_tolerance || !coupling_tolerance || !max_coupling) return 0;
    try {
        FormTable t;
        t.add({"max. allowed coupling                          ", "Hz", kDialogDouble, 5, max_coupling, "0"});
        t.add({"tolerance of couplings in multiplet            ", "Hz", kDialogDouble, 5, coupling_tolerance, "0"});
        t.add({"tolerance of sub-peak intensities in multiplet ", "%", kDialogDouble, 5, intensity_tolerance, "0"});
        if (replace_peak_list) t.add({"replace peaklist      ", nullptr, kDialogCheck, 0, replace_peak_list});
        return peak_form_open("Multiplet search", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// definition_label decides whether the definition box exists. With a label, use_definition must be
// non-null; without one, use_definition is not used and the name row carries no enabling rule.
int edit_multiplet_properties(std::span<char> name, int* use_definition, const char* definition_label) {
    if (name.empty() || (definition_label && !use_definition)) return 0;
    try {
        FormTable t;
        if (definition_label) {
            // A checked definition box locks the name: the definition names it.
            const int box = t.add_group(2);
            t.bind(t.add({definition_label, nullptr, kDialogCheck, 0, use_definition}), box);
            // Here the dependent row is tied to state 0, the opposite of the other check boxes in
            // these forms: use_definition at 0 leaves the name editable, at 1 it is disabled.
            t.enable_only(box, 0);
        }
        t.add({"multiplet name", nullptr, kDialogString, 10, DialogValue(name)});
        return peak_form_open("Multiplet properties", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// decision holds 0 for discard, 1 for accept and 2 for accepting this and all further peaks. A
// caller looping over a series has to act on 2 itself, as nothing is remembered here.
int ask_confirm_select(int* decision) { return peak_one_group("Confirm", "select", decision, kFitConfirmation); }
