#pragma once
// Information writers of the object kinds (the object's summary_handler),
// called by the Properties summary with the open summary file. Not part of
// this build yet: each logs "not available in this build" once and writes
// nothing.
struct ViewerObject;

void nmr_info(void* file, ViewerObject* object, int index);         // 1D and 2D NMR, other 1D/2D data
void nmr_3d_info(void* file, ViewerObject* object, int index);      // 3D cubes and their planes
void uv_info(void* file, ViewerObject* object, int index);          // UV traces and UV 2D data
void lcms_info(void* file, ViewerObject* object, int index);        // MS data of types 0x80000, 0x100000
void lcms_2d_info(void* file, ViewerObject* object, int index);     // LC-MS runs (4096)
void ms_spectrum_info(void* file, ViewerObject* object, int index); // one scan of a run as a 1D spectrum
void mixed_axis_info(void* file, ViewerObject* object, int index);  // statistics data (0x200000)
void spectra_axis_info(void* file, ViewerObject* object, int index);  // axes counting spectra (histograms)
void time_axis_info(void* file, ViewerObject* object, int index);   // chromatograms
void molecule_info(void* file, ViewerObject* object, int index);    // molecules
