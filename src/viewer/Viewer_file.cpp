#include "viewer/Viewer_file.h"

#include "toolkit/unbuilt.h"
#include "viewer/Viewer_menu.h"

int pick_objects(ViewerState*, std::span<int>, const char*, int) { return 0; }
void pick_object_line(ViewerState*, int, char* out, int size) { if (out && size > 0) out[0] = '\0'; }
int select_objects(ViewerState*, std::span<ViewerObject*>, int, const char*) { return 0; }
int collect_or_remove_objects(ShellRecord*, int) { return not_available_in_build("collect_or_remove_objects"); }
int open_ms_file(ShellRecord*, const char*, const char*, const char*) { return not_available_in_build("open_ms_file"); }
void msg_temporary_object() {}
int object_in_memory_only(ViewerObject*) { return 0; }

void open_file_dialog(plat::Window, void*, void*) { not_available_in_build("open_file_dialog"); }
void open_meridal_1d_file(plat::Window, void*, void*) { not_available_in_build("open_meridal_1d_file"); }
void open_meridal_2d_file(plat::Window, void*, void*) { not_available_in_build("open_meridal_2d_file"); }
void open_meridal_3d_file(plat::Window, void*, void*) { not_available_in_build("open_meridal_3d_file"); }
void open_netcdf_file(plat::Window, void*, void*) { not_available_in_build("open_netcdf_file"); }
void open_korvel_ascii_file(plat::Window, void*, void*) { not_available_in_build("open_korvel_ascii_file"); }
void open_vuvod_file(plat::Window, void*, void*) { not_available_in_build("open_vuvod_file"); }
void open_vuvod_compound(plat::Window, void*, void*) { not_available_in_build("open_vuvod_compound"); }
void close_objects(plat::Window, void*, void*) { not_available_in_build("close_objects"); }
void collect_objects(plat::Window, void*, void*) { not_available_in_build("collect_objects"); }
void take_apart_object(plat::Window, void*, void*) { not_available_in_build("take_apart_object"); }
void exit_viewer_cmd(plat::Window widget, void* window, void*) {
    exit_viewer(widget, static_cast<ShellRecord*>(window));
}
