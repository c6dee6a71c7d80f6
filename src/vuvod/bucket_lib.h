#pragma once
// Bucket arithmetic shared by the bucketing code (bucket_count_for_width:
// data/bucket_values.h).
#include "data/bucket_values.h"

// --- bucketing of one spectrum -----------------------------------------------
//
// Calling order for one spectrum: setup_bucket; the caller fills
// nExclusions and exclusionPoints (regions_ppm_to_points, at most 32);
// optionally a spectrum cache (match_cache_spectra); prepare_bucketing;
// bucket_nd; bucket_release_spectrum. The result lives in the parameters'
// output, row-major with row stride nBuckets2, with one spare slot per axis.
#include <cstdint>
#include <span>

#include "data/shared_records.h"

struct SpectrumHeader;
struct SpectrumCache;
struct CprReader;
struct SubmatrixCache;

// Largest number of points on the two axes of a 2D spectrum together.
inline constexpr std::int64_t kBucketMaxMapPoints = 524288;

// Data types of a bucket table (BucketParams::dataType).
inline constexpr std::int32_t kBucketMsType = 4;
inline constexpr std::int32_t kBucketNmrType = 64;
inline constexpr std::int32_t kBucketHplcType = 1024;
inline constexpr std::int32_t kBucketPointType = 16384;
inline constexpr std::int32_t kBucketLcmsType = 0x100000;
// The format flag of a table made by advanced bucketing (BucketParams::format).
inline constexpr std::int32_t kBucketAdvancedFormat = 0x2000;

// (reference - position) / step, truncated toward zero.
int ppm_to_point(float reference, float position, float step);

// Sets the bucket grid, modes and scaling of b for the spectrum of source and
// describes the bucketed spectrum in result; allocates the zeroed result
// array (b->output) and points *result_array at it (when given). unused is
// not read. 0; -1 when memory runs out. A dimension other than 1 or 2 sets
// nothing and gives 0.
int setup_bucket(const SpectrumHeader* source, SpectrumHeader* result, float left, float right, float bottom,
                 float top, float height, float width, int integration_mode, int unused, int noise_level,
                 int scale_mode, float multiplier, int format, char delimiter, int gap, int diagonal,
                 BucketParams* b, std::span<float>* result_array);

// Opens the data file and the block reader of a 2D spectrum. 0 or -1.
int prepare_bucketing(SpectrumHeader* source, BucketParams* b);

// Buckets the spectrum into b->output (result, when it is another array,
// receives a copy). cache: the match engine's spectrum cache or null.
// 0 or -1.
int bucket_nd(SpectrumHeader* source, std::span<float> result, BucketParams* b, SpectrumCache* cache);

// The 2D and 1D branches of bucket_nd.
int read_scube(SpectrumHeader* source, BucketParams* b, SpectrumCache* cache);
int bucket_1d(SpectrumHeader* source, BucketParams* b, SpectrumCache* cache);

// Closes what prepare_bucketing opened; harmless when nothing is open.
void bucket_release_spectrum(const SpectrumHeader* source, BucketParams* b);

// 2D: 1 when a bucket with the given row and column centres is kept by the
// triangle choice (0 all; 1 row centre at least gap above the column
// centre; 2 at least gap below it).
int bucket_triangle_keeps(int triangle, double row_centre, double column_centre, double gap);

// Test hooks for the readers bucket_nd calls (null members: the data
// layer's io_read_1d and cpr_read_block). Returns the previous hooks.
struct BucketReadHooks {
    int (*read_1d)(SpectrumHeader* dataset, std::span<std::int32_t> buffer) = nullptr;
    int (*read_block)(CprReader* reader, std::int64_t block, SubmatrixCache* cache) = nullptr;
};
BucketReadHooks bucket_set_read_hooks(const BucketReadHooks& hooks);
