#pragma once
// The magnifier: a live enlarged view of the neighbourhood of the pointer in
// a box of the object window (1D strips of every trace, 2D contours with
// integrals and peaks, the current plane of a 3D object), the peak-position
// converters it shares with the user-info mode, and the intensity read-out
// under the cursor.
//
// The interactive loops run on the GUI thread; their work tables live for
// one run only.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/region.h"
#include "display/display_types.h"
#include "toolkit/w_gr_lib.h"

struct SpectrumHeader;
struct UserPeak;
struct ViewerObject;
struct Pattern;
struct PatternDrawOptions;

// Data sets a magnifier or the intensity read-out takes; further ones are
// ignored.
inline constexpr int kMagnifyMaxDataSets = 30;
// Entries per column of a PeakPixelList (entry 0 of the first column holds
// the count, the entry after the last the end mark).
inline constexpr int kPeakPixelEntries = 16384;
inline constexpr std::int32_t kPixelListEnd = 1073741824;
// Values an area of one data set may hold to be drawn.
inline constexpr std::int64_t kMagnifyMaxValues = 262144;
// Capacity of the plane magnifier's peak list, the count record included.
inline constexpr int kMagnifyPlanePeaks = 512;
// Level limits of the magnifier's level keys.
inline constexpr std::int32_t kMagnifyLevelCeiling = 1073741824;
inline constexpr std::int32_t kMagnifyLevelFloor = 100;

inline constexpr const char kMagnifyAreaCorrected[] = "Warning : area size corrected";

// Peak positions of a UserPeak list in three int32 columns of 16,384
// entries (first column, second column, peak number); word 0 of the first
// column holds the count, entries 1 .. count the peaks sorted by the first
// column, and the first column of the entry after the last holds
// kPixelListEnd. PeakPixelList: first column the y pixel, second the x
// pixel; PeakPointList: the rounded w1 and w2 point positions.
struct PeakPixelList {
    std::vector<std::int32_t> words = std::vector<std::int32_t>(3 * static_cast<std::size_t>(kPeakPixelEntries));
    int count() const { return words[0]; }
    std::int32_t first(int k) const { return words[static_cast<std::size_t>(k)]; }
    std::int32_t second(int k) const { return words[kPeakPixelEntries + static_cast<std::size_t>(k)]; }
    std::int32_t number(int k) const { return words[2 * kPeakPixelEntries + static_cast<std::size_t>(k)]; }
};
using PeakPointList = PeakPixelList;

// Pixels of the peaks 1 .. count of a list (record 0 the count) in a window
// showing region: x = trunc((w2 - first column) x w / (last - first column)
// + 0.5) + rect x, y likewise from w1 and the rows (a factor of 0 for a
// region one point wide); sorted by y. At most 16,382 peaks.
void user_peaks_to_pixels(const Region& region, const GrRect& rect, std::span<const UserPeak> peaks,
                          PeakPixelList* out);
// The peaks' w1 and w2 rounded to points (+ 0.5, truncated); sorted by w1.
void user_peaks_to_points(std::span<const UserPeak> peaks, PeakPointList* out);

// Corrects the magnifier's extents (ppm) for a 2D or 3D data set: height
// along w1 and width along w2 each at least 5 points, at most the spectral
// width, at most 255 points. 1 when anything changed, 0 when not or for 1D
// data sets. height may be null.
int magnify_extents_correct(const SpectrumHeader* header, float* height, float* width);
// The form "Select size of magnifying area" (height only when given), then
// the correction with "Warning : area size corrected" when it changed
// anything. The form's result: non-zero confirmed.
int magnify_area_size(const SpectrumHeader* header, float* height, float* width);

// The integral lines of the 2D magnifier for the first three data sets
// (one data set: "integral: %12.0f", else with the percentage of data set
// 0, an integral of 0 counting as 1.0) and "..." for a fourth.
std::vector<std::string> magnify_integral_lines(std::span<const double> integrals);

