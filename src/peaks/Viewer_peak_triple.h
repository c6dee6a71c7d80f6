#pragma once
// The special pick of four triple-resonance 3D spectra (HNCA, HNCOCA,
// HNCACO, HNCO as objects 0 to 3): picked, cross-checked, written as XEASY
// lists and as strips at the confirmed peaks.
//
// GUI thread only.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "data/shared_records.h"
#include "platform/win_types.h"

struct ShellRecord;
struct SpectrumHeader;
struct ViewerObject;

inline constexpr const char kTripleResRefusal[] =
    "Load the 3D spectra HNCA, HNCOCA, HNCACO and HNCO\n(in this order) as the first four objects";
inline constexpr int kTripleFlagEntries = 32768;

// The 3D picker the command runs (pick_3d_peaks_cb of src/patterns unless
// a test put another in). Returns the previous one.
using Pick3dFunction = int (*)(SpectrumHeader* header, int fd, std::int32_t* buffer, int columns, int stride,
                               int batch, int mode);
Pick3dFunction triple_pick_function_set(Pick3dFunction pick);

// "Special triple res pick".
void triple_res_pick_cb(plat::Window widget, void* window, void* call_data);
// Picks every data set of the current 3D object with the threshold.
void pick_3d_objects(ShellRecord* shell, int mode, int threshold);
// Moves the peak to the intensity-weighted centre of the 3 x 3 x 3 points
// around its rounded position (left as it is when they cannot be read).
void refine_peak_3d(ViewerObject* object, int i, PeakRecord* peak, int print);

// The cross-checks on the four lists in ppm (HNCA, HNCOCA, HNCACO, HNCO)
// with the tolerance triple: flags per peak, 0 drop, 1 keep, 2 keep
// doubled (HNCA only).
void triple_cross_check(const std::array<std::vector<PeakRecord>, 4>& ppm, const float tolerance[3],
                        std::array<std::vector<int>, 4>* flags);
// The result list from the source peaks in points and their flags: flag 1
// copies, flag 2 writes two peaks at w1 + 1 and w1 - 1, flag 0 drops. The
// output list keeps its records past the result's end for reuse; *count
// becomes the result's length.
void apply_pick_flags(std::vector<PeakRecord>* out, std::span<const PeakRecord> source, int* count,
                      std::span<const int> flags, const char* kind);
// The strips of data set i at the peaks (mode 0, 1 or 2: see the module):
// "<path>.h<k>" and "<path>.s<k>" per strip, "<path>.Isoh" with their
// count when there is one. The number written (a strip whose files cannot
// be written is skipped), or -1 when the count file cannot be written.
int write_peak_strips(ViewerObject* object, int i, int mode, const PeakRecord* peaks, int count);
// The XEASY list "<data folder>/<prefix>xeasy.peaks". 0, or -1.
int write_kind_xeasy(const SpectrumHeader* header, const char* prefix, const PeakRecord* peaks, int count);
