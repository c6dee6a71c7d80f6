#pragma once
// Command guards of the tool windows, the current-object check with its
// messages, object queries shared by commands and the object manager, and
// the choice of the current object.
//
// GUI thread only.
#include <cstdint>
#include <span>

#include "viewer/model/Viewer_objects.h"

struct ShellRecord;

// --- command state ----------------------------------------------------------------

// Command-state bits.
inline constexpr int kCommandBusy = 1;          // an ordinary command or calculation
inline constexpr int kCommandInteractive = 2;   // reads the pointer itself
inline constexpr int kCommandInteractive2 = 4;  // second interactive mode

// 1 when the command may run (the old mask is saved, the new one set); 0
// when refused, after a message. A command may start inside another when
// allowed shares a bit with the running mask.
int begin_command(ShellRecord* shell, int new_mask, int allowed_mask);
// Restores the mask saved by the matching begin_command.
void end_command(ShellRecord* shell);
// Mask 0, input unblocked, nothing saved.
void reset_command(ShellRecord* shell);

// --- current object ---------------------------------------------------------------

// Plane rules of check_current_object for 3D objects.
inline constexpr int kPlaneRuleNo3D = 0;
inline constexpr int kPlaneRulePlanes = 512;
inline constexpr int kPlaneRuleCube = 1024;
inline constexpr int kPlaneRuleAny = 3584;

// The object (or its attached or parent object) when it fits the kind mask
// and the plane rule; else null after a message (message replaces the kind
// text when given).
ViewerObject* check_current_object(ViewerState* state, ViewerObject* object, int kind_mask, int plane_rule,
                                   const char* message);
// The object when it is a molecule, its attached object when that is one;
// else null after a message.
ViewerObject* current_molecule_object(ViewerObject* object);

// --- queries -------------------------------------------------------------------------

ViewerObject* first_object_of_kind(ViewerState* state, int kind_mask);
// The first object holding a data set with that path; MS objects compare
// without a trailing "2rr" companion suffix and ignore case.
ViewerObject* find_object_by_data_path(ViewerState* state, const char* path);
// The object holding the path, else the path loaded into a new object.
ViewerObject* find_or_load_object(ShellRecord* shell, const char* path);
// The first visible, not attached object whose rectangle holds (x, y),
// edges included; with attached_too its attached object when the point is
// inside that too.
ViewerObject* object_at_point(ViewerState* state, int attached_too, int x, int y);
ViewerObject* parent_of_attached(ViewerState* state, const ViewerObject* object);
int kinds_compatible(int kind_a, int kind_b, int molecules_allowed);
// 1 when the current plane is a plane (not the cube display, not none).
int cube_plane_shown(const DataSet3D* cube);

// Collects the objects to keep in step with the current object: one entry
// per taken object in each given array (molecules and pixmaps may be empty;
// pixmaps gets a -1 after the last entry). Writes the current object's entry
// number to *current_position. Returns the number of entries.
int data_set_view_info(ViewerState* state, int* current_position, int kind, std::span<SpectrumHeader*> headers,
                       std::span<Region*> regions, std::span<GrRect> rects, std::span<MoMolManager*> molecules,
                       std::span<int32_t> switches, std::span<int32_t> pixmaps);

// Name slot size of visible_data_set_names.
inline constexpr std::size_t kNameSlotSize = 192;
// For each visible data set with a header, copies its name into the next
// kNameSlotSize slot of buffer and points the next entry of names at it;
// names ends with null. *count receives the number of names.
void visible_data_set_names(ViewerObject* object, std::span<const char*> names, std::span<char> buffer,
                            int* count);
// Releases every stored pixmap except the shown pixmaps of the visible
// objects and composes the backing store from those.
void release_unused_pixmaps(ShellRecord* shell);

void attention_1d_2d_nmr_only();
void attention_nmr_only();

// --- selection -------------------------------------------------------------------------

// Makes object k current and lets the open data panels mark its items.
void select_object(ViewerState* state, int k);
// The same by pointer; nothing happens when the object is not in the list.
void select_object_ptr(ViewerState* state, ViewerObject* object);

