// Bucketing parameters, bucket-table export, screening input and the
// bucket-table creation forms of mass spectra and 1D NMR spectra.
#include <cstdio>
#include <utility>

#include "data/dump_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_3.h"
#include "forms/form_table.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/l_proc_lib.h"

namespace {

// List positions are the stored values of the integration mode, here 0 to 3, so reordering the
// entries would change the meaning of saved parameters. A null pointer ends the list.
const char* const kIntegration2d[] = {"sum of intensities         ", "sum of absolute intensities",
                                      "positive intensities       ", "negative intensities       ", nullptr};
// Repeats the four 2D entries at the same positions and adds position 4, which exists only for 1D;
// edit_bucket_parameters relies on this when it resets larger modes for 2D.
const char* const kIntegration1d[] = {"sum of intensities         ", "sum of absolute intensities",
                                      "positive intensities       ", "negative intensities       ",
                                      "special integration mode   ", nullptr};
// Shared by the NMR, HPLC, pattern and mass-spectra forms. Position 1 must stay the reference
// region, because kScaleToReference enables the reference rows by that number.
const char* const kScalingChoices[] = {"scale to biggest bucket   ", "scale to reference region ",
                                       "scale to total intensity  ", "no scaling                ", nullptr};
const char* const kBucketExclusionChoices[] = {"no exclusions", "edit exclusions", "load exclusions from file", nullptr};
const char* const kOutputFormatChoices[] = {"table (spectrum per row)    ", "table (spectrum per column) ", nullptr};
const char* const kDelimiterChoices[] = {"blanks ", "commas ", "tabs   ", "#      ", "%      ", nullptr};
// Runs parallel to kDelimiterChoices: position i there is the label of the character at position i
// here. A new delimiter needs an entry in both arrays and a larger bound in edit_table_export,
// which counts to 5.
constexpr char kDelimiters[] = {' ', ',', '\t', '#', '%'};
// The positions are the states that edit_bucket_method passes to only_under: 0 enables the 1D
// methods, 1 the 2D, 2 the LC-MS and 3 the HPLC methods.
const char* const kSpectroscopyChoices[] = {"1D NMR ", "2D NMR ", "LC-MS  ", "HPLC   ", nullptr};
const char* const kMethod1d[] = {"simple rectangular buckets ", "variable sized buckets     ",
                                 "take one point as bucket   ", "advanced bucketing         ", nullptr};
const char* const kMethod2d[] = {"simple rectangular buckets ", nullptr};
const char* const kMethodLcms[] = {"simple rectangular buckets ", "advanced bucketing         ", nullptr};
const char* const kMethodHplc[] = {"simple rectangular buckets ", "take one point as bucket     ", nullptr};
const char* const kRegionScalingChoices[] = {"take region integrals as they are ", "divide by region size             ",
                                             nullptr};

const char* const kDisplaySources[] = {"xml peak list         ", "Analysis.ascii file   ", nullptr};
const char* const kTableGeneration[] = {"apply simple rectangular bucketing ", "perform dynamic Table build-up     ",
                                        nullptr};
const char* const kNoiseLevelChoices[] = {"take absolute count     ", "calculate automatically ", nullptr};
const char* const kLcmsFileSources[] = {"Take data from predefined Filelist ", "Select from a list of directories  ",
                                        nullptr};
const char* const kLcmsFileTypes[] = {"netCDF files (extension .cdf)            ",
                                      "ASCII  files (extension .ascii)          ", nullptr};
const char* const kMsFileTypes[] = {"CSV    files (peak lists)       ", nullptr};
// Shared by the LC-MS calibration check and both 1D NMR checks, so the action code means the same
// in all three: 0 marks, 1 aborts, 2 ignores.
const char* const kFailedCheckActions[] = {"mark failed spectra (user ids) ", "abort bucket calculation       ",
                                           "ignore                         ", nullptr};
const char* const kMsFormTitles[] = {"Select LC-MS files used for display"};

// Ordered left, right, bottom, top like the borders array in bucket_parameters_form; a 1D form
// uses just the first two entries.
const char* const kNmrBorders[] = {"left border   (eg. 10.0)", "right border  (eg. 0.0) ", "bottom border (eg. 10.0)",
                                   "top border    (eg. 0.0) "};
const char* const kNmrSizes[] = {"bucket width  (eg. 0.05)", "bucket height (eg. 0.05)"};
const char* const kReferenceLabels[] = {"left   ", "right  ", "bottom ", "top    "};

const char* const kScreeningInputLines[] = {
    "The Quessa input file is a file list which contains all spectra",
    "names and their experiment type (1D, STD, LOGSY or CPMG). It also",
    "contains a list of all ligands (names only) added to to protein. You ",
    "will find an example in the documentation.",
    nullptr,
};
const char* const kKnowledgeBaseLines[] = {
    "A Knowledge base describes the ligands by singal regions, multiplicity,",
    "number of protons, etc. It must be stored in a text file, an example can ",
    "be found in the VEXA installation directory. Several tools are available",
    "to create such a knowledge (Quessa->Knowledge base pulldown), ",
    "e.g. it can be automatically defined by reference spectra stored",
    "in a spectra base (VUVOD)",
    nullptr,
};

constexpr int kScaleToReference = 1;
// Position in kBucketExclusionChoices. Under "edit exclusions" (1) the file field therefore stays
// disabled, as it does under "no exclusions" (0).
constexpr int kLoadExclusions = 2;
constexpr float kDefaultBucketSize = 0.05f;
// Session key under which the HPLC and MS forms read the bucket-table folder, so a folder
// confirmed in one of them is offered by the other the next time.
constexpr char kBucketKey[] = "bucket_IO";
constexpr char kBucketFolderTitle[] = "edit bucket folder";

// The forms below all open through this function. It finishes the table and hands over the
// dialog's result unchanged, so callers see 0 for Cancel and, in a wizard, also 2 for Next and 3
// for Back.
int open_bucket_form(const char* title, FormTable& t) { return AppDialogOpen(ToplevelGet(), title, nullptr, t.finish()); }

// The list index of a stored scaling value: 0, 1 and 3 as they are, any
// other value "scale to total intensity  ".
int scaling_index(std::int32_t scaling) { return scaling == 0 || scaling == 1 || scaling == 3 ? scaling : 2; }

const char* label_or(const char* given, const char* fallback) { return given ? given : fallback; }

// The scaling group and its reference rows (count of them), each enabled only
// under "scale to reference region ".
void add_scaling_with_reference(FormTable& t, const char* label, int* index, float* reference, int rows,
                                const char* const* labels, const char* unit, int width, bool reference_heading) {
    // The group is created for the four scaling choices and bound to the radio record before a row
    // refers to it. The returned number is what ties the reference rows to the selected choice.
    const int group = t.add_group(4);
    t.bind(t.add({label, nullptr, kDialogRadio, 0, index, kScalingChoices}), group);
    if (reference_heading) t.add({"Reference region", nullptr, kDialogText});
    for (int r = 0; r < rows; ++r) {
        // The condition is given again ahead of each row, since it goes with the record added
        // next; setting it once before the loop would not cover the later rows.
        t.enable_only(group, kScaleToReference);
        // Edits the caller's array in place, so reference must hold at least rows floats, in the
        // order of labels: left, right, then bottom and top.
        t.add({labels[r], unit, kDialogFloat, width, &reference[r]});
    }
}

// The exclusions group with its file, enabled only under "load exclusions
// from file".
void add_exclusions(FormTable& t, std::int32_t* mode, std::span<char> file) {
    // Three states, one for each exclusion choice; the size has to follow kBucketExclusionChoices
    // if a choice is added.
    const int group = t.add_group(3);
    t.bind(t.add({"Exclusions", nullptr, kDialogRadio, 0, mode, kBucketExclusionChoices}), group);
    t.enable_only(group, kLoadExclusions);
    t.add({"Exclusions", nullptr, kDialogFileOpen, 17, DialogValue(file)});
}

}  // namespace

