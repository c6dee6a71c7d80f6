// Option forms of the spectrum-matching, verification and peak-import
// commands.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "forms/edit_lib_4.h"
#include "forms/form_table.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"

namespace {

// Radio rows store the zero-based position of the picked text, so the order of each list is part
// of its meaning. The null entry ends the list, since no length is passed along. The first three
// entries match kPeakSelection position by position, and only this list has a choice 3.
const char* const kPeakSelectionExtended[] = {"use all peaks", "use annotated peaks only",
                                              "use non-annotated peaks only", "select peaks", nullptr};
const char* const kPeakSelection[] = {"use all peaks", "use annotated peaks only", "use non-annotated peaks only ",
                                      nullptr};
const char* const kFindRule[] = {"at least one peak ", "all peaks in master spectrum must be found in test spectra ",
                                 "all peaks in test spectra must be found in master spectrum ", nullptr};
const char* const kPeakFileFormats[] = {"# w1-ppm  w2-ppm name   e.g. # 7.53 3.68 HN ALA10   ",
                                        "name;w2-ppm;w1-ppm;     e.g. HN ALA 10; 3.68;7.53;  ",
                                        "w1-ppm w2-ppm name      e.g. 7.53 3.68 HN ALA10     ", nullptr};
// Choice 2, 'merge', is the one edit_import_peaks ties its shift rows to. Moving an entry means
// changing the number given to enable_only there.
const char* const kTransferModes[] = {"Transfer mode = 'overwrite'                   ",
                                      "Transfer mode = 'append'                      ",
                                      "Transfer mode = 'merge'                       ", nullptr};
const char* const kMatchModesShort[] = {"automated positional matches    ", "match based on spectral pattern ",
                                        nullptr};
const char* const kSpectraSource[] = {"use active spectrum/spectra", "select other spectra from disk", nullptr};
// The order must stay in step with kMatchSourceCodes, which turns the picked position into the
// code the caller gets. Position 2, the peak list match, stands for 512 and position 3, the sub
// spectra match, for 256.
const char* const kMatchModes[] = {"positional match   (1D, 2D,  use if signal don't shift)  ",
                                   "J-resolved match   (2D JRES, use if signal don't shift   ",
                                   "peak list match    (1D, 2D)                              ",
                                   "sub spectra match  (1D, us if signals shift)             ", nullptr};
const char* const kProjection[] = {"no projection (if signals shift significantly)       ",
                                   "project 2->1 (e.g. master=mixture, series=compounds) ",
                                   "project 1->2 (e.g. master=compound, series=mixtures) ", nullptr};
// Choice 2 enables the user defined noise level in edit_match_projection_noise, and the four
// entries fit the group size of 4 used there.
const char* const kMasterNoiseMatch[] = {"take spectrum as is                 ", "automated noise level estimation    ",
                                         "apply user defined noise level      ", "define noise level interactively    ",
                                         nullptr};
const char* const kOtherNoiseMatch[] = {"take spectra as they are            ", "automated noise level estimation    ",
                                        nullptr};
const char* const kExclusions[] = {"no exclusions", "edit exclusions", "load exclusions from file", nullptr};
const char* const kSpectraUse[] = {"test if master is in other spectra    ", "test if other spectra are in master   ",
                                   nullptr};
// The first three entries equal those of kNoiseReferenceShort, so a stored 0, 1 or 2 means the
// same in both lists. Choice 3, the interactive one, exists only here.
const char* const kNoiseReference[] = {"don't use any noise level             ",
                                       "calculate noise level automatically   ",
                                       "calculate noise level from ref signal ",
                                       "define noise level interactively      ", nullptr};
const char* const kNoiseReferenceShort[] = {"don't use any noise level             ",
                                            "calculate noise level automatically   ",
                                            "calculate noise level from ref signal ", nullptr};
const char* const kRegionSource[] = {"take regions from complete spectrum   ", "take regions from a spectral pattern  ",
                                     nullptr};
const char* const kVerificationBasis[] = {"shift prediction match ", "peak list match        ", nullptr};
const char* const kConcentrations[] = {"don't calculate concentrations ", "automatic calculation          ", nullptr};
// The enable vectors in edit_verification_options follow this order: entry 1 goes with the list
// file and entry 2 with the results file.
const char* const kMsVerification[] = {"do not use MS verification                           ",
                                       "verify MS spectra from list (see VEXA manual)        ",
                                       "import extern MS results from list (see VEXA manual) ", nullptr};
// Entry 0 names the area as a whole. The borders start at entry 1, which is why
// edit_noise_area_pattern reads labels[b + 1].
const char* const kNoiseAreaLabels[] = {"noise area    ", "left border   ", "right border  ", "bottom border ",
                                        "top border    ", nullptr};
// Choice 3 is the one that needs a file name, and edit_noise_area_pattern enables its file row for
// that position. A new source put before it would shift that link.
const char* const kPatternSource[] = {"calculate from reference spectra        ",
                                      "take pre-calculated reference pattern   ",
                                      "select from patterns in memory (if any) ",
                                      "select from arbitrary pattern file      ", nullptr};
const char* const kMissingSignals[] = {"allow missing signals            ", "set match to 0 if missing signal ",
                                       nullptr};

// Match codes of the two match-mode forms, in the order of their choices.
constexpr int kShortMatchCodes[] = {1, 128};
// The codes are not in rising order, so position and code can't be derived from each other and
// both directions go through this table. A new match mode needs an entry at the same position here
// and in kMatchModes, plus a wider index check in edit_match_source.
constexpr int kMatchSourceCodes[] = {1, 8, 512, 256};

// Turns a stored match code into the radio position that shows it. The array is taken by
// reference, so its length N comes from the type and can't disagree with the table. With
// kMatchSourceCodes, 512 gives 2.
template <std::size_t N>
int code_index(const int (&codes)[N], int code) {
    for (std::size_t i = 0; i < N; ++i)
        if (codes[i] == code) return static_cast<int>(i);
    // A code not in the table shows the first choice instead of failing. If the user then accepts
    // the form unchanged, the caller's unknown code is replaced by the first code of the table.
    return 0;
}

// Finishes the row table and runs the dialog on it, so callers must have added all rows, bindings
// and conditions before. The dialog result is passed on as it is; callers here read 0 as not
// accepted.
int open_match_form(const char* title, FormTable& t) {
    return AppDialogOpen(ToplevelGet(), title, nullptr, t.finish());
}

}  // namespace

