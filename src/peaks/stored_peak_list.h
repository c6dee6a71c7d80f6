#pragma once
// The stored peak list of a data set: the companion files of each data kind,
// written from and read back into its PeakRecord list.
//
// 1D: "inf" (names and positions), "vl" (values), "pl" (older shift list).
// 2D: "p1l", "p2l", "c1l", "c2l", "hl", "vl". 3D: "pl", "hl", "vl". 4D: "vl".
#include <vector>

#include "data/shared_records.h"

struct SpectrumHeader;

// Most peaks a 2D list is stored with.
inline constexpr int kStored2dPeakMax = 16380;
inline constexpr char kPeakListTooLarge[] = "Peak list too large, will be truncated!";

// 1D NMR and MS 1D files: a trailing ".cpr" is first taken off the header's
// data file name; no records delete "inf" and "pl"; else "inf" (bit 16) and
// "vl" (bit 19) are written and "pl" is deleted once "inf" is written.
// Read-only data sets: 0, nothing done. -1 when a file could not be written
// or deleted (or memory ran out), else 0.
int write_1d_peak_list(SpectrumHeader* header, const PeakRecord* records, int count);

// The six 2D files (no records: all six deleted, the four bits cleared).
// More than 16,380 peaks are cut with kPeakListTooLarge. 0, or the first
// failure: -1 "p1l"/"p2l" (or a failed delete), -3 cluster list, -4
// "c2l"/"c1l", -5 "hl", -6 "vl"; files written before it stay.
int write_2d_peak_lists(SpectrumHeader* header, const PeakRecord* records, int n);

// The 3D "pl" file of at most 16,383 peaks (more: kPeakListTooLarge). The
// writer's result.
long write_3d_plist(SpectrumHeader* header, const PeakRecord* records, int n);

// The 2D, 3D and 4D branch of write_peak_list_file for the kind. 0, or -1
// when a file operation failed.
int write_nd_peak_list(SpectrumHeader* header, int kind, const PeakRecord* records, int count);

// Takes the 3D intensities from the "pl" file (a peak past its entries
// keeps its intensity); a count or a position that differs is reported. 0,
// or -1 when the file does not read.
int check_3d_plist(SpectrumHeader* header, PeakRecord* records, int count);

// Reads the stored list of the data set by its dimension code into records
// (replaced; empty when none or on failure). 0 (also for an empty list), or
// -1: another dimension, a needed file missing or unreadable, no memory.
int read_stored_peak_list(SpectrumHeader* header, std::vector<PeakRecord>* records);
