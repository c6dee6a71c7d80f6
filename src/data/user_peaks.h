#pragma once
// The peak records of hypothesis, user-peak and volume lists, and whether a
// user peak lies inside a region.
#include <cstdint>

#include "data/region.h"

// Record arrays hold 16,384 records, the header record included.
inline constexpr int kHlistCapacity = 16384;
inline constexpr int kHlistMaxEntries = 16383;
// Appending never grows a list past this many entries.
inline constexpr int kHlistAppendLimit = 16380;

// 132-byte peak record of 2D hypothesis lists, user peak files and 1D peak
// files. Record 0 of an array is a header whose number holds the count.
struct UserPeak {
    std::int16_t number;           // running number; the count in record 0
    std::int16_t kind;             // caller's kind code; 335 in a written header record
    float value;                   // first value (intensity)
    float value2;                  // second value
    float w1;                      // w1 position in points
    float w2;                      // w2 position in points
    std::uint8_t attributes[64];   // one flag per cluster member, ...
    char name[48];                 // NUL-terminated, at most 47 characters
};
static_assert(sizeof(UserPeak) == 132);

// 68-byte peak record of 3D hypothesis lists. Record 0 of an array is a
// header whose number holds the count; number -1 marks an entry deleted in
// a plane view.
struct HypothesisEntry {
    std::int32_t number;  // running number; the count in record 0
    float value;          // intensity, 1.0 for imported peaks
    float w1;             // positions in points
    float w2;
    float w3;
    char name[48];        // peak name, NUL-terminated
};
static_assert(sizeof(HypothesisEntry) == 68);

// 20-byte record of the volume list; record 0: mark 2 and the count.
struct VolumeRecord {
    std::int16_t mark;
    std::int16_t count;
    float intensity;
    float volume;
    float fit1;
    float fit2;
};
static_assert(sizeof(VolumeRecord) == 20);

// 1 when trunc(w1) lies strictly between the region's first and last row and
// trunc(w2) strictly between its first and last column; else 0.
int user_peak_in_region(const Region& region, const UserPeak& peak);
