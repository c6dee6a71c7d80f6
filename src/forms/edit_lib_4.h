#pragma once
// Forms of multidimensional spectra that edit a data set's header, and the
// option forms of the match, verification, measurement and statistics tools.
#include <cstddef>
#include <cstdint>
#include <span>

struct SpectrumHeader;

// "Volume calculation by iterative segmentation": the relative peak bottom
// level (D19) and the maximum integration widths in Hz of w1, w2 (D12, D13),
// w3 for 3D and 4D (D14) and w4 for 4D (D15). Sets the number of levels
// (D20) to 30 before the dialog. 1 confirmed, 0 cancelled.
int edit_segment_integration(SpectrumHeader* header);

// "Calibrate spectra": sweep width, reference point and its ppm of w1, and
// of w2 and w3 where the dimension code has them. On OK the ppm per point
// (of w1 only when it was 0) and the low-edge ppm are recalculated.
// 1 confirmed, 0 cancelled.
int edit_spectrum_calibration(SpectrumHeader* header);

// The planes of a region of a 3D (or 4D: dimension code 8) cube: first and
// last plane along w1, w2, w3 (ranges[0..2], ranges[6..8]) and, for 4D, the
// slices along w4 (ranges[3], ranges[9]); each limited to 1 .. its size.
// ranges holds at least 10 words. Title from the caller.
int ask_plane_ranges(const SpectrumHeader* header, std::int32_t* ranges, const char* title);

// "Calibrate spectra": one ppm field for each value given, labelled by
// position ("ppm/w1 ", then "ppm/w2 ").
int edit_calibration_ppm(float* first_ppm, float* second_ppm);

// =============================================================================
// Match, verification and peak-transfer option forms.
//
// Each returns the dialog's result (1 confirmed, 0 cancelled) unless stated
// otherwise; optional rows appear only when their variable is given. Text
// destinations are bounded by their span; an empty span leaves the row out
// where a row is optional.
// =============================================================================


// "Matching peak lists": peak selection (the fourth choice "select peaks"
// only with extended; otherwise a selection above 2 is set to 0 first),
// the find rule (the missing-peaks field only under the third rule), the
// intensity flag and the allowed shifts (shifts[0]; with dimension 2 also
// shifts[1]).
int edit_peak_match_options(float* shifts, std::int32_t* missing_peaks, int* find_rule, int* intensity_flag,
                            int* peak_selection, int dimension, int extended);

// "Import peaks from a text file" with a file name, else "Import TESSLAN
// masterlist of current spectrum" (no file or format rows): the format
// index, the transfer mode (the shift rows only under 'merge'), one shift
// per axis and, for two axes, the verify box.
int edit_import_peaks(std::span<char> file_name, int* format_index, int* transfer_mode, float* shifts, int axes,
                      int* verify_flag);

// "Transferring assignments:": the w1 and w2 tolerances and three switches.
int edit_assignment_transfer(int* ambiguity_flag, int* partial_names_flag, int* overwrite_flag, float* w1_tolerance,
                             float* w2_tolerance);

// "Select match mode": match code 1 (positional) or 128 (pattern); other
// codes open on the first. The code is stored unless cancelled. The
// dialog's result (inside a wizard also 2 Next and 3 Back).
int select_match_options(int* match_mode);

// "Select match mode": the spectra source (optional), the match method
// (codes 1, 8, 512, 256; others open on the first; stored unless
// cancelled) and, with region_flag, the regions box enabling the pattern
// file. The dialog's result (inside a wizard also 2 Next and 3 Back).
int edit_match_source(int* match_mode, int* spectra_source, int* region_flag, std::span<char> pattern_file);

// "Select match details": projection rows unless no_projection is set, the
// master and other noise modes (the user level only under the third master
// choice) and, with exclusion_mode, the exclusions (the file only under the
// third choice).
int edit_match_projection_noise(int* projection, int* zero_if_empty, int* line_shape, int* master_noise_mode,
                                std::int32_t* user_noise_level, int* other_noise_mode, int* exclusion_mode,
                                std::span<char> exclusion_file, int no_projection);

