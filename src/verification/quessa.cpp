// Ligand screening: the run record with its settings and rules file, the
// input file, the evaluation per experiment, the result file, the wizard,
// the result panel and the knowledge-base commands.
#include "verification/quessa.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "data/checksum.h"
#include "data/io_base_2.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_3.h"
#include "forms/edit_lib_4.h"
#include "forms/edit_lib_DAvured.h"
#include "profiling/KbCommands.h"
#include "profiling/KbList.h"
#include "profiling/MvRelative.h"
#include "toolkit/CommonShell.h"
#include "toolkit/WDialog.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "vuvod/SampleRack.h"
#include "verification/dov_menus.h"
#include "viewer/model/Viewer_input_mode.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_tool_window.h"
#include "viewer/model/model_window.h"

namespace {

namespace fs = std::filesystem;

// Runs a ligand screening around one run record, from the wizard to a clickable result panel. The
// verify command fills a new record from the stored settings, lets the wizard change it, saves it,
// then reads the input file and the compounds. Only then does the record become the current run
// held here, which replaces and frees the one before; calculation, result file and panel work on
// it. Panel clicks and the show command go back to this record later, while the knowledge-base
// commands fall back on a temporary one when there is none. Spectra are stored in pairs:
// experiment e has its spectrum at 2e and the one with competitor at 2e+1.
QuessaPtr g_current;

const char* const kExperimentNames[kQuessaExperiments] = {"1D", "STD", "LOGSY", "CPMG"};
const char* const kParKeys[kQuessaExperiments] = {"quessa_par_1d", "quessa_par_std", "quessa_par_logsy",
                                                  "quessa_oar_cpmg"};
// Each heading is nine characters wide, the same as the table cells in quessa_write_result_file,
// so the columns line up.
const char* const kHeadings[kQuessaExperiments] = {"    1D   ", "   STD   ", "  LOGSY  ", "  CPMG   "};
// These are printf formats indexed like the spectra, 2e and 2e+1, so each entry must hold exactly
// one %s.
const char* const kSpectraLines[2 * kQuessaExperiments] = {
    "1D                 : %s\n", "1D + competitor    : %s\n", "STD                : %s\n",
    "STD + competitor   : %s\n", "LOGSY              : %s\n", "LOGSY + competitor : %s\n",
    "CPMG               : %s\n", "CPMG + competitor  : %s\n"};
constexpr char kLocationKey[] = "quessa_knowledge_base_io";

std::string qs_cut(std::string text, std::size_t n) {
    if (text.size() > n) text.resize(n);
    return text;
}

std::string qs_clean(const char* text) {
    // Text beyond 1023 characters is lost here, before the cleaning and before any cut the caller
    // makes.
    char line[1024];
    std::snprintf(line, sizeof line, "%s", text);
    str_clean_line(line);
    return line;
}

void qs_default_location(DataLocation* l) {
    io_location_init(l, "knowledge_base.txt", "knowledge_base", 1, 1, "knowledgebase", 1);
    l->search = 1;
}

QuessaQuantifier g_quantifier = mv_quantify_relative_to_reference;

bool qs_exists(const std::string& path) {
    // The error code overload keeps an unreadable path from throwing; such a path simply counts as
    // not existing.
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

}  // namespace

// --- record and settings ------------------------------------------------------------------------

QuessaState* quessa_current(void) { return g_current.get(); }

void quessa_set_current(QuessaPtr state) { g_current = std::move(state); }

int quessa_new(QuessaPtr* state) {
    if (!state) return -1;
    // Any record the caller still held is freed first, so after a call with a valid pointer the
    // result is a fresh one.
    state->reset();
    *state = std::make_unique<QuessaState>();
    std::string dir = install_dir() ? install_dir() : "";
    while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    (*state)->rules_file = dir + "/quessa_rules.txt";
    // The rules file name has to be set before this call, because loading the settings also reads
    // the rules from that file.
    quessa_load_settings(state->get());
    return 0;
}

void quessa_load_experiment_par(QuessaState* s) {
    for (int e = 0; e < kQuessaExperiments; ++e) {
        QuessaExperiment& x = s->experiments[static_cast<std::size_t>(e)];
        double noise = 3.5, level = 0.2;
        // A failed load may have filled only one of the two values, so both defaults are set again
        // rather than mixing a stored value with a default.
        if (settings_load(kParKeys[e], "%F %F", &noise, &level) != 0) noise = 3.5, level = 0.2;
        x.noise_factor = noise;
        x.significance = level;
    }
}

void quessa_save_experiment_par(const QuessaState* s) {
    for (int e = 0; e < kQuessaExperiments; ++e) {
        const QuessaExperiment& x = s->experiments[static_cast<std::size_t>(e)];
        settings_save(kParKeys[e], "%F %F", x.noise_factor, x.significance);
    }
}

void quessa_load_settings(QuessaState* s) {
    if (!s) return;
    int u[4] = {1, 1, 0, 0}, mode = 0;
    // By default 1D and STD are switched on and the other two are off. The values are reset after
    // a failed load for the case that some of them were already overwritten.
    if (settings_load("quessa_calc_par", "%d %d %d %d %d", &u[0], &u[1], &u[2], &u[3], &mode) != 0) {
        u[0] = u[1] = 1;
        u[2] = u[3] = mode = 0;
    }
    for (int e = 0; e < kQuessaExperiments; ++e) s->use[static_cast<std::size_t>(e)] = u[e];
    s->quantification_mode = mode;
    if (settings_load("quessa_result_par", "%d %d %d", &s->show_qualitative, &s->show_quantitative,
                      &s->list_binders) != 0)
        s->show_qualitative = s->show_quantitative = s->list_binders = 1;
    char text[kSettingsTextSize];
    s->input_file = settings_load("quessa_input_file", "%s", text) == 0 ? qs_cut(text, kQuessaTextChars) : "input.txt";
    s->result_file =
        settings_load("quessa_result_file", "%s", text) == 0 ? qs_cut(text, kQuessaTextChars) : "result.txt";
    // A stored location gets its object name set again, while a missing one is replaced as a whole
    // by the default location.
    if (io_location_read(&s->kb_location, kLocationKey) == 0)
        io_location_set_name(&s->kb_location, "KnowledgeBaseObject");
    else
        qs_default_location(&s->kb_location);
    quessa_read_rules(s);
    quessa_load_experiment_par(s);
}

void quessa_save_settings(const QuessaState* s) {
    if (!s) return;
    settings_save("quessa_result_par", "%d %d %d", s->show_qualitative, s->show_quantitative, s->list_binders);
    settings_save("quessa_calc_par", "%d %d %d %d %d", s->use[0], s->use[1], s->use[2], s->use[3],
                  s->quantification_mode);
    settings_save("quessa_input_file", "%s", s->input_file.c_str());
    settings_save("quessa_result_file", "%s", s->result_file.c_str());
    io_location_write(&s->kb_location, kLocationKey);
    quessa_write_rules(s);  // an unwritable rules file is passed over
    quessa_save_experiment_par(s);
}

void quessa_read_rules(QuessaState* s) {
    // The values are cleared first, so a missing file or key leaves them empty or 0 instead of
    // keeping those of an earlier read.
    s->reference_type.clear();
    s->reference_vuvod.clear();
    s->vuvod_in_sql = 0;
    std::ifstream in(s->rules_file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > 1023) line.resize(1023);
        // Removing the carriage return lets a file with Windows line ends give the same values;
        // otherwise it would become part of the type and the directory.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The value starts at a fixed column, the length of the key, so the key is expected at the
        // start of the line: "EXPERIMENT_TYPE = 1D" gives "1D". The SQL_VUVOD test must come
        // before the VUVOD test, as the shorter key is also found inside the longer one.
        if (line.find("EXPERIMENT_TYPE = ") != std::string::npos)
            s->reference_type = qs_cut(line.size() > 18 ? line.substr(18) : "", kQuessaTextChars);
        else if (line.find("SQL_VUVOD = ") != std::string::npos)
            s->vuvod_in_sql = std::atoi(line.size() > 12 ? line.c_str() + 12 : "");
        else if (line.find("VUVOD = ") != std::string::npos)
            s->reference_vuvod = qs_cut(line.size() > 8 ? line.substr(8) : "", kQuessaTextChars);
    }
}

