/*
 * Copies the registered service table, fills in the pattern layer's slots and registers the copy
 * in its place.
 */
#include "patterns/patterns_register.h"

#include "data/services.h"
#include "patterns/lib_3d_1.h"
#include "patterns/lib_3d_2.h"
#include "patterns/segment_services.h"

void patterns_register() {
    DataServices table = data_services_registered();
    table.peak_removal_statistics = &peak_removal_statistics;
    segment_services_fill(&table);
    data_services_register(table);
}
