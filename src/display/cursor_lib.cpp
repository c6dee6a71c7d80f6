// Display transforms and the cursor read-out texts of every data type.
#include "display/cursor_lib.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "data/fb_lib.h"
#include "data/region.h"
#include "display/window_lib.h"

namespace {

// --- axis forms -------------------------------------------------------------------

// How the value under the first pixel of an axis is formed from its first
// bound b, stored step S, width W and edge E.
enum class AxisForm { None, Falling, Rising, FromZero };

// One rule per axis: form picks the origin formula in axis_transform, sign the direction. The
// value under a pixel is origin - (pixel - edge) * step, so for a positive S sign +1 lets the
// value fall with growing pixels and sign -1 lets it rise. The default, None, leaves the outputs
// and the header as they are.
struct AxisRule {
    AxisForm form = AxisForm::None;
    int sign = 0;  // +1: value per pixel S / f; -1: -S / f
};

constexpr AxisRule kNoAxis{};
constexpr AxisRule kFalling{AxisForm::Falling, 1};
constexpr AxisRule kFallingNeg{AxisForm::Falling, -1};
constexpr AxisRule kRising{AxisForm::Rising, -1};
constexpr AxisRule kFromZero{AxisForm::FromZero, -1};
constexpr AxisRule kFromZeroPos{AxisForm::FromZero, 1};

// A stored step of exactly 0 becomes W / SI (nothing for SI 0 or a
// quotient that is not finite).
void fill_zero_step(SpectrumHeader* h, int i) {
    // The test is for exactly 0, so a small or negative step is kept. The result goes into the
    // caller's header and stays there for later calls. With W 10 and SI 1000 the step becomes
    // 0.01.
    if (h->step[i] != 0.0f || h->SI[i] == 0) return;
    const double q = static_cast<double>(h->width[i]) / h->SI[i];
    if (std::isfinite(q)) h->step[i] = static_cast<float>(q);
}

// Narrowing a double beyond the float range is undefined, so the limit lies just under the largest
// float (about 3.4e38). Infinities, NaN and larger values become 0.
float finite_or_zero(double v) {
    return std::isfinite(v) && std::fabs(v) <= 3.0e38 ? static_cast<float>(v) : 0.0f;
}

// Origin and value per pixel of header axis entry i with first bound b and
// f pixels per point.
void axis_transform(SpectrumHeader* h, int i, AxisRule rule, int first, double f, float* origin, float* step) {
    // Returning before fill_zero_step keeps the header of a type without a rule unchanged; the
    // outputs keep the zeros set by display_axis_transform.
    if (rule.form == AxisForm::None) return;
    fill_zero_step(h, i);
    // Widened to double so that the products below are not rounded to float before the final
    // narrowing.
    const double s = h->step[i], w = h->width[i], e = h->low_edge[i];
    double o = 0.0;
    switch (rule.form) {
        // With W 10, E -1, S 0.01 and first 101 the origin is 10 - 1 - 1.01 = 7.99. At f = 2 the
        // step is 0.005, so 100 pixels further on the value is 7.49.
        case AxisForm::Falling: o = w + e - first * s; break;
        // Here E is the upper end of the axis, which starts at E - W. With E 1000, W 800, S 0.5
        // and first 101 the origin is 250.5; at f = 2 the step is -0.25 and the value 100 pixels
        // on is 275.5.
        case AxisForm::Rising: o = e - w + first * s; break;
        case AxisForm::FromZero: o = first * s; break;
        case AxisForm::None: break;
    }
    *origin = finite_or_zero(o);
    *step = finite_or_zero(rule.sign * s / f);
}

// Rules of the two axes (y first) of a 2D display of the generic pair type.
void generic_rules(int subtype, AxisRule* y, AxisRule* x) {
    // The codes are compared whole, not as bit masks, so a combination of two of them ends in the
    // default and gives no axis. Apart from 2, generic_units lists the same codes and has to be
    // kept in step with this table.
    switch (subtype) {
        case 2: *y = kFalling, *x = kFalling; break;
        case 4:
        case 16: *y = kFallingNeg, *x = kFromZeroPos; break;
        case 8: *y = kFallingNeg, *x = kRising; break;
        case 32:
        case 256:
        case 512:
        case 2048: *y = kFromZero, *x = kFromZeroPos; break;
        case 64:
        case 1024: *y = kFromZero, *x = kFalling; break;
        case 128:
        case 4096: *y = kFromZero, *x = kRising; break;
        default: *y = kNoAxis, *x = kNoAxis; break;
    }
}

// y is applied to header entry 0 and x to entry 1. A type that is not listed is no error: both
// rules become kNoAxis and display_axis_transform returns 0 with zero outputs.
void rules_2d(const SpectrumHeader* h, AxisRule* y, AxisRule* x) {
    switch (h->DataTypeCode) {
        case kDataNmr:
        case kDataNmr1: *y = kFalling, *x = kFalling; break;
        case kDataLcNmr: *y = kFromZero, *x = kFalling; break;
        case 16:
        case kDataLcUv:
        case kDataPointAxis: *y = kRising, *x = kRising; break;
        case kDataLcMs:
        case kDataLcMsNew: *y = kFromZero, *x = kRising; break;
        case kDataGenericPair: generic_rules(dataset_subtype(h), y, x); break;
        default: *y = kNoAxis, *x = kNoAxis; break;
    }
}

// Only the horizontal outputs are written; the vertical ones keep their zeros. The scale comes
// straight from the rectangle width: columns 101 to 300 are 200 points, which on 400 pixels gives
// f = 2 pixels per point.
int transform_1d(SpectrumHeader* h, const Region* region, const GrRect* rect, float* x_origin, float* x_step) {
    const int span = region->last_col - region->first_col + 1;
    // Both column bounds are inclusive, so a single column has span 1. An inverted region leaves
    // here, before the division and before the header is touched.
    if (span <= 0) return -1;
    const double f = static_cast<double>(rect->w) / span;
    const int first = region->first_col;
    switch (h->DataTypeCode) {
        case kDataNmr: axis_transform(h, 0, kFalling, first, f, x_origin, x_step); break;
        case kDataUv:
        case kDataMs:
        case kDataChromatogram: axis_transform(h, 0, kRising, first, f, x_origin, x_step); break;
        // This axis counts in points: the value starts at the first column and grows by 1 / f per
        // pixel. Both stored steps are cleared and the early return keeps them at 0, so a later
        // fill_zero_step sets W / SI again.
        case kDataMsNew:
            *x_origin = static_cast<float>(first);
            *x_step = finite_or_zero(-1.0 / f);
            h->step[0] = h->step[1] = 0.0f;
            return 0;
        // The same step of -1 / f as above, but the origin is one lower and the header stays
        // untouched. Columns 1 to 10 on 200 pixels give origin 0 and step -0.05.
        case kDataIndexAxis:
            *x_origin = static_cast<float>(first - 1);
            *x_step = finite_or_zero(-static_cast<double>(span) / rect->w);
            return 0;
        default: return 0;
    }
    // Reached only by the cases that break out of the switch; the others return before it.
    h->step[1] = 0.0f;
    return 0;
}

}  // namespace

