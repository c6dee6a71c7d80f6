// Line-shape, deconvolution and maximum-entropy forms.
#include <cstdint>
#include <span>

#include "forms/edit_lib_1.h"
#include "forms/edit_lib_2.h"
#include "forms/form_table.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"

namespace {

// Builds and opens the dialogs for line-shape fitting, maximum-entropy runs, deconvolution,
// J-resolved data and 1D peak picking. The edit and ask functions answer 0 when a required pointer
// is missing, before a dialog appears. Otherwise they fill a local FormTable row by row and return
// the result of open_maxent_form. The rows point straight at the caller's variables, so no state
// is kept here between calls. Build order matters: a group is created first, a radio or check row
// is bound to it, and enable conditions are stated just before the row they govern.
const char* const kFitShapes[] = {"lorentzian                       ", "gaussian                         ",
                                  "fixed gaussian/lorenztian        ", "variable gaussian/lorenztian     ", nullptr};
// Indices 0 and 1 agree with the first two entries of kFitShapes, so a stored pure shape means the
// same in the 1D and 2D forms.
const char* const kFitShapes2d[] = {"lorentzian                       ", "gaussian                         ", nullptr};
const char* const kFitAlgorithms[] = {"slow, full correlated paramaters ", "fast, partial correlation        ",
                                      nullptr};
const char* const kSymmetrizationModes[] = {"keep left half of peak", "keep right half of peak ", nullptr};
// The position in this list is the value stored in method. edit_deconvolution lines up a six-entry
// enable array and a group of six with this order, so adding or moving a method means changing all
// three together.
const char* const kDeconvolutionMethods[] = {"Marquardt          ", "FFT  + Marquardt   ", "LP   + Marquardt   ",
                                             "JRES + Marquardt   ", "MAXENT ",             "MAXENT + Marquardt ",
                                             nullptr};
const char* const kExclusionChoices[] = {"no exclusions", "edit exclusions", "load exclusions from file", nullptr};
const char* const kMaxentShapes[] = {"lorentz", "gauss", nullptr};
const char* const kMaxentThresholds[] = {"noise factor", "theshold", nullptr};
const char* const kMaxentSpeeds[] = {"very slow", "slow", "normal", "fast", "very fast", nullptr};
const char* const kMaxentBackgrounds[] = {"high", "normal", "low", "no", nullptr};
const char* const kProjectionModes[] = {"copy and interpolate experimental data   ",
                                        "copy experimental peaks, fit shape       ",
                                        "use experimental peak position, simulate ", nullptr};
const char* const kNoiseHandling[] = {"automated noise level estimation", "use current display level", nullptr};
// The four positions are the values 0..3 that edit_advanced_peak_picking_1d accepts. Its range
// test, group size and per-algorithm enable array depend on this count and order.
const char* const kPickingAlgorithms[] = {"FFT ", "LP  ", "2nd derivative", "MAXENT", nullptr};
const char* const kPickingShapes[] = {"Lorentz             ", "Gauss               ", "mixed Lorentz/Gauss ",
                                      nullptr};
const char* const kWindowFunctions[] = {"none",    "sine",    "Bartlett", "Blackman", "Blackman-Harris",
                                        "Hamming", "Hanning", "Parzen",   nullptr};

// One string per dialog line, closed by nullptr, so the text can grow or shrink without a change
// to the call that adds it. The other help blocks below follow the same layout.
const char* const kSpeedLines[] = {"A fast iteration allows more changes for each iteration step but",
                                   "the calculation can become unstable. When running multiple trials,",
                                   "individual reliability may be less important than speed. ",
                                   "The \"normal\" speed setting if chosen to favour reliable operation.", nullptr};
const char* const kNoiseLines[] = {"The statistical noise level should be automatically determined ",
                                   "by MAXENT for the given lineshape. It must be set only if an ",
                                   "exact comparison of line shapes is needed. If the noise level ",
                                   "is too high the calculation will fail.", nullptr};
const char* const kBackgroundLines[] = {"Background signals (broad signals, e.g. protein signals) can ",
                                        "cause numerical difficulty. If the program fails to converge ",
                                        "try to use a higher background", nullptr};
const char* const kPrecisionLines[] = {"High precision is needed only if you want to fine-tune the",
                                       "line shape. Increased precision leads to some increase in ",
                                       "running time.", nullptr};
const char* const kReconstructionLines[] = {"The reconstruction is the resulting peak list. It is the optimum",
                                            "result from the MAXENT calculation.", nullptr};
const char* const kMockDataLines[] = {"The \"mock data\" are the final MAXENT result and are the convolution",
                                      "of the reconstruction with the line shape. When the applied line ",
                                      "shape accurately fits the peaks in the spectrum, the \"mock data\"",
                                      "will be identical with the spectrum apart from the noise.", nullptr};

// Choice indices that the enable arrays name.
constexpr int kThresholdByNoiseFactor = 0;
// Together with the index above, this must follow the order of kMaxentThresholds; swapping the two
// entries there would enable the wrong input row.
constexpr int kThresholdByValue = 1;
// Position of the file choice in kExclusionChoices; the file name row depends on it.
constexpr int kExcludeFromFile = 2;
// Also the fallback when the caller passes an algorithm outside the list.
constexpr int kPickingFft = 0;
// Position of the mixed shape in kPickingShapes, the one choice for which a Lorentz/Gauss fraction
// has a meaning.
constexpr int kPickingMixedShape = 2;

// The table stays owned by the calling form, whose local variable outlives this call, so the rows
// remain valid while the dialog uses them. The dialog's result is passed on unchanged.
int open_maxent_form(const char* title, FormTable& t) { return AppDialogOpen(ToplevelGet(), title, nullptr, t.finish()); }

// The line-shape block of the maximum-entropy parameters: widths, fraction
// or shape list, the threshold group and the negative-peaks box.
void add_maxent_shape_rows(FormTable& t, int dimension, float* w1_width, float* w2_width, int* line_shape,
                           float* lorentz_fraction, int* threshold_mode, float* noise_factor,
                           std::int32_t* threshold, int* negative_peaks) {
    t.add({"Set line shape properties", "", kDialogText});
    // A 1D spectrum has a single frequency axis, so the w1 width is asked for from two dimensions
    // upward; w1_width may be null otherwise.
    if (dimension > 1) t.add({"linewidth w1 ", "Hz", kDialogFloat, 10, w1_width, "0"});
    t.add({"linewidth w2 ", "Hz", kDialogFloat, 10, w2_width, "0"});
    // Below two dimensions the shape is given as a fraction from 0 to 1, where 1 is pure Lorentz.
    // From two dimensions up the user picks one of the pure shapes instead, so just one of
    // lorentz_fraction and line_shape ends up in the form.
    if (dimension < 2)
        t.add({"lorentz frac.", "(1= 100% Lorentz)", kDialogFloat, 10, lorentz_fraction, "0", "1"});
    else
        t.add({"lineshape    ", "", kDialogList, 15, line_shape, kMaxentShapes});
    // A null threshold_mode drops the whole threshold group. noise_factor and threshold are used
    // only inside it, so they matter only when a mode is supplied.
    if (threshold_mode) {
        const int group = t.add_group(2);
        t.bind(t.add({"peak picking theshold", "", kDialogRadio, 0, threshold_mode, kMaxentThresholds}), group);
        // Each of the two inputs below is tied to its own radio choice: mode 0 enables the noise
        // factor, mode 1 the absolute threshold.
        t.enable_only(group, kThresholdByNoiseFactor);
        t.add({"noise factor ", "(e.g. 3.5)", kDialogFloat, 10, noise_factor, "0"});
        t.enable_only(group, kThresholdByValue);
        t.add({"threshold    ", "", kDialogInt, 10, threshold, "0"});
    }
    t.add({"", " use negative peaks", kDialogCheck, 0, negative_peaks});
}

}  // namespace

