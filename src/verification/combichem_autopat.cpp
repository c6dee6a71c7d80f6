// Automatic definition of the fragment patterns of a library: the peaks a
// fragment's compounds show and their partner compounds (another fragment
// at the same position, the rest of the code alike) do not; for fragments
// without partners the peaks their compounds share beyond what co-occurring
// fragments explain; and the core peaks most spectra share.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/list_sorts.h"
#include "data/plist_records.h"
#include "forms/edit_lib_3.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "toolkit/CommonShell.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "forms/edit_lib_1.h"
#include "toolkit/settings_store.h"
#include "toolkit/spectrum_name.h"
#include "verification/combichem.h"
#include "patterns/combichem_peaks.h"
#include "verification/dov_io.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// Core fragments are recognised by these three spellings alone. Both pattern passes skip them, and
// combichem_define_patterns looks for one to decide whether ap_find_core runs.
bool ap_is_core(const std::string& code) { return code == "core" || code == "Core" || code == "CORE"; }

// An empty list has count 2, not 0: two guard columns at minus and plus kPlistGuard enclose the
// peaks. The code below therefore reads count > 2 as "has a peak" and count - 2 as the number of
// peaks.
void ap_reset_list(ColumnPeakList* list, int* count) {
    list->at(0, 0) = -kPlistGuard;
    list->at(1, 0) = -kPlistGuard;
    list->at(2, 0) = 0;
    list->at(0, 1) = kPlistGuard;
    list->at(1, 1) = kPlistGuard;
    list->at(2, 1) = 0;
    *count = 2;
}

// Width per point along dimension k. A size of 0 gives step 0, which ap_points turns into 0 points
// instead of dividing by it.
double ap_step(const SpectrumHeader& h, int k) {
    return h.SI[k] > 0 ? static_cast<double>(h.width[k]) / h.SI[k] : 0.0;
}

// Rounds down: 0.05 at a step of 0.02 is 2.5 and gives 2 points. A tolerance smaller than one step
// becomes 0.
int ap_points(double ppm, double step) { return step > 0.0 ? static_cast<int>(ppm / step) : 0; }

std::string ap_short_name(const char* path) {
    char out[kVuvodPathSize] = "";
    spectrum_short_name(path, out);
    return out;
}

// Leaves room for the terminating null in a pattern's text field, so the name compared later is
// the same one that was stored.
std::string ap_cut_name(std::string name) {
    if (name.size() > kPatternTextSize - 1) name.resize(kPatternTextSize - 1);
    return name;
}

// The work lists of one definition: pick and counting lists, boxes, caches.
struct AutoPatternWork {
    // Both lists keep their guards between uses. The counting list holds the result for one
    // fragment or one partner at a time and is what the boxes are made from.
    std::unique_ptr<ColumnPeakList> pick, counting;
    std::unique_ptr<BoxList> boxes;
    SpectrumHeader header{};
    int pick_count = 2, counting_count = 2;
    // One cache per spectrum, in the order of the library's paths. They outlive start_counting, so
    // a spectrum met again for another fragment gets the same cache.
    std::vector<PeakCache> caches;
    PeakCountSettings count_settings;
    // Must succeed before any other method is called, because the lists and boxes are null until
    // then. Running out of memory is reported here, so the caller only has to stop.
    bool make(int spectra) {
        try {
            pick = std::make_unique<ColumnPeakList>();
            counting = std::make_unique<ColumnPeakList>();
            boxes = std::make_unique<BoxList>();
            caches.assign(static_cast<std::size_t>(spectra), PeakCache{});
        } catch (const std::bad_alloc&) {
            msg_info("out of memory");
            return false;
        }
        ap_reset_list(pick.get(), &pick_count);
        ap_reset_list(counting.get(), &counting_count);
        return true;
    }
    // Needed before each new fragment, partner or core search; otherwise counts of the previous
    // one would leak into the next pattern. The boxes are zeroed with the list because they
    // describe its peaks.
    void start_counting() {
        ap_reset_list(counting.get(), &counting_count);
        std::fill(boxes->data.begin(), boxes->data.end(), 0);
    }
    // The path and the index must name the same spectrum, since the index picks the cache. False
    // means that picking failed, which callers treat as the end of the whole definition or core
    // search.
    bool count(const std::string& path, std::size_t spectrum) {
        return pick_and_count_peaks(&header, path.c_str(), pick.get(), &pick_count, &caches[spectrum], count_settings,
                                    counting.get(), &counting_count) == 0;
    }
    // The counterpart of count, with the same settings and cache. Callers run it after all their
    // count calls, so that there are counts to take from.
    bool discount(const std::string& path, std::size_t spectrum) {
        return pick_and_discount_peaks(&header, path.c_str(), pick.get(), &pick_count, &caches[spectrum],
                                       count_settings, counting.get(), &counting_count) == 0;
    }
    // Sorts the counting list, clusters it into boxes over the reference
    // header and widens them. False when clustering fails.
    bool boxes_over(const SpectrumHeader& reference, const AutoPatternSettings& s) {
        // A 1D spectrum has no second axis, so its second distance is 0 whatever epsilon holds
        // there.
        const bool two_d = reference.dim_code == 2;
        const int distance[2] = {ap_points(s.epsilon[0], ap_step(reference, 0)),
                                 two_d ? ap_points(s.epsilon[1], ap_step(reference, 1)) : 0};
        // The second argument is the address of the last column in use, not one past it. A list
        // with nothing but guards is left alone.
        if (counting_count > 2)
            plist_sort(counting->column(0), counting->column(0) + (counting_count - 1), kPlistLength);
        // Clustering gets the count by pointer and may change it, so callers have to look at
        // counting_count again afterwards.
        if (peak_list_cluster_boxes(&reference, counting.get(), &counting_count, boxes->columns(), boxes->stride,
                                    distance) != 0)
            return false;
        boxes_widen(&reference, s.aromatic[0], s.aromatic[1], s.aliphatic[0], s.aliphatic[1], boxes->columns(),
                    boxes->stride, counting.get(), counting_count);
        return true;
    }
    Pattern* pattern(const SpectrumHeader& reference, const std::string& name, const std::string& description) {
        return combichem_pattern_from_boxes(&reference, counting.get(), counting_count, boxes->columns(),
                                            boxes->stride, name.c_str(), description.c_str());
    }
};

