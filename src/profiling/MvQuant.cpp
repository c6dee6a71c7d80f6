// Quantification of one mixture spectrum.
#include "profiling/MvQuant.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "data/korv_par_lib.h"
#include "data/noise.h"
#include "display/window_lib.h"
#include "peaks/Viewer_measure.h"
#include "peaks/peak_region_fit.h"
#include "profiling/MvLineshape.h"
#include "profiling/MvMultiplet.h"
#include "profiling/MvPeaks.h"
#include "profiling/MvState.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"

// Quantifies the compounds of one 1D mixture spectrum and writes the explained part of the signal
// beside the data. mv_quantify_spectrum drives it: the points are read and baseline-corrected, a
// threshold and the shared peak table are derived from them, then multiplet, LINESHAPE and plain
// regions are worked through in that order. Results gather in the state's cells and in the
// explained buffer of the current spectrum, and the statistics turn region integrals into one
// value per compound at the end. The region numbering has to be done beforehand, because its total
// sets the number of items for the line shape workers.
void mv_remove_underground(const ProfilingState* state, SpectrumHeader* header, std::span<std::int32_t> data) {
    if (header->dim_code != 1 || !state->underground_removal) return;
    const double* f = state->underground_filter;
    underground_remove_row(header, data, f[2], f[0], f[1], f[3], f[4]);
}

// Handling 1 returns the user's level for the nucleus, 0 measures noise in a built-in area, 2 in
// the area held by the state; other values give 0. Spectra with the tested flag bit get 0 before
// any parameter file is read.
std::int32_t mv_pick_threshold(const ProfilingState* state, SpectrumHeader* header, std::span<const std::int32_t> data) {
    if (header->file_flags & 0x1000u) return 0;
    std::string nucleus;
    par_read_acqu_info(header->path, 0, &nucleus, nullptr, nullptr, nullptr);
    const bool carbon = nucleus == "13C";
    const float* area = carbon ? state->noise_area_13c : state->noise_area_1h;
    const std::int32_t user = state->user_noise_levels[carbon ? kNoiseCarbon : kNoise1d];
    double factor = area[0], upper = area[1], lower = area[2];
    if (state->noise_handling == 0) {
        // The built-in area is -0.5 to -1.5 ppm with factor 3.5, or -1 to -10 ppm for 13C. It
        // replaces all three values from the state.
        factor = 3.5;
        upper = carbon ? -1.0 : -0.5;
        lower = carbon ? -10.0 : -1.5;
    }
    if (state->noise_handling == 1) return user;
    if (state->noise_handling != 0 && state->noise_handling != 2) return 0;
    if (factor == 0.0) return 0;
    const double low_edge = header->low_edge[0], high_edge = low_edge + header->width[0];
    // The area is cut to the spectrum: with a low edge of -1.0 ppm the default area shrinks to
    // -0.5 to -1.0.
    upper = std::min(high_edge, upper);
    lower = std::max(low_edge, lower);
    return static_cast<std::int32_t>(data_region_noise_ex(header, data, 0.0f, 0.0f, static_cast<float>(upper),
                                                          static_cast<float>(lower), 0, factor, -1, 1));
}

// Gives regions consecutive numbers in three rounds: those with couplings, then those with fixed
// ratios, then the rest. If A has a plain and a coupled region and B one with fixed ratios, A's
// coupled region gets 0, B's 1 and A's plain one 2.
void mv_number_regions(KbCompoundList* list) {
    list->region_count = 0;
    for (int i = 0; i < list->count; ++i)
        if (KbCompound* c = list->compounds[static_cast<std::size_t>(i)].get()) {
            // -1 means not numbered yet. The rounds rely on it to pass over regions that an
            // earlier round has taken.
            std::fill(std::begin(c->global_region), std::end(c->global_region), -1);
            list->region_count += c->region_count;
        }
    int next = 0;
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < list->count; ++i) {
            KbCompound* c = list->compounds[static_cast<std::size_t>(i)].get();
            if (!c) continue;
            for (int r = 0; r < c->region_count && r < kKbMaxRegions; ++r) {
                if (c->global_region[r] != -1) continue;
                if ((round == 0 && c->n_coup[r] > 0) || (round == 1 && c->ratios_fixed[r]) || round == 2)
                    c->global_region[r] = next++;
            }
        }
}

