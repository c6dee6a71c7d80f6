#pragma once
// Forms of the profiling tool: the pages of the profiling run wizard, the
// display names of the classifier locations, and the knowledge-base and
// setup forms (compound wizard, reference spectra, rule base, weights).
//
// Wizard pages take a page mode (1 first page, 2 middle page, 3 last page)
// and return 0 Cancel, 1 OK or Finish, 2 Next, 3 Back, or 6 when the page
// does not apply (the caller goes on in the direction it came from).
#include <cstddef>
#include <cstdint>
#include <span>

struct DataLocation;
struct ProfilingState;
class FormTable;

// Runs the table as one wizard page: the capacity check under form_name,
// the page marks of page_mode around the dialog. The dialog result.
int form_run_wizard_page(const char* title, FormTable& table, int capacity, const char* form_name, int page_mode);

// --- profiling run wizard -------------------------------------------------------

// The 1D spectra of the run through the general data selection: the names
// into the state's name block and list, their count and the spectrometer
// frequency of the first. 2, or 0 when nothing is chosen or memory is short
// ("Not enough memory to continue").
int mv_page_spectra(ProfilingState* state, int page_mode);
// "Knowledge Base": the knowledge-base file (the location becomes a disk file).
int mv_page_description(ProfilingState* state, int page_mode);
// "Identification of pure compounds": identification on or off, the spectra
// bases, the kinds of data used, the LC-MS delta mass and ionisation. 6
// (with a message) when identification is wanted and no spectra base is
// selected.
int mv_page_identification(ProfilingState* state, int page_mode);
// "Details for spectra matching": the 1D match method; for peak lists also
// the peak-match options (remembered under "match.peaks"), whose result is
// the page's.
int mv_page_match_mode(ProfilingState* state, int page_mode);
// "Noise level estimation": noise handling, user levels and noise areas of
// the kinds of data used.
int mv_page_noise(ProfilingState* state, int page_mode);
// "Quantification of pure compounds".
int mv_page_quantification(ProfilingState* state, int page_mode);
// The underground filter (6 while 1D quantification is off); Next is refused
// while the noise region lies outside the filter region.
int mv_page_underground(ProfilingState* state, int page_mode);
// "T1 values: get acquistion time" (6 while 1D quantification is off).
int mv_page_t1(ProfilingState* state, int page_mode);
// "Generate Result Display and Report"; sets show-result-panel to 1.
int mv_page_report(ProfilingState* state, int page_mode);

// The display name of a classifier location: a disk location (kind 0) shows
// its folder name, a database location (kind 1) "<entry> (version: <second
// key>)"; *kind follows the location. Other kinds change nothing.
void location_display_label(std::span<char> name, int* kind, const DataLocation* location);
// location_display_label for the NMR and the MS classifier of the state.
void mv_classifier_labels_update(ProfilingState* state);

// --- knowledge base and profiling setup -------------------------------------------

// "Create knowledge base": how far the regions found in spectra-base spectra
// are widened in w2 and, with two_d, in w1 (ppm).
int edit_compound_regions(float* w2_expansion, float* w1_expansion, int two_d);

// Where the knowledge base is loaded from (load 1) or saved to: the location
// remembered under "knowledge_base_io" ("quessa_knowledge_base_io" for the
// screening tool), shown in a form when show_form is set, confirmed with
// io_confirm_overwrite and stored again. 1 when it may be used, 0 after
// Cancel or a refusal.
int select_knowledge_base_location(DataLocation* location, int load, int show_form, int screening);

inline constexpr int kKbFormRegions = 10;
inline constexpr int kKbArtificialLines = 16;
inline constexpr std::size_t kKbShapeSize = 16;
inline constexpr std::size_t kKbCouplingTextSize = 32;
inline constexpr std::size_t kKbRegionLabelSize = 80;

