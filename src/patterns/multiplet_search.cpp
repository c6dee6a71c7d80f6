// The 1D multiplet search: clusters, the subset tests of each cluster, the
// overlap resolution with the singlets, the split of doublets of doublets
// and the joining of the clusters' lists before the second stage.
#include "patterns/multiplet_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "data/fb_lib.h"
#include "data/region.h"
#include "data/shared_records.h"
#include "patterns/Viewer_multiplet.h"
#include "peaks/peak_lists.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/w_gr_events.h"

namespace {

// Points per Hz along the 1D axis of the header (0 when the header gives no
// usable conversion).
double points_per_hz(const SpectrumHeader* header) {
    if (header == nullptr) return 0.0;
    const double sf = header->SF[0], si = header->SI[0], width = header->width[0];
    // The comparisons are written as negated "greater than" so that NaN is refused too, along with
    // zero and negative values.
    if (!(sf > 0.0) || !(width > 0.0) || !(si > 0.0)) return 0.0;
    // Points divided by the width in Hz, which is frequency times width. 65536 points at 400 MHz
    // over 20 ppm are 65536 / 8000 = 8.192 points per Hz.
    const double f = si / sf / width;
    return std::isfinite(f) ? f : 0.0;
}

// Names a multiplet after its kind (at most 63 characters).
void set_multiplet_name(Multiplet* m, const char* name) { std::snprintf(m->name, sizeof m->name, "%s", name); }

// The array is held by a shared pointer, so copies of a multiplet refer to the same positions.
// ClaimedLines relies on this when it recognises a component by the address of its array.
std::shared_ptr<std::vector<float>> make_positions(std::vector<float> values) {
    return std::make_shared<std::vector<float>>(std::move(values));
}

// Sums in double, so that adding large point positions does not lose the fractions a float sum
// would drop.
float mean_of(const std::vector<float>& values) {
    if (values.empty()) return 0.0f;
    double sum = 0.0;
    for (float v : values) sum += v;
    return static_cast<float>(sum / static_cast<double>(values.size()));
}

// --- clusters ---------------------------------------------------------------------------

struct SearchCluster {
    std::vector<int32_t> peaks;    // peak indices, sorted by position before the tests
    std::vector<Multiplet> found;  // candidates, then the resolved list
};

bool peak_eligible(const PeakRecord* peaks, int k, const Region* region, const int32_t* flags) {
    // Flags take precedence: when they are given the region is not consulted. They need one entry
    // for each peak of the list.
    if (flags != nullptr) return flags[k] != 0;
    if (region != nullptr) return peak_inside_range(region, &peaks[k]) != 0;
    return true;
}

// Clusters in creation order: the first unassigned eligible peak opens one
// with the window [position - w, position + w]; one pass over the list adds
// every unassigned peak inside it, the window following the members.
std::vector<SearchCluster> build_clusters(const PeakRecord* peaks, int n, const Region* region,
                                          const int32_t* flags, float w) {
    // Peaks that are not eligible are marked as assigned from the start, so they neither open a
    // cluster nor join one.
    std::vector<char> assigned(static_cast<std::size_t>(n), 0);
    for (int k = 0; k < n; ++k)
        if (!peak_eligible(peaks, k, region, flags)) assigned[static_cast<std::size_t>(k)] = 1;
    std::vector<SearchCluster> clusters;
    for (int start = 0; start < n; ++start) {
        if (assigned[static_cast<std::size_t>(start)]) continue;
        SearchCluster c;
        c.peaks.push_back(start);
        assigned[static_cast<std::size_t>(start)] = 1;
        float low = peaks[start].w2, high = peaks[start].w2;
        // Peaks before start are all assigned by now, so the pass can begin behind it.
        for (int k = start + 1; k < n; ++k) {
            if (assigned[static_cast<std::size_t>(k)]) continue;
            const float p = peaks[k].w2;
            // The result depends on the list order. With w = 10 and peaks at 100, 115 and 108, the
            // first window ends at 110 and 115 is passed over; 108 then joins, but 115 is not
            // looked at again and opens its own cluster.
            if (p < low - w || p > high + w) continue;
            c.peaks.push_back(k);
            assigned[static_cast<std::size_t>(k)] = 1;
            low = std::min(low, p);
            high = std::max(high, p);
        }
        clusters.push_back(std::move(c));
    }
    return clusters;
}

// --- subset tests -----------------------------------------------------------------------

// Subsets of at most this many lines are tested.
constexpr int kMaxSubsetLines = 5;

// The first-order kinds a subset of n lines is tested against, in order
// (2 doublet, 3 triplet, 4 quartet then doublet of doublets, 5 quintett).
struct SubsetKinds {
    // Indexed by the number of lines. Entries 0 and 1 stay null, as the smallest subset is a start
    // peak with one candidate. Within a row the order matters, because test_start takes the first
    // kind that fits.
    std::array<std::array<const MultipletKind*, 2>, kMaxSubsetLines + 1> by_lines{};
    SubsetKinds() {
        by_lines[2] = {multiplet_kind(MultipletKindId::doublet), nullptr};
        by_lines[3] = {multiplet_kind(MultipletKindId::triplet), nullptr};
        by_lines[4] = {multiplet_kind(MultipletKindId::quartet), multiplet_kind(MultipletKindId::doublet_of_doublets)};
        by_lines[5] = {multiplet_kind(MultipletKindId::quintett), nullptr};
    }
};

// What stays the same for the whole search. The kinds are looked up when this is constructed,
// which multiplet_search_1d does after init_multiplet_kinds. The header and peaks are borrowed and
// must outlive the search.
struct SearchParameters {
    SubsetKinds kinds;
    const SpectrumHeader* header = nullptr;
    const PeakRecord* peaks = nullptr;
    int peak_count = 0;
    float window = 0.0f;
    int32_t tolerance = 0;
    double intensity_tolerance = 0.0;
};

// The subset (peak indices in position order) as a multiplet of kind, or
// none when its spacing or its intensities do not fit the kind. The tests
// run on fixed arrays; only an accepted subset allocates.
std::optional<Multiplet> subset_as_kind(const SearchParameters& p, const std::vector<int32_t>& subset,
                                        const MultipletKind* kind) {
    const int n = static_cast<int>(subset.size());
    std::array<float, kMaxSubsetLines - 1> gaps{};
    for (int k = 0; k + 1 < n; ++k) {
        gaps[static_cast<std::size_t>(k)] = p.peaks[subset[k + 1]].w2 - p.peaks[subset[k]].w2;
        // The window is the largest coupling in points plus the tolerance, so one gap that is too
        // wide rules the subset out before any kind is compared.
        if (gaps[static_cast<std::size_t>(k)] > p.window) return std::nullopt;
    }
    // Holds just the line count and the kind for now, which is all that the two pattern tests read
    // from it.
    Multiplet m;
    m.n_peaks = n;
    m.description = kind;
    if (!coupling_pattern_fits(m, std::span<const float>(gaps.data(), static_cast<std::size_t>(n - 1)), p.tolerance))
        return std::nullopt;

    std::array<double, kMaxSubsetLines> raw{};
    bool has_zero = false;
    double sum = 0.0;
    for (int k = 0; k < n; ++k) {
        raw[static_cast<std::size_t>(k)] = p.peaks[subset[k]].intensity;
        // One intensity of 0 is enough to skip the intensity test: as the first line it would be
        // the divisor, and elsewhere its ratio would be 0.
        has_zero = has_zero || raw[static_cast<std::size_t>(k)] == 0.0;
        sum += raw[static_cast<std::size_t>(k)];
    }
    std::array<double, kMaxSubsetLines> relative = raw;
    if (!has_zero) {
        // Relative to the first line, as the ratios of the kinds are. Intensities 10, 21 and 9
        // become 1, 2.1 and 0.9, to be compared with 1:2:1.
        for (int k = 0; k < n; ++k) relative[static_cast<std::size_t>(k)] = raw[static_cast<std::size_t>(k)] / raw[0];
        if (!intensity_pattern_fits(m, std::span<const double>(relative.data(), static_cast<std::size_t>(n)),
                                    p.intensity_tolerance))
            return std::nullopt;
        // This value later ranks candidates with the same number of lines in
        // resolve_multiplet_overlaps, where the smaller one wins.
        m.lsq = multiplet_lsq(kind->ratios.data(), relative.data(), n);
    }
    // Accepted on its positions alone (an intensity 0): the raw intensities
    // stay, without a score.
    m.intensity.assign(relative.begin(), relative.begin() + n);
    // The sum is that of the measured intensities, even where m.intensity holds the relative ones.
    m.intensity_sum = sum;

    std::vector<float> s(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) s[static_cast<std::size_t>(k)] = p.peaks[subset[k]].w2;
    m.peak_index = subset;
    // Has to come before the next line, which moves the positions out of s.
    m.center = mean_of(s);
    m.s = make_positions(std::move(s));
    m.n_coupling = n - 1;
    m.coupling.resize(static_cast<std::size_t>(n - 1));
    for (int k = 0; k + 1 < n; ++k)
        m.coupling[static_cast<std::size_t>(k)] = points_to_hz(p.header, gaps[static_cast<std::size_t>(k)]);
    set_multiplet_name(&m, kind->short_name);
    return m;
}

// The keyboard is polled after the 21st subset of a start, then after every
// further 201.
bool poll_due(int visited) {
    const int after_first = visited - kMultipletSearchFirstPoll;
    // The first test is needed because a negative multiple of the step also has remainder 0 and
    // would poll too early.
    return after_first >= 0 && after_first % kMultipletSearchPollStep == 0;
}

// ESC at the keyboard poll.
bool escape_pressed() { return gr_wait_event(2) == kEventEscape; }

// Every subset of the candidates after start i of the (sorted) cluster, in
// binary counting order with the farthest candidate as the lowest digit;
// accepted subsets go to the cluster's list. false when ESC cancelled.
bool test_start(const SearchParameters& p, SearchCluster& c, std::size_t i) {
    const float origin = p.peaks[c.peaks[i]].w2;
    // The scan may stop at the first peak out of reach only because search_cluster has sorted the
    // cluster by position.
    std::size_t end = i + 1;
    while (end < c.peaks.size() && p.peaks[c.peaks[end]].w2 - origin <= kMultipletSearchReach * p.window) ++end;
    const int candidates = static_cast<int>(end - i - 1);
    // A start with no candidate, or with more than the limit, is passed over and still returns
    // true, since false is reserved for ESC. The limit bounds the number of subsets, which doubles
    // with each further candidate.
    if (candidates > kMultipletSearchMaxCandidates || candidates < 1) return true;
    // One bit per candidate: three candidates give last = 7 and so seven subsets. The empty one is
    // left out by starting at 1.
    const uint32_t last = (1u << candidates) - 1u;
    std::vector<int32_t> subset;
    subset.reserve(6);
    int visited = 0;
    for (uint32_t bits = 1; bits <= last; ++bits) {
        // The start peak belongs to every subset but has no bit, hence the + 1. As it is the
        // leftmost member, no subset comes up again from another start.
        const int members = std::popcount(bits) + 1;
        if (members <= kMaxSubsetLines) {
            subset.clear();
            subset.push_back(c.peaks[i]);
            // Running k upwards keeps the subset in position order, which the gaps rely on. With
            // three candidates, bits = 1 selects the farthest one and bits = 6 (binary 110) the
            // two nearest.
            for (int k = 0; k < candidates; ++k)
                if (bits & (1u << (candidates - 1 - k))) subset.push_back(c.peaks[i + 1 + static_cast<std::size_t>(k)]);
            for (const MultipletKind* kind : p.kinds.by_lines[static_cast<std::size_t>(members)]) {
                if (kind == nullptr) break;
                if (std::optional<Multiplet> m = subset_as_kind(p, subset, kind)) {
                    // The first kind that fits ends the search for this subset, so four lines that
                    // pass as a quartet are not also listed as a doublet of doublets.
                    c.found.push_back(std::move(*m));
                    break;
                }
            }
        }
        // Subsets with too many lines are counted too, so the keyboard is also polled during long
        // runs in which nothing is tested.
        if (poll_due(++visited) && escape_pressed()) return false;
    }
    return true;
}

// The running progress of the start peaks over all clusters.
struct SearchProgress {
    bool shown = false;
    int done = 0;
    int total = 0;
    void step() {
        // The total is the number of peaks, while each cluster has one step fewer than it has
        // peaks. The test against total leaves the full bar to close.
        if (shown && ++done < total) show_progress("", done, total);
    }
    void close() {
        if (shown) show_progress("", total, total);
        // Makes a second close harmless: the exception path of multiplet_search_1d may call it
        // after the normal one.
        shown = false;
    }
};

// Sorts the cluster, tests its starts, resolves the overlaps and splits the
// doublets of doublets. false when ESC cancelled (the cluster's list is
// then released).
bool search_cluster(const SearchParameters& p, SearchCluster& c, SearchProgress& progress) {
    std::stable_sort(c.peaks.begin(), c.peaks.end(),
                     [&](int32_t a, int32_t b) { return p.peaks[a].w2 < p.peaks[b].w2; });
    // The last peak is not used as a start because nothing lies behind it. A cluster of one peak
    // skips the loop and gets its singlet from the overlap resolution.
    for (std::size_t i = 0; i + 1 < c.peaks.size(); ++i) {
        progress.step();
        if (!test_start(p, c, i)) {
            c.found.clear();
            return false;
        }
    }
    int count = static_cast<int>(c.found.size());
    // Both pointers are valid here, so a nonzero result can only mean that memory ran out. It is
    // thrown again to reach the handler in multiplet_search_1d.
    if (resolve_multiplet_overlaps(c.peaks, &c.found, &count, 0, p.peaks, p.peak_count) != 0) throw std::bad_alloc();
    // The split must follow the resolution: as a four-line candidate the doublet of doublets can
    // win against the doublets inside it, and only then is it turned into two doublets for the
    // second stage.
    split_doublets_of_doublets(p.header, &c.found, &count);
    return true;
}

}  // namespace

