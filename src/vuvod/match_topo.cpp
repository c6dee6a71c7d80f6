// The topological 2D match: assignment search over the diagonal positions
// and cross peaks of bucketed homonuclear 2D spectra.
#include "vuvod/match_topo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include <unistd.h>

#include "vuvod/bucket_lib.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "data/region.h"
#include "display/multi_window.h"
#include "display/plane_cache.h"
#include "toolkit/err_lib.h"
#include "toolkit/w_gr_lib.h"
#include "vuvod/match_cache.h"
#include "vuvod/match_graphics.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_list.h"
#include "vuvod/match_run.h"
#include "vuvod/match_side.h"

// Scores listed 2D spectra against a master by assigning the entry's diagonal positions, in order,
// to master positions within a shift and comparing the cross peaks between them. topological_match
// opens the master, then rebuckets master and entry with growing bucket sizes and hands the two
// outputs to topo_pass_score. That fills a TopoTables, takes the entry vector once and runs the
// recursive topo_search, which keeps the best assignment in the same tables. topo_build_tables has
// to come first: it stores pointers to both BucketParams, which must stay unchanged during the
// pass. The weighted mean over the passes ends up in run->intensity and run->lineshape.
int match_poll_event();

namespace {

constexpr int kTopoPasses = 20;
constexpr double kTopoNoiseFactor = 3.5;
constexpr float kTopoMultiplier = 1000000.0f;

// index counts within entry_diagonal, which skips empty diagonal entries, so it must not be used
// on diagonalPosition directly.
float topo_entry_position(const TopoTables& t, int index) {
    return t.entry->diagonalPosition[t.entry_diagonal[static_cast<std::size_t>(index)]];
}

// Position k must be assigned: the -1 of a free slot would become a huge index here.
float topo_master_position(const TopoTables& t, int k) {
    return t.master_positions[static_cast<std::size_t>(t.assignment[k])];
}

// The box {y, y - height, x, x - width} of the bucket at (x, y).
std::array<float, 4> topo_box(const BucketParams& b, float x, float y) {
    // High edge first and the row dimension before the column one, the order topo_bucket takes.
    // With x = 3.0, y = 2.0, height 0.02 and width 0.03 the box is {2.0, 1.98, 3.0, 2.97}.
    return {y, y - b.height, x, x - b.width};
}

// One 2D spectrum of the match.
struct TopoSide : MatchSpectrumSide {
    // borrowed must be set before this call, or the side takes a cache of its own. A cache that
    // can't be had is no error: c() is then null and only prepare() decides the result.
    int load(int slot) {
        if (!borrowed) take_cache(slot);
        return prepare();
    }
};

// Buckets a 2D side over the borders with the sizes. 0 or -1.
int topo_bucket(TopoSide& s, float from1, float to1, float from2, float to2, float height, float width, int noise,
                int integration, int diagonal) {
    // Needed by setup_bucket only; the bucketing below reads s.h and s.b. Note that setup_bucket
    // takes the borders of dimension 2 before those of dimension 1.
    SpectrumHeader result{};
    if (setup_bucket(&s.h, &result, from2, to2, from1, to1, height, width, integration, 0, noise, 2, kTopoMultiplier,
                     2, ' ', 0, diagonal, &s.b, nullptr) != 0)
        return -1;
    // Cleared after setup_bucket, so that no exclusion count it leaves in b reaches bucket_nd.
    s.b.nExclusions = 0;
    return bucket_nd(&s.h, {}, &s.b, s.c());
}

// The score of one box of both spectra, one bucket per point.
double topo_box_score(TopoSide& e, TopoSide& m, const std::array<float, 4>& eb, const std::array<float, 4>& mb,
                      int mode) {
    // The coarser step of the two spectra serves both, so that their buckets have the same size
    // and can be compared one to one.
    const float h = std::max(e.h.step[0], m.h.step[0]), w = std::max(e.h.step[1], m.h.step[1]);
    // A box that can't be bucketed counts as 0 and does not end the lineshape sum.
    if (topo_bucket(e, eb[0], eb[1], eb[2], eb[3], h, w, 0, 0, 0) != 0) return 0.0;
    if (topo_bucket(m, mb[0], mb[1], mb[2], mb[3], h, w, 0, 0, 0) != 0) return 0.0;
    // The scores compare bucket by bucket, so grids of unequal size can't be used.
    if (e.b.output.size() != m.b.output.size()) return 0.0;
    return mode == 1 ? match_pass_score_directed(e.b, m.b, 0) : match_pass_score(e.b, m.b);
}


}  // namespace

