/*
 * Converts between point numbers and axis values such as ppm, m/z or minutes for a spectrum
 * header, and maps ppm exclusion regions onto data points. The data type selects the unit and the
 * unit selects the law: a straight line built from edge, width and size, or one of two calibrated
 * mass laws whose constants are kept in the header. Conversions come in pairs, point to value and
 * back, so a change to one side has to be matched in the other. The mass laws count points from 0,
 * and the general converters shift by one around them.
 */
#include "data/axis_units.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "data/fb_lib.h"
#include "data/region.h"
#include "data/shared_records.h"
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
// Looked up by exact sub-type, not by bits: 64 gives m/z on axis 1 and ppm on the others, while a
// combination such as 66 matches nothing.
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

// A finite result, else 0 (the calibrated laws never fail).
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// Points of the calibrated mass axis.
double mass_axis_points(const SpectrumHeader* h) { return h->dim_code == 1 ? h->SI[0] : h->SI[1]; }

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
    // The division below needs a positive size. A zero width passes and gives step 0, which
    // unit_value_to_point turns down itself.
    if (si <= 0) return -1;
    const double w = header->width[k];
    const double e = header->low_edge[k];
    if (!std::isfinite(w) || !std::isfinite(e)) return -1;
    if (edge) *edge = e;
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
    } else if (unit == kUnitMzRecip || unit == kUnitMzRoot) {
        // The nearest 0-based index, halves going up.
        const double i = std::trunc(p - 0.5);
        v = unit == kUnitMzRecip ? mass_recip_point_to_value(header, i) : mass_root_point_to_value(header, i);
    } else {
        double e = 0.0, w = 0.0, s = 0.0;
        if (axis_linear_params(header, axis, &e, &w, &s) != 0) return -1;
        // ppm starts at edge plus width and falls: edge 0, width 10 and 1000 points put point 250
        // at 7.5. The rising units treat the stored edge as the upper end: edge 200, width 100 and
        // 1000 points put point 0 at 100 and point 1000 at 200.
        if (unit == kUnitPpm) v = w + e - p * s;
        else if (rising_linear(unit)) v = e - w + p * s;
        else return -1;
    }
    if (!std::isfinite(v)) return -1;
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
    } else if (unit == kUnitMzRecip || unit == kUnitMzRoot) {
        // The laws answer with a 0-based index; the added 1 turns it back into the point number
        // that unit_point_to_value takes.
        p = 1.0 + (unit == kUnitMzRecip ? mass_recip_value_to_point(header, v) : mass_root_value_to_point(header, v));
    } else {
        double e = 0.0, w = 0.0, s = 0.0;
        // An axis without points or without width has no point for a value.
        if (axis_linear_params(header, axis, &e, &w, &s) != 0 || s == 0.0) return -1;
        if (unit == kUnitPpm) p = (w + e - v) / s;
        else if (rising_linear(unit)) p = (w - e + v) / s;
        else return -1;
    }
    if (!std::isfinite(p)) return -1;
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
    // Halves round upwards for negative points too: 2.5 gives 3 and -2.5 gives -2.
    double r = std::floor(static_cast<double>(p) + 0.5);
    // Far outside the axis (or not a number): the nearest representable point.
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    if (std::isnan(r)) r = 0.0;
    // The limits come before the cast, since converting a double outside the int32_t range is
    // undefined.
    if (r < kMin) r = kMin;
    if (r > kMax) r = kMax;
    if (point) *point = static_cast<int32_t>(r);
    return 0;
}

void window_scale_factors(const Region* region, const GrRect* rect, float* fx, float* fy) {
    float x = 1.0f, y = 1.0f;
    if (region && rect) {
        // The 64-bit subtraction cannot overflow. The span counts steps, not points: columns 0 to
        // 100 in 500 pixels give 5 pixels per column. A span of zero keeps the factor 1.
        const int64_t cols = static_cast<int64_t>(region->last_col) - region->first_col;
        const int64_t rows = static_cast<int64_t>(region->last_row) - region->first_row;
        if (cols != 0) x = static_cast<float>(rect->w) / static_cast<float>(cols);
        if (rows != 0) y = static_cast<float>(rect->h) / static_cast<float>(rows);
    }
    if (fx) *fx = x;
    if (fy) *fy = y;
}

// --- calibrated mass axes -------------------------------------------------------

MassCalibration mass_calibration(const SpectrumHeader* h) {
    MassCalibration c{};
    if (!h) return c;
    // The constants do not follow the field order: K4 and K5 sit in D32 and D33, behind the time
    // fields D30 and D31. mass_calibration_store uses the same mapping, so the two must change
    // together.
    c.mode = h->D22;
    c.root_sign = h->D23;
    c.k[0] = h->D24;
    c.k[1] = h->D25;
    c.k[2] = h->D26;
    c.k[3] = h->D27;
    c.k[4] = h->D32;
    c.k[5] = h->D33;
    c.time_step = h->D30;
    c.time_offset = h->D31;
    return c;
}