// ------------------------------------------------------------ NMR bucketing

int edit_bucket_parameters(int dimension_mode, float* left, float* right, float* bottom, float* top, float* width,
                           float* height, std::int32_t* integration_mode, std::int32_t* exclusion_mode,
                           std::span<char> exclusion_file, std::int32_t* scaling, float* reference,
                           std::int32_t* check_calibration, std::int32_t* check_baseline, int hide_sizes,
                           int hide_integration, const char* title) {
    // Just the 1D path hands on the calibration and baseline pointers. The 2D call below passes
    // null for both, which keeps those boxes off the form whatever the caller supplied.
    if (dimension_mode == 1)
        return bucket_parameters_form(dimension_mode, left, right, bottom, top, width, height, integration_mode,
                                      exclusion_mode, exclusion_file, scaling, reference, check_calibration,
                                      check_baseline, hide_sizes, hide_integration, title, kIntegration1d, nullptr);
    // The 2D list ends at position 3. A mode of 4, "special integration mode" from a 1D run, would
    // select nothing there, so it becomes 0, "sum of intensities". The change is made in the
    // caller's variable before the dialog and remains after Cancel.
    if (integration_mode && *integration_mode > 3) *integration_mode = 0;
    return bucket_parameters_form(dimension_mode, left, right, bottom, top, width, height, integration_mode,
                                  exclusion_mode, exclusion_file, scaling, reference, nullptr, nullptr, hide_sizes,
                                  hide_integration, title, kIntegration2d, nullptr);
}