// Looks up the bucket by turning y into a row and x into a column, counted from the borders
// b.from. Swapping x and y reads the mirrored cross peak.
float topo_cross_value(const BucketParams& b, float x, float y) {
    if (b.height <= 0.0f || b.width <= 0.0f) return 0.0f;
    const int row = ppm_to_point(b.from[0], y, b.height), col = ppm_to_point(b.from[1], x, b.width);
    if (row < 0 || col < 0 || row >= b.nBuckets1 || col >= b.nBuckets2) return 0.0f;
    // Rows are stored one after another: with nBuckets2 = 100, row 3 and column 7 give index 307.
    const std::size_t k = static_cast<std::size_t>(row) * static_cast<std::size_t>(b.nBuckets2) +
                          static_cast<std::size_t>(col);
    // Covers an output shorter than the bucket counts promise.
    return k < b.output.size() ? b.output[k] : 0.0f;
}

// Tests only the diagonal entries kept in entry_diagonal, so that list must be complete before the
// call. With shift 0.02 and an entry position of 3.00, q = 3.01 is accepted and 3.05 is not.
bool topo_near_diagonal(const TopoTables& t, const BucketParams& entry, float q, float shift) {
    for (int d : t.entry_diagonal) {
        const float p = entry.diagonalPosition[d];
        if (p - shift <= q && q <= p + shift) return true;
    }
    return false;
}

// Builds in a fixed order: entry diagonal, master positions near it, pairs on both sides, then
// windows and the pair index. Too many entry positions or pairs fail the pass, since dropping some
// would change what has to be matched; a full master table only brings a warning.
bool topo_build_tables(TopoTables* t, const BucketParams& entry, const BucketParams& master, float shift) {
    t->entry = &entry;
    t->master = &master;
    t->entry_diagonal.clear();
    t->entry_pairs.clear();
    t->master_positions.clear();
    t->master_pairs.clear();
    t->windows.clear();
    const int ne = std::clamp(entry.nDiagonal, 0, kBucketMaxDiagonal);
    for (int d = 0; d < ne; ++d) {
        // A diagonal bucket with sum 0 holds no signal and gets no position to assign.
        if (entry.diagonalSum[d] == 0.0f) continue;
        // Keeps the search depth within the assignment arrays: 511 positions at most against 512
        // slots.
        if (static_cast<int>(t->entry_diagonal.size()) >= kTopoMaxDiagonal) return false;
        t->entry_diagonal.push_back(d);
    }
    const int nm = std::clamp(master.nDiagonal, 0, kBucketMaxDiagonal);
    bool master_full = false;
    for (int d = 0; d < nm; ++d) {
        const float q = master.diagonalPosition[d];
        // Master positions out of reach of the whole entry diagonal could never be assigned;
        // leaving them out shortens the search.
        if (master.diagonalSum[d] == 0.0f || !topo_near_diagonal(*t, entry, q, shift)) continue;
        // A longer master list stops here (with a warning) instead of
        // overwriting its last entry.
        if (static_cast<int>(t->master_positions.size()) >= kTopoMaxDiagonal) {
            master_full = true;
            break;
        }
        t->master_positions.push_back(q);
    }
    const int n = static_cast<int>(t->entry_diagonal.size());
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            // Only i < j is looked up, so a cross peak is taken from one side of the diagonal,
            // with position i as x and position j as y. The master pairs below follow the same
            // rule.
            if (topo_cross_value(entry, topo_entry_position(*t, i), topo_entry_position(*t, j)) == 0.0f) continue;
            if (static_cast<int>(t->entry_pairs.size()) >= kTopoMaxPairs) return false;
            t->entry_pairs.push_back({i, j});
        }
    const int m = static_cast<int>(t->master_positions.size());
    for (int i = 0; i < m && !master_full; ++i)
        for (int j = i + 1; j < m; ++j) {
            const float x = t->master_positions[static_cast<std::size_t>(i)];
            const float y = t->master_positions[static_cast<std::size_t>(j)];
            if (topo_cross_value(master, x, y) == 0.0f) continue;
            if (static_cast<int>(t->master_pairs.size()) >= kTopoMaxPairs) {
                // The break leaves only the inner loop; the flag in the outer loop's condition
                // ends the rest.
                master_full = true;
                break;
            }
            t->master_pairs.push_back({x, y});
        }
    if (master_full) std::printf("warning: master table full, further positions or pairs not used\n");
    // Rejects the pass before any search: 5 entry pairs against 4 master pairs score 0.
    if (t->entry_pairs.size() > t->master_pairs.size()) return false;
    for (int i = 0; i < n; ++i) {
        const float p = topo_entry_position(*t, i);
        t->windows.push_back({p - shift, p + shift});
    }
    // Files pairs under their later position j, because both ends are assigned once the search
    // reaches depth j. If pairs 0 and 1 are (0, 2) and (1, 2), pairs_ending[2] is {0, 1}.
    t->pairs_ending.assign(static_cast<std::size_t>(n), {});
    for (std::size_t k = 0; k < t->entry_pairs.size(); ++k)
        t->pairs_ending[static_cast<std::size_t>(t->entry_pairs[k][1])].push_back(static_cast<int>(k));
    // Slightly less than one bucket: a height of 0.03 gives 0.02. tolerance1 belongs to the second
    // position of a pair (rows), tolerance2 to the first (columns).
    t->tolerance1 = entry.height - 0.01f;
    t->tolerance2 = entry.width - 0.01f;
    return true;
}