// The library as the definition sees it.
struct AutoPatternLibrary {
    // Two groups of parallel lists: fragments, references, thresholds, headers, reference_index,
    // patterns and defined go by fragment; paths and codes go by spectrum. Dropping or resizing
    // one means doing the same to its group.
    std::vector<std::string> fragments, references, paths, codes;
    std::vector<int> thresholds;
    std::vector<SpectrumHeader> headers;  // per fragment its reference spectrum's
    std::vector<int> reference_index;
    std::vector<PatternPtr> patterns;     // per fragment, null until made
    // Set once a fragment has been dealt with, which is not the same as having a pattern: the
    // pointer in patterns can still be null, so users test that as well.
    std::vector<std::uint8_t> defined;
    // A fragment without a stored threshold counts as 0, the "at least half" rule of
    // ap_partner_minimum.
    int threshold_of(std::size_t f) const { return f < thresholds.size() ? thresholds[f] : 0; }
    std::string description_of(std::size_t f) const { return ap_short_name(headers[f].path); }
};

// The least count a peak needs among count partnered compounds.
int ap_partner_minimum(int threshold, int count) {
    int minimum = 0;
    // With 5 compounds, 0 asks for 3 (half, rounded up), -1 for 3 (more than half) and -2 for 5.
    // With 4 compounds they ask for 2, 3 and 4. Any other value is taken as the count itself.
    if (threshold == 0) minimum = count / 2 + (count % 2);
    else if (threshold == -1) minimum = count / 2 + 1;
    else if (threshold == -2) minimum = count;
    else minimum = threshold;
    // Keeps the minimum at 1 or more, also for negative thresholds other than -1 and -2.
    return std::max(minimum, 1);
}