// "Details for subspectrum match".
int edit_match_usage(int* spectra_use, int* master_noise_mode, int* region_source, int* other_noise_mode,
                     float* reference_percentage, float* maximum_shift, float* minimum_shift,
                     float* reference_position, float* maximum_coupling, float* minimum_line_width);

// "Details used for verification" of the product verification: the
// reference rows and the concentration rows follow the third noise choice;
// the basis row needs basis, the shift rows both shifts.
int edit_verification_options(int* noise_mode, float* reference_percentage, float* reference_position,
                              float* maximum_shift, float* minimum_shift, int* verification_basis,
                              int* concentration_mode, std::int32_t* scaffold_signal, double* multiplicator,
                              int* ms_mode, std::span<char> ms_results_file, std::span<char> ms_list_file);

// "Details used for verification" of the scaffold verification. The
// integral change is a fraction shown in percent (converted back whatever
// the result).
int edit_scaffold_verification(std::span<char> spectra_list_file, std::span<char> result_folder,
                               float* reference_percentage, float* reference_position, float* maximum_shift,
                               float* minimum_shift, float* maximum_integral_change, int* disappear_flag,
                               int* reference_index, const char* const* reference_choices, double* reference_amount,
                               int* minimum_concentration_flag, float* minimum_concentration);

// "Define parameters": edit_noise_area_pattern with the noise-area labels;
// the pattern source code (1, 2, 3 are choices 1..3, others choice 0) is
// stored after OK.
int edit_define_parameters(int dimension, float* noise_area, int* pattern_source_code, std::span<char> pattern_file,
                           int* missing_signal_mode);

// The noise area (labels[1..4]; the w1 borders for dimension 2), the
// pattern source with its file (the file only under the fourth choice) and
// the handling of missing signals.
int edit_noise_area_pattern(const char* const* labels, const char* const* source_choices,
                            const char* const* missing_choices, const char* title, int dimension, float* noise_area,
                            int* pattern_source, std::span<char> pattern_file, int* missing_signal_mode);

// "Set parameters for the topology match".
int edit_topology_match(float* diagonal_shift, std::int32_t* noise_level);

// "Set parameters for the LC NMR".
int edit_lc_nmr_strips(std::int32_t* first_row, std::int32_t* last_row, std::int32_t* rows_per_strip,
                       std::int32_t* minimum_strip_shift);

// "Define input for matching shift predictions".
int ask_shift_prediction_file(std::span<char> prediction_file, std::span<char> exclusion_file);

// =============================================================================
// Statistics and bucket-table forms.
// =============================================================================

// Bucket-table data types.
inline constexpr int kBucketDataNmr = 64;
inline constexpr int kBucketDataLcms = 0x100000;

// "Tune signal search": the bucket width as a line, the additional radius
// and, when given, the data-matching box.
int edit_bucket_signal_search(double bucket_width, double* search_radius, int* apply_matching);

// "Select buckets": the selection mode (0 from the list, 1 maximum
// correlation: the boxes disabled) and one box per name of either list.
// 0 without a dialog when the table cannot be made.
int edit_bucket_selection(int* table1_flags, int* table2_flags, const char* const* table1_names,
                          const char* const* table2_names, int* selection_mode);

// "Selection of covariance calculation details": second table type (0
// bucket table, 1 text file with its rows), correlation type (0..2) and
// the name comparison.
int edit_second_table(int* table_type, std::span<char> text_file, std::int32_t* title_rows,
                      std::int32_t* title_columns, std::int32_t* columns_to_use, int* correlation_type,
                      int* compare_names, std::span<char> name_prefix);

// "Selection of covariance calculation details": 0 covariance, 1 correlation.
int ask_correlation_type(int* correlation_type);

