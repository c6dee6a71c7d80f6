// 2D pattern verification: settings, picking, assignment of peaks to boxes,
// the tagged result file and the auxiliary patterns.
#include "patterns/pattern_verify.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "display/window_lib.h"
#include "forms/edit_lib_4.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/pattern.h"
#include "peaks/peak_file_pick.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod/exclusion_lib.h"

namespace {

// Exclusion files travel in buffers of this size.
constexpr std::size_t kExclusionNameSize = 192;

// Copies with truncation to the size of dst. A null source gives an empty string and an empty span
// is left alone, so callers can pass optional buffers.
void copy_text(std::span<char> dst, const char* src) {
    if (!dst.empty()) str_copy_n(dst.data(), src != nullptr ? src : "", dst.size());
}

// v[0] and v[1] are the left and right w2 limits. A slot counts as used when either is nonzero;
// the w1 limits in v[2] and v[3] are not looked at.
bool slot_used(const ExclusionRegion& r) { return r.v[0] != 0.0f || r.v[1] != 0.0f; }

// Keeps left >= right and bottom >= top, as ppm axes run from high to low. Left 0 and right 2
// become left 2 and right 0; a pair already in order stays.
void order_noise_region(IntegrationParams* b) {
    if (b->noise_left < b->noise_right) std::swap(b->noise_left, b->noise_right);
    if (b->noise_bottom < b->noise_top) std::swap(b->noise_bottom, b->noise_top);
}

// The settings as stored, with their defaults for missing keys.
void load_verification_settings(int* mode, std::span<char> exclusion_file, IntegrationParams* b,
                                int* exclusion_mode, double* t1, double* t2, double* coupling_w1,
                                double* coupling_w2, int* location, std::span<char> molecule_file,
                                std::span<char> pattern_file) {
    char text[kSettingsTextSize];
    char session[kSessionPathSize] = "";
    // The session file is the fallback name for the exclusions when no name was stored.
    session_file_path(session, sizeof session, kVerifyExclusionFile);
    copy_text(exclusion_file, settings_load(kVerifyKeyExclusions, "%s", text) == 0 ? text : session);
    if (!pattern_file.empty())
        copy_text(pattern_file, settings_load(kVerifyKeyPatternFile, "%s", text) == 0 ? text : "pattern.txt");
    float v[5] = {2.0f, 0.0f, 120.0f, 100.0f, 5.0f};
    double thresholds[2] = {0.05, 0.05};
    int excl = 0;
    // The first five values are floats and the thresholds doubles, hence %f and %F. Types and
    // order must match the format in save_verification_settings, since both use the same key.
    if (settings_load(kVerifyKeySettings, "%f %f %f %f %f %F %F %d", &v[0], &v[1], &v[2], &v[3], &v[4],
                      &thresholds[0], &thresholds[1], &excl) != 0) {
        // A failed load may have filled some of the values already, so the complete default set is
        // put back instead of mixing stored and default numbers.
        v[0] = 2.0f, v[1] = 0.0f, v[2] = 120.0f, v[3] = 100.0f, v[4] = 5.0f;
        thresholds[0] = thresholds[1] = 0.05;
        excl = 0;
    }
    b->noise_left = v[0], b->noise_right = v[1], b->noise_bottom = v[2], b->noise_top = v[3];
    b->noise_factor = v[4];
    *t1 = thresholds[0], *t2 = thresholds[1], *exclusion_mode = excl;
    double c[2] = {0.0, 0.0};
    // Both couplings share one key, so they are loaded or defaulted together: without a stored
    // pair w1 is 50 and w2 is 20. A caller that passes null for w1 gets w2 alone.
    if (settings_load(kVerifyKeyCoupling, "%F %F", &c[0], &c[1]) == 0) {
        if (coupling_w1 != nullptr) *coupling_w1 = c[0];
        *coupling_w2 = c[1];
    } else {
        if (coupling_w1 != nullptr) *coupling_w1 = 50.0;
        *coupling_w2 = 20.0;
    }
    if (location != nullptr) *location = settings_load_int(kVerifyKeyMolfileLocation, 1);
    if (!molecule_file.empty())
        copy_text(molecule_file, settings_load(kVerifyKeyMolfile, "%s", text) == 0 ? text : "molecule.mol");
    if (mode != nullptr) *mode = settings_load_int(kVerifyKeyMode, 0);
}

// Stores what load_verification_settings reads, under the same keys. A null pointer or an empty
// span stands for a value the form didn't ask for, and its own key is left alone.
void save_verification_settings(const int* mode, std::span<const char> exclusion_file, const IntegrationParams& b,
                                int exclusion_mode, double t1, double t2, const double* coupling_w1,
                                double coupling_w2, const int* location, std::span<const char> molecule_file,
                                std::span<const char> pattern_file) {
    settings_save(kVerifyKeyExclusions, "%s", exclusion_file.data());
    if (!pattern_file.empty()) settings_save(kVerifyKeyPatternFile, "%s", pattern_file.data());
    settings_save(kVerifyKeySettings, "%f %f %f %f %f %F %F %d", b.noise_left, b.noise_right, b.noise_bottom,
                  b.noise_top, b.noise_factor, t1, t2, exclusion_mode);
    // Coupling w1 keeps its stored value when it was not asked for.
    double c[2] = {0.0, 0.0};
    if (coupling_w1 != nullptr) {
        c[0] = *coupling_w1;
    } else if (settings_load(kVerifyKeyCoupling, "%F %F", &c[0], &c[1]) != 0) {
        // The key holds both couplings, so writing w2 always writes a w1 too. With nothing stored
        // yet, w1 gets the default of the loader, 50, rather than 0.
        c[0] = 50.0;
    }
    settings_save(kVerifyKeyCoupling, "%F %F", c[0], coupling_w2);
    if (location != nullptr) settings_save_int(kVerifyKeyMolfileLocation, *location);
    if (!molecule_file.empty()) settings_save(kVerifyKeyMolfile, "%s", molecule_file.data());
    if (mode != nullptr) settings_save_int(kVerifyKeyMode, *mode);
}

// Edits the exclusion regions and writes them to the session file, which
// becomes the exclusion file. 0 or -1.
int edit_exclusions_to_session_file(std::span<char> exclusion_file) {
    // The regions go from the named file into this table, through the editor and out to the
    // session file. The user's own file is therefore not the target of the final write.
    ExclusionRegion table[kExclusionSlots] = {};
    int count = 0;
    char name[kExclusionNameSize] = "";
    if (!exclusion_file.empty()) str_copy_n(name, exclusion_file.data(), sizeof name);
    if (exclusions_load_save(table, &count, name, 2, 1, 1, nullptr) != 0) return -1;
    char session[kSessionPathSize] = "";
    if (session_file_path(session, sizeof session, kVerifyExclusionFile) != 0) return -1;
    if (pattern_regions_to_exclusions(session, table, &count) < 0) return -1;
    // The caller's name changes only after the session file was written, so on failure it still
    // names the earlier file.
    copy_text(exclusion_file, session);
    return 0;
}

// Closes the progress window on every way out.
class ProgressRun {
public:
    // The window lasts as long as the object, so the scope around it decides when it closes.
    // Copying is disabled because a second destructor would close it again.
    explicit ProgressRun(const char* text) { show_progress(text, 0, 2); }
    ~ProgressRun() { show_progress("", 2, 2); }
    ProgressRun(const ProgressRun&) = delete;
    ProgressRun& operator=(const ProgressRun&) = delete;
};

// The three classes exclude each other, and assign_peaks lets exclusion win over the peak count.
enum class BoxClass { kVerified, kEmpty, kExcluded };

// Counts, normalised sums and classes of the boxes.
struct Assignment {
    // counts, sums and classes are indexed by box, in the order of the pattern's items.
    std::vector<int> counts;
    std::vector<double> sums;
    std::vector<BoxClass> classes;
    std::vector<char> inside;  // per peak: in some box
    // (peak, box) for every box holding a peak, peak after peak.
    std::vector<std::pair<std::size_t, std::size_t>> hits;
    // Boxes of class kEmpty; an excluded box without peaks isn't counted here.
    int empty = 0;
    // Number of peaks, not boxes, that lie in no box.
    int outside = 0;
    bool any_excluded = false;
};

// Tests each peak against each box, then classifies the boxes. Besides returning the tables it
// recolours the pattern's items, so the caller's pattern shows the result. The pattern's items
// must not be added, removed or reordered while the Assignment is in use, because hits refer to
// them by index.
Assignment assign_peaks(Pattern* pattern, const VerificationInput& in) {
    Assignment a;
    // The smaller of count and the vector's size is used, so a count of 8 with 5 items gives 5
    // boxes and a negative one gives none.
    const int n = std::clamp<int>(pattern->count, 0, static_cast<int>(pattern->items.size()));
    a.counts.assign(static_cast<std::size_t>(n), 0);
    a.sums.assign(static_cast<std::size_t>(n), 0.0);
    a.classes.assign(static_cast<std::size_t>(n), BoxClass::kEmpty);
    a.inside.assign(in.peaks.size(), 0);
    for (std::size_t k = 0; k < in.peaks.size(); ++k) {
        const VerifyPeak& p = in.peaks[k];
        // The search doesn't stop at the first match. A peak where two boxes overlap adds its full
        // value to both sums and makes two hits, but is marked inside once.
        for (int j = 0; j < n; ++j) {
            if (point_in_pattern_item(p.w1, p.w2, pattern->items[static_cast<std::size_t>(j)]) == 0) continue;
            ++a.counts[static_cast<std::size_t>(j)];
            // The sign is kept, so a negative peak lowers the sum: 0.5 and -0.2 in one box give
            // 0.3 before normalising.
            a.sums[static_cast<std::size_t>(j)] += p.relative;
            a.inside[k] = 1;
            a.hits.emplace_back(k, static_cast<std::size_t>(j));
        }
    }
    // Runs after the last peak was added, since it needs the finished sums. The guard keeps an
    // empty array out of the call.
    if (n > 0) double_array_normalize_max(a.sums.data(), n);
    for (int j = 0; j < n; ++j) {
        PatternItem& item = pattern->items[static_cast<std::size_t>(j)];
        BoxClass& c = a.classes[static_cast<std::size_t>(j)];
        // Exclusion is tested first, so a box in an excluded region is never reported as verified
        // or empty. Its peaks still count as inside and stay in hits.
        if (pattern_item_excluded(item, in.exclusions.data(), static_cast<int>(in.exclusions.size())) != 0) {
            c = BoxClass::kExcluded;
            item.colour = kVerifyColourExcluded;
            a.any_excluded = true;
        } else if (a.counts[static_cast<std::size_t>(j)] > 0) {
            c = BoxClass::kVerified;
            item.colour = kVerifyColourVerified;
        } else {
            c = BoxClass::kEmpty;
            item.colour = kVerifyColourEmpty;
            ++a.empty;
        }
    }
    a.outside = static_cast<int>(std::count(a.inside.begin(), a.inside.end(), 0));
    return a;
}

// names and values are parallel lists ended by null. Two entries are fixed and up to two are
// optional, so five slots leave at least one null at the end.
void write_header(std::FILE* f, const VerificationInput& in, const Pattern* pattern) {
    write_text_header(f, "pattern verification", in.result_file);
    const char* names[5] = {"pattern", "spectrum", nullptr, nullptr, nullptr};
    const char* values[5] = {pattern->name, in.spectrum_path != nullptr ? in.spectrum_path : "", nullptr, nullptr,
                             nullptr};
    int k = 2;
    // The comma joins two assignments into one statement under the if; k moves on in the second,
    // after both have used the same index.
    if (in.molecule != nullptr) names[k] = "molecule", values[k++] = in.molecule;
    if (in.exclusion_file != nullptr && !in.exclusions.empty())
        names[k] = "exclusion file", values[k++] = in.exclusion_file;
    write_header_values(f, names, values);
}

// The readable part: empty boxes, peaks in named areas, peaks outside.
void write_readable_part(std::FILE* f, const VerificationInput& in, const Pattern* pattern, const Assignment& a) {
    std::fprintf(f, "\n");
    std::fprintf(f, "number of empty pattern regions        : %d\n", a.empty);
    std::fprintf(f, "\npeaks located in named areas\n");
    const int n = static_cast<int>(a.counts.size());
    // One line per hit rather than per peak, so a peak in two overlapping boxes is listed once for
    // each box name.
    for (const auto& [k, j] : a.hits) {
        const VerifyPeak& p = in.peaks[k];
        // relative is a fraction of the largest absolute volume, so 0.25 prints as 25.000. The
        // sign stays here, while the list of outside peaks prints absolute values.
        std::fprintf(f, "w1 = %6.3f, w2 = %6.3f, int = %6.3f", p.w1, p.w2, 100.0 * p.relative);
        std::fprintf(f, " %s \n", pattern->items[j].name);
    }
    std::fprintf(f, "\n");
    std::fprintf(f, "\nempty pattern regions\n");
    for (int j = 0; j < n; ++j) {
        if (a.classes[static_cast<std::size_t>(j)] != BoxClass::kEmpty) continue;
        const PatternItem& item = pattern->items[static_cast<std::size_t>(j)];
        std::fprintf(f, "%-6.3f %-6.3f %-6.3f %-6.3f: integral: %-6.3f  %s\n", item.w1_high, item.w1_low,
                     item.w2_high, item.w2_low, 100.0 * a.sums[static_cast<std::size_t>(j)], item.name);
    }
    std::fprintf(f, "\nnumber of peaks outside pattern regions: %d\n", a.outside);
    if (a.outside > 0) {
        std::fprintf(f, "\n\nThe following peaks are not in the defined regions:\n");
        for (std::size_t k = 0; k < in.peaks.size(); ++k)
            if (a.inside[k] == 0)
                std::fprintf(f, "%3.3f, %3.3f ppm, intensity: %3.3f%%\n", in.peaks[k].w1, in.peaks[k].w2,
                             100.0 * std::fabs(in.peaks[k].relative));
    }
    std::fprintf(f, "\n");
}

// Writes one block from its tag to END, with the items in pattern order. The block appears even
// when no item has the class; the caller decides whether to leave it out.
void write_items_of_class(std::FILE* f, const char* tag, const Pattern* pattern, const Assignment& a, BoxClass c,
                          bool with_sum) {
    std::fprintf(f, "%s\n", tag);
    for (std::size_t j = 0; j < a.classes.size(); ++j)
        if (a.classes[j] == c) write_pattern_item_line(f, pattern->items[j], with_sum ? &a.sums[j] : nullptr);
    std::fprintf(f, "END\n\n");
}

// The machine-readable half of the report: KEY=value lines in blocks closed by END. The verified,
// empty, inside and noise blocks are always written, while those for excluded items, outside peaks
// and exclusions appear only when they have content.
void write_tagged_blocks(std::FILE* f, const VerificationInput& in, const Pattern* pattern, const Assignment& a) {
    write_items_of_class(f, "VERIFIED_PATTERN_ITEMS", pattern, a, BoxClass::kVerified, true);
    write_items_of_class(f, "EMPTY_PATTERN_ITEMS", pattern, a, BoxClass::kEmpty, true);
    // Excluded items go out without INTEGRAL.
    if (a.any_excluded) write_items_of_class(f, "EXCLUDED_PATTERN_ITEMS", pattern, a, BoxClass::kExcluded, false);
    std::fprintf(f, "PEAKS_INSIDE_PATTERN\n");
    for (const auto& [k, j] : a.hits) {
        const VerifyPeak& p = in.peaks[k];
        std::fprintf(f, "%s=%.5f %s=%.5f %s=%.5f %s=%s\n", "W1", p.w1, "W2", p.w2, "INTEGRAL", 100.0 * p.relative,
                     "NAME", pattern->items[j].name);
    }
    std::fprintf(f, "END\n\n");
    if (a.outside > 0) {
        std::fprintf(f, "PEAKS_OUTSIDE_PATTERN\n");
        for (std::size_t k = 0; k < in.peaks.size(); ++k)
            if (a.inside[k] == 0)
                std::fprintf(f, "%s=%.5f %s=%.5f %s=%.5f\n", "W1", in.peaks[k].w1, "W2", in.peaks[k].w2, "INTEGRAL",
                             100.0 * std::fabs(in.peaks[k].relative));
        std::fprintf(f, "END\n\n");
    }
    if (!in.exclusions.empty()) {
        std::fprintf(f, "EXCLUSIONS\n");
        // The limits are stored as left, right, bottom, top but written with bottom and top first,
        // which is why the indices run 2, 3, 0, 1.
        for (const ExclusionRegion& r : in.exclusions)
            std::fprintf(f, "%s=%.5f %s=%.5f %s=%.5f %s=%.5f\n", "BOTTOM", r.v[2], "TOP", r.v[3], "LEFT", r.v[0],
                         "RIGHT", r.v[1]);
        std::fprintf(f, "END\n\n");
    }
    const IntegrationParams& b = in.block;
    std::fprintf(f, "NOISE\n");
    std::fprintf(f, "%s=%.5f %s=%.5f %s=%.5f %s=%.5f %s=%.1f\n", "BOTTOM", b.noise_bottom, "TOP", b.noise_top, "LEFT",
                 b.noise_left, "RIGHT", b.noise_right, "NOISE_FACTOR", b.noise_factor);
    std::fprintf(f, "END\n\n");
}

// The "peaks" pattern: a box of w1 +- 0.5 and w2 +- 0.05 ppm per peak outside.
Pattern* outside_peaks_pattern(const VerificationInput& in, const Assignment& a) {
    // The smart pointer frees the half-built pattern on the early returns; release() hands the
    // finished one to the caller.
    PatternPtr p(pattern_new(nullptr));
    if (!p) return nullptr;
    str_copy_n(p->name, "peaks", sizeof p->name);
    str_copy_n(p->author, user_name(), sizeof p->author);
    str_copy_n(p->description, in.description != nullptr ? in.description : "", sizeof p->description);
    p->dim = 2;
    for (std::size_t k = 0; k < in.peaks.size(); ++k) {
        if (a.inside[k] != 0) continue;
        const VerifyPeak& q = in.peaks[k];
        // The order is w1 high, w1 low, w2 high, w2 low. A peak at w1 = 120.0 and w2 = 8.00 gives
        // a box from 120.5 to 119.5 and from 8.05 to 7.95.
        const float box[4] = {q.w1 + 0.5f, q.w1 - 0.5f, q.w2 + 0.05f, q.w2 - 0.05f};
        if (pattern_add_item(p.get(), box, nullptr) == nullptr) return nullptr;
        // The new item is the last one, at count - 1.
        p->items[static_cast<std::size_t>(p->count - 1)].colour = gr_foreground_colour();
    }
    return p.release();
}

// Puts a made pattern into the pool; out gets it when it joined.
void pool_auxiliary(Pattern* made, Pattern** out) {
    // Takes ownership of made: the pool has it after success, and otherwise it is freed here. out
    // is cleared first, so it never points to a freed pattern.
    if (out != nullptr) *out = nullptr;
    if (made == nullptr) return;
    if (pattern_pool_replace(made) != 1) {
        pattern_free(made);
        return;
    }
    if (out != nullptr) *out = made;
}

}  // namespace

