// The pages of the profiling run wizard and the classifier display names.
#include "forms/edit_lib_DAvured.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "forms/edit_lib_1.h"
#include "forms/edit_lib_4.h"
#include "forms/edit_vexa.h"
#include "forms/form_services.h"
#include "forms/form_table.h"
#include "data/profiling_records.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"

namespace {

// Each of these text tables ends with nullptr because form_add_text_lines is given no count; a
// line added after the terminator would not be reached.
const char* const kDescriptionText[] = {
    "Analytical profiling of pure compounds in mixtures includes identification",
    "and quantification.",
    "Information about the compounds must be provided in textual form (knowledge base)",
    "To create and fill a knowledge base, use the available commands in the",
    "'Knowledge Base' pulldown menu.",
    nullptr};
const char* const kQuantificationText[] = {
    "Pure compounds can be quantified. The quantification is done by taking ratios of",
    "integrals with respect to the reference, both normalized to the respective number",
    "of protons (contained in the knowledge base).",
    "If absolute weights of the reference and samples are provided (either in a single",
    "text file or in individual files), absolute concentrations can be calculated.",
    "If weights do not yet exist in digital form, edit/store is available.",
    nullptr};
const char* const kT1Text[] = {"Typically used relaxation delays falsify integrals",
                               "of protons with longer T1 times. Correction can be ",
                               "applied if T1 times are available in the knowledge base.", nullptr};
const char* const kIdentificationText[] = {
    "Identification of pure compounds in mixures (e.g. metabolites in body fluids)",
    "is done by comparison to reference data. If identification is wanted, reference",
    "data of the pure compounds stored in an VEXA spectra base must be provided.",
    "A standard spectra base can be obtained from Korvel.",
    nullptr};
const char* const kReportText[] = {"Final results of a compound profiling process can be ",
                                   "displayed and reported. Reports are stored in different",
                                   "styles to disk. Anyone of these can be selected for display.", nullptr};
const char* const kMatchModeText[] = {
    "1D Identification is based on spectra comparison techniques. Various algorithms",
    "can be selected by the user.",
    "2D identification is done internally, under full program control.",
    nullptr};

// The position in this table is the number kept in quantification_type, so the order is part of
// the stored state. The row conditions in mv_page_quantification depend on it too.
const char* const kQuantificationTypes[] = {"calculate relative concentrations                            ",
                                            "calculate absolute concentrations (single weights file)      ",
                                            "calculate absolute concentrations (weights file at spectrum) ",
                                            "calculate absolute concentrations (create new weights file)  ",
                                            nullptr};
const char* const kResultScaling[] = {"to defined reference compound in knowledge base",
                                      "to temporarily selected compound(s) in knowledge base", nullptr};
const char* const kIntegration1d[] = {"area integration (all data points)               ",
                                      "area integration (only points above noise level) ",
                                      "integration by peak shape analysis               ",
                                      "integration by peak fit (needs multiplet info in KB)", nullptr};
const char* const kIntegrationHsqc[] = {"area integration (all data points)                          ",
                                        "integration by peak shape analysis (automated peak picking) ",
                                        "integration by peak shape analysis (user defined peak list) ", nullptr};
const char* const kNoiseHandling[] = {"fully automated noise handling", "user defined level (by number)",
                                      "individual noise calculation", nullptr};
const char* const kT1Correction[] = {"no", "yes", nullptr};
// The position here is not the stored ionisation: positions 0, 1 and 2 stand for 1, 0 and -1.
// mv_page_identification converts in both directions, so a reordering must be followed there.
const char* const kDavuredIonisation[] = {"positive ([M+H]+)  ", "neutral            ", "negative ([M-H]-)  ", nullptr};
const char* const kVuvodSource[] = {"from disk ", "from SQL  ", nullptr};
const char* const kReportKind[] = {"short ", "detailed  ", nullptr};
// The positions are stored in discard_mode, and mv_page_report uses them to decide whether the
// threshold or the result count can be edited.
const char* const kDiscardMode[] = {"report all results", "report results only if high match factor  ",
                                    "report the N best results per mixture ",
                                    "report if high matches in all mixtures (for PCA)", nullptr};
// The order must agree with kMethods in mv_page_match_mode, which turns the chosen position into
// one of the kMatch values.
const char* const kMatchOptions1d[] = {"positional matches                   ",
                                       "match peak lists                     ",
                                       "match based on sub-spectra           ", nullptr};

constexpr int kPageNext = 2;
// The quantification-only pages return this without opening a dialog when 1D quantification is
// off. The identification page also returns it when no spectra base is selected although
// identification is wanted.
constexpr int kPageSkipped = 6;
constexpr int kMatchPositional = 1;
constexpr int kMatchSubSpectra = 256;
constexpr int kMatchPeakLists = 512;
// The largest 32-bit signed value, 2147483647, so a count of missing peaks can never exceed the
// limit.
constexpr std::int32_t kAllPeaksMayMiss = 0x7fffffff;

// One wizard page: the capacity check, the page marks around the dialog.

int not_available() {
    // The returned 0 is the same value the pages give for a null state, so a caller cannot tell
    // the two cases apart by the result.
    msg_info("not available in this build");
    return 0;
}

// Copies the text into a fixed field, cut and terminated.
template <std::size_t N>
void copy_field(char (&field)[N], const char* text) {
    // N is deduced from the array itself, so the limit cannot disagree with the field, and a plain
    // pointer as target does not compile. A null text is stored as an empty string.
    str_copy_n(field, text ? text : "", N);
}

}  // namespace

