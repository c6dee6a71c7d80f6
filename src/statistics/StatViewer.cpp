#include "statistics/StatViewer.h"

#include <cstdio>

#include "toolkit/registry.h"
#include "toolkit/unbuilt.h"
#include "viewer/model/model_window.h"

int start_statistics_tool(int, char**) { return start_not_available_in_build("start_statistics_tool"); }

int start_data_viewer(int argc, char** argv) {
    char title[128];
    std::snprintf(title, sizeof title, "data viewer %s", kBuildDate);
    return model_data_viewer_start(argc, argv, title);
}

int stat_object_create(ShellRecord*) { return not_available_in_build("stat_object_create"); }

int stat_display_options(ViewerState*) { return not_available_in_build("stat_display_options"); }

int stat_group_ids_settings(ViewerState*) { return not_available_in_build("stat_group_ids_settings"); }

// No workspace can be made in this build, so there is none to free.
void stat_free_all_workspaces(ViewerState*) {}

// --- menu-bar entries ---

MenuEntry* stat_menu_title(void) {
    not_available_in_build("stat_menu_title");
    return nullptr;
}
MenuEntry* stat_workspace_menu_title(void) {
    not_available_in_build("stat_workspace_menu_title");
    return nullptr;
}

// --- object popups and the plot's mouse handling ---

const MenuEntry* covariance_popup_menu(void) { return nullptr; }
const MenuEntry* combined_covariance_popup_menu(void) { return nullptr; }
const MenuEntry* stat_loadings_popup_menu(ShellRecord*) { return nullptr; }
const MenuEntry* stat_scores_popup_menu(ViewerObject*) { return nullptr; }
const MenuEntry* stat_scores_export_menu(void) { return nullptr; }
void stat_plot_set_context(ShellRecord*, int, int) {}
int stat_plot_has_data(ViewerObject*) { return 0; }
void stat_plot_command(ShellRecord*) { not_available_in_build("stat_plot_command"); }
// No statistics workspace holds a model in this build.
int stat_has_score_model(ViewerState*) { return 0; }
void stat_apply_group_colours(ShellRecord*, int) { not_available_in_build("stat_apply_group_colours"); }
// No statistics workspace holds a bucket table in this build.
const BucketTable* stat_bucket_table(ViewerState*) { return nullptr; }
