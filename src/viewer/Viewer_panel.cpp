#include "viewer/Viewer_panel.h"

#include "toolkit/unbuilt.h"

PanelSlot panel_slots[kPanelSlots];
int32_t next_panel_id = 0;
MatchPanelRecord match_panel_records[kPanelSlots];
PanelSettings panel_settings;

int32_t take_panel_id(void) {
    if (next_panel_id == 2147483647) next_panel_id = 0;
    return ++next_panel_id;
}
const char* panel_kind_name(int) { return "Data panel"; }
void init_panels(void) {}
void load_panel_settings(void) {}
void edit_panel_settings(void) {}
void edit_panel_settings_cb(plat::Window, void*, void*) {}
void apply_panel_info_display(void) {}
int build_panel(const PanelBuild&) { return not_available_in_build("build_panel"); }
int show_result_panel(const char* const*, int, const char* const*, const char* const*, const char* const*,
                      const int* const*, const char* const*, const char* const*, const int32_t*, const float*,
                      const int*, const int*, ShellRecord*, int, int, int, int, const char*, RackUpdateCallback,
                      const char*, const char*) {
    return not_available_in_build("show_result_panel");
}
int show_compound_result_panel(ShellRecord*, const std::vector<std::string>&, int) {
    return not_available_in_build("show_compound_result_panel");
}
int result_code_color(int) { return 25; }
void free_panel(RackContainer*) {}
void close_panel(int) {}
void close_panels_of_kind(int) {}
int panel_of_kind_open(int) { return 0; }
int panel_with_path_open(const char*) { return 0; }
RackContainer* panel_by_id(int) { return nullptr; }
int panel_slot_by_id(int) { return -1; }
int panel_id_of(const RackContainer*) { return -1; }
int set_panel_id(int, int) { return -1; }
int find_free_panel_slot(void) { return -1; }
void set_panel_owner(RackCloseCallback, int) {}
void set_panel_callback(RackSelectCallback, int) {}
void set_panel_callback_by_kind(RackSelectCallback, int) {}
void set_panel_callback_2(RackSelectCallback, int) {}
int panel_item_value(int, int, int) { return -1; }
int set_panel_item_color(int, int, int, int) { return -1; }
int set_panel_item_values(int, const int* const*, int, int, int, const int*, const int*) { return -1; }
int set_panel_item_texts(int, const char* const*, int, int, int) { return -1; }
int set_panel_item_info(int, int, const char*) { return -1; }
int panel_item_index(int, const char*) { return -1; }
void panel_default_click(SampleRack*, RackPosition*) {}
void refresh_panels(ViewerState*, int) {}
void refresh_all_panels_callback(SampleRack*) {}
int data_set_loaded(ViewerState*, const char*) { return 0; }
void clear_marks_of_kind(int) {}
void mark_panel_items_of_current_object(ViewerState*) {}
void mark_compound_panel_items(ViewerState*) {}
void data_panel_command(ShellRecord*) {}
void data_panel_command_cb(plat::Window, void*, void*) {}
int data_selection_panel(ShellRecord*, int, int, int) { return not_available_in_build("data_selection_panel"); }

int load_histogram_panel(const char*, ShellRecord*) { return not_available_in_build("load_histogram_panel"); }