// Removes the pool's patterns of this name, cleans the display lists and adds p, in that order, so
// that no object keeps pointing to a removed pattern. Without a state the one of the viewer root
// is used. The result is that of the add; unless it is 1, pool_auxiliary still treats the pattern
// as its own.
int pattern_pool_replace(Pattern* p, ViewerState* state) {
    if (p == nullptr) return 0;
    pattern_pool_remove_by_name(p->name);
    if (state == nullptr)
        if (ViewerRoot* root = get_viewer_root(); root != nullptr) state = root->state.get();
    drop_stale_displayed_patterns(state);
    return pattern_pool_add(p);
}

// Runs load, form and save in turn, then prepares the values for use. Null or empty optional
// arguments are left out in all three steps. Returns 0, or -1 on cancel, a missing required
// argument or a failed exclusion edit.
int verification_settings(int* mode, std::span<char> exclusion_file, IntegrationParams* block,
                          int* exclusion_mode, double* threshold_1, double* threshold_2, double* coupling_w1,
                          double* coupling_w2, int* molfile_location, std::span<char> molecule_file,
                          std::span<char> pattern_file) {
    if (block == nullptr || exclusion_mode == nullptr || threshold_1 == nullptr || threshold_2 == nullptr ||
        coupling_w2 == nullptr || exclusion_file.empty())
        return -1;
    *block = IntegrationParams{};
    load_verification_settings(mode, exclusion_file, block, exclusion_mode, threshold_1, threshold_2, coupling_w1,
                               coupling_w2, molfile_location, molecule_file, pattern_file);
    // The form takes the loaded values as its starting point and writes the answers to the same
    // places. Anything but 1 returns before the save, so the stored settings stay.
    if (edit_calculation_method(mode, &block->noise_left, &block->noise_right, &block->noise_bottom,
                                &block->noise_top, &block->noise_factor, threshold_1, threshold_2, coupling_w1,
                                coupling_w2, molfile_location, molecule_file, pattern_file, exclusion_mode,
                                exclusion_file) != 1)
        return -1;
    *threshold_1 = 0.0;
    *threshold_2 = 0.0;
    // The buffers are used as C strings from here on, so the last byte is forced to zero before
    // the save reads them.
    exclusion_file[exclusion_file.size() - 1] = '\0';
    if (!molecule_file.empty()) molecule_file[molecule_file.size() - 1] = '\0';
    if (!pattern_file.empty()) pattern_file[pattern_file.size() - 1] = '\0';
    // Saved before the noise limits are ordered and before mode 1 turns into 2. The next form thus
    // shows the limits as entered and offers editing again.
    save_verification_settings(mode, exclusion_file, *block, *exclusion_mode, *threshold_1, *threshold_2,
                               coupling_w1, *coupling_w2, molfile_location, molecule_file, pattern_file);
    order_noise_region(block);
    // Mode 1 asks for the regions to be edited. They end up in the session file, so the caller
    // gets that file's name with mode 2, which reads regions from a file.
    if (*exclusion_mode == 1) {
        if (edit_exclusions_to_session_file(exclusion_file) != 0) return -1;
        *exclusion_mode = 2;
    }
    return 0;
}

