#include "tools/tools_register.h"

#include "peaks/prep_services.h"
#include "tools/MultiIntegrateBatch.h"
#include "tools/Viewer_preparation.h"
#include "tools/batch_backends.h"

void tools_register() {
    PrepServices table = prep_services_registered();
    table.ensure_full_data = &prep_ensure_full_data;
    table.lineshape_analysis = &prep_lineshape_analysis;
    table.remove_t1_noise = &prep_remove_t1_noise;
    prep_services_register(table);

    BatchBackends backends = batch_backends_registered();
    backends.multi_integrate_1d = &batch_multi_integrate_1d;
    batch_backends_register(backends);
}