MultipletSearchWindow multiplet_search_window(const SpectrumHeader* header, double j_max, double coupling_tolerance) {
    const double f = points_per_hz(header);
    MultipletSearchWindow out;
    // Rounds to whole points: 0.3 Hz at 8.192 points per Hz is 2.4576, plus 0.5 is 2.9576, which
    // is cut to 2.
    const double tol = std::trunc(coupling_tolerance * f + 0.5);
    // The range test stands before the cast, because converting NaN or a value too large for
    // int32_t is undefined. Such values, like negative ones, give a tolerance of 0.
    out.tolerance_points = tol > 0.0 && tol < 1.0e9 ? static_cast<int32_t>(tol) : 0;
    // Continues the example: a j_max of 20 Hz gives 163.84 + 0.5 + 2 = 166.34 points. Without a
    // usable header f is 0 and the window shrinks to half a point.
    out.window = static_cast<float>(j_max * f + 0.5 + out.tolerance_points);
    return out;
}

int multiplet_search_1d(const SpectrumHeader* header, const PeakRecord* peaks, int peak_count, const Region* region,
                        const int32_t* peak_flags, double j_max, double intensity_tolerance,
                        double coupling_tolerance, std::span<const MultipletKind* const> kinds,
                        std::vector<Multiplet>* result, int* result_count) {
    if (result == nullptr || result_count == nullptr) return -1;
    // Declared outside the try block so that the handler can still close the progress display.
    SearchProgress progress;
    try {
        // When the caller passes no kinds, the span below points into this vector, so it has to
        // live until combine_multiplets has returned.
        std::vector<const MultipletKind*> own_kinds;
        int own_count = 0;
        init_multiplet_kinds(kinds.empty() ? &own_kinds : nullptr, &own_count);
        if (kinds.empty()) kinds = own_kinds;

        const MultipletSearchWindow win = multiplet_search_window(header, j_max, coupling_tolerance);
        SearchParameters p;
        p.header = header;
        p.peaks = peaks;
        // A null list counts as empty. No cluster is formed then, so the null pointer is not read.
        p.peak_count = peaks != nullptr ? std::max(peak_count, 0) : 0;
        p.window = win.window;
        p.tolerance = win.tolerance_points;
        p.intensity_tolerance = intensity_tolerance;
        std::vector<SearchCluster> clusters = build_clusters(peaks, p.peak_count, region, peak_flags, p.window);

        std::size_t largest = 0;
        for (const SearchCluster& c : clusters) largest = std::max(largest, c.peaks.size());
        if (largest > static_cast<std::size_t>(kMultipletSearchProgressCluster)) {
            progress.shown = true;
            progress.total = p.peak_count;
            show_progress(kMultipletSearchProgress, 0, progress.total);
        }
        bool cancelled = false;
        std::size_t finished = 0;
        for (SearchCluster& c : clusters) {
            if (!search_cluster(p, c, progress)) {
                cancelled = true;
                break;
            }
            // Only completed clusters are counted. After ESC the results of the earlier clusters
            // are kept, and the interrupted one and those after it are left out.
            ++finished;
        }
        progress.close();
        if (cancelled) msg_info(kMultipletSearchCancelled);

        std::vector<Multiplet> joined;
        for (std::size_t k = 0; k < finished; ++k)
            for (Multiplet& m : clusters[k].found) joined.push_back(std::move(m));
        for (Multiplet& m : joined) multiplet_build_j_info(&m);
        int count = static_cast<int>(joined.size());
        // A cancelled search skips the second stage but still delivers the first-stage multiplets
        // and returns 0. If the stage fails, the return comes before the assignments and the
        // caller's list stays unchanged.
        if (!cancelled && combine_multiplets(header, &joined, &count, p.window, p.tolerance, coupling_tolerance,
                                             intensity_tolerance, kinds) != 0)
            return -1;
        *result = std::move(joined);
        *result_count = static_cast<int>(result->size());
        return 0;
    } catch (const std::bad_alloc&) {
        progress.close();
        return out_of_memory();
    }
}

