#pragma once
// "Auto peak pick": the picking settings, one threshold per data set (typed
// in, from a noise region, with the mouse or as a percentage of the biggest
// point), the exclusion regions, the raw pick of each data set turned into
// its peak list, and the 3D branch.
//
// The cores take plain arguments (headers, data handles, thresholds,
// exclusion lists); the command and the mouse-driven threshold run on the
// GUI thread. Working storage is per call.
#include <cstdint>
#include <span>
#include <vector>

#include "data/shared_records.h"
#include "platform/win_types.h"

struct ColumnPeakList;
struct Region;
struct ShellRecord;
struct SpectrumHeader;
struct ViewerObject;

// Most exclusion regions of one run.
inline constexpr int kAutoPickExclusionMax = 32;
// Entries per column of the 3D picker's buffer (four columns).
inline constexpr int kPick3dStride = 16384;
inline constexpr int kPick3dColumns = 4;

inline constexpr char kPickMsMessage[] =
    "Peak picking of MS spectra is done automatically\nat the tim the data were accessed first";
inline constexpr char kPickUvMessage[] = "peak picking not yet implemented for UV data";
inline constexpr char kPick3dNoMemory[] = "Out of memory,\ncan't peak pick spectrum";
inline constexpr char kPickSameNameQuestion[] =
    "A spectrum with the same name is loaded\nin another window. When closing spectra\npeak lists overwrite "
    "each other.\nRecommendation: automatic peak list update\nUpdate now ?";
inline constexpr char kPickOverwriteOne[] = "This will overwrite existing peak list.\nContinue ?";
inline constexpr char kPickOverwriteAll[] = "Existing peak lists will be overwritten.\nContinue ?";
inline constexpr char kPickProgress[] = "Peak picking in progress";

// Threshold modes.
inline constexpr int kThresholdByNumber = 0;
inline constexpr int kThresholdFromNoise = 1;
inline constexpr int kThresholdInteractive = 2;
inline constexpr int kThresholdRatio = 3;

// The settings of the command ("viewer_peakpick", "viewer_peakpick_2",
// "peak_pick_exclusion_file"), with the defaults used when a key does not
// read.
struct PeakPickSettings {
    std::int32_t half_gap = 0;  // half diagonal gap, points
    int pick_mode = 0;          // 0 both signs, 1 positive, 2 negative
    int threshold_mode = 0;
    float noise_left = 2.0f, noise_right = 1.0f, noise_bottom = 120.0f, noise_top = 100.0f;  // ppm
    float noise_factor = 3.5f;
    float ratio = 5.0f;  // per cent of the biggest point
    int exclusion_mode = 0;  // 0 none, 1 edit, 2 from file
    int exclude_solvent = 1;
    int exclude_reference = 1;
    int use_maxent = 0;
    double carried[2] = {0.0, 0.0};  // read and written back unchanged
    char exclusion_file[260] = "exclusions.txt";
};

// Loads the three keys (a ratio outside 0..100 becomes 5.0) and saves them.
void load_peak_pick_settings(PeakPickSettings* settings);
void save_peak_pick_settings(const PeakPickSettings& settings);
void save_peak_pick_exclusion_file(const char* file_name);

