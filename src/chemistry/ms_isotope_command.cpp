// The isotopic-distribution command: the isotope pattern of a molfile
// molecule or a typed sum formula as a distribution file and as a stick
// spectrum loaded into a new MS object.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "chemistry/Viewer_MS.h"
#include "chemistry/msCommonFunctions.h"
#include "chemistry/msInterface.h"
#include "chemistry/msIsotopeDistribution.h"
#include "chemistry/mol_file.h"
#include "chemistry/ms_settings.h"
#include "data/io_base_2.h"
#include "forms/edit_ms.h"
#include "peaks/Viewer_peak.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"

namespace {

constexpr char kIsoMolFileKey[] = "sim_mol_file";
constexpr char kIsoFormulaKey[] = "sum_formula";
constexpr char kIsoResultKey[] = "isotopic_distribution_list";
constexpr char kIsoChoiceKey[] = "isotopic_distrib_settings2";
constexpr int kIsoSourceMolfile = 0;
// The engine's fixed request: ASCII stick spectrum, procno 0, resolving
// power 10000, 4096 points, automatic range with a margin of 0.1, Lorentz.
constexpr double kIsoResolvingPower = 10000.0;
constexpr int kIsoPoints = 4096;
constexpr double kIsoRangeMargin = 0.1;

struct IsotopeRequest {
    char molfile[kSettingsTextSize] = "test.mol";
    char formula[kSettingsTextSize] = "Br2";
    char result[kSettingsTextSize] = "isotopic.dist";
    int charge = 1;
    int source = kIsoSourceMolfile;
};

void load_request(IsotopeRequest* r) {
    settings_load(kIsoMolFileKey, "%s", r->molfile);
    settings_load(kIsoFormulaKey, "%s", r->formula);
    settings_load(kIsoResultKey, "%s", r->result);
    int charge = r->charge, source = r->source;
    if (settings_load(kIsoChoiceKey, "%d %d", &charge, &source) == 0) {
        r->charge = charge;
        r->source = source;
    }
}

void save_request(const IsotopeRequest& r) {
    settings_save(kIsoMolFileKey, "%s", r.molfile);
    settings_save(kIsoFormulaKey, "%s", r.formula);
    settings_save(kIsoResultKey, "%s", r.result);
    settings_save(kIsoChoiceKey, "%d %d", r.charge, r.source);
}

bool ends_with(const char* text, const char* tail) {
    const std::size_t n = std::strlen(text), m = std::strlen(tail);
    return n >= m && std::strcmp(text + n - m, tail) == 0;
}

// The written stick spectrum: "<session>/isodist_spec/<formula>.ascii".
std::string spectrum_path(const char* formula) {
    char folder[kSessionPathSize] = {};
    if (session_file_path(folder, sizeof folder, "isodist_spec") != 0) return "";
    return std::string(folder) + "/" + formula + ".ascii";
}

// The path without a trailing "2rr" companion suffix.
std::string plain_path(const char* path) {
    std::array<char, kFbPathSize> copy{};
    str_copy_n(copy.data(), path, copy.size());
    strip_companion_suffix(copy.data(), "2rr");
    return copy.data();
}

// Loads the stick spectrum as a new object and picks the peaks of every MS
// data set that shows it.
void show_spectrum(ShellRecord* shell, const std::string& path, const char* formula) {
    std::string title = std::string("sum formula: ") + formula;
    std::vector<std::string> names{path};
    std::vector<char> title_text(title.begin(), title.end());
    title_text.push_back('\0');
    char* origin_texts[] = {title_text.data(), nullptr};
    model_load_objects(names, origin_texts, 0, 0, 0, 1, 1, shell, nullptr, nullptr);
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr) return;
    for (int k = 0; k < s->object_count && k < kMaxObjects; ++k) {
        ViewerObject* o = s->objects[k].get();
        if (o == nullptr || (o->kind & kKindMs1D) == 0) continue;
        for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i) {
            const char* name = data_set_name(o, i);
            if (name != nullptr && plain_path(name) == path) ms_auto_peak_pick(o, i, 0.0, 1, 0);
        }
    }
    invalidate_layout(s);
    redraw_viewer(nullptr, shell, nullptr);
}

// Runs the engine for the request; the molfile's record (0 a plain
// molfile) or -1 when the SD record choice was cancelled. The code in *code.
int compute(const IsotopeRequest& r, std::array<char, 64>& formula, int* code) {
    const bool molfile = r.source == kIsoSourceMolfile;
    int record = 0;
    if (molfile && ends_with(r.molfile, "sdf")) {
        record = sd_choose_molecule(r.molfile);
        if (record < 1) return -1;
    }
    if (!molfile) str_copy_n(formula.data(), r.formula, formula.size());
    char table[kMsSettingsPathSize] = {};
    periodic_table_path(table, sizeof table);
    morvena_info("calculating isotopic distribuion ...");
    *code = ms_isotope_spectrum(molfile ? r.molfile : nullptr, record, formula.data(), table, r.result,
                                kMsMassDecimals, kMsProbabilityDecimals, kMsIsotopeThreshold, r.charge, "", 0, 0,
                                kIsoResolvingPower, kIsoPoints, 0.0, 0.0, kIsoRangeMargin, 0);
    clear_info_line();
    return record;
}

}  // namespace

void ms_isotopic_distribution(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    if (!begin_command(shell, kCommandBusy, 0)) return;
    IsotopeRequest r;
    load_request(&r);
    if (edit_isotope_source(&r.source, r.molfile, r.formula, &r.charge, r.result) != 1) {
        end_command(shell);
        return;
    }
    // The built-in periodic table path is used whatever the settings hold.
    save_request(r);
    io_make_parent_dir(r.result);
    std::array<char, 64> formula{};
    int code = 0;
    if (compute(r, formula, &code) < 0) {
        end_command(shell);
        return;
    }
    if (code != 0) {
        if (r.source == kIsoSourceMolfile) file_error(ms_error_text(code), r.molfile);
        else msg_info(ms_error_text(code));
        end_command(shell);
        return;
    }
    // The engine names the spectrum after the canonical formula.
    if (r.source != kIsoSourceMolfile) normalize_sum_formula(formula.data());
    show_spectrum(shell, spectrum_path(formula.data()), formula.data());
    show_text_window(r.result, 0, -1);
    end_command(shell);
}

void ms_isotopic_distribution_cmd(plat::Window widget, void* window, void* call_data) {
    ms_isotopic_distribution(widget, window, call_data);
}
