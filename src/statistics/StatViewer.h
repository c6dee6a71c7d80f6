#pragma once
// The statistics tool: its start and that of the data viewer, its menus,
// the workspaces of a window and their commands, the display options of the
// statistics plots and the bucket-table commands.
//
// GUI thread only (the no-dialog flag of StatObject.h excepted).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "statistics/StatObject.h"

struct BucketTable;
struct DataLocation;
struct MenuEntry;
struct ShellRecord;
struct ViewerState;

// Starts the statistics tool window ("VEXA Statistics"); returns what the
// window start returns.
int start_statistics_tool(int argc, char** argv);
// Starts the data viewer with the title "data viewer <build date>" and no
// start callback; returns data_viewer_start's result.
int start_data_viewer(int argc, char** argv);

// What start_statistics_tool hands the window start.
extern const int kStatMenuIds[];             // 0-ended
extern const int kStatFileMenu[];            // 0-ended
extern const char* const kStatAcceptedFiles[];  // null-ended
inline constexpr int kStatToolWord = 22;
inline constexpr int kStatWorkspaceMenuId = 0x2000000;

// --- workspaces ---

// Removes every object of the window (results saved); the workspaces stay.
void stat_clear_window(ViewerState* state);
// Makes sure the window has a current workspace ("Workspace 0" in slot 0
// when there is none, with the display options and group-id settings
// loaded) after clearing the window, and returns it; null after "Error:
// Not enough memory".
statObject* stat_current_object(ShellRecord* window);
// The same with 0, or -1.
int stat_object_create(ShellRecord* window);
// Asks for a name and adds a new, empty workspace as the current one; null
// after a cancel, when the 32 slots are full or memory runs out (after a
// message).
statObject* stat_object_new_named(ShellRecord* window);
// Load the display options and the group-id settings into the current
// workspace. 0, or -1 when there is none.
int stat_display_options(ViewerState* state);
int stat_group_ids_settings(ViewerState* state);
// Writes the user options of the current workspace to the settings. 0 or -1.
int stat_display_options_save(ViewerState* state);
// Frees every workspace of the viewer: no current one, count 0.
void stat_free_all_workspaces(ViewerState* state);
// The current workspace of the window's state, or null.
statObject* stat_current(ShellRecord* window);


// Applies the bucket-scale option of the object to the viewer's vertical
// scaling of the table's dimension and to the window's spectra.
void stat_apply_bucket_scale(ShellRecord* window, ViewerState* state, const statObject* object);
// The vertical scaling mode the option and a row scaling give.
int stat_bucket_scale_mode(int option, int row_scaling);

// Loads the table at location into the current workspace after freeing its
// contents: the bucketing state on success, the contents freed again on
// failure. 0 or -1.
int stat_load_new_table(ShellRecord* window, DataLocation* location);
// The new spectra for a table of the kind given (LC-MS runs, or the data
// selection with group ids): paths and initial ids appended. The number
// chosen (0 or less: none).
int stat_choose_new_spectra(int data_type, int dimension, int lcms_source, std::vector<std::string>* paths,
                            std::vector<std::int32_t>* ids);

// --- menu commands, handler(widget, window record, call data) ---

