#pragma once
// The statistics plots of a PCA model: scores and loadings of chosen
// components, explained variance, Hotelling T2 and the influence plot with
// their limit lines, and the configured plot set of a PCA model.
//
// Every plot is a StatPlotRequest handed to the viewer's object creation
// (tool_window_create_object) while the input mode is "new object". Result
// columns are read from the statObject's 1-based per-PC arrays (see
// StatObject.h).
//
// GUI thread only.
#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "statistics/StatObject.h"
#include "statistics/stat_display_request.h"
#include "viewer/model/model_tool_window.h"

struct MenuEntry;
struct ShellRecord;
struct ViewerObject;
struct ViewerState;

// Sub-kinds of the statistics plots made here.
inline constexpr int kStatPlotExplainedVariance = 1;
inline constexpr int kStatPlotScores = 2;
inline constexpr int kStatPlotLoadings = 8;
inline constexpr int kStatPlotInfluence = 16;
inline constexpr int kStatPlotHotelling = 32;

// Settings keys of the plot-set choice.
inline constexpr const char kPcaModelPlotKey[] = "pca_model_plot";
inline constexpr const char kUserPcPairsKey[] = "stat_user_sel_pc";
inline constexpr const char kLoadings1dTextKey[] = "stat_sel_load1d";
inline constexpr const char kLoadings1dFlagKey[] = "stat_pca_model_plot_load1d";

// A 3D extension needs a principal component after the plot's y one;
// false after the message naming the plot ("scores", "loadings").
bool stat_pc_extension_possible(const statObject& s, const char* plot);

// The display-state block of a plot from the workspace's options: axes
// mode, marker size (5 when unset), grid and solid markers.
std::vector<int32_t> stat_plot_display_block(const StatDisplayOptions& options);
// The point labels of the plots: "additional info" (0 none, 1 names,
// 2 short names, 3 titles as second labels).
int stat_plot_label_mode(const StatDisplayOptions& options);
// Copies the workspace's display options into every statistics-plot data
// set of object: the object's axes mode, and into the plot state the label
// mode, marker size, grid, solid markers and the units / annotations flags;
// the words the options do not hold (line width and the rest) stay.
void stat_plot_apply_display_options(const StatDisplayOptions& options, ViewerObject* object);

// --- scores and loadings of chosen components ---

// The scores plot of scoresPcX / scoresPcY (3D with z: and scoresPcY + 1)
// over the given columns (one value per spectrum in use).
void stat_scores_plot(ShellRecord* window, std::span<const double> x, std::span<const double> y,
                      std::span<const double> z = {});
// The ranges of a scores plot: each axis made symmetric about zero, then
// widened by margin below and (of the widened range) above.
void stat_scores_plot_ranges(std::span<const double> x, std::span<const double> y, double margin, double* x_min,
                             double* x_max, double* y_min, double* y_max);
// The loadings plot of the same PCs (one value per bucket in use).
void stat_loadings_plot(ShellRecord* window, std::span<const double> x, std::span<const double> y,
                        std::span<const double> z = {});
// Popup handler "show extended view (3D) " of a loadings plot.
void stat_loadings_extend_3d(plat::Window widget, void* window, void* call_data);
// 2D scores plot of the current PC pair: PCA scores, the cross-validated
// scores (cross_validated 1) or the PLS X-scores after a basic PLS.
void stat_scores_plot_current(ShellRecord* window, int cross_validated);
// 2D loadings plot of the current PC pair: PCA loadings or PLS X-loadings.
void stat_loadings_plot_current(ShellRecord* window);

// --- explained variance, Hotelling T2 and influence ---

void stat_explained_variance_plot(ShellRecord* window);
void stat_hotelling_t2_plot(ShellRecord* window);
// The influence plot of object (no_description 1 for a classification's
// temporary object: no description writer and the extra per-point flag);
// replace removes the window's influence plots first.
void stat_influence_plot(ShellRecord* window, statObject* object, int no_description, int visible, int replace);
void stat_influence_plot_default(ShellRecord* window);

// The range rules of the T2 and influence plots: 5 % below, 10 % of the
// widened range above, then step on both sides when the range is
// degenerate.
void stat_limit_plot_range(double* min, double* max, double step);

// --- the PCA model plot set ---

// The layout template of the statistics window.
extern const LayoutPair kStatLayoutTemplate[];

