// The bucket match: the master and every listed spectrum cut into the same
// grid of buckets in ten passes of growing bucket size, compared bucket by
// bucket, and the weighted mean over the passes kept as the entry's score.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include <unistd.h>

#include "vuvod/bucket_lib.h"
#include "data/fb_lib.h"
#include "data/io_read.h"
#include "data/noise.h"
#include "display/display_types.h"
#include "display/multi_window.h"
#include "toolkit/WReport.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/w_gr_lib.h"
#include "vuvod/match_cache.h"
#include "vuvod/match_graphics.h"
#include "vuvod/match_lc_strip.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_run.h"
#include "vuvod/match_lineshape.h"
#include "vuvod/match_pattern.h"
#include "vuvod/match_side.h"
#include "vuvod/match_topo.h"
#include "vuvod/mixture_match.h"

int match_poll_event();

namespace {

constexpr float kBucketMultiplier = 1000000.0f;

// One spectrum of the match with its region.
struct MatchSide : MatchSpectrumSide {
    Region region{};
    std::vector<std::int32_t> own;  // 1D points when there is no cache

    // The 1D points read into the cache (or own).
    std::span<const std::int32_t> points() const {
        const std::size_t n = static_cast<std::size_t>(std::max(h.SI[0], 0));
        if (cached && cache.filled && cache.buffer.size() >= n) return cache.buffer.first(n);
        return own;
    }
};

Region whole_region(const SpectrumHeader& h) {
    if (h.dim_code == 2) return Region{1, h.SI[0], 1, h.SI[1]};
    return Region{1, 1, 1, h.SI[0]};
}

// Cache (when it can be had) and the loading for bucketing; 1D points are
// read into the cache at once. 0, or -1.
int load_side(MatchSide& s, int slot) {
    s.take_cache(slot);
    if (s.prepare() != 0) return -1;
    if (s.h.dim_code != 1) return 0;
    const std::size_t n = static_cast<std::size_t>(std::max(s.h.SI[0], 0));
    if (s.cached && s.cache.buffer.size() >= n) {
        if (io_read_1d(&s.h, s.cache.buffer.first(n)) != 0) return -1;
        s.cache.filled = 1;
        s.cache.points_changed();
        return 0;
    }
    s.cached = false;
    s.own.assign(n, 0);
    return io_read_1d(&s.h, s.own);
}

// Borders of one pass: the first-axis (from1, to1) and second-axis or 1D
// (from2, to2) ends in ppm and the two bucket sizes.
struct PassGrid {
    float from1 = 0, to1 = 0, from2 = 0, to2 = 0, height = 0, width = 0;
};

int bucket_side(MatchSide& s, const MatchRun& run, const PassGrid& g, int noise, int integration) {
    SpectrumHeader result{};
    int rc;
    if (s.h.dim_code == 2)
        rc = setup_bucket(&s.h, &result, g.from2, g.to2, g.from1, g.to1, g.height, g.width, integration, 0, noise, 2,
                          kBucketMultiplier, 2, ' ', 0, 0, &s.b, nullptr);
    else
        rc = setup_bucket(&s.h, &result, g.from2, g.to2, 0, 0, 0, g.width, integration, 0, noise, 2,
                          kBucketMultiplier, 2, ' ', 0, 0, &s.b, nullptr);
    if (rc != 0) return -1;
    match_apply_exclusions(&s.h, run, &s.b);
    return bucket_nd(&s.h, {}, &s.b, s.c());
}

double pass_score(const BucketParams& entry, const BucketParams& master, int projection_mode, int zero_flag) {
    switch (projection_mode) {
        case 1: return match_pass_score_directed(entry, master, zero_flag);
        case 2: return match_pass_score_directed(master, entry, zero_flag);
        default: return match_pass_score(entry, master);
    }
}

// The other methods of the run by its code; null pointer: none of them.
int dispatch_method(MatchRun* run, bool* handled) {
    struct Slot {
        int code;
        int (*fn)(MatchRun* run);
    };
    static constexpr Slot kSlots[] = {
        {kMatchLcStrip, lc_strip_match}, {kMatchTopological, topological_match}, {kMatchPattern, match_pattern},
        {kMatchSubSpectra, match_mixture}, {kMatchLineshape, match_lineshape},
    };
    *handled = true;
    for (const Slot& s : kSlots)
        if (run->method == s.code) return s.fn(run);
    if (run->method == kMatchConstant) {
        const int n = std::clamp(run->count, 0, kMatchEntries);
        for (int i = 0; i < n; ++i) {
            if (run->intensity) run->intensity[static_cast<std::size_t>(i)] = 0.75f;
            if (run->lineshape) run->lineshape[static_cast<std::size_t>(i)] = 0.75f;
        }
        return run->count;
    }
    *handled = false;
    return 0;
}

// The bucket grid of pass p between master and entry.
PassGrid pass_grid(const MatchRun& run, const MatchSide& master, const MatchSide& entry, int p) {
    PassGrid g;
    const SpectrumHeader& e = entry.h;
    const SpectrumHeader& m = master.h;
    if (e.dim_code == 1) {
        const float top = e.width[0] + e.low_edge[0];
        g.from2 = top - static_cast<float>(entry.region.first_col) * e.step[0];
        g.to2 = top - static_cast<float>(entry.region.last_col) * e.step[0];
        const float base = m.SF[0] != 0.0f ? 10.0f / m.SF[0] : e.step[0];
        g.width = base + 2.0f * e.step[0] * static_cast<float>(p);
        return g;
    }
    g.from2 = e.width[1] + e.low_edge[1];
    g.to2 = e.low_edge[1];
    g.from1 = e.width[0] + e.low_edge[0];
    g.to1 = e.low_edge[0];
    const float bm = m.SF[1] != 0.0f ? 10.0f / m.SF[1] : 0.0f, be = e.SF[1] != 0.0f ? 10.0f / e.SF[1] : 0.0f;
    const float base = std::max(bm, be);
    const float cap1 = e.width[0] / 10.0f, cap2 = e.width[1] / 10.0f;
    g.width = base + 2.0f * e.step[1] * static_cast<float>(p);
    if (run.method == kMatchJres) {
        g.height = m.width[0] - m.low_edge[0];
        return g;
    }
    g.height = std::min(static_cast<float>(2 * p + 3) * std::max(m.step[0], e.step[0]), cap1);
    g.width = std::min(g.width, cap2);
    return g;
}

// Entry i of the list: read, checked, loaded and aligned. false: skipped.
bool open_entry(MatchRun* run, int i, MatchSide& master, MatchSide& entry, bool quiet) {
    if (match_read_entry(&entry.h, run, i) != 0) {
        file_error("error reading fb parameters", run->names[static_cast<std::size_t>(i)]);
        return false;
    }
    if (entry.h.SI[0] > kMatchMaxPoints) {
        if (!quiet) msg_info("Developer: \ninternal buffer too small in run_bucket_match");
        return false;
    }
    if (entry.h.dim_code != master.h.dim_code) return false;
    if (load_side(entry, 1) != 0) return false;
    entry.region = whole_region(entry.h);
    if (window_align_region(&master.h, &entry.h, &master.region, &entry.region, nullptr, nullptr, 0) != 1)
        return false;
    if (entry.h.dim_code == 1) {
        Region r{};
        if (match_trace_entry(&entry.h, entry.points(), &r, 0) != 0) return false;
    }
    return true;
}

struct PassSums {
    double intensity = 0.0, lineshape = 0.0;
};

// What a drawn (not quiet) bucket match shows in the run's rectangle: the
// framed areas, the master in the left area, each entry with its path in the
// right one, the result text of each entry; the picture of each entry is
// kept in an off-screen pixmap before its passes are drawn.
class EngineDrawing {
public:
    // Frames the areas and draws a 1D master; false without a rectangle.
    bool begin(const MatchRun& run, const MatchSide& master) {
        on_ = match_layout_framed(run, &layout_);
        if (on_ && master.h.dim_code == 1) {
            const GrRect left = area(layout_.left);
            match_draw_entry(&master.h, master.points(), &master.region, &left, nullptr);
        }
        return on_;
    }
    bool on() const { return on_; }
    // The entry over the master's region (a 2D master is drawn again over
    // its aligned region), then the picture saved.
    void entry(const MatchRun& run, const MatchSide& master, int master_fd, const MatchSide& e) {
        const GrRect left = area(layout_.left), right = area(layout_.right), title = area(layout_.title);
        if (e.h.dim_code == 1) {
            match_draw_entry(&e.h, e.points(), &e.region, &right, &title);
        } else {
            match_draw_region_2d(&master.h, master_fd, &master.region, &left, master.h.path);
            SpectrumHeader h = e.h;
            const int fd = io_open_2d_data(&h);
            match_draw_region_2d(&e.h, fd, &e.region, &right, e.h.path);
            if (fd >= 0) ::close(fd);
        }
        save_picture(*run.draw_rect);
    }
    // "match: mean (intensity/lineshape)" on the result line.
    void result(const MatchRun& run, const PassSums& sums) const {
        char text[64];
        if (run.lineshape_mode)
            std::snprintf(text, sizeof text, "match: %4.2f (%4.2f/%4.2f)", (sums.intensity + sums.lineshape) / 2.0,
                          sums.intensity, sums.lineshape);
        else
            std::snprintf(text, sizeof text, "match: %4.2f (%4.2f/ --- )", sums.intensity, sums.intensity);
        match_draw_result_text(run, text);
    }

private:
    static GrRect area(const int a[4]) { return GrRect{a[0], a[1], a[2], a[3]}; }
    // The picture goes into the engine's one pixmap slot, kept from run to
    // run while it holds a picture of the same rectangle.
    static void save_picture(const GrRect& rect) {
        static int slot = -1;
        int reuse = -1;
        if (slot >= 0 && gr_pixmap_used(slot)) {
            GrRect held{};
            gr_pixmap_rect(slot, &held);
            if (held.x == rect.x && held.y == rect.y && held.w == rect.w && held.h == rect.h) reuse = slot;
        }
        const int got = gr_store_area(&rect, reuse);
        if (got >= 0) slot = got;
    }
    bool on_ = false;
    MatchDrawLayout layout_;
};

bool same_pass_grid(const PassGrid& a, const PassGrid& b) {
    return a.from1 == b.from1 && a.to1 == b.to1 && a.from2 == b.from2 && a.to2 == b.to2 && a.height == b.height &&
           a.width == b.width;
}

// The master's bucketed output of each pass, kept while the next entry has
// the same grid (entries of one layout all have).
struct MasterPasses {
    bool valid[kMatchPasses] = {};
    PassGrid grid[kMatchPasses];
    BucketParams out[kMatchPasses];
};

// The grid and the values of a bucketed output.
void copy_output(const BucketParams& from, BucketParams* to) {
    to->output = from.output;
    to->nBuckets1 = from.nBuckets1;
    to->nBuckets2 = from.nBuckets2;
    to->dimension = from.dimension;
    std::copy_n(from.from, 4, to->from);
    std::copy_n(from.to, 4, to->to);
    to->height = from.height;
    to->width = from.width;
}

// The master bucketed on grid g of pass p (from the kept output when the
// grid is the same). 0 or -1.
int bucket_master(MatchSide& master, const MatchRun& run, const PassGrid& g, int p, int noise, MasterPasses* kept) {
    if (kept->valid[p] && same_pass_grid(kept->grid[p], g)) {
        copy_output(kept->out[p], &master.b);
        return 0;
    }
    kept->valid[p] = false;
    if (bucket_side(master, run, g, noise, 2) != 0) return -1;
    copy_output(master.b, &kept->out[p]);
    kept->grid[p] = g;
    kept->valid[p] = true;
    return 0;
}

// The passes of one entry. false when a bucketing failed.
bool run_passes(MatchRun* run, MatchSide& master, MatchSide& entry, bool quiet, MasterPasses* kept,
                PassSums* sums) {
    float weights[kMatchPasses];
    float weight_sum = 0.0f;
    match_pass_weights(weights, kMatchPasses, &weight_sum);
    const int master_noise = run->noise_mode == 0 ? 0 : run->noise_level;
    int entry_noise = 0;
    const double factor = run->noise_factor != 0.0f ? run->noise_factor : 3.0;
    if (run->ref_noise_mode == 1)
        entry_noise = entry.h.dim_code == 2 ? match_noise_level_2d(&entry.h, &entry.b, entry.c(), factor)
                                            : spectrum_edge_noise_level(&entry.h, entry.points(), factor);
    for (int p = 0; p < kMatchPasses; ++p) {
        const PassGrid g = pass_grid(*run, master, entry, p);
        if (bucket_master(master, *run, g, p, master_noise, kept) != 0 ||
            bucket_side(entry, *run, g, entry_noise, 2) != 0)
            return false;
        if (!quiet && entry.h.dim_code == 1) match_draw_pass_buckets(*run, master.b, entry.b);
        const double s = pass_score(entry.b, master.b, run->projection_mode, run->zero_if_no_intensity);
        sums->intensity += weights[p] * s;
        if (!quiet) match_plot_pass_score(*run, p, s, 0);
        if (run->lineshape_mode) {
            const double l = match_lineshape_score(&entry.h, &master.h, entry.b, master.b, entry.c(), master.c(),
                                                   run->projection_mode);
            sums->lineshape += weights[p] * l;
            if (!quiet) match_plot_pass_score(*run, p, l, 1);
        }
    }
    sums->intensity /= weight_sum;
    sums->lineshape /= weight_sum;
    return true;
}

// The master loaded for the run; false ends the run with 0.
bool open_master(MatchRun* run, MatchSide& master, int* fd, bool quiet) {
    master.h = *run->master;
    if (master.h.SI[0] > kMatchMaxPoints) {
        if (!quiet) msg_info("Developer: internal buffer too small in run_bucket_match");
        return false;
    }
    master.region = run->master_region ? *run->master_region : whole_region(master.h);
    if (master.h.dim_code == 2 && match_open_2d_master(&master.h, fd) != 0) return false;
    return load_side(master, 0) == 0;
}

int list_count(const MatchRun& run) {
    int n = 0;
    if (!run.names) return 0;
    while (n < kMatchMaxNames && static_cast<std::size_t>(n) < run.names.size() &&
           run.names[static_cast<std::size_t>(n)])
        ++n;
    return n;
}

// --- the entries of a quiet 1D run on the worker threads -----------------------------

// What one entry gave; the console lines and messages follow in list order
// once all entries are done.
struct EntryOutcome {
    enum Kind { kNotVisited, kSkipped, kUnreadable, kFailed, kScored } kind = kNotVisited;
    PassSums sums;
};

// A worker's own copy of the master (its points, bucketing state and kept
// pass outputs), taken from a pool so that each thread holds one at a time.
struct WorkerMaster {
    MatchSide side;
    MasterPasses kept;
};

struct ParallelEntries {
    MatchRun* run = nullptr;
    const MatchSide* master = nullptr;
    std::vector<EntryOutcome> outcomes;
    std::mutex mutex;
    std::vector<std::unique_ptr<WorkerMaster>> pool;