// The rows hold pointers to the caller's variables, so whatever they point to must live until this
// returns. That is why pages can read their local choices right afterwards. The dialog result is
// passed back unchanged.
int form_run_wizard_page(const char* title, FormTable& t, int capacity, const char* form_name, int page_mode) {
    // The capacity is checked before finish() hands out the rows. A page that gains rows may need
    // a larger capacity argument at its call.
    form_check_capacity(capacity, t.count(), form_name);
    const std::span<DialogField> fields = t.finish();
    form_wizard_page_begin(page_mode);
    const int result = AppDialogOpen(ToplevelGet(), title, nullptr, fields);
    form_wizard_page_end();
    return result;
}

// --- spectra ------------------------------------------------------------------------

namespace {

// The chosen names into one block of kMvNameSize bytes per name.
bool store_spectra(ProfilingState* state, char* const* list, int count) {
    // The new block is obtained before the state is touched, so a failed allocation leaves the
    // previous names, pointers and count as they were. There is no check of count here;
    // mv_page_spectra limits it to kMvMaxSpectra - 1.
    std::unique_ptr<char[]> block;
    try {
        block = std::make_unique<char[]>(static_cast<std::size_t>(count) * kMvNameSize);
    } catch (const std::bad_alloc&) {
        msg_info("Not enough memory to continue");
        return false;
    }
    // The old pointers lead into the block that the next assignment frees, so they are cleared
    // first. This also leaves null in the entries behind the new names.
    std::fill(std::begin(state->spectrum_names), std::end(state->spectrum_names), nullptr);
    state->names_buffer = std::move(block);
    char* at = state->names_buffer.get();
    for (int i = 0; i < count; ++i) {
        // The names are packed one behind the other, not at fixed steps. The return value is taken
        // as the copied length: after a name of 9 characters the next one starts 10 bytes further
        // on, which leaves room for the terminator.
        const int n = str_copy_n(at, list[i], kMvNameSize);
        state->spectrum_names[i] = at;
        at += n + 1;
    }
    state->spectrum_count = count;
    return true;
}

}  // namespace