// "search for discriminating variables".
int edit_discriminating_variables(double* threshold, double* percentage, int* save_flag,
                                  std::span<char> result_file);

// "Search  loading on display": ppm fields for 1D NMR tables (0 without a
// dialog for more dimensions), m/z fields for LC-MS tables, buttons only
// for any other type.
int edit_loading_search(int data_type, int hint_flag, int dimension, double* loading, double* epsilon);

// "Automated NMR-NMR/NMR-MS covariance analysis".
int edit_vuvod_covariance(int* search_mode, std::span<char> profiling_result_file, int* nmr_ms_flag,
                          double* nmr_ms_noise, double* nmr_nmr_noise, std::span<char> result_file,
                          int* ionisation_mode);

// "Substitute string": at most 57 of the null-ended strings as lines, then
// the find and replace texts.
int edit_substitute_string(const char* const* strings, std::span<char> find, std::span<char> replace);

// =============================================================================
// Measurement, quantification and covariance forms.
// =============================================================================

// "Searching for common peaks in different data sets :".
int edit_common_peak_tolerance(float* w2_variation, float* w1_variation);

// "Details for peak shift calculation": unit 0 Hz, 1 ppm (the weighting
// factors only in ppm) and the search radii.
int edit_peak_shift_calculation(int* unit, double* hetero_factor, double* proton_factor, double* w1_radius,
                                double* w2_radius);

// "peak shift details of peak tracing": one direction (0 any, 1 up/down,
// 2 left/right) per peak. 0 without a dialog when the table cannot be made.
int edit_peak_tracing(const char* const* peak_texts, int* directions, int count);

// The two borders of a region in ppm, under the caller's title.
int ask_region_borders(double* left_border, double* right_border, const char* title);

// "Indirect covariance calculation with 2D spectra"; the four switches
// appear only when given.
int edit_covariance(int* covariance_kind, int* result_processing, int* mean_centering, int* equalize,
                    int* t1_noise, int* line_shape_analysis, int* save_flag, std::span<char> output_folder);

// "Calculate absolute concentrations".
int edit_absolute_concentration(int* calculate_flag, double* reference_mw, double* reference_weight,
                                std::int32_t* reference_protons, double* compound_mw, double* sample_weight,
                                std::int32_t* compound_protons);

// "Caclulate concentration": protons (at least 1) and the factor.
int edit_concentration(std::int32_t* protons, double* factor);

// Underground removal under the caller's title; without apply_flag the
// rows are always enabled.
int edit_underground_removal(int* apply_flag, double* left_border, double* right_border, double* filter_width,
                             double* noise_left, double* noise_right, const char* title);
// True when both noise borders lie inside the filter region (ppm, left
// above right); the offset correction only holds for such a noise area.
bool underground_noise_inside(double left_border, double right_border, double noise_left, double noise_right);
inline constexpr const char kUndergroundNoiseOutside[] = "noise area must be inside the specified filter region";

// "HSQC match settings".
int edit_hsqc_match(int* store_flag, float* w1_radius, float* w2_radius);

// =============================================================================
// Statistics forms.
// =============================================================================

// Column scaling codes.
inline constexpr int kScalingNone = 0;
inline constexpr int kScalingUnitVariance = 1;
inline constexpr int kScalingPareto = 2;

// "Set display options for statistic plot". Sets *flag to 1 first; the
// skip box follows words_to_skip (unchecked: 0 after the dialog); the
// short-names flag follows the info mode whatever the result.
int edit_pca_plot_details(int* grid, int* axis_mode, int* info_mode, int* flag, int* show_exclusions,
                          int* extended_display, int* prepared_spectrum, int* short_names,
                          std::int32_t* title_row, std::int32_t* words_to_skip, int* cursor_labels,
                          int* point_colour, int* bucket_zoom, int* bucket_scale, std::int32_t* symbol_radius,
                          int* solid_balls);

// "Cross-validation parameters".
int edit_cross_validation(int* mode);