// Builds the form straight on the caller's variables, with no local copies. For dimension 2,
// shifts must hold two floats; for other dimensions only shifts[0] is used.
int edit_peak_match_options(float* shifts, std::int32_t* missing_peaks, int* find_rule, int* intensity_flag,
                            int* peak_selection, int dimension, int extended) {
    if (!shifts || !missing_peaks || !find_rule || !intensity_flag || !peak_selection) return 0;
    // The short list ends at position 2, so a 3 kept from the extended form ("select peaks") would
    // point past its texts and becomes 0. The reset is written to the caller's variable before the
    // form opens and stays even if the user cancels.
    if (!extended && *peak_selection > 2) *peak_selection = 0;
    FormTable t;
    t.add({"select peaks to match (master spectrum)", nullptr, kDialogRadio, 1, peak_selection,
           extended ? kPeakSelectionExtended : kPeakSelection});
    // A group links a controlling row to the rows that depend on it. Its size is the number of
    // choices of that row, here the three of kFindRule, and bind names the row whose value drives
    // it.
    const int find = t.add_group(3);
    t.bind(t.add({"find ", nullptr, kDialogRadio, 0, find_rule, kFindRule}), find);
    // The condition is set before the row it belongs to is added. The number of missing peaks can
    // be edited only under choice 2, where the test peaks must be found in the master spectrum.
    t.enable_only(find, 2);
    t.add({"allowed number of missing peaks (test spectrum) ", nullptr, kDialogInt, 3, missing_peaks, "0", "100"});
    t.add({"include peak intensity matching ?               ", nullptr, kDialogCheck, 1, intensity_flag});
    if (dimension == 2) {
        t.add({"allowed peak shifts in w1         ", "ppm", kDialogFloat, 8, &shifts[0], "0", "1000"});
        t.add({"allowed peak shifts in w2         ", "ppm", kDialogFloat, 8, &shifts[1], "0", "1000"});
    } else {
        t.add({"allowed peak shifts               ", "ppm", kDialogFloat, 8, &shifts[0], "0", "1000"});
    }
    return open_match_form("Matching peak lists", t);
}

