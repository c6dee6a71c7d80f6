#pragma once
// 3D cubes in the viewer: set-up of a newly loaded cube data set, its draw
// handler, and the per-data-set cube state (open data file, cube buffer,
// submatrix cache, planes per orientation).
//
// The 3D view, the plane titles and the 3D popup are not part of this build
// yet: those calls log "not available in this build" once and fail (-1) or
// do nothing.
//
// GUI thread only.

struct ShellRecord;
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

// Planes of orientation 0, 1, 2 of data set i (the cube's sizes along axis
// 3, 2, 1); -1 when the data set has no cube state.
int planes_per_orientation(const ViewerObject* object, int i, int orientation);
// The open data file of cube data set i (-1 none or compressed only).
int cube_data_file(const ViewerObject* object, int i);
// Frees the cube state of data set i (closes its data file); the data set
// itself stays. The states go with the object (its heap block); a removed
// data set's state goes at the next set-up of the object or with this.
void release_3d_data_set(ViewerObject* object, int i);

// --- later issues --------------------------------------------------------------
int set_3d_popup(ViewerObject* object);
// Title of the current plane into the data set's label; -1 when not made.
int plane_title(ViewerObject* object, int i);
int draw_3d_boxes(ViewerObject* object, int i);
int setup_3d_view(ViewerObject* object, int i);
int copy_3d_view(ViewerObject* object, int from, int to);