// --- shape tests and the overlap resolution ----------------------------------------------

bool coupling_pattern_fits(const Multiplet& candidate, std::span<const float> gaps, int tolerance) {
    const int n = candidate.n_peaks;
    // Two lines have a single gap and nothing to compare it with, so a doublet always passes here;
    // its gap was limited by the window before.
    if (n < 3) return true;
    const MultipletKind* kind = candidate.description;
    if (kind == nullptr || gaps.size() < static_cast<std::size_t>(n - 1)) return false;
    const auto within = [tolerance](float gap, float reference) {
        return gap >= reference - static_cast<float>(tolerance) && gap <= reference + static_cast<float>(tolerance);
    };
    if (kind->equal_couplings == 1 || kind->coupling_class.empty()) {
        // Each gap is compared with the first and not with its neighbour, so small deviations
        // cannot add up along the multiplet. With a tolerance of 2, gaps of 30, 31 and 29 fit,
        // while 30, 32 and 34 do not.
        for (int k = 1; k < n - 1; ++k)
            if (!within(gaps[static_cast<std::size_t>(k)], gaps[0])) return false;
        return true;
    }
    if (kind->coupling_class.size() < static_cast<std::size_t>(n - 1)) return false;
    for (int k = 0; k < n - 1; ++k) {
        const int32_t cls = kind->coupling_class[static_cast<std::size_t>(k)];
        // Finds the first gap of the same class as the reference. With classes 0, 1, 0 and a
        // tolerance of 2, gaps of 20, 50 and 21 fit: the third is compared with the first, the
        // second only with itself. The search ends at k at the latest.
        int first = 0;
        while (kind->coupling_class[static_cast<std::size_t>(first)] != cls) ++first;
        if (!within(gaps[static_cast<std::size_t>(k)], gaps[static_cast<std::size_t>(first)])) return false;
    }
    return true;
}