// Serves two forms: with a file name buffer it imports from a text file, and without one it drops
// the file and format rows and changes the title. format_index may be null only in the second
// case, shifts only when axes is 0.
int edit_import_peaks(std::span<char> file_name, int* format_index, int* transfer_mode, float* shifts, int axes,
                      int* verify_flag) {
    if (!transfer_mode || axes < 0 || (axes > 0 && !shifts) || (file_name.data() && !format_index)) return 0;
    // The verify row appears only for two axes, so verify_flag may be null for any other number.
    if (axes == 2 && !verify_flag) return 0;
    try {
        FormTable t;
        const bool with_file = file_name.data() != nullptr;
        if (with_file) {
            t.add({"file name ", nullptr, kDialogFileOpen, 40, DialogValue(file_name)});
            t.add({"Possible formats", nullptr, kDialogRadio, 1, format_index, kPeakFileFormats});
        }
        const int mode = t.add_group(3);
        t.bind(t.add({"Transfer mode ", nullptr, kDialogRadio, 1, transfer_mode, kTransferModes}), mode);
        for (int a = 0; a < axes; ++a) {
            // Repeated in each pass because a condition goes with the row added after it. Setting
            // it once before the loop would not state it for the second axis.
            t.enable_only(mode, 2);
            // The joined string is a temporary that dies at the end of this statement, while the
            // row keeps only a character pointer. The table therefore takes over the text, and the
            // row uses the pointer it returns. Axis a = 0 is labelled w1.
            const char* label = t.own_label("allowed shift of w" + std::to_string(a + 1));
            t.add({label, "ppm", kDialogFloat, 5, &shifts[a], "0", "1000"});
        }
        if (axes == 2) t.add({"", "verify peaks", kDialogCheck, 1, verify_flag});
        return open_match_form(with_file ? "Import peaks from a text file"
                                         : "Import TESSLAN masterlist of current spectrum",
                               t);
    } catch (const std::bad_alloc&) {
        // Running out of memory while the table is built gives the same 0 as refused arguments, so
        // the exception does not reach the caller.
        return 0;
    }
}

// The rows are the same in every call, so a plain array replaces FormTable. The empty DialogField
// at its end marks where the table stops, because AppDialogOpen gets no row count.
int edit_assignment_transfer(int* ambiguity_flag, int* partial_names_flag, int* overwrite_flag, float* w1_tolerance,
                             float* w2_tolerance) {
    if (!ambiguity_flag || !partial_names_flag || !overwrite_flag || !w1_tolerance || !w2_tolerance) return 0;
    DialogField table[] = {
        {"allowed variation of w1 position (ppm)    ", "ppm", kDialogFloat, 6, w1_tolerance, "0", "10000"},
        {"allowed variation of w2 position (ppm)    ", "ppm", kDialogFloat, 6, w2_tolerance, "0", "10000"},
        {"Transfer best match if ambiguities        ", nullptr, kDialogCheck, 1, ambiguity_flag},
        {"Allow partial transfers of names          ", nullptr, kDialogCheck, 1, partial_names_flag},
        {"Overwrite existing annotations            ", nullptr, kDialogCheck, 1, overwrite_flag},
        DialogField{},
    };
    return AppDialogOpen(ToplevelGet(), "Transferring assignments:", nullptr, table);
}

