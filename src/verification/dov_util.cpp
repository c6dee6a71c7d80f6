/*
 * Keeps the state of the verification tool in step with the data around it: check records follow
 * the pattern pool, entries get their molecule files, structure codes become fragment positions,
 * and verdicts are merged or reset. dov_find_entry_molecules sets up the filled entries and ends
 * by building the fragment positions, which the fragment lookups then rely on. The status
 * functions sync the records with the pool before they use them. Functions that take a window or a
 * viewer find the DovState and pass it to the variant working on the state alone.
 */
#include "verification/dov_util.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "data/io_base_2.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/spectrum_name.h"
#include "verification/dov_common.h"
#include "vuvod/vuvod_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_tool_window.h"

namespace {

// True for anything that exists under the path, directories included; an empty path is false
// without asking the system.
bool util_path_exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// Words of text separated by any of the separators.
std::vector<std::string> util_words(std::string_view text, std::string_view separators) {
    std::vector<std::string> words;
    std::size_t i = 0;
    // Runs of separators, also at either end, yield no empty words: " A1  B2 " gives "A1" and
    // "B2".
    while (i < text.size()) {
        while (i < text.size() && separators.find(text[i]) != std::string_view::npos) ++i;
        const std::size_t start = i;
        while (i < text.size() && separators.find(text[i]) == std::string_view::npos) ++i;
        if (i > start) words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

bool util_has_letter(const std::string& word) { return str_has_letter(word.c_str()) != 0; }

// Results other than 1 and -1, such as 0, show as a question mark.
char result_sign(int result) { return result == 1 ? '+' : result == -1 ? '-' : '?'; }

PatternCheckStatus new_check_record(const Pattern& p) {
    PatternCheckStatus r;
    // Cut to the same length that dov_sync_pattern_status cuts pool names to; otherwise a long
    // name would never match its own record and the record would be replaced at every sync.
    r.name = dov_cut(p.name, kDovCheckNameChars);
    r.status_text = "not testet";
    r.item_count = p.count;
    return r;
}

// The molecule file of one spectrum path, "" when none.
std::string entry_molecule(const std::string& spectrum, const std::string& extension) {
    char data_set[kVuvodPathSize] = {};
    const bool named = spectrum.size() < kVuvodPathSize && data_path_parts(spectrum.c_str(), data_set) == 0 &&
                       data_set[0] != '\0';
    std::vector<std::string> names;
    if (named) names.push_back(std::string(data_set) + extension);
    names.emplace_back("molecule.mol");
    if (named) names.push_back(std::string(data_set) + ".MOL");
    for (const std::string& n : names) {
        // A fresh buffer per try, so that nothing from a failed search can be returned.
        char found[kVuvodPathSize] = {};
        if (n.size() < kVuvodPathSize && find_file_in_parent_dirs(spectrum.c_str(), n.c_str(), found) == 0)
            return found;
    }
    return {};
}

}  // namespace

// --- pattern check status ------------------------------------------------------------------

void dov_sync_pattern_status(DovState* s) {
    if (!s) return;
    const int n = pattern_pool_count();
    Pattern** pool = pattern_pool_list();
    if (n < 1 || !pool) {
        s->checks.clear();
        return;
    }
    // A pattern can be claimed once, which settles duplicate names: with two records "A" and one
    // pattern "A", the later record claims it and the earlier one is erased.
    std::vector<bool> claimed(static_cast<std::size_t>(n), false);
    // From the last record to the first: each claims an unclaimed pattern of its name.
    for (int r = static_cast<int>(s->checks.size()) - 1; r >= 0; --r) {
        const std::string& name = s->checks[static_cast<std::size_t>(r)].name;
        bool found = false;
        for (int k = 0; k < n && !found; ++k) {
            if (claimed[static_cast<std::size_t>(k)] || !pool[k] || name != dov_cut(pool[k]->name, kDovCheckNameChars))
                continue;
            claimed[static_cast<std::size_t>(k)] = true;
            found = true;
        }
        // Erasing while walking backwards shifts only records that were already handled, so the
        // remaining indices stay valid.
        if (!found) s->checks.erase(s->checks.begin() + r);
    }
    // Patterns without a record get one at the end, in pool order.
    for (int k = 0; k < n; ++k) {
        if (claimed[static_cast<std::size_t>(k)] || !pool[k]) continue;
        // The record table is full; the remaining patterns stay without a record.
        if (static_cast<int>(s->checks.size()) >= kDovMaxPatternChecks) break;
        s->checks.push_back(new_check_record(*pool[k]));
    }
}

// Syncs first, so the index fits the current pool. It holds until the next sync, which may erase
// or append records. Of several records with one name the first is returned.
int dov_pattern_status_index(DovState* s, const char* name) {
    if (!s || !name) return -1;
    dov_sync_pattern_status(s);
    for (std::size_t i = 0; i < s->checks.size(); ++i)
        if (s->checks[i].name == name) return static_cast<int>(i);
    return -1;
}

void dov_pattern_status_texts(DovState* s) {
    if (!s) return;
    dov_sync_pattern_status(s);
    for (PatternCheckStatus& r : s->checks) {
        if (r.checks == 0) {
            r.status_text = "not tested";
            continue;
        }
        // Each check that was made adds a part with a leading blank: chemistry passed and overlap
        // undecided give " chemistry:+ overlap:?".
        std::string t;
        if (r.checks & kCheckChemistry) t += std::string(" chemistry:") + result_sign(r.chemistry_result);
        if (r.checks & kCheckIntegrals) t += std::string(" integrals:") + result_sign(r.integral_result);
        if (r.checks & kCheckOverlap) t += std::string(" overlap:") + result_sign(r.overlap_result);
        r.status_text = dov_cut(t, kDovCheckTextChars);
    }
}

// --- entries -------------------------------------------------------------------------------

void dov_find_entry_molecules(DovState* s) {
    if (!s) return;
    const int n = std::clamp(s->entry_count, 0, kDovMaxEntries);
    for (int i = 0; i < n; ++i) {
        DovResultEntry& e = s->entries[static_cast<std::size_t>(i)];
        s->entry_table[static_cast<std::size_t>(i)] = &e;
        e.number = i + 1;
        e.molecule = dov_cut(entry_molecule(e.spectrum, s->molecule_extension), kDovPathChars);
    }
    // An exclusion file that no longer exists is forgotten, so later steps see none set.
    if (!s->exclusion_file.empty() && !util_path_exists(s->exclusion_file)) s->exclusion_file.clear();
    // Number 0 marks the end of the used entries; a full table has no room for the mark.
    if (n < kDovMaxEntries) s->entries[static_cast<std::size_t>(n)].number = 0;
    // The return value is not needed here: molecules and numbers stay valid even when the codes
    // form no positions.
    dov_build_structcode_groups(s);
}

// Folds one more verdict into overall. A weight other than 0 for the kind of v leaves v out. The
// first counted verdict is taken as it is, a differing one makes the result unclear, and unclear
// then stays. With zero weights, positive followed by negative gives unclear.
int dov_merge_verdict(int overall, int v, std::span<const int, 4> weights) {
    const int kind = v == kVerdictPositive ? kWeightPositive
                     : v == kVerdictNegative ? kWeightNegative
                     : v == kVerdictUnclear  ? kWeightUnclear
                     : v == kVerdictNone     ? kWeightError
                                             : -1;
    // A verdict outside the four kinds has no weight and is therefore counted.
    if (kind >= 0 && weights[static_cast<std::size_t>(kind)] != 0) return overall;
    if (overall == kVerdictNotYet) return v;
    return v != overall ? kVerdictUnclear : overall;
}

void dov_combine_entry_verdicts(DovState* s) {
    if (!s) return;
    const bool zanthe = (s->calculation_modes & (kCalcZanthe | kCalcAutoDefine | kCalcVerify)) != 0;
    // The weights lie in rows of four, one row per method and one column per verdict kind; this is
    // the Zanthe row.
    const std::span<const int, 4> weights(s->weights.data() + kWeightZanthe * 4, 4);
    for (int i = 0; i < std::clamp(s->entry_count, 0, kDovMaxEntries); ++i) {
        DovResultEntry& e = s->entries[static_cast<std::size_t>(i)];
        int overall = kVerdictNotYet;
        if (zanthe) overall = dov_merge_verdict(overall, e.verdict, weights);
        // Nothing was counted, either because no such mode is on or because the weights left the
        // verdict out. The entry then ends with no verdict rather than "not yet".
        e.overall_verdict = overall == kVerdictNotYet ? kVerdictNone : overall;
    }
}

// Looks up the current entry's code words in the names of their positions and stores the matches
// in chosen_fragment. Needs positions from dov_build_structcode_groups. -1 when there is no valid
// current entry, too few words or an unknown word.
int dov_state_fragment_indices(DovState* s) {
    if (!s || s->position_count < 1 || s->current_number < 1 || s->current_number > s->entry_count) return -1;
    const int positions = std::min(s->position_count, kDovMaxPositions);
    const std::vector<std::string> words =
        util_words(s->entries[static_cast<std::size_t>(s->current_number - 1)].structure_code, " \t");
    if (static_cast<int>(words.size()) < positions) return -1;
    for (int p = 0; p < positions; ++p) {
        const std::string& w = words[static_cast<std::size_t>(p)];
        // Words of this length were not stored when the names were collected, so there is nothing
        // to find.
        if (w.size() > kDovNameChars) return -1;
        const auto& names = s->fragment_names[static_cast<std::size_t>(p)];
        const auto it = std::find(names.begin(), names.end(), w);
        if (it == names.end()) return -1;
        // Stored 1-based: the first name of a position gives 1.
        s->chosen_fragment[static_cast<std::size_t>(p)] = static_cast<int>(it - names.begin()) + 1;
    }
    return 0;
}

int dov_entry_fragment_indices(ShellRecord* window) { return dov_state_fragment_indices(dov_state_of(window)); }

// --- fragment positions and entry search -------------------------------------------------

int dov_build_structcode_groups(DovState* s) {
    if (!s || s->entry_count < 1) return -1;
    const std::string& first = s->entries[0].structure_code;
    if (first.empty() || first.size() > 128) return -1;
    int count = 0;
    for (const std::string& w : util_words(first, " \t"))
        if (util_has_letter(w)) ++count;
    if (count < 1) return -1;
    // More lettered words than the table holds: no positions fit.
    if (count > kDovMaxPositions) return -1;
    s->position_count = count;
    for (auto& names : s->fragment_names) names.clear();
    s->fragments_per_position.fill(1);
    int result = 0;
    for (int i = 0; i < std::min(s->entry_count, kDovMaxEntries) && result == 0; ++i) {
        std::string& code = s->entries[static_cast<std::size_t>(i)].structure_code;
        // str_clean_line edits a C string in place, so the code goes through a terminated copy.
        // The cleaned text replaces the entry's structure code for good.
        std::vector<char> buffer(code.begin(), code.end());
        buffer.push_back('\0');
        str_clean_line(buffer.data());
        code = buffer.data();
        const std::vector<std::string> words = util_words(code, " \t");
        if (words.empty()) {
            // An entry without words makes the whole division void, so the positions are taken
            // back.
            s->position_count = 0;
            return -1;
        }
        int k = 0;
        for (const std::string& w : words) {
            if (!util_has_letter(w)) continue;
            if (k < s->position_count && w.size() <= kDovNameChars) {
                auto& names = s->fragment_names[static_cast<std::size_t>(k)];
                if (std::find(names.begin(), names.end(), w) == names.end() &&
                    static_cast<int>(names.size()) < kDovMaxFragmentNames)
                    names.push_back(w);
            }
            // Counted even when the word was too long or came after the last position; otherwise
            // later words would slip into the wrong position and the check below would miss a
            // surplus.
            ++k;
        }
        if (k != s->position_count) result = -1;
    }
    // Runs for a mismatch as well, so that the counts agree with the names collected up to there.
    for (int p = 0; p < s->position_count; ++p)
        s->fragments_per_position[static_cast<std::size_t>(p)] =
            static_cast<int>(s->fragment_names[static_cast<std::size_t>(p)].size());
    if (result != 0) return -1;
    // Positions with one name or none go, the first always stays.
    for (int p = s->position_count - 1; p >= 1; --p) {
        if (s->fragment_names[static_cast<std::size_t>(p)].size() > 1) continue;
        for (int q = p; q + 1 < s->position_count; ++q) {
            s->fragment_names[static_cast<std::size_t>(q)] = std::move(s->fragment_names[static_cast<std::size_t>(q + 1)]);
            s->fragments_per_position[static_cast<std::size_t>(q)] = s->fragments_per_position[static_cast<std::size_t>(q + 1)];
            if (static_cast<std::size_t>(q + 1) < s->position_names.size())
                s->position_names[static_cast<std::size_t>(q)] = s->position_names[static_cast<std::size_t>(q + 1)];
        }
        --s->position_count;
        // The freed last slot returns to the state the function starts from: no names and a count
        // of 1.
        s->fragment_names[static_cast<std::size_t>(s->position_count)].clear();
        s->fragments_per_position[static_cast<std::size_t>(s->position_count)] = 1;
    }
    return 0;
}

// A yes/no answer: 0 when the position (0-based) has the name, -1 when not. The place in the list
// is not returned.
int structcode_group_find(const char* name, int position, const DovState* s) {
    if (!s || !name || position < 0 || position >= std::min(s->position_count, kDovMaxPositions)) return -1;
    const auto& names = s->fragment_names[static_cast<std::size_t>(position)];
    return std::find(names.begin(), names.end(), name) != names.end() ? 0 : -1;
}

// Compares the whole path exactly and returns the 0-based index of the first match, one less than
// the entry's number.
int dov_find_entry(const DovState* s, const char* name) {
    if (!s || !name || !name[0]) return -1;
    for (int i = 0; i < std::clamp(s->entry_count, 0, kDovMaxEntries); ++i)
        if (s->entries[static_cast<std::size_t>(i)].spectrum == name) return i;
    return -1;
}

// Selects entries holding at least one of the names (any) or all of them. Searching "A1,B2", the
// code "A1 B3" is found with any and passed over without. Words are compared whole, so A1 does not
// find A10. The result is emptied first, so early returns leave an empty selection.
int dov_select_entries_by_structcode(const DovState* s, const char* text, int any, DovSelection* out) {
    if (!out) return 0;
    *out = DovSelection{};
    if (!s || !text || !text[0]) return 0;
    std::vector<std::string> names;
    for (const std::string& w : util_words(text, " \t,")) {
        if (w.size() > kDovNameChars) continue;  // longer than a fragment name: never found
        if (static_cast<int>(names.size()) < kDovMaxPositions) names.push_back(w);
    }
    if (names.empty()) return 0;
    const bool external = (s->calculation_modes & kCalcExternal) != 0;
    for (int i = 0; i < std::clamp(s->entry_count, 0, kDovMaxEntries); ++i) {
        const DovResultEntry& e = s->entries[static_cast<std::size_t>(i)];
        const std::vector<std::string> words = util_words(e.structure_code, " \t,");
        std::size_t found = 0;
        for (const std::string& n : names)
            if (std::find(words.begin(), words.end(), n) != words.end()) ++found;
        if (any ? found < 1 : found < names.size()) continue;
        // The three lists grow together and stay parallel. The second colour is 0 unless external
        // results are in use.
        out->spectra.push_back(e.spectrum);
        out->labels.push_back(std::to_string(e.number));
        out->colours.push_back({tool_window_verdict_colour(e.verdict),
                                external ? tool_window_verdict_colour(e.external_verdict) : 0});
    }
    return static_cast<int>(out->spectra.size());
}

int dov_state_entry_pattern_names(const DovState* s, std::string* out) {
    if (!s || !out || s->current_number < 1 || s->current_number > std::min(s->entry_count, kDovMaxEntries))
        return -1;
    const std::string& code = s->entries[static_cast<std::size_t>(s->current_number - 1)].structure_code;
    // Code words and the extra names form one blank-separated list, as dov_select_entry_patterns
    // takes it: "A1 B2" becomes "A1 B2 ref Ref REF REF_int". out is left untouched on -1.
    if (code.empty()) return -1;
    *out = code + " ref Ref REF REF_int";
    return 0;
}

int dov_entry_pattern_names(ShellRecord* window, std::string* out) {
    return dov_state_entry_pattern_names(dov_state_of(window), out);
}

// --- molecules of the shown entry -------------------------------------------------------------

namespace {

bool util_is_spectrum_object(const ViewerObject* o) { return o && (o->kind == kKind1D || o->kind == kKind2D); }

// Null for a missing object or one without data sets; callers pass that on or test it.
const char* util_last_data_set(ViewerObject* o) {
    return o && o->data_set_count > 0 ? data_set_name(o, o->data_set_count - 1) : nullptr;
}

// The object whose last data set is the shown spectrum: the current one when
// it shows a 1D or 2D spectrum, else the last such object down to the second
// (the first only when it is the only one).
ViewerObject* util_shown_spectrum_object(ViewerState* vs) {
    if (util_is_spectrum_object(vs->current)) return vs->current;
    // With several objects the first is left out of the search: of three objects, indices 2 and 1
    // are looked at.
    const int lowest = vs->object_count == 1 ? 0 : 1;
    for (int k = vs->object_count - 1; k >= lowest; --k)
        if (util_is_spectrum_object(vs->objects[k].get())) return vs->objects[k].get();
    return nullptr;
}

}  // namespace

void dov_state_remove_entry_molecules(const DovState* s, ViewerState* vs) {
    if (!s || !vs || vs->object_count < 1 || !(s->display_flags & kDisplayMolecules)) return;
    // The shown spectrum is looked up before anything is removed, since removal changes the object
    // list and possibly the current object. Without a shown spectrum the index is -1 and no
    // molecule goes.
    const int i = dov_find_entry(s, util_last_data_set(util_shown_spectrum_object(vs)));
    // The removal is a service that may not be installed; then the objects stay as they are.
    const auto remove = tool_window_services().remove_object;
    if (i >= 0 && remove) {
        const std::string molecule = s->entries[static_cast<std::size_t>(i)].molecule;
        if (!molecule.empty()) {
            // Backwards, so that closing ranks does not skip an object.
            for (int k = vs->object_count - 1; k >= 0; --k) {
                ViewerObject* o = vs->objects[k].get();
                const char* name = o && o->kind == kKindMolecule ? util_last_data_set(o) : nullptr;
                if (name && molecule == name) remove(vs, o);
            }
        }
    }
    // If no object is current afterwards, for instance because the current one was removed, the
    // last one takes its place.
    if (!vs->current && vs->object_count > 0) select_object(vs, vs->object_count - 1);
}

void dov_remove_entry_molecules(ViewerState* vs) {
    DovState* s = dov_tool_state();
    // Acts only on a viewer that carries this tool's state, so the molecules of other viewers
    // stay.
    if (vs && s && vs->tool_record == s) dov_state_remove_entry_molecules(s, vs);
}

// --- verdicts of all entries ------------------------------------------------------------------

void dov_set_all_verdicts(DovState* s, int DovResultEntry::*field, int verdict) {
    if (!s) return;
    for (int i = 0; i < std::clamp(s->entry_count, 0, kDovMaxEntries); ++i)
        s->entries[static_cast<std::size_t>(i)].*field = verdict;
}

// Resets every entry's verdict, so earlier results are lost: entries whose short name equals a
// pattern's description become references, the rest not verified. It therefore belongs before a
// verification, not after it.
void dov_mark_reference_spectra(DovState* s) {
    if (!s) return;
    std::vector<std::string> references;
    Pattern** pool = pattern_pool_list();
    for (int k = 0; k < pattern_pool_count(); ++k) {
        const std::string d = pool[k]->description;
        // Blank descriptions name no spectrum. The others are kept unchanged, so a surrounding
        // blank prevents a match.
        if (d.find_first_not_of(" \t") != std::string::npos) references.push_back(d);
    }
    for (int i = 0; i < std::clamp(s->entry_count, 0, kDovMaxEntries); ++i) {
        DovResultEntry& e = s->entries[static_cast<std::size_t>(i)];
        char name[kVuvodPathSize] = "";
        spectrum_short_name(e.spectrum.c_str(), name);
        e.verdict = kVerdictNotVerified;
        for (const std::string& r : references)
            if (r == name) e.verdict = kVerdictReference;
    }
}