#define VEXA_STAT_HANDLER(name) void name(plat::Window widget, void* window, void* call_data)
// Bucket table
VEXA_STAT_HANDLER(stat_open_table);
VEXA_STAT_HANDLER(stat_new_table);
VEXA_STAT_HANDLER(stat_recalculate_table);
VEXA_STAT_HANDLER(stat_add_spectra_to_table);
VEXA_STAT_HANDLER(stat_table_statistics);
VEXA_STAT_HANDLER(stat_export_table);
VEXA_STAT_HANDLER(stat_import_table);
// Y table
VEXA_STAT_HANDLER(stat_ytable_open);
VEXA_STAT_HANDLER(stat_ytable_new);
VEXA_STAT_HANDLER(stat_ytable_edit);
// PCA
VEXA_STAT_HANDLER(stat_basic_pca);
VEXA_STAT_HANDLER(stat_number_of_pcs);
VEXA_STAT_HANDLER(stat_cross_validation);
VEXA_STAT_HANDLER(stat_test_set_validation);
VEXA_STAT_HANDLER(stat_view_pca_results);
VEXA_STAT_HANDLER(stat_take_out_spectra);
VEXA_STAT_HANDLER(stat_take_out_user_spectra);
VEXA_STAT_HANDLER(stat_reintroduce_spectra);
VEXA_STAT_HANDLER(stat_reset_spectra);
VEXA_STAT_HANDLER(stat_take_out_buckets);
VEXA_STAT_HANDLER(stat_take_out_buckets_from_list);
VEXA_STAT_HANDLER(stat_edit_takeout_list);
VEXA_STAT_HANDLER(stat_reintroduce_buckets);
VEXA_STAT_HANDLER(stat_reset_buckets);
VEXA_STAT_HANDLER(stat_save_modified_table_cmd);
// Group IDs
VEXA_STAT_HANDLER(stat_set_group_id_display);
VEXA_STAT_HANDLER(stat_new_user_group);
VEXA_STAT_HANDLER(stat_delete_user_groups);
VEXA_STAT_HANDLER(stat_group_ids_from_table);
// Classification
VEXA_STAT_HANDLER(stat_view_class_results);
// PLS and prediction
VEXA_STAT_HANDLER(stat_basic_pls);
VEXA_STAT_HANDLER(stat_pls_take_out_spectra);
VEXA_STAT_HANDLER(stat_pls_reintroduce_spectra);
VEXA_STAT_HANDLER(stat_pls_reset_spectra);
VEXA_STAT_HANDLER(stat_pls_save_modified_table);
VEXA_STAT_HANDLER(stat_pls_cross_validation);
VEXA_STAT_HANDLER(stat_pls_test_set_validation);
VEXA_STAT_HANDLER(stat_view_pls_plots);
VEXA_STAT_HANDLER(stat_save_pls_model);
VEXA_STAT_HANDLER(stat_predict);
// Select spectra
VEXA_STAT_HANDLER(stat_select_all_spectra);
VEXA_STAT_HANDLER(stat_select_spectra_from_list);
VEXA_STAT_HANDLER(stat_select_critical_spectra);
VEXA_STAT_HANDLER(stat_select_noncritical_spectra);
VEXA_STAT_HANDLER(stat_select_user_id_spectra);
VEXA_STAT_HANDLER(stat_select_spectra_toolbar);
// Display options and special tools
VEXA_STAT_HANDLER(stat_display_options_cmd);
VEXA_STAT_HANDLER(stat_covariance_tool);
VEXA_STAT_HANDLER(stat_combined_covariance_tool);
VEXA_STAT_HANDLER(stat_save_plot);
VEXA_STAT_HANDLER(stat_load_plot);
VEXA_STAT_HANDLER(stat_name_correspondence);
// Workspace
VEXA_STAT_HANDLER(stat_workspace_new);
VEXA_STAT_HANDLER(stat_workspace_select);
VEXA_STAT_HANDLER(stat_workspace_close);
// The buttons of the PC toolbar of "Number of PCs"
VEXA_STAT_HANDLER(stat_pc_minus);
VEXA_STAT_HANDLER(stat_pc_plus);
VEXA_STAT_HANDLER(stat_pc_set);
VEXA_STAT_HANDLER(stat_pc_reset);
#undef VEXA_STAT_HANDLER

// The finishing button "PCA" of the PC toolbar (its exit): ends the loop.
void stat_pc_done(ShellRecord* toolbar);
// Shows "nPc's: %d, explained Variance: %3.3f %%" in the info line.
void stat_pc_status(statObject* object);
// The critical group id of a spectrum from its distance d and T2 t and
// their limits: 3 d within and t above; 1 d above and t at or above; 2 d
// above and t below; else 0.
int stat_critical_group(double d, double t, double d_limit, double t_limit);
// Sets the critical group ids (column 1) of the spectra in use from the
// PCA limits at nPc, and the zone-grouping flag to 2; nothing without a
// table or limits.
void stat_set_critical_groups(ShellRecord* window);

// --- menu-bar entries ---

// The entries of the "Statistics" and "Workspace" menus of the menu bar,
// each ended by a null-label record.
MenuEntry* stat_menu_title(void);
MenuEntry* stat_workspace_menu_title(void);

// --- object popups and the plot's mouse handling ---

struct ViewerObject;
// The statistics tool's tables appended to the object popups (ended by a
// null-label record, starting with a separator); null where none applies.
const MenuEntry* covariance_popup_menu(void);
const MenuEntry* combined_covariance_popup_menu(void);
// The table of the window's current loadings plot: by the 3D view, the
// table kind, its bucket descriptions and flags, and the PLS and 1D-loading
// forms of the plot.
const MenuEntry* stat_loadings_popup_menu(ShellRecord* shell);
// The 3D-view table for a scores plot shown as a 3D view, else the scores
// table.
const MenuEntry* stat_scores_popup_menu(ViewerObject* object);
// The table of a PLS scores plot: scores export only.
const MenuEntry* stat_scores_export_menu(void);
// Stores the plot's window and pointer position (y up) for the plot
// commands.
void stat_plot_set_context(ShellRecord* shell, int x, int y);
// 1 when the plot record of the object's first data set carries a molecule.
int stat_plot_has_data(ViewerObject* object);
// Runs the current statistics-plot command from the mouse handling.
void stat_plot_command(ShellRecord* shell);
// Replaces the run of stat_plot_command (null: the cursor of this module)
// and returns the one before; tests of the commands that start it use it.
using StatPlotCommandRun = void (*)(ShellRecord* shell);
StatPlotCommandRun stat_plot_command_set_run(StatPlotCommandRun run);
// 1 when the current statistics workspace has a model with a score plot.
int stat_has_score_model(ViewerState* state);
// Applies the group colours to all data sets of a statistics window (flag 0)
// and redraws.
void stat_apply_group_colours(ShellRecord* shell, int flag);
// The bucket table of the current statistics workspace, null when none.
const BucketTable* stat_bucket_table(ViewerState* state);
