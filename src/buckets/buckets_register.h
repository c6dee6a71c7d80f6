#pragma once
// Puts the bucket services (XML peak lists, bucket arithmetic) into the data
// layer's service table.
void buckets_register();
