/*
 * Runs a pattern search over the records of a reference file and stores the peaks and hypotheses
 * it finds. peak_id_search hands over to an installed replacement or calls peak_id_search_lines,
 * which reads c1l, sends the chosen records through search_record and stores the lists at the end.
 * Records of size 1 and 2 get one direct search; larger ones go through up to eight passes that
 * regroup peaks still unused. The functions share one Search, and since the later passes overwrite
 * its cluster list, c1l must be read again before the next record.
 */
#include "patterns/hypo_search.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>

#include "data/fb_lib.h"
#include "patterns/hypo_lib.h"
#include "patterns/list_lib.h"
#include "patterns/tlist_lib.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"

namespace {

// Pass 1 works on the clusters of c1l, passes 2 to 8 on clusters rebuilt from the remaining peaks.
constexpr int kPasses = 8;
constexpr int kProgressSteps = 10;

// Closes the reference file when the search ends.
struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// Unlike area_contains the ends are excluded, so equal bounds accept nothing.
bool inside_open(double v, double a, double b) { return v > std::min(a, b) && v < std::max(a, b); }

// A list entry that is a peak position (not a header, a taken entry or a guard).
bool is_member_entry(const ColumnPeakList* list, int j) {
    return j < kPlistLength && list->at(0, j) > 0 && list->at(0, j) < kPlistGuard;
}

int cluster_count(std::span<const ClusterInfo> infos) {
    return infos.empty() ? 0 : std::min<int>(infos[0].members, static_cast<int>(infos.size()) - 1);
}

// The next hypothesis record, cleared; null when the records run out.
UserPeak* next_hypothesis(std::span<UserPeak> out, int counter) {
    // Record 0 is reserved for the hypothesis count, so a counter below 1 is refused too. The
    // counter is not moved here: a caller that drops its candidate gets the same record again,
    // cleared.
    if (counter < 1 || static_cast<std::size_t>(counter) >= out.size()) return nullptr;
    UserPeak& hyp = out[static_cast<std::size_t>(counter)];
    hyp = UserPeak{};
    return &hyp;
}

// One report row: record number, id, enabled, the passes run and their counts.
struct ReportRow {
    int record = 0;
    int id = 0;
    bool enabled = false;
    int passes_run = 0;
    int counts[kPasses] = {};
};

std::string format_row(const ReportRow& row) {
    char text[160];
    int len = std::snprintf(text, sizeof text, "%3d%4d%s", row.record, row.id, row.enabled ? "   yes " : "    no ");
    int total = 0;
    for (int p = 0; p < row.passes_run; ++p) {
        len += std::snprintf(text + len, sizeof text - static_cast<std::size_t>(len), "%6d", row.counts[p]);
        total += row.counts[p];
    }
    // The total appears when all eight passes ran; a row that ended earlier stops after its last
    // count.
    if (row.passes_run == kPasses) std::snprintf(text + len, sizeof text - static_cast<std::size_t>(len), "%7d", total);
    std::string line(text);
    if (line.size() > 127) line.resize(127);
    return line;
}

// State of one search.
struct Search {
    // The pointers and spans refer to the caller's buffers; the flags, the peak list and the
    // context text belong to the search itself.
    SpectrumHeader* header = nullptr;
    std::span<ClusterInfo> infos;
    ColumnPeakList* clusters = nullptr;
    int cn = 0;
    std::span<UserPeak> hyps;
    // Starts at 1 because record 0 takes the count in store_results.
    int counter = 1;
    ColumnPeakList* result = nullptr;
    // Two entries are the start and end guards that peak_id_search_lines writes into the empty
    // result.
    int rn = 2;
    int next_cluster = 1;
    int max_cluster_size = 0;
    // Indexed by position in the current cluster list, so the flags lose their meaning once that
    // list is rebuilt.
    std::vector<std::uint8_t> used = std::vector<std::uint8_t>(kPlistLength, 0);
    std::unique_ptr<ColumnPeakList> peaks = std::make_unique<ColumnPeakList>();
    std::string context;
    bool stop = false;

