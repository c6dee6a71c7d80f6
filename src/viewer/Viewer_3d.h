#pragma once
// 3D cubes in the viewer: set-up of a newly loaded cube data set, its draw
// handler, and the per-data-set cube state (open data file, cube buffer,
// submatrix cache, planes per orientation).
//
// The cube view (rotatable box or contour object with peak names), plane
// reading and stepping, and the popup commands that make 2D objects of
// planes, projections and plane sums. The cube state itself is the object
// model's (viewer/model/model_cube.h); the plane title text is with the
// plane arithmetic (patterns/lib_3d_3.h).
//
// GUI thread only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "patterns/lib_3d_3.h"
#include "platform/win_types.h"
#include "viewer/model/model_cube.h"

struct DataSet3D;
struct GrRect;
struct MenuEntry;
struct Region;
struct ShellRecord;
struct SpectrumHeader;
struct ViewerObject;
struct ViewerState;

// Sets up the object's last data set (a cube): display switch 3, plane
// buffers, cube buffer and submatrix cache, cube region, plane regions and
// headers, contour levels and colours, label, current plane, handlers.
// 0, or -1 when the buffers cannot be allocated (nothing more set up).
int setup_3d_data_set(ViewerState* state, ViewerObject* object, const int* colour);
// Draw handler of 3D objects: the current planes as contour displays (or
// the cube boxes), frame, scales and legend.
void draw_3d_object(ShellRecord* window, ViewerObject* object, int output);


// --- 3D view of the cube -----------------------------------------------------------

struct Object3D;

// Builds the view of data set i: view cloud (stored "3rrr.3dobj" not older
// than the data, else the cube box), view size, zoom 0.55, identity
// rotation, fitted and rotated cloud. 0, or -1 when i is no cube data set
// or memory for the cloud is missing.
int setup_3d_view(ViewerObject* object, int i);
// "re-calculate object": the contour object of data set i computed again
// for its cube region (questions and forms of the recalculation), then
// shown at the start zoom without rotation. 0, or -1 when i is no cube
// data set.
int recalc_3d_view(ViewerObject* object, int i);
// The view cloud of data set i back at its initial coordinates with the
// identity rotation, fitted with its kept zoom. 0, or -1 without a view.
int reset_3d_view(ViewerObject* object, int i);
// Gives data set `to` the view size, zoom and rotation of `from` and refits
// and rotates its view cloud. 0 or -1.
int copy_3d_view(ViewerObject* object, int from, int to);
// Draws the view cloud of each visible, in-region data set that is `which`
// (257: all) into the object's local rectangle. 0, or -1 when none drawn.
int draw_3d_boxes(ViewerObject* object, int which);
// Builds the peak cloud of data set i (peaks inside the cube region, at
// most 16,383) and draws the peak names. Number of names drawn, -1 none.
int draw_3d_peak_cloud(ViewerObject* object, int i);
// The cube view of data set i drawn through the open plot device into a
// cube of the plot rectangle's width, with the names of its peaks when they
// are shown; the view cloud has its screen coordinates again afterwards.
// Number of names drawn, or -1 when the data set has no view.
int plot_3d_view(ViewerObject* object, int i, const GrRect& plot);
// The interactive rotation (left button) and zoom (left and middle) of the
// object's cube view until the left button is released. 0, or -1 when the
// object cannot be rotated.
int rotate_3d_view(ShellRecord* shell, ViewerObject* object);
// One pointer step of the rotation (dx, dy pixels) or, with zoom set, of
// the zoom (|dy| > 1). 1 when the view changed, 0 not, -1 not rotatable.
int rotate_3d_step(ViewerObject* object, int dx, int dy, int zoom);
// "Show 3D display": the current 3D object shows its cubes. 0 or -1.
int show_3d_display(ShellRecord* shell);

// The view of data set i (null when it has none): its cloud, size, zoom and
// rotation, for the plot of the cube view and for tests.
struct CubeView {
    Object3D* cloud = nullptr;
    Object3D* peaks = nullptr;
    int view_size = 0;
    float zoom = 0.0f;
    const float* rotation = nullptr;  // 3 x 3, row-major
    std::span<const std::string> labels;  // names of the peak cloud's points 1..n
};
CubeView cube_view(ViewerObject* object, int i);

