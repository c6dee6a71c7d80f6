/*
 * Keeps one process-wide table of function pointers and forwards each wrapper call to its slot.
 * The slot is looked up at every call, so a new registration counts from the next call on; an
 * empty slot prints a message instead, and the exclusion request then answers -1.
 */
#include "numerics/services.h"

#include <string>

#include "toolkit/err_lib.h"
#include "toolkit/service_table.h"

namespace {

// Built on first use, so a layer may register during static initialisation, whatever the order of
// the source files.
ServiceTable<NumericsServices>& services() {
    static ServiceTable<NumericsServices> table;
    return table;
}

NumericsServices table() { return services().registered(); }

void unavailable(const char* name) {
    std::string text = "not available in this build\n";
    text += name;
    msg_info(text.c_str());
}

}  // namespace

NumericsServices numerics_services_registered() { return table(); }

NumericsServices numerics_services_register(const NumericsServices& t) { return services().replace(t); }

void numerics_show_fitted_peaks(const std::int32_t* sum, int length, const std::int32_t* curves, int npeaks) {
    if (auto f = table().show_fitted_peaks) return f(sum, length, curves, npeaks);
    unavailable("show_fitted_peaks");
}

int numerics_get_auto_exclusions(const SpectrumHeader* header, int solvent, int reference, const char* solvent_name,
                                 int water, ExclusionRegion* regions, int* count, char* error_text) {
    if (auto f = table().get_auto_exclusions)
        return f(header, solvent, reference, solvent_name, water, regions, count, error_text);
    unavailable("get_auto_exclusions");
    return -1;
}
