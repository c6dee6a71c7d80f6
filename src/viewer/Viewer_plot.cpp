#include "viewer/Viewer_plot.h"

#include "toolkit/unbuilt.h"

void plot_object_1d(ShellRecord*, ViewerObject*, int) { not_available_in_build("plot_object_1d"); }
void plot_object_2d(ShellRecord*, ViewerObject*, int) { not_available_in_build("plot_object_2d"); }
void plot_object_lcms(ShellRecord*, ViewerObject*, int) { not_available_in_build("plot_object_lcms"); }
void plot_object_3d(ShellRecord*, ViewerObject*, int) { not_available_in_build("plot_object_3d"); }
void plot_object_molecule(ShellRecord*, ViewerObject*, int) { not_available_in_build("plot_object_molecule"); }
