#include "viewer/Viewer_popup_cmds.h"

#include "toolkit/unbuilt.h"

#define VEXA_POPUP_PLACEHOLDER(fn) \
    void fn(plat::Window, void*, void*) { not_available_in_build(#fn); }

VEXA_POPUP_PLACEHOLDER(toggle_object_cmd)
VEXA_POPUP_PLACEHOLDER(recalculate_3d_object_cmd)
VEXA_POPUP_PLACEHOLDER(reset_3d_display_cmd)
VEXA_POPUP_PLACEHOLDER(color_by_group_cmd)
VEXA_POPUP_PLACEHOLDER(color_by_attribute_cmd)
VEXA_POPUP_PLACEHOLDER(overlay_scale_vertically_cmd)
VEXA_POPUP_PLACEHOLDER(overlay_scale_by_region_cmd)
VEXA_POPUP_PLACEHOLDER(overlay_shift_horizontally_cmd)
VEXA_POPUP_PLACEHOLDER(overlay_shift_vertically_cmd)
VEXA_POPUP_PLACEHOLDER(data_set_visible_cmd)
VEXA_POPUP_PLACEHOLDER(data_set_invisible_cmd)
VEXA_POPUP_PLACEHOLDER(data_set_peaks_visible_cmd)
VEXA_POPUP_PLACEHOLDER(data_set_peaks_invisible_cmd)
VEXA_POPUP_PLACEHOLDER(show_uv_row_cmd)
VEXA_POPUP_PLACEHOLDER(show_ms_spectrum_at_cursor_cmd)
#undef VEXA_POPUP_PLACEHOLDER

int hyphenation_run_cursor(ShellRecord*, ViewerObject*) {
    not_available_in_build("hyphenation_run_cursor");
    return 0;
}

