// The lineshape match: the master region bucketed in five passes of growing
// bucket width and compared with the entry's region at every shift within
// +-0.2 ppm; the highest mean pass score is the entry's intensity score.
#include "vuvod/match_lineshape.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "vuvod/bucket_lib.h"
#include "data/fb_lib.h"
#include "data/io_read.h"
#include "data/noise.h"
#include "data/region.h"
#include "display/multi_window.h"
#include "forms/edit_lib_1.h"
#include "toolkit/ShellManager.h"
#include "toolkit/err_lib.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "vuvod/match_cache.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_list.h"
#include "vuvod/match_run.h"
#include "vuvod/match_side.h"

// The loop in match_lineshape compares the result with 27, the code of the ESC key.
int match_poll_event();

namespace {

// Pass p uses buckets of 2p + 2 entry steps, so the five passes are 2, 4, 6, 8 and 10 points wide.
constexpr int kLineshapePasses = 5;
constexpr float kLineshapeMultiplier = 1000000.0f;
// Factors for spectrum_edge_noise_level. The entry's factor is four times the master's, and the
// levels they yield are the noise limits of the bucketing.
constexpr double kLineshapeMasterNoise = 2.5;
constexpr double kLineshapeEntryNoise = 10.0;

// One 1D spectrum of the lineshape match with its points.
struct LineshapeSide : MatchSpectrumSide {
    std::vector<std::int32_t> points;

