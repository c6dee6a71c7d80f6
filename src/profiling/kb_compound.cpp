/*
 * Gives a compound record its starting values and derives its ppm span from its regions. Creation
 * allocates the record and runs the same initialiser that can be applied to an existing record.
 * The span is computed from the region bounds on request, so it must be computed again after these
 * change.
 */
#include "profiling/kb_compound.h"

#include <algorithm>
#include <new>

#include "toolkit/err_lib.h"

void kb_compound_init(KbCompound* compound) {
    if (!compound) return;
    compound->region_count = 0;
    // All slots are set, beyond region_count too, so a region added later starts from these
    // values.
    for (int i = 0; i < kKbMaxRegions; ++i) {
        compound->region_x1[i] = compound->region_x2[i] = 0.0;
        compound->region_y1[i] = compound->region_y2[i] = 0.0;
        compound->protons[i] = 1;
        compound->protons_c[i] = 1;
        compound->n_coup[i] = 0;
        compound->int_fac[i] = 1.0;
        compound->multip[i][0] = 'M';
        compound->multip[i][1] = '\0';
        compound->region_name[i][0] = '\0';
    }
    compound->max_coupling = 18.0;
    compound->coupling_tolerance = 0.4;
    compound->multiplet_intensity_tol = 0.2;
    compound->use_multiplet_intensity_tol = 1;
}

std::unique_ptr<KbCompound> kb_compound_new() {
    std::unique_ptr<KbCompound> compound;
    try {
        compound = std::make_unique<KbCompound>();
    } catch (const std::bad_alloc&) {
        out_of_memory();
        return nullptr;
    }
    kb_compound_init(compound.get());
    return compound;
}

void kb_compound_ppm_range(KbCompound* compound) {
    if (!compound) return;
    // A count outside 0 to kKbMaxRegions is clamped to keep the loop inside the arrays.
    const int n = std::clamp(compound->region_count, 0, kKbMaxRegions);
    compound->ppm_range[0] = compound->ppm_range[1] = 0.0;
    for (int r = 0; r < n; ++r) {
        // The two bounds may be stored in either order: regions 3.1/3.2 and 1.3/1.0 give a range
        // of 3.2 to 1.0.
        const auto [low, high] = std::minmax(compound->region_x1[r], compound->region_x2[r]);
        compound->ppm_range[0] = r == 0 ? high : std::max(compound->ppm_range[0], high);
        compound->ppm_range[1] = r == 0 ? low : std::min(compound->ppm_range[1], low);
    }
}