int mv_page_spectra(ProfilingState* state, int page_mode) {
    if (!state) return 0;
    const FormDataServices services = form_data_services();
    // The selection dialog is reached through a function pointer that may be unset, so it is
    // tested before anything is allocated or marked as a page.
    if (!services.general_data_select) return not_available();
    // One less than the size of the list, so at least one null entry remains behind the last
    // possible name.
    constexpr int kMost = kMvMaxSpectra - 1;
    std::vector<char*> list;
    std::vector<char> buffer;
    try {
        list.assign(kMvMaxSpectra, nullptr);
        // The buffer gives 256 bytes to each list entry. Both vectors end with this function,
        // which is why store_spectra copies the names into a block owned by the state.
        buffer.assign(static_cast<std::size_t>(kMvMaxSpectra) * 256, '\0');
    } catch (const std::bad_alloc&) {
        msg_info("Not enough memory to continue");
        return 0;
    }
    form_wizard_page_begin(page_mode);
    int n = services.general_data_select(list.data(), buffer.data(), kMost, 64, 1, 51209,
                                         "Select 1D spectra for analytical profiling", nullptr);
    form_wizard_page_end();
    // The reported count is not used as it stands. It is capped at kMost, a negative count becomes
    // an empty range, and the first null entry ends the list: a count of 5 with null at index 3
    // gives 3 spectra.
    n = std::min(n, kMost);
    const auto end = std::find(list.begin(), list.begin() + std::max(n, 0), nullptr);
    n = static_cast<int>(end - list.begin());
    if (n < 1) return 0;
    if (!store_spectra(state, list.data(), n)) return 0;
    auto header = std::make_unique<SpectrumHeader>();
    // The frequency is taken from the first spectrum only. If its header cannot be read, the
    // former frequency stays and the page still succeeds, since the names are already stored.
    if (fb_read(header.get(), state->spectrum_names[0]) == 0) state->frequency = header->SF[0];
    return kPageNext;
}

// --- description --------------------------------------------------------------------

int mv_page_description(ProfilingState* state, int page_mode) {
    if (!state) return 0;
    DataLocation& location = state->kb_location;
    // Kind and target are set on each visit, whatever the state held before; only the file name is
    // left for the user to edit.
    location.kind = 0;
    location.target = 1;
    location.current_file = location.file_name;
    FormTable t;
    form_add_text_lines(t, kDescriptionText, 1);
    t.add({"knowlegdge base", nullptr, kDialogFileSave, 60, DialogValue(location.file_name)});
    return form_run_wizard_page("Knowledge Base", t, 20, "edit_MVDescription", page_mode);
}

// --- identification -----------------------------------------------------------------

namespace {

// The two tables run in parallel, and the page also uses the same index for its mask array. Index
// 4, LCMS, is treated specially there, so a new kind must not simply be put in front of it.
constexpr int kMaskBits[] = {kMvKind1d, kMvKindCosy, kMvKindTocsy, kMvKindHsqc, kMvKindLcms};
const char* const kMaskNotes[] = {" 1D     ", " COSY   ", " TOCSY  ", " HSQC   ", " LCMS   "};

// The list entry at index, or null outside the list.
const char* list_entry(char* const* list, int count, int index) {
    // A null entry ends the list even if count says more: with null at index 1, a request for
    // index 3 returns null. Callers therefore have to handle null for an index that is within
    // count.
    if (!list || index < 0 || index >= count) return nullptr;
    for (int i = 0; i < index; ++i)
        if (!list[i]) return nullptr;
    return list[index];
}

// The database session rows: the source and the two lists.
void session_rows_add(FormTable& t, ProfilingState* state, SqlSpectraSource& source) {
    t.add({"", nullptr, kDialogSeparator});
    // The group follows the source choice: position 0 enables the disk list and position 1 the SQL
    // list. Both rows point into source, which the page must keep alive while the dialog is open.
    const int group = t.add_group(2);
    t.bind(t.add({"VUVOD", nullptr, kDialogRadio, 0, &state->sbase_source, kVuvodSource}), group);
    t.enable_only(group, 0);
    t.add({"VUVOD from disk ", nullptr, kDialogList, 20, &source.disk_index, source.disk_list});
    t.enable_only(group, 1);
    t.add({"VUVOD from SQL  ", nullptr, kDialogList, 20, &source.db_index, source.db_list});
    t.add({"", nullptr, kDialogSeparator});
}

// After the page: the chosen spectra base of a session into the selection
// and the state.
void session_choice_store(ProfilingState* state, const SqlSpectraSource& source) {
    // Only a disk choice rewrites sbase_list; an SQL choice changes just the name in sbase. If the
    // index leads to no entry, the state keeps what it had in either case.
    if (state->sbase_source == 0) {
        const char* name = list_entry(source.disk_list, source.disk_count,
                                      source.disk_index);
        if (!name) return;
        VuvodSelection& s = state->sbase_list;
        // The whole selection is reset first, so no slot from an earlier visit stays marked beside
        // the single base entered in slot 0.
        s = VuvodSelection{};
        s.vuvodCount = 1;
        s.selected[0] = 1;
        copy_field(s.slots[0].path, name);
        copy_field(s.currentVuvod, name);
        copy_field(state->sbase, name);
    } else if (const char* name = list_entry(source.db_list, source.db_count,
                                             source.db_index)) {
        copy_field(state->sbase, name);
    }
}

}  // namespace