// Checks the pointers, repairs the sizes, builds the rows and normalises the values after a
// confirmation. A missing pointer gives 0, the same result as Cancel, so a caller can't tell the
// two apart.
int bucket_parameters_form(int dimension_mode, float* left, float* right, float* bottom, float* top, float* width,
                           float* height, std::int32_t* integration_mode, std::int32_t* exclusion_mode,
                           std::span<char> exclusion_file, std::int32_t* scaling, float* reference,
                           std::int32_t* check_calibration, std::int32_t* check_baseline, int hide_sizes,
                           int hide_integration, const char* title, const char* const* integration_choices,
                           const BucketFormLabels* labels) {
    const bool two_d = dimension_mode != 1;
    // bottom and top are required in 1D too, although no row shows them there, because the border
    // swap after the dialog reads both in either mode.
    if (!left || !right || !bottom || !top || !scaling || !exclusion_mode || !reference) return 0;
    // A size pointer is needed only if its row will appear: neither when sizes are hidden, width
    // alone in 1D, width and height in 2D.
    if (!hide_sizes && (!width || (two_d && !height))) return 0;
    if (!hide_integration && !integration_mode) return 0;
    // An empty label set stands in for a null pointer, so the rows below can look up labels
    // without a test; label_or then falls back to the NMR text entry by entry, which lets a caller
    // replace single labels.
    const BucketFormLabels none;
    const BucketFormLabels& l = labels ? *labels : none;
    if (!hide_sizes) {
        // Zero or a negative width, say -1, opens as 0.05. The default goes straight into the
        // caller's variable and stays there after Cancel.
        if (*width <= 0.0f) *width = kDefaultBucketSize;
        if (two_d && *height <= 0.0f) *height = kDefaultBucketSize;
    }
    // The radio group edits this local index, not the caller's value. A stored 7 opens as 2, and
    // after Cancel the caller still has 7.
    int scale = scaling_index(*scaling);

    FormTable t;
    float* borders[] = {left, right, bottom, top};
    for (int b = 0; b < (two_d ? 4 : 2); ++b)
        t.add({label_or(l.borders[b], kNmrBorders[b]), "ppm", kDialogFloat, 8, borders[b]});
    if (!hide_sizes) {
        // The trailing "0" is the lower limit of the input field; the borders above have none, as
        // ppm positions may be negative.
        t.add({label_or(l.sizes[0], kNmrSizes[0]), "ppm", kDialogFloat, 8, width, "0"});
        if (two_d) t.add({label_or(l.sizes[1], kNmrSizes[1]), "ppm", kDialogFloat, 8, height, "0"});
    }
    if (!hide_integration)
        t.add({"Integration mode", nullptr, kDialogRadio, 0, integration_mode,
               integration_choices ? integration_choices : (two_d ? kIntegration2d : kIntegration1d)});
    // The group number is kept because the reference rows that depend on it follow further down,
    // after the column break and the exclusions. add_scaling_with_reference can't be used here, as
    // it places those rows directly below the radio group.
    const int scale_group = t.add_group(4);
    t.bind(t.add({"Scaling         ", nullptr, kDialogRadio, 0, &scale, kScalingChoices}), scale_group);
    t.add({nullptr, nullptr, kDialogColumn});
    add_exclusions(t, exclusion_mode, exclusion_file);
    t.add({nullptr, nullptr, kDialogSeparator});
    t.add({"Reference region", nullptr, kDialogText});
    for (int r = 0; r < (two_d ? 4 : 2); ++r) {
        t.enable_only(scale_group, kScaleToReference);
        t.add({label_or(l.reference[r], kReferenceLabels[r]), "ppm", kDialogFloat, 10, &reference[r]});
    }
    // Both boxes are optional: a null pointer drops the row. The empty text record only sets the
    // calibration box apart from the reference rows.
    if (check_calibration) {
        t.add({"", nullptr, kDialogText});
        t.add({"check calibration (1D)", nullptr, kDialogCheck, 0, check_calibration});
    }
    if (check_baseline) t.add({"check baseline (1D)   ", nullptr, kDialogCheck, 0, check_baseline});

    const int result = open_bucket_form(title, t);
    // Any result other than 0 goes on to store the values, so in a wizard Back (3) keeps the
    // scaling and the border order just as Next (2) does.
    if (!result) return 0;
    *scaling = scale;
    // ppm axes run from high to low, so left must be the larger value: an entry of left 0 and
    // right 10 comes back as 10 and 0. Equal borders are left alone, and so is the reference
    // region.
    if (*left < *right) std::swap(*left, *right);
    if (*bottom < *top) std::swap(*bottom, *top);
    return result;
}