// "specify PCA model plot": pc_pairs holds 5 flags, of which
// min(pc_count / 2, 5) are shown.
int edit_pca_plot_kind(int pc_count, int* pc_pairs, int* other_pc_flag, std::span<char> other_pc_text,
                       int* influence, int* hotelling, int* explained_variance, int* scores, int* loadings_2d,
                       int* window_mode, int* loadings_1d_flag, std::span<char> loadings_1d_text);

// "Set parameter for PCA calculation": the report on the bucket table
// (left out for 0 spectra) and the number of components or the minimum
// explained variance.
int show_bucket_table_info(int* count_mode, std::int32_t* pc_count, double* minimum_variance, int scaling,
                           int largest_pc_count, int spectra, int columns_by_buckets, int columns_used);

// "Set parameter for PLS calculation".
int show_bucket_table_info_2(std::int32_t* pls_count, int largest, int spectra, int columns, int y_columns,
                             int y_columns_ignored);

// "specify PLS model plot".
struct PlsPlotChoice {
    int* flag;
    std::span<char> components;
};
int edit_pls_plot(PlsPlotChoice t_scores, PlsPlotChoice t_u_scores, PlsPlotChoice u_scores,
                  PlsPlotChoice x_loadings, PlsPlotChoice y, int* dmodx, int* dmody, int* r2x, int* r2y);

// "Details of PCA calculation": the scaling code, small-variance
// suppression with its level (a fraction shown in percent, converted back
// whatever the result) and, when given, the default confidence level.
int edit_bucket_scaling(int* scaling, int* suppress, double* minimum_variance, double* confidence);

// "Store data to disk".
int edit_row_export(std::span<char> output_path, int* data_points, int* row_selection, std::int32_t* row_number,
                    double* row_unit, int* calculation);

// Export of loadings or scores: first, second, "both", "all selected PCs"
// (not with no_selection) and "all possible PCs"; an export choice beyond
// the list is set to 0 first.
int edit_loadings_export(int* export_choice, std::span<char> file_name, const char* first_choice,
                         const char* second_choice, int* sort_flag, int* bucket_position_flag,
                         int* spectra_names_flag, int no_selection, const char* title);

// The search of masses (LC-MS data kind) or ppm values in a loadings plot.
int edit_loading_mass_search(std::span<char> list_file, int* save_flag, std::span<char> result_file, int data_kind);

// =============================================================================
// Statistics tables, groups and grid forms.
// =============================================================================

// Group-ID display: 0 do not show, 1 show with colours, 2 with symbols.
struct GroupIdDisplay {
    int classify_ids;
    int critical_ids;
    int initial_ids;
    int user_ids;
};

// "Set group ID display"; the critical and classify groups only with their
// flags; a showing classify choice disables the other groups.
int edit_group_id_display(GroupIdDisplay* display, int show_critical, int show_classify);

// "Edit y table": m columns of n values; the value of spectrum r (1..n) in
// column c (1..m) is y[(c-1)(n+1)+r]. 0 without a dialog when the table
// cannot be made.
int edit_y_table(const char* const* names, double* y, int n, int m);

// "Create new y table".
int edit_y_table_info(std::int32_t* variables, std::span<char> version_name);

// "Workspace name" on "Workspace <number>"; an empty answer becomes that
// again.
int ask_workspace_name(std::span<char> name, int number);
int edit_workspace_name(std::span<char> name, const char* title);

// The weights grid (row-major, line r column c at r*m+c) under the title
// and an optional header. 0 without a dialog when the table cannot be made.
int edit_weights_table(const char* const* names, double* weights, int n, int m, const char* title,
                       const char* header);

// "Exclude buckets from list": 256 names, first values and (dimension 2)
// second values.
inline constexpr int kExcludeBucketRows = 256;
inline constexpr std::size_t kExcludeBucketNameSize = 32;
int edit_exclude_buckets(std::span<char[kExcludeBucketNameSize]> names, double* second_values,
                         double* first_values, int dimension, const char* second_header, const char* first_header);