// Edits a copy of the choice as a list position, then translates it back to a code. A stored 128
// opens with position 1 picked, and accepting position 0 writes 1.
int select_match_options(int* match_mode) {
    if (!match_mode) return 0;
    int index = code_index(kShortMatchCodes, *match_mode);
    DialogField table[] = {{"available match options", nullptr, kDialogRadio, 1, &index, kMatchModesShort},
                           DialogField{}};
    const int result = AppDialogOpen(ToplevelGet(), "Select match mode", nullptr, table);
    // Returning before the write-back leaves the caller's code as it was, even a code that matched
    // neither choice.
    if (!result) return 0;
    // Keeps the table access in range should the dialog leave a position outside the two choices;
    // the old code then stays.
    if (index >= 0 && index < 2) *match_mode = kShortMatchCodes[index];
    return result;
}

// Two parts are optional: a null spectra_source leaves out the source row, and a null region_flag
// leaves out the check box with its file row. A pattern file buffer is required only together with
// region_flag. Only the match mode goes through a local position; the other rows work on the
// caller's variables.
int edit_match_source(int* match_mode, int* spectra_source, int* region_flag, std::span<char> pattern_file) {
    if (!match_mode || (region_flag && !pattern_file.data())) return 0;
    int index = code_index(kMatchSourceCodes, *match_mode);
    FormTable t;
    if (spectra_source) t.add({"select spectra source", nullptr, kDialogRadio, 1, spectra_source, kSpectraSource});
    t.add({"available match options", nullptr, kDialogRadio, 1, &index, kMatchModes});
    if (region_flag) {
        // A check box drives a group of two states, 0 for cleared and 1 for ticked, so the file
        // name is open to editing only while the box is ticked.
        const int box = t.add_group(2);
        t.bind(t.add({"", "apply match only in specified regions (pattern)", kDialogCheck, 1, region_flag}), box);
        t.enable_only(box, 1);
        t.add({"pattern file ", nullptr, kDialogFileOpen, 30, DialogValue(pattern_file)});
    }
    const int result = open_match_form("Select match mode", t);
    if (!result) return 0;
    // Maps the position back through the same table that code_index searched, so a form accepted
    // without changes returns a known code unaltered: 256 opens as position 3 and comes back as
    // 256.
    if (index >= 0 && index < 4) *match_mode = kMatchSourceCodes[index];
    return result;
}

// The pointers needed depend on the parts shown. With no_projection set, the first three may be
// null; with a null exclusion_mode, the exclusion file may be empty as well.
int edit_match_projection_noise(int* projection, int* zero_if_empty, int* line_shape, int* master_noise_mode,
                                std::int32_t* user_noise_level, int* other_noise_mode, int* exclusion_mode,
                                std::span<char> exclusion_file, int no_projection) {
    if (!master_noise_mode || !user_noise_level || !other_noise_mode) return 0;
    if (!no_projection && (!projection || !zero_if_empty || !line_shape)) return 0;
    if (exclusion_mode && !exclusion_file.data()) return 0;
    FormTable t;
    if (!no_projection) {
        const int proj = t.add_group(3);
        t.bind(t.add({"Projection options", nullptr, kDialogRadio, 1, projection, kProjection}), proj);
        // One entry per projection choice, where -1 disables and 1 enables. Choice 0, no
        // projection, has no projected region to test for intensity; choices 1 and 2 have one.
        t.enable(proj, std::vector<int>{-1, 1, 1});
        t.add({"", "set match to zero if no intensity in projected region", kDialogCheck, 1, zero_if_empty});
        t.add({"", "use line shapes (recommended for component analysis) ", kDialogCheck, 1, line_shape});
    }
    const int noise = t.add_group(4);
    t.bind(t.add({"Noise options / master spectrum", nullptr, kDialogRadio, 1, master_noise_mode, kMasterNoiseMatch}),
           noise);
    // Choice 2 is the user defined level of kMasterNoiseMatch. The level has a lower limit of 0
    // and no upper one.
    t.enable_only(noise, 2);
    t.add({"User defined noise level", nullptr, kDialogInt, 10, user_noise_level, "0"});
    t.add({"Noise options / other spectra", nullptr, kDialogRadio, 1, other_noise_mode, kOtherNoiseMatch});
    if (exclusion_mode) {
        const int excl = t.add_group(3);
        t.bind(t.add({"Exclusions", nullptr, kDialogRadio, 0, exclusion_mode, kExclusions}), excl);
        // The file row belongs to choice 2, loading exclusions from a file; the other two choices
        // don't use the name.
        t.enable_only(excl, 2);
        t.add({"Exclusions", nullptr, kDialogFileOpen, 40, DialogValue(exclusion_file)});
    }
    return open_match_form("Select match details", t);
}

