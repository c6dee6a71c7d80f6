/*
 * Adds the 1D multi-integration to the registered batch backends, leaving the other slots as
 * found.
 */
#include "tools/tools_register.h"

#include "tools/MultiIntegrateBatch.h"
#include "tools/batch_backends.h"

void tools_register() {
    BatchBackends backends = batch_backends_registered();
    backends.multi_integrate_1d = &batch_multi_integrate_1d;
    batch_backends_register(backends);
}
