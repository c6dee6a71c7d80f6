/*
 * Finds buckets near a plotted position, sorts axis unit codes into classes and checks the bucket
 * masses of an MS table. find_nearest_bucket walks the list of used buckets with a rule chosen by
 * table kind, while stat_buckets_near scans all descriptors, so their results index different
 * lists. The mass check claims the command state, tests the masses, writes a report and, on
 * consent, sets exclusion flags on the current table before the model is recomputed.
 */
#include "statistics/StatUnits.h"

#include <cmath>
#include <cstdio>
#include <span>
#include <string>

#include "vuvod/bucket_lib.h"
#include "chemistry/msFormulaFromPeak.h"
#include "chemistry/ms_mass_search.h"
#include "data/shared_records.h"
#include "forms/edit_lib_1.h"
#include "platform/file_replace.h"
#include "statistics/StatEdit.h"
#include "statistics/StatObject.h"
#include "statistics/StatViewer.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// One shared bit is enough for a table to pass as MS, because the check only compares the masked
// dataType with 0.
constexpr int kMsTypeBits = 0x100000 | 0x80000 | 0x1000 | 0x4;

// The axes a rule compares: the descriptor fields of the centre and bounds.
struct AxisRule {
    // All three are indices into BucketDescriptor::values; the two bounds may come in either
    // order.
    int centre;
    int bound_a;
    int bound_b;
};

struct LookupRule {
    int axes = 0;  // 0: the kind has no rule
    // Only the first axes entries are read; a one-axis rule leaves the second entry zeroed.
    AxisRule axis[2]{};
    bool marks = false;  // the one-axis NMR and LC-MS rules mark candidates
};

// A kind that matches no test keeps axes at 0, which the caller turns into -1; NMR with a
// dimension other than 1 or 2 ends that way. For LC-MS the sign of y decides: y = 0 compares both
// axes without marks, y = -1 compares the first axis alone and marks candidates.
LookupRule lookup_rule(const BucketParams& b, double y) {
    constexpr AxisRule first{0, 1, 2};
    constexpr AxisRule second{3, 4, 5};
    LookupRule r;
    if (b.dataType == kBucketNmrType && b.dimension == 1) r = {1, {first, {}}, true};
    if (b.dataType == kBucketNmrType && b.dimension == 2) r = {2, {first, second}, false};
    if (b.dataType == kBucketHplcType) r = {1, {first, {}}, false};
    if (b.dataType == kBucketLcmsType) r = y >= 0.0 ? LookupRule{2, {first, second}, false} : LookupRule{1, {first, {}}, true};
    return r;
}

// Strictly between the two bounds, whichever of them is the larger.
bool strictly_inside(const BucketDescriptor& d, const AxisRule& a, double v) {
    // Bounds 3.04 and 3.00 give lo = 3.00 and hi = 3.04. A value of exactly 3.04 is outside, so an
    // edge shared by two neighbours belongs to neither.
    const double lo = std::fmin(d.values[a.bound_a], d.values[a.bound_b]);
    const double hi = std::fmax(d.values[a.bound_a], d.values[a.bound_b]);
    return v > lo && v < hi;
}

// The bucket index (0-based, into all buckets) whose first-axis centre is
// nearest to position; -1 for a table without buckets.
int nearest_centre(const BucketTable& t, double position) {
    int best = -1;
    double smallest = 1e300;
    // The smaller of the two counts keeps the scan inside the descriptors even if nBuckets is
    // larger.
    const int n = std::min<int>(t.nBuckets, static_cast<int>(t.descriptors.size()));
    for (int i = 0; i < n; ++i) {
        const double d = t.descriptors[static_cast<std::size_t>(i)].values[0] - position;
        // Centres need not be sorted, as every one is tried; with equal distances the lower index
        // wins.
        if (d * d < smallest) {
            smallest = d * d;
            best = i;
        }
    }
    return best;
}

bool listed(const std::vector<int>& list, int index) {
    for (const int v : list)
        if (v == index) return true;
    return false;
}

}  // namespace

