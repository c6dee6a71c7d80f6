#pragma once
// Test-side writer of reference bases: every value is printed into its
// blank-padded 16-byte slot.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "patterns/dbase_lib.h"

namespace vexa_test {

struct RefBaseRecord {
    ReferenceProfile profile{};
    int ints[12] = {};
    float floats[17] = {};
    std::string name;  // at most 32 bytes, stored raw
};

// Index of the named fields in ints / floats.
enum RefBaseInt { kRbSize = 0, kRbPositive = 1, kRbId = 4, kRbEnabled = 6, kRbUseInt = 7, kRbGeometry = 10, kRbOutline = 11 };
enum RefBaseFloat {
    kRbSpread = 4,
    kRbA1From = 9,
    kRbA1To = 10,
    kRbA2From = 11,
    kRbA2To = 12,
    kRbD1Max = 13,
    kRbD2Max = 14,
    kRbD1Min = 15,
    kRbD2Min = 16
};

inline void refbase_put_slot(std::string& bytes, std::size_t offset, const std::string& text) {
    std::memset(bytes.data() + offset, ' ', kDbaseSlotBytes);
    std::memcpy(bytes.data() + offset, text.data(), std::min<std::size_t>(text.size(), kDbaseSlotBytes));
}

inline std::string refbase_number(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

inline std::string refbase_int(int v) {
    char text[32];
    std::snprintf(text, sizeof text, "%d", v);
    return text;
}

// The bytes of a base with its mark and records.
inline std::string refbase_bytes(const std::vector<RefBaseRecord>& records, int mark = kDbaseMark) {
    std::string bytes(kDbaseHeaderBytes + records.size() * kDbaseRecordBytes, ' ');
    refbase_put_slot(bytes, 16, refbase_int(mark));
    refbase_put_slot(bytes, 32, "7");
    refbase_put_slot(bytes, 48, refbase_int(static_cast<int>(records.size())));
    for (std::size_t r = 0; r < records.size(); ++r) {
        const std::size_t base = kDbaseHeaderBytes + r * kDbaseRecordBytes;
        const RefBaseRecord& rec = records[r];
        const float* blocks[4] = {rec.profile.w1, rec.profile.w2, rec.profile.intensity, rec.profile.outline_order};
        for (int s = 0; s < 256; ++s)
            refbase_put_slot(bytes, base + 16 * s, refbase_number("%f\n", blocks[s / 64][s % 64]));
        for (int s = 0; s < 12; ++s) refbase_put_slot(bytes, base + 4096 + 16 * s, refbase_int(rec.ints[s]));
        for (int s = 0; s < 17; ++s) refbase_put_slot(bytes, base + 4288 + 16 * s, refbase_number("%f", rec.floats[s]));
        std::memcpy(bytes.data() + base + 4560, rec.name.data(), std::min<std::size_t>(rec.name.size(), 32));
    }
    return bytes;
}

}  // namespace vexa_test
