#include "viewer/model/model_window.h"

namespace {

ModelWindow& installed_window() {
    static ModelWindow ops;
    return ops;
}

}  // namespace

ModelWindow install_model_window(const ModelWindow& ops) {
    const ModelWindow previous = installed_window();
    installed_window() = ops;
    return previous;
}


void model_load_objects(char** names, int count, char** origin_texts, int select_flags, int data_kind,
                        int dim_mask, int origin, int relayout, ShellRecord* window, const MsScanRef* scan_ref,
                        const LoadOptions* options) {
    if (auto f = installed_window().load_objects)
        f(names, count, origin_texts, select_flags, data_kind, dim_mask, origin, relayout, window, scan_ref, options);
}

void model_load_objects(std::vector<std::string>& names, char** origin_texts, int select_flags, int data_kind,
                        int dim_mask, int origin, int relayout, ShellRecord* window, const MsScanRef* scan_ref,
                        const LoadOptions* options) {
    if (auto f = installed_window().load_object_names)
        f(names, origin_texts, select_flags, data_kind, dim_mask, origin, relayout, window, scan_ref, options);
}

void model_set_display_region(ShellRecord* window, ViewerObject* object, const SpectrumHeader* header,
                              const Region* region, int i) {
    if (auto f = installed_window().set_display_region) f(window, object, header, region, i);
}

void model_define_region_with_mouse(ShellRecord* window) {
    if (auto f = installed_window().define_region_with_mouse) f(window);
}

void model_wheel_scale_data_sets(ViewerObject* object, int x, int y, int steps) {
    if (auto f = installed_window().wheel_scale_data_sets) f(object, x, y, steps);
}

void model_apply_display_options(ViewerState* state, ViewerObject* object) {
    if (auto f = installed_window().apply_display_options) f(state, object);
}

int model_init_1d_trace(ViewerState* state, ViewerObject* object, const int* colour, const float* range) {
    auto f = installed_window().init_1d_trace;
    return f ? f(state, object, colour, range) : -1;
}

int model_init_2d_display(ViewerState* state, ViewerObject* object, const int* colour, const float* range) {
    auto f = installed_window().init_2d_display;
    return f ? f(state, object, colour, range) : -1;
}

int model_apply_ref_scale(ShellRecord* window, ViewerObject* object, int index) {
    auto f = installed_window().apply_ref_scale;
    return f ? f(window, object, index) : -1;
}

int model_remove_data_sets(ViewerObject* object, int which) {
    auto f = installed_window().remove_data_sets;
    return f ? f(object, which) : -1;
}

void model_release_3d_data_set(ViewerObject* object, int i) {
    if (auto f = installed_window().release_3d_data_set) f(object, i);
}

void model_clear_start_hint_once(void) {
    if (auto f = installed_window().clear_start_hint_once) f();
}

void model_mark_panel_items_of_current_object(ViewerState* state) {
    if (auto f = installed_window().mark_panel_items_of_current_object) f(state);
}