// Here minimum_shift is the only pointer that may be null, which leaves out its row.
int edit_match_usage(int* spectra_use, int* master_noise_mode, int* region_source, int* other_noise_mode,
                     float* reference_percentage, float* maximum_shift, float* minimum_shift,
                     float* reference_position, float* maximum_coupling, float* minimum_line_width) {
    if (!spectra_use || !master_noise_mode || !region_source || !other_noise_mode || !reference_percentage ||
        !maximum_shift || !reference_position || !maximum_coupling || !minimum_line_width)
        return 0;
    FormTable t;
    t.add({"How to use the spectra", nullptr, kDialogRadio, 1, spectra_use, kSpectraUse});
    t.add({"Noise options / master spectrum", nullptr, kDialogRadio, 1, master_noise_mode, kNoiseReference});
    // Uses the short list, so the interactive noise level can be picked for the master spectrum
    // but not for the other spectra.
    t.add({"Noise options / other spectra", nullptr, kDialogRadio, 1, other_noise_mode, kNoiseReferenceShort});
    // The percentage and position rows carry no condition, unlike in edit_verification_options:
    // two separate noise rows can ask for the reference signal here, and neither is bound to a
    // group.
    t.add({"Percentage of reference signal           ", "%", kDialogFloat, 8, reference_percentage});
    t.add({"resonace position of reference signal    ", nullptr, kDialogFloat, 8, reference_position});
    const int regions = t.add_group(2);
    t.bind(t.add({"spectral refions to be used", nullptr, kDialogRadio, 1, region_source, kRegionSource}), regions);
    // Coupling and line width apply to choice 0, regions taken from the complete spectrum. The
    // condition is repeated below for the second row.
    t.enable_only(regions, 0);
    t.add({"maximum expected coupling                ", "Hz", kDialogFloat, 8, maximum_coupling, "0", "100"});
    t.enable_only(regions, 0);
    t.add({"minimum expected line width              ", "Hz", kDialogFloat, 8, minimum_line_width, "0", "100"});
    t.add({"maximum allowed shift of resonances      ", "ppm (+/-)", kDialogFloat, 8, maximum_shift, "0", "100"});
    if (minimum_shift)
        t.add({"minimum expected shift of resonances     ", "ppm (+/-)", kDialogFloat, 8, minimum_shift});
    return open_match_form("Details for subspectrum match", t);
}

namespace {

// The concentration rows of the product verification: enabled only under
// the reference-signal noise choice and the automatic calculation.
void add_concentration_rows(FormTable& t, int noise, int* concentration_mode, std::int32_t* scaffold_signal,
                            double* multiplicator) {
    t.add({nullptr, nullptr, kDialogSeparator});
    t.add({"Info on calculating concentrations:", nullptr, kDialogText});
    t.add({"concentration = m * integral (scaffold) / integral (ref signal)", nullptr, kDialogText});
    t.add({"    ", nullptr, kDialogText});
    // Takes the caller's noise group, so that group must already exist in the same table. Choice 2
    // is the level from the reference signal, whose integral is the divisor in the formula shown
    // above.
    t.enable_only(noise, 2);
    const int conc = t.add_group(2);
    t.bind(t.add({"Calculation of concentrations ", nullptr, kDialogRadio, 1, concentration_mode, kConcentrations}),
           conc);
    // Two conditions before one row both have to hold: noise choice 2 and concentration choice 1.
    // With noise choice 1 the row stays disabled even if the automatic calculation is picked.
    t.enable_only(noise, 2);
    t.enable_only(conc, 1);
    t.add({"use which scaffold signal ? (0,1,2,...)  ", nullptr, kDialogInt, 10, scaffold_signal, "0"});
    t.enable_only(noise, 2);
    t.enable_only(conc, 1);
    t.add({"multiplicator (m) to get concentration   ", "mM", kDialogDouble, 10, multiplicator});
}

}  // namespace