// The pattern of one fragment from its partner compounds. 1 defined, 0 not
// (no partner peak left), -1 after a picking failure.
int ap_partner_pattern(AutoPatternLibrary& lib, std::size_t f, AutoPatternWork& w, const AutoPatternSettings& s) {
    const std::string& code = lib.fragments[f];
    std::vector<std::string> others;
    // An unknown position is not an error: 0 leaves the fragment undefined, and
    // ap_remaining_patterns takes it up afterwards.
    if (fragment_position_codes(code, lib.codes, &others) != 1) return 0;
    std::printf("\n\nLooking for:  %s, at same position: ", code.c_str());
    for (const std::string& c : others) std::printf(" %s", c.c_str());
    std::printf("\n---------------------------------------------------------\n");
    const int n = static_cast<int>(lib.paths.size());
    std::vector<PatternPtr> partials;
    // Each partner fragment gets its own counting round and at most one partial pattern. The
    // partials are merged at the end, so a peak only has to stand out against one partner to
    // contribute.
    for (const std::string& other : others) {
        w.start_counting();
        int count = 0;
        // Collects the partner spectra over all compounds of this round. A spectrum that is
        // partner to several compounds is marked once and so discounted once.
        std::vector<std::uint8_t> marks(lib.paths.size(), 0);
        for (std::size_t i = 0; i < lib.paths.size(); ++i) {
            if (!code_has_word(lib.codes[i], code)) continue;
            // Only compounds with at least one partner are counted, so count is the number of
            // partnered compounds and not of all compounds holding the fragment. The minimum below
            // is based on it.
            if (!codes_with_swapped_fragment(code, other, lib.codes[i], lib.codes, n, &marks)) continue;
            if (!w.count(lib.paths[i], i)) return -1;
            ++count;
        }
        if (count < 1) continue;
        // Runs after all counting is done. The marks rest on plain substring matches, so the
        // partner fragment is checked again with code_has_word before its spectrum is discounted.
        for (std::size_t i = 0; i < lib.paths.size(); ++i)
            if (marks[i] && code_has_word(lib.codes[i], other) && !w.discount(lib.paths[i], i)) return -1;
        peak_list_keep_counted(w.counting.get(), &w.counting_count, ap_partner_minimum(lib.threshold_of(f), count),
                               nullptr, kBoxStride);
        const SpectrumHeader& reference = lib.headers[f];
        // A clustering failure costs only this partner; the others can still yield a pattern.
        if (!w.boxes_over(reference, s)) continue;
        const std::string name = ap_cut_name(code + "-" + other);
        // Fewer than 3 entries means that only the two guards are left.
        if (w.counting_count < 3) {
            std::printf("ATTENTION: pattern %s empty\n", name.c_str());
            continue;
        }
        if (pattern_pool_count() < kPatternPoolSize)
            if (Pattern* p = w.pattern(reference, name, lib.description_of(f))) partials.emplace_back(p);
    }
    if (partials.empty()) return 0;
    std::vector<Pattern*> list;
    // The merge gets borrowed pointers. The partials stay owned by their vector and go away on
    // return, while the merged pattern has its own owner.
    for (const PatternPtr& p : partials) list.push_back(p.get());
    PatternPtr merged(pattern_merge_overlapping(list.data(), static_cast<int>(list.size()), 0.01f, 1));
    if (!merged) return 0;
    // Replaces the "fragment-partner" style of name by the fragment alone, the name by which
    // ap_install_patterns finds the old pattern to replace.
    str_copy_n(merged->name, ap_cut_name(code), sizeof merged->name);
    lib.patterns[f] = std::move(merged);
    lib.defined[f] = 1;
    return 1;
}

}  // namespace

// --- code helpers ------------------------------------------------------------------------------------

void code_split_at_fragment(const std::string& fragment, const std::string& code, std::string* before,
                            std::string* after) {
    if (before) before->clear();
    if (after) after->clear();
    const std::size_t at = fragment.empty() ? std::string::npos : code.find(fragment);
    // Without an occurrence, or with an empty fragment, the whole code goes to before and after
    // stays empty.
    if (at == std::string::npos) {
        if (before) *before = code;
        return;
    }
    if (before) *before = code.substr(0, at);
    // Searching from the match drops the rest of the word that holds it. Fragment "B1" in "A1 B12
    // C1" gives before "A1 " and after " C1"; the "2" appears in neither. If no blank follows,
    // after stays empty.
    const std::size_t blank = code.find_first_of(" \t", at);
    if (after && blank != std::string::npos) *after = code.substr(blank);
}

// For fragment "B1", other "B2" and code "A1 B1 C1" the parts are "A1 " and " C1", so "A1 B2 C1"
// is marked. Marks are only added and never cleared, which lets a caller gather the partners of
// several codes in one list.
int codes_with_swapped_fragment(const std::string& fragment, const std::string& other, const std::string& code,
                                const std::vector<std::string>& codes, int count, std::vector<std::uint8_t>* marks) {
    if (!marks) return 0;
    std::string before, after;
    code_split_at_fragment(fragment, code, &before, &after);
    const int n = std::min({count, static_cast<int>(codes.size()), static_cast<int>(marks->size())});
    int any = 0;
    for (int i = 0; i < n; ++i) {
        const std::string& c = codes[static_cast<std::size_t>(i)];
        if (c.find(other) == std::string::npos) continue;
        // An empty part sets no condition: a fragment at the start of the code is matched by what
        // follows it, one at the end by what precedes it.
        if (!before.empty() && c.find(before) == std::string::npos) continue;
        if (!after.empty() && c.find(after) == std::string::npos) continue;
        (*marks)[static_cast<std::size_t>(i)] = 1;
        any = 1;
    }
    return any;
}

