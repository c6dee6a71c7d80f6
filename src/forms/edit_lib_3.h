#pragma once
// Editing small text files, the plot parameters of a print and the number
// of processors that worker threads leave free.
#include <cstdint>
#include <span>

#include "data/dump_lib.h"
#include "platform/win_types.h"

class FormTable;
struct PlotParams;

// Creates a missing file (and its folders) holding the single line
// "! Enter any text into any number of lines", then opens it in the text
// editor owned by the top-level window, titled with title (" " when null).
// 1 after the editor was closed, -2 when its window could not be opened.
int edit_text_file(const char* path, const char* title);

// "Edit plot parameters" of the print command: asks for the printer and
// opens its document first (0 when that is cancelled, before any field);
// font type, size (cm) and line width (mm), the page size and offsets in
// centimetres of the printer and, with show_title, the title. After OK
// the font flags follow the type, the page values are stored in device
// units, the record is written to file_name and 1 is returned; 0 after
// Cancel (the printer document stays open for the caller to end).
int edit_plot_title(PlotParams* params, const char* file_name, int show_title);

// "Processor usage": the number of processors (at least 0) left free.
int edit_processor_usage(std::int32_t* free_processors);

// ===================================================================== plot parameters and contour levels
// The plot forms ask for the printer and open its document first (0 when
// that is cancelled, before any field) and show the page in whole
// centimetres of the printer; after OK the page is stored in device units.
// A plot-parameter file that cannot be written is reported ("Can't open or
// create this file.") and gives 0. Pens are kPlotPenCount entries.

struct ContourLevels;
struct ContourColours;
struct DialogRecord;

// "Edit levels and pens": levels 1..30 and their pens 1..30 (0..8) in four
// columns. 1 at once when either array is missing; else the dialog's result.
int edit_levels_and_pens(const char* title, ContourLevels* levels, std::int32_t* pens);

// "Edit plot parameters" of the result plots: units (the codes 0, 4, 8;
// written back whatever the result, another code as 0), partial plots, the
// switches, the page and the title. After OK the plot code word keeps 2 and
// becomes 3 otherwise, the orientation stays 'l' or becomes 'p', the second
// dimension takes the first one's partial plots, axis and projection; then
// edit_levels_and_pens and the file (written also without levels and pens).
int edit_plot_parameters(PlotParams* params, ContourLevels* levels, std::int32_t* pens, const char* file_name);

// "Edit plot parameters" of the automatic plane plots: the axis drawing
// (inside or outside), page, title and font. Sets the plane-plot switches
// (ppm units, axes, no grid, projections or parameters, one partial plot,
// smooth contours, second code word 4) before the dialog, kept after
// Cancel. Without levels the dialog's result and no file; else
// edit_levels_and_pens and the file.
int edit_plot_axis(PlotParams* params, ContourLevels* levels, std::int32_t* pens, const char* file_name);

// The contour-level editor of a 2D display, titled with the data set's name:
// the levels (a count outside 1..31 is edited as 17, word 0 untouched; 17..31
// in two columns of count / 2 rows, smaller counts in one column), the
// smooth flag ('y' / 'n') and the buttons "Multiply by", "Add", "Positive
// ramp" and "Ramp" that rewrite the level fields with the factor beside
// them. The factors are remembered for the run and saved under
// "contour_factors" after OK. 1 confirmed (levels and flag stored), 0
// cancelled, -1 when the dialog cannot be created. colours is not used.
int edit_contour_levels(const char* name, ContourLevels* levels, ContourColours* colours, char* smooth_flag);
int contour_levels_dialog(const char* name, ContourLevels* levels, ContourColours* colours, char* smooth_flag);

// The actions of the four factor buttons (button, dialog, unused data).
void contour_multiply_cb(plat::Window button, DialogRecord* dialog, void* data);
void contour_add_cb(plat::Window button, DialogRecord* dialog, void* data);
void contour_positive_ramp_cb(plat::Window button, DialogRecord* dialog, void* data);
void contour_ramp_cb(plat::Window button, DialogRecord* dialog, void* data);

// ===================================================================== data locations
// Where bucket tables, models, results and statistics plots are read from
// and written to: the location fields any form can hold, the model and
// bucket-table selectors and the result and plot locations. Each selector
// remembers its location in a per-user session file (io_location_read /
// io_location_write) and confirms it with io_confirm_overwrite.

