#include "display/display_register.h"

#include "data/services.h"
#include "display/display_lib.h"
#include "display/window_lib.h"

void display_register() {
    DataServices table = data_services_registered();
    table.unit_point_to_value = unit_point_to_value;
    table.unit_value_to_point = unit_value_to_point;
    table.draw_point_markers = draw_point_markers;
    table.window_scale_factors = window_scale_factors;
    data_services_register(table);
}
