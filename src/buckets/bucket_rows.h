#pragma once
// Rows of bucket values: the row scaling every table builder applies, the
// removal of a failed calculation's output, the 1D table integral with
// fractional end points, the zeroing of excluded regions and the bucketing
// of one 1D spectrum into its row as the 1D batch command does it.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/shared_records.h"
#include "platform/file_replace.h"

// The largest number of buckets of one 1D row.
inline constexpr int kBucketMaxRow1d = 65536;

// Scales row (n values) in place by the scale mode: 0 largest value, 1 sum
// of the raw points between the two normalisation borders (needs header and
// raw), 2 sum of the row, 3 the data set's intensity scale (needs header).
// A divisor of exactly 1, 0 or NaN leaves the row unchanged.
void bucket_row_scale(SpectrumHeader* header, int n, int scale_mode, float left, float right,
                      std::span<double> row, const std::int32_t* raw);
// bucket_row_scale with the table's nBuckets, scaleMode and normRegion.
void bucket_scale_row(SpectrumHeader* header, const BucketTable* table, std::span<double> row,
                      const std::int32_t* raw);

// Gives the temporary file fd (made beside target for a run's rows) the
// mode of target, or 0644 less the umask when target does not exist.
void bucket_temp_file_mode(int fd, const std::string& target);

// The files of one run, made in a staging folder inside the table folder
// (the folder's writers run one after the other): the older table stays
// whole until the run's files replace its files; the folder's other files
// stay as they are.
struct BucketRunFiles {
    std::string data;   // the data file the run makes
    std::string temp;   // the data file in the staging folder (rows written so far)
    int fd = -1;
    FolderReplacement folder;
    BucketRunFiles() = default;
    BucketRunFiles(const BucketRunFiles&) = delete;
    BucketRunFiles& operator=(const BucketRunFiles&) = delete;
    ~BucketRunFiles();
    // The information file in the staging folder.
    std::string temp_pars() const { return temp + ".pars"; }
    // The staging folder (descriptor file, text export).
    const std::string& staging() const { return folder.staging(); }
    // Takes the folder of path (made when missing) and makes the data file
    // in its staging folder; an older information and text file of the data
    // file (and with drop_description the folder's descriptor file) do not
    // stay once the run's files are in place. 0 or -1.
    int open(const std::string& path, bool drop_description = true);
    // The text for a failed open(): another run's hold of the folder, or
    // fallback.
    std::string open_error(const std::string& fallback) const;
    // Shows the failure of open(): another run's hold of the folder, or
    // text with path (file_error). -1.
    int open_failed(const char* text, const char* path) const;
    // Gives up the run: the table folder stays as it was.
    void discard();
    // The staged files take the place of the table's. 0 or -1.
    int put_rows_in_place();
};

// Removes the data file path and "<path>.pars".
void bucket_remove_output(const char* path);

// The 1D table integral between the upper border and the lower border (axis
// values) by integration mode: 0 signed, 1 absolute, 2 positive points only,
// 3 negative points only, else 0. Each point holding a border counts by the
// fraction the bucket covers.
double bucket_1d_integral(const SpectrumHeader* header, std::span<const std::int32_t> points, double upper,
                          double lower, int mode);

// Zeroes the points of each region whose left or right value is not 0 (at
// most 32 regions of n); the number of regions used.
int bucket_zero_exclusions(const SpectrumHeader* header, std::span<std::int32_t> points,
                           const ExclusionRegion* regions, int n);

// One spectrum of a 1D table, as the 1D batch command and the 1D table
// calculation describe it.
struct Bucket1dJob {
    std::string path;            // the spectrum's data file
    float left = 0.0f, right = 0.0f, width = 0.0f;
    bool left_auto = false, right_auto = false;
    int mode = 0;                // integration mode 0..3, 4 special integration
    int scale_mode = 0;
    float norm_left = 0.0f, norm_right = 0.0f;
    std::vector<ExclusionRegion> exclusions;
};

// The result of bucketing one spectrum: the row (scaled, before the
// multiplier), the borders used, or the reason of a failure.
struct Bucket1dRow {
    std::vector<double> values;
    float left = 0.0f, right = 0.0f;
    std::string reason;
};

// The reason for a 1D input whose parameters cannot be read: a folder is
// named as no data set; for a plain file that is no data file, that a list
// of data sets needs its "FileList" line; otherwise "<path>: parameter
// inconsistency".
std::string bucket_unreadable_reason(const std::string& path);

// Reads, checks and buckets the spectrum of job into out. 0, or -1 with
// out->reason set. Safe on worker threads (one job each).
int bucket_1d_compute(const Bucket1dJob& job, Bucket1dRow* out);

// Header line of a 1D text row file: the empty name cell, then each bucket's
// centre left - width/2 - k x width as "\"%18.8f\"", separated by delimiter.
std::string bucket_1d_header_text(float left, float width, int n, char delimiter);
// One row: the name cell of path (0-based position index) and the values
// "%20.8f" separated by delimiter.
std::string bucket_row_text(const char* path, int index, std::span<const double> values, char delimiter,
                            double multiplier);