void mass_calibration_store(SpectrumHeader* h, const MassCalibration& c) {
    if (!h) return;
    h->D22 = c.mode;
    h->D23 = c.root_sign;
    h->D24 = static_cast<float>(c.k[0]);
    h->D25 = static_cast<float>(c.k[1]);
    h->D26 = static_cast<float>(c.k[2]);
    h->D27 = static_cast<float>(c.k[3]);
    h->D32 = static_cast<float>(c.k[4]);
    h->D33 = static_cast<float>(c.k[5]);
    h->D30 = static_cast<float>(c.time_step);
    h->D31 = static_cast<float>(c.time_offset);
}

namespace {

// t0 of the reciprocal law: K4, or 0 when K0 is exactly 1.0.
double recip_t0(const MassCalibration& c) { return c.k[0] == 1.0 ? 0.0 : c.k[4]; }

}  // namespace

// Takes a 0-based index. The result 0 also stands for cases without an answer, such as a null
// header, an unknown mode or a negative value under the root.
double mass_recip_point_to_value(const SpectrumHeader* header, double index) {
    if (!header) return 0.0;
    const MassCalibration c = mass_calibration(header);
    const double n = mass_axis_points(header);
    const double x = index + 1.0;
    const double k1 = c.k[1], k2 = c.k[2], k3 = c.k[3], k5 = c.k[5];
    // Mode 2 is a straight line from k3 at the first point to k2 + k3 at the last: with n 101, k2
    // 900 and k3 100, index 50 gives 550.
    if (c.mode == 2) {
        if (n - 1.0 == 0.0) return 0.0;
        return finite_or_zero((x - 1.0) / (n - 1.0) * k2 + k3);
    }
    if (n - 1.0 == 0.0) return 0.0;
    // t falls evenly from k5 + t0 at the first point to t0 at the last; the modes below turn it
    // into a mass.
    const double t = k5 / (n - 1.0) * (n - x) + recip_t0(c);
    double m = 0.0;
    switch (c.mode) {
        case 0:
            if (t + k2 == 0.0) return 0.0;
            m = k1 / (t + k2);
            break;
        case 1: {
            // Solves (k2 - t) m^2 + k1 m + k3 = 0, which is t = k1/m + k3/m^2 + k2 from the
            // inverse function rearranged; root_sign picks one of the two solutions. With t equal
            // to k2 the divisor would be zero, hence the early 0.
            const double d = k2 - t;
            const double r = k1 * k1 - 4.0 * k3 * d;
            if (d == 0.0 || r < 0.0) return 0.0;
            const double root = std::sqrt(r);
            m = (-k1 + (c.root_sign != 0 ? -root : root)) / (2.0 * d);
            break;
        }
        case 3:
            if (t == 0.0) return 0.0;
            m = k1 / t + k3 / (t * t) + k2;
            break;
        default:
            return 0.0;
    }
    return finite_or_zero(m);
}

double mass_recip_value_to_point(const SpectrumHeader* header, double mz) {
    if (!header) return 0.0;
    const MassCalibration c = mass_calibration(header);
    const double n = mass_axis_points(header);
    const double k1 = c.k[1], k2 = c.k[2], k3 = c.k[3], k5 = c.k[5];
    const double m = mz == 0.0 ? 1e-6 : mz;
    double t = 0.0;
    switch (c.mode) {
        case 0:
            t = k1 / m - k2;
            break;
        case 1:
            t = k1 / m + k3 / (m * m) + k2;
            break;
        case 2:
            if (k2 == 0.0) return 0.0;
            return finite_or_zero((m - k3) * (n - 1.0) / k2);
        case 3: {
            // Mode 3 rearranged for t is (m - k2) t^2 - k1 t - k3 = 0; the solution with the added
            // root is taken.
            const double r = k1 * k1 + 4.0 * (m - k2) * k3;
            if (m - k2 == 0.0 || r < 0.0) return 0.0;
            t = (k1 + std::sqrt(r)) / (2.0 * (m - k2));
            break;
        }
        default:
            return 0.0;
    }
    if (k5 == 0.0) return 0.0;
    // Undoes the ramp of mass_recip_point_to_value: t equal to t0 gives n - 1, the last index, and
    // t0 + k5 gives 0.
    return finite_or_zero(n - (t - recip_t0(c)) * (n - 1.0) / k5 - 1.0);
}

double mass_root_point_to_value(const SpectrumHeader* header, double index) {
    if (!header) return 0.0;
    const MassCalibration c = mass_calibration(header);
    const double a = c.k[1], b = c.k[2], cc = c.k[3];
    const double t = index * c.time_step + c.time_offset;
    double m = 0.0;
    // Below this limit the term in cc counts as absent, because the general solution divides by 2
    // cc. With a 1e12, b 1 and t 3 the mass is 4.
    if (std::fabs(cc) < 1e-32) {
        m = a * (t - b) * (t - b) / 1e12;
        if (t - b < 0.0) m = -m;
    } else {
        if (a == 0.0) return 0.0;
        const double q = 1e12 / a;
        const double r = q - 4.0 * cc * (b - t);
        if (r < 0.0 || q < 0.0) return 0.0;
        // Solves cc s^2 + sqrt(q) s + b - t = 0, where s is the square root of the mass. With a
        // 1e12, cc 1, b 0 and t 6, r is 25, s is 2 and the mass is 4; the inverse gives 2 + 0 + 4
        // = 6 again.
        const double s = (std::sqrt(r) - std::sqrt(q)) / (2.0 * cc);
        m = s * s;
    }
    if (!std::isfinite(m) || m < 0.0) return 0.0;
    return m;
}

