#pragma once
// The hypothesis and volume list files of a data set: their names, reading
// and writing the 2D hypothesis list, writing the volume list.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "data/user_peaks.h"

struct SpectrumHeader;

// Names of the hypothesis and volume lists. 0, or -1 when buffer is too
// small (it then holds the cut name) or an argument is missing.
int hlist_file_name(const SpectrumHeader* header, char* buffer, std::size_t size);
int vlist_file_name(const SpectrumHeader* header, char* buffer, std::size_t size);

// 1 when the hypothesis list may be read. A missing file clears bits 16 and
// 19 (0); a file present while bit 16 is clear asks whether to keep it (yes:
// bit 16 set, 1; no: 0).
int hlist_present(SpectrumHeader* header);

// The whole hypothesis file when hlist_present allows it and it reads
// (failures reported); none otherwise.
std::optional<std::vector<char>> load_hlist_file(SpectrumHeader* header);

// Reads the 2D hypothesis list into records (record 0 first, count 0 when
// nothing is read). 0, or -1: no readable file, not a tagged list, a count
// above 16,383 or above what records holds, records past the file end.
int read_hlist(SpectrumHeader* header, std::span<UserPeak> records);

// Stores records (record 0 = header with the count, then records 1..count)
// as the hypothesis list. append 0 writes the whole file; append 1 adds them
// after the stored entries, up to 16,380 entries in all. Bit 26 or a count
// of 0: 0, nothing written. 0 or -1.
int append_hlist(SpectrumHeader* header, std::span<const UserPeak> records, int append);

// Writes records 0..count (count = records[0].count) as the volume list in
// the header's byte order. Bit 26: 0, nothing written. Bytes written or -1
// (bit 19 then cleared).
int write_vlist(SpectrumHeader* header, std::span<const VolumeRecord> records);

// --- header-only hypothesis list ------------------------------------------------------

// Replaces the hypothesis list with one that holds only its header record
// (count 0), for searches that found nothing; bit 16 is set. Bit 26: 0,
// nothing written. 0 or -1.
int write_empty_hlist(SpectrumHeader* header);