// The rows for verification_basis and the shifts are optional; the other pointers and both file
// buffers are required, whichever MS mode is set. The results buffer comes before the list buffer
// in the parameters, but the form shows them the other way round, so take care when changing the
// order.
int edit_verification_options(int* noise_mode, float* reference_percentage, float* reference_position,
                              float* maximum_shift, float* minimum_shift, int* verification_basis,
                              int* concentration_mode, std::int32_t* scaffold_signal, double* multiplicator,
                              int* ms_mode, std::span<char> ms_results_file, std::span<char> ms_list_file) {
    if (!noise_mode || !reference_percentage || !reference_position || !concentration_mode || !scaffold_signal ||
        !multiplicator || !ms_mode || !ms_results_file.data() || !ms_list_file.data())
        return 0;
    FormTable t;
    // This group is used beyond this function: add_concentration_rows receives its number to tie
    // the concentration rows to the same noise choice.
    const int noise = t.add_group(3);
    t.bind(t.add({"Noise options", nullptr, kDialogRadio, 1, noise_mode, kNoiseReferenceShort}), noise);
    t.enable_only(noise, 2);
    t.add({"percentage of reference signal           ", "%", kDialogFloat, 8, reference_percentage});
    t.enable_only(noise, 2);
    t.add({"resonance position of reference signal   ", "ppm", kDialogFloat, 8, reference_position});
    if (verification_basis)
        t.add({"verification based on", nullptr, kDialogRadio, 1, verification_basis, kVerificationBasis});
    // The two shift rows appear only as a pair, so passing just one of the pointers shows neither.
    if (maximum_shift && minimum_shift) {
        t.add({"maximum allowed shift of resonances      ", "ppm (+/-)", kDialogFloat, 8, maximum_shift, "0", "100"});
        t.add({"minimum expected shift of resonances     ", "ppm (+/-)", kDialogFloat, 8, minimum_shift, "0", "100"});
    }
    add_concentration_rows(t, noise, concentration_mode, scaffold_signal, multiplicator);
    t.add({nullptr, nullptr, kDialogSeparator});
    t.add({"MS verification can be performed or imported ", nullptr, kDialogText});
    const int ms = t.add_group(3);
    t.bind(t.add({"", nullptr, kDialogRadio, 1, ms_mode, kMsVerification}), ms);
    // The two file rows exclude each other: choice 1 enables the list file, choice 2 the results
    // file, and choice 0, no MS verification, disables both.
    t.enable(ms, std::vector<int>{-1, 1, -1});
    t.add({"text file containing list  ", nullptr, kDialogFileOpen, 40, DialogValue(ms_list_file)});
    t.enable(ms, std::vector<int>{-1, -1, 1});
    t.add({"file containing MS results ", nullptr, kDialogFileOpen, 40, DialogValue(ms_results_file)});
    return open_match_form("Details used for verification", t);
}

