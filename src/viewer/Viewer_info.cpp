#include "viewer/Viewer_info.h"

#include "toolkit/unbuilt.h"

void nmr_info(void*, ViewerObject*, int) { not_available_in_build("nmr_info"); }
void nmr_3d_info(void*, ViewerObject*, int) { not_available_in_build("nmr_3d_info"); }
void uv_info(void*, ViewerObject*, int) { not_available_in_build("uv_info"); }
void lcms_info(void*, ViewerObject*, int) { not_available_in_build("lcms_info"); }
void lcms_2d_info(void*, ViewerObject*, int) { not_available_in_build("lcms_2d_info"); }
void ms_spectrum_info(void*, ViewerObject*, int) { not_available_in_build("ms_spectrum_info"); }
void mixed_axis_info(void*, ViewerObject*, int) { not_available_in_build("mixed_axis_info"); }
void spectra_axis_info(void*, ViewerObject*, int) { not_available_in_build("spectra_axis_info"); }
void time_axis_info(void*, ViewerObject*, int) { not_available_in_build("time_axis_info"); }
void molecule_info(void*, ViewerObject*, int) { not_available_in_build("molecule_info"); }