    // A master copy for this thread; null without memory.
    std::unique_ptr<WorkerMaster> take() {
        {
            std::lock_guard lock(mutex);
            if (!pool.empty()) {
                std::unique_ptr<WorkerMaster> m = std::move(pool.back());
                pool.pop_back();
                return m;
            }
        }
        auto m = std::make_unique<WorkerMaster>();
        m->side.h = master->h;
        m->side.region = master->region;
        const std::span<const std::int32_t> points = master->points();
        m->side.take_cache(0);
        if (m->side.cached) {
            if (match_cache_fill(points.data(), static_cast<std::int64_t>(points.size()), &m->side.cache) != 0)
                return nullptr;
        } else {
            m->side.own.assign(points.begin(), points.end());
        }
        return m;
    }
    void give_back(std::unique_ptr<WorkerMaster> m) {
        std::lock_guard lock(mutex);
        pool.push_back(std::move(m));
    }
};

// A read 1D entry of a quiet run checked, loaded and aligned as open_entry
// does it (nothing is drawn). false: skipped.
bool load_quiet_entry(const MatchSide& master, MatchSide& entry) {
    if (entry.h.SI[0] > kMatchMaxPoints || entry.h.dim_code != master.h.dim_code) return false;
    if (load_side(entry, 1) != 0) return false;
    entry.region = whole_region(entry.h);
    if (window_align_region(&master.h, &entry.h, &master.region, &entry.region, nullptr, nullptr, 0) != 1)
        return false;
    Region r{};
    return match_trace_entry(&entry.h, entry.points(), &r, 0) == 0;
}

// Entry i: read, bucketed in all passes against the thread's master copy
// and scored. Messages wait for the calling thread.
void match_one_entry(ParallelEntries& job, WorkerMaster& m, int i) {
    EntryOutcome& out = job.outcomes[static_cast<std::size_t>(i)];
    auto entry = std::make_unique<MatchSide>();
    if (match_read_entry(&entry->h, job.run, i) != 0) {
        out.kind = EntryOutcome::kUnreadable;
        return;
    }
    if (!load_quiet_entry(m.side, *entry)) {
        out.kind = EntryOutcome::kSkipped;
        return;
    }
    out.kind = run_passes(job.run, m.side, *entry, true, &m.kept, &out.sums) ? EntryOutcome::kScored
                                                                              : EntryOutcome::kFailed;
}

int match_entry_items(void* argument, int first, int end) {
    auto& job = *static_cast<ParallelEntries*>(argument);
    std::unique_ptr<WorkerMaster> m = job.take();
    if (!m) return 1;
    for (int i = first; i < end; ++i) match_one_entry(job, *m, i);
    job.give_back(std::move(m));
    return 0;
}

// A quiet run over a 1D master goes over its entries on the worker threads
// (an interactive run reads ESC between entries, one selected entry is a
// single item).
bool entries_in_parallel(const MatchRun& run, const MatchSide& master, int n) {
    return (run.flags & kMatchQuiet) && !(run.flags & (kMatchInteractive | kMatchSelectedOnly)) &&
           master.h.dim_code == 1 && n > 1 && AppThreadCount() > 1;
}

// The entries 0 .. n-1 with the results, console lines and messages of the
// serial loop, in list order.
void match_entries_parallel(MatchRun* run, const MatchSide& master, int n) {
    ParallelEntries job;
    job.run = run;
    job.master = &master;
    job.outcomes.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        run->intensity[static_cast<std::size_t>(i)] = 0.0f;
        run->lineshape[static_cast<std::size_t>(i)] = 0.0f;
    }
    int failed = 0;
    const char* progress = (run->flags & kMatchProgress) ? "matching...." : nullptr;
    AppParallelItems(&match_entry_items, &job, 0, n, progress, &failed);
    // Entries a thread could not take (no thread, no memory) on this one.
    for (int i = 0; i < n; ++i)
        if (job.outcomes[static_cast<std::size_t>(i)].kind == EntryOutcome::kNotVisited) match_entry_items(&job, i, i + 1);
    for (int i = 0; i < n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        const EntryOutcome& o = job.outcomes[k];
        if (o.kind == EntryOutcome::kUnreadable) file_error("error reading fb parameters", run->names[k]);
        if (o.kind == EntryOutcome::kFailed) std::printf("%-65s    -----  -----\n", run->names[k]);
        if (o.kind != EntryOutcome::kScored) continue;
        run->intensity[k] = static_cast<float>(o.sums.intensity);
        run->lineshape[k] = static_cast<float>(o.sums.lineshape);
        std::printf("%-65s   %5.3f  %5.3f\n", run->names[k], o.sums.intensity, o.sums.lineshape);
    }
    std::fflush(stdout);
}