// --- scrollbars and overlay alignment ----------------------------------------------

// Aligns the other data sets of the object to its first current data set
// (data set 0 when none is current); their aligned flags tell which are
// drawn.
void align_overlay_data_sets(ViewerObject* object);
// Set the window's horizontal and vertical scrollbar from the displayed
// region of the current object.
void update_hscrollbar(ShellRecord* shell);
void update_vscrollbar(ShellRecord* shell);
// The values update_hscrollbar (bar 0) and update_vscrollbar (bar 1) set:
// 1 with position, page and range (the drawing-area size), 0 when the bar
// stays as it is.
int scrollbar_setting(ViewerState* state, int bar, int* position, int* page, int* range);

// --- write-back of results ----------------------------------------------------------

// Writes back and releases the results of data set i (the data set stays
// allocated): by kind, the peak list, multiplets, integral areas and the
// parameter block with the display's contour levels. 0, or -1 when there
// is no such data set.
int save_data_set_results(ViewerObject* object, int i);

// The writers save_data_set_results calls; viewer start fills the table
// with the real ones (null slots are skipped).
struct WriteBackWriters {
    // closes the data file (second 0) or the second data file (second 1)
    // of data set i when it is open
    int (*close_data_file)(ViewerObject* object, int i, int second) = nullptr;
    int (*store_peak_list)(ViewerObject* object, int i) = nullptr;
    int (*write_multiplets)(const SpectrumHeader* header, int count, const Multiplet* list) = nullptr;
    int (*write_int_areas)(ViewerObject* object, int i) = nullptr;
    int (*fb_write)(SpectrumHeader* header) = nullptr;
};
// Replaces the table and returns the one before.
WriteBackWriters write_back_register(const WriteBackWriters& table);
WriteBackWriters write_back_registered();
// Fills the table with the project's writers.
void write_back_register_defaults();

// --- attached molecules (Viewer_molecule_attach.cpp) ---------------------------------
struct ViewerDisplayOptions;
// Molecule file of a spectrum into out (out_size bytes); empty when none.
// A spectra-base data set takes the first "*.mol", "*.Mol", "*.MOL",
// "*.sdf", "*.SDF" of its folder (pattern by pattern); any other data set
// "<folder>/<options' molecule file>" ("molecule.mol" without one) when that
// file exists. 0, or -1 when none is found.
int find_spectrum_molecule_file(const ViewerDisplayOptions* options, const SpectrumHeader* header, char* out,
                                int out_size);
// Creates the molecule object of file_name attached to object, loads and
// places it; current object and input mode stay. Nothing happens without a
// name, for an object that has an attached object, is a molecule or has its
// molecule switch off, or at the object limit. 1 when attached, else 0.
int attach_molecule(ShellRecord* shell, ViewerObject* object, const char* file_name);
// Sizes the molecule object to a quarter of the parent and places it in the
// parent's corner (corner 0 below the legend), never left of or below the
// parent.
void place_attached_molecule(ViewerObject* parent, ViewerObject* molecule);
// Height of the object's legend lines (pixels, or plot units with
// plot_switch set).
int legend_height(const ViewerObject* object, int plot_switch);

// Shows that the spectrum on screen is a temporary object in memory.
void msg_temporary_object();
// 1 after the temporary-object message when a data set of the object was
// made in memory (origin 1024); else 0.
int has_derived_data_sets(ViewerObject* object);

// Number of the tool this process runs (0 the general viewer), written once
// at start-up.
void set_tool_id(int id);
int tool_id(void);

// The popup context of the window's state (the root state for a null
// window): the last pointer position (y up), the popup object, its index and
// the popup data set. Null without a state.
PopupContext* last_pointer_position(ShellRecord* window = nullptr);
// Index of the first data set whose selector box holds (x, y), edges
// included; -1 when none does or the object holds fewer than 2 data sets.
int selector_box_at(const ViewerObject* object, int x, int y);
