// Plain and line-shape regions of the quantification engine.
#include "profiling/MvLineshape.h"

#include <algorithm>
#include <cstring>

#include "display/window_lib.h"
#include "profiling/MvState.h"
#include "profiling/profile_analysis.h"

int mv_find_region(const KbCompoundList* list, int g, int* compound, int* region) {
    for (int i = 0; i < list->count; ++i) {
        const KbCompound* c = list->compounds[static_cast<std::size_t>(i)].get();
        if (!c) continue;
        for (int r = 0; r < c->region_count && r < kKbMaxRegions; ++r)
            if (c->global_region[r] == g) {
                *compound = i;
                *region = r;
                return 0;
            }
    }
    return -1;
}

void mv_region_points(const SpectrumHeader* header, const KbCompound* compound, int region, int* left, int* right) {
    std::int32_t a = 0, b = 0;
    unit_value_to_point_int(header, 1, static_cast<float>(compound->region_x1[region]), &a);
    unit_value_to_point_int(header, 1, static_cast<float>(compound->region_x2[region]), &b);
    if (a > b) std::swap(a, b);
    const std::int32_t si = header->SI[0];
    const auto clamp = [si](std::int32_t p) { return p < 0 ? 0 : (p >= si ? si - 3 : p); };
    *left = clamp(a);
    *right = clamp(b);
}

QuantBlock* mv_shape_block(ProfilingState* state, int c) {
    return &mv_cell(state, state->compounds.current_spectrum, c)->blocks[kQuantShape];
}

void mv_store_region_value(QuantBlock* block, const KbCompound* compound, int region, double raw, double scale) {
    block->region_raw_integral[region] = raw;
    const int protons = compound->protons[region];
    block->region_integral[region] = protons > 0 ? raw * scale / protons : 0.0;
}

namespace {

// The region of global number g with QUANTIFY set and multiplet code code;
// null otherwise.
const KbCompound* lineshape_region_of(const KbCompoundList* list, int g, const char* code, int* ci, int* ri) {
    if (mv_find_region(list, g, ci, ri) != 0) return nullptr;
    const KbCompound* c = list->compounds[static_cast<std::size_t>(*ci)].get();
    if (!c->quantify[*ri] || std::strcmp(c->multip[*ri], code) != 0) return nullptr;
    return c;
}

}  // namespace

int mv_quantify_plain_regions(const SpectrumHeader* header, std::span<const std::int32_t> data,
                              ProfilingState* state, std::span<std::int32_t> explained, double scale,
                              double height_to_area) {
    const KbCompoundList* list = &state->compounds;
    const int n = static_cast<int>(std::min(data.size(), explained.size()));
    for (int g = 0; g < list->region_count; ++g) {
        int ci = 0, ri = 0;
        const KbCompound* c = lineshape_region_of(list, g, "R", &ci, &ri);
        if (!c) continue;
        int left = 0, right = 0;
        mv_region_points(header, c, ri, &left, &right);
        const double sum = profile_region_sum(data, left, right);
        for (int k = std::max(left, 0); k < right && k < n; ++k)
            explained[static_cast<std::size_t>(k)] += data[static_cast<std::size_t>(k)];
        mv_store_region_value(mv_shape_block(state, ci), c, ri, sum * height_to_area, scale);
    }
    return 0;
}

int mv_quantify_lineshape_regions(const SpectrumHeader*, ProfilingState* state, std::span<std::int32_t>, double,
                                  double, int first, int last) {
    for (int g = first; g < last; ++g) {
        int ci = 0, ri = 0;
        if (lineshape_region_of(&state->compounds, g, "LINESHAPE", &ci, &ri)) return -1;
    }
    return 0;
}