// Reports 1 as soon as one corner of the item lies inside a region. The comparisons are strict, so
// a corner exactly on a border doesn't count. With a region from 6 to 4 in w2, a corner at 5 is
// within its range and one at 6 is not.
int pattern_item_excluded(const PatternItem& item, const ExclusionRegion* regions, int n) {
    if (regions == nullptr) return 0;
    const float w1s[2] = {item.w1_high, item.w1_low};
    const float w2s[2] = {item.w2_high, item.w2_low};
    for (int r = 0; r < n; ++r) {
        const ExclusionRegion& e = regions[r];
        for (const float w1 : w1s)
            for (const float w2 : w2s)
                if (e.v[3] < w1 && w1 < e.v[2] && e.v[1] < w2 && w2 < e.v[0]) return 1;
    }
    return 0;
}

// Makes one box per region in the exclusion colour. The caller owns the result; null regions or n
// = 0 give a pattern without items, and a failed add frees what was built and returns null.
Pattern* exclusions_to_pattern(const char* name, int n, const ExclusionRegion* regions) {
    PatternPtr p(pattern_new(nullptr));
    if (!p) return nullptr;
    str_copy_n(p->name, name != nullptr ? name : "", sizeof p->name);
    str_copy_n(p->author, user_name(), sizeof p->author);
    p->dim = 2;
    for (int r = 0; regions != nullptr && r < n; ++r) {
        const ExclusionRegion& e = regions[r];
        // Regions store the w2 limits first but a box wants w1 first, so the pairs change places.
        const float box[4] = {e.v[2], e.v[3], e.v[0], e.v[1]};
        if (pattern_add_item(p.get(), box, nullptr) == nullptr) return nullptr;
        p->items[static_cast<std::size_t>(p->count - 1)].colour = kVerifyColourExcluded;
    }
    return p.release();
}