// Both vectors are indexed by spectrum and must keep the same length; a negative spectrum count
// leaves them empty.
void mv_explained_reset(KbCompoundList* list) {
    const auto n = static_cast<std::size_t>(std::max(list->spectrum_count, 0));
    list->explained.assign(n, {});
    list->peak_tables.assign(n, {});
}

void mv_explained_free(KbCompoundList* list) {
    list->explained.clear();
    // clear alone keeps the capacity, so the outer storage is given back by a separate request.
    list->explained.shrink_to_fit();
    list->peak_tables.clear();
    list->peak_tables.shrink_to_fit();
}

// Adds all regions of the block, whether quantified or not, unlike the mean below.
double mv_raw_integral_sum(const QuantBlock* block, int region_count) {
    double sum = 0.0;
    for (int r = 0; r < region_count && r < kKbMaxRegions; ++r) sum += block->region_raw_integral[r];
    return sum;
}

// Corrects the region values in place once, then forms mean and sample standard deviation over the
// quantified regions. Values 2 and 4 give mean 3 and spread 1.41. A spread of -1 means that none
// could be formed.
void mv_region_statistics(int region_count, const std::int32_t* quantify, const double* t1, const double* int_fac,
                          double tr, double* values, double* mean, double* spread, std::int32_t* corrected) {
    *mean = 0.0;
    *spread = 0.0;
    const int n_regions = std::min(region_count, kKbMaxRegions);
    // The flag stops a second call from applying the factors again to values that already contain
    // them.
    if (*corrected == 0) {
        for (int r = 0; r < n_regions; ++r) {
            double f = int_fac[r] != 0.0 ? int_fac[r] : 1.0;
            // Compensates for incomplete relaxation: with tr equal to t1 the divisor is 1 - 1/e =
            // 0.632, so 10 becomes 15.8. A zero t1 or a tr of -1 skips this, while the region's
            // own factor still applies.
            if (t1[r] != 0.0 && tr > 0.0) f /= 1.0 - std::exp(-tr / t1[r]);
            values[r] *= f;
        }
        *corrected = 1;
    }
    int n = 0;
    double sum = 0.0;
    for (int r = 0; r < n_regions; ++r) {
        if (!quantify[r]) continue;
        // One quantified region without a value voids the whole compound: the mean stays 0
        // although other regions may have values.
        if (values[r] == 0.0) {
            *spread = -1.0;
            return;
        }
        ++n;
        sum += values[r];
    }
    if (n == 0) return;
    *mean = sum / n;
    // A single region gives its value as the mean, but n - 1 would be zero in the spread.
    if (n == 1) {
        *spread = -1.0;
        return;
    }
    double ss = 0.0;
    for (int r = 0; r < n_regions; ++r)
        if (quantify[r]) ss += (values[r] - *mean) * (values[r] - *mean);
    *spread = std::sqrt(ss / (n - 1));
}

// Returns -1 when the correction is off or the parameters cannot be read; mv_region_statistics
// takes that as no relaxation correction.
double mv_repetition_time(const SpectrumHeader* header, int t1_correction) {
    if (t1_correction != 1) return -1.0;
    double d[2] = {}, p[1] = {}, dwell = 0.0;
    int td = 0;
    if (par_read_acqu(header->path, 0, d, 2, p, 1, &td, &dwell) != 0) return -1.0;
    // Fixed 0.03 s, delay, pulse converted from microseconds, and acquisition time: 4 s, 10 µs and
    // 50000 points of 0.00005 s give 6.53001 s.
    return 0.03 + d[1] + p[0] * 1e-6 + td * dwell;
}

