#pragma once
// Peak lists of data sets: conversions of PeakRecord lists into the stored
// forms (UserPeak list, volume list) and the peak-list files beside a data
// file.
#include <cstddef>
#include <span>

#include "data/shared_records.h"

struct SpectrumHeader;
struct UserPeak;
struct VolumeRecord;

// Capacity of the stored forms (entries after the header record).
inline constexpr int kStoredPeakListMax = 16383;

// Object kinds with a stored peak list.
inline constexpr int kPeakKind1dNmr = 0x2;
inline constexpr int kPeakKind2dNmr = 0x4;
inline constexpr int kPeakKind3d = 0x8;
inline constexpr int kPeakKind4d = 0x10;
inline constexpr int kPeakKind2dUv = 0x40;
inline constexpr int kPeakKindMs1d = 0x800;

// Copies at most n - 1 bytes of src (stopping at its terminator or after
// src_size bytes) and always terminates dest; a byte below 32 as a signed
// 8-bit value (control characters, bytes 128 to 255) ends the text.
void copy_clean_text(char* dest, const char* src, std::size_t n, std::size_t src_size = static_cast<std::size_t>(-1));

// UserPeak list of the records: header record 0 with the count, entry k
// (1-based) with number k, w1, w2, the attribute block cleared with its
// first byte 1, and the name. At most 16,383 entries and at most
// userpeaks.size() - 1. Intensity and volume are not carried. The count.
int peaks_to_user_peaks(std::span<const PeakRecord> records, std::span<UserPeak> userpeaks);

// Volume list of the records: header record (mark 2, count, zeros), then
// per peak intensity, volume, idistance and vdistance as f32. At most
// 16,383 entries and at most vlist.size() - 1. The count.
int peaks_to_vlist(std::span<const PeakRecord> records, std::span<VolumeRecord> vlist);

// Writes (count 0 or no records: deletes) the stored peak list of a data
// set for the object kind. 1D NMR and MS 1D: "pl" deleted, then "inf" (bit
// 16) and "vl" (bit 19); a trailing ".cpr" is first removed from the
// header's data file name. Read-only data sets (bit 26) are left alone.
// Single-file failures show only in the header bits; the result is 0. The
// 2D, 3D and 4D lists are not available in this build (message, -1); other
// kinds are ignored (0).
int write_peak_list_file(SpectrumHeader* header, int kind, const PeakRecord* records, int count);

// --- peak services of the viewer ---------------------------------------------------
// Not part of this build yet: each logs "not available in this build" once
// and answers -1 (or does nothing).
struct ViewerObject;
// Drops the in-memory peak list of data set i and loads the stored one.
int reload_peak_list(ViewerObject* object, int i);
// Writes the peak list of data set i when it was changed.
int store_peak_list(ViewerObject* object, int i);
// Automatic peak picking of an MS data set (ratio -1.0: from the settings).
void ms_auto_peak_pick(ViewerObject* object, int i, double ratio, int overwrite, int ms_only);
// Reads / writes the "int_areas" file of a 1D data set (its fit record).
int read_int_areas(ViewerObject* object, int i);
int write_int_areas(ViewerObject* object, int i);

// Fills the data layer's service slot write_peak_list_file. Called once at
// start (and by test fixtures).
void peaks_register();