// The shape and the line width are mandatory. The remaining pointers are optional, and a null one
// leaves out its row, so one function serves callers with different fitting options.
int edit_line_shape_defaults(int* line_shape, double* fraction, double* line_width, int* apply_constraints,
                             int* algorithm, double* relevant_half_width) {
    if (!line_shape || !line_width) return 0;
    FormTable t;
    // The group size has to equal the number of shapes in kFitShapes, and per_shape below needs
    // one entry for each of them.
    const int shapes = t.add_group(4);
    t.bind(t.add({"line shape", nullptr, kDialogRadio, 1, line_shape, kFitShapes}), shapes);
    t.add({"default line width          ", "Hz", kDialogDouble, 5, line_width, "0"});
    if (fraction) {
        // Only the mixed shapes use the fraction.
        const int per_shape[] = {-1, -1, 1, 1};
        // Choices 0 and 1 map to -1 and disable the fraction row, choices 2 and 3 map to 1 and
        // enable it. The condition is stated before the row is added because it governs the row
        // that follows.
        t.enable(shapes, per_shape);
        t.add({"default fraction/lorentzian ", "0..1", kDialogDouble, 5, fraction, "0", "1.0"});
    }
    if (apply_constraints) t.add({"Apply contraints ", "", kDialogCheck, 0, apply_constraints});
    if (algorithm) t.add({"type of algorithm", "", kDialogRadio, 40, algorithm, kFitAlgorithms});
    if (relevant_half_width) t.add({"Relevant half GWIDTH  ", "", kDialogDouble, 10, relevant_half_width});
    return open_maxent_form("Selection of fit functions", t);
}

