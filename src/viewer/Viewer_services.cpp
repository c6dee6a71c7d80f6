#include "viewer/Viewer_services.h"

#include <mutex>

#include "chemistry/mol2sum.h"
#include "chemistry/mol_lib_2.h"
#include "peaks/Viewer_peak.h"
#include "statistics/StatViewer.h"
#include "toolkit/unbuilt.h"
#include "vuvod/fselect.h"

namespace {

// Registration happens at start-up on the GUI thread; worker threads may read.
std::mutex g_mutex;
ViewerServices g_table{};

}  // namespace

ViewerServices viewer_services_registered() {
    std::lock_guard lock(g_mutex);
    return g_table;
}

ViewerServices viewer_services_register(const ViewerServices& table) {
    std::lock_guard lock(g_mutex);
    ViewerServices old = g_table;
    g_table = table;
    return old;
}

void viewer_services_register_defaults() {
    ViewerServices t{};
    t.mol_sum_formula = mol_sum_formula;
    t.mol_viewer_load = mol_viewer_load;
    t.mol_viewer_redraw = mol_viewer_redraw;
    t.mol_z_rotate = mol_z_rotate;
    t.mol_move = mol_move;
    t.mol_measure_distance = mol_measure_distance;
    t.mol_pick_atom = mol_pick_atom;
    t.mol_labels_none = mol_labels_none;
    t.mol_labels_all = mol_labels_all;
    t.mol_labels_protons = mol_labels_protons;
    t.mol_clear_labels = mol_clear_labels;
    t.mol_display_options = mol_display_options;
    t.mol_multi_mode = mol_multi_mode;
    t.mol_set_view_rect = mol_manager_set_view_rect;
    t.mol_set_labels = mol_manager_set_labels;
    t.mol_labels = mol_manager_labels;
    t.mol_display_values = mol_manager_display_values;
    t.peak_cursor = peak_cursor;
    t.stat_has_score_model = stat_has_score_model;
    t.stat_apply_group_colours = stat_apply_group_colours;
    t.stat_plot_command = stat_plot_command;
    t.stat_bucket_table = stat_bucket_table;
    t.wildcard_file_search = wildcard_file_search;
    // The data-project slots stay empty until the project commands are
    // part of the build.
    viewer_services_register(t);
}

// --- calls through the table -------------------------------------------------------------

int svc_mol_sum_formula(const char* molfile, int record, std::span<char> formula, double* average, double* mono,
                        int* charge) {
    if (auto f = viewer_services_registered().mol_sum_formula) return f(molfile, record, formula, average, mono, charge);
    if (!formula.empty()) formula[0] = '\0';
    return not_available_in_build("mol_sum_formula");
}

int svc_mol_viewer_load(MoMolManager* manager, int mode, int redraw) {
    if (auto f = viewer_services_registered().mol_viewer_load) return f(manager, mode, redraw);
    return not_available_in_build("mol_viewer_load");
}

// The molecule operations without a result share one shape.
#define VEXA_MOL_CALL(slot)                                                   \
    void svc_##slot(MoMolManager* manager) {                                  \
        if (auto f = viewer_services_registered().slot) return f(manager);    \
        not_available_in_build(#slot);                                        \
    }
VEXA_MOL_CALL(mol_viewer_redraw)
VEXA_MOL_CALL(mol_z_rotate)
VEXA_MOL_CALL(mol_move)
VEXA_MOL_CALL(mol_pick_atom)
VEXA_MOL_CALL(mol_labels_none)
VEXA_MOL_CALL(mol_labels_all)
VEXA_MOL_CALL(mol_labels_protons)
VEXA_MOL_CALL(mol_clear_labels)
VEXA_MOL_CALL(mol_display_options)
VEXA_MOL_CALL(mol_multi_mode)
#undef VEXA_MOL_CALL

void svc_mol_measure_distance(MoMolManager* manager, void* unused, int flag) {
    if (auto f = viewer_services_registered().mol_measure_distance) return f(manager, unused, flag);
    not_available_in_build("mol_measure_distance");
}

void svc_mol_set_view_rect(MoMolManager* manager, const GrRect* rect, int changed) {
    if (auto f = viewer_services_registered().mol_set_view_rect) f(manager, rect, changed);
}

void svc_mol_set_labels(MoMolManager* manager, int mode, int mask) {
    if (auto f = viewer_services_registered().mol_set_labels) f(manager, mode, mask);
}

void svc_mol_labels(const MoMolManager* manager, int* mode, int* mask) {
    if (auto f = viewer_services_registered().mol_labels) return f(manager, mode, mask);
    if (mode) *mode = 0;
    if (mask) *mask = 0;
}

void svc_mol_display_values(const MoMolManager* manager, int* values) {
    if (auto f = viewer_services_registered().mol_display_values) f(manager, values);
}

int svc_peak_cursor(ShellRecord* shell, ViewerObject* object, int mode, void* unused, int flag) {
    if (auto f = viewer_services_registered().peak_cursor) return f(shell, object, mode, unused, flag);
    return not_available_in_build("peak_cursor");
}

int svc_stat_has_score_model(ViewerState* state) {
    if (auto f = viewer_services_registered().stat_has_score_model) return f(state);
    return 0;
}

void svc_stat_apply_group_colours(ShellRecord* shell, int flag) {
    if (auto f = viewer_services_registered().stat_apply_group_colours) return f(shell, flag);
    not_available_in_build("stat_apply_group_colours");
}

void svc_stat_plot_command(ShellRecord* shell) {
    if (auto f = viewer_services_registered().stat_plot_command) return f(shell);
    not_available_in_build("stat_plot_command");
}

const BucketTable* svc_stat_bucket_table(ViewerState* state) {
    if (auto f = viewer_services_registered().stat_bucket_table) return f(state);
    return nullptr;
}

int svc_wildcard_file_search(char* pattern, const char* result_path, const char* error_path, int kind) {
    if (auto f = viewer_services_registered().wildcard_file_search) return f(pattern, result_path, error_path, kind);
    return not_available_in_build("wildcard_file_search");
}

int svc_project_create(const char* name) {
    if (auto f = viewer_services_registered().project_create) return f(name);
    return not_available_in_build("project_create");
}

// The project commands without arguments share one shape.
#define VEXA_PROJECT_CALL(slot)                                        \
    int svc_##slot(void) {                                             \
        if (auto f = viewer_services_registered().slot) return f();    \
        return not_available_in_build(#slot);                          \
    }
VEXA_PROJECT_CALL(project_remove)
VEXA_PROJECT_CALL(project_info)
VEXA_PROJECT_CALL(project_add_data)
VEXA_PROJECT_CALL(project_remove_data)
VEXA_PROJECT_CALL(project_add_user_key)
VEXA_PROJECT_CALL(project_rename_user_key)
VEXA_PROJECT_CALL(project_remove_user_key)
#undef VEXA_PROJECT_CALL