    // Cache (slot) filled with the points and the loading for bucketing. 0 or -1.
    int load(int slot) {
        // The cache is filled only when it could be set up. If either call fails, cached is false,
        // prepare still runs, and lineshape_bucket later passes a null cache.
        cached = match_cache_spectra(&h, &cache, &buffer, slot) == 0 &&
                 match_cache_fill(points.data(), static_cast<std::int64_t>(points.size()), &cache) == 0;
        return prepare();
    }
};

// The points of a 1D data set, sized from its header. false when unreadable.
bool lineshape_read_points(SpectrumHeader* h, std::vector<std::int32_t>* points) {
    // Tested before the cast, because a negative size would turn into a huge unsigned one.
    if (h->SI[0] < 1) return false;
    points->assign(static_cast<std::size_t>(h->SI[0]), 0);
    return io_read_1d(h, *points) == 0;
}

// Buckets side s between from and to with bucket width w. 0 or -1.
int lineshape_bucket(LineshapeSide& s, const MatchRun& run, float from, float to, float w, int noise) {
    // setup_bucket fills s.b anew on every call. The exclusions are written into that same s.b, so
    // they have to come after the setup and before bucket_nd.
    SpectrumHeader result{};
    if (setup_bucket(&s.h, &result, from, to, 0, 0, 0, w, 2, 0, noise, 2, kLineshapeMultiplier, 2, ' ', 0, 0, &s.b,
                     nullptr) != 0)
        return -1;
    match_apply_exclusions(&s.h, run, &s.b);
    return bucket_nd(&s.h, {}, &s.b, s.cached ? &s.cache : nullptr);
}

// The master's bucketed output of every pass: its borders and widths are the
// same for every shift of an entry with the same step.
struct LineshapeMasterPasses {
    float width[kLineshapePasses] = {};
    bool valid[kLineshapePasses] = {};
    BucketParams out[kLineshapePasses];
};

// Buckets the master for pass p, or restores the kept result into m.b. Only pass and width are
// compared, not from, to or noise, so one kept object may serve just one master region and one
// noise level.
int lineshape_bucket_master(LineshapeSide& m, const MatchRun& run, float from, float to, float w, int noise,
                            int p, LineshapeMasterPasses* kept) {
    BucketParams& k = kept->out[p];
    // Exact float comparison works here, since entries with equal steps get their widths from the
    // same expression. An entry with another step replaces the kept pass.
    if (kept->valid[p] && kept->width[p] == w) {
        m.b.output = k.output;
        m.b.nBuckets1 = k.nBuckets1;
        m.b.nBuckets2 = k.nBuckets2;
        m.b.dimension = k.dimension;
        return 0;
    }
    // Cleared before the attempt and set again after output and width are stored, so a failed
    // bucketing cannot leave a slot that looks usable.
    kept->valid[p] = false;
    if (lineshape_bucket(m, run, from, to, w, noise) != 0) return -1;
    k.output = m.b.output;
    k.nBuckets1 = m.b.nBuckets1;
    k.nBuckets2 = m.b.nBuckets2;
    k.dimension = m.b.dimension;
    kept->width[p] = w;
    kept->valid[p] = true;
    return 0;
}

// The entry up to the last point the shifted regions can reach (the region
// widened by the shift range and two points) as a spectrum of its own:
// every bucketing then maps only these points. Its first point, ppm scale
// and step stay those of the entry, so the buckets fall on the same points.
int lineshape_window(const LineshapeSide& e, const Region& aligned, int range, LineshapeSide* win) {
    const int n = e.h.SI[0];
    // With last_col 500 and range 200 the window ends at 702, or at 600 if the entry has only 600
    // points. Fewer than two points are refused, and the caller skips the entry.
    const int end = std::clamp(aligned.last_col + range + 2, 0, n);
    if (end < 2) return -1;
    win->h = e.h;
    win->h.SI[0] = end;
    win->points.assign(e.points.begin(), e.points.begin() + end);
    // This is the slot the whole entry was loaded into. From here on the scan and the display use
    // only the header and points of e, not its cache.
    return win->load(1);
}

// mean starts at 0 and is replaced only by a higher value, so region and shift keep their defaults
// when no shift scores above 0.
struct LineshapeBest {
    double mean = 0.0;
    Region region{};
    int shift = 0;
    bool failed = false;
};

// Every shift of the aligned entry region; the highest mean pass score.
LineshapeBest lineshape_scan_shifts(MatchRun* run, LineshapeSide& m, LineshapeSide& e, const Region& master_region,
                                    const Region& aligned, int master_noise, int entry_noise,
                                    LineshapeMasterPasses* kept, LineshapeSide* window) {
    LineshapeBest best;
    LineshapeSide& win = *window;
    // Columns count down from the high end of the axis: with low edge 0, width 10 and step 0.001,
    // column 1000 lies at 9 ppm.
    const float top_m = m.h.width[0] + m.h.low_edge[0], top_e = e.h.width[0] + e.h.low_edge[0];
    const float s_m = m.h.step[0], s_e = e.h.step[0];
    const float from_m = top_m - static_cast<float>(master_region.first_col) * s_m;
    const float to_m = top_m - static_cast<float>(master_region.last_col) * s_m;
    // Truncated to whole points: a step of 0.0003 gives 666, and the loop tries the shifts -666 to
    // 665. With a step of 0 or less the range is 0 and no shift is tried.
    const int range = s_e > 0.0f ? static_cast<int>(0.2f / s_e) : 0;
    for (int d = -range; d < range; ++d) {
        Region r = aligned;
        r.first_col += d;
        r.last_col += d;
        const float from_e = top_e - static_cast<float>(r.first_col) * s_e;
        const float to_e = top_e - static_cast<float>(r.last_col) * s_e;
        double sum = 0.0;
        for (int p = 0; p < kLineshapePasses; ++p) {
            // The width comes from the entry's step for both sides, so master and entry buckets
            // span the same ppm even when their steps differ.
            const float w = static_cast<float>(2 * p + 2) * s_e;
            // One failed pass ends the whole scan. The caller then leaves the entry's scores at 0
            // and prints dashes.
            if (lineshape_bucket_master(m, *run, from_m, to_m, w, master_noise, p, kept) != 0 ||
                lineshape_bucket(win, *run, from_e, to_e, w, entry_noise) != 0) {
                best.failed = true;
                break;
            }
            // The entry is the first argument, so the score runs over the buckets where the entry
            // carries signal and checks them against the master.
            sum += match_pass_score_directed(win.b, m.b, run->zero_if_no_intensity);
        }
        const double mean = sum / kLineshapePasses;
        // Strictly greater, so among equal means the first one found, at the lowest shift, wins.
        if (mean > best.mean) {
            best.mean = mean;
            best.region = r;
            best.shift = d;
        }
        if (best.failed) break;
    }
    return best;
}


}  // namespace

