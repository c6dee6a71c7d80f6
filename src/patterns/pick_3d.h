#pragma once
// Peak picking of 3D and pseudo 3D data sets from the data file.
#include <cstdint>

struct SpectrumHeader;

// Picks the data set after asking its parameters (batch 0) into the buffer
// of columns x stride int32 (w1, w2, w3, intensity; entries from 1) and
// stores the peak-list files. 0, or -1 when a dialog is cancelled. Not
// available in this build: logs "not available in this build" and returns -1.
int pick_3d_peaks_cb(SpectrumHeader* header, int fd, std::int32_t* buffer, int columns, int stride, int batch,
                     int batch_mode);