int quessa_write_rules(const QuessaState* s) {
    // The file is written anew from these three keys in the form quessa_read_rules expects, blanks
    // around the equals sign included. Any other line in the old file is lost.
    std::string text = "EXPERIMENT_TYPE = " + s->reference_type + "\n";
    text += "VUVOD = " + s->reference_vuvod + "\n";
    text += "SQL_VUVOD = " + std::to_string(s->vuvod_in_sql) + "\n";
    return io_replace_file(s->rules_file.c_str(), text.data(), text.size());
}

int quessa_check_vuvod(QuessaState* s) {
    if (s->vuvod_in_sql) return 0;  // no database connection in this build
    // The separators are removed in the record itself, so the paths built later have no doubled
    // slash. A directory of only slashes ends up empty and gives 0.
    while (!s->reference_vuvod.empty() && (s->reference_vuvod.back() == '/' || s->reference_vuvod.back() == '\\'))
        s->reference_vuvod.pop_back();
    return !s->reference_vuvod.empty() && path_is_directory(s->reference_vuvod.c_str()) ? 1 : 0;
}

int quessa_reference_path(const QuessaState* s, const char* compound, std::string* path) {
    if (s->vuvod_in_sql) {
        msg_info("SQL not supported yet");
        return -1;
    }
    char text[3 * 200];
    // With directory "/data", compound "c1" and type "1D" the path is "/data/ref/c1/1D/1r.cpr".
    // Anything past 599 characters is cut.
    std::snprintf(text, sizeof text, "%s/ref/%s/%s/1r.cpr", s->reference_vuvod.c_str(), compound ? compound : "",
                  s->reference_type.c_str());
    // The path is handed out before the file is looked for, so callers must go by the return value
    // and not by whether path was filled.
    if (path) *path = text;
    return qs_exists(text) ? 0 : -1;
}