// Builds new lists side by side instead of erasing in place, so that entry f still belongs to the
// same fragment in all three. The order is kept.
int fragment_list_drop_absent(std::vector<std::string>* fragments, std::vector<int>* thresholds,
                              std::vector<std::string>* references, const std::vector<std::string>& codes, int count) {
    if (!fragments) return 0;
    const int n = std::min(count, static_cast<int>(codes.size()));
    std::vector<std::string> kept_fragments, kept_references;
    std::vector<int> kept_thresholds;
    int dropped = 0;
    for (std::size_t f = 0; f < fragments->size(); ++f) {
        bool found = false;
        for (int i = 0; i < n && !found; ++i) found = code_has_word(codes[static_cast<std::size_t>(i)], (*fragments)[f]);
        if (!found) {
            ++dropped;
            continue;
        }
        kept_fragments.push_back((*fragments)[f]);
        // Short lists are filled up with 0 and an empty reference, so they come back as long as
        // the fragment list.
        if (thresholds) kept_thresholds.push_back(f < thresholds->size() ? (*thresholds)[f] : 0);
        if (references) kept_references.push_back(f < references->size() ? (*references)[f] : std::string());
    }
    *fragments = std::move(kept_fragments);
    if (thresholds) *thresholds = std::move(kept_thresholds);
    if (references) *references = std::move(kept_references);
    return dropped;
}

int fragment_reference_headers(std::vector<SpectrumHeader>* headers, const std::vector<std::string>& fragments,
                               const std::vector<std::string>& references, const std::vector<std::string>& paths,
                               const std::vector<std::string>& codes, std::vector<int>* index) {
    if (!headers || !index) return -1;
    headers->assign(fragments.size(), SpectrumHeader{});
    // An index stays -1 until the header of its spectrum has been read. After a failure the
    // entries before the failing fragment are filled and the rest are not.
    index->assign(fragments.size(), -1);
    for (std::size_t f = 0; f < fragments.size(); ++f) {
        int k = -1;
        const std::string ref = f < references.size() ? references[f] : std::string();
        if (!ref.empty()) {
            // The reference must equal a path character for character. One that does not match
            // leaves k at -1 and fails the call; the search through the codes serves only
            // fragments without a reference.
            const auto at = std::find(paths.begin(), paths.end(), ref);
            if (at != paths.end()) k = static_cast<int>(at - paths.begin());
        } else {
            for (std::size_t i = 0; i < paths.size() && i < codes.size() && k < 0; ++i)
                if (code_has_word(codes[i], fragments[f])) k = static_cast<int>(i);
        }
        if (k < 0 || fb_read(&(*headers)[f], paths[static_cast<std::size_t>(k)].c_str()) != 0) return -1;
        (*index)[f] = k;
    }
    return 0;
}

// Used with +1 for each spectrum counted for a fragment and with -1 for each one discounted, so
// the counters show how often every fragment is still unbalanced.
void fragment_counts_adjust(const std::string& code, const std::vector<std::string>& fragments,
                            std::vector<int>* counters, int step) {
    if (!counters) return;
    for (std::size_t f = 0; f < fragments.size() && f < counters->size(); ++f)
        if (code_has_word(code, fragments[f])) (*counters)[f] += step;
}

void noise_area_order(combichem_parameter* p) {
    if (!p) return;
    if (p->noise_left < p->noise_right) std::swap(p->noise_left, p->noise_right);
    if (p->noise_bottom < p->noise_top) std::swap(p->noise_bottom, p->noise_top);
}

// Objects hold plain pointers to patterns, so this has to run before the old pattern leaves the
// pool.
void viewer_replace_pattern(ShellRecord* window, const Pattern* old, Pattern* replacement) {
    ViewerState* state = window ? shell_viewer_state(window) : nullptr;
    if (!state || !old) return;
    for (int k = 0; k < state->object_count; ++k) {
        ViewerObject* o = state->objects[k].get();
        if (!o) continue;
        // The cast only gives both values the same type, as std::replace requires; the old pattern
        // is not changed through it.
        if (replacement) std::replace(o->patterns.begin(), o->patterns.end(), const_cast<Pattern*>(old), replacement);
        else o->patterns.erase(std::remove(o->patterns.begin(), o->patterns.end(), old), o->patterns.end());
    }
}

