#pragma once
// Viewer display forms: fonts and background, projection type, input
// handling, zoom coupling, labels, molecule files, the preference folder,
// menus, colour groups, scaling, layout and display switches; and the
// display forms of new-object geometry, exact zoom, mouse sensitivity,
// panels, metafile names, colours, contour-edit mode and 3D planes.
//
// Each returns 1 when confirmed and 0 when cancelled (nothing changes then)
// unless stated otherwise. Text destinations are bounded by their span.
#include <cstdint>
#include <span>

// "Set fonts & colors": the font class (0 small, 1 medium, 2 large; the
// group is left out when font_index is null) and the background mode (0
// dark, 2 grey, 3 white; any other mode opens on dark). On OK the mode is
// stored as 0, 2 or 3; on Cancel nothing changes. 1 confirmed, 0 cancelled.
int edit_font_and_background(int* font_index, int* background_mode);

// "Selection of the projection type": 0 positive, 1 negative, 2 absolute.
int ask_projection_type(int* type);

// --- one-group forms ------------------------------------------------------------

// "Definition of input handling": 0 new window, 1 replace all objects of
// the window, 2 add to the window, 3 replace the last object, 4 replace all.
int edit_input_options(int* index);
// "Display-Correlation of objects": 0 active window only, 1 all windows.
// The companion (scale correlation) flag is set to 0 before the dialog,
// whatever the answer.
int ask_zoom_commands(int* index, int* companion);
// "Select atom names for display": 0 none .. 4 mixed numbers/names.
int ask_select_labels(int* index);
// "Fill panel with data": 0 flow, 1 data tree, 2 file list.
int ask_panel_data_source(int* index);

// "Find plane containing named peak": the peak name (text field) and the
// plane code (0 w1w2 / "12", 1 "13", 2 "23"; any other code opens on the
// first). The code is stored only after OK.
int ask_find_plane_by_peak(std::span<char> peak_name, int* plane_code);

// "Selection of coordinate input type": the molecule type code (1 protein,
// 2 dna/rna, 8 MOL, 16 SDF; any other value is taken as the index) and,
// when file_name is not empty, the coordinate file. The code is stored
// only after OK.
int ask_molecule_file(int* type_code, std::span<char> file_name);

// The preferred output folder: the store box enables the folder and the
// expand mode (0 automatically, 1 confirm). Title from the caller.
int edit_preference_folder(int* store, std::span<char> folder, int* expand_mode, const char* title);

inline constexpr int kMenuEntryCount = 12;
// "setup menu": entries[0..3] the display modes of the four menu groups,
// entries[4] that of the extra group (a negative mode hides the row; 0 not
// shown, 1 pull down, 2 icons), entries[5..11] the switches of the seven
// pull-down menus, shown for the set bits 2, 4, .., 128 of pull_down_bits.
int edit_menu_options(int* entries, const char* extra_label, int pull_down_bits);

// "Define groups by id for color setting": one group number (0 .. 12) per
// spectrum, the names padded to line the fields up (names shorter than 190
// characters). 0 without a dialog when the table cannot be made.
int edit_color_groups(const char* const* names, std::int32_t* group_ids, int n);

inline constexpr int kScaleRegionFloats = 128;
inline constexpr int kScaleMultiRegions = 8;
// "Set scaling options" of dimension 1 or 2: the 1D codes 0..4 and 8
// (multiple regions), the 2D codes 0..6 and 8, and the normalisation
// region regions[0..3]. Code 8 then edits eight regions (regions[0..31],
// the rest zeroed) kept in the session file "scale_multi_regions".
// 0 after Cancel of either dialog.
int edit_scaling_options(int* code_1d, int* code_2d, float* regions, int dimension);

// "Viewer layout": the layout index and the rack counts (1 .. 128), which
// only the rack layout (4) enables.
int edit_layout_options(int* layout, std::int32_t* vertical, std::int32_t* horizontal);