// "Select initial group ID": a new group (largest + 1) or one of 0 ..
// largest. 0 without a dialog when the choices cannot be made.
int select_initial_group_id(int* group_id, int largest_id);

// "Select initial group ID" of the bucket pattern export.
int edit_initial_group_patterns(int* display_flag, std::span<char> pattern_name, std::span<char> pattern_file);

// "Name correspondence".
int edit_sample_alignment(int* flag, std::span<char> search_string);

// "Edit weights of samples and standard (e.g. TSP) contained in the
// samples". 0 without a dialog when the table cannot be made.
int edit_sample_weights(const char* const* names, double* sample_weights, double* standard_weights, int n);

// =============================================================================
// Pattern forms (src/forms/edit_lib_4_patterns.cpp).
//
// Each returns the dialog's result (1 confirmed, 0 cancelled). Pattern and
// item names hold at most 47 characters: a longer text is cut.
// =============================================================================
struct Pattern;
struct PatternItem;

// "Selection of patterns": 0 load patterns from disk, 1 define a new
// pattern, 2 do not continue.
int ask_available_options(int* choice);

// "Split Pattern Box": by number of regions (split_mode 0: the counts) or by
// size (1: the sizes, the end-bucket warning and treatment). count and size
// are those of w2 in 2D and of the only axis in 1D.
int edit_bucket_split(int dimension, int* split_mode, std::int32_t* w1_count, std::int32_t* count, float* size,
                      float* w1_size, int* end_treatment);

// "Pattern from peaklist": the box sizes in Hz (w1 only for dimension 2).
int edit_pattern_from_peaklist(float* w2_box_size, float* w1_box_size, int dimension);

// "Pattern verification": the calculation method (may be null), where the
// structure is found (may be null) with the molecule file, the pattern file
// (an empty span leaves it out), the noise region and factor, the coupling
// of w1 (may be null: then w2), and the exclusions. Method 0 (predict only)
// disables everything it does not need. hidden_1 and hidden_2 are not shown
// (kept in per cent while the dialog runs). After the dialog, confirmed or
// not, left >= right and bottom >= top.
int edit_calculation_method(int* method, float* noise_left, float* noise_right, float* noise_bottom,
                            float* noise_top, float* noise_factor, double* hidden_1, double* hidden_2,
                            double* w1_coupling, double* w2_coupling, int* structure_location,
                            std::span<char> molecule_file, std::span<char> pattern_file, int* exclusion_mode,
                            std::span<char> exclusion_file);

// "single pattern box": box (bottom, top, left, right; bottom and top only
// for dimension above 1) and the item name, in columns.
int edit_single_pattern_box(std::span<float, 4> box, std::span<char> name, int dimension);

// The next default pattern name of the run: "pattern_1", "pattern_2", ...
// (GUI thread only).
void pattern_default_name(std::span<char> name);

// The pattern's name and, with show_count, its number of areas (0 .. 2048);
// title null: "Pattern description". A pattern never leaves without a name:
// an empty one gets the next default name before and after the dialog.
int edit_pattern_description(Pattern* pattern, int show_count, const char* title, int dimension);
// The same fields under title, without default names.
int edit_pattern_name_count(Pattern* pattern, int show_count, const char* title, int dimension);

// "Pattern from VUVOD spectra": the name (an empty one gets a default
// name), the intensity threshold (a fraction of the highest peak, shown in
// per cent), the expansion in ppm and the merge box (each may be null).
int edit_auto_pattern(std::span<char> name, double* threshold, int* merge, float* expansion);

// "Resonance positions and names of pattern items": one row per item (w1
// bottom and top unless dimension is 1, w2 left and right, name), numbered
// from offset + 1 in the first column. edit_pattern_items runs it on the
// pattern's items.
int edit_pattern_items(Pattern* pattern, int dimension);
int edit_pattern_item_table(std::span<PatternItem> items, int offset, int count, const char* header,
                            int dimension);

