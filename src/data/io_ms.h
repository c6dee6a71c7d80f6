#pragma once
// Mass-spectrometry runs: instrument ASCII exports, netCDF (ANDI) runs and
// XML peak lists; their scan tables and "pars" companions, the conversion of
// a run into an LC-MS 2D data set, and the run's MS peak list (".msPeaks")
// with its noise threshold file (".msPeaks.thresh").
//
// A run converted to 2D lives beside the MS file: "<ms>.2rr" with the
// companions "<ms>.Arr.fb", ".Arr.pars", ".Arr.hl", ".Arr.vl", ".Arr.msms".
//
// Thread use: ms_pick_peaks and what it calls may run on worker threads, one
// run per call, each with its own BucketParams copy.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "data/ms_records.h"

struct SpectrumHeader;
struct BucketParams;
struct UserPeak;
struct VolumeRecord;

// Peak buffers hold at most this many records (72,000,000 bytes).
inline constexpr int kMsPeakBufferMax = 3000000;
inline constexpr std::int64_t kMsPeakFileLimit = 72000000;
// 2D peaks made from the strongest points of a conversion.
inline constexpr int kMsMax2dPeaks = 16382;
// Geometry of converted runs.
inline constexpr int kMsPointsPerMass = 50;
inline constexpr int kMsMaxTimeRows = 2048;

// File kinds.
inline constexpr int kMsKindAscii = 0;
inline constexpr int kMsKindCdf = 1;
inline constexpr int kMsKindXml = 2;

// ------------------------------------------------------------ files and scan tables

// 0 ".ascii", 1 ".cdf", 2 ".xml" (lower, capitalised or upper case); -1 else.
int ms_file_kind(const char* name);

// Reads the scan table of an open run: kind 0 from the ASCII file, kind 1
// from the netCDF id (every scan an MS scan). Any output may be null.
// "file does not contain MS spectra" and -1 when nothing was read.
int ms_read_scan_table(int kind, std::FILE* ascii, int ncid, MsScanTable* table, int* ms1_count,
                       int* msn_count, int* scan_count);
int ms_ascii_read_scans(std::FILE* file, MsScanTable* table, int* ms1_count, int* msn_count,
                        int* scan_count);
int ms_cdf_read_scans(int ncid, MsScanTable* table, int* scan_count);

// Next scan line of an ASCII run and its n points (masses made up as 0,
// step, 2 step ... for profile runs). The vectors are resized to n. 0 or -1.
int ms_ascii_read_scan_points(std::FILE* file, int profile, double step, std::vector<double>* masses,
                              std::vector<double>* intensities, int n);
// n points of the netCDF run from point first. 0 or a netCDF error code.
int ms_cdf_read_scan_points(int ncid, int mass_var, int intensity_var, std::vector<double>* masses,
                            std::vector<double>* intensities, std::int64_t first, int n);
// Ids of "mass_values" and "intensity_values"; on failure the file is
// closed, the library's text shown and -1 returned.
int ms_read_mass_intensity(int ncid, int* mass_var, int* intensity_var);
// Text attribute (variable null: global), falling back to "test_<name>".
// 0 or a netCDF error code.
int ms_cdf_get_attribute(int ncid, const char* variable, const char* name, std::string* text);

// Descriptive information of a run; every output is optional. 0 or -1.
int ms_read_file_info(const char* name, std::string* title, std::string* experiment_type,
                      std::string* internal_id, std::string* external_id, std::string* mode,
                      std::string* polarity, std::string* separation_type);
// +1, -1 or 0 (unknown) for a data file of a converted run or an MS file.
int ms_get_polarity(const char* data_file);
// Polarity of a polarity text's first character: '+', 'P', 'p' -> +1;
// '-', 'N', 'n' -> -1; anything else 0.
int ms_polarity_sign(char c);

// Scan arrays for table->scan_count scans (all zero). 0 or -1 (nothing kept).
int ms_alloc_scan_arrays(MsScanTable* table);
// Frees the scan arrays; safe on a table that never had any.
void ms_free_buffers(MsScanTable* table);

// The "pars" name of a data file (companion of its 2rr, or "1rm.pars").
std::string ms_scan_table_path(const char* data_path);
// Writes the scan table of ms->header->path's run ("pars"). Bytes or -1.
std::int64_t ms_write_scan_table(const DataSetMSView* ms);
// Reads it back. 0 or -1.
int ms_read_scan_table_file(DataSetMSView* ms);
// Clears the scan table, copies header into ms->header, reads the table.
int ms_params_load_copy(const SpectrumHeader* header, DataSetMSView* ms);

// An earlier conversion of ms_name (dimension 2: "<ms>.2rr", 1: "<ms>.1r").
// Found and loaded into header and ms: 0. Otherwise -1 with the names of a
// new conversion. The name outputs are optional.
int ms_find_converted(const char* ms_name, SpectrumHeader* header, DataSetMSView* ms,
                      std::string* data_name, std::string* work_name, std::string* header_name,
                      std::string* msms_name, int dimension);

// Reads the row of the current scan (or the whole spectrum of a single MS
// spectrum) into buffer and lists the MS/MS children of the current scan.
// The row is the 2rr row the scan went into when it holds that scan alone;
// a scan that shares its row with others, or adds nothing to the matrix
// (MS/MS), is read from the run itself and put into the same columns.
int ms_read_scan_row(DataSetMSView* ms, std::span<std::int32_t> buffer);