// Loads the master once, then reads, aligns, windows and scans each listed entry in turn. The best
// mean goes into intensity, while lineshape is left at 0.
int match_lineshape(MatchRun* run) {
    if (!run || !run->master || run->master->dim_code != 1 || !run->names || !run->intensity || !run->lineshape)
        return 0;
    run->flags |= kMatchInteractive;
    run->projection_mode = 1;
    run->zero_if_no_intensity = 1;
    auto m = std::make_unique<LineshapeSide>();
    m->h = *run->master;
    if (!lineshape_read_points(&m->h, &m->points)) return 0;
    Region master_region{};
    // The given region counts only when both its first and last column are nonzero; otherwise the
    // full spectrum is taken.
    if (run->master_region && run->master_region->first_col != 0 && run->master_region->last_col != 0)
        master_region = *run->master_region;
    else
        region_full(&m->h, &master_region);
    if (m->load(0) != 0) return 0;
    const int n = match_list_length(*run);
    show_attention("Enter ESC to abort");
    const int master_noise = spectrum_edge_noise_level(&m->h, m->points, kLineshapeMasterNoise);
    const auto start = std::chrono::steady_clock::now();
    morvena_info("Calculating ..");
    // One object for the whole run is enough because the master region and its noise level stay
    // fixed from here on.
    auto kept = std::make_unique<LineshapeMasterPasses>();
    for (int i = 0; i < n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        // Zeroed before anything can fail, so an entry skipped by a continue below does not keep a
        // score from an earlier run.
        run->intensity[k] = 0.0f;
        run->lineshape[k] = 0.0f;
        if (match_poll_event() == 27) break;
        auto e = std::make_unique<LineshapeSide>();
        if (match_read_entry(&e->h, run, i) != 0) {
            file_error("error reading  fb parameters", run->names[k]);
            continue;
        }
        if (e->h.dim_code != m->h.dim_code || !lineshape_read_points(&e->h, &e->points)) continue;
        if (e->load(1) != 0) continue;
        Region aligned = Region{1, 1, 1, e->h.SI[0]};
        if (region_align_2d(&m->h, &e->h, &master_region, &aligned) != 0) {
            // A yes returns 0 at once and leaves count as it was; a no skips just this entry.
            if (ask_yes_no("Recommendation:\nStop, zoom into a smaller spectral\nregion and repeat calculation.\n"
                           "Stop now ?")) {
                run->stop_requested = 1;
                clear_info_line();
                return 0;
            }
            continue;
        }
        const int entry_noise = spectrum_edge_noise_level(&e->h, e->points, kLineshapeEntryNoise);
        // Must match the range computed in lineshape_scan_shifts, or the window would end before
        // the furthest shifted region.
        const int range = e->h.step[0] > 0.0f ? static_cast<int>(0.2f / e->h.step[0]) : 0;
        auto win = std::make_unique<LineshapeSide>();
        if (lineshape_window(*e, aligned, range, win.get()) != 0) continue;
        const LineshapeBest best = lineshape_scan_shifts(run, *m, *e, master_region, aligned, master_noise,
                                                         entry_noise, kept.get(), win.get());
        // Compares the bucket counts left by the last bucketing of each side. A difference of one
        // is tolerated; two or more count as a fit error.
        if (std::abs(m->b.nBuckets1 - win->b.nBuckets1) > 1) ++run->fit_errors;
        if (ui_mode == 1) {
            const std::string name = std::string("modified ") + run->names[k];
            show_shifted_entry(&e->h, &best.region, e->points, best.shift, entry_noise, name.c_str());
        }
        if (best.failed) {
            std::printf("%-65s    -----  -----\n", run->names[k]);
        } else {
            run->intensity[k] = static_cast<float>(best.mean);
            std::printf("%-65s %.2f (%d - %d)\n", run->names[k], best.mean, best.region.first_col,
                        best.region.last_col);
        }
        std::fflush(stdout);
    }
    clear_info_line();
    m->release();
    const double seconds = match_seconds_since(start);
    restore_message_line();
    std::printf("complete turn : %d spectra, time = %6.2g s\n", n, seconds);
    std::fflush(stdout);
    run->count = n;
    return n;
}

void show_shifted_entry(const SpectrumHeader* header, const Region* region, std::span<const std::int32_t> data,
                        int shift, int noise, const char* name) {
    ShellRecord* window = CurrentWindowGet();
    if (!header || !region || !window) return;
    SpectrumHeader h = *header;
    // A region found shift columns further on lies shift steps lower in ppm, so the axis is raised
    // by that amount to bring it over the master: shift 10 at step 0.001 adds 0.01.
    h.low_edge[0] = header->low_edge[0] + static_cast<float>(shift) * header->step[0];
    h.low_edge[1] = h.low_edge[0];
    // The noise cut works on a copy, so the caller's points stay as they are.
    std::vector<std::int32_t> points(data.begin(), data.end());
    for (std::int32_t& v : points)
        if (v < noise) v = 0;
    ViewerState* state = shell_viewer_state(window);
    if (!state) return;
    // Changed only while the object is created and drawn, and put back even when no object came
    // out.
    const int saved_mode = state->input_mode;
    state->input_mode = kInputAddSameKind;
    ViewerObject* o = new_derived_1d_object(window, &h, kInputAddSameKind, points, name);
    if (o) draw_object(window, state->current_index >= 0 ? state->current_index : kAllObjects);
    state->input_mode = saved_mode;
    if (!o) return;
    std::printf("shift = %d points\n", shift);
    std::printf("region = %d - %d\n", region->first_col, region->last_col);
}