// Unlike the NMR form this one also owns the output folder: it reads the remembered location, lets
// the user edit it and confirms it before returning. The borders are times and come back as typed,
// without a swap.
int edit_chromatogram_search(std::span<char> search_start, float* left, float* right, float* width,
                             std::int32_t* scaling, float* reference, std::int32_t* exclusion_mode,
                             std::span<char> exclusion_file, DataLocation* location, int hide_width) {
    if (!left || !right || (!hide_width && !width) || !scaling || !reference || !exclusion_mode || !location)
        return 0;
    int scale = scaling_index(*scaling);
    FormTable t;
    // An empty span means the caller has no search to start, and both the explanation and the
    // folder field are left out.
    if (!search_start.empty()) {
        t.add({"Directories containing chromatograms in CTX format are searched", nullptr, kDialogText});
        t.add({"start search in        ", nullptr, kDialogFolder, 40, DialogValue(search_start)});
    }
    t.add({"left border   (eg. 0.5)", "min", kDialogFloat, 8, left});
    t.add({"right border (eg. 10.0)", "min", kDialogFloat, 8, right});
    if (!hide_width) t.add({"bucket width  (eg. 0.1)", "min", kDialogFloat, 8, width, "0"});
    add_scaling_with_reference(t, "Scaling         ", &scale, reference, 2, kReferenceLabels, "min", 10, true);
    add_exclusions(t, exclusion_mode, exclusion_file);
    // The order matters: the saved location is read first, then target is set so that a saved
    // value can't replace it, and only then are the fields added, because form_add_location_fields
    // picks the folder field from target 2.
    io_location_read(location, kBucketKey);
    location->target = 2;
    form_add_location_fields(t, location, 0, "bucket table folder");

    const int result = open_bucket_form("Parameters for bucketing of HPLC data", t);
    // Stored before the folder is confirmed, so the new scaling remains even when the folder is
    // refused and the function returns 0. Back in a wizard stores it too.
    if (result) *scaling = scale;
    // In a wizard only Finish or OK (1) and Next (2) go on to the folder; Back (3) and Cancel (0)
    // return at once, so paging back never asks about the folder. Outside a wizard every result
    // except 0 is confirmed.
    if (AppWizardIsOn()) {
        if (result != 1 && result != 2) return result;
    } else if (result == 0) {
        return 0;
    }
    return bucket_folder_confirm_output(location) ? result : 0;
}

// ------------------------------------------------------------ export, method, pattern, screening

