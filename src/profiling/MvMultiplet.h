#pragma once
// Multiplet regions of the quantification engine: the free peaks of the
// spectrum's peak table inside a region, the choice of the compound's lines
// among them (singlet, general multiplet "M", or a multiplet of known line
// count whose spacings and heights must match the knowledge base), their
// line-shape fit or synthesis, and the explained spectrum.
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "data/multiplet_records.h"
#include "data/profiling_records.h"

// The line shape of the last advanced peak-shape preparation (width in Hz,
// Lorentz fraction; both 1.0 before the first), used where lines are
// synthesised instead of fitted.
struct MvLineShape {
    double width = 1.0;
    double fraction = 1.0;
};
MvLineShape& mv_last_reference_lineshape();

// Largest number of candidates whose subsets are scored (the strongest are
// kept); more make the enumeration explode.
inline constexpr int kMvMaxSubsetCandidates = 24;

// What one spectrum's multiplet regions share.
struct MvSpectrumContext {
    const SpectrumHeader* header = nullptr;
    const SpectrumHeader* jres_header = nullptr;
    std::span<const Multiplet> jres;
    std::span<const std::int32_t> data;
    std::span<std::int32_t> explained;
    double scale = 1.0;           // intensity scale 2^NC_proc
    double points_per_hz = 1.0;
    int algorithm = 2;
    const std::atomic<int>* cancel = nullptr;  // polled by the subset enumeration
};

// The next k-subset of 0 .. n - 1 in lexicographic order: 1, or 0 after the
// last one.
int next_combination(int* indices, int k, int n);
// 1 when every distance between consecutive chosen peaks is at least 2 and
// at most max_distance points; always 1 when max_distance is 0.
int mv_check_spacing(std::span<const ProfilingPeak> table, const int* chosen, int count, double max_distance);
// Adds the work array into the explained spectrum at left .. right - 1.
void mv_add_explained(std::span<std::int32_t> explained, std::span<const std::int32_t> work, int left, int right);
// Adds one line per entry, centred at position - left, out to 20 widths.
void mv_synthesize_lines(int left, int right, std::span<std::int32_t> work, std::span<const double> positions,
                         std::span<const double> intensities, double width_points, double fraction);

// One subset search of a known multiplet over candidates in ascending
// position order.
struct MvSubsetQuery {
    std::span<const double> positions;  // points
    std::span<const double> intensities;
    int npeaks = 0;
    int n_coup = 0;
    const double* spacing = nullptr;  // n_coup couplings, Hz
    const double* ratio = nullptr;    // npeaks reciprocal relative intensities
    bool ratios_defined = false;
    double max_distance = 0.0;        // points between neighbours; 0 no limit
    double coupling_tolerance = 0.0;  // points
    double intensity_tolerance = -1.0;  // < 0 no limit
    double points_per_hz = 1.0;
    double floor = 0.0;               // a chosen line must lie above it
    const std::atomic<int>* cancel = nullptr;
};
// The npeaks-subset of lowest score (indices ascending), empty when every
// subset is rejected; *scored (or null) the number of subsets scored.
// Subsets whose spacings fail are cut before they are complete.
std::vector<int> mv_best_subset(const MvSubsetQuery& query, long* scored);

// The raw integral of region r of compound slot c between the points left
// and right; 0.0 when nothing fits, -1.0 when memory is short. Marks the
// chosen peaks when mark is set.
double mv_fit_region(const MvSpectrumContext& x, KbCompoundList* list, int left, int right, int c, int r, int mark,
                     int* method, int* jres_check);
// Every quantified multiplet region in global order, results into the
// peak-shape blocks of the current spectrum.
void mv_quantify_regions(const MvSpectrumContext& x, ProfilingState* state);