namespace {

// The co-occurrence patterns of the fragments still undefined. 0, or -1
// after a picking failure.
int ap_remaining_patterns(AutoPatternLibrary& lib, AutoPatternWork& w, const AutoPatternSettings& s) {
    const std::size_t nf = lib.fragments.size();
    for (std::size_t f = 0; f < nf; ++f) {
        if (lib.defined[f] || ap_is_core(lib.fragments[f])) continue;
        const std::string& code = lib.fragments[f];
        std::vector<int> counters(nf, 0);
        // own marks the spectra holding the fragment, which are never discounted. used makes sure
        // that a spectrum is discounted once at most, even if it holds several of the co-occurring
        // fragments.
        std::vector<std::uint8_t> used(lib.paths.size(), 0), own(lib.paths.size(), 0);
        w.start_counting();
        for (std::size_t i = 0; i < lib.paths.size(); ++i) {
            if (!code_has_word(lib.codes[i], code)) continue;
            own[i] = 1;
            fragment_counts_adjust(lib.codes[i], lib.fragments, &counters, 1);
            if (!w.count(lib.paths[i], i)) return -1;
        }
        // For each co-occurring fragment, spectra without the fragment in question are discounted
        // until its counter is down to 0 or no spectrum is left. One discounted spectrum lowers
        // the counters of all the fragments it holds, so it can settle several at once.
        for (std::size_t g = 0; g < nf; ++g) {
            if (g == f || counters[g] <= 0) continue;
            for (std::size_t i = 0; i < lib.paths.size() && counters[g] >= 1; ++i) {
                if (used[i] || own[i] || !code_has_word(lib.codes[i], lib.fragments[g])) continue;
                if (!w.discount(lib.paths[i], i)) return -1;
                fragment_counts_adjust(lib.codes[i], lib.fragments, &counters, -1);
                used[i] = 1;
            }
        }
        int largest = 0;
        for (std::size_t g = 0; g < nf; ++g)
            if (g != f) largest = std::max(largest, counters[g]);
        // Still the number of own spectra, because no discounted spectrum holds this fragment.
        const int own_count = counters[f];
        // A peak must be seen more often than the least explained companion could account for, and
        // in at least half of the own spectra. With 6 own spectra, a largest remainder of 2 gives
        // 3 and one of 3 gives 4; with 5 own spectra and a remainder of 1 it is 3.
        int minimum = largest < own_count / 2 ? own_count / 2 + own_count % 2 : largest + 1;
        minimum = std::max(minimum, 1);
        peak_list_keep_counted(w.counting.get(), &w.counting_count, minimum, nullptr, kBoxStride);
        const std::string name = ap_cut_name(code);
        const std::string description = lib.description_of(f);
        const SpectrumHeader& reference = lib.headers[f];
        // Set before the outcome is known, so the fragment counts as handled even if no pattern
        // can be made below.
        lib.defined[f] = 1;
        if (w.counting_count > 2 && w.boxes_over(reference, s)) {
            // The count is tested a second time because boxes_over may have changed it.
            if (w.counting_count > 2 && pattern_pool_count() < kPatternPoolSize) {
                PatternPtr one(w.pattern(reference, name, description));
                Pattern* list[] = {one.get()};
                if (one) {
                    // A list of one goes through the same merge as the partner patterns, with the
                    // same arguments.
                    PatternPtr merged(pattern_merge_overlapping(list, 1, 0.01f, 1));
                    if (merged) str_copy_n(merged->name, name, sizeof merged->name);
                    lib.patterns[f] = std::move(merged);
                }
            }
            continue;
        }
        std::printf("ATTENTION: pattern empty, dummy added\n");
        // The fragment still gets a pattern of its name, without boxes, carrying the description
        // and author set here.
        Pattern* empty = pattern_new(nullptr);
        if (!empty) continue;
        str_copy_n(empty->name, name, sizeof empty->name);
        str_copy_n(empty->description, description, sizeof empty->description);
        str_copy_n(empty->author, user_name(), sizeof empty->author);
        lib.patterns[f].reset(empty);
    }
    return 0;
}

// The core pattern: the peaks found in at least a tenth of the spectra
// that no pool pattern covers, added to the pool.
void ap_find_core(const AutoPatternLibrary& lib, const SpectrumHeader& reference, AutoPatternWork& w,
                  const AutoPatternSettings& s) {
    // Has to run after the fragment patterns are in the pool, since what they cover is taken out
    // of the core. A failure only means no core pattern; the definition itself stands.
    w.start_counting();
    for (std::size_t i = 0; i < lib.paths.size(); ++i)
        if (!w.count(lib.paths[i], i)) {
            msg_info("find_core: peak picking failed");
            return;
        }
    // The division rounds down: 45 spectra ask for a count of 4.
    peak_list_keep_counted(w.counting.get(), &w.counting_count, static_cast<int>(lib.paths.size()) / 10, nullptr,
                           kBoxStride);
    if (!w.boxes_over(reference, s)) return;
    // The core needs at least two peaks, where one is enough for a fragment pattern.
    if (w.counting_count - 2 < 2 || pattern_pool_count() >= kPatternPoolSize) return;
    PatternPtr core(w.pattern(reference, "core", ap_short_name(reference.path)));
    if (!core) return;
    Pattern** pool = pattern_pool_list();
    const int pool_count = pattern_pool_count();
    // Goes backwards so that deleting item k does not move the items still to be visited. The core
    // is not in the pool yet and so is not compared with itself.
    for (int k = core->count - 1; k >= 0; --k) {
        const PatternItem& item = core->items[static_cast<std::size_t>(k)];
        bool covered = false;
        for (int j = 0; j < pool_count && !covered; ++j)
            for (int m = 0; m < pool[j]->count && !covered; ++m) {
                const PatternItem& other = pool[j]->items[static_cast<std::size_t>(m)];
                // The overlap is asked in both directions, and either one is enough.
                covered = pattern_items_overlap(item, other) || pattern_items_overlap(other, item);
            }
        if (covered) pattern_delete_item(core.get(), k);
    }
    pattern_set_item_names(core.get(), "?");
    // Ownership passes only when the pool reports 1; otherwise core still owns the pattern and
    // frees it on return.
    if (pattern_pool_add(core.get()) == 1) core.release();
}

// The form of the dimension on the stored settings, stored back. False
// when cancelled or for another dimension (after the message).
bool ap_settings_form(int dimension, combichem_parameter* p, AutoPatternSettings* s) {
    char text[400];
    if (dimension == 1) {
        float v[3] = {0.05f, 0.05f, 0.05f};
        // A failed load may have filled some of the values already, so all three go back to the
        // defaults.
        if (settings_load("autopat_1d.txt", "%f %f %f", &v[0], &v[1], &v[2]) != 0) v[0] = v[1] = v[2] = 0.05f;
        // The form edits the noise limits directly in the record, but nothing is written to the
        // settings file before OK.
        if (edit_pattern_definition_1d(&v[0], &v[1], &v[2], &p->noise_left, &p->noise_right) != 1) return false;
        std::snprintf(text, sizeof text, "%f %f %f\n", v[0], v[1], v[2]);
        session_file_write_text("autopat_1d.txt", text);
        // The one value per setting goes into both slots, so code that reads either axis finds it.
        s->epsilon[0] = s->epsilon[1] = v[0];
        s->aromatic[0] = s->aromatic[1] = v[1];
        s->aliphatic[0] = s->aliphatic[1] = v[2];
        return true;
    }
    if (dimension == 2) {
        float v[6] = {2.0f, 0.05f, 2.0f, 0.05f, 2.0f, 0.05f};
        // The six values are pairs for the two axes, in the order epsilon, aromatic, aliphatic.
        // Saving below and the copies into the settings rely on this same order.
        if (settings_load("autopat_2d.txt", "%f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 0) {
            const float d[6] = {2.0f, 0.05f, 2.0f, 0.05f, 2.0f, 0.05f};
            std::copy(d, d + 6, v);
        }
        if (edit_pattern_definition_2d(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &p->noise_left, &p->noise_right,
                                       &p->noise_bottom, &p->noise_top) != 1)
            return false;
        std::snprintf(text, sizeof text, "%f %f %f %f %f %f\n", v[0], v[1], v[2], v[3], v[4], v[5]);
        session_file_write_text("autopat_2d.txt", text);
        s->epsilon[0] = v[0];
        s->epsilon[1] = v[1];
        s->aromatic[0] = v[2];
        s->aromatic[1] = v[3];
        s->aliphatic[0] = v[4];
        s->aliphatic[1] = v[5];
        return true;
    }
    // Reached for data of any other dimension and for an empty path list, for which the caller
    // passes -1.
    msg_info("Error in Zanthe input file");
    return false;
}

// The values are told apart by position only: two zeros, the epsilon pair three times, the
// aromatic and aliphatic pairs, the input file, then the noise area. Expects the noise limits to
// be ordered already.
void ap_store_run_record(const AutoPatternSettings& s, const combichem_parameter& p) {
    char text[1200];
    std::snprintf(text, sizeof text, "%f %f %f %f %f %f %f %f %f %f %f %f %s %f %f %f %f\n", 0.0, 0.0, s.epsilon[0],
                  s.epsilon[1], s.epsilon[0], s.epsilon[1], s.epsilon[0], s.epsilon[1], s.aromatic[0], s.aromatic[1],
                  s.aliphatic[0], s.aliphatic[1], p.input_file, p.noise_left, p.noise_right, p.noise_bottom,
                  p.noise_top);
    session_file_write_text("autopat.txt", text);
}

// Hands the new patterns to the pool: the old patterns of their names
// leave it (and the viewer's objects take the new ones) when overwriting.
void ap_install_patterns(ShellRecord* window, AutoPatternLibrary& lib, bool overwrite) {
    // Paired with the enable call at the end, so no early return may be added in between.
    if (window) ShellExposeDisable(window);
    if (overwrite) {
        // Goes backwards because removing a pattern shortens the pool, and fetches the list anew
        // on each pass.
        for (int k = pattern_pool_count() - 1; k >= 0; --k) {
            Pattern* old = pattern_pool_list()[k];
            for (PatternPtr& p : lib.patterns)
                if (p && std::strcmp(p->name, old->name) == 0) {
                    // The viewer's objects switch to the new pattern while the old one still
                    // exists; the removal comes second.
                    viewer_replace_pattern(window, old, p.get());
                    pattern_pool_remove(old);
                    break;
                }
        }
    }
    for (PatternPtr& p : lib.patterns) {
        if (!p) continue;
        pattern_set_item_names(p.get(), "?");
        // The library lets go of a pattern only after the pool has accepted it, so there is one
        // owner at any time.
        if (pattern_pool_add(p.get()) == 1) p.release();
    }
    if (window) ShellExposeEnable(window);
}


// Reference headers, partner and co-occurrence patterns and the reference
// search over the library; the patterns stay the library's. 0, or -1.
int ap_define(AutoPatternLibrary& lib, AutoPatternWork& w, const AutoPatternSettings& s) {
    // Comes first because both passes read the headers for the box scale and the descriptions. It
    // also covers core fragments, so one without a usable spectrum stops the definition too.
    if (fragment_reference_headers(&lib.headers, lib.fragments, lib.references, lib.paths, lib.codes,
                                   &lib.reference_index) != 0)
        return -1;
    if (!w.make(static_cast<int>(lib.paths.size()))) return -1;
    // The count settings must be complete before the first count call, which hands them to the
    // peak picking.
    w.count_settings.exclusions = s.exclusions;
    w.count_settings.merge[0] = s.epsilon[0];
    w.count_settings.merge[1] = s.epsilon[1];
    std::copy(s.noise, s.noise + 4, w.count_settings.noise);
    // Sized in advance because the passes store by fragment index instead of appending.
    lib.patterns.resize(lib.fragments.size());
    lib.defined.assign(lib.fragments.size(), 0);

    // One step more than there are fragments: with 5 fragments the bar shows 0 to 4 of 6, and 6 of
    // 6 is sent on every way out from here on.
    const int steps = static_cast<int>(lib.fragments.size()) + 1;
    for (std::size_t f = 0; f < lib.fragments.size(); ++f) {
        if (ap_is_core(lib.fragments[f])) continue;
        show_progress("Calculating patterns", static_cast<int>(f), steps);
        // Only a negative result stops the run; 0 leaves the fragment to the co-occurrence pass,
        // which therefore has to follow this loop.
        if (ap_partner_pattern(lib, f, w, s) < 0) {
            show_progress("", steps, steps);
            return -1;
        }
    }
    if (ap_remaining_patterns(lib, w, s) != 0) {
        show_progress("", steps, steps);
        return -1;
    }
    show_progress("", steps, steps);

    // Fragments without a pattern are left out, so positions in this list do not match the
    // fragment list. The search only borrows the patterns.
    std::vector<Pattern*> made;
    for (const PatternPtr& pp : lib.patterns)
        if (pp) made.push_back(pp.get());
    zanthe_reference_search(lib.paths, lib.codes, lib.fragments, lib.references, made.data(),
                            static_cast<int>(made.size()), nullptr, 0);
    return 0;
}

}  // namespace

// Clears out first, so a failure leaves it empty. Fragments without a pattern are skipped, so out
// can be shorter than fragments and a result is to be matched by name, not by index.
int combichem_fragment_patterns(const std::vector<std::string>& fragments, const std::vector<int>& thresholds,
                                const std::vector<std::string>& references, const std::vector<std::string>& paths,
                                const std::vector<std::string>& codes, const AutoPatternSettings& settings,
                                std::vector<PatternPtr>* out) {
    if (!out) return -1;
    out->clear();
    AutoPatternLibrary lib;
    lib.fragments = fragments;
    lib.thresholds = thresholds;
    lib.thresholds.resize(fragments.size(), 0);
    lib.references = references;
    lib.references.resize(fragments.size());
    lib.paths = paths;
    lib.codes = codes;
    // The passes index codes by spectrum up to the number of paths, so missing codes become empty
    // ones that stand for no fragment.
    lib.codes.resize(paths.size());
    AutoPatternWork w;
    if (ap_define(lib, w, settings) != 0) return -1;
    for (PatternPtr& p : lib.patterns)
        if (p) out->push_back(std::move(p));
    return 0;
}

int combichem_define_patterns(ShellRecord* window, std::string* input_file) {
    if (!input_file || input_file->empty()) return -1;
    combichem_parameter p;
    // The stored record decides the input file; what the caller passed is only checked for not
    // being empty and then replaced.
    combichem_parameter_load(&p);
    *input_file = p.input_file;
    if (input_file->empty()) return -1;

    CombiInput in;
    in.want_codes = in.want_references = in.want_thresholds = in.want_paths = in.want_structure_codes = true;
    in.want_boxes = true;
    in.path_capacity = kRunMaxSpectra;
    combi_input_read(input_file->c_str(), &in);
    AutoPatternLibrary lib;
    // Limited by kZantheMaxFragments and again by the number of codes actually read, so the copy
    // cannot run past the end.
    const auto nf = static_cast<std::size_t>(std::clamp(in.fragment_count, 0, kZantheMaxFragments));
    lib.fragments.assign(in.codes.begin(), in.codes.begin() + static_cast<std::ptrdiff_t>(std::min(nf, in.codes.size())));
    lib.references = in.references;
    lib.references.resize(lib.fragments.size());
    lib.thresholds = in.thresholds;
    lib.thresholds.resize(lib.fragments.size(), 0);
    const auto ns = static_cast<std::size_t>(std::max(in.path_count, 0));
    lib.paths.assign(in.paths.begin(), in.paths.begin() + static_cast<std::ptrdiff_t>(std::min(ns, in.paths.size())));
    lib.codes = in.structure_codes;
    lib.codes.resize(lib.paths.size());
    AutoPatternSettings s;
    for (int k = 0; k < in.box_count && k < static_cast<int>(in.boxes.size()); ++k)
        s.exclusions.push_back(in.boxes[static_cast<std::size_t>(k)]);

    // Asked before the settings form, over the full fragment list, so refusing leaves settings and
    // pool as they were. One existing name is enough to ask, and the answer holds for all.
    bool overwrite = false;
    for (const std::string& f : lib.fragments)
        if (pattern_find_by_name(pattern_pool_list(), pattern_pool_count(), f.c_str())) overwrite = true;
    if (overwrite && !ask_yes_no("Patterns already defined. Do you want to overwrite")) return -1;

    // These pointers belong to the strings in lib.paths, which must not change while the list is
    // in use.
    std::vector<const char*> path_list;
    for (const std::string& path : lib.paths) path_list.push_back(path.c_str());
    const int dimension = path_list.empty() ? -1 : datasets_common_dim(path_list.data(), static_cast<int>(path_list.size()));
    if (!ap_settings_form(dimension, &p, &s)) return -1;
    // The order matters: the limits are sorted before they are saved, written to the run record
    // and copied into the settings, so all three agree.
    noise_area_order(&p);
    combichem_parameter_save(&p);
    ap_store_run_record(s, p);
    const float noise[4] = {p.noise_left, p.noise_right, p.noise_bottom, p.noise_top};
    std::copy(noise, noise + 4, s.noise);

    // Thresholds and references are dropped along with their fragments. The question appears only
    // if something was dropped; refusing stops the run, though the settings are stored by then.
    if (fragment_list_drop_absent(&lib.fragments, &lib.thresholds, &lib.references, lib.codes,
                                  static_cast<int>(lib.codes.size())) > 0 &&
        !ask_yes_no("Warning: fragment from fragment list not found in struct codes\nContinue?"))
        return -1;
    AutoPatternWork w;
    // A failure returns before the install step, so neither the pool nor the viewer's objects have
    // been touched by it.
    if (ap_define(lib, w, s) != 0) return -1;
    ap_install_patterns(window, lib, overwrite);
    // The core is searched only if the list names one. It reuses the work lists and caches of the
    // definition and takes the first fragment's reference spectrum for its box scale.
    if (std::any_of(lib.fragments.begin(), lib.fragments.end(), ap_is_core) && !lib.headers.empty())
        ap_find_core(lib, lib.headers[0], w, s);
    return 0;
}
