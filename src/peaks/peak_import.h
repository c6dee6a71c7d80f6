#pragma once
// Peaks from files into the peak list of the current spectrum: the binary
// peak list the acquisition software keeps beside a 1D spectrum, master
// peak lists and user peak files in text form. Imported peaks overwrite the
// list, are appended to it or are merged with it (peaks within the allowed
// shifts count once).
#include <cstdint>
#include <cstdio>
#include <list>
#include <span>
#include <string>
#include <vector>

#include "data/shared_records.h"
#include "platform/win_types.h"

struct MasterListEntry;
struct ShellRecord;
struct SpectrumHeader;
struct ViewerObject;

// Settings keys and their defaults.
inline constexpr char kUserPeakFileKey[] = "user_peak_file";
inline constexpr char kUserPeakFileDefault[] = "user_peaks.txt";
inline constexpr char kUserPeakSetKey[] = "user_peak_set2";
inline constexpr float kImportShiftDefault = 0.01f;

// Transfer modes.
inline constexpr int kImportOverwrite = 0;
inline constexpr int kImportAppend = 1;
inline constexpr int kImportMerge = 2;

// Texts of the import commands.
inline constexpr char kQavoOnly1dNmr[] = "Attention !\nWorks only on 1D NMR spectra";
inline constexpr char kQavoOverwrite[] = "peak list already exists\noverwrite?";
inline constexpr char kQavoCannotOpen[] = "unable to open QAVONMR peak list file";
inline constexpr char kQavoEmpty[] = "empty peak list";
inline constexpr char kImportNoMemory[] = "Error: No memory left for importing peaks";
inline constexpr char kImportReadError[] = "Error reading external peaks from";

// The acquisition peak list: 16-byte records, two header records, then one
// peak per record with its position in points as f32 at byte 4.
inline constexpr int kQavoRecordBytes = 16;
inline constexpr int kQavoMaxRecords = 4096;

// Import choices of one command.
struct ImportChoice {
    int format = 0;
    int mode = kImportOverwrite;
    float shifts[4] = {kImportShiftDefault, kImportShiftDefault, kImportShiftDefault, kImportShiftDefault};
    int verify = 1;
};

// The "peaks" file beside the data file: a trailing ".cpr" taken off, the
// last two characters cut, "peaks" appended.
std::string qavo_peaks_default_name(const char* data_path);
// The peaks of an open acquisition peak list: whole records only, at most
// 4,096 of them, positions in byte_order (0 little-, 1 big-endian); peak k
// of record k + 2 gets w2 = w1 = its position; a non-finite position skips
// its record. The peaks read (0 for two or fewer whole records).
std::vector<PeakRecord> read_qavo_peak_records(std::FILE* file, std::uint32_t byte_order);

// The import form of an NMR object (file_name empty: the master-list form)
// with the stored settings; both are saved on OK. 1 when confirmed, else 0
// (a non-NMR object: the message).
int ask_import_peaks(ViewerObject* object, std::span<char> file_name, ImportChoice* choice);
// Loads the "user_peak_set2" setting into choice (the format kept when it
// cannot be read: mode 0, shifts 0.01, verify 1). The stored value is read
// with or without a comma after its first number.
void load_import_settings(ImportChoice* choice);

// Puts the records into the list of data set 0: mode 0 replaces it, 1
// appends ("Spectrum now contains %d peaks" unless quiet), 2 merges with the
// shifts (ppm, per axis; divided by the ppm per point of the axis, the
// cube's for a 3D object) as tolerance ("%d and %d peaks merged into %d
// peaks" unless quiet). Shows the peaks and marks the list changed. The new
// count, or -1 (no data set, another mode).
int merge_imported_peaks(ViewerObject* object, std::span<const PeakRecord> records, int mode, const float* shifts,
                         int quiet);

// One record per master-list entry (at most records.size()), in list order:
// w1 .. w4 from the first description value of each axis, intensity from
// the integer, volume from the next value, quality from the last value and
// the name from label 0 (at most 39 characters). The records filled.
int master_list_to_peaks(const std::list<MasterListEntry>& list, std::span<PeakRecord> records);

// The header whose axes the imported positions use: data set 0's, the
// cube's for a 3D object; null when none.
SpectrumHeader* import_header(ViewerObject* object);

// Menu commands (handler(widget, shell, call data)).
void read_qavo_peaks_cb(plat::Window widget, void* shell, void* call_data);
void read_master_list_cb(plat::Window widget, void* shell, void* call_data);
void read_external_peaks_cb(plat::Window widget, void* shell, void* call_data);
// The cores of the commands on a shell's viewer. 0 done, -1 refused,
// cancelled or failed (the list as it was).
int read_qavo_peaks(ShellRecord* shell);
int read_master_list_peaks(ShellRecord* shell);
int read_external_peaks(ShellRecord* shell);
