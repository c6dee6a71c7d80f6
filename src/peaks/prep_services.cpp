/*
 * Forwards the peak code's service calls through one file-wide table of function pointers, each
 * call testing its own slot first, so a partly filled table still works.
 */
#include "peaks/prep_services.h"

#include "toolkit/unbuilt.h"

namespace {
// Value-initialised, so each slot is null until a table is registered.
PrepServices g_prep_services{};
}  // namespace

PrepServices prep_services_register(const PrepServices& table) {
    // Copied before the assignment overwrites it; registration replaces the whole table and never
    // merges slots.
    const PrepServices before = g_prep_services;
    g_prep_services = table;
    return before;
}

PrepServices prep_services_registered() { return g_prep_services; }

int svc_prep_ensure_full_data(ViewerObject* object) {
    if (g_prep_services.ensure_full_data == nullptr) {
        not_available_in_build("prep_ensure_full_data");
        return -1;
    }
    return g_prep_services.ensure_full_data(object);
}

int svc_prep_lineshape_analysis(ViewerObject* object, int i, int cutoff, ColumnPeakList* list, int count,
                                int record) {
    if (g_prep_services.lineshape_analysis == nullptr) {
        not_available_in_build("prep_lineshape_analysis");
        return -1;
    }
    return g_prep_services.lineshape_analysis(object, i, cutoff, list, count, record);
}

void svc_prep_remove_t1_noise(ViewerObject* object, const Region* region, int type) {
    // With no return value, the caller cannot tell a skipped call from a completed one.
    if (g_prep_services.remove_t1_noise == nullptr) {
        not_available_in_build("prep_remove_t1_noise");
        return;
    }
    g_prep_services.remove_t1_noise(object, region, type);
}