// "Viewer object display options".
int edit_display_options(int* file_name_mode, int* title_flag, int* info_flag, int* axes_mode, int* frame_flag,
                         int* zero_line_flag, int* dots_flag, int* cursor_text_flag, int* molecule_position,
                         std::span<char> mol_file, int* font_size, int* line_width);

// --- display, zoom, panel, colour and 3D-plane forms ----------------------------------

// "Select display geometry of new object": 0 to the right, 1 to the bottom;
// data_set_label is shown beside the third line.
int edit_display_geometry(int* placement, const char* data_set_label);

// "exact zoom": two float fields (first, last) per axis of the dimension
// code (1: 1 axis, 2 and 64: 2, 4 and 16: 3, 8: 4, others none); units
// holds the unit texts of the first two axes (may be null), the third and
// fourth axes show the first one's.
int ask_exact_zoom(int dimension_code, float* firsts, float* lasts, const char* const* units);

// "set mouse sensitivity": 0 low, 1 medium, 2 high.
int ask_mouse_sensitivity(int* level);

// "Set panel properties": item size, information and labels choices and
// the default row and column counts (1 .. 100).
int edit_panel_properties(int* item_size, std::int32_t* rows, std::int32_t* columns, int* information,
                          int* labels);

// "Edit enhanced metafile name": one output-file field.
int ask_metafile_name(std::span<char> file_name);

// "set colors": a list of the current colour names for each of the first
// (at most 20) colours; after OK each becomes the colour chosen, a list
// left without a choice keeps its colour.
int edit_colors(int* colours, int count);

// "Edit contour levels of overlaid 2D data": 0 each set, 1 first set copied
// to the others, 2 first set only.
int ask_choices(int* mode);

// "Select planes and factors for algebra": count plane numbers and factors
// side by side and the plane type (0 w1w2, 1 w1w3, 2 w2w3). 0 without a
// dialog when count is above 16.
inline constexpr int kPlaneAlgebraMax = 16;
int edit_plane_algebra(int* plane_type, std::int32_t* planes, double* factors, int count);

// "Select 2D projection from 3D": 0 along F1, 1 along F2, 2 along F3.
int ask_projection_from_3d(int* projection);

// "Attention": the count lines and the box "show this hint again". 0
// without a dialog when the table cannot be made.
int ask_show_hint_again(const char* const* lines, int count, int* show_again);

// --- line-shape, deconvolution and maximum-entropy forms ----------------------------
// (src/forms/edit_lib_2_maxent.cpp; the processor-usage form is in edit_lib_3.h)

// "Selection of fit functions" of the 1D line fits: the line shape (0
// lorentzian, 1 gaussian, 2 fixed and 3 variable mixed shape), the default
// line width (Hz) and, for each pointer given, the default Lorentz fraction
// (enabled only under the mixed shapes), the constraints box, the fit
// algorithm (0 fully, 1 partially correlated) and the relevant half width.
int edit_line_shape_defaults(int* line_shape, double* fraction, double* line_width, int* apply_constraints,
                             int* algorithm, double* relevant_half_width);

// "Selection of fit functions" of the 2D line fits: the line shape (0
// lorentzian, 1 gaussian), the default widths (widths[0] w1, widths[1] w2,
// Hz) and the fit algorithm.
int edit_line_shape_defaults_2d(int* line_shape, double* widths, int* algorithm);

// "Selection of symmetrization mode": 0 keep the left, 1 the right half.
int ask_symmetrization_mode(int* mode);

// "MAXENT parameter": the line widths (w1 only for dimension 2 and up),
// the Lorentz fraction (dimension 1, which also sets line_shape to 2 before
// the dialog whatever the answer) or the line-shape list (0 lorentz, 1
// gauss), the peak-picking threshold (0 noise factor, 1 threshold; left out
// with its two fields when threshold_mode is null), the negative-peaks box,
// the iteration count, the speed class (0 very slow .. 4 very fast), the
// noise level with its automatic box, the background class (0 high .. 3 no)
// and the high-precision box.
int edit_line_shape_properties(int dimension, float* w1_width, float* w2_width, int* auto_noise,
                               double* noise_level, int* speed, int* negative_peaks, std::int32_t* max_iterations,
                               int* line_shape, int* background, int* high_precision, float* lorentz_fraction,
                               int* threshold_mode, float* noise_factor, std::int32_t* threshold);

