#pragma once
// Peak-form lists for the tests: the start guard, the given peaks, the end
// guard.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "patterns/list_lib.h"

namespace plist_test {

// A list holding the (w1, w2, intensity) peaks between the guards; *n gets
// the entry count, guards included.
inline std::unique_ptr<ColumnPeakList> make_list(const std::vector<std::array<std::int32_t, 3>>& peaks, int* n) {
    auto list = std::make_unique<ColumnPeakList>();
    list->at(0, 0) = list->at(1, 0) = -kPlistGuard;
    list->at(2, 0) = 0;
    int i = 1;
    for (const auto& p : peaks) {
        for (int c = 0; c < 3; ++c) list->at(c, i) = p[static_cast<std::size_t>(c)];
        ++i;
    }
    list->at(0, i) = list->at(1, i) = kPlistGuard;
    list->at(2, i) = 0;
    *n = i + 1;
    return list;
}

}  // namespace plist_test