int edit_table_export(std::span<char> output_file, std::int32_t* output_format, char* delimiter,
                      std::int32_t* eliminate_zero_columns) {
    if (!output_format || !delimiter || !eliminate_zero_columns) return 0;
    // Translates between the stored codes 2 and 3 and the list positions 0 and 1. Any code other
    // than 3 opens as one spectrum per row and is written back as 2 after OK.
    int format = *output_format == 3 ? 1 : 0;
    // Finds the list position of the current character, for example 2 for a tab. A character
    // outside the list, such as ';', leaves 0, so the form opens on blanks and OK replaces it with
    // a space.
    int separator = 0;
    for (int i = 0; i < 5; ++i)
        if (*delimiter == kDelimiters[i]) separator = i;
    FormTable t;
    t.add({"output text file ", nullptr, kDialogFileSave, 60, DialogValue(output_file)});
    t.add({"Output format   ", nullptr, kDialogRadio, 0, &format, kOutputFormatChoices});
    t.add({"delimiters used in table output ", nullptr, kDialogRadio, 0, &separator, kDelimiterChoices});
    t.add({"eliminate colums with zeros", nullptr, kDialogCheck, 2, eliminate_zero_columns});
    const int result = open_bucket_form("Define parameters for bucket export", t);
    if (!result) return 0;
    *output_format = format == 1 ? 3 : 2;
    // The position is checked before it indexes kDelimiters; outside 0 to 4 the caller's character
    // stays as it was.
    if (separator >= 0 && separator < 5) *delimiter = kDelimiters[separator];
    return result;
}

int edit_bucket_method(std::int32_t* spectroscopy, std::int32_t* method_1d, std::int32_t* method_lcms,
                       std::int32_t* method_hplc) {
    // The 2D list has a single method, so there is no choice to report; the local variable merely
    // gives the radio record something to edit.
    int method_2d = 0;
    FormTable t;
    // Stays -1 when the caller doesn't ask for the spectroscopy. only_under then sets no
    // condition, and the method rows offered are always enabled instead of depending on a group
    // that isn't there.
    int group = -1;
    auto only_under = [&](int state) {
        if (group >= 0) t.enable_only(group, state);
    };
    if (spectroscopy) {
        // Limits the value to the last list position, so 5 opens as HPLC. It is written to the
        // caller's variable before the dialog and thus survives Cancel.
        if (*spectroscopy > 3) *spectroscopy = 3;
        group = t.add_group(4);
        t.bind(t.add({"Spectroscopy", nullptr, kDialogRadio, 0, spectroscopy, kSpectroscopyChoices}), group);
    }
    if (method_1d) {
        only_under(0);
        t.add({"1D NMR Bucket method", nullptr, kDialogRadio, 0, method_1d, kMethod1d});
    }
    // The 2D row has no pointer of its own and appears whenever the spectroscopy is offered, so
    // that choosing 2D NMR also shows a method.
    if (spectroscopy) {
        only_under(1);
        t.add({"2D NMR Bucket method", nullptr, kDialogRadio, 0, &method_2d, kMethod2d});
    }
    if (method_lcms) {
        only_under(2);
        t.add({"LC-MS Bucket method", nullptr, kDialogRadio, 0, method_lcms, kMethodLcms});
    }
    if (method_hplc) {
        only_under(3);
        t.add({"HPLC Bucket method", nullptr, kDialogRadio, 0, method_hplc, kMethodHplc});
    }
    return open_bucket_form("Spectroscopy and Bucket method", t);
}

// The caller's scaling is bound directly to the radio group, without scaling_index and without a
// local copy, so it must already be a position in kScalingChoices.
int edit_pattern_scaling(int dimension_mode, std::span<char> pattern_file, std::int32_t* scaling,
                         std::int32_t* region_scaling, float* reference, std::int32_t* check_calibration,
                         const char* title) {
    if (!scaling || !region_scaling || !reference || !check_calibration) return 0;
    FormTable t;
    t.add({"pattern must have been defined (see Pulldown \"pattern\") ", nullptr, kDialogText});
    t.add({"pattern file ", nullptr, kDialogFileOpen, 50, DialogValue(pattern_file)});
    // In 1D two reference rows are shown, otherwise four, so reference needs two or four floats
    // accordingly.
    add_scaling_with_reference(t, "Scaling         ", scaling, reference, dimension_mode != 1 ? 4 : 2,
                               kReferenceLabels, "ppm", 11, true);
    t.add({"Scale pattern regions ", nullptr, kDialogRadio, 0, region_scaling, kRegionScalingChoices});
    t.add({"", nullptr, kDialogText});
    t.add({"check calibration", nullptr, kDialogCheck, 0, check_calibration});
    return open_bucket_form(title, t);
}