    bool limits_reached() const { return counter >= kHypothesisLimit || next_cluster >= kClusterMax; }
};

// Reads c1l into the current cluster list and numbers its clusters.
bool read_c1l(Search& s) {
    int n = 0;
    if (read_plist_block(s.header, "c1l", s.clusters, &n) != 0) return false;
    s.cn = n;
    // The statistics must follow the read: infos has to describe the list now in clusters, as the
    // searches find members through its header indices.
    clist_cluster_stats(s.clusters, s.cn, s.infos);
    return true;
}

// Flags the entries of the hypotheses start .. counter - 1 and their headers.
void flag_hypothesis_members(Search& s, int start) {
    // Meant for pass 1, whose hypotheses keep their c1l cluster numbers. Their peaks are flagged
    // so that pass 2 leaves them out, but not copied to the result.
    const int count = cluster_count(s.infos);
    for (int q = start; q < s.counter; ++q) {
        const UserPeak& hyp = s.hyps[static_cast<std::size_t>(q)];
        if (hyp.number < 1 || hyp.number > count) continue;
        const ClusterInfo& info = s.infos[static_cast<std::size_t>(hyp.number)];
        const int h = info.header_index;
        if (h < 0 || h >= kPlistLength) continue;
        s.used[static_cast<std::size_t>(h)] = 1;
        for (int i = 0; i < std::min(info.members, kMatchMembersMax) && h + 1 + i < kPlistLength; ++i)
            if (hyp.attributes[i]) s.used[static_cast<std::size_t>(h + 1 + i)] = 1;
    }
}

// Moves the hypotheses start .. counter - 1 into the result list, one
// cluster each, renumbered after the clusters of c1l. false when the cluster
// numbers or the list run out (reported).
bool collect_hypotheses(Search& s, int start) {
    // The list has been rebuilt since the flags were set, so the old ones point at unrelated
    // entries.
    std::fill(s.used.begin(), s.used.end(), 0);
    const int count = cluster_count(s.infos);
    int pos = s.rn - 1;  // over the end guard
    bool ok = true;
    for (int q = start; q < s.counter && ok; ++q) {
        UserPeak& hyp = s.hyps[static_cast<std::size_t>(q)];
        if (hyp.number < 1 || hyp.number > count) continue;
        const ClusterInfo& info = s.infos[static_cast<std::size_t>(hyp.number)];
        const int h = info.header_index;
        const int m = std::min(info.members, kMatchMembersMax);
        int taking = 0;
        for (int i = 0; i < m; ++i) taking += hyp.attributes[i] ? 1 : 0;
        // Needs room for a header, the marked members and the end guard: four members take six
        // entries. Testing before writing keeps a half-copied cluster out of the result.
        if (h < 0 || h + m >= kPlistLength || pos + taking + 2 > kPlistLength) {
            error_list(s.context.c_str(), 4);
            ok = false;
            break;
        }
        // The new header keeps columns 0 and 2 of the old one, while column 1 restarts at 0 and
        // counts the members copied.
        const int head = pos++;
        s.result->at(0, head) = s.clusters->at(0, h);
        s.result->at(1, head) = 0;
        s.result->at(2, head) = s.clusters->at(2, h);
        s.used[static_cast<std::size_t>(h)] = 1;
        // From here on the number refers to the cluster in the result list, no longer to the
        // rebuilt one.
        hyp.number = static_cast<std::int16_t>(s.next_cluster++);
        for (int i = 0; i < m; ++i) {
            if (!hyp.attributes[i]) continue;
            for (int c = 0; c < 3; ++c) s.result->at(c, pos) = s.clusters->at(c, h + 1 + i);
            ++pos;
            ++s.result->at(1, head);
            s.used[static_cast<std::size_t>(h + 1 + i)] = 1;
            hyp.attributes[i] = 0;
        }
        // The copied members now stand side by side, so the attribute bytes are packed to match:
        // bytes 0, 2 and 5 become 0, 1 and 2.
        std::fill_n(hyp.attributes, s.result->at(1, head), std::uint8_t{1});
        if (s.next_cluster >= kClusterMax) {
            error_list(s.context.c_str(), 5);
            ok = false;
        }
    }
    // Written after a failure too, so the result list ends in a guard whichever way the loop was
    // left.
    s.result->at(0, pos) = kPlistGuard;
    s.result->at(1, pos) = kPlistGuard;
    s.result->at(2, pos) = 0;
    s.rn = pos + 1;
    return ok;
}

// The unused peaks of the current list above the threshold, as a peak-form
// list sorted by w1; its entry count.
int select_peaks(Search& s, int threshold) {
    ColumnPeakList& p = *s.peaks;
    int n = 0;
    // The extreme guard values keep these entries at the two ends when the list is sorted.
    p.at(0, n) = -kPlistGuard;
    p.at(1, n) = -kPlistGuard;
    p.at(2, n) = 0;
    ++n;
    // Skips the first and last entries of the list and stops early enough to leave a place for the
    // end guard.
    for (int j = 1; j < s.cn - 1 && n < kPlistLength - 1; ++j) {
        if (s.clusters->at(0, j) < 1 || s.used[static_cast<std::size_t>(j)]) continue;
        // The magnitude is compared, so strong negative peaks stay in; one equal to the threshold
        // is dropped. The wider type holds the magnitude of the most negative int.
        if (std::llabs(static_cast<long long>(s.clusters->at(2, j))) <= threshold) continue;
        for (int c = 0; c < 3; ++c) p.at(c, n) = s.clusters->at(c, j);
        ++n;
    }
    p.at(0, n) = kPlistGuard;
    p.at(1, n) = kPlistGuard;
    p.at(2, n) = 0;
    ++n;
    plist_sort(&p.at(0, 0), &p.at(0, n - 1), kPlistLength);
    return n;
}

// Passes 1 - 8 of a multiplet record. false when the record gets no line.
bool multiplet_passes(Search& s, ReferenceRecord& record, const ReferenceProfile& profile, ReportRow& row) {
    char text[96];
    std::snprintf(text, sizeof text, "searching multiplet %d", row.record);
    show_progress(text, 0, kProgressSteps);

    // Flags start afresh for each record, so a peak used by one record is still open to the next.
    std::fill(s.used.begin(), s.used.end(), 0);
    const int first = s.counter;
    if (multiplet_match(s.header, &record, profile, s.clusters, s.infos, s.hyps, s.max_cluster_size, &s.counter) !=
        0) {
        error_list(s.context.c_str(), 9);
        show_progress("", kProgressSteps, kProgressSteps);
        s.stop = true;
        return false;
    }
    row.counts[0] = s.counter - first;
    row.passes_run = 1;
    flag_hypothesis_members(s, first);

    bool closed = false;
    for (int pass = 2; pass <= kPasses && !s.limits_reached(); ++pass) {
        // Must come before the rebuild: it reads the current clusters and their used flags, and
        // clist_build_clusters then overwrites those clusters.
        const int n = select_peaks(s, peak_id_pass_threshold(s.header->D8, pass));
        // A failed rebuild ends the passes for this record, and the row keeps the counts gathered
        // so far.
        if (clist_build_clusters(s.header, s.peaks.get(), n, s.clusters, &s.cn, 0) != 0) break;
        clist_cluster_stats(s.clusters, s.cn, s.infos);
        const int start = s.counter;
        const int matched =
            multiplet_match(s.header, &record, profile, s.clusters, s.infos, s.hyps, s.max_cluster_size, &s.counter);
        // Runs even when the match stopped at the limit, so hypotheses stored up to then still get
        // their clusters in the result.
        const bool collected = collect_hypotheses(s, start);
        row.counts[pass - 1] = s.counter - start;
        row.passes_run = pass;
        std::snprintf(text, sizeof text, "searching multiplet %d, found %d", row.record, s.counter);
        show_progress(text, pass + 2, kProgressSteps);
        // Pass 8 reports step 10 of 10, which completes the progress display. If the loop ends
        // sooner, the call after it does so.
        closed = pass + 2 == kProgressSteps;
        if (matched != 0) error_list(s.context.c_str(), 9);
        if (matched != 0 || !collected) {
            s.stop = true;
            break;
        }
    }
    if (!closed) show_progress("", kProgressSteps, kProgressSteps);
    return true;
}

// Searches one record; false when it gets no report line.
bool search_record(Search& s, ReferenceRecord& record, const ReferenceProfile& profile, ReportRow& row) {
    // A disabled or empty record still gets a row, with no pass counts.
    if (!record.enabled || record.multiplet_size == 0) return true;
    if (record.multiplet_size == 1 || record.multiplet_size == 2) {
        const int first = s.counter;
        const int rc = record.multiplet_size == 1
                           ? peak_area_search(s.header, record, s.clusters, s.infos, s.hyps, &s.counter)
                           : peak_pair_search(s.header, record, profile, s.clusters, s.infos, s.hyps, &s.counter);
        if (rc != 0) {
            error_list(s.context.c_str(), 9);
            s.stop = true;
            return false;
        }
        row.counts[0] = s.counter - first;
        row.passes_run = 1;
        return true;
    }
    const bool line = multiplet_passes(s, record, profile, row);
    // The passes left their own clusters in the list, so c1l is restored for the next record. The
    // size 1 and 2 searches do not change the list and need no reload.
    if (!s.stop && !read_c1l(s)) s.stop = true;
    // Ends the search after this record while its row is still reported.
    if (s.limits_reached()) s.stop = true;
    return line;
}

// Writes the result list as c2l and the hypotheses as the hl list.
void store_results(Search& s) {
    clist_check_layout(s.result, s.rn);
    write_plist_block(s.header, "c2l", s.result, s.rn);
    // The counter is the next free index and starts at 1, so the number stored is one less.
    const int count = s.counter - 1;
    s.hyps[0].number = static_cast<std::int16_t>(count);
    if (count == 0)
        write_empty_hlist(s.header);
    else
        append_hlist(s.header, s.hyps.first(static_cast<std::size_t>(s.counter)), 0);
}

}  // namespace

