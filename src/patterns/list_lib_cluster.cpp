// Clustering of peak-form lists, the layout check of the cluster form, the
// cluster statistics and the per-cluster read-outs.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "patterns/list_lib.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr int kClusterListLimit = 60000;  // entries a list may reach after a cluster
constexpr int kLastMemberIndex = kPlistLength - 2;  // leaves room for the end guard
constexpr int kClusterPasses = 9;

std::int64_t magnitude64(std::int32_t v) { return std::llabs(static_cast<long long>(v)); }

void set_entry(ColumnPeakList* list, int i, std::int32_t w1, std::int32_t w2, std::int32_t value) {
    list->at(0, i) = w1;
    list->at(1, i) = w2;
    list->at(2, i) = value;
}

void copy_entry(const ColumnPeakList* from, int i, ColumnPeakList* to, int k) {
    for (int c = 0; c < 3; ++c) to->at(c, k) = from->at(c, i);
}

std::string data_set_path(const SpectrumHeader* header) {
    return std::string(header->path, strnlen(header->path, sizeof header->path));
}

// --- layout check ----------------------------------------------------------------------

bool clist_guards_ok(const ColumnPeakList* l, int n) {
    if (n < 2 || n > kPlistLength) return false;
    return l->at(0, 0) == l->at(1, 0) && l->at(0, n - 1) == l->at(1, n - 1) && l->at(0, 0) == -l->at(0, n - 1) &&
           l->at(0, 0) == -kPlistGuard;
}

void print_missing_guards(const ColumnPeakList* l, int n) {
    std::fputs("Error, virtual peaks of clist missing !\n", stdout);
    std::printf("start : %d, %d, %d\n", l->at(0, 0), l->at(1, 0), l->at(2, 0));
    if (n >= 1 && n <= kPlistLength)
        std::printf("end   : %d, %d, %d\n", l->at(0, n - 1), l->at(1, n - 1), l->at(2, n - 1));
}

// A header at h of a list of n entries: negative w1, at least one member,
// and members that end before the end guard.
bool header_ok(const ColumnPeakList* l, int n, int h) {
    const std::int32_t members = l->at(1, h);
    return l->at(0, h) < 0 && members >= 1 && static_cast<std::int64_t>(h) + members + 1 <= n - 1;
}

// The entries around a broken header at pos (1 .. n - 2); only entries of
// the list are printed.
void print_broken_header(const ColumnPeakList* l, int n, int pos) {
    std::printf("Error, clist layout wrong, position= %d\n", pos);
    std::printf("entry   : %d, %d, %d\n", l->at(0, pos), l->at(1, pos), l->at(2, pos));
    std::printf("prev_1  : %d, %d\n", l->at(0, pos - 1), l->at(1, pos - 1));
    std::printf("foll_1  : %d, %d\n", l->at(0, pos + 1), l->at(1, pos + 1));
    if (pos + 2 <= n - 1) std::printf("foll_2  : %d, %d\n", l->at(0, pos + 2), l->at(1, pos + 2));
    // The entry the member count points back to, kept inside the list.
    const std::int64_t back = static_cast<std::int64_t>(pos) - l->at(1, pos) - 1;
    const int p = static_cast<int>(std::clamp<std::int64_t>(back, 0, n - 1));
    std::printf("p_entry : %d, %d, %d (pos=%d)\n", l->at(0, p), l->at(1, p), l->at(2, p), p);
}

// Index of the first broken header of the walk from entry 1, or 0 when
// every header reached lands the walk on entry n - 1.
int first_broken_header(const ColumnPeakList* l, int n) {
    for (int h = 1; h < n - 1; h += l->at(1, h) + 1)
        if (!header_ok(l, n, h)) return h;
    return 0;
}

// --- clustering ------------------------------------------------------------------------

// Untaken entries (w1 not 0) are found through two skip chains, one per
// direction, so that a scan passes runs of taken entries at once. Entry i
// of a chain points at itself while it is untaken.
struct SkipChains {
    std::vector<int> forward;
    std::vector<int> backward;

