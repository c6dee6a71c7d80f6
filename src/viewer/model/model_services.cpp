#include "viewer/model/model_services.h"

#include "toolkit/service_table.h"
#include "toolkit/unbuilt.h"

namespace {

ServiceTable<ViewerServices>& services() {
    static ServiceTable<ViewerServices> table;
    return table;
}

}  // namespace

ViewerServices viewer_services_registered() { return services().registered(); }

ViewerServices viewer_services_register(const ViewerServices& table) { return services().replace(table); }


// --- calls through the table -------------------------------------------------------------

// The molecule operations without a result share one shape.
#define VEXA_MOL_CALL(slot)                                                   \
    void svc_##slot(MoMolManager* manager) {                                  \
        if (auto f = viewer_services_registered().slot) return f(manager);    \
        not_available_in_build(#slot);                                        \
    }
VEXA_MOL_CALL(mol_viewer_redraw)
VEXA_MOL_CALL(mol_z_rotate)
VEXA_MOL_CALL(mol_move)
VEXA_MOL_CALL(mol_pick_atom)
VEXA_MOL_CALL(mol_labels_none)
VEXA_MOL_CALL(mol_labels_all)
VEXA_MOL_CALL(mol_labels_protons)
VEXA_MOL_CALL(mol_clear_labels)
VEXA_MOL_CALL(mol_display_options)
VEXA_MOL_CALL(mol_multi_mode)
#undef VEXA_MOL_CALL

void svc_mol_measure_distance(MoMolManager* manager, void* unused, int flag) {
    if (auto f = viewer_services_registered().mol_measure_distance) return f(manager, unused, flag);
    not_available_in_build("mol_measure_distance");
}

void svc_mol_set_view_rect(MoMolManager* manager, const GrRect* rect, int changed) {
    if (auto f = viewer_services_registered().mol_set_view_rect) f(manager, rect, changed);
}

void svc_mol_set_labels(MoMolManager* manager, int mode, int mask) {
    if (auto f = viewer_services_registered().mol_set_labels) f(manager, mode, mask);
}

void svc_mol_labels(const MoMolManager* manager, int* mode, int* mask) {
    if (auto f = viewer_services_registered().mol_labels) return f(manager, mode, mask);
    if (mode) *mode = 0;
    if (mask) *mask = 0;
}

void svc_mol_display_values(const MoMolManager* manager, int* values) {
    if (auto f = viewer_services_registered().mol_display_values) f(manager, values);
}

int svc_attribute_table_matches(const char* const* names, int n, int* matched) {
    if (auto f = viewer_services_registered().attribute_table_matches) return f(names, n, matched);
    not_available_in_build("attribute_table_matches");
    return -1;
}

int svc_wildcard_file_search(char* pattern, const char* result_path, const char* error_path, int kind) {
    if (auto f = viewer_services_registered().wildcard_file_search) return f(pattern, result_path, error_path, kind);
    return not_available_in_build("wildcard_file_search");
}