// The high w1 limit is written as BOTTOM and the high w2 limit as LEFT, following axes that fall
// from bottom to top and from left to right. A null sum leaves INTEGRAL out.
void write_pattern_item_line(std::FILE* f, const PatternItem& item, const double* sum) {
    if (f == nullptr) return;
    std::fprintf(f, "%s=%.5f %s=%.5f %s=%.5f %s=%.5f", "BOTTOM", item.w1_high, "TOP", item.w1_low, "LEFT",
                 item.w2_high, "RIGHT", item.w2_low);
    if (sum != nullptr) std::fprintf(f, " %s=%.5f", "INTEGRAL", 100.0 * *sum);
    std::fprintf(f, " %s=\"%s\"\n", "NAME", item.name);
}

std::vector<VerifyPeak> verification_kept_peaks(const SpectrumHeader* header, std::span<const PeakRecord> peaks) {
    std::vector<VerifyPeak> kept;
    if (peaks.empty()) return kept;
    const double biggest = max_abs_volume(peaks);
    // Written as a negated comparison so that NaN ends here as well as zero, before the division
    // below.
    if (!(biggest > 0.0)) return kept;
    for (const PeakRecord& p : peaks) {
        // Scaled by the largest absolute volume but keeping the sign: volumes 200 and -50 become
        // 1.0 and -0.25. The threshold looks at the size alone, so strong negative peaks stay.
        const double relative = p.volume / biggest;
        if (!(std::fabs(relative) > kVerifyMinRelativeVolume)) continue;
        VerifyPeak v;
        v.relative = relative;
        // Picked positions are in points; the boxes and exclusions are in axis values, so the
        // peaks are converted before they can be compared. This needs the header of the same
        // spectrum.
        unit_point_to_value(header, 1, p.w1, &v.w1);
        unit_point_to_value(header, 2, p.w2, &v.w2);
        kept.push_back(v);
    }
    return kept;
}

