#pragma once
// Puts the bucket-table batch commands into the batch backends.
void buckets_register();
