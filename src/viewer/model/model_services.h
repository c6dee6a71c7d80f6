#pragma once
// Services of the molecule view commands, the attribute-table choice of the
// statistics tool and the file search of dropped folders.
//
// The viewer start fills this table with the real functions
// (viewer_services_register_defaults of viewer/Viewer_services.h); tests
// install recording doubles in their place. Commands call the svc_* wrappers below: a slot that is not
// filled logs "not available in this build" with the service's name once and
// answers -1 (or does nothing).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct BucketTable;
struct MatchRun;
struct RackContainer;
struct RackPosition;
struct SampleRack;
struct ContourLevels;
struct CubeRegion;
struct Object3D;
struct Region;
struct SpectrumHeader;
struct HyphenationRun;
struct GrRect;
struct Pattern;
struct UserPeak;
struct MoMolManager;
struct Molecule;
struct ShellRecord;
struct ViewerObject;
struct ViewerState;
struct VuvodSelection;
// 3D plots
struct ContourColours;
struct PlotParams;
struct SubmatrixCache;

// Number of molecule display values a molecule view reports.
inline constexpr int kMolDisplayValues = 3;

struct ViewerServices {
    // --- molecule viewer (src/chemistry) ---------------------------------------------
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

    // --- statistics tool (src/statistics) ----------------------------------------------
    // The user chooses an attribute table and keys and values; matched[i]
    // becomes 1 for every name that passes, else 0. The number passing, or
    // -1 after Cancel.
    int (*attribute_table_matches)(const char* const* names, int n, int* matched);
    // --- dropped folders (src/vuvod) --------------------------------------------------
    // The wildcard search of a pattern into a result file (kind 512: the
    // pattern as it stands); the number found, -1 on failure.
    int (*wildcard_file_search)(char* pattern, const char* result_path, const char* error_path, int kind);

    // @slots-end (new slots go above this line)
};

// Replaces the registered table (null slots are unregistered) and returns the
// one registered before, so that a caller can put it back.
ViewerServices viewer_services_register(const ViewerServices& table);
ViewerServices viewer_services_registered();

// --- calls through the table -------------------------------------------------------------

void svc_mol_viewer_redraw(MoMolManager* manager);
// -1 (look-ups) or nothing when the slot is empty.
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
// -1 when the slot is empty.
int svc_attribute_table_matches(const char* const* names, int n, int* matched);
// -1 when the slot is empty.
int svc_wildcard_file_search(char* pattern, const char* result_path, const char* error_path, int kind);