// The knowledge base is an input, so the location fields come with the search choice and the
// confirmation asks for reading. The location is neither loaded from nor saved to a session file
// here; the caller supplies its starting values.
int edit_screening_input(std::span<char> input_file, DataLocation* knowledge_base) {
    if (!knowledge_base) return 0;
    FormTable t;
    form_add_text_lines(t, kScreeningInputLines, 0);
    t.add({"Quessa input  ", nullptr, kDialogFileOpen, 40, DialogValue(input_file)});
    form_add_text_lines(t, kKnowledgeBaseLines, 0);
    form_add_location_fields(t, knowledge_base, 1, "Knowledge base");
    const int result = open_bucket_form("Quessa input", t);
    if (!result) return 0;
    // A result other than 0 means the knowledge base was not accepted; the function then returns
    // 0, as after Cancel, although the dialog itself was confirmed.
    if (io_confirm_overwrite(knowledge_base, 1, nullptr, "VIZOZUR.VEXA_AVKnowledgeBase", "KnowledgeBaseID",
                             "Quessa Knowledge base", "KnowledgeBaseObject", nullptr) != 0)
        return 0;
    return result;
}

// ------------------------------------------------------------ mass-spectra bucket tables

int edit_ms_peaklist_threshold(std::int32_t* display_source, double* intensity_threshold) {
    if (!display_source || !intensity_threshold) return 0;
    FormTable t;
    const int group = t.add_group(2);
    t.bind(t.add({"display sources", nullptr, kDialogRadio, 1, display_source, kDisplaySources}), group);
    t.add({"An intensity threshold is used to generate an", nullptr, kDialogText});
    t.add({"additional VEXA peak list from ascii file", nullptr, kDialogText});
    // Choice 1 is "Analysis.ascii file", the source from which the extra peak list is generated;
    // the xml peak list has no use for the threshold, so its field is disabled there.
    t.enable_only(group, 1);
    t.add({"intensity threshold ", "%", kDialogDouble, 8, intensity_threshold});
    return open_bucket_form(kMsFormTitles[0], t);
}