int quessa_read_input(QuessaState* s) {
    // The pairs, spectra and compounds of an earlier read are dropped before the file is opened,
    // so a cancelled or failed open leaves them empty.
    s->pair_given.fill(0);
    for (std::string& n : s->spectra) n.clear();
    s->compounds.clear();
    char name[kFileNameSize];
    std::snprintf(name, sizeof name, "%s", s->input_file.c_str());
    std::FILE* f = io_ask_open_file("Quessa input file", name, 0, "r", nullptr);
    if (!f) return -1;
    // The order matches the spectra array, plain spectrum before competitor for each experiment.
    // The equals sign belongs to the key, which keeps "STD=" from matching a "STD_COMP=" line.
    static const char* const kKeys[2 * kQuessaExperiments] = {"NMR1D=", "NMR1D_COMP=", "STD=",  "STD_COMP=",
                                                              "LOGSY=", "LOGSY_COMP=", "CPMG=", "CPMG_COMP="};
    char line[1024];
    bool in_compounds = false;
    while (std::fgets(line, sizeof line, f)) {
        if (char* nl = std::strchr(line, '\n')) *nl = '\0';
        if (in_compounds) {
            if (std::strncmp(line, "END", 3) == 0) {
                in_compounds = false;
                continue;
            }
            // Names are stored in file order, and that order is the compound index used for
            // results, tables and panel. Blank lines are not skipped; they take a place in the
            // list as well.
            if (static_cast<int>(s->compounds.size()) < kQuessaMaxCompounds) {
                s->compounds.push_back(qs_cut(qs_clean(line), kQuessaCompoundChars));
                continue;
            }
            in_compounds = false;  // a 33rd name is read as an ordinary line
        }
        if (std::strncmp(line, "COMPOUNDS", 9) == 0) {
            in_compounds = true;
            continue;
        }
        for (int k = 0; k < 2 * kQuessaExperiments; ++k) {
            const std::size_t n = std::strlen(kKeys[k]);
            if (std::strncmp(line, kKeys[k], n) == 0) {
                s->spectra[static_cast<std::size_t>(k)] = qs_cut(qs_clean(line + n), kQuessaTextChars);
                break;
            }
        }
    }
    std::fclose(f);
    for (std::size_t e = 0; e < kQuessaExperiments; ++e) {
        s->pair_given[e] = !s->spectra[2 * e].empty() && !s->spectra[2 * e + 1].empty() ? 1 : 0;
        // An experiment lacking either spectrum is switched off, whatever the wizard had chosen.
        // The reverse does not happen: a complete pair never switches an experiment on.
        if (!s->pair_given[e]) s->use[e] = 0;
    }
    return 0;
}

int quessa_load_kb_compounds(ShellRecord* window, QuessaState* s) {
    if (kb_read(&s->kb_location, &s->kb_text_file) != 0) {
        msg_info("could not read compound information");
        return -1;
    }
    if (kb_load_compounds(window, &s->kb_compounds, 0, &s->compounds, nullptr, 0, s->kb_text_file.c_str(), 600.0,
                          0.0) != 0) {
        msg_info("could not read compound information");
        return -1;
    }
    // Every listed name has to be found by exact comparison. A name listed twice is counted twice,
    // so duplicates do no harm, but an empty name never counts as found and makes the command
    // fail.
    std::size_t found = 0;
    for (const std::string& name : s->compounds) {
        bool hit = false;
        for (int k = 0; k <= std::min(s->kb_compounds.count, kKbMaxCompounds); ++k) {
            const KbCompound* c = s->kb_compounds.compounds[static_cast<std::size_t>(k)].get();
            if (c && !name.empty() && name == c->name) hit = true;
        }
        if (hit) ++found;
    }
    if (found < s->compounds.size()) {
        msg_info("could not find all compounds in knowledge base\n");
        return -1;
    }
    return 0;
}

// --- evaluation ----------------------------------------------------------------------------------

QuessaQuantifier quessa_set_quantifier(QuessaQuantifier q) {
    const QuessaQuantifier old = g_quantifier;
    // Passing null puts the default quantifier back. The old one is returned so that the caller
    // can restore it.
    g_quantifier = q ? q : mv_quantify_relative_to_reference;
    return old;
}