// The result is the loop position i, not a bucket number; a caller needs usedBucketIndex[i + 1] -
// 1 to reach the descriptor.
int find_nearest_bucket(const BucketTable* table, double y, double x, int ignore_ranges, int* marks,
                        const double* window) {
    if (!table || !table->b) return -1;
    const LookupRule rule = lookup_rule(*table->b, y);
    if (rule.axes == 0) return -1;
    // The first axis is x although y comes first in the parameter list.
    const double position[2] = {x, y};
    const int used = table->nUsedBuckets;
    int best = -1;
    double smallest = 1e300;
    for (int i = 0; i < used; ++i) {
        // usedBucketIndex is 1-based in both slots and values: i = 0 reads slot 1, and a value of
        // 5 there means descriptors[4].
        const std::size_t slot = static_cast<std::size_t>(i) + 1;
        if (slot >= table->usedBucketIndex.size()) break;
        const int bucket = table->usedBucketIndex[slot] - 1;
        if (bucket < 0 || bucket >= static_cast<int>(table->descriptors.size())) continue;
        const BucketDescriptor& d = table->descriptors[static_cast<std::size_t>(bucket)];
        double distance[2] = {0.0, 0.0};
        bool inside = true;
        // Starts true and is cleared by one axis within its window. With window {0.02, 5} and
        // distances {0.5, 1} the second axis clears it, so the bucket stays a candidate.
        bool beyond_window = true;
        for (int a = 0; a < rule.axes; ++a) {
            distance[a] = std::fabs(d.values[rule.axis[a].centre] - position[a]);
            inside = inside && strictly_inside(d, rule.axis[a], position[a]);
            if (window) beyond_window = beyond_window && distance[a] >= window[a];
        }
        // Ignoring ranges skips the marking as well as the filter. Marks are only set, never
        // cleared, so the caller has to pass them zeroed.
        if (!ignore_ranges) {
            if (window ? beyond_window : !inside) continue;
            if (marks && rule.marks) marks[i] = 1;
        }
        // The two-axis score is a squared distance and the one-axis score a plain one; they never
        // meet, since one rule holds for the whole call.
        const double score =
            rule.axes == 2 ? distance[0] * distance[0] + distance[1] * distance[1] : distance[0];
        if (score < smallest) {
            smallest = score;
            best = i;
        }
    }
    return best;
}

int stat_buckets_near(const BucketTable* table, double position, std::vector<int>* list, int n) {
    if (!table || !table->b || !list) return -1;
    list->clear();
    const BucketParams& b = *table->b;
    if (b.dataType == kBucketNmrType || b.dataType == kBucketPointType) {
        if (b.dimension != 1) {
            msg_info("NMR or POINT tables must have 1D origin");
            return -1;
        }
        const int nearest = nearest_centre(*table, position);
        if (nearest < 0) return 0;
        list->push_back(nearest);
        // Neighbours go by index, not by distance: nearest 10 and n = 2 give 10, 8, 9, 11, 12 in a
        // table that is long enough.
        for (int k = -n; k <= n; ++k) {
            const int index = nearest + k;
            if (k != 0 && index >= 0 && index <= table->nBuckets - 2) list->push_back(index);
        }
        return static_cast<int>(list->size());
    }
    if (b.dataType == kBucketLcmsType) {
        const int nearest = nearest_centre(*table, position);
        if (nearest < 0) {
            list->push_back(-1);
            return 0;
        }
        list->push_back(nearest);
        for (int k = -n; k <= n; ++k) {
            if (k == 0) continue;
            // Each step searches again from a shifted position: 300.2 with a height of 1 and k =
            // -1 looks near 299.2. Several steps can reach the same bucket, hence the test for
            // duplicates.
            const int index = nearest_centre(*table, position + k * static_cast<double>(b.height));
            if (index >= 0 && !listed(*list, index)) list->push_back(index);
        }
        // Counted before the closing -1 is added, so the list is one entry longer than the
        // returned count.
        const int count = static_cast<int>(list->size());
        list->push_back(-1);
        return count;
    }
    msg_info("Not yet implemented ");
    return 0;
}

bool stat_unit_class0(int code) { return code == 0 || code == 1 || code == 6 || code == 7; }
bool stat_unit_is_class2(int code) { return code == 2 || code == 8; }
bool stat_unit_is_class3(int code) { return code == 3 || code == 4 || code == 9 || code == 10; }
bool stat_unit_is_class5(int code) { return code == 5 || code == 11; }

bool stat_units_compatible(int a, int b) {
    // Without this test a code outside the range would fall through to the last class and match 5
    // or 11. b needs no test, as every class function rejects unknown codes.
    if (a < 0 || a > 11) return false;
    if (stat_unit_class0(a)) return stat_unit_class0(b);
    if (stat_unit_is_class2(a)) return stat_unit_is_class2(b);
    if (stat_unit_is_class3(a)) return stat_unit_is_class3(b);
    return stat_unit_is_class5(b);
}