    void reset(const ColumnPeakList* l, int n) {
        forward.resize(static_cast<std::size_t>(n));
        backward.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const bool taken = l->at(0, i) == 0 && i > 0 && i < n - 1;
            forward[static_cast<std::size_t>(i)] = taken ? i + 1 : i;
            backward[static_cast<std::size_t>(i)] = taken ? i - 1 : i;
        }
    }
    void take(int i) {
        forward[static_cast<std::size_t>(i)] = i + 1;
        backward[static_cast<std::size_t>(i)] = i - 1;
    }
    static int find(std::vector<int>& chain, int i) {
        while (chain[static_cast<std::size_t>(i)] != i) {
            int& link = chain[static_cast<std::size_t>(i)];
            link = chain[static_cast<std::size_t>(link)];  // halve the path
            i = link;
        }
        return i;
    }
    int next(int i) { return find(forward, i); }
    int prev(int i) { return find(backward, i); }
};

// Work state of one clustering run.
struct ClusterRun {
    const SpectrumHeader* header;
    ColumnPeakList* plist;
    int n;
    ColumnPeakList* clist;
    int cn;  // next free entry of the cluster list
    std::vector<std::int32_t> key;
    std::vector<std::int32_t> order;
    std::vector<std::uint8_t> available;
    std::vector<int> queue;
    SkipChains chains;
};

int fail_overflow(const ClusterRun& r) {
    clear_info_line();
    error_list(data_set_path(r.header).c_str(), 4);
    return -1;
}

// Seed order of a pass: entries 1 .. n - 2 by falling |intensity|.
void order_seeds(ClusterRun& r) {
    r.key.resize(static_cast<std::size_t>(r.n));
    r.order.resize(static_cast<std::size_t>(r.n));
    for (int k = 0; k < r.n; ++k) {
        r.key[static_cast<std::size_t>(k)] =
            static_cast<std::int32_t>(std::min<std::int64_t>(magnitude64(r.plist->at(2, k)), INT32_MAX));
        r.order[static_cast<std::size_t>(k)] = k;
    }
    qsort_int_desc_pair(r.key.data(), r.order.data(), 1, r.n - 2);
}

// Puts j on the queue when it lies in the w2 window of c and is stronger
// than the threshold.
void consider(ClusterRun& r, int c, int j, const ClusterPass& pass, std::int64_t threshold, int& tail) {
    const std::int64_t w2 = r.plist->at(1, c), wj = r.plist->at(1, j);
    if (wj < w2 - pass.d2 || wj > w2 + pass.d2) return;
    if (r.available[static_cast<std::size_t>(j)] != 1 || magnitude64(r.plist->at(2, j)) <= threshold) return;
    r.available[static_cast<std::size_t>(j)] = 0;
    r.queue[static_cast<std::size_t>(tail++)] = j;
}

// Queues the neighbours of c within the w1 window, both directions.
void scan_neighbours(ClusterRun& r, int c, const ClusterPass& pass, std::int64_t threshold, int& tail) {
    const std::int64_t w1 = r.plist->at(0, c);
    for (int j = r.chains.next(c + 1); j < r.n - 1 && r.plist->at(0, j) <= w1 + pass.d1; j = r.chains.next(j + 1))
        consider(r, c, j, pass, threshold, tail);
    for (int j = r.chains.prev(c - 1); j > 0 && r.plist->at(0, j) >= w1 - pass.d1; j = r.chains.prev(j - 1))
        consider(r, c, j, pass, threshold, tail);
}

// Grows one cluster from seed s and appends it. false when the cluster list
// would pass its block.
bool grow_cluster(ClusterRun& r, int s, const ClusterPass& pass) {
    const int h = r.cn;
    const double product = std::trunc(static_cast<double>(static_cast<float>(r.plist->at(2, s)) * pass.level));
    const std::int64_t threshold =
        std::isnan(product) ? 0 : static_cast<std::int64_t>(std::fabs(std::clamp(product, -4e18, 4e18)));
    int head = 0, tail = 0;
    r.queue[static_cast<std::size_t>(tail++)] = s;
    r.available[static_cast<std::size_t>(s)] = 0;
    int last = h;
    while (head < tail) {
        const int c = r.queue[static_cast<std::size_t>(head++)];
        scan_neighbours(r, c, pass, threshold, tail);
        if (last + 1 > kLastMemberIndex) return false;
        copy_entry(r.plist, c, r.clist, ++last);
        r.plist->at(0, c) = 0;
        r.chains.take(c);
        r.available[static_cast<std::size_t>(c)] = 1;
    }
    r.cn = last + 1;
    set_entry(r.clist, h, -1, r.cn - h - 1, r.plist->at(2, s));
    return true;
}