int mv_page_identification(ProfilingState* state, int page_mode) {
    if (!state) return 0;
    const FormDataServices services = form_data_services();
    if (!services.sql_is_connected || !services.vuvod_reg_list_sbases) return not_available();
    const bool session = services.sql_is_connected() != 0;
    // The SQL selection service is required only when a session is connected; without one the page
    // can still offer the registered bases.
    if (session && !services.sql_select_spectra_dialog) return not_available();

    int mask[5];
    // The check boxes need one int apiece, so the kind bits are unpacked into 0 or 1 here and
    // packed again after the dialog.
    for (int k = 0; k < 5; ++k) mask[k] = (state->identification_kinds & kMaskBits[k]) ? 1 : 0;
    // Converts the stored sign to a position in kDavuredIonisation: -1 becomes 2, 0 becomes 1 and
    // any other value 0. After the dialog the reverse step yields -1, 0 or 1.
    int ionisation = state->ionisation == -1 ? 2 : state->ionisation == 0 ? 1 : 0;

    auto source = std::make_unique<SqlSpectraSource>();
    // Declared outside the branch that fills it, so that the names still exist when the dialog
    // runs after the branch has ended.
    SbaseNameList list;
    FormTable t;
    form_add_text_lines(t, kIdentificationText, 1);
    t.add({"", "Perform identification ?", kDialogCheck, 0, &state->identification});
    if (session) {
        // The source has to be filled before the rows are built, because session_rows_add takes
        // its list pointers at that moment.
        services.sql_select_spectra_dialog(source.get(), 0, 1);
        session_rows_add(t, state, *source);
    } else {
        // Without a session the name is emptied and the source forced to disk, so a base chosen
        // earlier over SQL does not linger. The name is set again below from the selected slot.
        state->sbase[0] = '\0';
        state->sbase_source = 0;
        vuvod_rows_add(&state->sbase_list, t, list, 1, 0);
    }
    t.add({"Use which data for identification ?", nullptr, kDialogText});
    const int lcms = t.add_group(2);
    for (int k = 0; k < 5; ++k) {
        const int index = t.add({"", kMaskNotes[k], kDialogCheck, 0, &mask[k]});
        // Only the LCMS box controls the group, so the mass tolerance and the ionization rows can
        // be edited just while that box is checked.
        if (k == 4) t.bind(index, lcms);
    }
    t.enable_only(lcms, 1);
    t.add({" delta mass ", "ppm", kDialogDouble, 10, &state->mass_tolerance});
    t.enable_only(lcms, 1);
    t.add({"ionization ", nullptr, kDialogRadio, 0, &ionisation, kDavuredIonisation});

    // The page's own rows plus one check box for every base the registry can list.
    constexpr int kIdentificationCapacity = 43 + kSbaseListMax;
    int result = form_run_wizard_page("Identification of pure compounds", t, kIdentificationCapacity,
                                      "edit_MVIdentification", page_mode);
    // The ionisation and the kinds are written back whatever the result was, so leaving the page
    // in another way than forward does not restore the former values.
    state->ionisation = ionisation == 1 ? 0 : ionisation == 2 ? -1 : 1;
    state->identification_kinds = 0;
    for (int k = 0; k < 5; ++k)
        if (mask[k]) state->identification_kinds |= kMaskBits[k];

    if (state->identification) {
        if (session) {
            session_choice_store(state, *source);
        } else {
            // The first selected slot gives the base name; further selected slots stay in
            // sbase_list but do not affect sbase. With slots 2 and 5 selected, sbase gets the path
            // of slot 2.
            int chosen = -1;
            for (int i = 0; i < kVuvodSlots && chosen < 0; ++i)
                if (state->sbase_list.selected[i]) chosen = i;
            if (chosen >= 0)
                copy_field(state->sbase, state->sbase_list.slots[chosen].path);
            else if (result == 1 || result == 2)
                result = kPageSkipped;
        }
    }
    if (result == kPageSkipped)
        msg_info("Identification is wanted bot no Vuvod is selected !\nPlease correct\n"
                 "(select Vuvod or switch identification off)");
    return result;
}

