#include "viewer/Viewer_services.h"

#include "viewer/Viewer_popup_cmds.h"

void viewer_services_register_defaults() {
    // Slots that the tool folders registered before stay.
    ViewerServices t = viewer_services_registered();
    t.attribute_table_matches = attribute_table_matches;
    viewer_services_register(t);
}
