#pragma once
// Puts the point, volume and advanced methods into the calculation driver's
// registry and the bucket-table batch commands into the batch
// backends.
void buckets_register();
