#pragma once
// Molecule viewer operations on a molecule view (MoMolManager, see
// chemistry/mol_manager.h) that the loader, the redraw and the view
// commands use. Every command shows "No molecule loaded" and does nothing
// else while the view has no molecule.
#include <span>

struct GrRect;
struct MoMolManager;

// File types of a molecule view's source.
inline constexpr int kMolFilePdb = 1;   // PDB and XPLOR coordinates
inline constexpr int kMolFileMol = 8;   // MOL file
inline constexpr int kMolFileSd = 16;   // SD file or one of its entries

// Sets the file type and the path (the molecule's name) of the view.
void mol_manager_set_source(MoMolManager* manager, int file_type, const char* path);
// Sets the two label settings (label mode and label mask) of the view.
void mol_manager_set_labels(MoMolManager* manager, int mode, int mask);
// Loads the molecule named by the view's path and file type (mode is always
// 1); redraws when redraw is set. 0, or negative on failure (nothing loaded;
// after a failed fetch from the SQL store the molecule is empty but count
// and type stay set).
int mol_viewer_load(MoMolManager* manager, int mode, int redraw);
// Replaces the run of mol_viewer_load (null: the loader of this module) and returns the
// one before; tests of the commands that call it use it.
using MolViewerLoadRun = int (*)(MoMolManager* manager, int mode, int redraw);
MolViewerLoadRun mol_viewer_load_set_run(MolViewerLoadRun run);
// Resets the view (mol_reset_view).
void mol_multi_mode(MoMolManager* manager);
// Draws the molecule into its view rectangle (the owner's expose path).
void draw_molecule_window(MoMolManager* manager);

// Redraws a loaded view into its rectangle.
void mol_viewer_redraw(MoMolManager* manager);
// Replaces the run of mol_viewer_redraw (null: the drawing of this folder) and returns the
// one before; tests of the commands that call it use it.
using MolViewerRedrawRun = void (*)(MoMolManager* manager);
MolViewerRedrawRun mol_viewer_redraw_set_run(MolViewerRedrawRun run);
// Interactive modes: rotation around z, move, distance of two atoms
// (unused none, flag 0) and the name of one atom.
void mol_z_rotate(MoMolManager* manager);
void mol_move(MoMolManager* manager);
void mol_measure_distance(MoMolManager* manager, void* unused, int flag);
void mol_pick_atom(MoMolManager* manager);
// Atom labels: none, all names, proton names; clearing removes highlights
// and atom label marks.
void mol_labels_none(MoMolManager* manager);
void mol_labels_all(MoMolManager* manager);
void mol_labels_protons(MoMolManager* manager);
void mol_clear_labels(MoMolManager* manager);
// The display-options form of the view (setting "view_mol_opt").
void mol_display_options(MoMolManager* manager);
// Sets the drawing rectangle; a negative changed value makes the view draw
// straight into the window (pixmap slot -1).
void mol_manager_set_view_rect(MoMolManager* manager, const GrRect* rect, int changed);
// The view's label mode and mask (0 and 0 without a view).
void mol_manager_labels(const MoMolManager* manager, int* mode, int* mask);
// Number of display values a view reports.
inline constexpr int kMolDisplayValues = 3;
// The view's marker size, atom display mode and depth shading (values holds
// kMolDisplayValues entries; unchanged without a view).
void mol_manager_display_values(const MoMolManager* manager, int* values);
// Stand-ins for the view commands above (redraw aside: see
// mol_viewer_redraw_set_run), for tests that drive the viewer's molecule
// commands with views of their own; a null member runs the real command.
struct MolViewCommandRuns {
    void (*z_rotate)(MoMolManager* manager) = nullptr;
    void (*move)(MoMolManager* manager) = nullptr;
    void (*measure_distance)(MoMolManager* manager, void* unused, int flag) = nullptr;
    void (*pick_atom)(MoMolManager* manager) = nullptr;
    void (*labels_none)(MoMolManager* manager) = nullptr;
    void (*labels_all)(MoMolManager* manager) = nullptr;
    void (*labels_protons)(MoMolManager* manager) = nullptr;
    void (*clear_labels)(MoMolManager* manager) = nullptr;
    void (*display_options)(MoMolManager* manager) = nullptr;
    void (*multi_mode)(MoMolManager* manager) = nullptr;
    void (*set_view_rect)(MoMolManager* manager, const GrRect* rect, int changed) = nullptr;
    void (*set_labels)(MoMolManager* manager, int mode, int mask) = nullptr;
    void (*labels)(const MoMolManager* manager, int* mode, int* mask) = nullptr;
    void (*display_values)(const MoMolManager* manager, int* values) = nullptr;
};
// Puts in the stand-ins and returns the ones before.
MolViewCommandRuns mol_view_command_runs_set(const MolViewCommandRuns& runs);
// The stand-ins in place (all null: the real commands).
const MolViewCommandRuns& mol_view_command_runs();
// Switches the filled plane of a point cloud's axis frame (the x-y plane)
// on or off; no effect without a molecule.
void mol_manager_toggle_plane(MoMolManager* manager);
// Whether that plane is shown.
int mol_manager_plane_shown(const MoMolManager* manager);
// Sets the marker size of the view's points; no effect without a molecule.
void mol_manager_set_marker_size(MoMolManager* manager, int size);