int quessa_evaluate_experiment(QuessaState* s, const char* reference, const char* test, QuessaExperiment* block) {
    // One test spectrum; the summed raw region integrals (value kind 0) are compared.
    const std::size_t n = std::max(static_cast<std::size_t>(std::max(s->kb_compounds.count, 0)), s->compounds.size());
    std::vector<double> change(n, 0.0);
    std::vector<std::uint32_t> status(n, 0);
    const char* const tests[] = {test};
    if (g_quantifier(reference, tests, 1, block->noise_factor, &s->kb_compounds, change.data(), status.data(),
                     s->quantification_mode, 0, block->significance, 0) < 0)
        return -1;
    // Only the listed compounds are copied, and no more than the fixed arrays of the block can
    // hold.
    for (std::size_t k = 0; k < n && k < s->compounds.size() && k < block->change.size(); ++k) {
        block->change[k] = change[k];
        block->status[k] = static_cast<int>(status[k]);
    }
    return 0;
}

int quessa_calculate(QuessaState* s) {
    // All experiments are cleared, including those not in use, so no values of an earlier
    // calculation remain in the record.
    for (QuessaExperiment& x : s->experiments) {
        x.change.fill(0.0);
        x.status.fill(0);
    }
    show_progress("Calculating ....", 0, 4);
    for (int e = 0; e < kQuessaExperiments; ++e) {
        const std::size_t i = static_cast<std::size_t>(e);
        if (s->use[i] && quessa_evaluate_experiment(s, s->spectra[2 * i].c_str(), s->spectra[2 * i + 1].c_str(),
                                                    &s->experiments[i]) < 0) {
            // The progress display is brought to its end on failure too. Results of experiments
            // evaluated before the failing one stay in the record.
            show_progress("Calculating ....", 4, 4);
            return -1;
        }
        // After the last experiment the closing call below reports step 4, so it is left out here.
        if (e < 3) show_progress("Calculating ....", e + 1, 4);
    }
    show_progress("Calculating ....", 4, 4);
    return 0;
}

int quessa_positive(int experiment, int status) {
    // What counts as a hit differs by experiment: for 1D an unchanged signal, for STD and LOGSY a
    // decrease, for CPMG an increase or the test-negative flag. Experiment numbers follow
    // kExperimentNames, so both must change together.
    switch (experiment) {
        case 0: return (status & (kMvRelIncrease | kMvRelDecrease)) == 0;
        case 1:
        case 2: return (status & kMvRelDecrease) != 0;
        default: return (status & (kMvRelIncrease | kMvRelTestNegative)) != 0;
    }
}

int quessa_binds_and_displaced(const QuessaState* s, int compound) {
    // The loop starts at 1, so 1D has no say in this. All other used experiments must be positive:
    // with STD and CPMG on, a compound positive only in STD gives 0. With none of them on, the
    // result is 1.
    for (int e = 1; e < kQuessaExperiments; ++e) {
        const std::size_t i = static_cast<std::size_t>(e);
        if (s->use[i] && !quessa_positive(e, s->experiments[i].status[static_cast<std::size_t>(compound)])) return 0;
    }
    return 1;
}