// Appends the fields of a disk location at the table's running index: with
// search_allowed the "search" radio group on location->search, then the name
// field (label, or "named folder    " / "named file      ", padded to at
// least 16 characters; width 60; a folder field on the folder name for
// target 2, else an input-file field with search or an output-file field
// without, on the file name), then with search "start search in " padded to
// the label's length on the search start. Choice 0 enables the name and
// disables the search start, choice 1 the reverse. Sets the location's kind
// to 0 (disk). The labels live in the table's store, so any label length
// and any number of location sets in one table work. Returns the number of
// records appended (3, or 1 without search; 0 without a location).
int form_add_location_fields(FormTable& table, DataLocation* location, int search_allowed, const char* label);

// The defaults of a bucket-table location: kind 0, file "bucket.txt", entry
// name "buckets", cache file "bucket.txt", folder "bucket_output", entry key
// 1, confirmed 0.
void bucket_location_defaults(DataLocation* location);

// The shared form of the model and bucket-table selectors: the location
// fields (search when for_input, label "name of folder"), entry key cleared,
// the dialog under title, then io_confirm_overwrite(location, for_input,
// file_name, table, key_column, title, type_name, search). On a refusal
// "Requested action:\n<title>\nFile was not found\n<file_name>" (the parts
// given) goes to msg_info and 0 is returned; otherwise the dialog's result.
int select_data_location(DataLocation* location, const char* file_name, const char* title, int for_input,
                         const char* table, const char* key_column, const char* type_name,
                         LocationSearchFunction search);

// Selectors on select_data_location, each in folder mode under its session
// file ("model_IO", "pls_model_IO", "bucket_IO"), saved after success. A
// name (beginning with '/') makes the current file the folder followed
// directly by the name, cut to the field. 0 after Cancel or a refusal.
int select_pca_model_output(DataLocation* location);
int select_pls_model_output(DataLocation* location);
int select_bucket_table_output(DataLocation* location, const char* name);
int select_pca_model_source(DataLocation* location, LocationSearchFunction search);
int select_pls_model_source(DataLocation* location, LocationSearchFunction search);
int select_bucket_table_source(DataLocation* location, const char* name, LocationSearchFunction search);

// "select output directory for bucket table": the folder of "bucket_IO",
// with the bucket selection (a value outside 0..2 becomes 0), the half gap
// (enabled only under the two triangle choices) and the info-file box when
// their pointers are given. Outside a wizard Cancel returns 0; Finish, OK
// and Next confirm the folder (0 when refused), make it the current file
// and save "bucket_IO"; Back returns 3 untouched. The dialog's result.
int select_bucket_table_location(DataLocation* location, std::int32_t* selection_mode, std::int32_t* half_gap,
                                 std::int32_t* info_flag);

// Confirms a bucket-table folder for output ("edit bucket folder"); once
// confirmed it is also the current file and is saved under "bucket_IO".
// 1, or 0 when the folder was refused.
int bucket_folder_confirm_output(DataLocation* location);

// "Save modified table" (title when null): the bucket-table folder with, when
// Y tables are offered, the Y-table choice (a mode above 1 becomes 1). A name
// makes the current file the folder followed by the name, whatever the
// result. The result of select_bucket_output_folder.
int select_modified_table_output(DataLocation* location, std::int32_t* y_table_mode, int offer_y_tables,
                                 const char* title, const char* name);
// The folder field "bucket table folder" and, with radio_value, a radio group
// of choices; after OK the folder is confirmed for output ("edit bucket
// folder"); 0 when refused or cancelled, else the dialog's result.
int select_bucket_output_folder(DataLocation* location, std::int32_t* radio_value, const char* const* choices,
                                const char* title);

// Loading (load 1) or saving (load 0) a classification or PLS prediction
// result file, remembered under "classify_res_io" / "prediction_res_io".
// 1 after a confirmed location (then saved), 0 otherwise.
int select_classify_result_location(DataLocation* location, int load);
int select_prediction_result_location(DataLocation* location, int load);

// The folder of a statistics plot ("pointvo_folder", "statistics_save" when
// none is saved); the location is saved after the confirmation whether or
// not it succeeded. 1 or 0.
int select_statistic_plot_location(DataLocation* location, int load, const char* title,
                                   LocationSearchFunction search);

// "Recalculate": the bucket-table folder (with search) and the available
// calculations; the location is neither loaded nor saved. The dialog's
// result, 0 after Cancel, -1 when the folder is refused.
int edit_bucket_recalculation(std::int32_t* calculation, DataLocation* location, LocationSearchFunction search);

