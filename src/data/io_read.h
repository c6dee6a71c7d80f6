#pragma once
// Spectrum reading: a 1D spectrum whole; a 2D spectrum whole or any region
// of it, at full resolution or reduced onto the header's output grid
// (reduced_size[0] rows x reduced_size[1] columns); the 256 x 256 overview
// cache file (cp256) beside a 2D data file; region statistics and ppm
// limits.
//
// Every reader takes its destination as a span with its capacity and refuses
// (message, -1) a read that would not fit it. A 2D output is row-ordered:
// rows = min(grid rows, last row - first row + 1), columns likewise.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/region.h"

struct SpectrumHeader;
struct SubmatrixCache;

// The maps hold at most this many points per axis.
inline constexpr int kReadMaxAxisPoints = 262144;
// Points of the buffer of read_spectrum_and_params.
inline constexpr int kReadSpectrumPoints = 262144;
// Overview cache: 256 x 256 int32 in the data set's BYTORDP order.
inline constexpr int kCp256Side = 256;
inline constexpr std::int64_t kCp256Bytes = 262144;

// Texts of refused reads (shown with the data file's name, file_error).
inline constexpr const char kReadBadLayout[] = "Sizes or submatrix layout of this data set are not usable";
inline constexpr const char kReadBadRegion[] = "Region outside this data set";
inline constexpr const char kReadAreaTooSmall[] = "Reading area too small for this data set";

// --- 1D -----------------------------------------------------------------------

// All SI[0] points of a 1D data set in host order: from the .tsv reader
// (text-table flag), from the .cpr companion (compressed flag; tag checked,
// stream expanded from byte 64) or from the data file. A file or expansion
// larger than SI[0] points or than buffer is refused, and so is one that
// holds fewer: "<file> holds N of M points" is shown and counted
// (incomplete_data_refusals). 0 or -1.
int io_read_1d(SpectrumHeader* dataset, std::span<std::int32_t> buffer);

// The display's read of a 1D data set: as io_read_1d, but the points a
// shorter file or expansion leaves are 0 (a shorter data file is warned
// about once: "<file> holds N of M points"). Only for showing a spectrum,
// never for a result.
int io_read_1d_display(SpectrumHeader* dataset, std::span<std::int32_t> buffer);

// "<file> holds N of M points".
std::string short_data_text(const char* path, std::int64_t held, std::int64_t points);

// Refuses a data file that holds `held` of the `points` points its header
// promises: the text above is shown (msg_info), counted as a refusal
// (incomplete_data_refusals) and returned.
std::string refuse_short_data_file(const char* path, std::int64_t held, std::int64_t points);

// How many data sets have been refused since the start for holding fewer
// points than their headers promise (refuse_short_data_file, any thread),
// and in *latest (when given) the text of the latest refusal.
std::uint64_t incomplete_data_refusals(std::string* latest);

// --- 2D -----------------------------------------------------------------------

// Output size of a region read onto the header's grid. 0, or -1 (with a
// message naming the data file) for an unusable grid or region.
int region_output_size(const SpectrumHeader* dataset, const Region* region, std::int64_t* rows,
                       std::int64_t* cols);

// Point maps of a region onto the grid: per data point of each axis the
// output cell (0-based), -1 outside the region. The step (grid / region
// length, or 1.0 when the region fits) is accumulated by addition.
struct RegionMaps {
    std::vector<std::int32_t> rows;  // SI[0] entries
    std::vector<std::int32_t> cols;  // SI[1] entries
    std::int64_t out_rows = 0;
    std::int64_t out_cols = 0;
};
int region_point_maps(const SpectrumHeader* dataset, const Region* region, RegionMaps* maps);

// The region of a 2D data set onto the grid. fd: the open data file
// (io_open_2d_data); -1 only for a compressed data set. cache: a
// SubmatrixCache or null. Whole grid and region: io_read_2d_complete; the
// whole spectrum onto exactly 256 x 256: the cp256 cache; else
// io_read_2d_submatrices. 0 or -1.
int get_data_2d(SpectrumHeader* dataset, const Region* region, int fd,
                std::span<std::int32_t> output, SubmatrixCache* cache);

// The general region read: each output cell keeps the value of largest
// magnitude among the points mapped to it (the first met on ties), 0 when
// all are 0. Tiles that do not meet the region are not read. 0 or -1.
int io_read_2d_submatrices(SpectrumHeader* dataset, const Region* region, int fd,
                           std::span<std::int32_t> output, SubmatrixCache* cache);

// A stack of whole columns: columns first..last (1-based, second axis) of
// all SI[0] rows at full resolution, through the region reader whatever the
// file's layout (plain tiles or compressed). The stack is row-ordered with
// rows of last - first + 1 values, so that the values of one column lie at
// that stride. Bounds outside 1..SI[1], or a stack too small, give -1;
// otherwise 0 or the reader's negative result.
int read_column_stack(SpectrumHeader* dataset, int first, int last, int fd, std::span<std::int32_t> stack);

// The whole SI[0] x SI[1] matrix at full resolution. 0 or -1.
//
// Plain files without a cache are read in runs of whole tiles (large files
// on the worker threads), full-resolution regions band by band; a data file
// shorter than SI[0] x SI[1] points is warned about once, and reads of the
// tiles it lacks fail as short reads.
int io_read_2d_complete(SpectrumHeader* dataset, int fd, std::span<std::int32_t> output);

// The overview cache file (companion "cp256"): read when it is present, has
// 262,144 bytes and (plain data set) is not older than the data file;
// written unless the data file is unwritable (the old "cpress" companion is
// deleted). Byte count or -1.
std::int64_t cp256_read(SpectrumHeader* dataset, std::span<std::int32_t> output);
std::int64_t cp256_write(SpectrumHeader* dataset, std::span<const std::int32_t> matrix);

// Updates the caller's running max, min and sum of magnitudes (positive
// values added, others subtracted) with the points of the region. 0 or -1.
int io_region_statistics_2d(SpectrumHeader* dataset, const Region* region, int fd,
                            std::int32_t* max, std::int32_t* min, double* sum);

// The region reduction from a matrix in memory: matrix rows are
// source->reduced_size[1] words long and hold at least region->last_row
// rows; the region is mapped onto target's grid into output. 0 or -1.
int reduce_2d_region_maxabs(const SpectrumHeader* source, const SpectrumHeader* target,
                            const Region* region, std::span<const std::int32_t> matrix,
                            std::span<std::int32_t> output);

// --- ppm limits -----------------------------------------------------------------

// ppm limits into a point region: point = trunc((low_edge + width - ppm) /
// step). 1D: c, d give the columns (clamped to 1..SI[0], ordered). 2D: a, b
// the rows (axis 1, clamped to 1..SI[0]), c, d the columns (axis 2, clamped
// to 1..SI[1]), not ordered. Other dimension codes leave the region.
void region_ppm_to_points(const SpectrumHeader* dataset, Region* region, double a, double b,
                          double c, double d);

// Reads a 1D data set's header and points: 1 when the points between the
// two ppm values all lie below zero, 0 otherwise, -1 when the header
// ("Error reading parameter information") or the points ("Error reading
// spectrum") cannot be read.
int read_spectrum_and_params(const char* path, double ppm1, double ppm2);