int display_axis_transform(SpectrumHeader* header, const Region* region, const GrRect* rect, float* y_origin,
                           float* x_origin, float* y_step, float* x_step) {
    float local[4] = {};
    // A null output is redirected to a local, so the code below can write all four without tests.
    // The order is y origin, x origin, y step, x step: entry 0 of the header uses slots 0 and 2,
    // entry 1 slots 1 and 3.
    float* out[4] = {y_origin ? y_origin : &local[0], x_origin ? x_origin : &local[1],
                     y_step ? y_step : &local[2], x_step ? x_step : &local[3]};
    // Has to precede the checks: every early return, failing or not, then leaves defined zeros.
    for (float* v : out) *v = 0.0f;
    if (header == nullptr || region == nullptr || rect == nullptr || rect->w <= 0 || rect->h <= 0) return -1;
    if (header->dim_code == 1) return transform_1d(header, region, rect, out[1], out[3]);
    // Other dimension codes count as success with zero outputs, so a return of 0 alone does not
    // mean that a scale was found.
    if (header->dim_code != 2 && header->dim_code != 64) return 0;
    float fx = 0.0f, fy = 0.0f;
    window_scale_factors(region, rect, &fx, &fy);
    // Written as !(f > 0) so that NaN is refused too; both factors are divisors in axis_transform.
    if (!(fx > 0.0f) || !(fy > 0.0f) || !std::isfinite(fx) || !std::isfinite(fy)) return -1;
    AxisRule y{}, x{};
    rules_2d(header, &y, &x);
    axis_transform(header, 0, y, region->first_row, fy, out[0], out[2]);
    axis_transform(header, 1, x, region->first_col, fx, out[1], out[3]);
    return 0;
}