int peak_id_pass_threshold(int picking_threshold, int pass) {
    int t = picking_threshold;
    // Pass 2 keeps the picking threshold and each later pass adds a fifth, truncated: 100 gives
    // 120, 144 and 172 for passes 3, 4 and 5. A threshold below 5 does not grow, since its fifth
    // truncates to 0.
    for (int p = 3; p <= pass; ++p) t += static_cast<int>(0.2 * t);
    return t;
}

int peak_area_search(const SpectrumHeader* header, const ReferenceRecord& record, const ColumnPeakList* clusters,
                     std::span<const ClusterInfo> infos, std::span<UserPeak> out, int* counter) {
    // Bounds are cut to whole points and then excluded: 100.7 and 120.3 become 100 and 120, so
    // peaks from 101 to 119 qualify.
    const auto truncated = [&](int d, float ppm) { return std::trunc(area_point(header, d, ppm)); };
    const double a1 = truncated(0, record.area_w1_from), b1 = truncated(0, record.area_w1_to);
    const double a2 = truncated(1, record.area_w2_from), b2 = truncated(1, record.area_w2_to);
    const bool positive = record.positive_count == 1;
    const int count = cluster_count(infos);
    for (int c = 1; c <= count; ++c) {
        const ClusterInfo& info = infos[static_cast<std::size_t>(c)];
        if (info.members > kMatchMembersMax) {
            report_cluster_too_large(c, info.members);
            continue;
        }
        const int h = info.header_index;
        if (h < 0) continue;
        // Walks until an entry is no longer a peak position, and no further than the 64 attribute
        // bytes.
        for (int i = 0; i < kMatchMembersMax && is_member_entry(clusters, h + 1 + i); ++i) {
            const int j = h + 1 + i;
            const int w1 = clusters->at(0, j), w2 = clusters->at(1, j), v = clusters->at(2, j);
            // Each peak is tested by itself; the cluster centre plays no part here, unlike in the
            // pair and multiplet searches.
            if (!inside_open(w1, a1, b1) || !inside_open(w2, a2, b2) || (v > 0) != positive) continue;
            UserPeak* hyp = next_hypothesis(out, *counter);
            if (!hyp) return -1;
            hyp->number = static_cast<std::int16_t>(c);
            hyp->kind = static_cast<std::int16_t>(record.record_id);
            // One peak has no shape to compare, so both scores are fixed at 1.
            hyp->value = 1;
            hyp->value2 = 1;
            hyp->w1 = static_cast<float>(w1);
            hyp->w2 = static_cast<float>(w2);
            hyp->attributes[i] = 1;
            if (++*counter >= kHypothesisLimit) return -1;
        }
    }
    return 0;
}