int quessa_write_result_file(QuessaState* s) {
    if (s->compounds.empty()) return -1;
    char name[kFileNameSize];
    std::snprintf(name, sizeof name, "%s", s->result_file.c_str());
    // The whole content is produced in this callback, which runs from io_ask_replace_file once a
    // file is to be written. It captures by reference, so the header shows the name as it stands
    // at that moment.
    const auto write = [&](std::FILE* f) {
        std::size_t width = 0;
        for (const std::string& c : s->compounds) width = std::max(width, c.size());
        char format[32];
        // This builds a printf format from the longest compound name: a width of 12 gives "%-12s
        // ", which left-aligns the names and keeps the columns after them in line.
        std::snprintf(format, sizeof format, "%%-%ds ", static_cast<int>(width));
        const auto name_column = [&](const char* text) { std::fprintf(f, format, text); };
        const auto headings = [&] {
            for (int e = 0; e < kQuessaExperiments; ++e)
                if (s->use[static_cast<std::size_t>(e)]) std::fputs(kHeadings[e], f);
            std::fputs("\n", f);
        };
        write_file_header(f, "Quessa Verification", "development", name);
        std::fputs("\nParameter         ", f);
        headings();
        std::fputs("SignificanceLevel ", f);
        // The level is stored as a fraction and printed in percent: 0.2 becomes "20.00%".
        for (std::size_t e = 0; e < kQuessaExperiments; ++e)
            if (s->use[e]) std::fprintf(f, "  %3.2f%% ", 100.0 * s->experiments[e].significance);
        std::fputs("\nNoise factor      ", f);
        for (std::size_t e = 0; e < kQuessaExperiments; ++e)
            if (s->use[e]) std::fprintf(f, "  %3.2f  ", s->experiments[e].noise_factor);
        std::fputs("\n\nspectra used:\n", f);
        for (std::size_t e = 0; e < kQuessaExperiments; ++e)
            if (s->use[e]) {
                std::fprintf(f, kSpectraLines[2 * e], s->spectra[2 * e].c_str());
                std::fprintf(f, kSpectraLines[2 * e + 1], s->spectra[2 * e + 1].c_str());
            }
        std::fputs("\n\n", f);
        // A table of the compounds: one cell per used experiment.
        const auto compound_rows = [&](const auto& cell) {
            name_column("compound");
            headings();
            for (std::size_t k = 0; k < s->compounds.size(); ++k) {
                name_column(s->compounds[k].c_str());
                for (std::size_t e = 0; e < kQuessaExperiments; ++e)
                    if (s->use[e]) cell(s->experiments[e], k);
                std::fputs("\n", f);
            }
        };
        if (s->show_qualitative) {
            compound_rows([&](const auto& x, std::size_t k) {
                const int st = x.status[k];
                // Increase is tested first and wins if both flags are set. These signs show the
                // raw change, not whether the compound counts as positive.
                std::fputs(st & kMvRelIncrease ? "    +    " : st & kMvRelDecrease ? "    -    " : "         ", f);
            });
            std::fputs("\n\n", f);
        }
        if (s->show_quantitative) {
            compound_rows([&](const auto& x, std::size_t k) {
                char cell[64];
                // The number is formatted on its own first and then padded to a fixed width: 0.125
                // becomes "+12.50", right-aligned in nine characters.
                std::snprintf(cell, sizeof cell, "%+3.2f", 100.0 * x.change[k]);
                std::fprintf(f, " %8s", cell);
            });
        }
        if (s->list_binders) {
            bool first = true;
            for (std::size_t k = 0; k < s->compounds.size(); ++k) {
                if (!quessa_binds_and_displaced(s, static_cast<int>(k))) continue;
                // The heading is written with the first matching compound, so a list without
                // matches leaves no empty section.
                if (first) std::fputs("\ncompounds bind to the protein and displaced by the competitor\n", f);
                first = false;
                name_column(s->compounds[k].c_str());
                std::fputs("\n", f);
            }
        }
        return true;
    };
    const int written = io_ask_replace_file("Quessa result file", name, 0, nullptr, write);
    // The record, the history and the text window are touched only after a completed write. In all
    // other cases result_file keeps its old name and the caller builds no panel.
    if (written != 1) return -1;
    s->result_file = name;
    file_history_add(name, "QUESSA result file");
    show_text_window(name, 0, 0);
    return 0;
}

// --- wizard ------------------------------------------------------------------------------------------

namespace {

int qs_page(QuessaState* s, int page) {
    char text[kFileNameSize];
    int answer = 0;
    // The four pages belong to three displayed steps: pages 2 and 3 both count as step 2, and page
    // 4 is step 3.
    form_wizard_page_begin(page == 1 ? 1 : page == 4 ? 3 : 2);
    if (page == 1) {
        std::snprintf(text, sizeof text, "%s", s->input_file.c_str());
        answer = edit_screening_input(text, &s->kb_location);
        // The text goes into the record whatever the answer was. A cancelled wizard does no harm,
        // because quessa_verify_cb then drops the record without saving it.
        s->input_file = text;
    } else if (page == 2) {
        int reset = 0;
        ScreeningExperiment x[kQuessaExperiments];
        // The form gets pointers into the record, so its edits land there directly and need no
        // copying back.
        for (std::size_t e = 0; e < kQuessaExperiments; ++e)
            x[e] = {&s->use[e], &s->experiments[e].noise_factor, &s->experiments[e].significance};
        answer = edit_screening_experiments(&reset, x[0], x[1], x[2], x[3]);
        s->quantification_mode = 0;
        if ((answer == 1 || answer == 2) && !s->use[0] && !s->use[1] && !s->use[2] && !s->use[3]) {
            msg_info("No spectra for comparison selected.\nPlease select at least one exeriment");
            // Answer 6 makes quessa_wizard show the same page again, so the user can't move on
            // without an experiment.
            answer = 6;
        }
    } else if (page == 3) {
        char type[kFileNameSize];
        std::snprintf(text, sizeof text, "%s", s->reference_vuvod.c_str());
        std::snprintf(type, sizeof type, "%s", s->reference_type.c_str());
        answer = edit_reference_compound(text, &s->vuvod_in_sql, type);
        s->reference_vuvod = text;
        s->reference_type = type;
    } else {
        std::snprintf(text, sizeof text, "%s", s->result_file.c_str());
        answer = edit_screening_result_file(&s->show_qualitative, &s->show_quantitative, &s->list_binders, text);
        if ((answer == 1 || answer == 2) && qs_exists(text) &&
            !ask_yes_no("Result file already exist\nDo you want to overwrite?"))
            answer = ask_line(text, 60, "result file ", "Quessa result file", sizeof text);
        s->result_file = text;
    }
    form_wizard_page_end();
    return answer;
}

}  // namespace