// Assigns the peaks, writes the report and then makes the auxiliary patterns. A null out pointer
// means that pattern isn't wanted and isn't made. The outputs are cleared before the argument
// check, so they are null after -1 as well.
int verify_pattern_peaks(std::FILE* file, const VerificationInput& input, Pattern* pattern, Pattern** peaks_out,
                         Pattern** exclusions_out) {
    if (peaks_out != nullptr) *peaks_out = nullptr;
    if (exclusions_out != nullptr) *exclusions_out = nullptr;
    if (file == nullptr || pattern == nullptr) return -1;
    const Assignment a = assign_peaks(pattern, input);
    write_header(file, input, pattern);
    write_readable_part(file, input, pattern, a);
    write_tagged_blocks(file, input, pattern, a);
    // Peaks outside are needed for this pattern; with none, the pool keeps whatever "peaks"
    // pattern it already had.
    if (peaks_out != nullptr && a.outside > 0) pool_auxiliary(outside_peaks_pattern(input, a), peaks_out);
    if (exclusions_out != nullptr && !input.exclusions.empty())
        pool_auxiliary(exclusions_to_pattern("exclusions", static_cast<int>(input.exclusions.size()),
                                             input.exclusions.data()),
                       exclusions_out);
    return 0;
}

namespace {

// The user's regions (mode 2: from the file) followed by the automatic ones.
int read_exclusions(const SpectrumHeader* header, int mode, const char* file_name, std::vector<ExclusionRegion>* out) {
    // Mode 0 skips the file and starts the automatic search with an empty table.
    ExclusionRegion table[kExclusionSlots] = {};
    int count = 0;
    if (mode != 0) {
        char name[kExclusionNameSize] = "";
        str_copy_n(name, file_name != nullptr ? file_name : "", sizeof name);
        if (exclusions_load_save(table, &count, name, 2, mode, 0, nullptr) != 0) return -1;
        // Gather the used slots in their order.
        int used = 0;
        // Compacting in place works because the write index never passes the read index. Used
        // slots 0, 2 and 5 move to 0, 1 and 2, and the rest is cleared, so that count describes a
        // table without gaps.
        for (const ExclusionRegion& r : table)
            if (slot_used(r)) table[used++] = r;
        std::fill(table + used, table + kExclusionSlots, ExclusionRegion{});
        count = used;
    }
    // The search gets its own copy of the count. The clamp below keeps the result between the
    // user's regions and the table size: with 3 user regions, a returned 1 still gives 3.
    int with_auto = count;
    // A failing automatic search leaves the user's regions alone.
    if (get_auto_exclusions(header, 1, 1, nullptr, 1, table, &with_auto, nullptr) >= 0)
        count = std::clamp(with_auto, count, kExclusionSlots);
    out->assign(table, table + count);
    return 0;
}

}  // namespace