// Unlike the 1D form, no pointer is optional here. widths must have room for two values, w1 at
// index 0 and w2 at index 1.
int edit_line_shape_defaults_2d(int* line_shape, double* widths, int* algorithm) {
    if (!line_shape || !widths || !algorithm) return 0;
    FormTable t;
    t.add({"line shape", nullptr, kDialogRadio, 1, line_shape, kFitShapes2d});
    t.add({"default line width/w1       ", "Hz", kDialogDouble, 5, &widths[0], "0"});
    t.add({"default line width/w2       ", "Hz", kDialogDouble, 5, &widths[1], "0"});
    t.add({"type of algorithm", "", kDialogRadio, 40, algorithm, kFitAlgorithms});
    return open_maxent_form("Selection of fit functions", t);
}

int ask_symmetrization_mode(int* mode) {
    if (!mode) return 0;
    FormTable t;
    t.add({"symmetrization mode", nullptr, kDialogRadio, 1, mode, kSymmetrizationModes});
    return open_maxent_form("Selection of symmetrization mode", t);
}

// Which pointers are required depends on the dimension: w1_width above one dimension,
// lorentz_fraction otherwise. threshold_mode may be null, which removes the threshold rows; the
// pointers not tied to a dimension or to the threshold are needed in either case.
int edit_line_shape_properties(int dimension, float* w1_width, float* w2_width, int* auto_noise,
                               double* noise_level, int* speed, int* negative_peaks, std::int32_t* max_iterations,
                               int* line_shape, int* background, int* high_precision, float* lorentz_fraction,
                               int* threshold_mode, float* noise_factor, std::int32_t* threshold) {
    if (!w2_width || !auto_noise || !noise_level || !speed || !negative_peaks || !max_iterations || !line_shape ||
        !background || !high_precision || (dimension > 1 ? !w1_width : !lorentz_fraction))
        return 0;
    // A 1D run always uses the mixed shape with the fraction of the form.
    if (dimension == 1) *line_shape = 2;
    FormTable t;
    add_maxent_shape_rows(t, dimension, w1_width, w2_width, line_shape, lorentz_fraction, threshold_mode,
                          noise_factor, threshold, negative_peaks);
    t.add({nullptr, nullptr, kDialogSeparator});
    t.add({"Set MAXENT iteration properties", "", kDialogText});
    // The lower bound of 1 keeps a run from being set up with no iteration at all.
    t.add({"iterations  ", "Max number of iterations", kDialogInt, 10, max_iterations, "1"});
    form_add_text_lines(t, kSpeedLines, 0);
    t.add({"speed       ", "", kDialogList, 15, speed, kMaxentSpeeds});
    form_add_text_lines(t, kNoiseLines, 0);
    const int automatic = t.add_group(2);
    t.bind(t.add({"", "auto calculate noise level", kDialogCheck, 0, auto_noise}), automatic);
    // Choice 0 is the unticked state, so the manual noise level can be edited only while automatic
    // calculation is off. With the box ticked the typed value has no say.
    t.enable_only(automatic, 0);
    t.add({"noise level ", "", kDialogDouble, 10, noise_level, "0"});
    form_add_text_lines(t, kBackgroundLines, 0);
    t.add({"background  ", "", kDialogList, 15, background, kMaxentBackgrounds});
    form_add_text_lines(t, kPrecisionLines, 0);
    t.add({"", "high precision", kDialogCheck, 0, high_precision});
    return open_maxent_form("MAXENT parameter", t);
}