// Builds the plot set of the current statObject (the form first when its
// askPlots flag is 1).
void stat_pca_model_plots(ShellRecord* window);
// Removes the window's statistics plots of sub_kind when the current
// statObject's replacePlots option is set.
void stat_remove_plots_if_replacing(ShellRecord* window, int sub_kind);
// Removes, last to first, every object of kind (for statistics plots: of
// that sub-kind; any sub-kind below 0).
void stat_remove_objects(ViewerState* state, int kind, int sub_kind);
// Cuts text at ";", "," and "|" into at most 32 items of at most 31
// characters (longer items are cut).
std::vector<std::string> stat_split_pc_pairs(const char* text);
// a: the number before the first blank (leading blanks skipped), b: the
// number in the rest. 0, or -1 when either is missing.
int stat_parse_pc_pair(const char* item, int* a, int* b);
// The PCs of a 1D loadings text ("," separated) with 0 < p <= n_pc, in
// order, at most 32.
std::vector<int> stat_loadings_1d_pcs(const char* text, int n_pc);
// Reads the plot-set choice from the settings into options (the defaults
// where a key cannot be read); writes it back.
void stat_plot_choice_load(StatDisplayOptions* options);
void stat_plot_choice_save(const StatDisplayOptions& options);

// --- PLS plots ---------------------------------------------------------------

// Settings keys of the PLS plot selection.
inline constexpr const char kPlsPlotsKey[] = "statistics_pls_plots";
inline constexpr const char kPlsUserTtKey[] = "statistics_user_TT";
inline constexpr const char kPlsUserTuKey[] = "statistics_user_TU";
inline constexpr const char kPlsUserUuKey[] = "statistics_user_UU";
inline constexpr const char kPlsUserXlKey[] = "statistics_user_XL";
inline constexpr const char kPlsUserYyKey[] = "statistics_user_YY";

// The PLS plots to show: nine switches (DModX, DModY, R2X, R2Y, T-scores,
// T/U-scores, U-scores, X-loadings, Y/Ystar) and the component texts of
// the T-scores, T/U-scores, U-scores, X-loadings and Y/Ystar plots.
struct PlsPlotSelection {
    enum Switch { kDModX, kDModY, kR2X, kR2Y, kTScores, kTUScores, kUScores, kXLoadings, kYYstar };
    std::array<int, 9> on{1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::array<char, 256> tt{}, tu{}, uu{}, xl{}, yy{};
};
// Reads the selection (all switches 1 and each text its default where a
// key cannot be read) and writes it back.
void pls_plot_settings_load(PlsPlotSelection* selection);
void pls_plot_settings_save(const PlsPlotSelection& selection);

// One PLS plot: the data codes of its axes and their component indices.
struct PlsPlotEntry {
    int x_code = 0, y_code = 0, x_index = 0, y_index = 0;
    bool operator==(const PlsPlotEntry&) const = default;
};
// The plots the selection gives for a model of a selected components and
// q y variables, in showing order (entries that do not fit are left out).
std::vector<PlsPlotEntry> pls_plot_list_build(const PlsPlotSelection& selection, int a, int q);
// The values of data code `code` (Y-table units for 20 and 21), column
// `index`, of the workspace's PLS model; empty when it has none.
std::vector<double> pls_plot_data(const statObject& s, int code, int index);
// The range of a PLS plot axis: minimum and maximum, 0.001 out when they
// are closer than that, then 0.1 of their first difference out.
void pls_plot_range(std::span<const double> v, double* min, double* max);
// Makes the plot of one entry for the current workspace's PLS model.
void pls_plot_show(ShellRecord* window, const PlsPlotEntry& entry);
// The popup entries of the Y/Ystar plots.
const MenuEntry* pls_yystar_popup_menu(void);
// Sub-kinds of the PLS plots, in the order of the switches.
extern const int kPlsPlotKinds[9];

// --- plot descriptions and prediction errors -----------------------------------

// The prediction-error file of a Y/Ystar plot, in the session folder.
inline constexpr const char kPlsPredictionErrorFile[] = "pls_yystar.txt";
// The description text of data set index of a statistics plot made from
// the workspace s (null: the axis texts only): axis texts, the explained
// variance of its PCs, the bucket table and the PCA or PLS model.
void stat_write_plot_description(std::FILE* file, ViewerObject* object, int index, const statObject* s);
// The information writer of every statistics plot: the description of the
// workspace the plot was made from, while the tool window holds it.
void stat_plot_description(void* file, ViewerObject* object, int index);
// Writes the given and fitted values of y variable j of the workspace's
// PLS model with the spectra in use. 0, or -1.
int pls_write_prediction_errors(const char* file, const statObject& s, int j);
// Popup entry "show prediction error " of the Y/Ystar plots: the file of
// the current plot's y variable in a text window.
void pls_show_prediction_error(plat::Window widget, void* window, void* call_data);