// Peaks of an XML peak list (a file, or the first XML file of a folder that
// is not "SampleInfo.xml"). 0, -1, or 1 for a folder without XML files.
int ms_read_xml_peak_file(const char* name, std::span<MsPeakEntry> peaks, int* count);

// ------------------------------------------------------------ conversion to 2D

// Converts an ASCII or netCDF run into "<ms>.2rr" with its header, scan
// table, hypothesis and volume lists (or loads an earlier conversion).
// header receives the data set's header; ms->header (may equal header) is
// the data set's own header slot. marker: file created in the run's folder,
// or null. 0 or -1.
int ms_convert_to_2rr(const char* ms_name, SpectrumHeader* header, DataSetMSView* ms,
                      double threshold, const char* marker, int cleanup);
// Converts a run, or the first "*.ascii" of a folder; the data file name
// goes to out (optional). Result of the conversion or -1.
int ms_import_ascii_dir(const char* name, char* out, std::size_t out_size, double threshold,
                        int cleanup);
// Converts an XML peak list into "<xml>.2rr"; out (optional) gets that name.
int ms_xml_peaklist_to_2rr(const char* xml_name, char* out, std::size_t out_size);
// The converter that ms_xml_peaklist_to_2rr hands its eight texts to
// (getMSxml of data/ms_xml_peaks.h). A test may put a recorder in; null
// puts getMSxml back. Returns the converter used before.
using MsXmlConverter = int (*)(int count, const char* const* texts);
MsXmlConverter ms_xml_set_converter(MsXmlConverter converter);
// The run's 2D header without converting (time rows not limited). 0 or -1.
int ms_run_header(SpectrumHeader* header, const char* ms_name);
// Hypothesis and volume records of the strongest peaks (sorts peaks by
// falling intensity). hl and vl hold 16,384 records each.
int ms_peaks_to_hlist(std::span<MsPeakEntry> peaks, int count, std::span<UserPeak> hl,
                      std::span<VolumeRecord> vl, double row_factor, double time_from,
                      double column_factor, double mass_from);
// Writes the hypothesis list (when it holds entries) and the volume list of
// the header's data set; the header's bits 16 and 19 say afterwards which of
// them were written. 0, or -1 when a list could not be written.
int ms_write_peak_lists(SpectrumHeader* header, std::span<const UserPeak> hl, std::span<const VolumeRecord> vl);
// Creates the empty marker file in the folder of ms_name unless it exists.
void ms_create_marker_file(const char* ms_name, const char* marker);

// ------------------------------------------------------------ peak lists and noise

// "<ms>.msPeaks".
std::string ms_peaks_path(const char* ms_name);
// Writes the raw records (temp file and rename). 0 or -1.
int ms_write_peaks(std::span<const MsPeakEntry> peaks, const char* file_name);
// Reads a peak file, keeping lower < I < upper (both non-zero), I > lower
// (lower only) or all. The number of peaks or -1.
int ms_read_peaks(const char* file_name, std::vector<MsPeakEntry>* peaks, double lower,
                  double upper);

// Threshold file "<ms>.msPeaks.thresh"; every output optional. 0 or -1.
int ms_read_thresholds(const char* ms_name, float* threshold, float* noise, int* spike,
                       double* dmass, int* cleanup, int* deisotoping, float* noise_all);
int ms_read_peak_threshold(const char* ms_name, float* threshold, float* noise, int* cleanup,
                           int* deisotoping, float* noise_all);
int ms_write_thresholds(const char* ms_name, float threshold, float noise, int spike, double dmass,
                        int cleanup, int deisotoping, float noise_all);

// Noise level into params->trMin. Kind 0 ASCII, 1 netCDF, 2 nothing (0).
int ms_noise_level(int kind, BucketParams* params, int skip_fields, const char* ms_name,
                   int all_scans);
int get_ascii_noise_level(BucketParams* params, int skip_fields, const char* ms_name);
int ms_cdf_noise_level(BucketParams* params, const char* ms_name, int all_scans);
// mean + factor x standard deviation of all but the 10 strongest points
// (points are sorted by falling intensity); 0 for 10 points or fewer.
double ms_noise_from_points(std::span<MsPeakEntry> points, double factor);

// Makes (or keeps) the run's ".msPeaks" file by the parameters. 0 or -1.
int ms_pick_peaks(const char* ms_name, BucketParams* params, int all_scans);
// Points above params->trMin of every scan (at most 3,000,000). hits
// (optional) counts reference-signal hits. 0 or -1.
int ms_collect_peaks(const char* ms_name, int kind, std::vector<MsPeakEntry>* peaks,
                     BucketParams* params, int* hits, int cleanup);
// Isotope clean-up of one scan, masses ascending: isotope signals get -1.0.
void ms_cleanup_mass_list(std::span<const double> masses, std::span<double> intensities, int count,
                          double threshold);
// Keeps, in order, the peaks with intensity >= minimum.
void ms_filter_peaks_min_intensity(std::vector<MsPeakEntry>* peaks, double minimum);
// |mass - calib[1]| < calibDelta[1] and |time - calib[0]| < calibDelta[0].
int ms_calibration_peak_matches(const MsPeakEntry& peak, const BucketParams& params);