// The exclusion file name is edited in the caller's buffer, so an empty span is refused even if
// the user would never choose a file.
int edit_deconvolution(int* method, int* exclusion_mode, std::span<char> exclusion_file) {
    if (!method || !exclusion_mode || exclusion_file.empty()) return 0;
    FormTable t;
    const int methods = t.add_group(6);
    t.bind(t.add({"Deconvolute by", nullptr, kDialogRadio, 1, method, kDeconvolutionMethods}), methods);
    // Every method but the plain fit can leave regions out.
    const int with_exclusions[] = {-1, 1, 1, 1, 1, 1};
    // Method 0, plain Marquardt, maps to -1 and disables the exclusion choice; methods 1 to 5
    // enable it.
    t.enable(methods, with_exclusions);
    const int exclusions = t.add_group(3);
    t.bind(t.add({"Exclusions", nullptr, kDialogRadio, 0, exclusion_mode, kExclusionChoices}), exclusions);
    // The condition is stated a second time because the earlier one went to the exclusion row. The
    // file row therefore depends on both groups: with method 5 and exclusion mode 2 it is live,
    // while method 0 or exclusion mode 1 disables it.
    t.enable(methods, with_exclusions);
    t.enable_only(exclusions, kExcludeFromFile);
    t.add({"Exclusion file ", nullptr, kDialogFileOpen, 20, DialogValue(exclusion_file)});
    return open_maxent_form("Deconvolution", t);
}

int edit_jres_peaklist(double* cluster_distance, double* max_coupling) {
    if (!cluster_distance || !max_coupling) return 0;
    FormTable t;
    t.add({"cluster peaks ", "Hz", kDialogDouble, 5, cluster_distance, "0"});
    t.add({" max coupling ", "Hz", kDialogDouble, 5, max_coupling, "0"});
    return open_maxent_form("JRes spectrum peaklist", t);
}

// The reconstruction and the mock data are two independent pairs of a check box and a procno.
// Either, both or neither can be chosen, but the caller has to supply all four variables.
int edit_maxent_store(int* store_reconstruction, std::int32_t* reconstruction_procno, int* store_mock_data,
                      std::int32_t* mock_data_procno) {
    if (!store_reconstruction || !reconstruction_procno || !store_mock_data || !mock_data_procno) return 0;
    FormTable t;
    form_add_text_lines(t, kReconstructionLines, 0);
    const int reconstruction = t.add_group(2);
    t.bind(t.add({"", " store reconstruction", kDialogCheck, 0, store_reconstruction}), reconstruction);
    // For a check box, choice 1 is the ticked state; the procno matters only when the data are to
    // be stored.
    t.enable_only(reconstruction, 1);
    t.add({"procno for reconstruction data", "", kDialogInt, 10, reconstruction_procno, "0"});
    form_add_text_lines(t, kMockDataLines, 0);
    const int mock = t.add_group(2);
    t.bind(t.add({"", " store mock data", kDialogCheck, 0, store_mock_data}), mock);
    t.enable_only(mock, 1);
    t.add({"procno for mock data          ", "", kDialogInt, 10, mock_data_procno, "0"});
    return open_maxent_form("store MAXENT result spectra", t);
}