// One seed loop over the untaken peaks. 0, or -1 on overflow.
int cluster_pass(ClusterRun& r, const ClusterPass& pass) {
    order_seeds(r);
    r.chains.reset(r.plist, r.n);
    r.queue.resize(static_cast<std::size_t>(r.n));
    for (int i = 1; i <= r.n - 2; ++i) {
        const int s = r.order[static_cast<std::size_t>(i)];
        if (r.plist->at(0, s) == 0) continue;
        if (!grow_cluster(r, s, pass) || r.cn > kClusterListLimit) return fail_overflow(r);
    }
    return 0;
}

// Moves the members of every cluster above the maximum size back into the
// peak list (sorted by w1) and closes the gaps in the cluster list. false
// when no cluster was too large.
bool dissolve_large_clusters(ClusterRun& r, int max_size) {
    const ColumnPeakList* c = r.clist;
    bool corrupt = false, any = false;
    int kept = 1, peaks = 0;
    for (int h = 1; h < r.cn; h += std::max<std::int32_t>(c->at(1, h), 0) + 1) {
        if (c->at(0, h) >= 0) corrupt = true;
        const int m = std::max<std::int32_t>(c->at(1, h), 0);
        if (m > max_size) {
            any = true;
            for (int k = 1; k <= m; ++k) copy_entry(c, h + k, r.plist, ++peaks);
            continue;
        }
        for (int k = 0; k <= m; ++k)
            if (kept != h) copy_entry(c, h + k, r.clist, kept + k);
        kept += m + 1;
    }
    if (corrupt) error_list(data_set_path(r.header).c_str(), 8);
    if (!any) return false;
    set_entry(r.plist, 0, -kPlistGuard, -kPlistGuard, 0);
    set_entry(r.plist, peaks + 1, kPlistGuard, kPlistGuard, 0);
    r.n = peaks + 2;
    r.cn = kept;
    // The guards stay where they are: only the peaks between them are sorted.
    if (peaks >= 2) plist_sort(&r.plist->at(0, 1), &r.plist->at(0, peaks), kPlistLength);
    return true;
}

void close_cluster_list(ColumnPeakList* clist, int* cn, int at) {
    set_entry(clist, at, kPlistGuard, kPlistGuard, 0);
    *cn = at + 1;
}

// --- statistics and read-outs ---------------------------------------------------------

// Bounding range of the members of the cluster at h along one column.
void member_extent(const ColumnPeakList* l, int h, int m, int column, float* centre, float* half) {
    std::int32_t lo = l->at(column, h + 1), hi = lo;
    for (int k = 2; k <= m; ++k) {
        lo = std::min(lo, l->at(column, h + k));
        hi = std::max(hi, l->at(column, h + k));
    }
    if (m == 1) {
        *centre = static_cast<float>(lo);
        *half = 1.0f;
        return;
    }
    *half = static_cast<float>((static_cast<double>(hi) - lo + 1.0) / 2.0);
    *centre = static_cast<float>(lo + static_cast<double>(*half));
}

ClusterInfo cluster_info(const ColumnPeakList* l, int h) {
    ClusterInfo info{};
    info.header_index = h;
    info.members = l->at(1, h);
    info.seed_intensity = l->at(2, h);
    member_extent(l, h, info.members, 0, &info.centre_w1, &info.half_w1);
    member_extent(l, h, info.members, 1, &info.centre_w2, &info.half_w2);
    return info;
}

// Member count of the cluster whose header is entry h, or 0 when the header
// lies outside the block or its members would pass it.
int readable_members(const ColumnPeakList* l, int h) {
    if (!l || h < 0 || h >= kPlistLength) return 0;
    const std::int32_t m = l->at(1, h);
    if (m < 1 || static_cast<std::int64_t>(h) + m > kPlistLength - 1) return 0;
    return m;
}

}  // namespace

int clist_check_layout(const ColumnPeakList* clist, int n) {
    if (!clist) return -1;
    if (!clist_guards_ok(clist, n)) {
        print_missing_guards(clist, n);
        wait_for_return();
        return -1;
    }
    const int broken = first_broken_header(clist, n);
    if (broken == 0) return 0;
    print_broken_header(clist, n, broken);
    wait_for_return();
    return -1;
}