void display_check_axis_pair(SpectrumHeader* header) {
    if (header != nullptr && (header->aux_int < 0 || header->aux_int > 8)) header->aux_int = 0;
}

// --- read-out texts ------------------------------------------------------------------

namespace {

// The attribute lets the compiler check the arguments against the format (argument 3, values from
// argument 4). vsnprintf cuts long text and terminates it as long as size is not 0, which the
// public functions check first.
void put_text(char* text, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void put_text(char* text, std::size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, size, format, args);
    va_end(args);
}

// trunc of a value; 0 when it is not finite or beyond the int range.
int trunc_int(double v) {
    // The test comes before the cast because converting an out-of-range double to int is
    // undefined. NaN also gives 0.
    if (!std::isfinite(v) || v >= 2147483647.0 || v <= -2147483648.0) return 0;
    return static_cast<int>(v);
}

// The point number (W + E - value) / S of header axis entry i (+ 0.5 when
// rounded); a zero step is filled first, a step still 0 or not finite
// gives 0.
int point_number(SpectrumHeader* h, int i, double value, bool rounded) {
    fill_zero_step(h, i);
    const double s = h->step[i];
    if (s == 0.0 || !std::isfinite(s)) return 0;
    // The inverse of the Falling origin. With W 10, E -1 and S 0.01 the value 7.983 gives 101.7:
    // point 101 when truncated, 102 when rounded.
    return trunc_int((h->width[i] + static_cast<double>(h->low_edge[i]) - value) / s + (rounded ? 0.5 : 0.0));
}

// Axis names of the two plane axes by the axis-pair selector.
void plane_axis_names(const SpectrumHeader* h, const char** first, const char** second) {
    static const char* const kAxis[] = {"w1", "w2", "w3", "w4"};
    // First and second axis number (1-based) of selectors 0..8 for planes
    // of 3D and of 4D data sets.
    static const int kPairs3d[9][2] = {{1, 2}, {1, 3}, {2, 3}, {1, 3}, {2, 3}, {2, 3}, {1, 2}, {1, 3}, {2, 3}};
    static const int kPairs4d[9][2] = {{1, 2}, {1, 3}, {2, 3}, {1, 4}, {2, 4}, {3, 4}, {1, 2}, {1, 3}, {2, 3}};
    // Checked again here because cursor_text can be called without display_check_axis_pair, and
    // the selector indexes both tables.
    const int sel = (h->aux_int >= 0 && h->aux_int <= 8) ? h->aux_int : 0;
    // The tables differ only for selectors 3 to 5: selector 3 names w1 and w3 when aux_code is 4,
    // otherwise w1 and w4.
    const int* pair = h->aux_code == 4 ? kPairs3d[sel] : kPairs4d[sel];
    *first = kAxis[pair[0] - 1];
    *second = kAxis[pair[1] - 1];
}

// "wA=y/p1, wB=x/p2" of a 2D position.
void plane_text(SpectrumHeader* h, char* text, std::size_t size, double x, double y) {
    const char *a = nullptr, *b = nullptr;
    plane_axis_names(h, &a, &b);
    const int p1 = point_number(h, 0, y, false);
    const int p2 = point_number(h, 1, x, false);
    put_text(text, size, "%s=%6.3f/%d, %s=%6.3f/%d", a, y, p1, b, x, p2);
}

void nmr_text(SpectrumHeader* h, char* text, std::size_t size, double x, double y) {
    const int dim = h->dim_code;
    // Must stay ahead of the general dim 2 branch at the end, which would otherwise take this
    // case.
    if (dim == 2 && dataset_subtype(h) == kDataLcMsNew) {
        put_text(text, size, "%4.1f Hz, w2=%6.3f ppm", y * h->SF[0], x);
    } else if (dim == 1) {
        // A 1D set takes its point from entry 0 and rounds it; the branches below truncate.
        // Dimension codes matched by no branch keep the empty text set by cursor_text.
        put_text(text, size, " %-6.4f ppm, %-5.1f Hz, %d point", x, x * h->SF[0], point_number(h, 0, x, true));
    } else if (dim == 64) {
        put_text(text, size, "w = %7.4f / %d", x, point_number(h, 1, x, false));
    } else if (dim == 2 || dim == 4 || dim == 8 || dim == 16) {
        plane_text(h, text, size, x, y);
    }
}

// Unit names of the two values (x first) of the generic pair type.
bool generic_units(int subtype, const char** x_unit, const char** y_unit) {
    // On false the two pointers are left unset, so callers have to test the result before
    // printing. Subtype 2 is not listed because both callers handle it first.
    switch (subtype) {
        case 4: *x_unit = "m/z", *y_unit = "ppm"; return true;
        case 8: *x_unit = "point", *y_unit = "ppm"; return true;
        case 16: *x_unit = "min", *y_unit = "ppm"; return true;
        case 32: *x_unit = "m/z", *y_unit = "m/z"; return true;
        case 64: *x_unit = "ppm", *y_unit = "m/z"; return true;
        case 128: *x_unit = "point", *y_unit = "m/z"; return true;
        case 256: *x_unit = "min", *y_unit = "m/z"; return true;
        case 512: *x_unit = "min", *y_unit = "min"; return true;
        case 1024: *x_unit = "ppm", *y_unit = "min"; return true;
        case 2048: *x_unit = "m/z", *y_unit = "min"; return true;
        case 4096: *x_unit = "point", *y_unit = "min"; return true;
        default: return false;
    }
}

void generic_text(SpectrumHeader* h, char* text, std::size_t size, double x, double y) {
    const int subtype = dataset_subtype(h);
    // The names w1 and w2 are fixed here; the axis-pair selector used by plane_text plays no part.
    if (subtype == 2) {
        const int p1 = point_number(h, 0, y, false);
        const int p2 = point_number(h, 1, x, false);
        put_text(text, size, "w1=%6.3f/%d, w2=%6.3f/%d", y, p1, x, p2);
        return;
    }
    const char *xu = nullptr, *yu = nullptr;
    if (generic_units(subtype, &xu, &yu)) put_text(text, size, "%3.4f %s %5.4f %s", x, xu, y, yu);
}

void index_text(char* text, std::size_t size, double x, const CursorLabels* labels) {
    const int n = trunc_int(x);
    if (labels == nullptr) {
        put_text(text, size, " %d", n);
    } else if (n >= 1 && static_cast<std::size_t>(n) <= labels->size()) {
        put_text(text, size, "%s", (*labels)[static_cast<std::size_t>(n - 1)].c_str());
    }
}

}  // namespace

