#pragma once
// Starts of the statistics tool and of the data viewer, and the statistics
// workspace calls the viewer core makes.
//
// The statistics tool itself is not part of this build yet: its calls log
// "not available in this build" once and answer their failure value (or do
// nothing). start_data_viewer is complete.
#include "statistics/StatObject.h"

struct BucketTable;
struct ShellRecord;
struct ViewerState;

// Starts the statistics tool window; returns what the window start returns
// (kNotAvailableInBuild here).
int start_statistics_tool(int argc, char** argv);
// Starts the data viewer with the title "data viewer <build date>" and no
// start callback; returns data_viewer_start's result.
int start_data_viewer(int argc, char** argv);

// Creates the first statistics workspace of a statistics window. 0, or -1.
int stat_object_create(ShellRecord* window);
// Load the statistics display options and the group-id settings into the
// state's statistics block. 0, or -1.
int stat_display_options(ViewerState* state);
int stat_group_ids_settings(ViewerState* state);
// Frees every statistics workspace of the viewer.
void stat_free_all_workspaces(ViewerState* state);

// --- menu-bar entries ---

struct MenuEntry;
// The "Statistics" menu of the menu bar: its entries, ended by a null-label
// record; null while its commands are not part of this build.
MenuEntry* stat_menu_title(void);
// The "Workspace" menu of the menu bar: its entries, ended by a null-label
// record; null while its commands are not part of this build.
MenuEntry* stat_workspace_menu_title(void);

// --- object popups and the plot's mouse handling ---

struct ViewerObject;
// The statistics tool's tables appended to the object popups (ended by a
// null-label record); null while its commands are not part of this build.
const MenuEntry* covariance_popup_menu(void);
const MenuEntry* combined_covariance_popup_menu(void);
const MenuEntry* stat_loadings_popup_menu(ShellRecord* shell);
const MenuEntry* stat_scores_popup_menu(ViewerObject* object);
const MenuEntry* stat_scores_export_menu(void);
// Stores the plot's window and pointer position (y up) for the plot
// commands.
void stat_plot_set_context(ShellRecord* shell, int x, int y);
// 1 when the plot record of the object's first data set carries a molecule.
int stat_plot_has_data(ViewerObject* object);
// Runs the current statistics-plot command from the mouse handling.
void stat_plot_command(ShellRecord* shell);
// 1 when the current statistics workspace has a model with a score plot.
int stat_has_score_model(ViewerState* state);
// Applies the group colours to all data sets of a statistics window (flag 0)
// and redraws.
void stat_apply_group_colours(ShellRecord* shell, int flag);
// The bucket table of the current statistics workspace, null when none.
const BucketTable* stat_bucket_table(ViewerState* state);