// The values of one compound that the compound wizard edits; every
// per-region pointer addresses kKbFormRegions entries.
struct KbCompoundForm {
    std::span<char> name;
    std::span<char> sbase_name;  // the compound's name in the spectra base
    std::span<char> comment;
    std::span<char> html_page;
    std::int32_t* type = nullptr;  // 0 reference, 1 normal compound; null: no type row
    double* mass = nullptr;        // g/mol
    double* x1 = nullptr;          // 1H left and right borders (ppm)
    double* x2 = nullptr;
    double* y1 = nullptr;  // 13C bottom and top borders (ppm)
    double* y2 = nullptr;
    double* t1 = nullptr;  // s
    std::int32_t* protons = nullptr;
    std::int32_t* carbons = nullptr;
    char (*shapes)[kKbShapeSize] = nullptr;            // shape codes
    char (*couplings)[kKbCouplingTextSize] = nullptr;  // null: no couplings column
    char (*region_names)[kKbRegionLabelSize] = nullptr;
    std::int32_t* identify = nullptr;
    std::int32_t* quantify = nullptr;
    std::int32_t* keep_ratios = nullptr;
    std::int32_t* line_counts = nullptr;  // artificial lines per region
    double (*intensities)[kKbArtificialLines] = nullptr;
    double (*distances)[kKbArtificialLines - 1] = nullptr;  // Hz between neighbouring lines
    double* intensity_tolerance = nullptr;                   // fraction
    std::int32_t* use_intensity_tolerance = nullptr;
    double* coupling_tolerance = nullptr;  // Hz
};

// The compound wizard ("Edit compound"): the compound page, the resonance
// regions, the lines of each artificial signal and the multiplet tolerances
// (when a region has a multiplet shape). The location's file name is copied
// into kb_file after the compound page. 1 finished, 0 cancelled.
int edit_metabolite_items(const KbCompoundForm& compound, DataLocation* location, std::span<char> kb_file,
                          const char* title);

// The pages of the compound wizard (results as the run wizard's pages).
// The compound page confirms the knowledge-base location after a nonzero
// result (0 when refused); the resonance page leaves each shape text as the
// code chosen; the artificial-signal page edits the lines as intensity
// ratios to the weakest line.
int kb_page_compound(const KbCompoundForm& compound, DataLocation* location, const char* title, int page_mode);
int kb_page_resonances(const KbCompoundForm& compound, int page_mode);
int kb_page_artificial_signal(std::int32_t* line_count, double* intensities, double* distances, const char* title,
                              int page_mode);
int kb_page_tolerances(double* intensity_tolerance, std::int32_t* use_intensity_tolerance,
                       double* coupling_tolerance, int page_mode);

// "Select VUVOD with reference spectra": the spectra base (registered, or a
// disk or database list with a database session) and the experiment type.
// Confirmed: the chosen name in vuvod_text and the selection saved. The
// dialog result.
int edit_reference_compound(std::span<char> vuvod_text, int* vuvod_source, std::span<char> experiment_type);

// "Analytical Vantor Rulebase": experiment numbers and types, debug switches
// and the reference signal of line-shape fits of the state's rule base.
int edit_profiling_expnos(ProfilingState* rule_base);

// "Weights": one sample and reference weight for all samples.
int edit_global_weights(double* sample_weight, double* reference_weight);

// "compare files": significance in per cent on screen (a fraction here).
int edit_compare_files(double* significance, std::span<char> result_file, int* use_reference, int* integration_mode,
                       double* noise_factor);
// "use peaks": the box and the peak-list file it enables.
int edit_peak_file_use(int* use_peaks, std::span<char> peak_file);
// "create test fit spectrum": lines read from a file or random lines in the
// ranges given, into the spectrum file.
int edit_test_fit_spectrum(std::span<char> spectrum_file, std::span<char> input_file, int* read_lines,
                           std::int32_t* peak_count, double* shift_from, double* shift_to, double* intensity_min,
                           double* intensity_max, double* fwhh_min, double* fwhh_max, double* lorentz_gauss_min,
                           double* lorentz_gauss_max);