namespace {

// Direction of the two reference peaks of a pair record.
double reference_pair_angle(const ReferenceProfile& profile) {
    const double a = static_cast<double>(profile.w1[1]) - profile.w1[0];
    const double b = static_cast<double>(profile.w2[1]) - profile.w2[0];
    // With equal w1 the arctangent cannot tell up from down, so rising w2 gives 0 and anything
    // else pi.
    if (a == 0) return b <= 0 ? std::numbers::pi : 0.0;
    if (b == 0) return std::numbers::pi / 2;
    return std::atan(a / b);
}

// Direction of two members i -> j.
double member_pair_angle(int d1, int d2, int w2i, int w2j) {
    // The same rule as for the reference. A pair with equal w1 therefore fits in one order of its
    // members and is off by pi in the other.
    if (d1 == 0) return w2i < w2j ? 0.0 : std::numbers::pi;
    if (d2 == 0) return std::numbers::pi / 2;
    return std::atan(static_cast<double>(d1) / d2);
}

int distance_points(float hz, float hz_per_point) {
    if (hz_per_point == 0) return 0;
    // Rounds to the nearest point: 10 Hz at 4 Hz per point is 2.5 and becomes 3.
    return static_cast<int>(hz / hz_per_point + 0.5f);
}

}  // namespace