// All pointers and both buffers are required. The allowed integral change is a fraction for the
// caller but a percentage in the form, so it is scaled before and after the dialog: 0.25 is shown
// as 25 and 30 comes back as 0.3.
int edit_scaffold_verification(std::span<char> spectra_list_file, std::span<char> result_folder,
                               float* reference_percentage, float* reference_position, float* maximum_shift,
                               float* minimum_shift, float* maximum_integral_change, int* disappear_flag,
                               int* reference_index, const char* const* reference_choices, double* reference_amount,
                               int* minimum_concentration_flag, float* minimum_concentration) {
    if (!spectra_list_file.data() || !result_folder.data() || !reference_percentage || !reference_position ||
        !maximum_shift || !minimum_shift || !maximum_integral_change || !disappear_flag || !reference_index ||
        !reference_choices || !reference_amount || !minimum_concentration_flag || !minimum_concentration)
        return 0;
    *maximum_integral_change *= 100.0f;
    FormTable t;
    t.add({"file containing spectra list  ", nullptr, kDialogFileOpen, 40, DialogValue(spectra_list_file)});
    t.add({"percentage of reference signal           ", "%", kDialogFloat, 8, reference_percentage});
    t.add({"resonance position of reference signal   ", "ppm", kDialogFloat, 8, reference_position});
    t.add({nullptr, nullptr, kDialogSeparator});
    t.add({"scaffold marker signals (must occur in product spectra)", nullptr, kDialogText});
    t.add({"maximum allowed shift of resonances      ", "ppm (+/-)", kDialogFloat, 8, maximum_shift, "0", "100"});
    t.add({"minimum expected shift of resonances     ", "ppm (+/-)", kDialogFloat, 8, minimum_shift, "0", "100"});
    t.add({"maximum allowed integral changes         ", "%", kDialogFloat, 8, maximum_integral_change, "0", "100"});
    t.add({nullptr, nullptr, kDialogSeparator});
    t.add({"additional rules for verification", nullptr, kDialogText});
    t.add({"", "define signals which must diappear in products", kDialogCheck, 0, disappear_flag});
    t.add({nullptr, nullptr, kDialogSeparator});
    t.add({"Concentration calculation based on reference signal", nullptr, kDialogText});
    // The choices come from the caller and must end with a null pointer like the lists above;
    // reference_index is a position in them.
    t.add({"use which scaffold signal ?              ", nullptr, kDialogList, 8, reference_index, reference_choices});
    t.add({"set reference to                         ", "mmol", kDialogDouble, 8, reference_amount});
    const int minimum = t.add_group(2);
    t.bind(t.add({"", "check for minimum concentration", kDialogCheck, 0, minimum_concentration_flag}), minimum);
    t.enable_only(minimum, 1);
    t.add({"minimum concentration                    ", "mmol", kDialogFloat, 8, minimum_concentration});
    t.add({"result output folder          ", nullptr, kDialogFolder, 40, DialogValue(result_folder)});
    // The result is kept instead of returned at once, because the percentage must be turned back
    // into a fraction first, on cancel as well as on acceptance. Otherwise each cancelled form
    // would leave the value a hundred times larger.
    const int result = open_match_form("Details used for verification", t);
    *maximum_integral_change /= 100.0f;
    return result;
}

// The caller supplies the texts, but their order is fixed by this code: labels holds the area name
// and then the borders, and source_choices needs four entries with the file choice last. A null
// pattern_source drops the source and file rows.
int edit_noise_area_pattern(const char* const* labels, const char* const* source_choices,
                            const char* const* missing_choices, const char* title, int dimension, float* noise_area,
                            int* pattern_source, std::span<char> pattern_file, int* missing_signal_mode) {
    if (!labels || !source_choices || !missing_choices || !noise_area || !missing_signal_mode) return 0;
    if (pattern_source && !pattern_file.data()) return 0;
    FormTable t;
    t.add({"define noise area", nullptr, kDialogText});
    // Two dimensions need left, right, bottom and top, so noise_area must hold four floats and
    // labels five texts. For other dimensions two floats and three texts are enough.
    const int borders = dimension == 2 ? 4 : 2;
    for (int b = 0; b < borders; ++b) t.add({labels[b + 1], "ppm", kDialogFloat, 8, &noise_area[b]});
    if (pattern_source) {
        const int source = t.add_group(4);
        t.bind(t.add({"source of spectral pattern", nullptr, kDialogRadio, 0, pattern_source, source_choices}),
               source);
        t.enable_only(source, 3);
        t.add({"name of pattern file", nullptr, kDialogFileOpen, 40, DialogValue(pattern_file)});
    }
    t.add({"handle missing signals", nullptr, kDialogRadio, 0, missing_signal_mode, missing_choices});
    return open_match_form(title ? title : "", t);
}

