/*
 * Supplies the start functions of the statistics tool and the data viewer, and holds the
 * statistics menus as static arrays. Each menu entry carries either a command callback or a
 * pointer to a further array, so the menus form a tree that is reached through two root functions.
 * The start functions pass their arguments on to shared window code and return its result. The
 * menu arrays are single shared copies, and an array has to be defined above the one that refers
 * to it.
 */
#include "statistics/StatViewer.h"

#include "statistics/StatModel.h"
#include "statistics/StatIO.h"

#include <cstdio>

#include "statistics/StatUnits.h"
#include "toolkit/WMenu.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"
#include "toolkit/unbuilt.h"
#include "viewer/model/model_tool_window.h"
#include "viewer/model/model_window.h"

// --- the tool's start -----------------------------------------------------------------

const int kStatMenuIds[] = {0x1, 0x4, 0x10, 0x200000, 0x40, 0};
// Order matters and the value 0x1 recurs between the others, so the list can't be merged into one
// bit mask. It is passed on without a length; the final 0 has to stay last.
const int kStatFileMenu[] = {0x2,  0x1,    0x4,    0x8, 0x20,  0x1,    0x10000, 0x40, 0x80,   0x1, 0x200,
                             0x1,  0x800,  0x1000, 0x1, 0x2000, 0x4000, 0x1,    0x8000, 0};
// Holds whole names such as 1r next to endings with a dot such as .xml. No count is passed with
// it, so the null pointer has to remain the last element.
const char* const kStatAcceptedFiles[] = {"1r",    "1r.s", "2rr",  ".hist", ".xml", ".cdf", ".ascii",
                                          ".csv",  ".mol", ".ctx", ".dx",   ".jdx", nullptr};

int start_statistics_tool(int argc, char** argv) {
    // The start routine is looked up at run time through the services record, so this code also
    // works in a build where none is registered; the null test then returns the result of
    // start_not_available_in_build instead of calling through a null pointer.
    const auto start = tool_window_services().start;
    if (start == nullptr) return start_not_available_in_build("start_statistics_tool");
    // Both id lists and the file list have static storage, so the pointers handed over stay valid
    // after this call returns. kStatToolWord fills two neighbouring parameters, so keep both when
    // the argument list changes.
    return start(argc, argv, kStatMenuIds, kStatFileMenu, nullptr, kStatToolWord, kStatToolWord,
                 "button_config_statistics", kStatAcceptedFiles, nullptr, nullptr, "VEXA Statistics",
                 "statistics_viewer_config", nullptr);
}

int start_data_viewer(int argc, char** argv) {
    // The title lives on this stack frame, so it is valid only until model_data_viewer_start
    // returns. A longer text would be cut to 127 characters plus the terminator.
    char title[128];
    std::snprintf(title, sizeof title, "data viewer %s", kBuildDate);
    return model_data_viewer_start(argc, argv, title);
}

// --- menus ---------------------------------------------------------------------------