// A 2D data file opened for one read and closed on every way out (-1 when
// not opened).
class PickDataFile {
public:
    PickDataFile(SpectrumHeader* header, bool open);
    PickDataFile(const PickDataFile&) = delete;
    PickDataFile& operator=(const PickDataFile&) = delete;
    ~PickDataFile();
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// --- thresholds -----------------------------------------------------------------------

// Largest signed point of a 1D or 2D data set, also stored in YMAX_p. 1D: data
// (SI[0] points) is used when given and no exclusions are; otherwise the
// spectrum is read into a fresh buffer whose points inside the regions are
// zeroed. 2D: the whole matrix through fd (-1: opened and closed here).
// 0, or -1 for other dimensions, a failed read or no memory.
int spectrum_maximum(SpectrumHeader* header, int fd, std::int32_t* maximum, std::span<const std::int32_t> data,
                     const ExclusionRegion* regions, int count);
// threshold = trunc(ratio x 0.01 x spectrum_maximum). 0 or -1.
int threshold_from_ratio(SpectrumHeader* header, int fd, double ratio, std::int32_t* threshold,
                         std::span<const std::int32_t> data, const ExclusionRegion* regions, int count);
// Second level handed to the 1D picker: threshold / ratio for NMR data in
// ratio mode with a ratio below 1.0, else 0.
std::int32_t pick_second_level(const SpectrumHeader* header, int threshold_mode, double ratio,
                               std::int32_t threshold);
// The user's regions followed by the automatic ones of the data set when one
// of the exclude flags is on (a failing automatic search adds nothing). At
// most kAutoPickExclusionMax regions.
std::vector<ExclusionRegion> data_set_exclusions(const SpectrumHeader* header, const PeakPickSettings& settings,
                                                 std::span<const ExclusionRegion> user);
// Modes 0, 1 and 3 for every data set of the object (the whole object):
// mode 0 the D8 of data set first (the first picked), mode 1 the noise of the region (0 for a data
// set made in memory), mode 3 the ratio of the biggest point outside the
// data set's exclusions. Other modes leave the thresholds. 0 or -1.
int thresholds_without_mouse(ViewerObject* object, int first, const PeakPickSettings& settings,
                             std::span<const ExclusionRegion> user, std::span<std::int32_t> thresholds);

// With the mouse: 1D a horizontal line, 2D a box over data set i scanned in
// every data set by picking mode (0 the larger of max and |min|, 1 max, 2
// |min|); a single data set then confirms its value ("Confirm threshold").
// One threshold per data set of the object. 0, or -1 when the box is
// abandoned or the confirmation cancelled.
int define_threshold_interactively(ShellRecord* viewer, ViewerObject* object, int i,
                                   std::span<std::int32_t> thresholds, int pick_mode);
// The 1D case: both buttons accept. 0.
int define_threshold_1d(ShellRecord* viewer, ViewerObject* object, int i, std::span<std::int32_t> thresholds);
// Thresholds from a box of rows and columns: per data set j its statistics
// over the box, chosen by picking mode.
std::int32_t threshold_of_box(std::int32_t max, std::int32_t min, int pick_mode);

// --- the pick ---------------------------------------------------------------------------

// Picks one data set with the raw picker into out (type 1 records), the
// picks strictly inside the regions dropped. A pick of fewer than 3 entries
// gives an empty list. buffer is the caller's column list. 0, or -1 when the
// picker fails or no records can be made ("out of memory").
int pick_data_set_peaks(SpectrumHeader* header, int fd, std::int32_t threshold, std::int32_t level2,
                        const PeakPickSettings& settings, std::span<const ExclusionRegion> regions,
                        ColumnPeakList* buffer, std::vector<PeakRecord>* out);

// Which data sets a run picks: first .. end - 1. 0 to go on, -1 when an
// overwrite question was answered no.
int confirm_peak_list_overwrite(ViewerObject* object, int* all, int* first, int* end);
// Loads the settings, shows "Peak picking parameters", saves them, loads the
// exclusions and fills one threshold per data set of the object (written into
// each header's D8 as well). exclusions receives the user's regions only.
// 0, or -1 when cancelled or a threshold could not be had.
int peak_pick_settings(ShellRecord* viewer, ViewerObject* object, int first, PeakPickSettings* settings,
                       std::vector<std::int32_t>* thresholds, std::vector<ExclusionRegion>* exclusions);
// Picks data sets first .. end - 1 of a 1D or 2D object with the thresholds
// and stores each new list (changed, words 0, 1, 2 set to 1, 0, 0); asks to
// copy the list to same-name data sets; redraws. 0, or -1 when a pick failed.
int auto_pick_object(ShellRecord* viewer, ViewerObject* object, int first, int end,
                     const PeakPickSettings& settings, std::span<const std::int32_t> thresholds,
                     std::span<const ExclusionRegion> user);
// The 3D branch over data sets first .. end - 1. 0, or -1 without memory.
int auto_pick_3d_object(ShellRecord* viewer, ViewerObject* object, int first, int end);

// Menu handler of "Auto peak pick" (client data: the viewer's shell).
void auto_peak_pick_cb(plat::Window widget, void* client_data, void* call_data);

// The maximum-entropy branch for one data set (peaks/maxent_pick.cpp): the
// line shape estimated from the spectrum, the segmented deconvolution with
// the given threshold, the records inside the exclusions removed. 0, or -1
// after a message.
int auto_pick_maxent_data_set(SpectrumHeader* header, const Region* region, int fd, std::int32_t threshold,
                              const ExclusionRegion* regions, int count, std::vector<PeakRecord>* out);