namespace {

// The data files of the MS bucketing form: file type, file source or the
// search label, and the folder where the search starts.
void add_ms_data_files(FormTable& t, const MsBucketingFields& f) {
    // The start folder decides about the whole section: with an empty span the file type, file
    // source and file list are skipped too, even if their pointers are given.
    if (f.start_folder.empty()) return;
    if (f.data_file_type)
        t.add({f.ms_flag ? "MS data file types" : "LC-MS data file types", nullptr, kDialogList, 20,
               f.data_file_type, f.ms_flag ? kMsFileTypes : kLcmsFileTypes});
    int source = -1;
    if (f.file_source) {
        source = t.add_group(2);
        t.bind(t.add({"LC-MS data files", nullptr, kDialogRadio, 1, f.file_source, kLcmsFileSources}), source);
        // The two sources enable opposite fields: 0 the file list, 1 the start folder. The second
        // condition is meant for the folder row that follows after the if block. Without a file
        // source no condition is set and the folder is always editable.
        t.enable_only(source, 0);
        t.add({"File containing Filelist ", nullptr, kDialogFileOpen, 50, DialogValue(f.file_list)});
        t.enable_only(source, 1);
    } else {
        t.add({f.ms_flag ? "Directories containing MS data are searched"
                         : "Directories containing LC-MS data are searched",
               nullptr, kDialogText, 4});
    }
    t.add({"Directory to start search", nullptr, kDialogFolder, 50, DialogValue(f.start_folder)});
}

// Ranges, scaling, table generation, noise levels and the clean-up boxes.
void add_ms_ranges_and_options(FormTable& t, const MsBucketingFields& f) {
    // The range pointers are used here without a test; ms_bucketing_complete has to accept the
    // fields before this function is called.
    t.add({"start mass  ", "m/z", kDialogFloat, 10, f.start_mass});
    t.add({"end mass    ", "m/z", kDialogFloat, 10, f.end_mass});
    t.add({"delta mass  ", "m/z", kDialogFloat, 10, f.delta_mass});
    if (!f.ms_flag) {
        t.add({"start time  ", "min", kDialogFloat, 10, f.start_time});
        t.add({"end time    ", "min", kDialogFloat, 10, f.end_time});
        t.add({"delta time  ", "min", kDialogFloat, 10, f.delta_time});
    }
    t.add({"scaling", nullptr, kDialogRadio, 0, f.scaling, kScalingChoices});
    if (f.table_generation_offered && f.table_generation) {
        const int generation = t.add_group(2);
        t.bind(t.add({"table generation", nullptr, kDialogRadio, 0, f.table_generation, kTableGeneration}),
               generation);
        // Ties the record that comes next, the noise-level choice, to "perform dynamic Table
        // build-up". A row inserted between the two would take over this condition.
        t.enable_only(generation, 1);
    }
    const int noise = t.add_group(2);
    t.bind(t.add({"noise level", nullptr, kDialogRadio, 0, f.noise_mode, kNoiseLevelChoices}), noise);
    t.enable_only(noise, 0);
    t.add({"min threshold ", "counts", kDialogFloat, 10, f.min_threshold});
    t.add({"max threshold ", "counts", kDialogFloat, 10, f.max_threshold});
    t.add({"", "check calibration", kDialogCheck, 1, f.calibration});
    if (f.spike_removal) {
        // A check box serves as a group with two states, 0 cleared and 1 ticked, so the delta mass
        // can be edited only while spike removal is on.
        const int spikes = t.add_group(2);
        t.bind(t.add({"", "remove spikes", kDialogCheck, 1, f.spike_removal}), spikes);
        t.enable_only(spikes, 1);
        t.add({"spike removal: delta mass", "u", kDialogDouble, 10, f.spike_delta_mass, "0"});
    }
    if (f.isotope_cleanup)
        t.add({"", "clean-up mass list (remove isotope peaks)", kDialogCheck, 1, f.isotope_cleanup});
}

// Lists what the form can't do without. Times count only for LC-MS runs, and the spike delta mass
// only when spike removal is offered; the remaining optional pointers are tested where their rows
// are built.
bool ms_bucketing_complete(const MsBucketingFields& f) {
    const bool times = f.ms_flag || (f.start_time && f.end_time && f.delta_time);
    return f.start_mass && f.end_mass && f.delta_mass && times && f.noise_mode && f.min_threshold &&
           f.max_threshold && f.scaling && f.calibration && f.location && (!f.spike_removal || f.spike_delta_mass);
}

}  // namespace

int edit_ms_bucketing(const MsBucketingFields& f) {
    if (!ms_bucketing_complete(f)) return 0;
    DataLocation* location = f.location;
    // Replaces the caller's location with the remembered one before the fields are added. target
    // is set afterwards so that the form shows a folder field whatever was saved.
    io_location_read(location, kBucketKey);
    location->target = 2;
    // For LC-MS runs the flag is raised when table generation is offered or already switched on:
    // with nothing offered but *table_generation at 1, lcms_flag becomes 1. This happens before
    // the dialog and is kept after Cancel.
    const bool generation_set = f.table_generation_offered || (f.table_generation && *f.table_generation);
    if (!f.ms_flag && generation_set && f.lcms_flag) *f.lcms_flag = 1;

    FormTable t;
    add_ms_data_files(t, f);
    add_ms_ranges_and_options(t, f);
    t.add({"bucket table and parameters will be saved to disk", nullptr, kDialogText});
    form_add_location_fields(t, location, 0, "bucket table folder");
    if (f.info_flag) t.add({"", "edit info file", kDialogCheck, 0, f.info_flag});

    const int result = open_bucket_form("MS Spectra Bucketing", t);
    if (result == 0) return 0;
    // Back in a wizard skips the confirmation, since nothing will be written yet. The wizard test
    // comes first because 3 means Back only there.
    if (!(AppWizardIsOn() && result == 3) &&
        io_confirm_overwrite(location, 0, nullptr, "VIZOZUR.VEXA_BucketTable", "result_id", kBucketFolderTitle,
                             "BucketTable", nullptr) != 0)
        return 0;  // a declined folder is no folder to write into
    // In folder mode the folder is also the current file, so both names must agree before the
    // location is saved under the session key; kFileNameSize bounds the copy.
    str_copy_n(location->file_name, location->folder_name, kFileNameSize);
    io_location_write(location, kBucketKey);
    return result;
}

