#pragma once
// Axis units and the mapping between axis values and data points.
//
// Axes are numbered 1 to 4; axis k reads the header's axis entries k - 1
// (in a 2D data set axis 1 is w1, the rows drawn along y, and axis 2 is w2,
// the columns drawn along x). Points are 1-based and may be fractional.
// Nothing here keeps state.
#include <cstdint>

struct SpectrumHeader;
struct Region;
struct GrRect;
struct ExclusionRegion;

// UnitCode: the unit of one axis.
inline constexpr int kUnitPoint = 2;        // point number, rising
inline constexpr int kUnitPpm = 4;          // falling: point 1 has the largest value
inline constexpr int kUnitNm = 32;          // rising
inline constexpr int kUnitMz = 64;          // rising
inline constexpr int kUnitMinutes = 128;    // rising
inline constexpr int kUnitMzRecip = 256;    // m/z by reciprocal calibration
inline constexpr int kUnitMzRoot = 512;     // m/z by square-root calibration
inline constexpr int kUnitIndex = 1024;     // rising, half a point offset
// Display units of the rulers beside the axis units.
inline constexpr int kUnitHz = 8;
inline constexpr int kUnitKhz = 16;
inline constexpr int kUnitGeneric = 2048;   // rising value without a unit name

// Shown by unit_value_to_point for a data type without units.
inline constexpr const char kUnknownDataType[] = "unknown data type";

// The UnitCode of the axis by the header's DataTypeCode (and sub-type for
// the generic pair type); -1 when the data type has none or the axis is
// not 1..4.
int axis_unit_code(const SpectrumHeader* header, int axis);

// Last-point value E, full width W and step W / SI of the axis. 0, or -1
// when the axis is not 1..4 (or the axis has no points).
int axis_linear_params(const SpectrumHeader* header, int axis, double* edge, double* width, double* step);

// The axis value of a point. 0, or -1 for an axis outside 1..4 or an axis
// without unit (no message).
int unit_point_to_value(const SpectrumHeader* header, int axis, float point, float* value);

// The fractional point of an axis value. 0, or -1; an axis without unit
// also shows "unknown data type".
int unit_value_to_point(const SpectrumHeader* header, int axis, float value, float* point);

// The nearest whole point, floor(point + 0.5). On failure point is 0 and
// the code of unit_value_to_point is returned.
int unit_value_to_point_int(const SpectrumHeader* header, int axis, float value, int32_t* point);

// Pixels per point of a region shown in a rectangle: fx = w / (last w2 -
// first w2), fy = h / (last w1 - first w1), or 1.0 when the region has a
// single row (and for a w2 span of 0).
void window_scale_factors(const Region* region, const GrRect* rect, float* fx, float* fy);

// --- exclusion regions in points ------------------------------------------------
//
// Unlike the points above these are 0-based indices of the data array.

// Converts n regions in ppm into point indices of the spectrum, truncating
// toward zero. 1D: {first point, last point, 0, 0}, clamped to 0 .. size;
// 2D: two second-axis points, then two first-axis points, unclamped, a pair
// of two 0 ppm values giving 0, 0. 0, or -1 for a missing argument.
int regions_ppm_to_points(const SpectrumHeader* header, const ExclusionRegion* regions,
                          std::int32_t (*points)[4], int n);

// Sets every point of the int32 data that lies inside one of the n regions
// (at most 32) to 0 (1D: point ranges; 2D: rows by columns, end bounds
// excluded).
void regions_to_points_clamped(const SpectrumHeader* header, std::int32_t* data, const ExclusionRegion* regions,
                               int n);

// --- calibrated mass axes -------------------------------------------------------
//
// The calibration block lives in the header's display values: mode D22
// (0..3), root sign D23, constants K0..K3 in D24..D27, K4 and K5 in D32 and
// D33, time step D in D30 and time offset T0 in D31. Indices are 0-based;
// N is SI of the first header axis for a 1D data set, of the second
// otherwise. Degenerate inputs (zero divisors, negative roots, results that
// are not finite or negative where the law forbids it) give 0.
struct MassCalibration {
    int32_t mode;
    int32_t root_sign;
    double k[6];
    double time_step;
    double time_offset;
};
MassCalibration mass_calibration(const SpectrumHeader* header);
void mass_calibration_store(SpectrumHeader* header, const MassCalibration& calibration);

double mass_recip_point_to_value(const SpectrumHeader* header, double index);
double mass_recip_value_to_point(const SpectrumHeader* header, double mz);
double mass_root_point_to_value(const SpectrumHeader* header, double index);
double mass_root_value_to_point(const SpectrumHeader* header, double mz);
