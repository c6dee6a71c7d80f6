#pragma once
// Advanced bucketing of peak lists: one bucket for every group of peaks
// that lie within a tolerance of each other across the spectra (1D NMR
// peaks by chemical shift, LC-MS peaks by mass and retention time); the
// value of a spectrum in a bucket is the intensity of its strongest peak
// there. Peak lists are the spectrum path with ".msPeaks" appended:
// 24-byte records (mass, time, intensity; doubles in host order).
// A run logs to "dyntable.log" in the session folder. One run at a time.
#include <cstdint>
#include <ctime>
#include <span>

#include "data/ms_records.h"
#include "data/shared_records.h"

// The largest number of peaks of one NMR peak list.
inline constexpr int kBucketMaxNmrPeaks = 32768;

// Distances of a peak to a bucket's peak: 0 for the same bucket, else a
// positive distance. ppm and mass: abs(mass difference), 0 below the mass
// tolerance. mass and time: 0 when both differences lie below their
// tolerances, else the sum of both squared differences.
double peak_distance_ppm(const MsPeakEntry& a, const MsPeakEntry& b, double mass_tolerance, double time_tolerance);
double peak_distance_mass(const MsPeakEntry& a, const MsPeakEntry& b, double mass_tolerance, double time_tolerance);
double peak_distance_mass_time(const MsPeakEntry& a, const MsPeakEntry& b, double mass_tolerance,
                               double time_tolerance);

// One column of an advanced table: its peak and the isotope ratios of its
// strongest peak (M+1 and M+2 intensity over the peak's).
struct BucketColumnTitle {
    double mass = 0.0, time = 0.0, intensity = 0.0, ratio1 = 0.0, ratio2 = 0.0;
};

// Merges LC-MS columns that lie too close: every row keeps the larger value
// in the column kept and 0 in the one merged away, which gets its flag
// (flags: one per column). matrix holds rows x count values, row-major.
// ByFinalMass merges neighbours with (signed) differences up to dm and dt;
// ByFinalMassTime every later column within dm and dt of a column. The
// number of columns merged away. log may be null.
int compressByFinalMass(std::span<const BucketColumnTitle> titles, std::span<double> matrix, int rows, int count,
                        double dm, double dt, std::span<int> flags, std::FILE* log);
int compressByFinalMassTime(std::span<const BucketColumnTitle> titles, std::span<double> matrix, int rows,
                            int count, double dm, double dt, std::span<int> flags, std::FILE* log);

// Picks the peaks of the 1D data set of list_path (without ".msPeaks")
// between the two ppm borders above its noise and writes them to list_path
// by rising intensity. 0 or -1.
int bucket_nmr_peak_list(const char* list_path, double upper, double lower);

// Buckets the table's spectra (the first n_leading ordered as a group of
// their own), writes the data file "bucket_table" of the table folder and
// sets the descriptors, nBuckets and uniqueNormPeak. The number of
// columns, or -1 (then no data file is written). With files (opened on the
// data file) the data file goes into their staging folder, for the caller
// to put in place with the information file.
struct BucketRunFiles;

int advanced_lcms_bucketing(BucketTable* table, int n_leading, BucketRunFiles* files = nullptr);

// Test hook: the clock of the log's first line (null: the system clock).
void bucket_advanced_set_clock(std::time_t (*clock)());
// Test hook: 0 makes the run take its plain paths (the bucket search walks
// its list, the value pass scans the columns and looks for isotope peaks at
// every raised value) even where the ordered ones give the same table
// (mass-only distances); 1 again by default.
void bucket_advanced_set_ordered_index(int on);
