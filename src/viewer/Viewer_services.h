#pragma once
// Services of the molecule viewer, the peak cursor, the statistics tool, the
// file search and the data projects that the viewer's commands call.
//
// The viewer start fills this table with the real functions
// (viewer_services_register_defaults); tests install recording doubles in
// their place. Commands call the svc_* wrappers below: a slot that is not
// filled logs "not available in this build" with the service's name once and
// answers -1 (or does nothing).
#include <cstddef>
#include <span>

struct BucketTable;
struct GrRect;
struct MoMolManager;
struct ShellRecord;
struct ViewerObject;
struct ViewerState;

// Number of molecule display values a molecule view reports.
inline constexpr int kMolDisplayValues = 3;

struct ViewerServices {
    // --- molecule viewer (src/chemistry) ---------------------------------------------
    // Sum formula (into formula, cut to fit), average and monoisotopic mass
    // and charge of record (0 single molfile, else 1-based SD record) of a
    // molfile: 0, or an MS-tools code (ms_error_text).
    int (*mol_sum_formula)(const char* molfile, int record, std::span<char> formula, double* average,
                           double* mono, int* charge);
    // Loads the molecule named by the view's path and file type (mode 1:
    // the path is set); redraws when redraw is not 0. 0, or negative.
    int (*mol_viewer_load)(MoMolManager* manager, int mode, int redraw);
    void (*mol_viewer_redraw)(MoMolManager* manager);
    // The interactive modes: z rotation, move, distance of two atoms
    // (unused none, flag 0), atom name of one atom.
    void (*mol_z_rotate)(MoMolManager* manager);
    void (*mol_move)(MoMolManager* manager);
    void (*mol_measure_distance)(MoMolManager* manager, void* unused, int flag);
    void (*mol_pick_atom)(MoMolManager* manager);
    // Atom labels: none, all names, proton names; clear highlights and marks.
    void (*mol_labels_none)(MoMolManager* manager);
    void (*mol_labels_all)(MoMolManager* manager);
    void (*mol_labels_protons)(MoMolManager* manager);
    void (*mol_clear_labels)(MoMolManager* manager);
    // The display-options form of the view (setting "view_mol_opt").
    void (*mol_display_options)(MoMolManager* manager);
    // (Re)enters multi-molecule mode, which resets the view.
    void (*mol_multi_mode)(MoMolManager* manager);
    // Fields of the view that the commands set and read: the drawing
    // rectangle with its rectangle-changed value, the label mode and mask,
    // and the three display values (marker size, atom mode, depth shading).
    void (*mol_set_view_rect)(MoMolManager* manager, const GrRect* rect, int changed);
    void (*mol_set_labels)(MoMolManager* manager, int mode, int mask);
    void (*mol_labels)(const MoMolManager* manager, int* mode, int* mask);
    void (*mol_display_values)(const MoMolManager* manager, int* values);

    // --- peaks (src/peaks) --------------------------------------------------------------
    // The peak cursor engine; flag 1 runs its linked-cursor mode.
    int (*peak_cursor)(ShellRecord* shell, ViewerObject* object, int mode, void* unused, int flag);

    // --- statistics tool (src/statistics) ----------------------------------------------
    // 1 when the current statistics workspace has a model with a score plot.
    int (*stat_has_score_model)(ViewerState* state);
    // Applies the group colours to all data sets of a statistics window.
    void (*stat_apply_group_colours)(ShellRecord* shell, int flag);
    // Runs the current statistics-plot command.
    void (*stat_plot_command)(ShellRecord* shell);
    // The bucket table of the current statistics workspace, null when none.
    const BucketTable* (*stat_bucket_table)(ViewerState* state);
    // --- dropped folders and data projects (src/vuvod) --------------------------------
    // The wildcard search of a pattern into a result file (kind 512: the
    // pattern as it stands); the number found, -1 on failure.
    int (*wildcard_file_search)(char* pattern, const char* result_path, const char* error_path, int kind);
    // The project commands; each asks for what it needs in its own dialogs.
    // project_create takes a folder, null for its default. 0, or -1 when
    // cancelled or refused.
    int (*project_create)(const char* name);
    int (*project_remove)(void);
    int (*project_info)(void);
    int (*project_add_data)(void);
    int (*project_remove_data)(void);
    int (*project_add_user_key)(void);
    int (*project_rename_user_key)(void);
    int (*project_remove_user_key)(void);
    // @slots-end (new slots go above this line)
};

// Replaces the registered table (null slots are unregistered) and returns the
// one registered before, so that a caller can put it back.
ViewerServices viewer_services_register(const ViewerServices& table);
ViewerServices viewer_services_registered();
// Registers the real functions (the viewer start calls this).
void viewer_services_register_defaults();

// --- calls through the table -------------------------------------------------------------

int svc_mol_sum_formula(const char* molfile, int record, std::span<char> formula, double* average, double* mono,
                        int* charge);
int svc_mol_viewer_load(MoMolManager* manager, int mode, int redraw);
void svc_mol_viewer_redraw(MoMolManager* manager);
void svc_mol_z_rotate(MoMolManager* manager);
void svc_mol_move(MoMolManager* manager);
void svc_mol_measure_distance(MoMolManager* manager, void* unused, int flag);
void svc_mol_pick_atom(MoMolManager* manager);
void svc_mol_labels_none(MoMolManager* manager);
void svc_mol_labels_all(MoMolManager* manager);
void svc_mol_labels_protons(MoMolManager* manager);
void svc_mol_clear_labels(MoMolManager* manager);
void svc_mol_display_options(MoMolManager* manager);
void svc_mol_multi_mode(MoMolManager* manager);
void svc_mol_set_view_rect(MoMolManager* manager, const GrRect* rect, int changed);
void svc_mol_set_labels(MoMolManager* manager, int mode, int mask);
// Mode and mask 0 when the slot is empty.
void svc_mol_labels(const MoMolManager* manager, int* mode, int* mask);
// values holds kMolDisplayValues entries; left as they are when the slot is
// empty.
void svc_mol_display_values(const MoMolManager* manager, int* values);
int svc_peak_cursor(ShellRecord* shell, ViewerObject* object, int mode, void* unused, int flag);
// 0 when the slot is empty.
int svc_stat_has_score_model(ViewerState* state);
void svc_stat_apply_group_colours(ShellRecord* shell, int flag);
void svc_stat_plot_command(ShellRecord* shell);
// Null when the slot is empty.
const BucketTable* svc_stat_bucket_table(ViewerState* state);
// -1 when the slot is empty.
int svc_wildcard_file_search(char* pattern, const char* result_path, const char* error_path, int kind);
// The data-project commands; -1 when the slot is empty.
int svc_project_create(const char* name);
int svc_project_remove(void);
int svc_project_info(void);
int svc_project_add_data(void);
int svc_project_remove_data(void);
int svc_project_add_user_key(void);
int svc_project_rename_user_key(void);
int svc_project_remove_user_key(void);
