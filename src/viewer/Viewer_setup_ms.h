#pragma once
// Display set-up of a newly loaded mass spectrum or LC-MS run (the object's
// last data set) and the draw handler of LC-MS objects.
//
// GUI thread only.
#include <cstdint>
#include <vector>

struct DataSetMS;
struct ShellRecord;
struct ViewerObject;
struct ViewerState;

// MS data set (the object's last one; its header slot holds the run or the
// spectrum with its scan table loaded). With fewer than 2 scans requested,
// or a data set of fewer than 2 scans, the scan `scan` is shown as an MS 1D
// trace (intensity: its points, empty to read them from the data set);
// otherwise the run is set up as an LC-MS display (init_lcms_data_set).
// colour and range (first and last column value, first and last row
// value) may be null. 0, or -1 when not done.
int init_ms_data_set(ViewerState* state, ViewerObject* object, std::vector<int32_t> intensity, int scans,
                     int scan, const int* colour, const float* range);
// LC-MS display of data set i (the object becomes an LC-MS object, 4096).
// 0, or -1 when not done.
int init_lcms_data_set(ViewerState* state, ViewerObject* object, int i, const int* colour, const float* range);
// The displayed region of an LC-MS data set onto its reduced grid into its
// display block (all 0 when the read fails). 0 or -1.
int read_lcms_region(DataSetMS* data_set);
// Draw handler of LC-MS objects: every visible and aligned data set as a
// contour display, the frame and the legend.
void draw_lcms(ShellRecord* window, ViewerObject* object, int output);

// MS flags of data set i, 0 when none were set.
inline constexpr int32_t kMsFlags1rm = 8192;  // spectra loaded from 1rm files
int32_t ms_data_set_flags(const ViewerObject* object, int i);
void set_ms_data_set_flags(const ViewerObject* object, int i, int32_t flags);
