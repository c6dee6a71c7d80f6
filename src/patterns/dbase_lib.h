#pragma once
// Reference base of the Peak Id Search: a read-only file of reference
// multiplets made outside this program ("viewer.pdbase" beside the program).
//
// Every value stands as text in a 16-byte slot, read from the start of the
// slot (leading blanks allowed, the rest of the slot ignored). The first 256
// bytes are the header: slot 1 (bytes 16 - 31) the mark 4713, slot 2 the
// second header value, slot 3 the number of records. Record n (from 1)
// occupies the 6,144 bytes at 256 + (n - 1) x 6,144: 256 "%f" slots of the
// profile, 12 "%d" slots of the integer fields, 17 "%f" slots of the float
// fields, then the 32 raw bytes of the name.
#include <cstdint>

inline constexpr int kDbaseMark = 4713;
inline constexpr int kDbaseHeaderBytes = 256;
inline constexpr int kDbaseRecordBytes = 6144;
inline constexpr int kDbaseSlotBytes = 16;
// Reference peaks per profile block, and the most a multiplet may have.
inline constexpr int kReferenceBlock = 64;
inline constexpr int kReferencePeaksMax = 32;

// The 256 profile values: one entry per reference peak in each block.
struct ReferenceProfile {
    float w1[kReferenceBlock];             // relative to the multiplet's centre, in the unit of spread
    float w2[kReferenceBlock];
    float intensity[kReferenceBlock];      // sign, and relative size when intensities are compared
    float outline_order[kReferenceBlock];  // position on the outline polygon, negative when off it
};
static_assert(sizeof(ReferenceProfile) == 256 * sizeof(float));

// The integer and float fields of a record in file order, and its name.
struct ReferenceRecord {
    std::int32_t multiplet_size;   // 1 single peak, 2 pair, 3 .. 32 multiplet
    std::int32_t positive_count;   // reference peaks of positive intensity
    std::int32_t upper_count;      // set by the matching: positive peaks above the centre
    std::int32_t lower_count;      // set by the matching: positive peaks below the centre
    std::int32_t record_id;        // copied into every hypothesis and the report
    std::int32_t unused_i5;
    std::int32_t enabled;          // 0: listed, not searched
    std::int32_t use_intensities;  // nonzero: the second score compares intensities
    std::int32_t unused_i8;
    std::int32_t unused_i9;
    std::int32_t geometry;         // 1 one row, 2 one column, 3 or more an outline polygon
    std::int32_t outline_count;    // points on the outline polygon
    float unused_f0, unused_f1, unused_f2, unused_f3;
    float spread;                  // mean squared distance from the centre, profile unit
    float unused_f5, unused_f6, unused_f7, unused_f8;
    float area_w1_from, area_w1_to;  // search area, ppm
    float area_w2_from, area_w2_to;
    float d1_max, d2_max;          // largest spread of a multiplet along w1 and w2, Hz
    float d1_min, d2_min;          // smallest spread, Hz
    char name[33];                 // the 32 name bytes as stored, then a NUL
};

// Header values of a reference base.
struct ReferenceBaseHeader {
    std::int32_t mark;
    std::int32_t value;
};

// Reads the first 256 bytes of the open file fd (positioned reads). With the
// mark 4713: header_out gets the mark and the second value, count_out the
// record count, 0. Otherwise (also a file shorter than 256 bytes) DBASE
// ERROR 2 and -1.
int dbase_read_header(int fd, ReferenceBaseHeader* header_out, int* count_out);

// Reads the 6,144 bytes of record n. A failed or short read: DBASE ERROR 4
// and -1. With mode 1 the profile and the fields are converted (a slot that
// is not a number leaves its value as it was); a record whose multiplet
// size lies outside 0 .. 32, or whose outline (geometry 3 or more) has a
// point count outside 2 .. multiplet size, cannot be searched and counts as
// unreadable (DBASE ERROR 4, -1). Any other mode converts nothing. 0.
int dbase_read_record(int fd, int n, ReferenceProfile* profile_out, ReferenceRecord* record_out, int mode);