void cursor_text(SpectrumHeader* header, char* text, std::size_t size, float x_value, float y_value,
                 const CursorLabels* labels, int scaled) {
    if (text == nullptr || size == 0) return;
    // Ends the text at once, so a null header, an unknown type or a helper that prints nothing
    // yields "".
    text[0] = '\0';
    if (header == nullptr) return;
    const double x = x_value, y = y_value;
    // Only the cases that print y_time react to scaled. For kDataLcMs with y 30 and SF[0] 0.5 the
    // full text shows 15.00 min, the short one 30.00 min.
    const double y_time = scaled ? y * header->SF[0] : y;
    switch (header->DataTypeCode) {
        case kDataNmr1:
        case kDataNmr: nmr_text(header, text, size, x, y); break;
        case kDataPointAxis: put_text(text, size, "x = %.2f, y = %.3f", x, y); break;
        case kDataLcNmr: put_text(text, size, "t = %d, w2 = %6.2f ppm", trunc_int(y), x); break;
        case kDataLcMs:
        case kDataLcMsNew: put_text(text, size, "%5.4f m/z %6.2f min", x, y_time); break;
        case kDataLcUv: put_text(text, size, "%5.1f nm, %6.2f min", y_time, x); break;
        case kDataUv: put_text(text, size, "%6.3f nm", x); break;
        case kDataMs:
        case kDataMsNew: put_text(text, size, "%.3f m/z", x); break;
        case kDataChromatogram: put_text(text, size, " %6.3f min", x); break;
        case kDataIndexAxis: index_text(text, size, x, labels); break;
        case kDataGenericPair: generic_text(header, text, size, x, y); break;
        default: break;
    }
}