bool intensity_pattern_fits(const Multiplet& candidate, std::span<const double> relative, double tolerance) {
    const int n = candidate.n_peaks;
    // A negative tolerance switches the intensity test off. With fewer than two lines there is no
    // ratio to test.
    if (tolerance < 0.0 || n < 2) return true;
    const MultipletKind* kind = candidate.description;
    if (kind == nullptr || kind->ratios.size() < static_cast<std::size_t>(n) ||
        relative.size() < static_cast<std::size_t>(n))
        return false;
    for (int k = 1; k < n; ++k) {
        const double r = relative[static_cast<std::size_t>(k)];
        const double ideal = kind->ratios[static_cast<std::size_t>(k)];
        // The ideal ratio must lie between r * (1 - tolerance) and r * (1 + tolerance). For an
        // ideal of 2 and a tolerance of 0.2, r may run from about 1.67 to 2.5. The negated form
        // also refuses NaN.
        if (!(r * (1.0 + tolerance) >= ideal) || !(r * (1.0 - tolerance) <= ideal)) return false;
    }
    return true;
}

namespace {

// The score of the resolution: lsq, a tenth of it for a quartet.
double resolution_score(const Multiplet& m) {
    // Lower is better, so the factor favours a quartet over a doublet of doublets on the same
    // lines: a quartet with 0.5 scores 0.05 and beats a value of 0.1.
    const bool quartet = m.n_peaks == 4 && m.description != nullptr && m.description->name[0] == 'q';
    return quartet ? m.lsq * 0.1 : m.lsq;
}

// The lines claimed so far: peak indices (depth 0) and components (the
// positions array with the centre) of the multiplets kept.
struct ClaimedLines {
    std::vector<char> peaks;
    std::vector<std::pair<const std::vector<float>*, float>> components;