// ===================================================================== bucketing
// Parameters of the bucketing commands, the export of a bucket table and the
// input of the ligand screening; the bucket-table creation forms of mass
// spectra and the calibration and baseline checks of 1D NMR spectra. Each
// returns the dialog's result (inside a wizard also 2 Next and 3 Back).

// The NMR bucketing parameters: borders (bottom and top in 2D), bucket width
// and height (not above 0 opens as 0.05), the integration mode, scaling
// (0..3; another value opens on "scale to total intensity  "), exclusions
// with their file, the reference region (four floats: left, right, bottom,
// top) and in 1D the optional calibration and baseline boxes. After OK the
// borders are put in descending order. dimension_mode 1 is 1D; in 2D an
// integration mode above 3 opens as 0.
int edit_bucket_parameters(int dimension_mode, float* left, float* right, float* bottom, float* top, float* width,
                           float* height, std::int32_t* integration_mode, std::int32_t* exclusion_mode,
                           std::span<char> exclusion_file, std::int32_t* scaling, float* reference,
                           std::int32_t* check_calibration, std::int32_t* check_baseline, int hide_sizes,
                           int hide_integration, const char* title);

// The labels of bucket_parameters_form: four borders, two sizes and four
// reference-region rows (null entries take the NMR texts).
struct BucketFormLabels {
    const char* borders[4] = {};
    const char* sizes[2] = {};
    const char* reference[4] = {};
};

// The form behind edit_bucket_parameters with its integration choices and
// labels given (labels null: the NMR texts).
int bucket_parameters_form(int dimension_mode, float* left, float* right, float* bottom, float* top, float* width,
                           float* height, std::int32_t* integration_mode, std::int32_t* exclusion_mode,
                           std::span<char> exclusion_file, std::int32_t* scaling, float* reference,
                           std::int32_t* check_calibration, std::int32_t* check_baseline, int hide_sizes,
                           int hide_integration, const char* title, const char* const* integration_choices,
                           const BucketFormLabels* labels);

// "Parameters for bucketing of HPLC data" (times in minutes): the search
// start (when given), borders, width, scaling with a two-float reference
// region, exclusions and the bucket-table folder of "bucket_IO". In a wizard
// Finish and Next confirm and save the folder (0 when refused); outside,
// Cancel returns 0 and OK confirms and saves.
int edit_chromatogram_search(std::span<char> search_start, float* left, float* right, float* width,
                             std::int32_t* scaling, float* reference, std::int32_t* exclusion_mode,
                             std::span<char> exclusion_file, DataLocation* location, int hide_width);

// "Define parameters for bucket export": the output file, the format (2 a
// spectrum per row, 3 per column), the delimiter character (' ', ',', tab,
// '#', '%') and the zero-column box.
int edit_table_export(std::span<char> output_file, std::int32_t* output_format, char* delimiter,
                      std::int32_t* eliminate_zero_columns);

// "Spectroscopy and Bucket method": the spectroscopy (above 3 becomes 3) and
// the method groups given, each enabled only under its own spectroscopy.
int edit_bucket_method(std::int32_t* spectroscopy, std::int32_t* method_1d, std::int32_t* method_lcms,
                       std::int32_t* method_hplc);

// Variable-size bucketing by spectral pattern: pattern file, scaling (the
// list index as it is), reference region (four floats), region scaling and
// the calibration box.
int edit_pattern_scaling(int dimension_mode, std::span<char> pattern_file, std::int32_t* scaling,
                         std::int32_t* region_scaling, float* reference, std::int32_t* check_calibration,
                         const char* title);

// "Quessa input": the input file list and the knowledge-base location (with
// search), confirmed for input after OK; 0 when it cannot be used.
int edit_screening_input(std::span<char> input_file, DataLocation* knowledge_base);

// "Select LC-MS files used for display": the display source and the
// intensity threshold (disabled under the first source).
int edit_ms_peaklist_threshold(std::int32_t* display_source, double* intensity_threshold);