// line_width is the one value needed in every case. points, procno, projection_mode and noise_mode
// are optional rows, and molfile must be a non-empty buffer only when verify is given.
int edit_jres_projection(std::int32_t* points, std::int32_t* procno, int* projection_mode, double* line_width,
                         int* verify, std::span<char> molfile, int* noise_mode) {
    if (!line_width || (verify && molfile.empty())) return 0;
    FormTable t;
    if (points) t.add({"Number of point of projected data ", "", kDialogInt, 10, points, "0"});
    if (procno) t.add({"procno for projected data         ", "", kDialogInt, 10, procno, "0"});
    if (projection_mode) {
        const int modes = t.add_group(3);
        t.bind(t.add({"Jres projection modes", nullptr, kDialogRadio, 1, projection_mode, kProjectionModes}),
               modes);
        // Copying the experimental data needs no line width.
        const int with_width[] = {-1, 1, 1};
        // Mode 0 disables the width row added next, modes 1 and 2 enable it. If projection_mode is
        // null no condition is set, and the width can be edited freely.
        t.enable(modes, with_width);
    }
    t.add({"average line widh  ", "Hz", kDialogDouble, 10, line_width});
    if (noise_mode) t.add({"noise handling", "", kDialogRadio, 10, noise_mode, kNoiseHandling});
    if (verify) {
        const int box = t.add_group(2);
        t.bind(t.add({"", " verify with mol file ", kDialogCheck, 0, verify}), box);
        // The file name is reachable only while the verification box is ticked.
        t.enable_only(box, 1);
        t.add({"name of molfile", "", kDialogFileOpen, 40, DialogValue(molfile)});
    }
    return open_maxent_form("Define details for J-resolved projection", t);
}

// Works in two variants selected by half_width_from. If it is given, the form asks for a range and
// needs half_width_to and steps as well; if it is null, a single half_width is required instead.
// An empty protocol span and null window_function or show_results drop their rows.
int edit_advanced_peak_picking_1d(int* algorithm, int* line_shape, double* fraction, double* half_width,
                                  int* exclude, double* half_width_from, double* half_width_to,
                                  std::int32_t* steps, std::span<char> protocol, int* window_function,
                                  int* show_results) {
    if (!algorithm || !line_shape || !fraction || !exclude || (half_width_from ? !half_width_to || !steps
                                                                               : !half_width))
        return 0;
    // An out-of-range start value would match none of the four radio choices, so it is replaced
    // before the row is bound: 7 or -1 becomes 0, FFT. The caller's variable keeps that
    // replacement even if the dialog is cancelled.
    if (*algorithm < 0 || *algorithm > 3) *algorithm = kPickingFft;
    FormTable t;
    const int algorithms = t.add_group(4);
    t.bind(t.add({"Algorithm", nullptr, kDialogRadio, 1, algorithm, kPickingAlgorithms}), algorithms);
    const int shapes = t.add_group(3);
    // This belongs to the line-shape row added next, not to the group just created: a shape can be
    // chosen only with FFT.
    t.enable_only(algorithms, kPickingFft);
    t.bind(t.add({"Lineshape", nullptr, kDialogRadio, 1, line_shape, kPickingShapes}), shapes);
    if (half_width_from) {
        t.enable_only(algorithms, kPickingFft);
        t.add({"Half line width from     ", nullptr, kDialogDouble, 10, half_width_from, "0"});
        t.enable_only(algorithms, kPickingFft);
        t.add({"Half line width to       ", nullptr, kDialogDouble, 10, half_width_to, "0"});
        t.add({"Number of steps          ", nullptr, kDialogInt, 10, steps, "1"});
    } else {
        t.enable_only(algorithms, kPickingFft);
        t.add({"Half line width          ", nullptr, kDialogDouble, 10, half_width, "0"});
    }
    t.enable_only(algorithms, kPickingFft);
    // Adds a second condition to the fraction row. It needs algorithm 0 and shape 2, so LP with
    // the mixed shape leaves it disabled, as does FFT with a pure Gauss shape.
    t.enable_only(shapes, kPickingMixedShape);
    t.add({"lorentz / gauss fraction ", "[0..1]", kDialogDouble, 10, fraction, "0", "1"});
    t.add({"exclude areas (solvent)  ", "", kDialogCheck, 0, exclude});
    if (!protocol.empty()) t.add({"protocol ", "", kDialogFileSave, 30, DialogValue(protocol)});
    if (window_function) {
        // The window applies to the transform methods only.
        const int transform_methods[] = {1, 1, -1, -1};
        t.enable(algorithms, transform_methods);
        t.add({"Window function", "", kDialogRadio, 0, window_function, kWindowFunctions});
    }
    if (show_results) t.add({"Show result spectra      ", "", kDialogCheck, 10, show_results});
    return open_maxent_form("Advanced 1D peak picking", t);
}