void mv_compound_statistics(const SpectrumHeader* header, ProfilingState* state, int spectrum) {
    const double tr = mv_repetition_time(header, state->t1_correction);
    KbCompoundList* list = &state->compounds;
    for (int i = 0; i < list->count; ++i) {
        const KbCompound* c = list->compounds[static_cast<std::size_t>(i)].get();
        if (!c) continue;
        QuantBlock* b = mv_quant_block(state, mv_cell(state, spectrum, i));
        if (!b) continue;
        // Taken from the separate raw integrals, so the sum is free of the correction applied in
        // the next step.
        b->raw_integral_sum = mv_raw_integral_sum(b, c->region_count);
        mv_region_statistics(c->region_count, c->quantify, c->t1, c->int_fac, tr, b->region_integral, &b->integral,
                             &b->integral_error, &b->corrected);
    }
}

double mv_max_multiplet_width(const KbCompoundList* list) {
    double widest = 0.0;
    for (int i = 0; i < list->count; ++i) {
        const KbCompound* c = list->compounds[static_cast<std::size_t>(i)].get();
        if (!c) continue;
        for (int r = 0; r < c->region_count && r < kKbMaxRegions; ++r) {
            if (!c->quantify[r]) continue;
            // Each coupling adds its spacing plus one tolerance: two couplings of 7 and 3 with
            // tolerance 0.5 give 11. Without quantified regions the result is 0.
            double w = c->n_coup[r] * c->coupling_tolerance;
            for (int k = 0; k < c->n_coup[r] && k < kKbMaxLines - 1; ++k) w += c->spacing[r][k];
            widest = std::max(widest, w);
        }
    }
    return widest;
}

namespace {

// The reference line shape of the line fits: 1.5 Hz Lorentz, measured at
// the reference signal for the line fits (free when that fails).
void reference_lineshape(ProfilingState* state, SpectrumHeader* header, std::span<const std::int32_t> data) {
    KbCompoundList* list = &state->compounds;
    list->reference_width = 1.5;
    list->reference_fraction = 1.0;
    // Only algorithm 3 measures the shape; the others keep the fixed values set above.
    if (state->algorithm_1d != 3) return;
    const double ref = state->lineshape_ref_signal;
    std::int32_t a = 0, b = 0;
    unit_value_to_point_int(header, 1, static_cast<float>(ref + 0.05), &a);
    unit_value_to_point_int(header, 1, static_cast<float>(ref - 0.05), &b);
    float start = 0.0f;
    unit_value_to_point(header, 1, static_cast<float>(ref), &start);
    Region region{1, 1, std::min(a, b) + 1, std::max(a, b) + 1};
    double fraction = list->reference_fraction, width = list->reference_width;
    if (fit_peak_in_region_1d(header, &region, data.data(), start, &fraction, &width) != 0) {
        // Both values are set together, so a failed fit cannot leave a measured width beside a
        // default fraction.
        list->reference_width = -1.0;
        list->reference_fraction = -1.0;
        return;
    }
    list->reference_width = width;
    list->reference_fraction = fraction;
}

// 1 when a quantified region is coded "LINESHAPE".
bool has_lineshape_regions(const KbCompoundList* list) {
    for (int i = 0; i < list->count; ++i)
        if (const KbCompound* c = list->compounds[static_cast<std::size_t>(i)].get())
            for (int r = 0; r < c->region_count && r < kKbMaxRegions; ++r)
                if (c->quantify[r] && !std::strcmp(c->multip[r], "LINESHAPE")) return true;
    return false;
}

// "<path>.qy" in the data set's byte order; "<path>.qy.fb" removed.
int write_explained(const SpectrumHeader* header, const char* path, std::span<const std::int32_t> explained) {
    const std::string qy = std::string(path) + ".qy";
    const auto bytes = static_cast<std::int64_t>(explained.size() * sizeof(std::int32_t));
    // A short write counts as failure, and the companion file is then left in place.
    if (io_write_data_file(header, qy.c_str(), explained, bytes, 0) != bytes) return -1;
    std::error_code ec;
    std::filesystem::remove(qy + ".fb", ec);
    return 0;
}

}  // namespace

