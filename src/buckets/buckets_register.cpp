#include "buckets/buckets_register.h"

#include "buckets/bucket_lib.h"
#include "buckets/ms_xml_peaks.h"
#include "data/services.h"

void buckets_register() {
    DataServices table = data_services_registered();
    table.get_ms_xml = getMSxml;
    table.read_ms_xml_peaks = read_ms_xml_peaks;
    table.ms_xml_peak_ranges = ms_xml_peak_ranges;
    table.bucket_count_for_width = bucket_count_for_width;
    data_services_register(table);
}