// --- planes --------------------------------------------------------------------------

// Title of the current plane ("w1w2 plane %d (%7.3f)" ...) into the data
// set's info text; -1 when data set i shows no plane.
int plane_title(ViewerObject* object, int i);
// Puts the 3D popup table on the object. 0.
int set_3d_popup(ViewerObject* object);
// The entries of the 3D popup table (label, mnemonic, help, handler),
// ended by an entry with a null label.
const MenuEntry* popup_3d_table();

// Plane k of the current orientation of data set i into the orientation's
// plane buffer (1-based k). 0 or -1.
int read_cube_plane(ViewerObject* object, int i, int orientation, int k);
// Copies the shown plane's displayed region into the plane's display buffer
// (allocated once) and recomputes the drawn size. 0, or -1 when no plane is
// shown or memory is missing.
int refresh_plane_display(ViewerObject* object, int i);
// The plane's display buffer of data set i (empty when none).
std::span<const int32_t> plane_display_buffer(const ViewerObject* object, int i);
// Reads the shown plane again after the data set's plane region moved.
int reread_shown_plane(ViewerObject* object, int i);

// A new 2D NMR object holding a copy of the plane's displayed region; null
// when it cannot be made.
ViewerObject* plane_to_2d_object(ShellRecord* shell, const SpectrumHeader* plane_header, const Region* region,
                                 std::span<const int32_t> plane, const char* title);
// Plane k of the current orientation of the object's last data set as a
// 2D object titled "w1w2 plane %d" ..., placed by the input mode (0: a new
// object; 5 and 6: the cube's overlay); null when not made.
ViewerObject* read_plane_into_object(ShellRecord* shell, ViewerObject* cube_object, int k);
// Popup commands of 3D objects. 0 done, -1 refused or failed.
int use_plane_as_2d(ShellRecord* shell);
int use_projection_as_2d(ShellRecord* shell);
int plane_algebra_cmd(ShellRecord* shell);
int toggle_peak_display_cmd(ShellRecord* shell);
// "plot planes": the automatic plots of the planes of the cube region of the
// object's last data set. 0, or -1 refused, cancelled or failed.
int plot_planes_cmd(ShellRecord* shell);
// 1 when a plane with the named peak was chosen and read, else 0.
int find_plane_with_named_peak(ShellRecord* shell, ViewerObject* object);
// Orientation (0-2, -1 none) and plane number named by a derived plane's
// information text ("w2w3 plane 12 (...)"). 0 parsed, -1 not.
int plane_from_info_text(const char* info, int* orientation, int* plane);

// --- plane commands ---------------------------------------------------------------

// Reads a plane of the orientation chosen in the plane dialog for every
// data set of the current 3D object. 0 or -1.
int read_plane(ShellRecord* shell, int orientation);
// Steps the object's planes forward (1) or backward (0), wrapping. 0 or -1.
int step_plane(ViewerObject* object, int forward);
// "Next plane" / "Previous plane" for the current object and, with the
// extending switch on, the other 3D objects showing the same orientation.
int next_plane_cmd(ShellRecord* shell);
int previous_plane_cmd(ShellRecord* shell);
int plane_with_peak_cmd(ShellRecord* shell);
// "screen planes": pages the planes of the current orientation over the
// current object. 0, or -1 when refused.
int screen_planes_cmd(ShellRecord* shell);

// Menu and toolbar handlers (client data: the viewer window).
void show_3d_display_cb(plat::Window, void* shell, void*);
void read_plane_w2w3_cb(plat::Window, void* shell, void*);
void read_plane_w1w2_cb(plat::Window, void* shell, void*);
void read_plane_w1w3_cb(plat::Window, void* shell, void*);
void next_plane_cb(plat::Window, void* shell, void*);
void previous_plane_cb(plat::Window, void* shell, void*);

