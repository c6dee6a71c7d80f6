// Plain and line-shape regions of the quantification engine.
#include "profiling/MvLineshape.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>

#include "data/fb_lib.h"
#include "data/io_read.h"
#include "display/multi_window.h"
#include "numerics/maxent/MaxEntInterface.h"
#include "patterns/pattern.h"
#include "patterns/pattern_define.h"
#include "profiling/MvMultiplet.h"
#include "vuvod/vuvod_lib.h"

#include "display/window_lib.h"
#include "profiling/MvState.h"
#include "patterns/profile_analysis.h"

// Quantifies regions either by summing an integration window or by deconvolving the mixture with
// the compound's own reference signal. Both routes walk global region numbers, resolve each to a
// compound slot and region through a search in which the first match wins, convert its bounds to
// points and store the value in the current spectrum's shape block. Both also add the signal they
// account for to the explained spectrum. The deconvolution route first cuts the signal out of a
// reference spectrum, then hands it to the maximum-entropy step as line shape and keeps the
// largest line inside the region.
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
    // The ppm scale and the point index may run in opposite directions, so the converted bounds
    // are put in order here.
    if (a > b) std::swap(a, b);
    const std::int32_t si = header->SI[0];
    // With SI 1024, point -5 becomes 0 and point 1030 becomes 1021, while 1023 is still inside and
    // stays.
    const auto clamp = [si](std::int32_t p) { return p < 0 ? 0 : (p >= si ? si - 3 : p); };
    *left = clamp(a);
    *right = clamp(b);
}

// The block depends on current_spectrum, so that must be set to the spectrum being quantified
// before any value is stored.
QuantBlock* mv_shape_block(ProfilingState* state, int c) {
    return &mv_cell(state, state->compounds.current_spectrum, c)->blocks[kQuantShape];
}

// A raw value of 600 with scale 2 and 3 protons is stored as 600 and 400. The proton test also
// prevents a division by zero.
void mv_store_region_value(QuantBlock* block, const KbCompound* compound, int region, double raw, double scale) {
    block->region_raw_integral[region] = raw;
    const int protons = compound->protons[region];
    block->region_integral[region] = protons > 0 ? raw * scale / protons : 0.0;
}

