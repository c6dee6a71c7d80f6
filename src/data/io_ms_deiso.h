#pragma once
// De-isotoping step of MS peak picking: hands the picked peaks of a run to
// the adduct identification (ms_deisotope_peaks) and takes its result back.
#include <vector>

#include "data/ms_records.h"

struct SpectrumHeader;

// peaks sorted by time and above minimum; replaced by the identified ones.
// 0 or -1.
int ms_deisotope_run_peaks(const SpectrumHeader* run_header, char polarity, double minimum, double ppm,
                           std::vector<MsPeakEntry>* peaks);
