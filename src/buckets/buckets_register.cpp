#include "buckets/buckets_register.h"

#include "buckets/bucket_advanced.h"
#include "buckets/bucket_batch.h"
#include "buckets/bucket_driver.h"
#include "buckets/bucket_points.h"
#include "tools/batch_backends.h"

void buckets_register() {
    BucketMethods methods = bucket_methods_registered();
    methods.bucket_volumes = bucket_volumes;
    methods.bucket_points = bucket_points;
    methods.advanced_lcms_bucketing = advanced_lcms_bucketing;
    bucket_methods_register(methods);

    BatchBackends batch = batch_backends_registered();
    batch.bucket_1d_table = batch_bucket_1d_table;
    batch.bucket_2d_table = batch_bucket_2d_table;
    batch.nmr_1d_bucket_table = batch_nmr_1d_bucket_table;
    batch.lcms_bucket_table = batch_lcms_bucket_table;
    batch_backends_register(batch);
}