// "Deconvolution": the method (0 Marquardt .. 5 MAXENT + Marquardt), the
// exclusion mode (0 none, 1 edit, 2 load from file) and the exclusion file;
// the exclusions need a method other than 0, the file also mode 2.
int edit_deconvolution(int* method, int* exclusion_mode, std::span<char> exclusion_file);

// "JRes spectrum peaklist": the cluster distance and the largest coupling (Hz).
int edit_jres_peaklist(double* cluster_distance, double* max_coupling);

// "store MAXENT result spectra": each box enables its procno.
int edit_maxent_store(int* store_reconstruction, std::int32_t* reconstruction_procno, int* store_mock_data,
                      std::int32_t* mock_data_procno);

// "Define details for J-resolved projection": every null pointer leaves its
// field out; the average width needs projection mode 1 or 2 (always on
// without the mode), the molfile needs the verify box (and is shown only
// with it).
int edit_jres_projection(std::int32_t* points, std::int32_t* procno, int* projection_mode, double* line_width,
                         int* verify, std::span<char> molfile, int* noise_mode);

// "Advanced 1D peak picking": the algorithm (0 FFT, 1 LP, 2 2nd derivative,
// 3 MAXENT; others become 0 before the dialog), the line shape and the
// widths (the range from, to and steps when half_width_from is given, else
// the single half width) under FFT, the fraction under FFT with the mixed
// shape, the exclude box, and when given the protocol file (an empty span
// leaves it out), the window function (FFT and LP) and the results box.
int edit_advanced_peak_picking_1d(int* algorithm, int* line_shape, double* fraction, double* half_width,
                                  int* exclude, double* half_width_from, double* half_width_to,
                                  std::int32_t* steps, std::span<char> protocol, int* window_function,
                                  int* show_results);

// --- magnifier, meanrow, peak-list updates, display method, molecule display and
// spectra scaling; the untitled choice and the advanced-tool warning -----------------
// (src/forms/edit_lib_2_viewer.cpp)

// "Select size of magnifying area": height and width (0 .. 100 ppm).
int edit_magnifier_size(float* height, float* width);

// "Selection of the meanrow type": 0 conventional, 1 skyline.
int ask_meanrow_type(int* index);

// "Updating peak lists of spectra in other windows": 0 no update, 1
// automated, 2 confirmed.
int ask_update_other_spectra(int* index);

// "available methods" under the caller's title: 0 text, 1 graphically and,
// with extended set, 2 and 3 from peaks (constant regions, line-shape
// analysis) and 4 from a set of 1D spectra of a spectra base.
int ask_display_method(int* index, int extended, const char* title);

// "Customize mol display": the atom radius (0 .. 10) and the atom display
// code (0 none, 1 circles, 2 filled circles, 4 circles of VDW radii, 8
// clouds; any other code opens on the first choice), stored after OK; the
// three boxes only for the flags given.
int ask_mol_display(std::int32_t* radius, int* code, int* depth_shading, int* as_selected, int* spline);

// The molecule display form behind ask_mol_display: labels is the table of
// row labels (radius, as-selected, spline first; null: the built-in one),
// choices the atom display choices over index.
int edit_mol_display(const char* const* labels, const char* title, const char* const* choices,
                     const char* group_label, std::int32_t* radius, int* index, int* depth_shading, int* as_selected,
                     int* spline);

// "Select details for scaling spectra": the normalisation mode (0 none, 1
// integral of the region, 2 integral of the current display region) and
// the region (left, right and, for dimension 2, bottom and top), which only
// mode 1 enables.
int edit_spectra_scaling(int* mode, float* region, int dimension);

// One untitled radio group over the caller's null-ended choices.
int ask_untitled_choice(const char* const* choices, int* choice);

// The warning before an advanced tool with the box "show this message next
// time again ? ".
int ask_enter_advanced_tool(int* show_again);
