#pragma once
// The segmentation, peak-region and pattern-area services that the data
// layer reaches through its service table (data/services.h).
struct DataServices;

// Sets the slots segment_prepare_2d, segment_region_driver,
// segment_by_levels and pattern_regions of table.
void segment_services_fill(DataServices* table);
