/*
 * Enters batch_pca into the registered batch backends, keeping the other entries.
 */
#include "statistics/statistics_register.h"

#include "statistics/StatBatch.h"
#include "tools/batch_backends.h"

void statistics_register() {
    BatchBackends batch = batch_backends_registered();
    batch.pca = batch_pca;
    batch_backends_register(batch);
}
