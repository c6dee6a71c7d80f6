#include "data/user_peaks.h"

#include <cmath>

namespace {

// trunc toward zero; positions outside the int range never lie inside.
bool strictly_between(float v, int first, int last) {
    if (!std::isfinite(v)) return false;
    const double t = std::trunc(static_cast<double>(v));
    return t > first && t < last;
}

}  // namespace

int user_peak_in_region(const Region& region, const UserPeak& peak) {
    return strictly_between(peak.w1, region.first_row, region.last_row) &&
                   strictly_between(peak.w2, region.first_col, region.last_col)
               ? 1
               : 0;
}