int peak_pair_search(const SpectrumHeader* header, const ReferenceRecord& record, const ReferenceProfile& profile,
                     const ColumnPeakList* clusters, std::span<const ClusterInfo> infos, std::span<UserPeak> out,
                     int* counter) {
    // The distance limits need the header's Hz per point, so without it nothing is searched and no
    // error is given.
    if (!header) return 0;
    const double a1 = area_point(header, 0, record.area_w1_from), b1 = area_point(header, 0, record.area_w1_to);
    const double a2 = area_point(header, 1, record.area_w2_from), b2 = area_point(header, 1, record.area_w2_to);
    const bool first_positive = profile.intensity[0] > 0;
    const bool second_positive = profile.intensity[1] > 0;
    const int d1_max = distance_points(record.d1_max, header->hz_per_point[0]);
    const int d2_max = distance_points(record.d2_max, header->hz_per_point[1]);
    const int d1_min = distance_points(record.d1_min, header->hz_per_point[0]);
    const int d2_min = distance_points(record.d2_min, header->hz_per_point[1]);
    const double ref_angle = reference_pair_angle(profile);
    const int count = cluster_count(infos);
    for (int c = 1; c <= count; ++c) {
        const ClusterInfo& info = infos[static_cast<std::size_t>(c)];
        if (!area_contains(info.centre_w1, a1, b1) || !area_contains(info.centre_w2, a2, b2)) continue;
        const int m = info.members;
        if (m <= 1) continue;
        if (m > kMatchMembersMax) {
            report_cluster_too_large(c, m);
            continue;
        }
        const int h = info.header_index;
        if (h < 0 || h + m >= kPlistLength) continue;
        // Limits the repeat test below to this cluster, because attribute bytes of other clusters
        // mark other peaks.
        const int first_of_cluster = *counter;
        for (int i = 0; i < m; ++i) {
            const int ei = h + 1 + i;
            if ((clusters->at(2, ei) >= 1) != first_positive) continue;
            // Member i plays the first reference peak and j the second, so both orders are tried;
            // with equal signs and a suitable angle both could match.
            for (int j = 0; j < m; ++j) {
                const int ej = h + 1 + j;
                if (j == i || (clusters->at(2, ej) >= 1) != second_positive) continue;
                const int w1i = clusters->at(0, ei), w2i = clusters->at(1, ei);
                const int w1j = clusters->at(0, ej), w2j = clusters->at(1, ej);
                const int d1 = std::abs(w1j - w1i), d2 = std::abs(w2j - w2i);
                if (d1 < d1_min || d1 > d1_max || d2 < d2_min || d2 > d2_max) continue;
                const double diff = std::fabs(ref_angle - member_pair_angle(d1, d2, w2i, w2j));
                // The angle may differ by less than 0.3 rad, which keeps value above 0.7. Written
                // as a negation, the test also drops a NaN.
                if (!(diff < 0.3)) continue;
                bool repeated = false;
                // A stored pair marks two members, so finding both bytes set means the same pair
                // was already taken in the other order.
                for (int q = first_of_cluster; q < *counter && !repeated; ++q)
                    repeated = out[static_cast<std::size_t>(q)].attributes[i] && out[static_cast<std::size_t>(q)].attributes[j];
                if (repeated) continue;
                UserPeak* hyp = next_hypothesis(out, *counter);
                if (!hyp) return -1;
                hyp->attributes[i] = 1;
                hyp->attributes[j] = 1;
                hyp->number = static_cast<std::int16_t>(c);
                hyp->kind = static_cast<std::int16_t>(record.record_id);
                hyp->w1 = static_cast<float>((w1i + w1j) / 2.0);
                hyp->w2 = static_cast<float>((w2i + w2j) / 2.0);
                hyp->value = static_cast<float>(1.0 - diff);
                const double ii = std::fabs(static_cast<double>(clusters->at(2, ei)));
                const double ij = std::fabs(static_cast<double>(clusters->at(2, ej)));
                // Compares the strengths of the two peaks: 300 and 200 give 1 - 100 / 500 = 0.8.
                // With both at 0 the score is 1, which avoids dividing by zero.
                hyp->value2 = record.use_intensities == 0 || ii + ij == 0
                                  ? 1.0f
                                  : static_cast<float>(1.0 - std::fabs(clusters->at(2, ei) - static_cast<double>(clusters->at(2, ej))) / (ii + ij));
                // The record is already filled, but the counter has not moved, so the next
                // candidate clears and reuses it.
                if (!match_sum_accepted(hyp->value + hyp->value2)) continue;
                if (++*counter >= kHypothesisLimit) return -1;
            }
        }
    }
    return 0;
}

