/*
 * Collects everything a sum-formula search needs from a measured mass and keeps the user's choices
 * between runs. sum_formula_wizard loads the stored settings into one WizardPages object and steps
 * through three pages that share it and the caller's request. The first page takes the mass,
 * accuracy and elements, the second saves the settings and estimates count limits per element, and
 * the third lets the user correct those limits. The limit arrays have no symbols of their own:
 * entry k belongs to the k-th symbol of the element text, so text and arrays must change together.
 * With a null shell the same steps run on the stored values without forms.
 */
#include "chemistry/ms_formula_wizard.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <sstream>

#include "chemistry/msCommonFunctions.h"
#include "chemistry/msFormulaFromPeak.h"
#include "chemistry/msInterface.h"
#include "chemistry/ms_settings.h"
#include "forms/edit_ms.h"
#include "forms/edit_lib_1.h"
#include "toolkit/WDialog.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"

namespace {

constexpr char kWizardResultKey[] = "resultfile_mass2sumformula";
constexpr char kWizardValuesKey[] = "mass_to_sum_formula";
constexpr char kWizardRatioCheckKey[] = "mass_check_atom_dist";
constexpr char kWizardElementsFile[] = "selected_elements";
constexpr const char* kWizardDefaultElements[] = {"H", "C", "N", "O", "P", "S"};

// Dialog codes of a wizard page.
constexpr int kPageCancel = 0, kPageOk = 1, kPageNext = 2, kPageBack = 3, kPageStay = 6;

// k is a zero-based table index; an index outside the table gives an empty string instead of
// reading past its end.
const char* element_symbol(int k) {
    int count = 0;
    const ElementRecord* table = periodic_table_builtin(&count);
    return k >= 0 && k < count ? table[k].symbol : "";
}

int element_of(const char* symbol) {
    for (int k = 0; k < kWizardElementCount; ++k)
        if (std::strcmp(element_symbol(k), symbol) == 0) return k;
    return -1;
}

// The element text of the selected flags: each symbol and a blank.
std::string element_text(const int* selected) {
    std::string text;
    for (int k = 0; k < kWizardElementCount; ++k)
        if (selected[k]) text += std::string(element_symbol(k)) + " ";
    return text;
}

// An element is selected when its symbol stands in the text followed by a
// blank or the end of the text. The number selected.
int read_selection(const std::string& text, int* selected) {
    int n = 0;
    for (int k = 0; k < kWizardElementCount; ++k) {
        const std::string symbol = element_symbol(k);
        selected[k] = 0;
        // A rejected hit does not end the search. In "Cl C " the symbol "C" is first found at 0,
        // where 'l' follows, and then at 3, where it stands alone and counts.
        for (std::size_t at = text.find(symbol); at != std::string::npos; at = text.find(symbol, at + 1)) {
            const std::size_t end = at + symbol.size();
            // The symbol itself, not the tail of a longer one ("C" in "Cl").
            const bool starts = at == 0 || text[at - 1] == ' ';
            if (starts && (end == text.size() || text[end] == ' ')) {
                selected[k] = 1;
                ++n;
                break;
            }
        }
    }
    return n;
}

// State of one run of the wizard.
struct WizardRun {
    ShellRecord* shell = nullptr;
    bool claimed = false;
    // Runs on every way out of the wizard, so a cancelled or failed page also gives the shell
    // back. end_command depends on claimed because a refused or absent shell was never taken by
    // this run.
    ~WizardRun() {
        AppWizardOff();
        if (claimed) end_command(shell);
    }
};

// What the pages pass to each other. The order of the symbols in elements gives the limit arrays
// their meaning, and intensity_percent is the form's percent view of the fraction in
// settings.intensity_accuracy.
struct WizardPages {
    const char* title;
    SumFormulaSettings settings;
    std::string elements;
    double intensity_percent = 0.0;
    bool ratios = false;
    // When set, the caller's DBE bounds apply to this run only; the two stored values below are
    // what goes back into the settings.
    bool overrides = false;
    double stored_dbe_min = 0.0, stored_dbe_max = 0.0;
    int min_h = 0, min_c = 0;
};

// The first page: the form, then the values read back. A dialog code, or -1.
int first_page(ShellRecord* shell, WizardPages& w, SumFormulaRequest* r) {
    SumFormulaSettings& s = w.settings;
    // Without a shell the page counts as confirmed and the stored values go through the same
    // checks below.
    int code = kPageNext;
    if (shell != nullptr) {
        // The form edits fixed-size text buffers, so the strings are copied out first and taken
        // back only when the page was not cancelled.
        std::array<char, kSettingsTextSize> elements{}, result{};
        str_copy_n(elements.data(), w.elements, elements.size());
        str_copy_n(result.data(), s.result_file, result.size());
        std::int32_t charge = s.charge;
        form_wizard_page_begin(1);
        code = edit_isotope_search(w.ratios ? 1 : 0, &s.mass, &s.mass_accuracy, &charge, elements,
                                   &w.intensity_percent, &s.electron_choice, &s.dbe_min, &s.dbe_max, &s.mono_only,
                                   &s.ratio_check, nullptr, nullptr, {}, result, w.title);
        form_wizard_page_end();
        if (code == kPageCancel) return -1;
        s.charge = charge;
        w.elements = elements.data();
        s.result_file = result.data();
    }
    // Rebuilds the flags from the element text, so the selection saved by the second page matches
    // what was entered. An empty selection ends the wizard rather than showing the page again.
    if (read_selection(w.elements, s.selected) == 0) {
        msg_info("at least one element has to be selected");
        return -1;
    }
    s.intensity_accuracy = w.intensity_percent / 100.0;
    // Turns ppm into an absolute mass window: 2 ppm at mass 500 gives 2 * 500 * 1e-6 = 0.001.
    r->tolerance = s.mass_accuracy * s.mass * 1e-6;
    // The H/C range is fixed here, so loaded values are replaced before the second page saves and
    // uses them.
    s.hc_min = 0.0;
    s.hc_max = 3.0;
    return code;
}

// Drops the elements whose maximum is 0 and applies the fixed caps and the
// caller's minimum H and C counts.
void shape_limits(WizardPages& w, SumFormulaRequest* r) {
    std::istringstream in(w.elements);
    std::string symbol, kept;
    std::vector<int> minima, maxima;
    // k counts every symbol of the text, including dropped ones, because the estimated arrays are
    // indexed that way. The kept entries close up: "H N C " with maxima 20, 0, 10 becomes "H C "
    // with 20, 10.
    for (std::size_t k = 0; in >> symbol; ++k) {
        if (k >= r->maxima.size() || r->maxima[k] == 0) continue;
        int low = r->minima[k], high = r->maxima[k];
        // The caps only lower an estimate: O to 10, N to 5, and everything except C and H to 3. An
        // estimate of 14 for O becomes 10, while one of 4 stays 4.
        if (symbol == "O") high = std::min(high, 10);
        else if (symbol == "N") high = std::min(high, 5);
        else if (symbol != "C" && symbol != "H") high = std::min(high, 3);
        // A positive minimum from the caller replaces the estimated one, even if the estimate was
        // higher.
        if (symbol == "H" && w.min_h > 0) low = w.min_h;
        if (symbol == "C" && w.min_c > 0) low = w.min_c;
        kept += symbol + " ";
        minima.push_back(low);
        maxima.push_back(high);
    }
    // Pads with zeros back to the full room, since the arrays shrank to the number of kept
    // symbols.
    minima.resize(kWizardElementRoom, 0);
    maxima.resize(kWizardElementRoom, 0);
    // The shortened text also replaces the one shown on the first page, so after Back the dropped
    // elements are no longer listed there.
    w.elements = kept;
    r->minima = std::move(minima);
    r->maxima = std::move(maxima);
}

// The second page (no dialog): settings saved, the request filled and the
// element limits estimated. 0, or -1.
int second_page(WizardPages& w, SumFormulaRequest* r) {
    SumFormulaSettings& s = w.settings;
    // The save works on a copy, so DBE bounds given by the caller steer this search without
    // replacing the user's own stored bounds.
    SumFormulaSettings stored = s;
    if (w.overrides) {
        stored.dbe_min = w.stored_dbe_min;
        stored.dbe_max = w.stored_dbe_max;
    }
    // Saved before the checks below, so the entries survive even if the mass is rejected or the
    // table cannot be read.
    sum_formula_settings_save(stored);
    char table_path[kMsSettingsPathSize] = {};
    periodic_table_path(table_path, sizeof table_path);
    r->table_path = table_path;
    // The even code needs both a charge and choice 0. Charge 1 with choice 0 gives even; charge 0
    // gives odd whatever the choice.
    r->electron_code = s.charge != 0 && s.electron_choice == 0 ? kElectronsEven : kElectronsOdd;
    if (s.mass <= 0.0) return -1;
    // The estimate writes through data(), so both arrays need their full length beforehand.
    r->minima.assign(kWizardElementRoom, 0);
    r->maxima.assign(kWizardElementRoom, 0);
    // The estimate takes the ratios in percent: a fraction of 0.11 is passed as 11. Without ratios
    // both are 0 and the flag passed below is 0 too.
    const double m1 = w.ratios ? 100.0 * r->m1_ratio : 0.0;
    const double m2 = w.ratios ? 100.0 * r->m2_ratio : 0.0;
    PeriodicTable table;
    if (periodic_table_read(&table, table_path, kMsAbundanceThreshold, 1) != 0) {
        msg_info(ms_error_text(3));
        return -1;
    }
    const int code = ms_element_count_limits(s.mass, r->tolerance, s.charge, m1, m2, 100.0 * s.intensity_accuracy,
                                             w.ratios ? 1 : 0, w.elements.c_str(), r->minima.data(),
                                             r->maxima.data(), table.records, table.count, s.hc_max);
    // Released before the code is looked at, so the failure return does not leak the table.
    periodic_table_free(&table);
    if (code != 0) {
        msg_info(ms_error_text(code));
        return -1;
    }
    // Must follow the estimate and precede the copy of w.elements into the request, because it
    // rewrites the text and both arrays together.
    shape_limits(w, r);
    r->mass = s.mass;
    r->charge = s.charge;
    r->dbe_min = s.dbe_min;
    r->dbe_max = s.dbe_max;
    r->hc_min = s.hc_min;
    r->hc_max = s.hc_max;
    r->mono_only = s.mono_only;
    r->ratio_check = s.ratio_check;
    r->result_file = s.result_file;
    r->elements = w.elements;
    return 0;
}

// The last page: the element limits form. A dialog code, or -1.
int third_page(ShellRecord* shell, WizardPages& w, SumFormulaRequest* r) {
    // Reports OK without a form, which ends the wizard with the estimated limits.
    if (shell == nullptr) return kPageOk;
    std::istringstream in(w.elements);
    std::vector<std::string> symbols;
    for (std::string symbol; in >> symbol;) symbols.push_back(symbol);
    std::vector<const char*> names;
    // Pointers are taken only once symbols is complete; adding a string later could move the
    // others and leave these dangling.
    for (const std::string& symbol : symbols) names.push_back(symbol.c_str());
    // All flags are 1 because shape_limits has already removed the elements that cannot occur.
    const std::vector<int> selected(symbols.size(), 1);
    const int n = static_cast<int>(symbols.size());
    form_wizard_page_begin(3);
    // The form edits the request's arrays in place, using only their first n entries.
    const int code = edit_element_limits(selected.data(), names.data(), n, n, r->minima.data(), r->maxima.data());
    form_wizard_page_end();
    return code == kPageCancel ? -1 : code;
}

}  // namespace