    bool peak(int32_t k) const {
        return k >= 0 && static_cast<std::size_t>(k) < peaks.size() && peaks[static_cast<std::size_t>(k)];
    }
    bool component(const Multiplet& c) const {
        // Identity and not equality: two components match only if they share one position array.
        // The stored address stays valid because the claiming multiplet moves into the kept list,
        // which holds on to the array.
        const std::pair<const std::vector<float>*, float> key(c.s.get(), c.center);
        return std::find(components.begin(), components.end(), key) != components.end();
    }
    bool shares(const Multiplet& m) const {
        // A multiplet without components is judged by its peaks, one with components by those
        // alone. claim makes the same distinction, so the two must be changed together.
        if (m.sub.empty())
            return std::any_of(m.peak_index.begin(), m.peak_index.end(), [this](int32_t k) { return peak(k); });
        return std::any_of(m.sub.begin(), m.sub.end(), [this](const Multiplet& c) { return component(c); });
    }
    void claim(const Multiplet& m) {
        if (m.sub.empty()) {
            for (int32_t k : m.peak_index)
                if (k >= 0) {
                    // Grows on demand for calls without a peak list, where the array was not sized
                    // in advance.
                    if (static_cast<std::size_t>(k) >= peaks.size()) peaks.resize(static_cast<std::size_t>(k) + 1, 0);
                    peaks[static_cast<std::size_t>(k)] = 1;
                }
        } else {
            for (const Multiplet& c : m.sub) components.emplace_back(c.s.get(), c.center);
        }
    }
};

// k must be a valid index, which the caller checks. The single intensity is stored as measured.
Multiplet singlet_of(const PeakRecord* peaks, int32_t k) {
    Multiplet m;
    m.n_peaks = 1;
    m.peak_index = {k};
    m.s = make_positions({peaks[k].w2});
    m.center = peaks[k].w2;
    m.intensity = {peaks[k].intensity};
    m.intensity_sum = peaks[k].intensity;
    m.description = multiplet_kind(MultipletKindId::singulet);
    set_multiplet_name(&m, "s");
    return m;
}

}  // namespace

