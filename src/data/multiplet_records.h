#pragma once
// The multiplet record (a tree of multiplets) and the multiplet kind
// descriptor. Records only.
#include <cstdint>
#include <memory>
#include <vector>

// Descriptor of a multiplet kind (singulet, doublet, ...).
struct MultipletKind {
    char name[64] = {};
    char short_name[8] = {};
    int32_t equal_couplings = 0;        // 1: one coupling; 0: coupling classes
    int32_t n_lines = 0;
    std::vector<double> ratios;         // n_lines ideal relative intensities
    std::vector<int32_t> coupling_class;  // n_lines - 1 entries, or empty
};

// One multiplet: lines of peaks (depth 0) or of component multiplets.
//
// Copying a record is a shallow copy of its positions array: a component of a
// multiplet of multiplets shares the positions array `s` of the list entry it
// was made from, and the list operations recognise a component by that shared
// array (the same array, not equal values). The array lives as long as any
// record holding it, so releasing the list entry and the component frees it
// once.
struct Multiplet {
    int32_t depth = 0;                  // 0 peaks; components' depth + 1
    int32_t n_peaks = 0;                // lines
    std::vector<int32_t> peak_index;    // peak-list indices of the lines (depth 0)
    std::shared_ptr<std::vector<float>> s;  // line positions in points (n_peaks)
    float center = 0.0f;                // unweighted mean of s
    std::vector<double> coupling;       // Hz, n_coupling entries
    int32_t n_coupling = 0;
    double lsq = 0.0;
    std::vector<double> intensity;      // n_peaks line intensities
    double intensity_sum = 0.0;
    const MultipletKind* description = nullptr;  // the kind, or none
    char name[64] = {};
    char j_info[64] = {};
    std::vector<Multiplet> sub;         // components
    int32_t n_multiplet = 0;            // number of components
};