// k is the last index tested, not a count. Equal neighbours fail too, so 2, 5, 5 is refused: no
// master position may serve twice. topo_search gets the same by starting each depth behind the
// previous choice.
bool topo_increasing(const TopoTables& t, int k) {
    for (int i = 1; i <= k; ++i)
        if (t.assignment[i] <= t.assignment[i - 1]) return false;
    return true;
}

// Tests positions 0 to k inclusive, both window edges included; they must be assigned.
bool topo_in_windows(const TopoTables& t, int k) {
    for (int i = 0; i <= k; ++i) {
        const float q = topo_master_position(t, i);
        const auto& w = t.windows[static_cast<std::size_t>(i)];
        if (q < w[0] || q > w[1]) return false;
    }
    return true;
}

// Scans master_pairs for one near (first, second). The early break relies on the falling order
// that topo_build_tables gets from walking the falling master positions with i in the outer loop.
bool topo_pair_present(const TopoTables& t, float first, float second) {
    for (const auto& p : t.master_pairs) {
        if (p[0] > first + t.tolerance2) continue;
        if (p[0] < first - t.tolerance2) break;  // pairs come in falling first positions
        // Strict, unlike the test on the first position: with tolerance1 = 0 nothing matches.
        if (std::fabs(p[1] - second) < t.tolerance1) return true;
    }
    return false;
}

// Pairs reaching beyond k are passed over, as their ends are not assigned yet.
bool topo_pairs_consistent(const TopoTables& t, int k) {
    for (const auto& p : t.entry_pairs)
        if (p[0] <= k && p[1] <= k && !topo_pair_present(t, topo_master_position(t, p[0]), topo_master_position(t, p[1])))
            return false;
    return true;
}

// Pulls values towards zero by the mean, never across it, and leaves zeros alone, though they
// count in the mean: {4, 2, 0} has mean 2 and becomes {2, 0, 0}. Equal values such as {3, 3} all
// become 0, which topo_vector_score then rates 0.
void centre_values(double* v, int n) {
    if (n < 1) return;
    double m = 0.0;
    for (int i = 0; i < n; ++i) m += v[i];
    m /= n;
    for (int i = 0; i < n; ++i) {
        if (v[i] > 0.0)
            v[i] = std::max(v[i] - m, 0.0);
        else if (v[i] < 0.0)
            v[i] = std::min(v[i] - m, 0.0);
    }
}

