/*
 * Passes a run's picked peaks to ms_deisotope_peaks, which replaces them in place; no count is
 * requested.
 */
#include "data/io_ms_deiso.h"

#include "data/io_ms_2.h"

int ms_deisotope_run_peaks(const SpectrumHeader* run_header, char polarity, double minimum, double ppm,
                           std::vector<MsPeakEntry>* peaks) {
    return ms_deisotope_peaks(run_header, polarity, minimum, ppm, peaks, nullptr);
}
