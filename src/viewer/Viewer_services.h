#pragma once
// Services of the molecule viewer, the peak cursor and the statistics tool
// that the viewer's commands call.
//
// The viewer start fills this table with the real functions
// (viewer_services_register_defaults); tests install recording doubles in
// their place. Commands call the svc_* wrappers below: a slot that is not
// filled logs "not available in this build" with the service's name once and
// answers -1 (or does nothing).
#include <cstddef>
#include <memory>
#include <span>

struct BucketTable;
struct HyphenationRun;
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

    // --- hyphenated runs (src/tools) and MS peak picking (src/peaks) -----------------
    // Opens the run of an index file (path: 192 bytes, may be replaced by a
    // rewritten file's path); null when it cannot be opened.
    std::unique_ptr<HyphenationRun> (*hyphenation_open_run)(char* path, int check);
    // The run's rack panel (kind 256) and its table panel: panel id or -1.
    int (*hyphenation_build_rack)(ShellRecord* window, HyphenationRun* run);
    int (*hyphenation_build_table)(ShellRecord* window, HyphenationRun* run, int fraction, int ms_flag,
                                   int rect_flag, const int* colours);
    // Automatic peak picking of MS data set i (ratio -1.0: the stored settings).
    void (*ms_auto_peak_pick)(ViewerObject* object, int i, double ratio, int overwrite, int ms_only);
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
// Null (open) or -1 (panels) when the slot is empty.
std::unique_ptr<HyphenationRun> svc_hyphenation_open_run(char* path, int check);
int svc_hyphenation_build_rack(ShellRecord* window, HyphenationRun* run);
int svc_hyphenation_build_table(ShellRecord* window, HyphenationRun* run, int fraction, int ms_flag, int rect_flag,
                                const int* colours);
void svc_ms_auto_peak_pick(ViewerObject* object, int i, double ratio, int overwrite, int ms_only);