// --- match mode ---------------------------------------------------------------------

namespace {

// The peak-match parameters remembered under "match.peaks".
struct PeakMatchValues {
    // These defaults apply when no complete set can be loaded: three shifts of 0.01, no missing
    // peaks and find rule 1.
    float shifts[3] = {0.01f, 0.01f, 0.01f};
    std::int32_t missing_peaks = 0;
    int intensity = 0;
    int selection = 0;
    int find_rule = 1;
};

// The 1D peak-match options form of the match forms.
int peak_match_form(PeakMatchValues& v) {
    // The order of arguments differs from the order of the fields: the find rule comes before
    // intensity and selection. Those three are plain ints, so the compiler would not notice a
    // swap.
    return edit_peak_match_options(v.shifts, &v.missing_peaks, &v.find_rule, &v.intensity, &v.selection, 1, 0);
}

}  // namespace

int mv_page_match_mode(ProfilingState* state, int page_mode) {
    if (!state) return 0;
    // Unknown stored methods fall back to position 0, the positional match. The table kMethods
    // below is the inverse: positions 0, 1 and 2 give 1, 512 and 256.
    int choice = state->match_method_1d == kMatchSubSpectra ? 2 : state->match_method_1d == kMatchPeakLists ? 1 : 0;
    FormTable t;
    form_add_text_lines(t, kMatchModeText, 1);
    t.add({"available 1D match options", nullptr, kDialogRadio, 1, &choice, kMatchOptions1d});
    int result = form_run_wizard_page("Details for spectra matching", t, 22, "edit_MVmatchmode", page_mode);
    constexpr int kMethods[] = {kMatchPositional, kMatchPeakLists, kMatchSubSpectra};
    // The clamp keeps the index inside the three entries of kMethods whatever the dialog left in
    // choice.
    state->match_method_1d = kMethods[std::clamp(choice, 0, 2)];
    if (state->match_method_1d != kMatchPeakLists) return result;

    // The remembered values replace the defaults only when all could be read.
    PeakMatchValues v;
    PeakMatchValues stored;
    // The order of the values must stay the same as in settings_save below. The last four are all
    // written with %d, so an exchange would load without error but end up in the wrong fields.
    if (settings_load("match.peaks", "%f %f %f %d %d %d %d", &stored.shifts[0], &stored.shifts[1],
                      &stored.shifts[2], &stored.missing_peaks, &stored.intensity, &stored.selection,
                      &stored.find_rule) == 0)
        v = stored;
    // For peak lists this second form decides the page result; the result of the first dialog is
    // dropped.
    result = peak_match_form(v);
    // Find rule 0 sets no limit on missing peaks, so a number typed by the user is replaced. The
    // replacement is also what gets saved and is loaded on the next visit.
    if (v.find_rule == 0) v.missing_peaks = kAllPeaksMayMiss;
    settings_save("match.peaks", "%f %f %f %d %d %d %d", v.shifts[0], v.shifts[1], v.shifts[2], v.missing_peaks,
                  v.intensity, v.selection, v.find_rule);
    return result;
}

