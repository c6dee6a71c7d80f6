#include "patterns/patterns_register.h"

#include "data/services.h"
#include "patterns/lib_3d_1.h"
#include "patterns/lib_3d_2.h"
#include "patterns/plot_3d.h"
#include "patterns/segment_services.h"
#include "viewer/Viewer_services.h"

void patterns_register() {
    DataServices table = data_services_registered();
    table.lineshape_filter_row = &lineshape_filter_row;
    table.peak_removal_statistics = &peak_removal_statistics;
    segment_services_fill(&table);
    data_services_register(table);
    // The 3D plots behind the viewer's plot and plane-plot commands.
    ViewerServices viewer = viewer_services_registered();
    viewer.write_3d_plot_file = &write_3d_plot_file;
    viewer.plot_3d_peak_labels = &plot_3d_peak_labels;
    viewer.plot_planes_auto = &plot_planes_auto;
    viewer_services_register(viewer);
}
