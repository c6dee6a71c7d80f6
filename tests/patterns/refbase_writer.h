#pragma once
// Reference bases of the tests: the generator's writer, its field
// indices, and one slot overwritten by hand.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "demo_data.h"
#include "patterns/dbase_lib.h"

namespace vexa_test {

using RefBaseRecord = vexa_demo::ReferenceBaseEntry;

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

// The bytes of a base with its mark and records.
inline std::string refbase_bytes(const std::vector<RefBaseRecord>& records, int mark = kDbaseMark) {
    return vexa_demo::reference_base_bytes(records, mark);
}

}  // namespace vexa_test