int resolve_multiplet_overlaps(std::span<const int32_t> cluster_peaks, std::vector<Multiplet>* list, int* count,
                               int depth, const PeakRecord* peaks, int peak_count) {
    if (list == nullptr || count == nullptr) return -1;
    try {
        // The list is taken over at once, so after a -1 its former contents are gone.
        // search_cluster gives up the whole search in that case.
        std::vector<Multiplet> sorted = std::move(*list);
        std::stable_sort(sorted.begin(), sorted.end(), [](const Multiplet& a, const Multiplet& b) {
            // More lines come first, so a triplet on peaks 1, 2 and 3 is kept and claims them, and
            // the doublets 1-2 and 2-3 are then discarded. Equal scores keep the order in which
            // they were found.
            if (a.n_peaks != b.n_peaks) return a.n_peaks > b.n_peaks;
            return resolution_score(a) < resolution_score(b);
        });
        ClaimedLines claimed;
        if (peaks != nullptr && peak_count > 0) claimed.peaks.assign(static_cast<std::size_t>(peak_count), 0);
        std::vector<Multiplet> kept;
        kept.reserve(sorted.size() + cluster_peaks.size());
        for (Multiplet& m : sorted) {
            if (claimed.shares(m)) continue;  // discarded; shared components live on in the others
            // A multiplet of another depth is still dropped if it overlaps, but when kept it
            // reserves nothing. The claim has to precede the move, which empties m.
            if (m.depth == depth) claimed.claim(m);
            kept.push_back(std::move(m));
        }
        // Each cluster peak that no kept multiplet has claimed becomes a singlet, so no line gets
        // lost. Without a peak list this step is left out.
        if (peaks != nullptr)
            for (int32_t k : cluster_peaks)
                if (k >= 0 && k < peak_count && !claimed.peak(k)) kept.push_back(singlet_of(peaks, k));
        *list = std::move(kept);
        *count = static_cast<int>(list->size());
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

namespace {

// The doublet of lines a and a + 1 of a doublet of doublets.
Multiplet half_of(const SpectrumHeader* header, const Multiplet& dd, std::size_t a) {
    const MultipletKind* doublet = multiplet_kind(MultipletKindId::doublet);
    const std::vector<float>& s = *dd.s;
    Multiplet m;
    m.n_peaks = 2;
    // The indices are optional here; if the parent has too few, the half simply carries none.
    // Positions and intensities are read unchecked, as split_doublets_of_doublets has tested their
    // sizes.
    if (dd.peak_index.size() >= a + 2) m.peak_index = {dd.peak_index[a], dd.peak_index[a + 1]};
    m.s = make_positions({s[a], s[a + 1]});
    m.center = mean_of(*m.s);
    m.intensity = {dd.intensity[a], dd.intensity[a + 1]};
    m.intensity_sum = m.intensity[0] + m.intensity[1];
    m.n_coupling = 1;
    m.coupling = {points_to_hz(header, s[a + 1] - s[a])};
    m.lsq = multiplet_lsq(doublet->ratios.data(), m.intensity.data(), 2);
    m.description = doublet;
    set_multiplet_name(&m, "d");
    return m;
}

}  // namespace

void split_doublets_of_doublets(const SpectrumHeader* header, std::vector<Multiplet>* list, int* count) {
    if (list == nullptr) return;
    const MultipletKind* dd = multiplet_kind(MultipletKindId::doublet_of_doublets);
    try {
        std::vector<Multiplet> out;
        out.reserve(list->size() + 8);
        for (const Multiplet& m : *list) {
            // The kind is recognised by its address, so the description must come from
            // multiplet_kind, as it does in subset_as_kind. The size tests protect the fixed
            // indices used by half_of.
            if (m.description == dd && m.s && m.s->size() >= 4 && m.intensity.size() >= 4) {
                // Pairs the two outer-left and the two outer-right lines: positions 100, 120, 170
                // and 190 become doublets centred at 110 and 180.
                out.push_back(half_of(header, m, 0));
                out.push_back(half_of(header, m, 2));
            } else {
                out.push_back(m);  // a shallow copy: the arrays stay shared
            }
        }
        *list = std::move(out);
        if (count != nullptr) *count = static_cast<int>(list->size());
    } catch (const std::bad_alloc&) {
        // The list stays as it was.
    }
}