// "modify spectra": one box per name (null-ended) and, when given, the new
// expno.
int edit_modify_spectra(const char* const* names, int* flags, std::int32_t* new_expno);

// One radio group of choices under label. ask_metabolites_add_replace and
// ask_patterns_add_replace: add (0) or replace (1) what is loaded.
int ask_add_or_replace(int* choice, const char* const* choices, const char* label, const char* title);
int ask_metabolites_add_replace(int* choice);
int ask_patterns_add_replace(int* choice);

// =============================================================================
// Screening, preparation, chemistry and simulation forms
// (src/forms/edit_lib_4_screening.cpp).
//
// Each returns the dialog's result (1 confirmed, 0 cancelled) unless stated
// otherwise. Text destinations are bounded by their span; an empty span
// leaves an optional row out.
// =============================================================================

// One screening experiment: its use box, noise factor and significance
// level (a fraction, shown in per cent while the dialog runs).
struct ScreeningExperiment {
    int* use = nullptr;
    double* noise_factor = nullptr;
    double* significance = nullptr;
};

// "Quessa spectra": the experiments 1D, STD, LOGSY and CPMG in this order,
// each box enabling its two values. Sets reset_flag to 0 first.
int edit_screening_experiments(int* reset_flag, const ScreeningExperiment& one_d,
                               const ScreeningExperiment& saturation, const ScreeningExperiment& logsy,
                               const ScreeningExperiment& cpmg);

// "Quessa result parameter": what goes into the result file and its name.
int edit_screening_result_file(int* qualitative, int* quantitative, int* binders, std::span<char> result_file);

// "Select the objects for screening": 0 data sets, 1 spectra-base data sets,
// 2 patterns; loaded from and saved to "screening_type" (also after
// Cancel). 1 confirmed, 0 cancelled.
int select_screening_objects(int* object_kind);

// One box per text (the text as its note), as given; empty title. 0 when the
// table cannot be made.
int ask_check_boxes(const char* const* texts, int* flags, int count);

// One number 0 .. maximum under label; title from the caller.
int ask_long_limited(const char* label, const char* title, std::int32_t* value, int maximum);

// "Prepare spectra": how compound names are made (0 data-set name, 1
// spectrum short name, each shown with its example cut to fit, 2 edited, 3
// read from file_name; another mode opens on 0), the experiment type and
// where molfiles are imported from.
int edit_store_naming(int* naming_mode, std::span<char> experiment_type, std::span<char> file_name,
                      int* molfile_import, const char* short_name_example, const char* dataset_name_example);

// "batch preparation": one name per label. 0 when the table cannot be made.
int edit_batch_preparation(const char* const* labels, const std::span<char>* names, int count);

// "Search compound by mass": the ionisation, the accuracy in ppm and, when
// given, the elements and the removal box.
int edit_mass_search(int* ionisation, double* mass_accuracy, std::span<char> elements, int* remove_unusual);

// "edit sum formula".
int edit_sum_formula(std::span<char> formula);

// "search molecule options": the mass range (at least 1 g/mol) and the sum
// formula, each under its box.
int edit_molecule_search_options(int* mass_flag, double* mass_from, double* mass_to, int* formula_flag,
                                 std::span<char> formula);

// The 1H simulation of a structure: where the structure is (may be null)
// with the molecule file, the reference spectrum and PROC dir (empty spans
// leave them out), the solvent (opens on the first table entry found in
// the text, "D2O" when none is; afterwards, confirmed or not, the entry
// chosen), the pH (only for "D2O") and the line width. Title from the
// caller.
int edit_1h_simulation(std::span<char> reference_spectrum, std::span<char> solvent, double* ph,
                       double* line_width, std::span<char> procno_folder, int* structure_location,
                       std::span<char> molecule_file, const char* title);

// Forms that no command opens.

