#pragma once
// The molecule view of molecule objects, point displays and the batch
// molecule plot (MoMolManager), and the start-up tables of molecule drawing.
//
// A view owns the molecule it shows, a copy of it as read (distances are
// measured there, in file units), a model copy that resetting the view puts
// back, the one work area the three share, and its read-out text. The mark
// array (one byte per atom) belongs to whoever created the view.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "chemistry/mol_record.h"
#include "data/fb_lib.h"
#include "toolkit/w_gr_lib.h"

struct PointDisplay;

inline constexpr float kMolRotationStep = 5.0f;   // degrees
inline constexpr int kMolReadoutSize = 300;       // read-out text, characters shown at most
inline constexpr int kMolFormulaSize = 64;
inline constexpr int kMolPointDisplayMax = 6071;  // data points of a point display
inline constexpr int kMolFrameTitleSize = 40;

// No file loaded (file_type).
inline constexpr int kMolFileNone = 0;

struct MoMolManager {
    GrRect view{};                        // x, y, width, height (drawing coordinates, y up)
    Molecule* current = nullptr;          // the molecule that is shown
    std::unique_ptr<Molecule> molecule;   // shown molecule (current after a load)
    std::unique_ptr<Molecule> saved;      // as read, before scaling (file units)
    Molecule* saved_ref = nullptr;
    std::unique_ptr<Molecule> model;      // as read; never rotated, scaled or moved
    std::int32_t count = 0;               // 0 nothing loaded, 1 after a load
    std::unique_ptr<MoleculeWorkArea> work;  // shared by the three molecules
    std::int32_t file_type = 0;           // 0, 1 protein, 2 nucleic acid, 8 MOL, 16 SD
    std::string path;                     // coordinate file or SD record reference
    std::uint8_t* marks = nullptr;        // creator's, one byte per atom, or null
    std::string readout;                  // text in the view's top-left box
    float rotation_step = kMolRotationStep;
    std::int32_t pixmap_slot = -1;        // >= 0 draws into that pixmap
    SqlOrigin sql_origin{};               // first byte set: molecule of the SQL store
    double average_mass[2] = {};
    double mono_mass[2] = {};
    char sum_formula[2][kMolFormulaSize] = {};
    // Buffers of callers that bring their own (the batch molecule plot);
    // unused by the single-molecule view.
    void* caller_a1 = nullptr;
    void* caller_buffer = nullptr;
    std::int32_t caller_count = 0;
    Molecule* caller_molecules = nullptr;
    std::int32_t caller_capacity = 0;
};

// Start-up tables of molecule drawing: directions in steps of 5 degrees and
// the unit dot sphere of the dot clouds.
inline constexpr int kMolDirections = 72;
inline constexpr int kMolSphereCapacity = 1024;
struct MolDirectionTable {
    float cos[kMolDirections] = {};
    float sin[kMolDirections] = {};
};
struct MolDotSphere {
    float x[kMolSphereCapacity] = {};
    float y[kMolSphereCapacity] = {};
    float z[kMolSphereCapacity] = {};
    std::int32_t count = 0;
};
const MolDirectionTable& mol_direction_table();
const MolDotSphere& mol_dot_sphere();

// --- creation and release ---------------------------------------------------------

// A new view: everything zero, rotation step 5.0, pixmap slot -1; marks
// becomes the mark array, the other five are kept for the caller. Out of
// memory: "Can't get memory for MoMolManager" and null.
MoMolManager* mol_manager_new(std::uint8_t* marks = nullptr, void* a1 = nullptr, void* buffer = nullptr,
                              int count = 0, Molecule* molecules = nullptr, int capacity = 0);
// Releases the view; null is ignored.
void mol_manager_free(MoMolManager* manager);
// Releases the view *ref holds (if any) and clears *ref.
void mol_manager_free(MoMolManager** ref);
// Fill the direction table and the unit dot sphere (once, at the start).
void mol_init_trig_tables(void);
void mol_init_sphere_tables(void);

// --- loading ------------------------------------------------------------------------