int peak_id_search_lines(SpectrumHeader* header, const char* reference_path, std::span<ClusterInfo> infos,
                         ColumnPeakList* clusters, std::span<UserPeak> work_peaks, ColumnPeakList* result,
                         int max_cluster_size, std::span<const int> record_mask, std::vector<std::string>& report) {
    report.clear();
    if (!header || !reference_path || !clusters || !result || work_peaks.empty() || infos.empty()) return -1;
    // O_CLOEXEC keeps the descriptor from being inherited by programs the process starts.
    FdCloser file{::open(reference_path, O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        error_io(2, reference_path, 0);
        return -1;
    }
    ReferenceBaseHeader base{};
    int records = 0;
    if (dbase_read_header(file.fd, &base, &records) != 0) return -1;

    Search s;
    s.header = header;
    s.infos = infos;
    s.clusters = clusters;
    s.hyps = work_peaks;
    s.result = result;
    s.max_cluster_size = max_cluster_size;
    // The length is bounded by the field, so a path that fills it without a terminating zero is
    // not read past its end.
    s.context.assign(header->path, strnlen(header->path, sizeof header->path));
    if (!read_c1l(s)) return -1;
    // Needs the statistics from read_c1l. New clusters are numbered after those of c1l, so the two
    // sets do not collide.
    s.next_cluster = cluster_count(infos) + 1;
    for (int c = 0; c < 3; ++c) {
        result->at(c, 0) = c < 2 ? -kPlistGuard : 0;
        result->at(c, 1) = c < 2 ? kPlistGuard : 0;
    }
    s.hyps[0] = UserPeak{};
    report.emplace_back(kPeakIdReportHeading);

    for (int r = 1; r <= records && !s.stop; ++r) {
        // The mask is indexed by record number, leaving element 0 unused. An empty mask selects
        // every record, while a record beyond the end of a shorter one is skipped.
        if (!record_mask.empty() && (static_cast<std::size_t>(r) >= record_mask.size() || record_mask[static_cast<std::size_t>(r)] == 0))
            continue;
        ReferenceProfile profile{};
        ReferenceRecord record{};
        // A record that cannot be read is passed over without a row.
        if (dbase_read_record(file.fd, r, &profile, &record, 1) != 0) continue;
        ReportRow row;
        row.record = r;
        row.id = record.record_id;
        row.enabled = record.enabled != 0;
        const bool line = search_record(s, record, profile, row);
        // The heading already counts as one entry, so this allows kPeakIdReportRecords rows. Later
        // records are still searched, just not listed.
        if (line && static_cast<int>(report.size()) <= kPeakIdReportRecords) report.push_back(format_row(row));
    }
    // Also reached after an early stop, so what was found before a limit is stored and the call
    // returns 0.
    store_results(s);
    return 0;
}

namespace {

// Atomic, so the replacement can be set on one thread while another starts a search.
std::atomic<PeakIdSearchRun> g_peak_id_search_run{nullptr};

}  // namespace

// Returns the previous setting, which lets a caller put it back afterwards.
PeakIdSearchRun peak_id_search_set_run(PeakIdSearchRun run) { return g_peak_id_search_run.exchange(run); }

int peak_id_search(SpectrumHeader* header, const char* reference_path, std::span<ClusterInfo> infos,
                   ColumnPeakList* clusters, std::span<UserPeak> work_peaks, ColumnPeakList* result,
                   int max_cluster_size, int quiet, std::span<const int> record_mask) {
    // Loaded once, so the pointer tested is the pointer called even if the setting changes in
    // between.
    if (const PeakIdSearchRun run = g_peak_id_search_run.load())
        return run(header, reference_path, infos, clusters, work_peaks, result, max_cluster_size, quiet, record_mask);
    std::vector<std::string> report;
    const int rc = peak_id_search_lines(header, reference_path, infos, clusters, work_peaks, result,
                                        max_cluster_size, record_mask, report);
    if (rc != 0 || quiet) return rc;
    std::vector<const char*> texts;
    texts.reserve(report.size() + 1);
    // The pointers refer to the strings in report, which must stay unchanged until the list has
    // been shown. The null pointer added below marks the end.
    for (const std::string& line : report) texts.push_back(line.c_str());
    texts.push_back(nullptr);
    browse_text_list(texts.data(), -1);
    return rc;
}