// Collects the settings, reads the exclusions, picks and filters the peaks, and writes the report
// through verify_pattern_peaks. The pattern's items are recoloured along the way. Returns 0, or -1
// on a cancelled form, an unreadable spectrum or exclusion file, a failed pick or an unwritten
// report.
int verify_pattern_2d(const char* spectrum_path, Pattern* pattern, Pattern** peaks_out, Pattern** exclusions_out,
                      const char* result_file, const IntegrationParams* block, double coupling_w1,
                      double coupling_w2, const char* exclusion_file, const char* molecule) {
    if (peaks_out != nullptr) *peaks_out = nullptr;
    if (exclusions_out != nullptr) *exclusions_out = nullptr;
    if (pattern == nullptr || spectrum_path == nullptr || result_file == nullptr) return -1;
    VerificationInput in;
    char exclusion_name[kExclusionNameSize] = "";
    int exclusion_mode = 0;
    // A given block means the caller has its settings already, so neither the stored ones nor the
    // form are used. Exclusions are then read only if the named file is found, which file_exists
    // reports as 0.
    if (block != nullptr) {
        in.block = *block;
        if (exclusion_file != nullptr && exclusion_file[0] != '\0' && file_exists(exclusion_file) == 0) {
            exclusion_mode = 2;
            str_copy_n(exclusion_name, exclusion_file, sizeof exclusion_name);
        }
    } else {
        double t1 = 0.0, t2 = 0.0;
        // The form is opened without mode, coupling w1, molecule or pattern file. Its w2 coupling
        // replaces the argument, and w1 is set to 0 below because it wasn't asked for.
        if (verification_settings(nullptr, exclusion_name, &in.block, &exclusion_mode, &t1, &t2, nullptr,
                                  &coupling_w2, nullptr, {}, {}) != 0)
            return -1;
        coupling_w1 = 0.0;
    }
    SpectrumHeader header{};
    // The header comes first, since both the automatic exclusions and the conversion of peak
    // positions depend on it.
    if (fb_read(&header, spectrum_path) != 0) {
        msg_info("invalid spectrum name");
        return -1;
    }
    if (read_exclusions(&header, exclusion_mode, exclusion_name, &in.exclusions) != 0) return -1;
    std::vector<PeakRecord> picked;
    {
        // Lives in its own block so that the progress window is closed before the file dialog
        // further down, and also on each return in between.
        ProgressRun progress("integrating pattern regions");
        int count = 0;
        const IntegrationParams& b = in.block;
        if (file_peak_pick(spectrum_path, nullptr, 1, 0, b.noise_left, b.noise_right, b.noise_bottom, b.noise_top,
                           b.noise_factor, in.exclusions.data(), static_cast<int>(in.exclusions.size()),
                           static_cast<float>(coupling_w1), static_cast<float>(coupling_w2), 0, &picked,
                           &count) != 0)
            return -1;
        try {
            in.peaks = verification_kept_peaks(&header, picked);
        } catch (const std::bad_alloc&) {
            msg_info("out of memory");
            return -1;
        }
    }
    char name[kFileNameSize];
    str_copy_n(name, result_file, sizeof name);
    char short_name[kFileNameSize] = "";
    spectrum_short_name(spectrum_path, short_name);
    // The input stores pointers, not copies. The local buffers behind them last until this
    // function returns, which covers the writing of the report.
    in.spectrum_path = spectrum_path;
    in.result_file = result_file;
    in.exclusion_file = exclusion_mode == 2 ? exclusion_name : nullptr;
    in.molecule = molecule != nullptr && molecule[0] != '\0' ? molecule : nullptr;
    in.description = short_name;
    // The report replaces an older one whole, or it stays as it was.
    int result = -1;
    const int rc = io_ask_replace_file("pattern verification", name, 0, nullptr, [&](std::FILE* f) {
        result = verify_pattern_peaks(f, in, pattern, peaks_out, exclusions_out);
        return true;
    });
    return rc == 1 ? result : -1;
}