int bucket_match(MatchRun* run) {
    if (!run->master || !run->names || !run->intensity || !run->lineshape) return 0;
    const bool quiet = (run->flags & kMatchQuiet) != 0;
    auto master = std::make_unique<MatchSide>();
    int fd = -1;
    struct FdClose {
        int* fd;
        ~FdClose() {
            if (*fd >= 0) ::close(*fd);
        }
    } fd_close{&fd};
    if (!open_master(run, *master, &fd, quiet)) return 0;
    int n;
    if (run->flags & (kMatchSelectedOnly | kMatchQuiet | kMatchListFilled))
        n = list_count(*run);
    else
        n = select_files_to_match(run, 0);
    if (n < 1) return 0;
    n = std::min(n, kMatchMaxNames);
    const bool interactive = (run->flags & kMatchInteractive) != 0;
    if (interactive) show_attention("Enter ESC to abort");
    const double factor = run->noise_factor != 0.0f ? run->noise_factor : 3.0;
    if (run->noise_mode == 1) {
        run->noise_level = master->h.dim_code == 2
                               ? match_noise_level_2d(&master->h, &master->b, master->c(), factor)
                               : spectrum_edge_noise_level(&master->h, master->points(), factor);
    }
    EngineDrawing drawing;
    if (!quiet) drawing.begin(*run, *master);
    const auto start = std::chrono::steady_clock::now();
    auto kept = std::make_unique<MasterPasses>();
    bool stopped = false;
    if (entries_in_parallel(*run, *master, n))
        match_entries_parallel(run, *master, n);
    else
    for (int i = 0; i < n; ++i) {
        if (run->flags & kMatchProgress) show_progress("matching....", i, n);
        if ((run->flags & kMatchSelectedOnly) && i != run->selected) continue;
        const std::size_t k = static_cast<std::size_t>(i);
        run->intensity[k] = 0.0f;
        run->lineshape[k] = 0.0f;
        if (interactive && match_poll_event() == 27) {
            stopped = true;
            break;
        }
        auto entry = std::make_unique<MatchSide>();
        if (!open_entry(run, i, *master, *entry, quiet)) continue;
        if (drawing.on()) drawing.entry(*run, *master, fd, *entry);
        PassSums sums;
        if (!run_passes(run, *master, *entry, quiet, kept.get(), &sums)) {
            std::printf("%-65s    -----  -----\n", run->names[k]);
            continue;
        }
        run->intensity[k] = static_cast<float>(sums.intensity);
        run->lineshape[k] = static_cast<float>(sums.lineshape);
        std::printf("%-65s   %5.3f  %5.3f\n", run->names[k], sums.intensity, sums.lineshape);
        std::fflush(stdout);
        if (drawing.on()) drawing.result(*run, sums);
    }
    if (run->flags & kMatchProgress) show_progress("", n, n);
    const double seconds =
        static_cast<double>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()) /
        1000.0;
    if (interactive) restore_message_line();
    if (!(run->flags & kMatchCompleteTurn)) {
        std::printf("time = %6.2g s\n", seconds);
        std::fflush(stdout);
        return 0;
    }
    if (run->flags & kMatchEscFails) return stopped ? -1 : n;
    std::printf("complete turn : %d spectra, time = %6.2g s\n", n, seconds);
    std::fflush(stdout);
    run->count = n;
    return n;
}

