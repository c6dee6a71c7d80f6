#include "statistics/statistics_register.h"

#include "statistics/StatGroups.h"
#include "statistics/StatViewer.h"
#include "viewer/model/model_services.h"

void statistics_register() {
    ViewerServices t = viewer_services_registered();
    t.stat_bucket_table = stat_bucket_table;
    t.stat_has_score_model = stat_has_score_model;
    t.stat_plot_group_colours = stat_plot_group_colours;
    t.stat_plot_command = stat_plot_command;
    viewer_services_register(t);
}
