#pragma once
// Guided pattern deconvolution: reference and compound regions of a 1D
// mixture spectrum (1D patterns) are fitted region by region with the
// line-shape fit; the report "decon_quantify_result.txt" gives the shares
// of the plain and the deconvolved integrals, the single peaks, the sums by
// peak name and, on request, an absolute amount of the compound.
//
// GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "data/shared_records.h"
#include "platform/win_types.h"

struct Pattern;
struct SpectrumHeader;
struct ViewerObject;
struct ViewerState;

// Widths estimated outside this range (Hz) give way to the default width.
inline constexpr double kPatternWidthLowHz = 0.5;
inline constexpr double kPatternWidthHighHz = 30.0;

// The outcome of the region fits, peaks in region order.
struct PatternFit {
    std::vector<int> peaks_per_region;  // per region (combined item index)
    std::vector<int> first_point;       // per region, 1-based
    std::vector<int> last_point;
    std::vector<int> failed;            // per region: 1 when its fit failed
    std::vector<int> centres;           // per peak, 0-based data index
    std::vector<PeakRecord> peaks;      // per peak, a copy; its name is the label
    std::vector<double> volumes;
    std::vector<double> volume_errors;
};

// The whole command on the current viewer.
void guided_pattern_deconvolution(ViewerState* state);

// The reference or compound pattern ("reference" / "compound"): chosen from
// the pattern pool or newly defined, then (pick set) its peaks picked by
// hand. second: the compound call. The pattern (owned by the pool), or
// null when none was given.
Pattern* get_guide_pattern(ViewerState* state, ViewerObject* object, const char* kind, int pick, int second);

// Fits every region of pattern (the visible items) on the first visible
// data set of the object; derived traces "%d peaks fitted" and
// "peak %d: integral: %.4f  <label>" are added. 0, or -1 when a region
// holds no picked peak or memory runs out.
int fit_pattern_regions(ViewerState* state, ViewerObject* object, const Pattern* pattern, int line_shape,
                        double fraction, double width_hz, double range, int algorithm, int constraints,
                        PatternFit* fit);

// Width (points) of the peak at centre: the run of falling values above
// half the centre value on both sides.
double peak_width_estimate(const std::int32_t* data, int n, int centre);

// The report text after the comment header: regions, details and the sums
// by name; n_reference regions are reference regions.
std::string decon_quantify_report_body(const SpectrumHeader* header, const Pattern* combined, int n_reference,
                                       const PatternFit& fit, const std::int32_t* data, int npts);

// The "absolute_concentration" values.
struct AbsoluteQuantification {
    int calculate = 0;
    double reference_mw = 100.0;
    double reference_weight = 20.0;
    std::int32_t reference_protons = 1;
    double compound_mw = 100.0;
    double sample_weight = 20.0;
    std::int32_t compound_protons = 1;
};
// The amount text for the two deconvolved integrals ("" when the
// calculation is off).
std::string absolute_quantification_text(const AbsoluteQuantification& q, double reference_integral,
                                         double compound_integral);

// Menu handlers: "guided pattern deconvolution (1D)" and "show last pattern
// deconvolution".
void guided_pattern_deconvolution_cb(plat::Window widget, void* window, void* call_data);
void show_decon_quantify_result_cb(plat::Window widget, void* window, void* call_data);
