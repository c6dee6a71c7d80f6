#pragma once
// Backend of the batch command multi_integrate_1d.
struct BatchContext;

// Integrates the regions of the record's pattern_file over its first input
// list (normalised by the one region normalization_region_left .. right)
// and writes the result directory output_dir. 0 when it was written, else
// -1 with the record's error code -1 and its reason set.
int batch_multi_integrate_1d(BatchContext* context);