int quessa_wizard(QuessaState* s) {
    AppWizardOn();
    int page = 1, result = -1;
    for (;;) {
        const int answer = qs_page(s, page);
        // Answers 1 and 2 lead forward and finish on page 4 with result 0. Answer 3 goes back but
        // not before page 1, 6 repeats the page, and anything else leaves the loop with -1.
        if (answer == 1 || answer == 2) {
            if (page == 4) {
                result = 0;
                break;
            }
            ++page;
        } else if (answer == 3) {
            page = std::max(1, page - 1);
        } else if (answer != 6) {
            break;
        }
    }
    AppWizardOff();
    return result;
}

// --- the verification command --------------------------------------------------------------------

namespace {

// Every object of the window goes, with its data sets.
void qs_clear_window(ShellRecord* window) {
    ViewerState* vs = shell_viewer_state(window);
    const auto remove = tool_window_services().remove_object;
    if (vs && remove)
        for (int k = vs->object_count - 1; k >= 0; --k)
            if (ViewerObject* o = vs->objects[k].get()) {
                for (int d = 0; d < o->data_set_count; ++d) save_data_set_results(o, d);
                remove(vs, o);
            }
    model_close_panels_of_kind(kPanelScreening);
    if (vs) invalidate_layout(vs);
    redraw_viewer(nullptr, window, nullptr);
}

}  // namespace

void quessa_verify_cb(plat::Window, void* client, void*) {
    ShellRecord* window = static_cast<ShellRecord*>(client);
    if (!begin_command(window, kCommandBusy, 0)) return;
    QuessaPtr run;
    if (quessa_new(&run) != 0) {
        end_command(window);
        return;
    }
    // If the stored reference directory can't be used, the wizard starts with an empty directory
    // and type "1D" instead of offering a path that does not work.
    if (!quessa_check_vuvod(run.get())) {
        run->vuvod_in_sql = 0;
        run->reference_vuvod.clear();
        run->reference_type = "1D";
    }
    if (quessa_wizard(run.get()) != 0) {
        end_command(window);
        return;
    }
    // Saving comes before the input file is read, because quessa_read_input switches off
    // experiments without a full pair. In this order the user's own choice is stored, not the
    // reduced one.
    quessa_save_settings(run.get());
    if (quessa_read_input(run.get()) != 0 || quessa_load_kb_compounds(window, run.get()) != 0) {
        end_command(window);
        return;
    }
    // The window is emptied only once the input and the compounds have been read, so a failure up
    // to here leaves the display and the previous run as they were.
    qs_clear_window(window);
    // After the move the local pointer is empty, so the record must be fetched again through
    // quessa_current. It stays the current run even if the calculation or the result file fails.
    quessa_set_current(std::move(run));
    QuessaState* s = quessa_current();
    if (quessa_calculate(s) == 0 && quessa_write_result_file(s) == 0) quessa_build_panel(window, s);
    end_command(window);
}

// --- panel ---------------------------------------------------------------------------------------------

std::vector<int> quessa_compound_colours(const QuessaState* s, int compound) {
    std::vector<int> out;
    for (int e = 0; e < kQuessaExperiments; ++e) {
        const std::size_t i = static_cast<std::size_t>(e);
        // Unused experiments are skipped, so the list is as long as the number of used ones and
        // follows the same order as the experiment items of the panel.
        if (!s->use[i]) continue;
        out.push_back(tool_window_verdict_colour(
            quessa_positive(e, s->experiments[i].status[static_cast<std::size_t>(compound)]) ? 1 : 0));
    }
    return out;
}

