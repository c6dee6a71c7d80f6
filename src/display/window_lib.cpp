/*
 * Converts between window pixels, data points and axis values for a displayed region, and chooses
 * default axis units by data type. The two point functions get their scale from
 * window_scale_factors, while the two value functions take origin and factor from the caller and
 * leave the unit conversion to the unit library. Factors are pixels per point, and pixel results
 * pass through trunc_pixel. No state is kept between calls.
 */
#include "display/window_lib.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "data/fb_lib.h"
#include "data/region.h"
#include "toolkit/w_gr_lib.h"

namespace {

// trunc() of a pixel position, kept where int sums cannot overflow; a value
// that is not finite gives 0.
int32_t trunc_pixel(double v) {
    // 2^28 is 268435456, so up to seven such results add up without leaving the int32 range. The
    // finite test must come first, because clamp lets NaN through and converting that to an
    // integer is undefined.
    constexpr double kLimit = 1 << 28;
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -kLimit, kLimit));
}

}  // namespace

// --- pixels -------------------------------------------------------------------------

int rect_contains_point(const GrRect* rect, int x, int y) {
    // Both edges count as inside: x = 10 with w = 100 covers 10 to 110. The sums use 64 bits so
    // that a large origin plus size cannot overflow.
    if (!rect) return 0;
    const int64_t x0 = rect->x, y0 = rect->y;
    return (x >= x0 && x <= x0 + rect->w && y >= y0 && y <= y0 + rect->h) ? 1 : 0;
}

int32_t pixel_to_point(const Region* region, const GrRect* rect, int direction, int pixel, int32_t* point) {
    int32_t p = 0;
    if (region && rect) {
        float fx = 1.0f, fy = 1.0f;
        window_scale_factors(region, rect, &fx, &fy);
        const bool y = direction == kAlongY;
        const double f = y ? fy : fx;
        const double origin = y ? rect->y : rect->x;
        const double first = y ? region->first_row : region->first_col;
        // Adding 0.5 before truncation picks the nearest point. With origin 10, factor 4 and first
        // column 100, pixel 133 gives 30.75 + 0.5 + 100 = 131.25, so point 131. The result is not
        // limited to the region.
        if (f != 0.0) p = trunc_pixel((pixel - origin) / f + 0.5 + first);
    }
    if (point) *point = p;
    return p;
}

void point_to_pixel(const Region* region, const GrRect* rect, int direction, int point, int32_t* pixel) {
    int32_t px = 0;
    if (region && rect) {
        float fx = 1.0f, fy = 1.0f;
        window_scale_factors(region, rect, &fx, &fy);
        const bool y = direction == kAlongY;
        const double f = y ? fy : fx;
        const double origin = y ? rect->y : rect->x;
        const double first = y ? region->first_row : region->first_col;
        // Inverse of pixel_to_point up to rounding: with the same numbers, point 131 gives 10 + 31
        // * 4 + 0.5 = 134.5, so pixel 134 rather than the 133 it came from.
        px = trunc_pixel(origin + (point - first) * f + 0.5);
    }
    if (pixel) *pixel = px;
}

int pixel_to_value(const SpectrumHeader* header, const Region* region, int axis, int pixel, int origin,
                   float factor, float* value) {
    if (value) *value = 0.0f;
    if (!header || !region || (axis != 1 && axis != 2) || factor == 0.0f || !std::isfinite(factor)) return -1;
    const double first = axis == 1 ? region->first_row : region->first_col;
    // The fraction is kept, unlike in pixel_to_point, so the value varies smoothly between points:
    // pixel 133, origin 10, factor 4 and first 100 give 130.75.
    const double p = (static_cast<double>(pixel) - origin) / factor + first;
    float v = 0.0f;
    const int rc = unit_point_to_value(header, axis, static_cast<float>(p), &v);
    if (rc != 0) return rc;
    if (value) *value = v;
    return 0;
}

int value_to_pixel(const SpectrumHeader* header, const Region* region, int axis, int origin, float factor,
                   float value, int32_t* pixel) {
    if (pixel) *pixel = 0;
    // A factor of 0 is accepted here, since nothing is divided by it; every value then lands on
    // the origin.
    if (!header || !region || (axis != 1 && axis != 2) || !std::isfinite(factor)) return -1;
    int32_t p = 0;
    const int rc = unit_value_to_point_int(header, axis, value, &p);
    if (rc != 0) return rc;
    const double first = axis == 1 ? region->first_row : region->first_col;
    // The value was already reduced to a whole point, and the offset is truncated without
    // rounding: point 131, first 100 and factor 2.5 give 77.5, so 77 plus the origin.
    if (pixel) *pixel = trunc_pixel((p - first) * factor) + origin;
    return 0;
}

// --- default display units ---------------------------------------------------------------

namespace {

// A 0 in first still counts as a match: that unit stays 0 while second is filled in.
struct DefaultUnits {
    int32_t code;  // data type, or sub-type of the generic pair
    int first;
    int second;
};
constexpr DefaultUnits kDefaultByType[] = {
    {kDataUv, 0, kUnitNm},
    {kDataMs, 0, kUnitMz},
    {kDataMsNew, 0, kUnitMz},
    {kDataLcNmr, kUnitPoint, kUnitPpm},
    {kDataIndexAxis, 0, kUnitIndex},
    {kDataChromatogram, 0, kUnitMinutes},
    {kDataLcUv, kUnitNm, kUnitMinutes},
    {kDataLcMs, kUnitMinutes, kUnitMz},
    {kDataLcMsNew, kUnitMinutes, kUnitMz},
    {kDataPointAxis, kUnitGeneric, kUnitGeneric},
};
constexpr DefaultUnits kDefaultBySubtype[] = {
    {2, kUnitPpm, kUnitPpm},          {4, kUnitPpm, kUnitMz},         {8, kUnitPpm, kUnitPoint},
    {16, kUnitPpm, kUnitMinutes},     {32, kUnitMz, kUnitMz},         {64, kUnitMz, kUnitPpm},
    {128, kUnitMz, kUnitPoint},       {256, kUnitMz, kUnitMinutes},   {512, kUnitMinutes, kUnitMinutes},
    {1024, kUnitMinutes, kUnitPpm},   {2048, kUnitMinutes, kUnitMz},  {4096, kUnitMinutes, kUnitPoint},
    {16384, kUnitGeneric, kUnitGeneric},
};

}  // namespace

// Fills in only units that are still 0, so a unit already chosen is kept. For a generic pair of
// sub-type 4 the first becomes ppm and the second m/z. An unknown type or sub-type changes
// neither.
void display_default_units(const SpectrumHeader* header, int* first_unit, int* second_unit) {
    if (!header) return;
    int first = -1, second = -1;  // -1: the table sets nothing
    const int32_t type = header->DataTypeCode;
    if (type == kDataNmr1 || type == kDataNmr) {
        first = dataset_subtype(header) == 0x100000 ? kUnitHz : kUnitPpm;
        second = kUnitPpm;
    } else if (type == kDataGenericPair) {
        const int sub = dataset_subtype(header);
        for (const DefaultUnits& d : kDefaultBySubtype)
            if (d.code == sub) first = d.first, second = d.second;
    } else {
        for (const DefaultUnits& d : kDefaultByType)
            if (d.code == type) first = d.first, second = d.second;
    }
    if (first < 0) return;
    if (first_unit && *first_unit == 0) *first_unit = first;
    if (second_unit && *second_unit == 0) *second_unit = second;
}
