#pragma once
// Peak picking by maximum-entropy deconvolution: the "Advanced NMR peak
// picking" command with its result spectra (reconstruction and mock data,
// stored beside the data set or shown in memory) and the maximum-entropy
// branch of the automatic picking (declared in peaks/peak_auto_pick.h).
// GUI thread.
#include <cstdint>
#include <span>
#include <vector>

#include "data/shared_records.h"
#include "platform/win_types.h"

struct MaxEntParams;
struct MaxEntResult;
struct Region;
struct SpectrumHeader;

inline constexpr char kMaxentResultReport[] = "maxent_result.txt";
inline constexpr int kMaxentFileNameChars = 80;

// Writes one result spectrum as the processed data set whose data file is
// name (asking before an existing file is replaced; another name may be
// chosen), with its fb and processing parameters in the host's byte order.
// 0, or -1 after a message (no partial data file left).
int store_maxent_spectrum(const SpectrumHeader* header, const char* name, std::span<const std::int32_t> data);

// The segmented maximum-entropy run that the branch of the automatic
// picking calls (maxent_deconvolve_segments; tests install a double). Null
// restores it; the previous one.
using MaxentSegmentsFn = int (*)(SpectrumHeader* dataset, const Region* region, const float* widths,
                                 float lorentz_fraction, int negative_peaks, int threshold_mode, double noise_factor,
                                 std::int32_t threshold, const MaxEntParams* params,
                                 std::span<std::int32_t> mock_data, std::span<std::int32_t> reconstruction,
                                 std::vector<PeakRecord>* peaks, int* peak_count, MaxEntResult* result);
MaxentSegmentsFn auto_pick_maxent_run_set(MaxentSegmentsFn fn);

// Menu handler of "Advanced NMR peak picking" (client data: the viewer's
// shell).
void maxent_peak_pick_cb(plat::Window widget, void* client_data, void* call_data);