// --- noise --------------------------------------------------------------------------

namespace {

struct NoiseUse {
    bool d1, carbon, cosy, tocsy, hsqc;
};

NoiseUse noise_use(const ProfilingState* s) {
    // 1D and HSQC noise is needed by quantification as well as identification, the other three
    // only by identification. Kind bits left over from earlier have no effect while identification
    // is off.
    const bool id = s->identification != 0;
    const int kinds = s->identification_kinds;
    return {s->quantify_1d || (id && (kinds & kMvKind1d)), id && (kinds & kMvKindCarbon) != 0,
            id && (kinds & kMvKindCosy) != 0, id && (kinds & kMvKindTocsy) != 0,
            s->quantify_hsqc || (id && (kinds & kMvKindHsqc))};
}

// One noise area: its heading, the borders (two or four) and the factor,
// which is element 0 of the area.
void noise_area_add(FormTable& t, int group, const char* heading, float* area, int borders) {
    // The labels are indexed from 0 but the borders start at element 1 of the area, so an area
    // with four borders must have five floats. Two borders use only left and right.
    static const char* const kBorders[] = {"left          ", "right         ", "bottom        ",
                                           "top           "};
    t.add({heading, nullptr, kDialogText});
    for (int k = 0; k < borders; ++k) {
        // The condition is given again before each row; value 2 is the individual noise
        // calculation in kNoiseHandling.
        t.enable_only(group, 2);
        t.add({kBorders[k], "ppm", kDialogFloat, 10, &area[k + 1]});
    }
    t.enable_only(group, 2);
    t.add({"noise factor  ", "(e.g. 3.5)", kDialogFloat, 10, &area[0]});
}

}  // namespace

int mv_page_noise(ProfilingState* state, int page_mode) {
    if (!state) return 0;
    const NoiseUse use = noise_use(state);
    FormTable t;
    const int group = t.add_group(3);
    t.bind(t.add({"NMR noise level handling", nullptr, kDialogRadio, 0, &state->noise_handling, kNoiseHandling}),
           group);
    t.add({"user defined noise level ", nullptr, kDialogText});
    // Ties a spectrum type to its label and its slot in user_noise_levels, so types not in use get
    // no row while their stored level stays untouched.
    struct Level {
        bool used;
        const char* label;
        int slot;
    };
    const Level levels[] = {{use.d1, "1D NMR          ", kNoise1d},
                            {use.carbon, "Carbon          ", kNoiseCarbon},
                            {use.cosy, "2D COSY         ", kNoiseCosy},
                            {use.tocsy, "2D TOCSY        ", kNoiseTocsy},
                            {use.hsqc, "2D HSQC         ", kNoiseHsqc}};
    int shown = 0;
    for (const Level& level : levels) {
        if (!level.used) continue;
        t.enable_only(group, 1);
        t.add({level.label, nullptr, kDialogInt, 10, &state->user_noise_levels[level.slot]});
        ++shown;
    }
    if (use.d1) noise_area_add(t, group, "noise area in 1H spectra", state->noise_area_1h, 2);
    if (use.carbon) noise_area_add(t, group, "noise area in 13C spectra", state->noise_area_13c, 2);
    // The column break comes only when more than two types are in use: 1D with HSQC stays in one
    // column, and adding COSY makes three and starts a second.
    if (shown > 2) t.add({"", nullptr, kDialogColumn});
    // COSY and TOCSY share one noise area, so the rows are added once even if both are in use.
    if (use.cosy || use.tocsy) noise_area_add(t, group, "noise area in COSY / TOCSY", state->noise_area_cosy, 4);
    if (use.hsqc) noise_area_add(t, group, "noise area in HSQC", state->noise_area_hsqc, 4);
    state->reserved_noise = 0;
    // With everything in use the page adds 28 rows: 2 at the top, 5 levels, 8 for the two 1D
    // areas, 1 column break and 12 for the two 2D areas. That fits the capacity of 30.
    return form_run_wizard_page("Noise level estimation", t, 30, "edit_MVNoise", page_mode);
}

