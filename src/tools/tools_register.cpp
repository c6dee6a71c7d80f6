#include "tools/tools_register.h"

#include "peaks/prep_services.h"
#include "tools/Viewer_preparation.h"

void tools_register() {
    PrepServices table = prep_services_registered();
    table.ensure_full_data = &prep_ensure_full_data;
    table.lineshape_analysis = &prep_lineshape_analysis;
    table.remove_t1_noise = &prep_remove_t1_noise;
    prep_services_register(table);
}
