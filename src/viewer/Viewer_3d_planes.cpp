// Planes of 3D objects: titles, reading and stepping, the 3D popup and the
// commands that make 2D objects of planes, projections and plane sums.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "toolkit/WMenu.h"
#include "toolkit/unbuilt.h"
#include "viewer/Viewer_3d.h"
#include "viewer/Viewer_3d_internal.h"
#include "viewer/Viewer_objects.h"

int plane_title(ViewerObject*, int) { return not_available_in_build("plane_title"); }
void plane_title_text(const DataSet3D*, char* out, std::size_t out_size) {
    if (out && out_size) out[0] = '\0';
}
int set_3d_popup(ViewerObject*) { return 0; }
const MenuEntry* popup_3d_table() { return nullptr; }
int read_cube_plane(ViewerObject*, int, int, int) { return -1; }
int refresh_plane_display(ViewerObject*, int) { return -1; }
std::span<const int32_t> plane_display_buffer(const ViewerObject*, int) { return {}; }
int reread_shown_plane(ViewerObject*, int) { return -1; }
ViewerObject* plane_to_2d_object(ViewerState*, const SpectrumHeader*, const Region*, std::span<const int32_t>,
                                 const char*) {
    return nullptr;
}
ViewerObject* read_plane_into_object(ViewerState*, ViewerObject*, int) { return nullptr; }
int use_plane_as_2d(ShellRecord*) { return -1; }
int use_projection_as_2d(ShellRecord*) { return -1; }
int plane_algebra_cmd(ShellRecord*) { return -1; }
int toggle_peak_display_cmd(ShellRecord*) { return -1; }
int find_plane_with_named_peak(ShellRecord*, ViewerObject*) { return 0; }
int plane_from_info_text(const char*, int* orientation, int*) {
    if (orientation) *orientation = -1;
    return -1;
}
int read_plane(ShellRecord*, int) { return -1; }
int step_plane(ViewerObject*, int) { return -1; }
int next_plane_cmd(ShellRecord*) { return -1; }
int previous_plane_cmd(ShellRecord*) { return -1; }
int plane_with_peak_cmd(ShellRecord*) { return -1; }
