// Forms of the ligand-screening and preparation tools, the mass and
// molecule searches and the 1H simulation of structures.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "forms/edit_lib_4.h"
#include "forms/form_table.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"

namespace {

const char* const kIonisation[] = {"[M+H]+", "[M-H]-", "neutral", nullptr};
const char* const kScreeningObjects[] = {"MERIDAL data sets ", "VUVOD   data sets ", "Patterns          ", nullptr};
const char* const kMolfileImport[] = {"do not import molfiles ", "spectrum location      ", "dataset location       ",
                                      nullptr};
// Position 2 opens the file row in edit_1h_simulation, so the external file has to stay last of
// the three.
const char* const kStructureLocation[] = {"molfile in folder where spectrum (1r, 2rr) is              ",
                                          "molfile in dataset folder (like e:\\data\\guest\\nmr\\abc) ",
                                          "mol or sd file anywhere on disk                            ", nullptr};
// Order matters twice: solvent_index returns the first entry found, and position 0, "D2O", is both
// its fallback and the only choice that opens the pH field.
const char* const kSolvents[] = {"D2O",      "CCL4",     "CDCL3", "DMSO",   "ACETONE-D6", "CH3COCH3",
                                 "(CH3)2CO", "CD3CN",    "CD3OD", "CD2CL2", "POLYSOLV",   nullptr};
// Entries of kSolvents without the closing null. The search, the size of the solvent group and the
// range check before the name is written back rely on it, so it must change with the table.
constexpr int kSolventCount = 11;
const char* const kMolfileLocation[] = {"no molfile                    ", "molfile in spectrum directory ",
                                        "external molfile              ", nullptr};
const char* const kPredictions[] = {"use online prediction            ", "prediction in spectrum directory ",
                                    "load external predictions        ", nullptr};
const char* const kMatch[] = {"heuristic match   ", "iteration         ", "spectra match     ", nullptr};
// Caption and pattern alternate, each closed by a zero, and the literal's own zero after the
// written one ends the list. Handling it as a plain C string would lose everything after the first
// caption.
constexpr char kMoleculeFilter[] = "MOL file\0*.mol\0SD file\0*.sd;*.sdf\0";

const char* const kScreeningLines[] = {
    "Please select which experiments should be used. A noise level will be",
    "calculated using a noise factor. The significance level is needed to",
    "decide if the integral changes are significant.", nullptr};
const char* const kSumFormulaLines[] = {"Please specify either an exact number", "of atoms or a range for each element",
                                        "using '>', '<', '..' (between)", "Examples: C5H5 , C3..5H5..8, C>5H<4",
                                        nullptr};
const char* const kStoreNamingLines[] = {"The spectra will be stored using a", "compound name and an experiment type.",
                                         "The compound name will be generated for",
                                         "each spectrum, the experiment type is fixed", nullptr};
const char* const kProcDirLines[] = {"The predicted spectrum including optimized", "structure will be stored in",
                                     "the experiment path in a new PROC dir", nullptr};

constexpr char kScreeningTypeKey[] = "screening_type";
// A built compound-name choice holds at most this many characters.
constexpr std::size_t kNamingChoiceChars = 191;

// Common last step of the forms here. The table is finished and shown while the caller's variables
// and the FormTable still exist, and the dialog's result goes back unchanged.
int open_form(const char* title, FormTable& t) { return AppDialogOpen(ToplevelGet(), title, nullptr, t.finish()); }

// Asks for a buffer with room, not for content, so a field that starts blank is accepted. Forms
// use it both to reject a missing mandatory buffer and to leave out an optional row.
bool has_text(std::span<char> text) { return text.data() && !text.empty(); }

void add_lines(FormTable& t, const char* const* lines) {
    for (; *lines; ++lines) t.add({*lines, nullptr, kDialogText});
}

// The struct carries pointers, so all three must be set before the form may bind or scale what
// they point to.
bool experiment_given(const ScreeningExperiment& e) { return e.use && e.noise_factor && e.significance; }

// "%s (example: %s)" cut to the choice's length.
std::string naming_choice(const char* text, const char* example) {
    // A null example leaves "(example: )". The fixed parts around a 20-character text take 32
    // characters, so an example of up to 159 characters fits into 191. A longer one loses its end
    // and the closing bracket.
    std::string choice = std::string(text) + " (example: " + (example ? example : "") + ")";
    if (choice.size() > kNamingChoiceChars) choice.resize(kNamingChoiceChars);
    return choice;
}

// The first solvent of the table found in text, 0 ("D2O") when none is.
int solvent_index(std::span<char> text) {
    // The length is limited by the span, so a buffer filled to the last character without a zero
    // is not read past its end. The string then supplies the zero that c_str needs.
    const std::string s(text.data(), strnlen(text.data(), text.size()));
    for (int i = 0; i < kSolventCount; ++i)
        if (str_find(s.c_str(), kSolvents[i])) return i;
    // The result 0 does not tell a real "D2O" from unknown text. A text naming both DMSO and D2O
    // also gives 0, because the table order decides and not the order in the text.
    return 0;
}

}  // namespace