// Fills edit_noise_area_pattern with the standard texts and leaves the checks of noise_area,
// missing_signal_mode and the file buffer to it; a refusal there comes back as 0.
int edit_define_parameters(int dimension, float* noise_area, int* pattern_source_code, std::span<char> pattern_file,
                           int* missing_signal_mode) {
    int index = 0;
    // Codes 1 to 3 equal their list positions, and everything else shows choice 0. A stored 7
    // opens as 0; accepting the form unchanged writes 0, while cancelling leaves the 7.
    if (pattern_source_code) index = *pattern_source_code >= 1 && *pattern_source_code <= 3 ? *pattern_source_code : 0;
    // The address of the local position is passed only if the caller gave a code pointer.
    // Otherwise null goes through and the pattern rows are left out.
    const int result = edit_noise_area_pattern(kNoiseAreaLabels, kPatternSource, kMissingSignals, "Define parameters",
                                               dimension, noise_area, pattern_source_code ? &index : nullptr,
                                               pattern_file, missing_signal_mode);
    if (!result) return 0;
    if (pattern_source_code && index >= 0 && index <= 3) *pattern_source_code = index;
    // Any accepted result becomes 1 here, whereas the other forms hand on the dialog's own value.
    return 1;
}

// The noise level is optional: a null pointer removes its row and leaves a form with the diagonal
// shift alone.
int edit_topology_match(float* diagonal_shift, std::int32_t* noise_level) {
    if (!diagonal_shift) return 0;
    FormTable t;
    t.add({"allowed shift of diagonal resonances", "ppm", kDialogFloat, 10, diagonal_shift, "0.0", "1000.0"});
    if (noise_level) t.add({"noise level of the mixture spectrum ", nullptr, kDialogInt, 10, noise_level, "0", "100000000"});
    return open_match_form("Set parameters for the topology match", t);
}

// The strip size and strip shift are limited to 1 to 128 rows, so zero is outside the range of
// both. The first and last row have no limits in the table, as the form is not told how many rows
// the spectrum has.
int edit_lc_nmr_strips(std::int32_t* first_row, std::int32_t* last_row, std::int32_t* rows_per_strip,
                       std::int32_t* minimum_strip_shift) {
    if (!first_row || !last_row || !rows_per_strip || !minimum_strip_shift) return 0;
    DialogField table[] = {
        {"first row               ", "rows", kDialogInt, 10, first_row},
        {"last row                ", "rows", kDialogInt, 10, last_row},
        {"number of rows per strip", "rows", kDialogInt, 10, rows_per_strip, "1", "128"},
        {"minimum shift of strips ", "rows", kDialogInt, 10, minimum_strip_shift, "1", "128"},
        DialogField{},
    };
    return AppDialogOpen(ToplevelGet(), "Set parameters for the LC NMR", nullptr, table);
}

// Both buffers must be present even if only one name is to be entered. They are passed as spans,
// so each carries its size along with the text.
int ask_shift_prediction_file(std::span<char> prediction_file, std::span<char> exclusion_file) {
    if (!prediction_file.data() || !exclusion_file.data()) return 0;
    DialogField table[] = {
        {"name of file with shift predictions", nullptr, kDialogFileOpen, 40, DialogValue(prediction_file)},
        {"name of file with exclusion areas  ", nullptr, kDialogFileOpen, 40, DialogValue(exclusion_file)},
        DialogField{},
    };
    return AppDialogOpen(ToplevelGet(), "Define input for matching shift predictions", nullptr, table);
}
