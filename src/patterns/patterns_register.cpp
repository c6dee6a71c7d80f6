#include "patterns/patterns_register.h"

#include "data/services.h"
#include "patterns/lib_3d_1.h"
#include "patterns/lib_3d_2.h"
#include "patterns/mlist_lib.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/plot_3d.h"
#include "patterns/segment_services.h"
#include "patterns/trace_lib.h"
#include "viewer/model/model_services.h"

void patterns_register() {
    DataServices table = data_services_registered();
    table.peak_removal_statistics = &peak_removal_statistics;
    segment_services_fill(&table);
    data_services_register(table);
    // The 3D plots behind the viewer's plot and plane-plot commands.
    ViewerServices viewer = viewer_services_registered();
    viewer.write_3d_plot_file = &write_3d_plot_file;
    viewer.plot_3d_peak_labels = &plot_3d_peak_labels;
    viewer.plot_planes_auto = &plot_planes_auto;
    // The magnifiers, the user-info mode and the intensity read-out of the
    // viewer's commands.
    viewer.show_realtime_contours = &magnify_object_1d;
    viewer.region_trace_interactive = &magnify_object_2d;
    viewer.trace_with_peak_list = &magnify_plane_3d;
    viewer.show_user_infos = &show_user_infos_on;
    viewer.show_intensities_at_cursor = &show_intensities_at_cursor;
    // The patterns displayed on objects.
    viewer.show_selected_patterns = &show_patterns_on_current_object;
    viewer.set_displayed_patterns = &show_pool_patterns_named;
    viewer_services_register(viewer);
}