// Returns 0 only when every stage has succeeded. A failure can leave cells and the explained
// buffer partly filled, as nothing is rolled back.
int mv_quantify_spectrum(const SpectrumHeader* jres_header, const char* path, ProfilingState* state,
                         std::span<const Multiplet> jres, const std::atomic<int>* cancel) {
    KbCompoundList* list = &state->compounds;
    const int s = list->current_spectrum;
    if (!path || s < 0 || s >= list->spectrum_count) return -1;
    // Makes room when the vectors were not set up for this run; existing entries of other spectra
    // are kept.
    if (static_cast<int>(list->explained.size()) < list->spectrum_count) {
        list->explained.resize(static_cast<std::size_t>(list->spectrum_count));
        list->peak_tables.resize(static_cast<std::size_t>(list->spectrum_count));
    }
    auto header = std::make_unique<SpectrumHeader>();
    if (fb_read(header.get(), path) != 0 || header->dim_code != 1 || header->SI[0] < 4) return -1;
    int nc = 0;
    // nc is a power-of-two exponent for the intensities: -2 gives a scale of 0.25. If it cannot be
    // read, the points are used unscaled.
    const double scale = par_read_nc_proc(header.get(), &nc) == 0 ? std::ldexp(1.0, nc) : 1.0;
    const double hz = header->hz_per_point[0];
    const double points_per_hz = hz != 0.0 ? 1.0 / hz : 1.0;
    // The points are read into a buffer kept per thread (see above).
    thread_local std::vector<std::int32_t> data;
    try {
        data.assign(static_cast<std::size_t>(header->SI[0]), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (io_read_1d(header.get(), data) != 0) return -1;
    // Has to precede threshold and peak table, since both are derived from the corrected points.
    mv_remove_underground(state, header.get(), data);
    const std::int32_t threshold = mv_pick_threshold(state, header.get(), data);
    double height_to_area = 1.0;
    std::string message;
    if (mv_peak_table(list, header.get(), data, threshold, state->algorithm_1d, state->lineshape_ref_signal,
                      &height_to_area, &message) != 0) {
        if (!message.empty()) msg_info(message.c_str());
        return -1;
    }
    reference_lineshape(state, header.get(), data);
    auto& explained = list->explained[static_cast<std::size_t>(s)];
    try {
        // Starts at zero with one entry per data point. The contexts below hold views of this
        // buffer, so it must not be resized until they are done.
        explained.assign(data.size(), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    MvSpectrumContext x;
    x.header = header.get();
    x.jres_header = jres_header;
    x.jres = jres;
    x.data = data;
    x.explained = explained;
    x.scale = scale;
    x.points_per_hz = points_per_hz;
    x.algorithm = state->algorithm_1d;
    x.cancel = cancel;
    mv_quantify_regions(x, state);
    if (has_lineshape_regions(list)) {
        // One LINESHAPE region per item, on the worker threads.
        MvLineshapeContext lx;
        lx.header = header.get();
        lx.state = state;
        lx.explained = explained;
        lx.scale = scale;
        lx.height_to_area = height_to_area;
        int failed = 0;
        // The items run over the global region numbers, so list->region_count must match the
        // numbering. The call's own result and the workers' failure flag are both checked.
        if (AppParallelItems(&mv_lineshape_worker, &lx, 0, list->region_count, nullptr, &failed) != 0 || failed != 0)
            return -1;
    }
    if (mv_quantify_plain_regions(header.get(), data, state, explained, scale, height_to_area) != 0) return -1;
    if (write_explained(header.get(), path, explained) != 0) return -1;
    // Comes last because it condenses the region integrals of this spectrum's cells, and is not
    // reached if the explained signal could not be written.
    mv_compound_statistics(header.get(), state, s);
    return 0;
}