// The cosine between the vectors, so a common intensity factor drops out: {3, 4} and {4, 3} give
// 24 / 25 = 0.96.
double topo_vector_score(const double* a, const double* b, int n) {
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int i = 0; i < n; ++i) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    // Avoids dividing by zero; written as !(ab > 0.0) it also turns a NaN into 0.
    if (aa == 0.0 || bb == 0.0 || !(ab > 0.0)) return 0.0;
    return ab / (std::sqrt(bb) * std::sqrt(aa));
}

// Keeps values and boxes in entry_pairs order. topo_master_vector uses that order too, so element
// k on both sides belongs to the same cross peak.
void topo_entry_vector(TopoTables* t) {
    t->entry_vector.clear();
    t->entry_boxes.clear();
    for (const auto& p : t->entry_pairs) {
        const float x = topo_entry_position(*t, p[0]), y = topo_entry_position(*t, p[1]);
        t->entry_vector.push_back(topo_cross_value(*t->entry, x, y));
        t->entry_boxes.push_back(topo_box(*t->entry, x, y));
    }
    centre_values(t->entry_vector.data(), static_cast<int>(t->entry_vector.size()));
}

// Reads the current assignment, so all positions that occur in a pair must be assigned. Run again
// for each complete assignment, it also renews the boxes topo_lineshape reads.
void topo_master_vector(TopoTables* t) {
    t->master_vector.clear();
    t->master_boxes.clear();
    for (const auto& p : t->entry_pairs) {
        const float x = topo_master_position(*t, p[0]), y = topo_master_position(*t, p[1]);
        t->master_vector.push_back(topo_cross_value(*t->master, x, y));
        t->master_boxes.push_back(topo_box(*t->master, x, y));
    }
    centre_values(t->master_vector.data(), static_cast<int>(t->master_vector.size()));
}

// Works on its own two sides, because bucketing the small boxes would overwrite the outputs that
// the tables point to.
double topo_lineshape(const TopoTables& t, int mode) {
    if (t.entry_pairs.empty() || !t.entry_header || !t.master_header) return 0.0;
    auto e = std::make_unique<TopoSide>();
    auto m = std::make_unique<TopoSide>();
    e->h = *t.entry_header;
    m->h = *t.master_header;
    // The caller's caches are lent to the new sides, so they must outlive this call; load() then
    // takes no slot.
    e->borrowed = t.entry_cache;
    m->borrowed = t.master_cache;
    if (e->load(1) != 0 || m->load(0) != 0) return 0.0;
    double sum = 0.0;
    for (std::size_t k = 0; k < t.entry_pairs.size() && k < t.master_boxes.size(); ++k)
        sum += topo_box_score(*e, *m, t.entry_boxes[k], t.master_boxes[k], mode);
    // Divides by the full pair count, so boxes that failed pull the mean down.
    return sum / static_cast<double>(t.entry_pairs.size());
}