// Builds the settings in layers: built-in defaults first, then the session file's flags, then the
// stored values. Whatever cannot be read keeps the earlier layer's value.
void sum_formula_settings_load(SumFormulaSettings* s) {
    *s = SumFormulaSettings{};
    for (const char* symbol : kWizardDefaultElements) s->selected[element_of(symbol)] = 1;
    char table[kMsSettingsPathSize] = {};
    ms_settings(table, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    s->table_path = table;
    char line[4 * kWizardElementCount] = {};
    if (session_file_read_first_line(kWizardElementsFile, line, sizeof line) == 0) {
        std::istringstream in(line);
        int flag = 0;
        // Flags stand in table order. A short line changes only the elements it reaches; the rest
        // keep their defaults.
        for (int k = 0; k < kWizardElementCount && in >> flag; ++k) s->selected[k] = flag != 0;
    }
    // Reading into a copy means a failed load cannot leave s half filled.
    SumFormulaSettings d = *s;
    if (settings_load(kWizardValuesKey, "%F %F %d %F %d %d %F %F %d %F %F", &d.mass, &d.mass_accuracy, &d.charge,
                      &d.intensity_accuracy, &d.mono_only, &d.electron_choice, &d.dbe_max, &d.dbe_min,
                      &d.builtin_table, &d.hc_min, &d.hc_max) == 0)
        *s = d;
    s->ratio_check = settings_load_int(kWizardRatioCheckKey, 1);
    std::string result;
    if (settings_load(kWizardResultKey, "%s", &result) == 0 && !result.empty()) s->result_file = result;
}

// The format and the order of the values, with dbe_max before dbe_min, must stay the same as in
// sum_formula_settings_load, or stored values land in the wrong fields.
void sum_formula_settings_save(const SumFormulaSettings& s) {
    settings_save(kWizardValuesKey, "%F %F %d %F %d %d %F %F %d %F %F", s.mass, s.mass_accuracy, s.charge,
                  s.intensity_accuracy, s.mono_only, s.electron_choice, s.dbe_max, s.dbe_min, s.builtin_table,
                  s.hc_min, s.hc_max);
    settings_save_int(kWizardRatioCheckKey, s.ratio_check);
    settings_save(kWizardResultKey, "%s", s.result_file.c_str());
    std::string flags;
    for (int k = 0; k < kWizardElementCount; ++k) flags += s.selected[k] ? "1 " : "0 ";
    session_file_write_text(kWizardElementsFile, (flags + "\n").c_str());
    ms_settings_save(s.table_path.c_str(), nullptr, 0, 0, 0.01);
}

int sum_formula_wizard(ShellRecord* shell, const char* title, double mass, double m1_ratio, double m2_ratio,
                       int min_h, int min_c, double min_dbe, double max_dbe, SumFormulaRequest* request) {
    if (request == nullptr) return -1;
    *request = SumFormulaRequest{};
    request->intensity_tolerance = 0.25;
    request->m1_ratio = m1_ratio;
    request->m2_ratio = m2_ratio;
    WizardPages w;
    w.title = title;
    sum_formula_settings_load(&w.settings);
    SumFormulaSettings& s = w.settings;
    // A mass from the caller replaces the stored one and, unlike the DBE bounds, is saved as the
    // new stored mass by the second page.
    if (mass > 0.0) s.mass = mass;
    // Taken before the override below, which would otherwise be what gets saved.
    w.stored_dbe_min = s.dbe_min;
    w.stored_dbe_max = s.dbe_max;
    w.overrides = min_dbe >= 0.0 && max_dbe >= 0.0;
    if (w.overrides) {
        s.dbe_min = min_dbe;
        s.dbe_max = max_dbe;
    }
    if (s.electron_choice > 1) s.electron_choice = 0;
    w.elements = element_text(s.selected);
    w.ratios = m1_ratio != 0.0 || m2_ratio != 0.0;
    w.min_h = min_h;
    w.min_c = min_c;
    w.intensity_percent = 100.0 * s.intensity_accuracy;

    WizardRun run;
    run.shell = shell;
    if (shell != nullptr) {
        // On refusal claimed is still false, so the destructor does not end a command that this
        // run never began.
        if (!begin_command(shell, kCommandBusy, 0)) return -1;
        run.claimed = true;
        AppWizardOn();
    }
    int page = 1;
    for (;;) {
        int code = kPageNext;
        if (page == 1) code = first_page(shell, w, request);
        else if (page == 2) code = second_page(w, request) == 0 ? kPageNext : -1;
        else code = third_page(shell, w, request);
        // Shows the same page again with the values entered so far.
        if (code == kPageStay) continue;
        if (code == kPageOk || code == kPageNext) {
            if (page == 3) break;
            ++page;
        } else if (code == kPageBack && page > 1) {
            // Going back to page 2 would only recompute the limits and move forward again, so Back
            // on the third page leads to the first.
            page = page == 3 ? 1 : page - 1;  // the second page has no dialog
        } else {
            // Reached on a cancel or error, on Back from the first page and on any code not
            // handled above.
            return -1;
        }
    }
    request->elements = w.elements;
    return 0;
}