namespace {

// The region of global number g with QUANTIFY set and multiplet code code;
// null otherwise.
const KbCompound* lineshape_region_of(const KbCompoundList* list, int g, const char* code, int* ci, int* ri) {
    // The indices are written as soon as the number is found, even if the quantify or code test
    // then fails, so callers must check the returned pointer before using them.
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
    // The shorter of the two spectra limits the loop below, so neither span is indexed past its
    // end.
    const int n = static_cast<int>(std::min(data.size(), explained.size()));
    for (int g = 0; g < list->region_count; ++g) {
        int ci = 0, ri = 0;
        const KbCompound* c = lineshape_region_of(list, g, "R", &ci, &ri);
        if (!c) continue;
        int left = 0, right = 0;
        mv_region_points(header, c, ri, &left, &right);
        const double sum = profile_region_sum(data, left, right);
        // The window is half-open: the point at right is left out. The data are added unscaled,
        // since the whole window counts as explained.
        for (int k = std::max(left, 0); k < right && k < n; ++k)
            explained[static_cast<std::size_t>(k)] += data[static_cast<std::size_t>(k)];
        mv_store_region_value(mv_shape_block(state, ci), c, ri, sum * height_to_area, scale);
    }
    return 0;
}

int mv_reference_lineshape(const ProfilingState* state, const KbCompound* compound, int region,
                           std::vector<double>* points) {
    // The compound's 1D reference spectrum in the first enabled base that has one.
    const VuvodSelection& bases = state->sbase_list;
    char path[kVuvodPathSize] = "";
    bool found = false;
    // The search stops at the first enabled base that yields a path; bases that are not selected
    // are never queried.
    for (int i = 0; i < std::min(bases.vuvodCount, kVuvodSlots) && !found; ++i)
        found = bases.selected[i] && vuvod_reference_path(bases.slots[i].path, compound->vuvod_compound_name,
                                                          state->exp_types[kExpType1d], 1, path) == 0;
    if (!found) return -1;
    auto header = std::make_unique<SpectrumHeader>();
    if (fb_read(header.get(), path) != 0 || header->SI[0] < 1) return -1;
    // Its signal areas: runs of points at or above 0.005 of its largest point.
    Pattern templ{};
    templ.origin = 1;
    templ.dim = 2;
    char* paths[] = {path};
    PatternPtr areas(pattern_from_lineshapes(&templ, paths, 1, 0.005, 0.0f, 1));
    if (!areas) return -1;
    // The first area that overlaps the region gives the points.
    const double left = compound->region_x1[region], right = compound->region_x2[region];
    int start = 0, end = 0;
    bool overlaps = false;
    for (int k = 0; k < areas->count && !overlaps; ++k) {
        const PatternItem& a = areas->items[static_cast<std::size_t>(k)];
        // With region_x1 as the larger ppm value this is an overlap test, not containment: region
        // 3.30 to 3.20 accepts an area from 3.25 to 3.40, since 3.25 <= 3.30 and 3.40 >= 3.20.
        if (!(a.w2_low <= left && a.w2_high >= right)) continue;
        std::int32_t high = 0, low = 0;
        unit_value_to_point_int(header.get(), 1, a.w2_high, &high);
        unit_value_to_point_int(header.get(), 1, a.w2_low, &low);
        // The high ppm edge gives the lower index. Edge points 101 and 141 become start 100 and
        // end 140, which is 40 points with the end excluded.
        start = std::max(high - 1, 0);
        end = std::min(low - 1, header->SI[0]);
        overlaps = true;
    }
    // Fewer than 4 points are refused as a line shape, just like a missing area.
    if (!overlaps || end - start < 4) return -1;
    std::vector<std::int32_t> data;
    // Running out of memory is reported as -1 like an unreadable reference. The output is filled
    // only after the read has succeeded.
    try {
        data.assign(static_cast<std::size_t>(header->SI[0]), 0);
        if (io_read_1d(header.get(), data) != 0) return -1;
        points->assign(data.begin() + start, data.begin() + end);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

void mv_lineshape_maxent_params(MaxEntParams* params, double fraction, const double* const* samples,
                                const std::int32_t* counts) {
    *params = MaxEntParams{};
    params->noise_level = 0.0;
    params->background = 0.1;
    params->aim = 1.0;
    params->rate = 1.0;
    params->utol = 0.03;
    params->negative_peaks = 0;
    params->max_iterations = 999;
    params->n_samples = 10;
    params->message_level = 10;
    params->line_shape = 2;
    params->lorentz_fraction = fraction;
    // Only the pointers are stored, so the sample and count arrays must outlive every use of
    // params.
    params->shape_samples = samples;
    params->shape_counts = counts;
}

namespace {

// Adds scale x the point-spread function centred at point centre into the
// explained spectrum; points outside it are left out.
void add_psf(std::span<std::int32_t> explained, std::span<const double> psf, int centre, double scale) {
    // One lock shared by all calls: workers handling different regions add to the same spectrum,
    // and their signals can overlap, so unguarded additions could be lost.
    static std::mutex lock;
    const std::scoped_lock hold(lock);
    const auto n = static_cast<std::int64_t>(explained.size());
    // Puts sample size / 2 on the centre: 5 samples around point 100 cover 98 to 102. The 64-bit
    // arithmetic keeps the position from overflowing near the ends of the int range.
    const std::int64_t first = static_cast<std::int64_t>(centre) - static_cast<std::int64_t>(psf.size() / 2);
    for (std::size_t k = 0; k < psf.size(); ++k) {
        const std::int64_t at = first + static_cast<std::int64_t>(k);
        if (at < 0 || at >= n) continue;
        // Each product is cut towards zero before it is added, so 2.9 contributes 2.
        explained[static_cast<std::size_t>(at)] += static_cast<std::int32_t>(scale * psf[k]);
    }
}

// One LINESHAPE region: the mixture around it deconvolved with the
// reference's signal as line shape. 0 or -1.
int quantify_lineshape_region(const SpectrumHeader* header, ProfilingState* state, std::span<std::int32_t> explained,
                              double scale, double height_to_area, int ci, int ri) {
    const KbCompound* c = state->compounds.compounds[static_cast<std::size_t>(ci)].get();
    int left = 0, right = 0;
    mv_region_points(header, c, ri, &left, &right);
    std::vector<double> psf;
    // Without a reference signal there is nothing to deconvolve with, so the region fails before
    // anything is stored.
    if (mv_reference_lineshape(state, c, ri, &psf) != 0) return -1;
    // Points left - 64 .. right + 64 (1-based columns), clamped to the data.
    Region region{1, 1, left - 64 + 1, right + 64 + 1};
    region_clamp(header, &region);
    const MvLineShape& shape = mv_last_reference_lineshape();
    MaxEntParams params;
    // These arrays and psf must stay in scope until the deconvolution returns, because params only
    // points to them.
    const double* samples[] = {psf.data()};
    const std::int32_t counts[] = {static_cast<std::int32_t>(psf.size())};
    mv_lineshape_maxent_params(&params, shape.fraction, samples, counts);
    const float widths[2] = {static_cast<float>(shape.width), static_cast<float>(shape.width)};
    // The deconvolution takes a modifiable header, so it gets a private copy and the caller's
    // stays unchanged.
    SpectrumHeader own = *header;
    std::vector<PeakRecord> lines;
    int count = 0;
    if (maxent_deconvolve(&own, &region, widths, static_cast<float>(shape.fraction), 0, 1, 0.0, 0, &params, {}, {},
                          &lines, &count, nullptr) != 0)
        return -1;
    // The line of the largest area inside the region (0-based positions).
    const PeakRecord* best = nullptr;
    double value = 0.0;
    for (int k = 0; k < count && k < static_cast<int>(lines.size()); ++k) {
        const PeakRecord& l = lines[static_cast<std::size_t>(k)];
        const double at = l.w2 - 1.0;
        // The comparison starts from 0, so only a positive area can win, and of two equal areas
        // the first is kept.
        if (at >= left && at <= right && l.volume > value) {
            value = l.volume;
            best = &l;
        }
    }
    // The line in the explained spectrum: the reference signal scaled by the
    // line's area over the signal's area.
    const double psf_area = std::accumulate(psf.begin(), psf.end(), 0.0);
    // A signal summing to 2000 and a line of area 500 give a factor of 0.25. With no line found
    // nothing is added, yet the region is still stored with value 0.
    if (best && psf_area > 0.0) add_psf(explained, psf, static_cast<int>(best->w2 - 1.0), best->volume / psf_area);
    QuantBlock* block = mv_shape_block(state, ci);
    block->region_method[ri] = 2;
    mv_store_region_value(block, c, ri, value * height_to_area, scale);
    return 0;
}

}  // namespace

int mv_quantify_lineshape_regions(const SpectrumHeader* header, ProfilingState* state,
                                  std::span<std::int32_t> explained, double scale, double height_to_area, int first,
                                  int last) {
    for (int g = first; g < last; ++g) {
        int ci = 0, ri = 0;
        if (!lineshape_region_of(&state->compounds, g, "LINESHAPE", &ci, &ri)) continue;
        // The first failing region ends the run; values and explained points of regions handled
        // before it remain.
        if (quantify_lineshape_region(header, state, explained, scale, height_to_area, ci, ri) != 0) return -1;
    }
    return 0;
}

// Each call handles its own half-open range of region numbers, but all calls with one context
// write to the same explained buffer, which is why add_psf locks.
int mv_lineshape_worker(void* context, int first, int last) {
    auto* x = static_cast<MvLineshapeContext*>(context);
    return mv_quantify_lineshape_regions(x->header, x->state, x->explained, x->scale, x->height_to_area, first, last);
}
