#pragma once
// Synthetic spectra of a combinatorial library for the pattern tests:
// every fragment has known peaks, all compounds share a core peak, and
// spectra are written with the demo-data writers (2D: 128 x 256 points,
// 1D: 4096 points; both 10 .. 0 ppm).
#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "demo_data.h"
#include "patterns/pattern.h"

namespace synthetic_library {

struct Fragment {
    const char* name;
    double f1, f2;  // 2D peak; the 1D line is at f2
};
// Two positions: A1, A2 and B1, B2, B3.
inline const Fragment kFragments[] = {{"A1", 2.0, 2.0}, {"A2", 2.0, 7.0}, {"B1", 5.0, 2.0}, {"B2", 5.0, 5.0},
                                      {"B3", 5.0, 8.0}};
inline constexpr double kCore = 8.5;

// A 2D spectrum of the named fragments (with the core peak unless bare);
// extra peaks added as given.
inline int write_compound_2d(const std::string& path, const std::vector<std::string>& fragments, bool core = true,
                             std::vector<vexa_demo::Peak2d> extra = {}) {
    if (core) extra.push_back({kCore, kCore, 1.0e5});
    for (const Fragment& f : kFragments)
        if (std::find(fragments.begin(), fragments.end(), f.name) != fragments.end())
            extra.push_back({f.f1, f.f2, 1.0e5});
    return vexa_demo::write_2d(path, 128, 256, 100.0, 1000.0, 10.0, extra);
}

// The 1D spectrum of the same compound: lines at the fragments' f2.
inline int write_compound_1d(const std::string& path, const std::vector<std::string>& fragments, bool core = true) {
    std::vector<vexa_demo::Line1d> lines;
    if (core) lines.push_back({kCore, 1.0e6});
    for (const Fragment& f : kFragments)
        if (std::find(fragments.begin(), fragments.end(), f.name) != fragments.end()) lines.push_back({f.f2, 1.0e6});
    return vexa_demo::write_1d(path, 4096, 400.0, 4000.0, 10.0, lines);
}

// A new DIM 2 pattern of boxes {w1 high, w1 low, w2 high, w2 low}.
inline Pattern* make_pattern(const char* name, const std::vector<std::array<float, 4>>& boxes) {
    Pattern* p = pattern_new(nullptr);
    std::snprintf(p->name, sizeof p->name, "%s", name);
    p->dim = 2;
    for (const auto& b : boxes) pattern_add_item(p, std::span<const float>(b), "");
    return p;
}

// The box of +-half ppm around (f1, f2).
inline std::array<float, 4> box_at(double f1, double f2, double half = 0.3) {
    return {static_cast<float>(f1 + half), static_cast<float>(f1 - half), static_cast<float>(f2 + half),
            static_cast<float>(f2 - half)};
}

}  // namespace synthetic_library
