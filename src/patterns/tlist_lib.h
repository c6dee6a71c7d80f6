#pragma once
// Peak-list companion files of a data set: the hypothesis list "hl" (text
// records) and the volume list "vl" (binary records).
//
// Companion names: the data file's path, a point and the extension, a final
// 2rr spelled Arr (2rr -> Arr.hl). MS data sets whose data file name ends
// neither in ".2rr" nor ".Arr" use "<data file>.Arr.hl" and ".Arr.vl".
// Status bits of the header: 16 hl stored, 19 vl stored, 26 lists are not
// written (every writer returns 0 at once).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/hlist_file.h"
#include "data/user_peaks.h"

struct SpectrumHeader;

// List-check option word (process-wide). The graphics start-up of every tool
// window sets it to 0; with 0 (also in batch mode) check_list_ages compares
// nothing.
void plist_set_option(int word);
int plist_option();

// Whether the lists of a data set are consistent in age: always 1.
int check_list_ages(const SpectrumHeader* header);

// Writes the 1D peak file name ("inf") in the line form: one line
// "# %9.5f <name>\n" per record 1..count (count = records[0].number), the
// shift taken from the record's w2 point by the data set's units (rising
// m/z axes for DataTypeCode 4 and 0x80000, falling ppm otherwise). The file
// is replaced whole, without byte swapping. Bytes written, or -1.
std::int64_t write_user_peaks_file(const SpectrumHeader* header, std::span<const UserPeak> records,
                                   const char* name);

// Most entries sort_peak_entries sorts.
inline constexpr int kSortPeakEntriesMax = 16380;

// Sorts entries 1 .. count (count = records[0].number) in place: mode 1 by
// w1, 2 by w2 (keys truncated to int; order 0 descending, other orders
// ascending), 3 by trunc(value * 100) (order 1 descending, other orders
// ascending). index[k] receives the old position of new entry k (index[0]
// = 0); index needs count + 1 places. More than 16,380 entries: LIST ERROR 9
// and nothing changes; -1. Otherwise 0 (other modes: nothing sorted).
int sort_peak_entries(std::span<UserPeak> records, int mode, int order, std::span<int> index);

// --- 3D hypothesis list, volume list, pl list and 1D peak files ----------------------

// Reads the 3D hypothesis list into entries (record 0 first, count 0 when
// nothing is read) and renumbers entries 1 .. count. 0, or -1 as read_hlist.
int read_hlist_records(SpectrumHeader* header, std::span<HypothesisEntry> entries);
// Renumbers entries 1 .. count (count = entries[0].number) and replaces the
// hypothesis file with the 3D form; record 0 carries the count and "$##336"
// in its name. Bit 26 or count 0: 0, nothing written. 0 or -1 (bit 16 set
// or cleared as the write went).
int write_hlist(SpectrumHeader* header, std::span<HypothesisEntry> entries);

// Reads the volume list into records: -1 when bit 19 is clear, or when the
// file is missing, longer than records hold, not a whole number of records
// or announces more records than it holds (bit 19 then cleared and no record
// touched). Else the bytes read.
int read_vlist(SpectrumHeader* header, std::span<VolumeRecord> records);

// Multi-column pl list: word 0 = n (entries + 1), column c holds its entries
// 1 .. n-1 at list[c * stride + k]. The file holds word 0, then entries
// 1 .. n-1 of every column, padded to (n + 1) x columns x 4 bytes.
inline constexpr int kPlMaxColumns = 5;
inline constexpr std::int64_t kPlMaxBytes = 1310720;
// Bit 26: 0. More than 5 columns, a file above 1,310,720 bytes ("Sorry,
// internal buffer is too small.") or an n that the list cannot hold: -1.
// The old file is removed first; else the bytes written or -1 (bit 14 set or
// cleared as the write went).
std::int64_t write_pl_file(SpectrumHeader* header, const std::int32_t* list, int columns, int stride);
// Reads the pl file into list (capacity = the column stride). 0, or -1: more
// than 5 columns, no readable file, n above the capacity, or a file shorter
// than its n says.
int read_pl_file(SpectrumHeader* header, std::int32_t* list, int columns, int capacity);

