#pragma once
// Peak integration by segmentation: volumes of the peaks of a 2D peak list,
// and region integrals over series of 1D and 2D spectra with their
// protocol file.
//
// Peak-list records are handed over as bytes in their stored layouts:
//   peaks    132-byte records; record 0 starts with the 16-bit count n,
//            records 1..n: 16-bit cluster number at byte 0, w1 and w2 in
//            points (f32) at bytes 12 and 16, one member flag per cluster
//            member at bytes 20..83
//   clusters ten int32 per cluster: index of its first entry in the cluster
//            list, member count, ...
//   list     the cluster list: three int32 columns (row, column, intensity)
//            of 65,536 entries; the entry at a cluster's first index holds
//            the cluster's intensity, its members follow it
//   volumes  20-byte records, record i for peak i: intensity sum (f32) at
//            byte 4, volume (f32) at byte 8
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "data/fb_lib.h"

struct Region;
struct GrRect;
struct Pattern;

inline constexpr int kSegIntProtocolNameSize = 576;
inline constexpr int kSegIntListLength = 65536;
// Points listed at most by find_area_extrema (the next one overflows).
inline constexpr int kSegIntMaxListed = 65533;
// Peak areas are read only up to this many points per axis.
inline constexpr int kSegIntMaxAreaSide = 256;
inline constexpr std::size_t kUserPeakBytes = 132;
inline constexpr std::size_t kClusterRecordWords = 10;
inline constexpr std::size_t kVolumeEntryBytes = 20;
// Levels of the region integrals' segmentation.
inline constexpr int kSegIntRegionLevels = 100;

// Parameters of the series integration (instance name pint), zero-filled by
// its owner.
struct IntegrationParams {
    char protocol_name[kSegIntProtocolNameSize];  // empty: no protocol
    char protocol_mode[8];                        // "w" replaces, "a" appends
    float level;          // 0: plain sums; else the segmentation level (0..1)
    float multiplicator;  // factor of every result
    float noise_left, noise_right, noise_bottom, noise_top;  // ppm
    float noise_factor;   // 0: no noise suppression
    float ref_w1_first, ref_w1_second, ref_w2_first, ref_w2_second;  // ppm
    std::int32_t use_reference;  // normalise to the reference area
    std::int32_t show_protocol;  // show the protocol at the end
    std::int32_t use_positive;   // 1 positive only; 3 maximum mode (1D)
    std::int32_t refuse;         // both series integrators do nothing, -1
};

// Per-spectrum values of segment_integrate_prepare.
struct SegIntScales {
    std::vector<SpectrumHeader> headers;  // as read, kept for the integration pass
    std::vector<double> exponent;    // 2^NC_proc (1.0 when NC_proc cannot be read)
    std::vector<double> multiplier;
    std::vector<double> noise;
    std::vector<double> reference;
};

// --- peak volumes ------------------------------------------------------------------

// Half widths in points from D12, D13 and the Hz per point (at least 1) and
// the text "integration area %d x %d" (text may be null).
void segment_area_half_widths(const SpectrumHeader* header, int* h1, int* h2, char* text, std::size_t text_size);

// Volumes of the peaks in the displayed region. rect: the window rectangle
// for the on-screen marks, or null. fd: the open data file. mode 0 shows the
// parameter form first, mode 2 uses the header's settings. Returns the
// number of peaks whose volume came out 0 or failed; 0 when the form was
// cancelled.
int segment_integrate_2d(SpectrumHeader* header, const Region* region, const GrRect* rect, int fd,
                         std::span<const std::int32_t> list, std::span<const std::int32_t> clusters,
                         std::span<const std::byte> peaks, std::span<std::byte> volumes, int mode, int show_progress);

// Sum of the intensities of the cluster members whose flag in the peak
// record (132 bytes) is set.
float cluster_member_intensity_sum(std::span<const std::byte> peak, std::span<const std::int32_t> list,
                                   std::span<const std::int32_t> clusters);

// --- region integrals ------------------------------------------------------------

// Orders and clips a point region (2D: rows on axis 0, columns on axis 1;
// 1D: the column pair only). -1 (with the message) when rows x columns
// exceed limit, else 1 when something changed, 0 when not.
int segment_check_region_size(const SpectrumHeader* header, int* first_row, int* last_row, int* first_col,
                              int* last_col, std::int64_t limit, const char* pattern_name);

// Header, noise and scales of every file of the null-ended list. The number
// of spectra, or -1 ("Can't read fb from %s", unreadable reference spectrum).
int segment_integrate_prepare(const IntegrationParams* pint, const char* const* files, SegIntScales* scales);

// Each pattern item integrated in every spectrum of files; results at
// r x (number of spectra) + s. 1D or 2D by the last component of the first
// file ("1r", "1R", "1r.cpr": 1D).
int segment_integrate_pattern_regions(const Pattern* pattern, const char* const* files, const IntegrationParams* pint,
                                      std::span<double> result);
// The protocol of a 1D pattern integration whose spectra were integrated
// one by one (protocol off): the header, "files" and each file's noise
// line, in the protocol's name and mode; shown when the parameters say so.
// 0 (also when no protocol is asked for), -1 when it cannot be opened.
int segment_write_region_protocol(const Pattern* pattern, const char* const* files, const IntegrationParams* pint,
                                  std::span<const double> noise);
// The same with the spectra in memory for 1D (headers and data arrays of
// SI[0] points each): the number of spectra; 2D as above.
int segment_integrate_regions(const Pattern* pattern, const char* const* files,
                              std::span<const SpectrumHeader* const> headers,
                              std::span<const std::int32_t* const> data, int n, const IntegrationParams* pint,
                              std::span<double> result);

// Region coordinates: four f32 per region (w1 first, w1 second, w2 first, w2
// second, ppm; 1D uses the w2 pair); centres two per region. The number of
// spectra, or -1.
int integrate_regions_2d(const IntegrationParams* pint, const char* const* files, std::span<const float> coords,
                         std::span<const float> centres, int count, const char* pattern_name,
                         std::span<double> result);
int integrate_regions_1d(const IntegrationParams* pint, const char* const* files, std::span<const float> coords,
                         std::span<const float> centres, int count, const char* pattern_name,
                         std::span<double> result);
int sum_regions_1d_in_memory(std::span<const SpectrumHeader* const> headers, std::span<const std::int32_t* const> data,
                             int n, std::span<const float> coords, int count, std::span<double> result);

// Lists the area's points beyond |level x the extreme value| (three columns
// of 65,536 entries: 1-based area row, column, value; guards -65536 before
// and 65536 after; *count with the guards) and the interior strict extrema
// (their list entries). positive / negative: sums of the whole area (values
// of 1 and above / the others). 0, or -1 (LIST ERROR 28 at the 65,534th
// point).
int find_area_extrema(std::span<const std::int32_t> area, int rows, int columns, std::span<std::int32_t> list,
                      int* count, std::vector<std::int32_t>* extrema, int* extremum_count, float level,
                      double* positive, double* negative);

void clip_below_threshold(std::span<std::int32_t> values, int threshold, int positive_only);

// The largest region in points: from coordinates (four per region) when
// given, else from the point regions.
std::int64_t max_region_points(const SpectrumHeader* header, std::span<const Region> regions,
                               std::span<const float> coords, int count);