int edit_lcms_calibration_check(float* mass, float* delta_mass, float* retention_time, float* delta_time,
                                std::int32_t* action, int ms_flag, double largest_delta_time, const char* title) {
    if (!mass || !delta_mass || (!ms_flag && (!retention_time || !delta_time))) return 0;
    // Text form of the upper limit with two decimals, for example 1.5 as "1.50". A limit of 0
    // leaves the buffer empty, and the delta-time field then gets no upper limit. The buffer must
    // live until the dialog has closed.
    char upper[32] = {};
    if (largest_delta_time != 0.0) std::snprintf(upper, sizeof upper, "%.2f", largest_delta_time);
    FormTable t;
    t.add({"reference signal", nullptr, kDialogText});
    t.add({"mass        ", "m/z", kDialogFloat, 10, mass});
    t.add({"delta mass  ", "m/z", kDialogFloat, 10, delta_mass});
    if (!ms_flag) {
        t.add({"ret. time   ", "min", kDialogFloat, 10, retention_time});
        t.add({"delta time  ", "min", kDialogFloat, 10, delta_time, "0.0", upper[0] ? DialogArg(upper) : DialogArg()});
    }
    // The action is optional here, because the form also serves for the normalisation peak, where
    // no check can fail.
    if (action) t.add({"action if calibration check fails", nullptr, kDialogRadio, 0, action, kFailedCheckActions});
    return open_bucket_form(title, t);
}

// Each field is limited to 0 or more, but the order of from and to isn't enforced; the values come
// back as entered.
int edit_lcms_normalization(float* mass_from, float* mass_to, float* time_from, float* time_to, int ms_flag) {
    if (!mass_from || !mass_to || (!ms_flag && (!time_from || !time_to))) return 0;
    FormTable t;
    t.add({"mass from   ", "m/z", kDialogFloat, 10, mass_from, "0"});
    t.add({"mass to     ", "m/z", kDialogFloat, 10, mass_to, "0"});
    if (!ms_flag) {
        t.add({"time from   ", "min", kDialogFloat, 10, time_from, "0"});
        t.add({"time to     ", "min", kDialogFloat, 10, time_to, "0"});
    }
    return open_bucket_form("LCMS normalization region", t);
}

int edit_calibration_check(float* peak_ppm, float* largest_distance, std::int32_t* action) {
    if (!peak_ppm || !largest_distance || !action) return 0;
    FormTable t;
    // The description is passed as the second text, the place other rows use for the unit, so it
    // appears with the field while the label proper stays empty.
    t.add({"", "ppm of calibration peak", kDialogFloat, 10, peak_ppm});
    t.add({"", "epsilon, largest allowed distance", kDialogFloat, 10, largest_distance});
    t.add({"action if calibration check fails", nullptr, kDialogRadio, 0, action, kFailedCheckActions});
    return open_bucket_form("check calibration of 1D NMR spectra", t);
}

// Has the same layout as the calibration page. left_ppm and right_ppm are returned in the order
// typed, without the swap that bucket_parameters_form applies to its borders.
int edit_baseline_check(float* left_ppm, float* right_ppm, std::int32_t* action) {
    if (!left_ppm || !right_ppm || !action) return 0;
    FormTable t;
    t.add({"", "left ppm of baseline area  ", kDialogFloat, 10, left_ppm});
    t.add({"", "right ppm of baseline area ", kDialogFloat, 10, right_ppm});
    t.add({"action if baseline check fails", nullptr, kDialogRadio, 0, action, kFailedCheckActions});
    return open_bucket_form("check baseline of 1D NMR spectra", t);
}
