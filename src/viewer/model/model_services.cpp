/*
 * Keeps the registered viewer services in one process-wide table and calls them through wrappers
 * that cope with an empty slot.
 */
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

int svc_attribute_table_matches(const char* const* names, int n, int* matched) {
    // With an empty slot matched is not written, so a caller must check for -1 before reading it.
    if (auto f = viewer_services_registered().attribute_table_matches) return f(names, n, matched);
    not_available_in_build("attribute_table_matches");
    return -1;
}