BucketTable* stat_current_table(ViewerState* state) {
    if (!state || !state->stat_current) return nullptr;
    // The pointer is borrowed; the table stays owned by the workspace's bt.
    return state->stat_current->bt.get();
}

// --- Check MS Buckets ---------------------------------------------------------------

namespace {

// The command state claimed for the life of the check.
struct MsCheckClaim {
    ShellRecord* window;
    bool held;
    explicit MsCheckClaim(ShellRecord* w) : window(w), held(begin_command(w, kCommandBusy, 0) != 0) {}
    ~MsCheckClaim() {
        // A claim that was refused must not end the command that is already running.
        if (held) end_command(window);
    }
    // A copy would end the same command twice.
    MsCheckClaim(const MsCheckClaim&) = delete;
    MsCheckClaim& operator=(const MsCheckClaim&) = delete;
};

// The report of the masses without a formula; the number of such masses.
int impossible_masses_text(const std::vector<double>& masses, const std::vector<int>& explained, std::string* text) {
    *text = "could not calculate sum formulas using \n";
    *text += "elements C H N O P S for the following masses:\n";
    int count = 0;
    char line[64];
    for (std::size_t i = 0; i < masses.size(); ++i) {
        if (explained[i]) continue;
        std::snprintf(line, sizeof line, "%f m/z\n", masses[i]);
        *text += line;
        ++count;
    }
    return count;
}

// Flags every bucket without a formula as taken out; the analysis of a PCA
// or PLS context is recomputed on the buckets left.
void take_out_impossible(ShellRecord* window, statObject* s, const std::vector<int>& explained) {
    BucketTable& t = *s->bt;
    // Flags are 1-based, hence the extra element. Growing the vector keeps flags already set and
    // adds zeros; explained[0] belongs to bucketExcluded[1].
    if (t.bucketExcluded.size() < static_cast<std::size_t>(t.nBuckets) + 1)
        t.bucketExcluded.resize(static_cast<std::size_t>(t.nBuckets) + 1, 0);
    for (std::size_t i = 0; i < explained.size(); ++i)
        if (!explained[i]) t.bucketExcluded[i + 1] = 1;
    // In any other context the flags are set but nothing is recomputed here.
    if (s->statContext == kStatContextPca)
        stat_apply_bucket_takeout(window);
    else if (s->statContext == kStatContextPls)
        stat_pls_apply_bucket_takeout(window);
}

}  // namespace

void stat_check_ms_buckets(plat::Window, void* window, void*) {
    ShellRecord* shell = static_cast<ShellRecord*>(window);
    // Held across the dialogs and released by the destructor on every return path.
    MsCheckClaim claim(shell);
    if (!claim.held) return;
    statObject* s = stat_current(shell);
    BucketTable* t = stat_check_context(s, 0, 0, 0);
    if (t == nullptr || !t->b) return;
    if ((t->b->dataType & kMsTypeBits) == 0) {
        msg_info("Command available for MS spectra bucket tables only");
        return;
    }
    char path[1024];
    if (session_file_path(path, sizeof path, "impossible_masses") != 0) return;
    int ionisation = 0;
    double ppm = 0.0;
    char elements[256] = {};
    if (ms_mass_search_settings(&ionisation, &ppm, std::span<char>(elements), nullptr) != 0) return;
    const int charge = ionisation == kMsIonProtonated ? 1 : ionisation == kMsIonDeprotonated ? -1 : 0;
    // A negative nBuckets is raised to 0 before the cast, which would otherwise turn it into a
    // huge count. The limit also keeps explained within the flags written later.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(t->nBuckets, 0)), t->descriptors.size());
    std::vector<double> masses(n);
    for (std::size_t i = 0; i < n; ++i) masses[i] = t->descriptors[i].values[0];
    std::vector<int> explained(n, 0);
    ms_check_masses(masses.data(), explained.data(), static_cast<int>(n), ppm, charge);
    std::string text;
    const int impossible = impossible_masses_text(masses, explained, &text);
    // Written even when every mass has a formula, so the file reflects the latest check.
    if (replace_file_atomically(path, text) != 0) {
        file_error("Can't open file for writing", path);
        return;
    }
    if (impossible == 0) return;
    show_text_window(path, 0, 0);
    if (ask_yes_no("Take out buckets with unrealistic masses") == 1) take_out_impossible(shell, s, explained);
}