// Depth-first: assigns entry position k, recurses for k + 1 and scores at k == n. Positions 0 to k
// - 1 must already be assigned. An entry without positions gets here with n = 0 and scores 0.
void topo_search(TopoTables* t, int k, int n) {
    if (t->stop || t->end) return;
    // Counts calls, not complete assignments; on reaching the limit the best found so far stands.
    if (++t->steps > t->step_budget) {
        t->budget_hit = true;
        t->stop = true;
        return;
    }
    if (k == n) {
        topo_master_vector(t);
        // Over the pair values (never past the vectors).
        const int len = std::min(n, static_cast<int>(t->entry_vector.size()));
        // Both vectors have one value per entry pair, so len fits the master's as well.
        const double score = topo_vector_score(t->entry_vector.data(), t->master_vector.data(), len);
        // A complete assignment this poor ends the whole search, as the loops at the open depths
        // all check end.
        if (score < 0.05) t->end = true;
        if (score > t->best) {
            t->best = score;
            std::copy_n(t->assignment, kTopoAssignments, t->best_assignment);
            // Done only for an improvement, since it loads and buckets both spectra again. It uses
            // the boxes topo_master_vector has just set.
            t->best_lineshape = topo_lineshape(*t, 1);
            if (t->draw && t->rect) topo_draw_assignment(*t);
            // Good enough: further assignments are not tried.
            if (t->best > 0.95) t->stop = true;
        }
        return;
    }
    t->end = false;
    // Positions 0 .. k-1 passed the three tests at the lower depths: only
    // what position k adds is tested here (the same outcome as testing all).
    const int m = static_cast<int>(t->master_positions.size());
    const auto& w = t->windows[static_cast<std::size_t>(k)];
    const std::vector<int>* ending =
        static_cast<std::size_t>(k) < t->pairs_ending.size() ? &t->pairs_ending[static_cast<std::size_t>(k)] : nullptr;
    // Starting behind the previous choice keeps the assignment strictly increasing: after master
    // index 4 the next candidate is 5.
    for (int i = k > 0 ? t->assignment[k - 1] + 1 : 0; i < m && !t->stop && !t->end; ++i) {
        const float q = t->master_positions[static_cast<std::size_t>(i)];
        if (q > w[1]) continue;
        if (q < w[0]) break;  // master positions fall along the list
        t->assignment[k] = i;
        bool present = true;
        if (ending)
            for (int pk : *ending) {
                const auto& pr = t->entry_pairs[static_cast<std::size_t>(pk)];
                // The earlier end pr[0] is below k and thus assigned; q stands for the end at k.
                // One missing cross peak cuts off the whole branch.
                if (!topo_pair_present(*t, topo_master_position(*t, pr[0]), q)) {
                    present = false;
                    break;
                }
            }
        if (present) topo_search(t, k + 1, n);
    }
    // Frees the slot for the caller; a best assignment has been copied out by then.
    t->assignment[k] = -1;
}

void topo_pass_score(SpectrumHeader* entry, SpectrumHeader* master, const GrRect* area, const BucketParams& entry_b,
                     const BucketParams& master_b, SpectrumCache* entry_cache, SpectrumCache* master_cache,
                     int clear, int draw, float shift, double* score, double* lineshape) {
    // Zeroed first, so the early returns below leave valid scores.
    if (score) *score = 0.0;
    if (lineshape) *lineshape = 0.0;
    auto t = std::make_unique<TopoTables>();
    t->entry_header = entry;
    t->master_header = master;
    t->entry_cache = entry_cache;
    t->master_cache = master_cache;
    t->rect = area;
    t->draw = draw != 0;
    if (!topo_build_tables(t.get(), entry_b, master_b, shift)) return;
    const int n = static_cast<int>(t->entry_diagonal.size());
    // Each entry position needs a master position of its own: 6 can't go into 5.
    if (n > static_cast<int>(t->master_positions.size())) return;
    if (t->draw && t->rect) {
        if (clear) gr_clear_rect(t->rect);
        topo_draw_topology(*t);
    }
    topo_entry_vector(t.get());
    std::fill_n(t->assignment, kTopoAssignments, -1);
    std::fill_n(t->best_assignment, kTopoAssignments, -1);
    topo_search(t.get(), 0, n);
    if (t->budget_hit) std::printf("topological search: step budget of %lld reached\n",
                                   static_cast<long long>(t->step_budget));
    if (score) *score = t->best;
    if (lineshape) *lineshape = t->best_lineshape;
}