// One data set of a magnifier run.
struct MagnifyDataSet {
    SpectrumHeader* header = nullptr;
    Region region{};                 // displayed region
    GrRect rect{};                   // display rectangle
    TraceView* trace = nullptr;      // 1D: the drawn trace
    ContourLevels levels{};          // 2D: a copy; changes stay in the run
    ContourColours colours{};
    char smoothing = 'n';
    const std::int32_t* matrix = nullptr;  // 2D in memory: SI[0] x SI[1] values, row-ordered; else read from file
};

struct MagnifyOptions {
    float height = 0.0f;             // 2D extents along w1 and w2 (ppm); 1D: width only
    float width = 0.0f;
    std::span<UserPeak> peaks;       // record 0 the count; empty: none
    std::span<Pattern* const> patterns;               // drawn over the box; empty: none
    const PatternDrawOptions* pattern_options = nullptr;  // null: plain boxes and bars
    int cursor = -1;                 // crosshair type
};

// Runs the 1D magnifier until the user leaves it: strips of every trace
// around the pointer in box (window: the object window). A width below 3
// points of data set 0 starts at 5 points. Returns 0; options.width holds
// the extent used last.
int magnify_traces_1d(const GrRect& window, const GrRect& box, std::span<MagnifyDataSet> sets,
                      MagnifyOptions& options);
// Runs the 2D magnifier: contours of every data set around the pointer with
// their integrals and the peaks of options.peaks, which "d" deletes or
// restores (the sign of the number field) and "g" renames. Returns 0.
int magnify_contours_2d(const GrRect& window, const GrRect& box, std::span<MagnifyDataSet> sets,
                        MagnifyOptions& options);

// The magnifiers of a viewer object: the object's 1D traces or 2D data sets (at most 30) through the
// data-set accessors, with the peaks given; the current plane of a 3D
// object with the first 511 of its peaks whose truncated positions lie in
// the shown plane region (the plane axis at the plane), whose names and
// deletions go back to its list.
void magnify_object_1d(ViewerObject* object, const GrRect* box, UserPeak* peaks);
void magnify_object_2d(ViewerObject* object, const GrRect* box, UserPeak* peaks);
// Replaces the run of magnify_object_2d (null: the magnifier of this module)
// and returns the one before; tests of the commands that start it use it.
using Magnify2dRun = void (*)(ViewerObject* object, const GrRect* box, UserPeak* peaks);
Magnify2dRun magnify_object_2d_set_run(Magnify2dRun run);
void magnify_plane_3d(ViewerObject* object, const GrRect* box);

// --- intensities at the cursor ---------------------------------------------------------

// Characters of the status text box of the read-out.
inline constexpr int kIntensityStatusChars = 50;

// The point of data set i under the pointer: column = first column +
// trunc((x - rect x) / (rect w / columns) + 0.5), row = first row +
// trunc((y - rect y) / (rect h / rows)).
void intensity_point_at(const Region& region, const GrRect& rect, int x, int y, int* row, int* column);

// Follows the pointer over the data sets (at most 30) until "e", "E" or the
// right button: the read-out of data set 0 followed by " I= %d" per data set
// whose point under the pointer lies inside it (2D: the 3 x 3 block around
// it, read from the file; a failed read ends the tool). points: per data
// set its 1D points in memory or null; 1D data sets without are read for
// the run.
void show_intensities_at_cursor(SpectrumHeader* const* headers, const Region* const* regions,
                                const GrRect* const* rects, const std::int32_t* const* points, int count, int cursor);
// Replaces the run of show_intensities_at_cursor (null: the read-out of this
// module) and returns the one before; tests of the commands that start it
// use it.
using IntensityReadoutRun = void (*)(SpectrumHeader* const* headers, const Region* const* regions,
                                     const GrRect* const* rects, const std::int32_t* const* points, int count,
                                     int cursor);
IntensityReadoutRun show_intensities_at_cursor_set_run(IntensityReadoutRun run);