// "MS Spectra Bucketing", the first page of the MS bucketing command. Optional
// values are null (texts: empty spans); ms_flag chooses MS peak lists (1) or
// LC-MS runs (0); table_generation_offered shows the table-generation choice.
// The bucket-table folder comes from and, once confirmed, goes to
// "bucket_IO" (also as the file name). Cancel and a refused folder return 0.
struct MsBucketingFields {
    std::int32_t* data_file_type = nullptr;
    std::int32_t* file_source = nullptr;
    std::span<char> file_list;
    std::span<char> start_folder;
    float* start_mass = nullptr;
    float* end_mass = nullptr;
    float* delta_mass = nullptr;
    float* start_time = nullptr;
    float* end_time = nullptr;
    float* delta_time = nullptr;
    std::int32_t* noise_mode = nullptr;
    float* min_threshold = nullptr;
    float* max_threshold = nullptr;
    std::int32_t* scaling = nullptr;
    int table_generation_offered = 0;
    std::int32_t* table_generation = nullptr;
    std::int32_t* lcms_flag = nullptr;
    std::int32_t* calibration = nullptr;
    std::int32_t* spike_removal = nullptr;
    double* spike_delta_mass = nullptr;
    std::int32_t* isotope_cleanup = nullptr;
    DataLocation* location = nullptr;
    int ms_flag = 0;
    std::int32_t* info_flag = nullptr;
};
int edit_ms_bucketing(const MsBucketingFields& fields);

// The reference signal of the calibration check or the normalisation peak:
// mass and delta mass, with ms_flag 0 the retention time and its delta
// (at most largest_delta_time, no upper limit when 0), and the action on a
// failed check when given.
int edit_lcms_calibration_check(float* mass, float* delta_mass, float* retention_time, float* delta_time,
                                std::int32_t* action, int ms_flag, double largest_delta_time, const char* title);

// "LCMS normalization region": masses and, with ms_flag 0, times (at least 0).
int edit_lcms_normalization(float* mass_from, float* mass_to, float* time_from, float* time_to, int ms_flag);

// "check calibration of 1D NMR spectra" and "check baseline of 1D NMR
// spectra", wizard pages of the NMR bucketing commands.
int edit_calibration_check(float* peak_ppm, float* largest_distance, std::int32_t* action);
int edit_baseline_check(float* left_ppm, float* right_ppm, std::int32_t* action);

// ===================================================================== projects and imports
// (src/forms/edit_lib_3_projects.cpp) Data projects, the data source of a
// spectrum selection, attribute tables and the import of keys and HMDB
// information. Each returns the dialog's result (1 confirmed, 0 cancelled)
// unless stated otherwise.

struct ProjectSelection;
struct SbaseNameList;

// "Select a project folder name": the folder of a new project.
int ask_project_folder(std::span<char> folder);

// Lists the registered projects into list and the record (names and
// count) and appends one check box per project on its flag, labelled with
// the names padded to the longest plus 2. The number of projects (0: none,
// nothing appended).
int project_rows_add(ProjectSelection* selection, FormTable& table, SbaseNameList& list);

// The registered projects to work on with the key and title options asked
// for: "Select data from projects" with keys_request, else "Select
// project". -1 with "There are no registered projects!" when none is
// registered.
int select_project_data(ProjectSelection* selection, int keys_request, int title_request, int case_request);

// Data-source bits of select_data_source, in the order they are offered.
inline constexpr int kDataSourceTree = 0x1;
inline constexpr int kDataSourceVuvod = 0x2;
inline constexpr int kDataSourceVuvodCompound = 0x4;
inline constexpr int kDataSourceFlowProtocol = 0x8;
inline constexpr int kDataSourceFlow = 0x10;
inline constexpr int kDataSourceZanthe = 0x400;
inline constexpr int kDataSourceProcessFile = 0x40;
inline constexpr int kDataSourceMemory = 0x20;
inline constexpr int kDataSourceServer = 0x100;
inline constexpr int kDataSourcePatterns = 0x80;
inline constexpr int kDataSourcePrevious = 0x1000;
inline constexpr int kDataSourceProject = 0x8000;

// "Data sources" among the sources of mask, opening on preferred (the first
// offered when it is not). The bit chosen after a confirmation, 0 after
// Cancel. title null: "Select data source"; header may be null.
int select_data_source(int mask, const char* title, const char* header, int preferred);

// "Load and select attributes of spectra": the explanation of the purpose
// (1 keys, 2 groups, else colours), the table file, the formats of its
// entries and title section and, when given, the reset-colours and view
// boxes.
int select_attribute_table(std::span<char> file, int* entry_format, int* title_format, int* reset_colours,
                           int* view_flag, int purpose);

// One box per column name that holds a letter (the others keep their
// flags). Title from the caller. 0 when the table cannot be made.
int edit_import_keys_table(const char* const* column_names, int* flags, int count, const char* title);

