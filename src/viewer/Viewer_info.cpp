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
void stat_plot_info(void*, ViewerObject*, int) { not_available_in_build("stat_plot_info"); }
void molecule_info(void*, ViewerObject*, int) { not_available_in_build("molecule_info"); }

void show_object_properties(ViewerObject*, int, const GrRect*) { not_available_in_build("show_object_properties"); }
void write_object_summary(std::FILE*, ViewerObject*, int, int) {}
void write_axis_info(std::FILE*, const SpectrumHeader*, const Region*, const char*, const char*) {}
void write_attached_molecule(std::FILE*, ViewerObject*, int) {}
void write_acquisition_info(std::FILE*, const SpectrumHeader*) {}
void write_compound_names(std::FILE*, const SpectrumHeader*) {}
void write_compound_info_file(std::FILE*, const SpectrumHeader*, const char*) {}

void object_properties_cmd(plat::Window, void*, void*) { not_available_in_build("object_properties_cmd"); }
void data_set_properties_cmd(plat::Window, void*, void*) { not_available_in_build("data_set_properties_cmd"); }