double mass_root_value_to_point(const SpectrumHeader* header, double mz) {
    if (!header) return 0.0;
    const MassCalibration c = mass_calibration(header);
    const double a = c.k[1], b = c.k[2], cc = c.k[3];
    double sign = 1.0;
    double m = mz;
    if (m < 0.0) {
        m = -m;
        sign = -1.0;
    }
    if (a == 0.0) return 0.0;
    double t = 0.0;
    if (std::fabs(cc) < 1e-32) {
        const double r = 1e12 * m / a;
        if (r < 0.0) return 0.0;
        t = sign * std::sqrt(r) + b;
    } else {
        const double r = 1e12 / a * m;
        if (r < 0.0) return 0.0;
        t = std::sqrt(r) + b + cc * m;
    }
    if (c.time_step == 0.0) return 0.0;
    const double index = (t - c.time_offset) / c.time_step;
    if (!std::isfinite(index) || index < 0.0) return 0.0;
    return index;
}

// --- exclusion regions in points ------------------------------------------------

namespace {

// Point index of ppm on an axis whose top is top, truncated toward zero.
std::int32_t ppm_axis_point(float top, float ppm, float step) {
    if (step == 0.0f) return 0;
    const double q = static_cast<double>((top - ppm) / step);
    // Written as a negation so that a NaN quotient fails the range test as well and does not reach
    // the cast; it then gives INT32_MIN.
    if (!(q > -2147483648.0 && q < 2147483647.0)) return q > 0 ? INT32_MAX : INT32_MIN;
    return static_cast<std::int32_t>(q);
}

}  // namespace

int regions_ppm_to_points(const SpectrumHeader* h, const ExclusionRegion* regions, std::int32_t (*points)[4],
                          int n) {
    if (!h || (n > 0 && (!regions || !points))) return -1;
    for (int e = 0; e < n; ++e) {
        const float* v = regions[e].v;
        std::int32_t* p = points[e];
        if (h->dim_code != 2) {
            // On a single axis the points are limited to its size; in two dimensions they stay
            // unlimited and the user of the result clamps them. With top 10 and step 0.5, 8 and 6
            // ppm become points 4 and 8, so the larger ppm value has to come first.
            const float top = h->width[0] + h->low_edge[0];
            for (int k = 0; k < 2; ++k) p[k] = std::clamp<std::int32_t>(ppm_axis_point(top, v[k], h->step[0]), 0, h->SI[0]);
            p[2] = p[3] = 0;
            continue;
        }
        // Values 1 and 2 on the second axis, 3 and 4 on the first.
        for (int pair = 0; pair < 2; ++pair) {
            const int axis = pair == 0 ? 1 : 0;
            const float a = v[2 * pair], b = v[2 * pair + 1];
            // A pair of two zeros counts as unset and gives an empty range.
            if (a == 0.0f && b == 0.0f) {
                p[2 * pair] = p[2 * pair + 1] = 0;
                continue;
            }
            const float top = h->width[axis] + h->low_edge[axis];
            p[2 * pair] = ppm_axis_point(top, a, h->step[axis]);
            p[2 * pair + 1] = ppm_axis_point(top, b, h->step[axis]);
        }
    }
    return 0;
}

void regions_to_points_clamped(const SpectrumHeader* header, std::int32_t* data, const ExclusionRegion* regions,
                               int n) {
    if (!header || !data || !regions || n <= 0) return;
    n = std::min(n, kExclusionSlots);
    std::int32_t points[kExclusionSlots][4] = {};
    if (regions_ppm_to_points(header, regions, points, n) != 0) return;
    if (header->dim_code == 1) {
        const int size = header->SI[0];
        for (int e = 0; e < n; ++e) {
            // The end point is left out: points 4 and 8 clear 4 to 7, and an equal or reversed
            // pair clears nothing.
            const int a = std::clamp(points[e][0], 0, size), z = std::clamp(points[e][1], 0, size);
            for (int i = a; i < z; ++i) data[i] = 0;
        }
        return;
    }
    if (header->dim_code != 2) return;
    const int rows = header->SI[0], cols = header->SI[1];
    for (int e = 0; e < n; ++e) {
        const int c0 = std::clamp(points[e][0], 0, cols), c1 = std::clamp(points[e][1], 0, cols);
        const int r0 = std::clamp(points[e][2], 0, rows), r1 = std::clamp(points[e][3], 0, rows);
        // data holds the rows one after another, cols values each. An unset pair makes one of the
        // two ranges empty, so such a region clears nothing.
        for (int r = r0; r < r1; ++r)
            for (int c = c0; c < c1; ++c) data[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + c] = 0;
    }
}