// "Import HMDB information into spectra base": options 0 .. 33 become 1
// (every field is imported), 34 the alternative-names box, 35 the
// compound-info-file mode (0 add, 1 replace); the HMDB file.
inline constexpr int kHmdbImportOptions = 36;
int edit_hmdb_import_names(std::span<int, kHmdbImportOptions> options, std::span<char> hmdb_file);

// "Import user keys from HMDB information": one box per key (pathway,
// cellular location, tissue, biofluid, disorders) and the HMDB file.
inline constexpr int kHmdbImportKeys = 5;
int edit_hmdb_import_keys(std::span<int, kHmdbImportKeys> key_flags, std::span<char> hmdb_file);

// "Match file names": what the first column of the table holds (0 compound
// name, 1 full path, 2 data-set name, 3 expno as part of the name).
int edit_key_table_matching(int* first_column);

// --- reference search, automated pattern definition, fragment checks, pattern
// files and multiple integration ---------------------------------------------------
// (src/forms/edit_lib_3_patterns.cpp)

// "Searching reference spectra": the Zanthe input file, the overlap
// analysis file and the overwrite box.
int edit_reference_search_files(std::span<char> input_file, std::span<char> overlap_file, int* overwrite);

// "Parameters used for automated pattern definition" of 1D spectra: the
// peak epsilon (0 .. 100 ppm), the minimum aromatic and aliphatic box sizes
// (0 .. 10000 ppm) and the noise region.
int edit_pattern_definition_1d(float* epsilon, float* aromatic_box, float* aliphatic_box, float* noise_left,
                               float* noise_right);
// The same for 2D spectra: epsilons and box sizes per axis, noise region
// left, right, bottom, top.
int edit_pattern_definition_2d(float* epsilon_w1, float* epsilon_w2, float* aromatic_w1, float* aromatic_w2,
                               float* aliphatic_w1, float* aliphatic_w2, float* noise_left, float* noise_right,
                               float* noise_bottom, float* noise_top);

inline constexpr int kFragmentExclusions = 12;
// "Prepare Zanthe input": fragment names, member counts, three exclusion
// areas of four doubles (left, right, bottom, top; in 1D only left and
// right are shown) and the output file.
int edit_fragment_input(std::span<char> names, std::span<char> member_counts, std::span<char> output_file,
                        double* exclusions, int two_dimensional);

// The pattern-file prompt: the file (a save chooser when writing, else an
// open chooser), "if file already exists" (0 overwrite, 1 append) when
// exists_mode is given, and the selection over selection_choices when
// selection is given. label_pair: the file label and the selection label.
int edit_pattern_file(std::span<char> file, int* selection, int* exists_mode, const char* const* selection_choices,
                      const char* const* label_pair, const char* title, int writing);
// "Open file containing patterns": all (0) or selected (1) patterns.
int ask_open_patterns_file(std::span<char> file, int* selection);
// "Save patterns to file": all (0) or selected (1) patterns, and the mode
// for an existing file when exists_mode is given.
int ask_save_patterns_file(std::span<char> file, int* selection, int* exists_mode);

// "auto correct patterns": input, chemistry description and result files.
int edit_fragment_check_options(std::span<char> input_file, std::span<char> result_file, int* overwrite,
                                std::span<char> chemistry_file);
// "overlap analysis of pattern areas".
int edit_fragment_overlap_check(std::span<char> input_file, std::span<char> result_file, int* overwrite);
// "check integral ratios of pattern areas": the allowed relative factor is
// at least 1.
int edit_fragment_integral_check(std::span<char> input_file, std::span<char> result_file, int* overwrite,
                                 double* factor);
// "update pattern file".
int ask_update_pattern_file(std::span<char> file);

// "general settings for multiple integration": 0 sum all points, 1 line
// shape analysis; the normalisation box and the result folder.
int edit_multi_integration(int* mode, int* normalise, std::span<char> result_folder);
// "individual settings for multiple integration": with line_shape 0 the
// dialog has no rows. Otherwise the noise box enables the noise area (left,
// right; bottom and top for dimension 2) and the factor (at least 0.001);
// the line-shape threshold is always editable.
int edit_multi_integration_noise(int dimension, int* use_noise, float* noise_area, float* noise_factor,
                                 int line_shape, float* threshold);
// "reload multi integration result": the result folder.
int ask_multi_integration_result(std::span<char> result_folder);
// "details of result interpretation": the bounds in per cent (at least 0).
int edit_result_interpretation(double* upper_bound, double* lower_bound);
