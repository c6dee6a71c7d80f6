#include "display/window_lib.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "data/fb_lib.h"
#include "data/region.h"
#include "toolkit/err_lib.h"
#include "toolkit/w_gr_lib.h"

namespace {

bool axis_ok(int axis) { return axis >= 1 && axis <= 4; }

// Units of axis 1 and of axes 2-4 of the generic pair type, by sub-type.
struct UnitPair {
    int32_t subtype;
    int first;
    int others;
};
constexpr UnitPair kGenericPairs[] = {
    {2, kUnitPpm, kUnitPpm},         {4, kUnitPpm, kUnitMz},          {8, kUnitPpm, kUnitPoint},
    {16, kUnitPpm, kUnitMinutes},    {32, kUnitMz, kUnitMz},          {64, kUnitMz, kUnitPpm},
    {128, kUnitMz, kUnitPoint},      {256, kUnitMz, kUnitMinutes},    {512, kUnitMinutes, kUnitMinutes},
    {1024, kUnitMinutes, kUnitPpm},  {2048, kUnitMinutes, kUnitMz},   {4096, kUnitMinutes, kUnitPoint},
};

// Units of axis 1 and of axes 2-4, by data type.
struct TypeUnits {
    int32_t type;
    int first;
    int others;
};
constexpr TypeUnits kTypeUnits[] = {
    {kDataNmr1, kUnitPpm, kUnitPpm},
    {kDataUv, kUnitNm, kUnitNm},
    {kDataMs, kUnitMz, kUnitMz},
    {kDataLcNmr, kUnitMinutes, kUnitPpm},
    {kDataNmr, kUnitPpm, kUnitPpm},
    {kDataIndexAxis, kUnitIndex, kUnitIndex},
    {kDataChromatogram, kUnitMinutes, kUnitMinutes},
    {kDataLcUv, kUnitNm, kUnitMinutes},
    {kDataLcMs, kUnitMinutes, kUnitMz},
    {kDataPointAxis, kUnitPoint, kUnitPoint},
    {kDataMsNew, kUnitMz, kUnitMz},
    {kDataLcMsNew, kUnitMinutes, kUnitMz},
};

bool rising_linear(int unit) {
    return unit == kUnitPoint || unit == kUnitNm || unit == kUnitMz || unit == kUnitMinutes;
}

}  // namespace

int axis_unit_code(const SpectrumHeader* header, int axis) {
    if (!header || !axis_ok(axis)) return -1;
    const int32_t type = header->DataTypeCode;
    if (type == kDataGenericPair) {
        for (const UnitPair& p : kGenericPairs)
            if (p.subtype == header->subtype) return axis == 1 ? p.first : p.others;
        return -1;
    }
    for (const TypeUnits& t : kTypeUnits)
        if (t.type == type) return axis == 1 ? t.first : t.others;
    return -1;
}

int axis_linear_params(const SpectrumHeader* header, int axis, double* edge, double* width, double* step) {
    if (!header || !axis_ok(axis)) return -1;
    const int k = axis - 1;
    const int32_t si = header->SI[k];
    if (si <= 0) return -1;
    const double w = header->width[k];
    if (edge) *edge = header->low_edge[k];
    if (width) *width = w;
    if (step) *step = w / si;
    return 0;
}

int unit_point_to_value(const SpectrumHeader* header, int axis, float point, float* value) {
    if (!header || !axis_ok(axis)) return -1;
    const int unit = axis_unit_code(header, axis);
    if (unit < 0) return -1;
    const double p = point;
    double v = 0.0;
    if (unit == kUnitIndex) {
        v = p + 0.5;
    } else {
        double e = 0.0, w = 0.0, s = 0.0;
        if (axis_linear_params(header, axis, &e, &w, &s) != 0) return -1;
        if (unit == kUnitPpm) v = w + e - p * s;
        else if (rising_linear(unit)) v = e - w + p * s;
        else return -1;
    }
    if (value) *value = static_cast<float>(v);
    return 0;
}

int unit_value_to_point(const SpectrumHeader* header, int axis, float value, float* point) {
    if (!header || !axis_ok(axis)) return -1;
    const int unit = axis_unit_code(header, axis);
    if (unit < 0) {
        msg_info(kUnknownDataType);
        return -1;
    }
    const double v = value;
    double p = 0.0;
    if (unit == kUnitIndex) {
        p = v - 0.5;
    } else {
        double e = 0.0, w = 0.0, s = 0.0;
        // An axis without points or without width has no point for a value.
        if (axis_linear_params(header, axis, &e, &w, &s) != 0 || s == 0.0) return -1;
        if (unit == kUnitPpm) p = (w + e - v) / s;
        else if (rising_linear(unit)) p = (w - e + v) / s;
        else return -1;
    }
    if (point) *point = static_cast<float>(p);
    return 0;
}

int unit_value_to_point_int(const SpectrumHeader* header, int axis, float value, int32_t* point) {
    float p = 0.0f;
    const int rc = unit_value_to_point(header, axis, value, &p);
    if (rc != 0) {
        if (point) *point = 0;
        return rc;
    }
    double r = std::floor(static_cast<double>(p) + 0.5);
    // Far outside the axis (or not a number): the nearest representable point.
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    if (std::isnan(r)) r = 0.0;
    if (r < kMin) r = kMin;
    if (r > kMax) r = kMax;
    if (point) *point = static_cast<int32_t>(r);
    return 0;
}

void window_scale_factors(const Region* region, const GrRect* rect, float* fx, float* fy) {
    float x = 1.0f, y = 1.0f;
    if (region && rect) {
        const int64_t cols = static_cast<int64_t>(region->last_col) - region->first_col;
        const int64_t rows = static_cast<int64_t>(region->last_row) - region->first_row;
        if (cols != 0) x = static_cast<float>(rect->w) / static_cast<float>(cols);
        if (rows != 0) y = static_cast<float>(rect->h) / static_cast<float>(rows);
    }
    if (fx) *fx = x;
    if (fy) *fy = y;
}