// "General structure verification".
int edit_structure_verification(int* molfile_location, int* predictions, int* match, std::span<char> molfile,
                                std::span<char> predictions_file);
// "export vuvod from SQL database": the name at index goes into chosen_name
// only after a confirmation (empty for an index outside the list).
int edit_vuvod_sql_export(std::span<char> chosen_name, std::span<char> export_folder, const char* const* names,
                          int* index, int* register_flag);
// "Set connections": five connect texts of 128 characters one after the
// other in connects (0 when it holds fewer), the test data folder and the
// protocol file.
inline constexpr std::size_t kConnectTextSize = 128;
inline constexpr int kConnectTexts = 5;
int edit_connections(std::span<char> connects, std::span<char> test_data_folder, std::span<char> protocol_file);
// "Simulate 1H spectra from molfiles": the info folder (when given) and the
// simulation box enabling the rest.
int edit_1h_simulation_from_molfiles(std::span<char> info_folder, int* simulate, std::span<char> reference_spectrum,
                                     double* ph, double* line_width);

// =============================================================================
// Multidimensional peak picking and the automatic plotting of 3D planes.
// =============================================================================

struct CubeRegion;

// "Picking local peaks above a threshold": the threshold (the header's
// picking threshold D8; 10000000 unless bit 17 of its status_bits says it
// was set), the exclusion box (unchecked on every opening; exclude_flag
// becomes 'y' or 'n' after OK), the picking mode (all, positive, negative)
// and, for a 3D header (dimension code 4), the three half diagonal gaps.
// 1 confirmed, 0 cancelled.
int edit_peak_picking_mode(SpectrumHeader* header, int* mode, std::int32_t* gap_w1w2, std::int32_t* gap_w1w3,
                           std::int32_t* gap_w2w3, char* exclude_flag);

// "Select 2D planes for automatic plotting : ": the region of interest as
// a line, a box for the w1w2, w1w3 and w2w3 planes (their counts from the
// region's limits 2, 1, 0), the type of plot and which planes.
int ask_plot_3d_planes(const CubeRegion* region, std::span<std::int32_t, 3> plot_flags, int* plot_type,
                       int* which_planes);

// =============================================================================
// Pattern verification, 3D objects and pattern display forms.
// =============================================================================

struct combichem_parameter;
struct Object3D;
struct PatternDisplayOptions;
class FormTable;

// "Set parameters for pattern integration / verification": the files written
// to the result directory, the directory, plot files, overwrite, the noise
// area and factor, verification mode and threshold and the input file.
// Clears positive_only before the dialog.
int edit_fragment_result_output(combichem_parameter* parameters);

// Appends labels[0] as a label and labels[1..4] as float fields (width 8,
// "ppm") on left, right, bottom and top. Returns the records appended (5).
int form_add_region_borders(FormTable& table, const char* const* labels, float* left, float* right, float* bottom,
                            float* top);

// "check/change spectral patterns": plot path, the overwrite box (checked
// unless the plot open mode is "a"; "w" or "a" after OK), plot files and the
// input file. 1 after OK, 0 after Cancel.
int ask_plot_path(combichem_parameter* parameters);

// "Calculation of 3D objects": the plane, smooth and axis switches ('y' when
// checked, 'n' otherwise, after OK) and the three axis names. 1 after OK, 0
// after Cancel (nothing changes).
int edit_3d_objects(Object3D* object);

// "pattern display options": edit_pattern_display with the pattern display
// labels and the panel names shown.
int ask_pattern_display_options(PatternDisplayOptions* options);

// The pattern display switches, auto resize and the pattern panel (shown,
// the names box unless hide_panel_names, and its items across and down,
// at least 1 each afterwards); the panel rows are enabled only while the
// panel is shown. labels holds the fourteen texts in screen order.
int edit_pattern_display(const char* const* labels, const char* title, PatternDisplayOptions* options,
                         int hide_panel_names);