// Buckets one box of both spectra with one bucket per point; its score.
double box_score(MatchSide& e, MatchSide& m, const float box[4], int projection_mode) {
    PassGrid g;
    g.from1 = box[0];
    g.to1 = box[1];
    g.from2 = box[2];
    g.to2 = box[3];
    if (e.h.dim_code == 2) {
        g.height = std::max(e.h.step[0], m.h.step[0]);
        g.width = std::max(e.h.step[1], m.h.step[1]);
    } else {
        g.width = std::max(e.h.step[0], m.h.step[0]);
    }
    static const MatchRun kNoExclusions{};
    if (bucket_side(e, kNoExclusions, g, 0, 0) != 0 || bucket_side(m, kNoExclusions, g, 0, 0) != 0) return 0.0;
    return pass_score(e.b, m.b, projection_mode, 0);
}

}  // namespace

int run_bucket_match(MatchRun* run) {
    if (!run) return 0;
    bool handled = false;
    const int rc = dispatch_method(run, &handled);
    if (handled) return rc;
    return bucket_match(run);
}

double match_lineshape_score(SpectrumHeader* entry, SpectrumHeader* master, const BucketParams& entry_buckets,
                             const BucketParams& master_buckets, SpectrumCache* entry_cache,
                             SpectrumCache* master_cache, int projection_mode) {
    if (!entry || !master) return 0.0;
    const int rows = std::max(entry_buckets.nBuckets1, 0);
    const int cols = entry_buckets.dimension == 2 ? std::max(entry_buckets.nBuckets2, 0) : 1;
    const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    if (entry_buckets.output.size() < n || master_buckets.output.size() < n) return 0.0;
    struct Box {
        float v[4];
        bool marked;
    };
    std::vector<Box> boxes;
    for (int r = 0; r < rows && boxes.size() < static_cast<std::size_t>(kMatchLineshapeBoxes); ++r)
        for (int c = 0; c < cols && boxes.size() < static_cast<std::size_t>(kMatchLineshapeBoxes); ++c) {
            const std::size_t k = static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) +
                                  static_cast<std::size_t>(c);
            if (!(entry_buckets.output[k] > 0.0f)) continue;
            Box b{};
            const BucketParams& p = entry_buckets;
            if (p.dimension == 2) {
                b.v[0] = p.from[0] - static_cast<float>(r) * p.height;
                b.v[1] = b.v[0] - p.height;
                b.v[2] = p.from[1] - static_cast<float>(c) * p.width;
                b.v[3] = b.v[2] - p.width;
            } else {
                b.v[2] = p.from[0] - static_cast<float>(r) * p.height;
                b.v[3] = b.v[2] - p.height;
            }
            b.marked = master_buckets.output[k] > 0.0f;
            boxes.push_back(b);
        }
    if (boxes.empty()) return 0.0;
    // Fresh bucketing states over the same caches.
    auto e = std::make_unique<MatchSide>();
    auto m = std::make_unique<MatchSide>();
    e->h = *entry;
    m->h = *master;
    e->borrowed = entry_cache;
    m->borrowed = master_cache;
    double sum = 0.0;
    if (prepare_bucketing(&e->h, &e->b) == 0 && prepare_bucketing(&m->h, &m->b) == 0) {
        e->prepared = m->prepared = true;
        for (const Box& b : boxes)
            if (b.marked) sum += box_score(*e, *m, b.v, projection_mode);
    }
    return sum / static_cast<double>(boxes.size());
}
