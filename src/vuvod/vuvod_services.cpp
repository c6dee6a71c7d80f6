/*
 * Forwards each service call to a function pointer in one shared table, and reports the service's
 * name with -1 when its slot is null.
 */
#include "vuvod/vuvod_services.h"

#include <string>

#include "toolkit/err_lib.h"
#include "toolkit/service_table.h"

namespace {

ServiceTable<VuvodServices>& services() {
    // Built on first use, so a registration made during static initialization already finds it.
    static ServiceTable<VuvodServices> table;
    return table;
}

VuvodServices table() { return services().registered(); }

int unavailable(const char* name) {
    std::string text = "not available in this build\n";
    text += name;
    msg_info(text.c_str());
    return -1;
}

}  // namespace

VuvodServices vuvod_services_registered() { return table(); }

VuvodServices vuvod_services_register(const VuvodServices& t) { return services().replace(t); }

int vuvod_run_bucket_match(MatchRun* run) {
    if (auto f = table().run_bucket_match) return f(run);
    return unavailable("run_bucket_match");
}

int vuvod_select_vuvod_spectra(char** list, char* buffer, int maximum, int kind, int dims, const char* title,
                               const char* header) {
    if (auto f = table().select_vuvod_spectra) return f(list, buffer, maximum, kind, dims, title, header);
    // The list is ended here too, so a caller that ignores the result finds it empty.
    if (list) list[0] = nullptr;
    return unavailable("select_vuvod_spectra");
}