namespace {

// Builds an ordinary command entry without a callback and then hangs the array on it. Only the
// pointer is stored, not a copy, so the array has to outlive the menu; the file-level arrays below
// do. Taking their address is fine even before their entries have been initialised.
MenuEntry stat_submenu(const char* label, int mnemonic, MenuEntry* entries) {
    MenuEntry e = menu_command(label, mnemonic, nullptr);
    e.submenu = entries;
    return e;
}

// The empty MenuEntry at the end closes the list. stat_submenu receives only a pointer and no
// count, so new entries go above it, here and in the arrays below.
MenuEntry g_pca_spectra[] = {
    menu_command("Take out spectra interactively", 'T', stat_take_out_spectra,
                 "reduce bucket table size by taking out spectra"),
    menu_command("Take out user defined spectra", 'T', stat_take_out_user_spectra,
                 "reduce bucket table size by taking out spectra which were not well cailbrated"),
    menu_command("Reintroduce spectra", 'i', stat_reintroduce_spectra,
                 "expand bucket table size by reintroducing spectra previously taken out"),
    menu_command("Reset", 'R', stat_reset_spectra, "reset bucket table to intial size"),
    menu_command("Save modified tables", 'S', stat_save_modified_table_cmd,
                 "Save modified tables (e.g. because spectra have been taken out) to disk"),
    MenuEntry{},
};
// Works on buckets where the array above works on spectra, with separate callbacks for taking out,
// reintroducing and resetting. Saving is the exception: both arrays call
// stat_save_modified_table_cmd, so a change to that command affects both submenus.
MenuEntry g_pca_buckets[] = {
    menu_command("Take out buckets", 'T', stat_take_out_buckets, "reduce bucket table size by taking out buckets"),
    menu_command("Take out buckets from List", 'L', stat_take_out_buckets_from_list,
                 "reduce bucket table size by taking out buckets"),
    menu_command("Edit take out bucket list", 'E', stat_edit_takeout_list, "edit table with buckets to take out"),
    menu_command("Reintroduce buckets", 'i', stat_reintroduce_buckets,
                 "expand bucket table size by reintroducing buckets previously taken out"),
    menu_command("Reset", 'R', stat_reset_buckets, "reset bucket table to intial size"),
    menu_command("Save modified tables", 'S', stat_save_modified_table_cmd,
                 "Save modified tables (e.g. because buckets have been taken out) to disk"),
    MenuEntry{},
};
// The PLS variant has its own callbacks throughout, saving included, so a change to a PCA spectra
// command doesn't carry over to this submenu.
MenuEntry g_pls_spectra[] = {
    menu_command("Take out spectra", 'T', stat_pls_take_out_spectra, "reduce bucket table size by taking out spectra"),
    menu_command("Reintroduce spectra", 'i', stat_pls_reintroduce_spectra,
                 "expand bucket table size by reintroducing spectra previously taken out"),
    menu_command("Reset", 'R', stat_pls_reset_spectra, "reset bucket table to intial size"),
    menu_command("Save modified table", 'R', stat_pls_save_modified_table),
    MenuEntry{},
};
// This one array hangs under both PCA and PLS. An entry added, removed or reordered here changes
// both menus, and its callbacks run the same command from either place.
MenuEntry g_group_ids[] = {
    menu_command("Set group ID display", 'E', stat_set_group_id_display,
                 "Define group IDs of spectra according initial file selection for bucket table calculation"),
    menu_separator(),
    menu_command("New", 'N', stat_new_user_group,
                 "define new (user defined) group ID for color/symbol display purposes    "),
    menu_command("Delete", 'D', stat_delete_user_groups, "remove all user defined group IDs in bucket table"),
    menu_command("From table", 't', stat_group_ids_from_table, "remove all user defined group IDs in bucket table"),
    menu_command("Save modified table", 'R', stat_save_modified_table_cmd,
                 "Save modified table (e.g. because group ids changed) to disk"),
    MenuEntry{},
};

// Opening, creating, recalculating and extending a table come before the exchange with text files;
// separators are entries of their own and count as array elements.
MenuEntry g_bucket_table[] = {
    menu_command("Open", 'O', stat_open_table, " load bucket file"),
    menu_command("New", 'N', stat_new_table, " do histogram calculation of a set of 1D or 2D spectra, store table"),
    menu_command("Recalculate", 'R', stat_recalculate_table,
                 " do histogram calculation of a set of spectra, use spectra and group IDs from reference table"),
    menu_separator(),
    menu_command("Add spectra to bucket table", 'A', stat_add_spectra_to_table,
                 " load existing table, bucket new spectra the same way, add"),
    menu_separator(),
    menu_command("Statistics", 'S', stat_table_statistics, " shows descriptive statistics of table in separate viewer"),
    menu_separator(),
    menu_command("Export", 'O', stat_export_table, " export bucket table to a text file"),
    menu_command("Import", 'O', stat_import_table, " import a table from text file and use as bucket table"),
    MenuEntry{},
};
// Serves the Y-table used by PLS and is kept apart from the bucket table array, so the two
// submenus can change independently.
MenuEntry g_y_table[] = {
    menu_command("Open", 'O', stat_ytable_open, " Open Y-table for PLS"),
    menu_separator(),
    menu_command("New", 'N', stat_ytable_new, " Create new Y-table for PLS"),
    menu_command("Edit", 'E', stat_ytable_edit, " Edit current Y-table"),
    MenuEntry{},
};
// Shows how the levels connect: the root's PCA entry points here, the Number of Spectra entry
// points to g_pca_spectra, and Reset in that array finally carries the callback
// stat_reset_spectra.
MenuEntry g_pca[] = {
    menu_command("Basic PCA", 'B', stat_basic_pca, " perform basic PCA"),
    menu_command("Number of PCs", 'N', stat_number_of_pcs, " interactive change of number of included PCs"),
    stat_submenu("Number of Spectra", 'M', g_pca_spectra),
    stat_submenu("Number of Buckets", 'u', g_pca_buckets),
    menu_separator(),
    menu_command("Cross validation", 'C', stat_cross_validation, " do cross validation of model"),
    menu_command("Test set validation", 'T', stat_test_set_validation,
                 " calculate model via PCA of sub-table and test the remaining part of original table"),
    menu_separator(),
    menu_command("View results", 'V', stat_view_pca_results, " define the PCA related plots"),
    stat_submenu("Group IDs", 'G', g_group_ids),
    menu_separator(),
    menu_command("Save as class model", 'S', stat_save_class_model,
                 " save to disk as class model available for classification"),
    MenuEntry{},
};
// Only the group ID display command is offered here, with the same callback as in g_group_ids; the
// commands that create or delete user groups are not part of this submenu.
MenuEntry g_classification[] = {
    menu_command("Classify", 'C', stat_classify_cmd, " perform classification"),
    menu_separator(),
    menu_command("View results", 'V', stat_view_class_results, " define the PCA related plots"),
    menu_command("View result table", 't', show_last_classification_result, " show latest result table again"),
    menu_command("Set group ID display", 'E', stat_set_group_id_display,
                 "Define group IDs of spectra according initial file selection procedure for bucket table calculation"),
    MenuEntry{},
};
// Has a submenu for spectra but none for buckets. Buckets of a PLS model can still be taken out
// through Check MS Buckets, which ends in stat_pls_apply_bucket_takeout for that context.
MenuEntry g_pls[] = {
    menu_command("Basic PLS", 'P', stat_basic_pls, "Perform PLS"),
    stat_submenu("Number of Spectra", 'M', g_pls_spectra),
    menu_separator(),
    menu_command("Cross validation", 'P', stat_pls_cross_validation, "Perform PLS cross-validation"),
    menu_command("Test set validation", 'P', stat_pls_test_set_validation, "Perform PLS test-Set validation"),
    menu_separator(),
    menu_command("View PLS plots", 'S', stat_view_pls_plots, " select PLS plots (e.g. T, U- scores, DModX)"),
    stat_submenu("Group IDs", 'G', g_group_ids),
    menu_separator(),
    menu_command("Save as PLS model", 'P', stat_save_pls_model, "save model to disk"),
    MenuEntry{},
};
// Like classification, prediction can show its latest result table again through a separate
// callback, without running the calculation entry.
MenuEntry g_prediction[] = {
    menu_command("Predict", 'C', stat_predict, " perform prediction on base of PLS model"),
    menu_separator(),
    menu_command("View result table", 't', show_last_prediction_result, " show latest result table again"),
    MenuEntry{},
};
// Each way of selecting has its own callback, so a new criterion needs a new function as well as
// an entry.
MenuEntry g_select_spectra[] = {
    menu_command("All spectra", 'A', stat_select_all_spectra,
                 " Select all spectra involved in the latest Bucket calcultion, PCA or classification"),
    menu_command("Spectra from list", 'l', stat_select_spectra_from_list, " Select subset of spectra from list"),
    menu_command("All critical spectra", 'c', stat_select_critical_spectra,
                 " Select all spectra in the critical zones of the influence plot"),
    menu_command("All non critical spectra", 'n', stat_select_noncritical_spectra,
                 " Select all spectra from the non-critical zone in the influence plot"),
    menu_command("All spectra with user defined IDs", 'u', stat_select_user_id_spectra,
                 " Select all spectra which obtained a user defined group Id"),
    menu_command("Use tool bar for selection", 'l', stat_select_spectra_toolbar,
                 " select spectra via tool bar (from list, graphically)"),
    MenuEntry{},
};
// Check MS Buckets is implemented in StatUnits.cpp and tests the table kind itself, answering with
// a message for other tables. The entry therefore needs no condition here.
MenuEntry g_special_tools[] = {
    menu_command("Covariance Tool", 'V', stat_covariance_tool,
                 "Calculate and display covariance matrix of current bucket table"),
    menu_command("Combined Covariance Tool", 'm', stat_combined_covariance_tool,
                 " Calculate and display combined covariance matrix of 2 bucket tables"),
    menu_command("Save statistic plot", 'S', stat_save_plot, "Save current scores or influence plot to disk"),
    menu_command("Load statistic plot", 'L', stat_load_plot, "Load previously saved plot from disk"),
    menu_command("Name correspondence", 'N', stat_name_correspondence,
                 "Define part of spectra names for correspondence search"),
    menu_separator(),
    menu_command("Check MS Buckets", 'C', stat_check_ms_buckets,
                 "  checks if bucket is a mass from an existing compound (sum formula can be calculated)"),
    MenuEntry{},
};

// The root of the statistics tree. It has to stay below the arrays it names, and apart from
// Display options its non-separator entries lead to submenus rather than commands.
MenuEntry g_statistics_menu[] = {
    stat_submenu("Bucket table", 'B', g_bucket_table),
    stat_submenu("Other table (Y-table)", 'O', g_y_table),
    menu_separator(),
    stat_submenu("PCA", 'P', g_pca),
    stat_submenu("Classification", 'S', g_classification),
    menu_separator(),
    stat_submenu("PLS", 'L', g_pls),
    stat_submenu("Prediction", 'L', g_prediction),
    menu_separator(),
    stat_submenu("Select spectra", 'S', g_select_spectra),
    menu_command("Display options", 'D', stat_display_options_cmd, " set statistics related display options"),
    menu_separator(),
    stat_submenu("Special Tools", 'S', g_special_tools),
    MenuEntry{},
};

// Handles whole statistics objects, not the table inside one; the commands of the other tree look
// up the current object when they run, as the mass check does through stat_current.
MenuEntry g_statistics_object[] = {
    menu_command("New", 'N', stat_workspace_new, " Sets up new statistics object "),
    menu_command("Select", 'S', stat_workspace_select, " Select active statistics object "),
    menu_command("Close", 'C', stat_workspace_close, " Closes selected statistics object "),
    MenuEntry{},
};
// A second root with a single submenu, separate from g_statistics_menu so that the two can be
// attached independently.
MenuEntry g_workspace_menu[] = {
    stat_submenu("Statistics Object", 'O', g_statistics_object),
    MenuEntry{},
};

}  // namespace

// Hands out the array itself, not a copy: every caller shares it, and a change made through the
// pointer is seen by all of them. The caller must not free it.
MenuEntry* stat_menu_title(void) { return g_statistics_menu; }
// The same sharing and ownership apply to this root.
MenuEntry* stat_workspace_menu_title(void) { return g_workspace_menu; }

// --- object popups and the plot's mouse handling ---

