/*
 * Adds four bucket-table commands to the batch backends, starting from the registered set so that
 * its other entries survive being registered again.
 */
#include "buckets/buckets_register.h"

#include "buckets/bucket_batch.h"
#include "tools/batch_backends.h"

void buckets_register() {
    BatchBackends batch = batch_backends_registered();
    batch.bucket_1d_table = batch_bucket_1d_table;
    batch.bucket_2d_table = batch_bucket_2d_table;
    batch.nmr_1d_bucket_table = batch_nmr_1d_bucket_table;
    batch.lcms_bucket_table = batch_lcms_bucket_table;
    batch_backends_register(batch);
}
