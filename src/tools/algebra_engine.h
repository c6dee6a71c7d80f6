#pragma once
// The spectra-algebra engine: combines a set of 1D or 2D spectra point by
// point into one result (linear combination, sum, mean, upper and lower
// envelope, statistics, similarity) and stores it as a data set.
//
// The engine streams: one spectrum's points are in memory at a time, plus
// the double accumulators of the result (and the squared deviations for
// statistics). The first chosen spectrum is the reference; spectra on its
// axes are combined point by point, the others are resampled onto its axis
// over the range they cover. The combine step runs over point ranges on the
// worker threads, each point summed in spectrum order, so the result is the
// same as on one thread.
//
// Nothing here opens a window except the messages (msg_info, file_error).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/fb_lib.h"

// Operation codes.
inline constexpr int kAlgebraLinear = 2;
inline constexpr int kAlgebraSum = 4;
inline constexpr int kAlgebraMean = 8;
inline constexpr int kAlgebraUpper = 16;
inline constexpr int kAlgebraLower = 32;
inline constexpr int kAlgebraStatistics = 64;
inline constexpr int kAlgebraSimilarity = 128;
// The progress window's texts of more than 4 spectra: the combination and
// the deviation pass of the statistics.
inline constexpr const char kAlgebraProgressText[] = "Calculating ...";
inline constexpr const char kAlgebraProgressSdText[] = "Calculating std. dev. ...";
inline constexpr int kAlgebraQuantify = 256;
inline constexpr int kAlgebraAutoQuantify = 512;
inline constexpr int kAlgebraRandom = 1024;

inline constexpr int kAlgebraMaxSpectra = 6144;
inline constexpr int kAlgebraPathSize = 192;

// Texts of the engine.
inline constexpr char kAlgebraNoMemory[] = "out of memory";
inline constexpr char kAlgebraNoMemorySd[] = "out of memory error";
inline constexpr char kAlgebraCantReadAll[] = "can not read all files";
inline constexpr char kAlgebraUnableToRead[] = "unable to read %s";
inline constexpr char kAlgebraEmptyResult[] = "result spectrum is empty";
inline constexpr char kAlgebraResultFolder[] = "algebra/data";

// The name of an operation (" " for an unknown code).
const char* algebra_op_name(int code);

// One run's choice and options.
struct AlgebraJob {
    std::vector<std::string> names;  // chosen spectrum paths (data files)
    int count = 0;                   // on entry the most that may be chosen; then the number chosen
    int save_spectrum = 1;
    char result_path[kAlgebraPathSize] = {};
    int use_normalisation = 0;
    int normalise_mixture = 0;
    float region[4] = {1.0f, 0.0f, 20.0f, 120.0f};  // left, right, bottom, top (ppm)
    double min_ratio = 0.8;
    double stat_factor = 3.5;
    int stat_mode = 0;  // 0 extremes of one spectrum, 1 mean + factor * sd
};

// Reserves the name slots. 0, or -1 with "out of memory".
int algebra_job_alloc(AlgebraJob* job);
void algebra_job_free(AlgebraJob* job);

// 0 when every axis of the header's dimension has the reference's size,
// ppm width and low edge, else -1.
int algebra_same_axes(const SpectrumHeader* header, const SpectrumHeader* reference);
// Points of the data set: SI of axis 0 for 1D, the product of two (2D) or
// three (3D) axes, -1 otherwise.
int64_t algebra_point_count(const SpectrumHeader* header);
// Reference index range covered by the other data set: range[0], range[1]
// rows, range[2], range[3] columns (the direct axis; 1D uses these), each
// the aligned 1-based bound minus one. 0, or -1 without a common range.
int algebra_overlap_range(const SpectrumHeader* reference, const SpectrumHeader* header, int range[4]);
// The other data set's value at reference point j (1D) or at row r,
// column c (2D); data holds all its points. 0.0 when a unit conversion
// fails.
double algebra_resample_1d(const SpectrumHeader* reference, const SpectrumHeader* header, int j,
                           std::span<const double> data);
double algebra_resample_2d(const SpectrumHeader* reference, const SpectrumHeader* header, int r, int c,
                           std::span<const double> data);
// The similarity of a reference value a and another value b with the
// ratios of the two sums and the minimum ratio c.
double algebra_similarity(double a, double b, double r1, double r2, double c);

// Reads the header of a data file (fb_read). 0, or -1.
int algebra_read_header(const char* path, SpectrumHeader* header);
// All stored points of the data set (1D whole, 2D the whole matrix row by
// row). 0, or -1 with "unable to read %s".
int algebra_read_ints(SpectrumHeader* header, std::vector<int32_t>* points);
// The points as doubles times weight. 0, or -1 as algebra_read_ints.
int algebra_read_weighted(SpectrumHeader* header, double weight, std::vector<double>* values);

// One weight per chosen spectrum, and their headers (headers may be
// null): without normalisation 2^NC / N; with it 1 / I, I the sum of the
// stored points in the normalisation region (1.0 when I is 0), for
// statistics 1 / (N * I) (1 / N when I is 0). 0, or -1 with "out of
// memory" or "can not read all files".
int algebra_weights(const AlgebraJob* job, std::vector<double>* weights, int op,
                    std::vector<SpectrumHeader>* headers = nullptr);

// The result of the operation (codes 2 to 128; statistics in mode 1 only)
// over the job's spectra with their weights and headers (from
// algebra_weights): the reference's header and one value per point. 0, or
// -1 (message shown).
int algebra_compute(const AlgebraJob& job, int op, std::span<const double> weights,
                    std::span<SpectrumHeader> headers, SpectrumHeader* result_header, std::vector<double>* result);

// The intensity exponent e of a result: the stored points are the integer
// parts of value * 2^e. e = trunc(ln(2147483647 / m)) for the largest
// magnitude m; when m exceeds 2147483647 e is negative, the largest e
// that keeps every point in range. 0, or -1 when m is 0 (or not finite).
int algebra_intensity_exponent(std::span<const double> values, int* exponent);

// Where the result goes: the data file "1r" or "2rr" (by the header's
// dimension) below folder.
std::string algebra_result_file(const SpectrumHeader& header, const std::string& folder);
// Writes the result under the data file path: the points scaled by 2^e
// (intensity exponent -e in the header, so the real values read back
// unchanged), the first spectrum's processing files, the header. 0, or -1
// (message shown; "result spectrum is empty" for an all-zero result,
// nothing written).
// The old data file stays until the new one is complete. texts name the
// failures of the data and of the parameter writes.
struct AlgebraWriteTexts {
    const char* data = "unable to write to file";
    const char* parameters = "unable to open or create fb file";
};
int algebra_write_result(const std::string& data_file, const std::string& first_spectrum, SpectrumHeader header,
                         std::span<const double> values, const AlgebraWriteTexts& texts = {});

// The extremes and the mean of one data set as "max  = %d\nmin  = %d\nmean
// = %d" (msg_info); text (may be null) receives it. 0, or -1.
int algebra_single_statistics(SpectrumHeader* header, std::string* text);

// Test seam: the next allocation of the result (1), of the deviation array
// (2) or of a scaled copy (3) fails.
void algebra_fail_next_allocation(int which);
bool algebra_allocation_fails(int which);