// Reads the 1D peak file name into records (record 0 = header with the
// count; kind 4 for the keyword form, 0 for the line form). At most
// capacity - 1 records are kept (later ones overwrite the last slot);
// capacity is cut to records.size(). mode 1: the line form yields nothing.
// The count, 0 for a missing or empty file, -1 when the file does not read
// or holds no record line.
int read_user_peaks_file(const SpectrumHeader* header, std::span<UserPeak> records, int capacity, const char* name,
                         int mode);
// Reads the older 1D shift list (one "%f" shift a line; "!" and empty lines
// skipped) into records, at most capacity - 1 of them. 0, or -1 when the
// file does not read (count 0).
int read_peak_text_file(const SpectrumHeader* header, std::span<UserPeak> records, int capacity, const char* name);

// --- record compaction, shift keys and 3D plane selections ---------------------------

struct CubeRegion;

// Removes the entries k (1 .. count) whose keep[k] is 0, keeping the order
// of the others, and stores the new count in the header record (number for
// UserPeak, count for VolumeRecord). keep needs count + 1 places. The new
// count, or -1 (nothing changed) when the count does not fit the arrays.
int compact_user_peaks(std::span<UserPeak> records, std::span<const std::uint8_t> keep);
int compact_volume_records(std::span<VolumeRecord> records, std::span<const std::uint8_t> keep);

// Guard after the last entry of a shift-key list (columns 0 and 1).
inline constexpr std::int32_t kPpmKeyGuard = 0x40000000;
// Column list for matching peaks by shift, column c at list[c * stride + k]:
// entry 0 = (count, 0, 0); entry k (1 .. count) = trunc(shift x 1,000,000)
// of its w1 and of its w2 position, then k, the shift being the axis high
// edge (width + low edge) less position x step; entry count + 1 has columns
// 0 and 1 at 0x40000000 and column 2 at 0. Keys beyond int32 are clamped.
// The count, or -1 (nothing written) when the list cannot hold count + 2
// entries in three columns.
int user_peaks_to_ppm_keys(const SpectrumHeader* header, std::span<const UserPeak> records,
                           std::span<std::int32_t> list, int stride);

// Builds 3D entries from a counted column list (word 0 = n, column c at
// list[c * stride + k]): entry k (1 .. n-1) = (k, 1.0, col0[k], col1[k],
// col2[k], name "k"), count n - 1. n - 1 of 16,383 or more shows 3D ERROR 11
// and nothing changes; a list or entry array too small for n is refused
// too. 0 or -1.
int hlist3d_from_points(std::span<HypothesisEntry> entries, std::span<const std::int32_t> list, int stride);

// Whether the truncated w1, w2, w3 lie inside the region (first .. last per
// axis, inclusive); a position that is not finite lies outside.
bool cube_region_holds(const CubeRegion& region, float w1, float w2, float w3);

// Copies the entries whose truncated w1, w2, w3 lie in the region (first ..
// last per axis, inclusive) into records 1 .. as plane peaks: plane 0 takes
// (w1, w2), 1 (w1, w3), 2 (w2, w3) as the record's (w1, w2), number 1, the
// value and the name copied. Stops when capacity - 1 records are filled
// (capacity cut to records.size()) and sets the count in records[0]. The
// count, or -1 for an unknown plane or no records.
int hlist3d_plane_peaks(const CubeRegion* region, std::span<const HypothesisEntry> entries,
                        std::span<UserPeak> records, int plane, int capacity);
// Walks the same selection and hands the plane's edits back: selected entry
// i (in order) takes the name of record i, or number -1 when the record's
// number is negative. Stops after the records' count. The records taken.
int hlist3d_plane_names_back(const CubeRegion* region, std::span<HypothesisEntry> entries,
                             std::span<const UserPeak> records);

// 0 when status bit `bit` of the header is set; else "Can't continue :" /
// "Create <what> first" and -1.
int list_require(const SpectrumHeader* header, int bit, const char* what);
// Sets the volume list's modification time to now when bit 19 is set. 0
// (bit clear or touched) or -1 (the file could not be touched).
int touch_vlist(const SpectrumHeader* header);

// --- user peak files of 2D and 3D data sets, peak verification and import ------------

struct ColumnPeakList;

// Shift to point along one axis of the header: kShiftByDataType takes the
// rising form (shift - low edge + width) / step for DataTypeCode 4 and
// 0x80000 and the falling form (high edge - shift) / step otherwise;
// kShiftFalling always the falling form (2D and 3D user peak files).
inline constexpr int kShiftByDataType = 0;
inline constexpr int kShiftFalling = 1;
float peak_shift_to_point(const SpectrumHeader* header, int axis, double shift, int units);

