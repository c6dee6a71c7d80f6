// Settings and commands of the LC-MS compound search: the batch callers'
// settings and the interactive search on an LC-MS or MS object.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "chemistry/Viewer_MS.h"
#include "chemistry/mol_file.h"
#include "chemistry/ms_compound_search.h"
#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/io_ms.h"
#include "data/io_ms_2.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_ms.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// Collects the inputs of an LC-MS compound search from stored settings and a form, and passes them
// on. ms_compound_search_settings hands the values and adducts to batch callers through out
// pointers, while ms_compound_search_command also runs the search and shows its result file.
// Stored values are loaded before the form opens and written back only after it is accepted. The
// standard adduct path replaces the form's path only after that save, so the path from the form is
// what stays stored.
constexpr char kKeyVerify[] = "psynthese_ms_verify";
constexpr char kKeyTimeRange[] = "psynthese_ms_rt_range";
constexpr char kKeyCommand[] = "compound_search_ms";
constexpr std::size_t kTextSize = 256;

// The values of "compound_search_ms".
struct CompoundSearchSettings {
    // Counted from 0 for the sum formula and 1 for the molfile. run_search adds 1 to reach the
    // kCompoundFrom values, so 0 becomes kCompoundFromFormula.
    int source = 0;
    int standard_adducts = 1;
    double mass = 180.0;
    double ppm = 15.0;
    char formula[kTextSize] = "CH4O";
    char molfile[kTextSize] = "molfile.mol";
    char result_file[kTextSize] = "mass_search_result.txt";
    char adduct_file[kTextSize] = {};
    int time_range = 1;
    double start = 1.0;
    double end = 5.0;
    int neighbouring = 1;
    int auto_noise = 0;
    double noise = 200.0;
};

// Shared by load and save: both calls must list the 14 fields in this order, or values would land
// in the wrong fields.
constexpr char kCommandFormat[] = "%d %d %F %F %s %s %s %s %d %F %F %d %d %F";

void load_command_settings(CompoundSearchSettings* s) {
    // Set before the load, so the standard path is the starting value that a stored one can
    // replace.
    ms_adducts_path(s->adduct_file, sizeof s->adduct_file);
    settings_load(kKeyCommand, kCommandFormat, &s->source, &s->standard_adducts, &s->mass, &s->ppm, s->formula,
                  s->molfile, s->result_file, s->adduct_file, &s->time_range, &s->start, &s->end, &s->neighbouring,
                  &s->auto_noise, &s->noise);
    // Only 0 and 1 are valid here; a stored 2 would become 3 in run_search, past
    // kCompoundFromMolfile, so it falls back to the sum formula.
    if (s->source > 1) s->source = 0;
}

void save_command_settings(const CompoundSearchSettings& s) {
    settings_save(kKeyCommand, kCommandFormat, s.source, s.standard_adducts, s.mass, s.ppm, s.formula, s.molfile,
                  s.result_file, s.adduct_file, s.time_range, s.start, s.end, s.neighbouring, s.auto_noise, s.noise);
}

// Asks while the result file exists; false when the user gave up.
bool confirm_result_file(char* path, std::size_t size, const char* question, const char* title) {
    // file_exists gives 0 for an existing file. Declining the overwrite asks for another name,
    // written into path, and the loop tests that name again; a free name ends it without a
    // question.
    while (file_exists(path) == 0) {
        if (ask_yes_no(question)) return true;
        if (ask_file_remembered(title, nullptr, path, size, nullptr) != 1) return false;
    }
    return true;
}

bool ends_with_sdf(std::string_view path) {
    // The test is case-sensitive and needs no dot: "a.sdf" passes, "a.SDF" does not and is then
    // searched as a plain molfile with record 0.
    return path.size() >= 3 && path.substr(path.size() - 3) == "sdf";
}