int quessa_build_panel(ShellRecord* window, QuessaState* s) {
    if (!s) return -1;
    model_close_panels_of_kind(kPanelScreening);
    const auto build = tool_window_services().build_panel;
    if (!build) return -1;
    std::vector<std::string> names;
    std::vector<std::vector<int>> colours;
    // Kind codes, drawn as the items' own modes: experiments as rectangles,
    // compounds as pies of one slice per used experiment.
    std::vector<int32_t> kinds;
    int used = 0;
    for (int e = 0; e < kQuessaExperiments; ++e)
        if (s->use[static_cast<std::size_t>(e)]) {
            // The experiments come first and the panel has as many columns as there are used
            // experiments, so they fill its first row above the compounds.
            names.emplace_back(kExperimentNames[e]);
            colours.push_back({33, 33, 33, 33});
            kinds.push_back(kRackModeRectangle);
            ++used;
        }
    for (std::size_t k = 0; k < s->compounds.size(); ++k) {
        names.push_back(s->compounds[k]);
        std::vector<int> c = quessa_compound_colours(s, static_cast<int>(k));
        // Each colour list is padded to four values, the same length as those of the experiments,
        // so every item hands over a list of equal size.
        c.resize(4, 0);
        colours.push_back(c);
        kinds.push_back(kRackModePie);
    }
    // The pointers are collected in a second pass because they point into names and colours, and
    // adding to those vectors could move their contents. Both must stay unchanged until build has
    // returned.
    std::vector<const char*> n;
    std::vector<const int*> c;
    for (std::size_t i = 0; i < names.size(); ++i) {
        n.push_back(names[i].c_str());
        c.push_back(colours[i].data());
    }
    ToolPanelRequest r;
    r.kind = kPanelScreening;
    r.title = "Quessa result";
    r.window = window;
    r.click = quessa_panel_select_cb;
    r.selection_limit = 256;
    r.columns = std::max(used, 1);
    r.count = static_cast<int>(names.size());
    r.names = n.data();
    r.item_labels = n.data();
    r.infos = n.data();
    r.colour_count = std::max(used, 1);
    r.colour_lists = c.data();
    r.flags = kinds.data();
    r.source_path = s->result_file.c_str();
    s->panel = build(r);
    return s->panel;
}

namespace {

bool qs_loaded(ViewerState* vs, const std::string& name) {
    for (int k = 0; k < vs->object_count; ++k)
        if (ViewerObject* o = vs->objects[k].get())
            for (int d = 0; d < o->data_set_count; ++d)
                if (const char* n = data_set_name(o, d); n && name == n) return true;
    return false;
}

}  // namespace

void quessa_show_pair(ShellRecord* window, const std::string& spectrum, const std::string& competitor,
                      const char* experiment) {
    ViewerState* vs = shell_viewer_state(window);
    // The pair is left alone only if both spectra are loaded. With just one of them present, both
    // are loaded again so that they end up together.
    if (!vs || (qs_loaded(vs, spectrum) && qs_loaded(vs, competitor))) return;
    InputModeScope saved(vs);
    std::string title = experiment ? experiment : "";
    // The title string must outlive the load call, since the list holds only a pointer into it;
    // the null entry ends the list. The competitor is loaded without a title.
    char* texts[] = {title.data(), nullptr};
    vs->input_mode = 0;
    std::vector<std::string> one{spectrum};
    model_load_objects(one, texts, 0, 0, 0, 0, 1, window, nullptr, nullptr);
    vs->input_mode = 2;
    std::vector<std::string> two{competitor};
    model_load_objects(two, nullptr, 0, 0, 0, 0, 1, window, nullptr, nullptr);
}

void quessa_add_reference_spectra(ShellRecord* window, const QuessaState* s, const std::vector<std::string>& refs) {
    ViewerState* vs = shell_viewer_state(window);
    if (!vs || !s) return;
    // The loop makes other objects current in turn, so the user's choice is remembered here and
    // put back at the end.
    ViewerObject* current = vs->current;
    InputModeScope saved(vs, 2);
    for (int k = 0; k < vs->object_count; ++k) {
        ViewerObject* o = vs->objects[k].get();
        if (!o || !(o->kind & kKind1D)) continue;
        bool holds = false;
        for (const std::string& sp : s->spectra)
            for (int d = 0; d < o->data_set_count && !sp.empty(); ++d)
                if (const char* n = data_set_name(o, d); n && sp == n) holds = true;
        if (!holds) continue;
        // The reference spectra added before: read from spectra-base (.cpr) files.
        for (int d = o->data_set_count - 1; d >= 0; --d)
            if (data_set_in_spectra_base(o, d)) remove_data_set(vs, o, d);
        // The object is made current before the load, so that the references join this object.
        // Each object gets its own copy of the names, as refs is const and the load call takes a
        // list it could change.
        select_object_ptr(vs, o);
        if (!refs.empty()) {
            std::vector<std::string> names = refs;
            model_load_objects(names, nullptr, 0, 0, 0, 0, 1, window, nullptr, nullptr);
        }
    }
    if (current) select_object_ptr(vs, current);
}