// Modes of the 2D/3D user peak files.
inline constexpr int kUserPeaksHashList = 0;  // "#" list (also -1)
inline constexpr int kUserPeaksIbis = 1;      // name;w2;w1 (3D: name;w3;w2;w1)
inline constexpr int kUserPeaksForm2 = 2;     // w1 w2 name ("!" lines skipped)
// Record arrays of the readers: 16,380 UserPeak records (16,379 peaks) and
// 16,383 HypothesisEntry records (16,382 peaks), the header record included.
inline constexpr int kUserPeaksCapacity = 16380;
inline constexpr int kUserPeaks3dCapacity = 16383;

// Reads a 2D user peak file into records 1 .. count (records[0] cleared, the
// count in its number): number = running count, kind = kind, w1 and w2 the
// points of the two shifts, value = value2 = 1.0, attribute byte 0 = 1.
// Peaks whose truncated positions do not lie strictly inside the data set
// are dropped (still counted as read); every parsed peak is printed on the
// console. With report set, "%d peaks (of %d) fit to new spectral region".
// The peaks kept, or -1 when the file cannot be opened.
int get_user_peaks(const SpectrumHeader* header, const char* file, std::span<UserPeak> records, int kind,
                   int report, int mode);
// The 3D form into entries: number = running count, value 1.0, w1 .. w3;
// kept when 1 <= w <= SI on every axis. With report set "%d 3D peaks (of %d)
// fit to new spectral region". The entries kept, or -1.
int get_up(const SpectrumHeader* header, const char* file, std::span<HypothesisEntry> entries, int report, int mode);
// One IBIS line: the name before the first ";" (cut to 47 characters), then
// k fields separated by ";" into values (file order). 0, or -1 when a field
// is missing or the last one is no number.
int parse_ibis_line(std::string_view line, std::string& name, std::span<double> values, int k);
// One FORM_2 line: -1 for a line starting with "!"; with no_hash 0 the line
// must start with "#" (dropped); then k blank-separated numbers and the rest
// of the line (blanks around it cut, at most 47 characters) as the name.
int parse_form2_line(std::string_view line, std::string& name, std::span<double> values, int k, int no_hash);

// Verifies (verify 1) or grabs (verify 0) the intensities of the peaks
// 1 .. n - 2 of a peak-form column list (column c at list[c * stride + k],
// positions 1-based points) on the stored data. Verifying moves a peak onto
// the first extremum within two points and takes its value (intensity 1
// when none; peaks closer than 3 points to an edge keep everything) and ends
// with "%d out of %d peaks verified"; grabbing takes the value at the peak
// (clamped into the data set). n < 3: 0 at once. 0, or -1 when the data
// file cannot be opened.
int verify_peaks_2d(SpectrumHeader* header, std::int32_t* list, int stride, int n, int verify);
// The same for the 3D counted list (word 0 = n, entries 1 .. n - 1, columns
// w1, w2, w3, intensity); "%d (out of %d) 3D peaks verified".
int verify_peaks_3d(SpectrumHeader* header, std::int32_t* list, int stride, int n, int verify);
// Builds the peak-form list of records 1 .. count (positions trunc(w + 0.5),
// intensity 0, both guards; *n = count + 2), runs verify_peaks_2d on it and
// writes the positions back into the records. 0 or -1.
int verify_user_peaks(SpectrumHeader* header, std::span<UserPeak> records, int verify, ColumnPeakList* list,
                      int* n);

// Imports a "#" user peak file onto a 2D data set (data file path): grabbed
// intensities, p1l, p2l, c2l, c1l and the hypothesis list, header bits 14,
// 15 and 16, single clusters; every list goes to a temporary file first and
// all are renamed into place together, the header last. 0, -1 (header or
// peak file unreadable, p1l/p2l not written), -3 (single clusters), -4
// (c1l/c2l), -5 (hypothesis list); on failure no file is changed.
int import_user_peaks_2d(const char* data_set_path, const char* peak_file);
// The 3D form: the pl list (4 columns, stride 16,384) and the 3D hypothesis
// list, bits 14 and 16. 0, -1 or -5.
int import_user_peaks_3d(const char* data_set_path, const char* peak_file);