// The search of one command run, after the form.
void run_search(SpectrumHeader* header, CompoundSearchSettings& s) {
    int record = 0;
    if (s.source == 1 && ends_with_sdf(s.molfile)) {
        // An SD file holds several molecules, so one has to be picked. Records count from 1; a
        // lower result ends the run without a message.
        record = sd_choose_molecule(s.molfile);
        if (record < 1) return;
    }
    if (s.standard_adducts) ms_adducts_path(s.adduct_file, sizeof s.adduct_file);
    std::vector<MsAdduct> adducts;
    int count = 0;
    // The polarity of the run selects the adducts, so a file with adducts of the other polarity
    // alone can end in the message below.
    if (ms_read_adducts(s.adduct_file, &adducts, &count, 1, 1, ms_get_polarity(header->path)) != 0) return;
    if (count < 1 || adducts.empty()) {
        msg_info("You must select at least one adduct");
        return;
    }
    std::string message;
    const int rc = ms_compound_search(header, s.source + 1, s.mass, s.formula, s.molfile, record, s.ppm,
                                      s.neighbouring, s.time_range, s.start, s.end, s.auto_noise, s.noise, adducts,
                                      s.result_file, nullptr, 0, &message);
    // Three outcomes: below 0 an error, 0 no block of quality 1, otherwise a hit. The result file
    // is opened and added to the history only for a hit.
    if (rc < 0) {
        msg_info(message.empty() ? "Error searching compound in MS spectrum" : message.c_str());
    } else if (rc == 0) {
        msg_info("Compound not found in MS spectrum");
    } else {
        file_history_add(s.result_file, "Search compound in LC-MS");
        show_text_window(s.result_file, 0, -1);
    }
}

}  // namespace

int ms_compound_search_settings(double* ppm, double* start, double* end, int* auto_noise, double* noise,
                                std::vector<MsAdduct>* adducts, int* count, int polarity) {
    // Cleared first, so that Cancel and an unreadable adduct file both leave the caller with no
    // adducts. Each out pointer may be null.
    if (count) *count = 0;
    if (adducts) adducts->clear();
    int standard = 1, automatic = 1;
    double accuracy = 15.0, level = 200.0, from = 0.0, to = 20.0;
    char adduct_file[kTextSize];
    ms_adducts_path(adduct_file, sizeof adduct_file);
    settings_load(kKeyVerify, "%d %F %s %d %F", &standard, &accuracy, adduct_file, &automatic, &level);
    settings_load(kKeyTimeRange, "%F %F", &from, &to);
    if (edit_ms_peak_options(2, &accuracy, &automatic, &level, &from, &to, &standard, adduct_file, std::span<char>(),
                             "Search for molecule in LC-MS") != 1)
        return -1;
    // Saved before the adducts are read, so the accepted values are kept even when that read
    // fails.
    settings_save(kKeyVerify, "%d %F %s %d %F", standard, accuracy, adduct_file, automatic, level);
    settings_save(kKeyTimeRange, "%F %F", from, to);
    if (ppm) *ppm = accuracy;
    if (start) *start = from;
    if (end) *end = to;
    if (auto_noise) *auto_noise = automatic;
    if (noise) *noise = level;
    if (standard) ms_adducts_path(adduct_file, sizeof adduct_file);
    std::vector<MsAdduct> read;
    int n = 0;
    if (ms_read_adducts(adduct_file, &read, &n, 1, 1, polarity) != 0) return 0;
    if (count) *count = static_cast<int>(read.size());
    if (adducts) *adducts = std::move(read);
    return 0;
}

void ms_compound_search_command(ShellRecord* shell, ViewerObject* object) {
    SpectrumHeader* header = object ? object_data_header(object, 0) : nullptr;
    if (!header) return;
    // From here on every path must reach end_command; the checks that return early therefore stand
    // before this line.
    if (!begin_command(shell, kCommandBusy, 0)) return;
    auto s = std::make_unique<CompoundSearchSettings>();
    load_command_settings(s.get());
    const int dimension = header->dim_code;
    // The form must return 1 before the overwrite question is asked. The question can still change
    // result_file, so the settings are saved after both.
    if (edit_lcms_molecule_search(&s->source, &s->ppm, &s->neighbouring, &s->time_range, &s->start, &s->end,
                                  &s->auto_noise, &s->noise, s->formula, s->molfile, s->result_file,
                                  &s->standard_adducts, s->adduct_file, dimension) == 1 &&
        confirm_result_file(s->result_file, sizeof s->result_file,
                            "The resultfile already exists.\nDo you want to overwrite?", "Search for mass in LC_MS")) {
        save_command_settings(*s);
        if (dimension == 1) {
            // One spectrum: no time range and no neighbouring traces (not saved).
            s->time_range = 0;
            s->neighbouring = 0;
        }
        run_search(header, *s);
    }
    end_command(shell);
}

void ms_compound_search_at_pointer(ShellRecord* shell) {
    ViewerState* state = shell_viewer_state(shell);
    if (!state) return;
    // The popup is marked inactive before the form opens. Its object is still read afterwards, and
    // a null one makes the command return at once.
    state->popup.active = 0;
    ms_compound_search_command(shell, state->popup.object);
}

// Menu callback: the window argument carries the ShellRecord.
void ms_compound_search_cmd(plat::Window, void* window, void*) {
    ms_compound_search_at_pointer(static_cast<ShellRecord*>(window));
}