void cursor_text_full(SpectrumHeader* header, char* text, std::size_t size, float x_value, float y_value,
                      const CursorLabels* labels) {
    cursor_text(header, text, size, x_value, y_value, labels, 1);
}

void cursor_text_short(SpectrumHeader* header, char* text, std::size_t size, float x_value, float y_value,
                       const CursorLabels* labels) {
    cursor_text(header, text, size, x_value, y_value, labels, 0);
}

// --- distances -------------------------------------------------------------------------

namespace {

// The bracketed pair is y before x, the order in which the axes are named w1, w2 in the read-outs.
void nmr_2d_distance(char* text, std::size_t size, double d, double dhz, double hy, double hx) {
    put_text(text, size, "d=%6.3f ppm, %7.2f (%4.1f, %5.1f) Hz", d, dhz, hy, hx);
}

}  // namespace

void cursor_distance_text(const SpectrumHeader* header, char* text, std::size_t size, float x0, float y0, float x1,
                          float y1) {
    if (text == nullptr || size == 0) return;
    text[0] = '\0';
    if (header == nullptr) return;
    const bool one_d = header->dim_code == 1;
    // Absolute differences, so the order of the two points does not matter.
    const double dx = std::fabs(static_cast<double>(x1) - x0), dy = std::fabs(static_cast<double>(y1) - y0);
    // Hz along each axis; a 1D data set has the same entries on both.
    const double hx = dx * (one_d ? header->SF[0] : header->SF[1]);
    const double hy = dy * header->SF[0];
    const double d = one_d ? dx : std::sqrt(dx * dx + dy * dy);
    // Each axis is converted to Hz before the two are combined, since SF can differ between them.
    // With dx 0.3, dy 0.4, SF[1] 600 and SF[0] 100, hx is 180 and hy 40: d is 0.5 but dhz is
    // 184.39.
    const double dhz = one_d ? hx : std::sqrt(hx * hx + hy * hy);
    switch (header->DataTypeCode) {
        case kDataNmr1:
        case kDataNmr:
            if (one_d) put_text(text, size, "d=%6.3f ppm, (%5.1f) Hz", d, hx);
            else nmr_2d_distance(text, size, d, dhz, hy, hx);
            break;
        case kDataUv: put_text(text, size, "d=%6.3f nm", d); break;
        case kDataMs:
        case kDataLcMs:
        case kDataLcMsNew:
            if (one_d) put_text(text, size, "d=%6.3f m/z", dx);
            else put_text(text, size, "d=%5.3f m/z, %3.3f min", dx, dy);
            break;
        // The y distance comes first, as in the read-out of this type; the Hz value belongs to the
        // x distance alone.
        case kDataLcNmr: put_text(text, size, "d1=%6.2f, d2=%6.3f ppm (%4.1f Hz)", dy, dx, hx); break;
        case kDataChromatogram: put_text(text, size, "d=%6.3f min", dx); break;
        case kDataLcUv: put_text(text, size, "d=%6.3f nm, %3.3f min", dy, dx); break;
        case kDataPointAxis: put_text(text, size, "d=%6.3f", dx); break;
        case kDataGenericPair: {
            const int subtype = dataset_subtype(header);
            const char *xu = nullptr, *yu = nullptr;
            // Subtype 2 shares the NMR wording; the others print x before y with their units, and
            // an unknown subtype leaves the text empty.
            if (subtype == 2) nmr_2d_distance(text, size, d, dhz, hy, hx);
            else if (generic_units(subtype, &xu, &yu)) put_text(text, size, "d=%5.3f %s, %5.4f %s", dx, xu, dy, yu);
            break;
        }
        default: break;
    }
}