// 1 the molecule comes from the SQL store, 0 its file exists, -1 neither.
int mol_ensure_local_file(MoMolManager* manager);
// Builds the molecule of a point display: its points with marker kinds and
// colours, and an axis frame. names: one text per point, or empty. 0.
int mol_load_for_point_display(MoMolManager* manager, const PointDisplay* display,
                               std::span<const std::string> names = {});
// The rotatable point cloud of a point display with z values: a new view
// holding its points (named by the labels, else the second labels), the
// display's marker size (its state word 2), the view rectangle {x, y, w, h}
// when given, fitted and drawn; px and py become the points' projected
// positions and the view becomes the display's molecule_view. 0, or -1
// (no display, no z values, no memory; the display is left as it was).
int point_display_attach_molecule(PointDisplay* display, const std::int32_t* view);
// Restores the model copy, fits it into the view and redraws ("No molecule
// loaded" without a molecule).
void mol_reset_view(MoMolManager* manager);
// The three depth thresholds of the molecule from the range of its z.
void mol_depth_thresholds(Molecule* molecule);
// Scales x, y, z of every point of count consecutive molecules by factor.
void mol_scale_all(Molecule* molecules, int count, float factor);

// --- look-ups and marks ---------------------------------------------------------------

// Index of the point whose projected position is nearest to (x, y) (the
// highest index among equals), or -1 for an empty molecule.
int mol_nearest_atom(const Molecule* molecule, int x, int y);
// First point named name exactly, or -1.
int mol_atom_index_by_name(const Molecule* molecule, const char* name);
// Zeroes atom_count bytes of marks (when given) and sets both 64-entry
// lists of the molecule to 0xFFFF.
void mol_clear_atom_marks(Molecule* molecule, std::uint8_t* marks);
// Circles of radii 2, 4, 6 around the atom and its name 8 pixels to the
// right, in the foreground colour; with a manager shifted by its view's x, y.
void mol_draw_atom_mark(const MoMolManager* manager, const Molecule* molecule, int atom);
// radius = factor x scale by element (H 1.0, C 1.7, O 1.5, N 1.6, S 1.8,
// others 0), radius2 its square, for every point.
void mol_vdw_radii(Molecule* molecule);

// --- commands (the pointer loops) ---------------------------------------------------------

// Free rotation with the left button (zoom with left and middle); 0, or the
// right button's state when it ended the wait.
int mol_rotate_with_mouse(MoMolManager* manager);
// Tracking of the rotation modes: 1 free rotation, 2 rotation about z.
// Returns the right button's state when it aborted the wait, else 0.
int mol_track_pointer(const GrRect& view, Molecule* molecules, int count, float step, std::uint8_t* marks,
                      int pixmap_slot, int mode);
// Moves the molecules with the pointer while the left button is held.
void mol_track_move(const GrRect& view, Molecule* molecules, int count, std::uint8_t* marks, int pixmap_slot);
// transform_xyz, rotate_xyz_axis and translate_xyz on every molecule.
void mol_transform_all(Molecule* molecules, int count, std::span<const float, 16> matrix);
void mol_rotate_axis_all(Molecule* molecules, int count, char axis, double degrees);
void mol_translate_all(Molecule* molecules, int count, float dx, float dy);

// --- drawing entry points ---------------------------------------------------------------

// One drawing pass of the molecule into the view (pixmap slot >= 0: into
// that pixmap, show copies it to the window).
void mol_draw(const GrRect& view, const GrRect* clear, Molecule* molecule, const std::uint8_t* marks,
              int pixmap_slot, int show);
// Plots of a molecule on the plot device (device units).
void mol_plot(const GrRect& rect, Molecule* molecule, const std::uint8_t* marks, const char* title);
void simple_plot_mol(const GrRect& rect, Molecule* molecule, const char* title);

// --- the batch molecule plot -----------------------------------------------------------

// Reads the molfile into the view (file type 8, no redraw); 0, or negative.
int mol_read_coordinates(MoMolManager* manager, const char* path);
// Scales the view's molecule into a cube of edge side (factor 1.0: as it is).
void mol_scale_all(MoMolManager* manager, float side, float factor);
// simple_plot_mol of the view's molecule into the rectangle (x, y, w, h in
// device units). 0, or -1 without a molecule.
int simple_plot_mol(MoMolManager* manager, int x, int y, int w, int h);