void quessa_panel_select_cb(SampleRack* rack, RackPosition*) {
    QuessaState* s = quessa_current();
    ShellRecord* window = rack ? rack->owner : nullptr;
    if (!s || !window) return;
    bool shown[kQuessaExperiments] = {};
    std::vector<std::string> refs;
    for (int i = 0; i < kRackPositions; ++i) {
        const RackPosition& p = rack->positions[static_cast<std::size_t>(i)];
        if (p.mark <= 0 || !p.name[0]) continue;
        bool experiment = false;
        // Items are told apart by name alone, so a compound called exactly like an experiment, for
        // example "STD", would be treated as the experiment.
        for (int e = 0; e < kQuessaExperiments; ++e)
            if (std::strcmp(p.name, kExperimentNames[e]) == 0) shown[e] = experiment = true;
        if (experiment) continue;
        std::string path;
        // A compound without a reference file is passed over without a message, and the remaining
        // selected ones are still shown.
        if (quessa_reference_path(s, p.name, &path) == 0 && refs.size() < kQuessaMaxCompounds) refs.push_back(path);
    }
    for (int e = 0; e < kQuessaExperiments; ++e)
        if (shown[e])
            quessa_show_pair(window, s->spectra[2 * static_cast<std::size_t>(e)],
                             s->spectra[2 * static_cast<std::size_t>(e) + 1], kExperimentNames[e]);
    // This runs after the pairs are loaded, so newly shown objects get the references too. With no
    // compound selected the list is empty and the call only removes the earlier ones.
    quessa_add_reference_spectra(window, s, refs);
    ShellInputEnable(window);
    redraw_viewer(nullptr, window, nullptr);
    model_refresh_panels(shell_viewer_state(window), -1);
}

// --- commands ----------------------------------------------------------------------------------------------

void quessa_show_results_cb(plat::Window, void* client, void*) {
    ShellRecord* window = static_cast<ShellRecord*>(client);
    if (!begin_command(window, kCommandBusy, 0)) return;
    if (QuessaState* s = quessa_current()) {
        // An open panel is left as it is, while the text window with the result file is requested
        // each time.
        if (!model_panel_of_kind_open(kPanelScreening)) quessa_build_panel(window, s);
        show_text_window(s->result_file.c_str(), 0, 0);
    } else {
        msg_info(
            "There is no QUESSA result available.\nPlease perform a QUESSa Verification first\n(Drug "
            "Discovery->QUESSa: Verify)");
    }
    end_command(window);
}

namespace {

// The current run, or a temporary record held by temp for the command.
QuessaState* qs_record(QuessaPtr* temp) {
    // The caller has to keep temp alive as long as it uses the pointer. If temp is still empty
    // afterwards, the record is the current run, and quessa_kb_show_cb relies on this.
    if (QuessaState* s = quessa_current()) return s;
    return quessa_new(temp) == 0 ? temp->get() : nullptr;
}

bool qs_fetch(QuessaState* s) { return mv_open_knowledge_base(&s->kb_location, &s->kb_text_file, 1, 1, 1) == 1; }

}  // namespace

void quessa_kb_show_cb(plat::Window, void* client, void*) {
    ShellRecord* window = static_cast<ShellRecord*>(client);
    if (!begin_command(window, kCommandBusy, 0)) return;
    QuessaPtr temp;
    QuessaState* s = qs_record(&temp);
    // A current run already had its knowledge-base text read by quessa_load_kb_compounds, so only
    // a temporary record has to fetch it before it can be shown.
    if (s && (!temp || qs_fetch(s))) show_text_window(s->kb_text_file.c_str(), 0, 0);
    end_command(window);
}

int quessa_kb_add(ShellRecord* window, int mode) {
    QuessaPtr temp;
    QuessaState* s = qs_record(&temp);
    if (!s) return -1;
    const int rc = kb_add_compound(window, mode, &s->kb_location, s->kb_text_file.c_str());
    // The settings are saved whatever the outcome, so the location held by the record is kept even
    // after a failed add; the caller still gets the add's own result.
    quessa_save_settings(s);
    return rc;
}

void quessa_kb_add_cb(plat::Window, void* client, void*) {
    ShellRecord* window = static_cast<ShellRecord*>(client);
    if (!begin_command(window, kCommandBusy, 0)) return;
    quessa_kb_add(window, 1);
    end_command(window);
}

namespace {

void qs_kb_change(ShellRecord* window, int (*change)(DataLocation*, const char*)) {
    if (!begin_command(window, kCommandBusy, 0)) return;
    QuessaPtr temp;
    QuessaState* s = qs_record(&temp);
    // The order matters: the text must be fetched before the change function can work on it, and
    // the settings are saved only if the change did not return a negative value.
    if (s && qs_fetch(s) && change(&s->kb_location, s->kb_text_file.c_str()) >= 0) quessa_save_settings(s);
    end_command(window);
}

}  // namespace

void quessa_kb_remove_cb(plat::Window, void* client, void*) {
    qs_kb_change(static_cast<ShellRecord*>(client), kb_remove_compounds);
}

void quessa_kb_edit_cb(plat::Window, void* client, void*) {
    qs_kb_change(static_cast<ShellRecord*>(client), kb_edit_compounds);
}

void quessa_kb_define_from_vuvod_cb(plat::Window widget, void* client, void* call_data) {
    kb_cmd_define_from_vuvod(widget, client, call_data);
}