// --- quantification -----------------------------------------------------------------

int mv_page_quantification(ProfilingState* state, int page_mode) {
    if (!state) return 0;
    // The radio field has four choices, 0 to 3, so a stored value such as 7 is set to 0 before the
    // dialog uses it.
    if (state->algorithm_1d < 0 || state->algorithm_1d > 3) state->algorithm_1d = 0;
    FormTable t;
    form_add_text_lines(t, kQuantificationText, 1);
    const int one_d = t.add_group(2);
    t.bind(t.add({"", "Perform 1D NMR quantification ?", kDialogCheck, 0, &state->quantify_1d}), one_d);
    const int hsqc = t.add_group(2);
    t.bind(t.add({"", "Perform 2D HSQC quantification ?", kDialogCheck, 0, &state->quantify_hsqc}), hsqc);
    const int type = t.add_group(4);
    t.bind(t.add({"Type of quantification       ", nullptr, kDialogRadio, 0, &state->quantification_type,
                  kQuantificationTypes}),
           type);
    // One entry per quantification type, 1 enabling the row: the weights file can be edited for
    // types 1 and 3, the single file and the newly created one. A new type needs an entry here and
    // a larger group.
    constexpr int kWeightsFile[] = {-1, 1, -1, 1};
    t.enable(type, kWeightsFile);
    t.add({"file containing absolute weights", nullptr, kDialogFileOpen, 40, DialogValue(state->weights_file)});
    // Scaling to a reference can be chosen only for type 0, the relative concentrations.
    t.enable_only(type, 0);
    t.add({"Scaling of quantification results", nullptr, kDialogRadio, 0, &state->scaling, kResultScaling});
    t.enable_only(one_d, 1);
    t.add({"Algorithm for 1D integral calculation", nullptr, kDialogRadio, 0, &state->algorithm_1d,
           kIntegration1d});
    t.enable_only(hsqc, 1);
    t.add({"Algorithm for 2D HSQC integral calculation", nullptr, kDialogRadio, 0, &state->algorithm_hsqc,
           kIntegrationHsqc});
    return form_run_wizard_page("Quantification of pure compounds", t, 17, "edit_MVQuantification", page_mode);
}

// --- underground filter and T1 ------------------------------------------------------

namespace {

// The underground-removal form of the measurement forms, its check box on
// the state's underground flag.
int underground_form(ProfilingState* s) {
    // The form edits the five filter values in place, so they keep their changes when
    // mv_page_underground opens it again.
    double* f = s->underground_filter;
    return edit_underground_removal(&s->underground_removal, &f[0], &f[1], &f[2], &f[3], &f[4],
                                    "remove underground signals by special filter");
}


}  // namespace

int mv_page_underground(ProfilingState* state, int page_mode) {
    if (!state) return 0;
    if (!state->quantify_1d) return kPageSkipped;
    // The form is opened again only if the user wants to go on while the noise region lies
    // outside. With result 2 and a region outside the loop repeats; any other result leaves the
    // page, though the message is still shown.
    for (;;) {
        form_wizard_page_begin(page_mode);
        const int result = underground_form(state);
        form_wizard_page_end();
        const double* f = state->underground_filter;
        const bool inside = underground_noise_inside(f[0], f[1], f[3], f[4]);
        if (!inside) msg_info(kUndergroundNoiseOutside);
        if (result != kPageNext || inside) return result;
    }
}