namespace {

// The master's aligned region (read for the drawing only; a failed read
// leaves it undrawn) and the entry's region as contours with their paths.
void topo_draw_regions(const TopoSide& master, int fd, const Region& master_region, const SpectrumHeader& entry,
                       const Region& entry_region, std::span<const std::int32_t> entry_grid,
                       const MatchDrawLayout& layout) {
    const GrRect left{layout.left[0], layout.left[1], layout.left[2], layout.left[3]};
    const GrRect right{layout.right[0], layout.right[1], layout.right[2], layout.right[3]};
    match_draw_region_2d(&master.h, fd, &master_region, &left, master.h.path);
    match_draw_contours(&entry, entry_grid, entry_region.last_row - entry_region.first_row + 1,
                        entry_region.last_col - entry_region.first_col + 1, &right, entry.path);
}

}  // namespace

int topological_match(MatchRun* run) {
    if (!run || run->method != kMatchTopological || !run->master || !run->names || !run->intensity ||
        !run->lineshape)
        return 0;
    if (run->master->dim_code != 2) {
        msg_info("Sorry, this method works only with 2D spectra");
        return 0;
    }
    const bool quiet = (run->flags & kMatchQuiet) != 0;
    auto master = std::make_unique<TopoSide>();
    // A copy, so that opening and loading leave the caller's header alone.
    master->h = *run->master;
    int fd = -1;
    if (match_open_2d_master(&master->h, &fd) != 0) return 0;
    struct FdClose {
        int fd;
        ~FdClose() {
            if (fd >= 0) ::close(fd);
        }
    } fd_close{fd};
    Region master_region{};
    if (run->master_region)
        master_region = *run->master_region;
    else
        region_full(&master->h, &master_region);
    // The master takes cache slot 0 and the entries slot 1, as both are in use at the same time.
    if (master->load(0) != 0) return 0;
    // Smallest bucket size, from the master's side: SF = 500 gives 0.02. A zero SF gives 0 instead
    // of a division by zero.
    const float b0 = master->h.SF[1] != 0.0f ? 10.0f / master->h.SF[1] : 0.0f;
    int n;
    if (run->flags & (kMatchSelectedOnly | kMatchQuiet))
        n = match_list_length(*run);
    else
        n = select_files_to_match(run, 0);
    if (n < 1) return 0;
    const bool interactive = (run->flags & kMatchInteractive) != 0;
    if (interactive) show_attention("Enter ESC to abort");
    MatchDrawLayout layout;
    const bool drawing = !quiet && match_layout_framed(*run, &layout);
    int master_noise = 0;
    if (run->noise_mode == 1)
        master_noise = match_noise_level_2d(&master->h, &master->b, master->c(), kTopoNoiseFactor);
    else if (run->noise_mode == 2)
        master_noise = run->noise_level;
    const auto start = std::chrono::steady_clock::now();
    float weights[kTopoPasses];
    float weight_sum = 0.0f;
    match_pass_weights(weights, kTopoPasses, &weight_sum);
    // Compares the whole flag word: any further flag switches the assignment drawing off.
    const bool draw = run->flags == kMatchSelectedOnly && run->draw_rect;
    for (int i = 0; i < n; ++i) {
        if ((run->flags & kMatchSelectedOnly) && i != run->selected) continue;
        const std::size_t k = static_cast<std::size_t>(i);
        // Reset before the first continue or break, so an entry that is skipped or fails keeps 0
        // and not an earlier result.
        run->intensity[k] = 0.0f;
        run->lineshape[k] = 0.0f;
        if (interactive && match_poll_event() == 27) break;
        auto e = std::make_unique<TopoSide>();
        if (match_read_entry(&e->h, run, i) != 0) {
            file_error("error reading fb parameters", run->names[k]);
            continue;
        }
        if (e->h.dim_code != master->h.dim_code || e->load(1) != 0) continue;
        Region entry_region{};
        region_full(&e->h, &entry_region);
        if (window_align_region(&master->h, &e->h, &master_region, &entry_region, nullptr, nullptr, 0) != 1)
            continue;
        // The entry's region is read once: its data file must open and read.
        const int efd = io_open_2d_data(&e->h);
        // A spectrum that exists only in compressed form may go without a data file; get_data_2d
        // is then called with the negative descriptor.
        if (efd < 0 && !(e->h.file_flags & kFbFileCompressedOnly)) {
            file_error("error at open", run->names[k]);
            continue;
        }
        {
            const std::size_t rows = static_cast<std::size_t>(std::max(entry_region.last_row - entry_region.first_row + 1, 1));
            const std::size_t cols = static_cast<std::size_t>(std::max(entry_region.last_col - entry_region.first_col + 1, 1));
            std::vector<std::int32_t> grid(rows * cols);
            const int rc = get_data_2d(&e->h, &entry_region, efd, grid, nullptr);
            // Closed before rc is looked at, so the error path doesn't leak it.
            if (efd >= 0) ::close(efd);
            if (rc != 0) {
                file_error("error in get_data_2d", run->names[k]);
                continue;
            }
            if (drawing) topo_draw_regions(*master, fd, master_region, e->h, entry_region, grid, layout);
        }
        // From high to low edge of the full entry spectrum. The master is bucketed over these same
        // borders, which makes rows and columns of both outputs correspond.
        const float from1 = e->h.width[0] + e->h.low_edge[0], to1 = e->h.low_edge[0];
        const float from2 = e->h.width[1] + e->h.low_edge[1], to2 = e->h.low_edge[1];
        const float b = std::max(b0, e->h.SF[1] != 0.0f ? 10.0f / e->h.SF[1] : 0.0f);
        // ref_noise_mode rules the entry's noise, noise_mode the master's.
        const int entry_noise =
            run->ref_noise_mode == 1 ? match_noise_level_2d(&e->h, &e->b, e->c(), kTopoNoiseFactor) : 0;
        double sum = 0.0, lsum = 0.0;
        bool failed = false;
        for (int p = 0; p < kTopoPasses; ++p) {
            // Grows by one step per pass: with step 0.01 and b = 0.02 it runs from 0.02 in pass 0
            // to 0.21 in pass 19.
            const float height = static_cast<float>(p) * std::max(master->h.step[0], e->h.step[0]) + b;
            const float width = static_cast<float>(p) * std::max(master->h.step[1], e->h.step[1]) + b;
            // Replaces the outputs of the previous pass on both sides. The last argument 1 asks
            // for the diagonal lists that topo_build_tables needs; topo_box_score passes 0.
            if (topo_bucket(*master, from1, to1, from2, to2, height, width, master_noise, 0, 1) != 0 ||
                topo_bucket(*e, from1, to1, from2, to2, height, width, entry_noise, 0, 1) != 0) {
                failed = true;
                break;
            }
            double s = 0.0, l = 0.0;
            topo_pass_score(&e->h, &master->h, run->draw_rect, e->b, master->b, e->c(), master->c(), 1, draw ? 1 : 0,
                            run->shift_variation, &s, &l);
            sum += weights[p] * s;
            lsum += weights[p] * l;
            if (!quiet) {
                match_plot_pass_score(*run, p, s, 0);
                match_plot_pass_score(*run, p, l, 1);
            }
        }
        // One failed pass discards the sums of the earlier ones, and the stored scores stay 0.
        if (failed) {
            std::printf("%-65s    -----  -----\n", run->names[k]);
            continue;
        }
        // Weighted means, so passes scoring 0 still count in the divisor.
        const double intensity = sum / weight_sum, lineshape = lsum / weight_sum;
        run->intensity[k] = static_cast<float>(intensity);
        run->lineshape[k] = static_cast<float>(lineshape);
        std::printf("%-65s   %5.3f  %5.3f\n", run->names[k], intensity, lineshape);
        std::fflush(stdout);
        if (drawing) {
            char text[64];
            std::snprintf(text, sizeof text, " match: %4.2f/%4.2f", run->intensity[k], run->lineshape[k]);
            match_draw_result_text(*run, text);
        }
    }
    const double seconds = match_seconds_since(start);
    if (interactive) restore_message_line();
    // The scores are already stored in run; without this flag only the return value is 0.
    if (!(run->flags & kMatchCompleteTurn)) {
        std::printf("time = %6.2g s\n", seconds);
        return 0;
    }
    std::printf("complete turn : %d spectra, time = %6.2g s\n", n, seconds);
    std::fflush(stdout);
    return n;
}