// Shows one block per experiment: a check box with the noise factor and significance level that
// depend on it. All four experiments must be complete, otherwise nothing is changed. The
// references are const, but the values behind their pointers are edited in place.
int edit_screening_experiments(int* reset_flag, const ScreeningExperiment& one_d,
                               const ScreeningExperiment& saturation, const ScreeningExperiment& logsy,
                               const ScreeningExperiment& cpmg) {
    const ScreeningExperiment* experiments[] = {&one_d, &saturation, &logsy, &cpmg};
    static const char* const kNotes[] = {"use 1D", "use STD", "use LOGSY", "use CPMG"};
    if (!reset_flag) return 0;
    for (const ScreeningExperiment* e : experiments)
        if (!experiment_given(*e)) return 0;
    *reset_flag = 0;
    // Significance is a fraction outside and a percentage in the form: 0.05 is shown as 5, and the
    // limits "0" and "100" are percentages too. The division after the try block has to mirror
    // this loop exactly.
    for (const ScreeningExperiment* e : experiments) *e->significance *= 100.0;
    int result = 0;
    try {
        FormTable t;
        add_lines(t, kScreeningLines);
        for (int i = 0; i < 4; ++i) {
            const ScreeningExperiment& e = *experiments[i];
            if (i > 0) t.add({"", nullptr, kDialogSeparator});
            // A group of its own for each experiment, with two states for off and on, so clearing
            // one box leaves the fields of the others alone.
            const int box = t.add_group(2);
            t.bind(t.add({"", kNotes[i], kDialogCheck, 2, e.use}), box);
            t.enable_only(box, 1);
            t.add({"noise factor       ", nullptr, kDialogDouble, 10, e.noise_factor, "0"});
            t.enable_only(box, 1);
            t.add({"significance level ", "%", kDialogDouble, 10, e.significance, "0", "100"});
        }
        result = open_form("Quessa spectra", t);
    } catch (const std::bad_alloc&) {
        // Only the result is set here, so the significance levels are still scaled back below
        // after a failed allocation.
        result = 0;
    }
    for (const ScreeningExperiment* e : experiments) *e->significance /= 100.0;
    return result;
}

// Three independent switches and the file to write; all pointers and the file buffer are
// mandatory. Nothing is written to disk here, the form only collects the choices.
int edit_screening_result_file(int* qualitative, int* quantitative, int* binders, std::span<char> result_file) {
    if (!qualitative || !quantitative || !binders || !has_text(result_file)) return 0;
    FormTable t;
    t.add({"The results are written into a text file. Please specify which", nullptr, kDialogText});
    t.add({"information should be stored in the result file", nullptr, kDialogText});
    t.add({"", "show qualitative result", kDialogCheck, 2, qualitative});
    t.add({"", "show quantitative result", kDialogCheck, 2, quantitative});
    t.add({"", "list ligands that bind and displaced by competitor", kDialogCheck, 2, binders});
    t.add({"result file ", nullptr, kDialogFileSave, 40, DialogValue(result_file)});
    return open_form("Quessa result parameter", t);
}

// The starting choice comes from the settings, with 0 as the default, so a value passed in by the
// caller is overwritten before the form opens.
int select_screening_objects(int* object_kind) {
    if (!object_kind) return 0;
    *object_kind = settings_load_int(kScreeningTypeKey, 0);
    FormTable t;
    t.add({"", "", kDialogRadio, 24, object_kind, kScreeningObjects});
    const int result = open_form("Select the objects for screening", t);
    // Saved without looking at the result, so the value held after the dialog becomes the next
    // start value even if the form returned 0.
    settings_save_int(kScreeningTypeKey, *object_kind);
    return result ? 1 : 0;
}