ClusterPass cluster_pass_parameters(const SpectrumHeader* header, int pass) {
    const float start = header->D11;
    const float a = (1.0f - start) / 4.0f;
    const float b = -a / 16.0f;
    const float p = static_cast<float>(pass);
    ClusterPass out{start, header->D2, header->D3};
    const int mode = header->D4;
    if (mode == 1 || mode == 3) out.level = b * p * p + a * p + start;
    if (mode == 2 || mode == 3) {
        out.d1 = static_cast<int>(std::max<std::int64_t>(static_cast<std::int64_t>(header->D2) - pass, 1));
        out.d2 = static_cast<int>(std::max<std::int64_t>(static_cast<std::int64_t>(header->D3) - pass, 1));
    }
    return out;
}

namespace {

std::atomic<ClusterBuildRun> g_cluster_build_run{nullptr};
std::atomic<ClusterRegionsRun> g_cluster_regions_run{nullptr};

}  // namespace

ClusterBuildRun clist_build_clusters_set_run(ClusterBuildRun run) { return g_cluster_build_run.exchange(run); }

ClusterRegionsRun cluster_two_regions_set_run(ClusterRegionsRun run) { return g_cluster_regions_run.exchange(run); }

int clist_build_clusters(const SpectrumHeader* header, ColumnPeakList* plist, int n, ColumnPeakList* clist, int* cn,
                         int show_info) {
    if (const ClusterBuildRun run = g_cluster_build_run.load()) return run(header, plist, n, clist, cn, show_info);
    if (!header || !plist || !clist || !cn) return -1;
    if (n < 2) {
        set_entry(clist, 0, -kPlistGuard, -kPlistGuard, 0);
        close_cluster_list(clist, cn, 1);
        return 0;
    }
    if (plist_check_layout(plist, n) != 0 || plist_check_sorted(plist, n, 0) != 0) {
        error_process_file(14);
        return -1;
    }
    ClusterRun r{header, plist, n, clist, 1, {}, {}, {}, {}, {}};
    r.available.assign(static_cast<std::size_t>(n) + 1, 1);
    set_entry(clist, 0, -kPlistGuard, -kPlistGuard, 0);
    if (show_info) morvena_info("Calculating clusters ...");
    for (int p = 0; p < kClusterPasses; ++p) {
        if (cluster_pass(r, cluster_pass_parameters(header, p)) != 0) return -1;
        if (!dissolve_large_clusters(r, header->D10)) break;
    }
    if (show_info) clear_info_line();
    close_cluster_list(clist, cn, r.cn);
    return 0;
}

int clist_cluster_stats(ColumnPeakList* clist, int cn, std::span<ClusterInfo> infos) {
    if (infos.empty()) return 0;
    infos[0] = ClusterInfo{};
    if (!clist || cn == 0) return 0;
    clist_check_layout(clist, cn);
    if (cn < 2 || cn > kPlistLength) return 0;
    const int limit = static_cast<int>(std::min<std::size_t>(infos.size() - 1, kClusterMax - 1));
    int k = 0;
    for (int h = 1; h < cn - 1 && header_ok(clist, cn, h);) {
        if (k == limit) {
            if (limit == kClusterMax - 1) error_list("  ", 5);
            break;
        }
        ++k;
        const int m = clist->at(1, h);
        if (m > 1) clist_sort_members(&clist->at(2, h + 1), &clist->at(2, h + m));
        infos[static_cast<std::size_t>(k)] = cluster_info(clist, h);
        clist->at(0, h) = -k;
        h += m + 1;
    }
    infos[0].members = k;
    return k;
}

