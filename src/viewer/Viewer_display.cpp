#include "viewer/Viewer_display.h"

#include "toolkit/WButtons.h"
#include "toolkit/unbuilt.h"
#include "viewer/Viewer_objects.h"

int& zoom_correlation(ViewerState* state) { return state->display.extend_1; }
int& scale_correlation(ViewerState* state) { return state->display.extend_2; }

void display_command(ShellRecord*, int, int) { not_available_in_build("display_command"); }
int scale_up(int, int, ViewerObject*, int, double) { return -1; }
int scale_down(int, int, ViewerObject*, int, double) { return -1; }
int reset_vertical_scale(int, ViewerObject*, int) { return -1; }
int shift_data_set(const DisplayAlignContext*, ViewerObject*, int, GrRect*, int, int) { return -1; }
int show_overview(ViewerObject*, const DisplayAlignContext*, int, int) { return -1; }
int move_to_scrollbar(const DisplayAlignContext*, ViewerObject*, int, int, int, int) { return -1; }

void scale_up_cmd(plat::Window, void* window, void*) { display_command(static_cast<ShellRecord*>(window), kDisplayScaleUp, 0); }
void scale_down_cmd(plat::Window, void* window, void*) { display_command(static_cast<ShellRecord*>(window), kDisplayScaleDown, 0); }
void reset_scale_cmd(plat::Window, void* window, void*) { display_command(static_cast<ShellRecord*>(window), kDisplayResetScale, 0); }
void shift_right_cmd(plat::Window, void* window, void*) { display_command(static_cast<ShellRecord*>(window), kDisplayShiftRight, 0); }
void shift_left_cmd(plat::Window, void* window, void*) { display_command(static_cast<ShellRecord*>(window), kDisplayShiftLeft, 0); }
void overview_cmd(plat::Window, void* window, void*) { display_command(static_cast<ShellRecord*>(window), kDisplayOverview, 0); }

namespace {
const ToolButton kDisplayButtons[] = {
    {" *2 ", 0, 0x401, "scale up spectra by a factor of 2", scale_up_cmd},
    {" /2 ", 1, 0x401, "scale down spectra by a factor of 2", scale_down_cmd},
    {"reset", 2, 0x401, "reset vertical scale of spectra to initial value", reset_scale_cmd},
    {"--> ", 3, 0x401, "shift visible spectral window to the right", shift_right_cmd},
    {"<-- ", 4, 0x401, "shift visible spectral window to the left", shift_left_cmd},
    {" all ", 5, 0x401, "show overview spectra", overview_cmd},
};
}  // namespace

std::span<const ToolButton> display_command_buttons() { return kDisplayButtons; }