// Texts and flags are parallel arrays of at least count elements. The number of rows is up to the
// caller, and running out of memory while adding them counts as a form that was not confirmed.
int ask_check_boxes(const char* const* texts, int* flags, int count) {
    if (!texts || !flags || count < 0) return 0;
    try {
        FormTable t;
        for (int i = 0; i < count; ++i) t.add({"", texts[i], kDialogCheck, 1, &flags[i]});
        return open_form("", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int ask_long_limited(const char* label, const char* title, std::int32_t* value, int maximum) {
    if (!value) return 0;
    FormTable t;
    // The upper limit is built as text at run time. The string from to_string ends with this
    // statement, before the form opens, so the limit goes through own_label.
    t.add({label, "", kDialogInt, 9, value, "0", t.own_label(std::to_string(maximum))});
    return open_form(title, t);
}

int edit_store_naming(int* naming_mode, std::span<char> experiment_type, std::span<char> file_name,
                      int* molfile_import, const char* short_name_example, const char* dataset_name_example) {
    if (!naming_mode || !molfile_import || !has_text(experiment_type) || !has_text(file_name)) return 0;
    // Modes 0 to 3 are the four choices, so a larger value such as 5 starts as 0, the dataset
    // name.
    if (*naming_mode > 3) *naming_mode = 0;
    FormTable t;
    // The first two entries are built for this call and obtained through the table's own_label, so
    // the table has to be declared before the list. The list itself is local and must last until
    // open_form returns.
    const char* const choices[] = {t.own_label(naming_choice("dataset name        ", dataset_name_example)),
                                   t.own_label(naming_choice("spectrum short name ", short_name_example)),
                                   "edit dataset name   ", "read name from file ", nullptr};
    add_lines(t, kStoreNamingLines);
    const int naming = t.add_group(4);
    t.bind(t.add({"compound names", "", kDialogRadio, 0, naming_mode, choices}), naming);
    // Mode 3 is "read name from file", the only one that needs a file name. The experiment type
    // below has no condition, as the fixed text says it belongs to each naming.
    t.enable_only(naming, 3);
    t.add({"file name       ", "(in spectrum directory)", kDialogString, 20, DialogValue(file_name)});
    t.add({"experiment type ", "", kDialogString, 20, DialogValue(experiment_type)});
    t.add({"import molfiles from", "", kDialogRadio, 0, molfile_import, kMolfileImport});
    return open_form("Prepare spectra", t);
}

// Each label goes with the name buffer at the same index, so both arrays need count elements. The
// names are edited in the caller's buffers through the spans.
int edit_batch_preparation(const char* const* labels, const std::span<char>* names, int count) {
    if (!labels || !names || count < 0) return 0;
    try {
        FormTable t;
        t.add({"edit compound names", nullptr, kDialogText});
        for (int i = 0; i < count; ++i) t.add({labels[i], nullptr, kDialogString, 20, DialogValue(names[i])});
        return open_form("batch preparation", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Ionisation and accuracy are mandatory. A missing elements buffer or a null remove_unusual
// removes its row, so the same form serves searches without these filters.
int edit_mass_search(int* ionisation, double* mass_accuracy, std::span<char> elements, int* remove_unusual) {
    if (!ionisation || !mass_accuracy) return 0;
    FormTable t;
    t.add({"Ionization", "", kDialogRadio, 0, ionisation, kIonisation});
    t.add({"mass accuracy", "ppm", kDialogDouble, 10, mass_accuracy, "0"});
    if (has_text(elements))
        t.add({"elements use ", "(separated by 'space')", kDialogString, 15, DialogValue(elements)});
    if (remove_unusual) {
        t.add({"", "remove solutions with", kDialogCheck, 0, remove_unusual});
        t.add({"   unusual element distribution", nullptr, kDialogText});
    }
    return open_form("Search compound by mass", t);
}

int edit_sum_formula(std::span<char> formula) {
    if (!has_text(formula)) return 0;
    FormTable t;
    add_lines(t, kSumFormulaLines);
    t.add({"sum formula ", "", kDialogString, 20, DialogValue(formula)});
    return open_form("edit sum formula", t);
}

// Mass and sum formula are two separate conditions, each with its own check box and group, so
// either, both or neither can be chosen. The order of the two mass limits is not checked here.
int edit_molecule_search_options(int* mass_flag, double* mass_from, double* mass_to, int* formula_flag,
                                 std::span<char> formula) {
    if (!mass_flag || !mass_from || !mass_to || !formula_flag || !has_text(formula)) return 0;
    FormTable t;
    const int mass = t.add_group(2);
    t.bind(t.add({"", "evaluate monoisotopic mass", kDialogCheck, 0, mass_flag}), mass);
    t.enable_only(mass, 1);
    t.add({"mass from ", "g/mol", kDialogDouble, 10, mass_from, "1"});
    t.enable_only(mass, 1);
    t.add({"mass to   ", "g/mol", kDialogDouble, 10, mass_to, "1"});
    const int sum = t.add_group(2);
    t.bind(t.add({"", "evaluate sum formula", kDialogCheck, 0, formula_flag}), sum);
    add_lines(t, kSumFormulaLines);
    // Set after the help lines on purpose: the condition goes to the next row added, so placing it
    // before them would attach it to the first help line instead of the formula field.
    t.enable_only(sum, 1);
    t.add({"sum formula ", nullptr, kDialogString, 20, DialogValue(formula)});
    return open_form("search molecule options", t);
}

// The solvent passes through the form as a list position: text is turned into an index, the list
// edits the index, and the table name is copied back. Structure, reference spectrum and PROC dir
// are optional blocks; solvent, pH and line width are mandatory.
int edit_1h_simulation(std::span<char> reference_spectrum, std::span<char> solvent, double* ph,
                       double* line_width, std::span<char> procno_folder, int* structure_location,
                       std::span<char> molecule_file, const char* title) {
    if (!has_text(solvent) || !ph || !line_width || (structure_location && !has_text(molecule_file))) return 0;
    // Declared outside the try block because the chosen position is needed after the form has
    // closed.
    int index = solvent_index(solvent);
    int result = 0;
    try {
        FormTable t;
        if (structure_location) {
            const int structure = t.add_group(3);
            t.bind(t.add({"Structure is available", "", kDialogRadio, 0, structure_location, kStructureLocation}),
                   structure);
            t.enable_only(structure, 2);
            t.add({"mol / SDF file ", nullptr, kDialogFileOpen, 30, DialogValue(molecule_file), nullptr,
                   DialogArg(kMoleculeFilter)});
        }
        if (has_text(reference_spectrum)) {
            t.add({"A reference spectrum is needed to simulate 1H spectra.", nullptr, kDialogText});
            t.add({"1H NMR spectrum  ", nullptr, kDialogFileOpen, 40, DialogValue(reference_spectrum)});
        }
        t.add({"Shift prediction depends on solvent and pH", nullptr, kDialogText});
        const int solvents = t.add_group(kSolventCount);
        t.bind(t.add({"Solvent    ", nullptr, kDialogList, 0, &index, kSolvents}), solvents);
        // Position 0 is "D2O", so the pH can be edited for that solvent only. For the others the
        // value stays in the caller's variable but its row is closed.
        t.enable_only(solvents, 0);
        t.add({"pH value   ", nullptr, kDialogDouble, 10, ph, "0", "14"});
        if (has_text(procno_folder)) {
            add_lines(t, kProcDirLines);
            t.add({"PROC dir   ", nullptr, kDialogString, 10, DialogValue(procno_folder)});
        }
        t.add({"line width ", "Hz", kDialogDouble, 10, line_width, "0"});
        result = open_form(title, t);
    } catch (const std::bad_alloc&) {
        // Returns at once, unlike the form of the experiments: nothing has been scaled, and the
        // solvent text stays as the caller passed it.
        return 0;
    }
    // Runs whatever the form returned, so the buffer afterwards holds a table name. Text without a
    // listed solvent comes back as "D2O" unless another one was picked. The range check protects
    // the table from a list position outside it.
    if (index >= 0 && index < kSolventCount) str_copy_n(solvent.data(), kSolvents[index], solvent.size());
    return result;
}

// Two radios each control one file row, and in both cases position 2 means an external file. Both
// file buffers are mandatory even if neither row is opened, because the user may switch to it in
// the form.
int edit_structure_verification(int* molfile_location, int* predictions, int* match, std::span<char> molfile,
                                std::span<char> predictions_file) {
    if (!molfile_location || !predictions || !match || !has_text(molfile) || !has_text(predictions_file)) return 0;
    FormTable t;
    const int location = t.add_group(3);
    t.bind(t.add({"molfile location", nullptr, kDialogRadio, 1, molfile_location, kMolfileLocation}), location);
    t.enable_only(location, 2);
    t.add({"molfile     ", nullptr, kDialogFileOpen, 40, DialogValue(molfile)});
    const int prediction = t.add_group(3);
    t.bind(t.add({"predictions", nullptr, kDialogRadio, 1, predictions, kPredictions}), prediction);
    t.enable_only(prediction, 2);
    t.add({"predictions ", nullptr, kDialogFileOpen, 40, DialogValue(predictions_file)});
    t.add({"match", nullptr, kDialogRadio, 1, match, kMatch});
    return open_form("General structure verification", t);
}

int edit_vuvod_sql_export(std::span<char> chosen_name, std::span<char> export_folder, const char* const* names,
                          int* index, int* register_flag) {
    if (!has_text(chosen_name) || !has_text(export_folder) || !names || !index || !register_flag) return 0;
    FormTable t;
    t.add({"VUVOD to export (SQL)   ", nullptr, kDialogList, 32, index, names});
    t.add({"export directory (disk) ", nullptr, kDialogFolder, 35, DialogValue(export_folder)});
    t.add({"", "register VUVOD after export", kDialogCheck, 0, register_flag});
    // Leaves before the name is copied, so chosen_name keeps its old text when the form is not
    // confirmed.
    if (!open_form("export vuvod from SQL database", t)) return 0;
    int n = 0;
    while (names[n]) ++n;
    // The entries were counted up to the closing null, so an index outside 0..n-1 gives an empty
    // name instead of reading past the list. With 3 names, index 2 is the last valid one and 3 or
    // -1 gives the empty text.
    str_copy_n(chosen_name.data(), *index >= 0 && *index < n ? names[*index] : "", chosen_name.size());
    return 1;
}

int edit_connections(std::span<char> connects, std::span<char> test_data_folder, std::span<char> protocol_file) {
    // All connection texts share one buffer of equal slots, so its size must cover every slot.
    // This check is what keeps the subspan calls below in range.
    if (!connects.data() || connects.size() < kConnectTextSize * kConnectTexts || !has_text(test_data_folder) ||
        !has_text(protocol_file))
        return 0;
    FormTable t;
    // Slot i starts at i * kConnectTextSize and is exactly one slot long, so a field is given only
    // its own part: slot 2 begins after two full slots.
    for (int i = 0; i < kConnectTexts; ++i)
        t.add({"connect: ", nullptr, kDialogString, 40,
               DialogValue(connects.subspan(static_cast<std::size_t>(i) * kConnectTextSize, kConnectTextSize))});
    t.add({"test data directory ", nullptr, kDialogFolder, 40, DialogValue(test_data_folder)});
    t.add({"protocol file       ", nullptr, kDialogFileSave, 40, DialogValue(protocol_file)});
    return open_form("Set connections", t);
}

// One check box governs the whole simulation block, so the condition is repeated before each of
// its rows, the explaining text included. The folder row comes before it, has no condition and is
// left out if there is no buffer for it.
int edit_1h_simulation_from_molfiles(std::span<char> info_folder, int* simulate, std::span<char> reference_spectrum,
                                     double* ph, double* line_width) {
    if (!simulate || !has_text(reference_spectrum) || !ph || !line_width) return 0;
    FormTable t;
    if (has_text(info_folder)) t.add({"kegg info folder ", nullptr, kDialogFolder, 40, DialogValue(info_folder)});
    const int box = t.add_group(2);
    t.bind(t.add({"", "Simulate 1H spectra from molfiles", kDialogCheck, 0, simulate}), box);
    t.enable_only(box, 1);
    t.add({"A reference spectrum is needed to simulate 1H spectra", nullptr, kDialogText});
    t.enable_only(box, 1);
    t.add({"1H NMR spectrum  ", nullptr, kDialogFileOpen, 40, DialogValue(reference_spectrum)});
    t.enable_only(box, 1);
    t.add({"pH value         ", nullptr, kDialogDouble, 10, ph, "0", "14"});
    t.enable_only(box, 1);
    t.add({"line width       ", nullptr, kDialogDouble, 10, line_width, "0"});
    return open_form("Simulate 1H spectra from molfiles", t);
}