int mv_page_t1(ProfilingState* state, int page_mode) {
    if (!state) return 0;
    if (!state->quantify_1d) return kPageSkipped;
    FormTable t;
    form_add_text_lines(t, kT1Text, 1);
    t.add({"Perform T1 correction", nullptr, kDialogRadio, 0, &state->t1_correction, kT1Correction});
    return form_run_wizard_page("T1 values: get acquistion time", t, 6, "edit_MVT1", page_mode);
}

// --- report -------------------------------------------------------------------------

int mv_page_report(ProfilingState* state, int page_mode) {
    if (!state) return 0;
    state->show_result_panel = 1;
    FormTable t;
    form_add_text_lines(t, kReportText, 1);
    t.add({"", "Show result in HTML style    ", kDialogCheck, 0, &state->html_report});
    t.add({"Select Report for display ", nullptr, kDialogRadio, 0, &state->report_style, kReportKind});
    // Discarding depends on match results, so these rows exist only with identification. Without
    // it, the stored mode, threshold and count are left as they are.
    if (state->identification) {
        const int discard = t.add_group(4);
        t.bind(t.add({"Discard results from report  ", nullptr, kDialogRadio, 0, &state->discard_mode,
                      kDiscardMode}),
               discard);
        // The threshold, limited to 1 to 100 percent, applies to modes 1 and 3, the two that speak
        // of high matches. Mode 2 uses the result count instead, which has a lower limit of 1.
        constexpr int kThreshold[] = {-1, 1, -1, 1};
        t.enable(discard, kThreshold);
        t.add({"discard threshold                  ", "%", kDialogFloat, 5, &state->discard_threshold, "1", "100"});
        t.enable_only(discard, 2);
        t.add({"max. number of results per mixture ", nullptr, kDialogInt, 5, &state->max_results, "1"});
    }
    t.add({"Result path ", nullptr, kDialogFolder, 40, DialogValue(state->result_path)});
    t.add({"Save in result path automatically includes:", nullptr, kDialogText});
    t.add({" - mprofile_1dbt.txt (can be used for PCA)", nullptr, kDialogText});
    t.add({" - macros.txt        (can be used inside statistics)", nullptr, kDialogText});
    t.add({" - mprofile.xml", nullptr, kDialogText});
    return form_run_wizard_page("Generate Result Display and Report", t, 19, "edit_MVReport", page_mode);
}

// --- classifier display names -------------------------------------------------------

void location_display_label(std::span<char> name, int* kind, const DataLocation* location) {
    // The kind is written together with the label, so the two stay in step. For a location kind
    // other than 0 or 1 neither is changed, and the former label remains.
    if (!location || !kind || name.empty()) return;
    if (location->kind == 0) {
        *kind = 0;
        str_copy_n(name.data(), location->folder_name, name.size());
    } else if (location->kind == 1) {
        *kind = 1;
        // A label on screen: an entry name too long for it shows its first characters.
        const std::string label = std::string(location->entry_name, strnlen(location->entry_name, sizeof location->entry_name)) +
                                  " (version: " + std::to_string(location->second_key) + ")";
        // An entry name "abc" with second key 3 gives "abc (version: 3)". Since the text is cut at
        // the end, a long entry name can push out the version. strnlen above keeps the read inside
        // the field even without a terminator.
        str_copy_n(name.data(), label, name.size());
    }
}

// The labels are copies made from the two locations, so this has to be called again after either
// location changes.
void mv_classifier_labels_update(ProfilingState* state) {
    if (!state) return;
    location_display_label(state->nmr_classifier_name, &state->nmr_classifier_kind, &state->nmr_classifier_location);
    location_display_label(state->ms_classifier_name, &state->ms_classifier_kind, &state->ms_classifier_location);
}