double clist_cluster_centre(const ColumnPeakList* clist, int h, double* w1, double* w2) {
    const int m = readable_members(clist, h);
    if (m == 0 || !w1 || !w2) return 0.0;
    if (m == 1) {
        *w1 = clist->at(0, h + 1);
        *w2 = clist->at(1, h + 1);
        return clist->at(2, h + 1);
    }
    double sum = 0.0, s1 = 0.0, s2 = 0.0;
    int largest = 1;
    double low1 = clist->at(0, h + 1), high1 = low1, low2 = clist->at(1, h + 1), high2 = low2;
    for (int k = 1; k <= m; ++k) {
        const double v = clist->at(2, h + k), p1 = clist->at(0, h + k), p2 = clist->at(1, h + k);
        sum += v;
        s1 += p1 * v;
        s2 += p2 * v;
        low1 = std::min(low1, p1);
        high1 = std::max(high1, p1);
        low2 = std::min(low2, p2);
        high2 = std::max(high2, p2);
        if (std::fabs(v) > std::fabs(static_cast<double>(clist->at(2, h + largest)))) largest = k;
    }
    // Intensities of mixed sign may (nearly) cancel, which throws the
    // weighted centre beyond the members, even outside the spectrum: the
    // position of the member of largest magnitude then.
    const double c1 = sum != 0.0 ? s1 / sum : 0.0, c2 = sum != 0.0 ? s2 / sum : 0.0;
    if (sum == 0.0 || c1 < low1 || c1 > high1 || c2 < low2 || c2 > high2) {
        *w1 = clist->at(0, h + largest);
        *w2 = clist->at(1, h + largest);
    } else {
        *w1 = c1;
        *w2 = c2;
    }
    return sum / m;
}

double clist_cluster_mean(const ColumnPeakList* clist, int h, double* w1, double* w2) {
    const int m = readable_members(clist, h);
    if (m == 0 || !w1 || !w2) return 0.0;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0;
    for (int k = 1; k <= m; ++k) {
        s0 += clist->at(0, h + k);
        s1 += clist->at(1, h + k);
        s2 += clist->at(2, h + k);
    }
    *w1 = s0 / m;
    *w2 = s1 / m;
    return s2 / m;
}

int clist_cluster_max(const ColumnPeakList* clist, int h, int* w1, int* w2) {
    const int m = readable_members(clist, h);
    if (m == 0 || !w1 || !w2) return 0;
    if (m == 1) {
        *w1 = clist->at(0, h + 1);
        *w2 = clist->at(1, h + 1);
        return clist->at(2, h + 1);
    }
    int best = 0;
    for (int k = 1; k <= m; ++k)
        if (clist->at(2, h + k) > 0 && (best == 0 || clist->at(2, h + k) > clist->at(2, h + best))) best = k;
    if (best == 0) return 0;
    *w1 = clist->at(0, h + best);
    *w2 = clist->at(1, h + best);
    return clist->at(2, h + best);
}

int clist_cluster_max_intensity(const ColumnPeakList* clist, int h) {
    const int m = readable_members(clist, h);
    if (m == 0) return 0;
    if (m == 1) return clist->at(2, h + 1);
    std::int32_t best = 0;
    for (int k = 1; k <= m; ++k) best = std::max(best, clist->at(2, h + k));
    return best;
}

int cluster_two_regions(SpectrumHeader* header, ColumnPeakList* plist, ColumnPeakList* clist) {
    if (const ClusterRegionsRun run = g_cluster_regions_run.load()) return run(header, plist, clist);
    if (!header || !plist || !clist) return -1;
    struct Region {
        const char* peaks;
        const char* clusters;
        int read_failed, clustering_failed, singles_failed, write_failed;
    };
    const Region regions[] = {{"p1l", "c1l", -1, -2, -3, -4}, {"p2l", "c2l", -5, -6, -7, -8}};
    const bool singles = header->D2 < 1 && header->D3 < 1;
    for (const Region& r : regions) {
        int n = 0, cn = 0;
        if (read_plist_block(header, r.peaks, plist, &n) != 0) return r.read_failed;
        if (singles) {
            if (clist_single_clusters(plist, n, clist, &cn) != 0) return r.singles_failed;
        } else if (clist_build_clusters(header, plist, n, clist, &cn, n > 3000 ? 1 : 0) != 0) {
            return r.clustering_failed;
        }
        if (write_plist_block(header, r.clusters, clist, cn) < 0) return r.write_failed;
    }
    int first = 0, second = 0;
    if (read_and_join_plist_blocks(header, clist, &first, &second, "c1l", "c2l") != 0) return -9;
    if (write_plist_block(header, "c1l", clist, first) < 0) return -10;
    set_entry(clist, 0, -kPlistGuard, -kPlistGuard, 0);
    close_cluster_list(clist, &first, 1);
    if (write_plist_block(header, "c2l", clist, first) < 0) return -11;
    return 1;
}
