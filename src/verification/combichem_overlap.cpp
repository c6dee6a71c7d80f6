// Overlap of the fragments' pattern boxes and the choice of each
// fragment's reference spectrum, with the report of both.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_3.h"
#include "patterns/pattern.h"
#include "platform/file_replace.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/spectrum_name.h"
#include "verification/combichem.h"
#include "verification/dov_io.h"

namespace {

// Upper limit on the distinct words fragment_position_codes collects; further ones are dropped and
// the call still returns 1.
constexpr int kMaxPositionCodes = 128;

template <typename... Args>
std::string overlap_format(const char* format, Args... args) {
    // snprintf cuts longer text to 1199 characters plus the final NUL. Text of unknown length,
    // such as the tail of overlapping codes, is therefore appended with + outside the call.
    char buffer[1200];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// Two passes give the REF spellings priority over "core", wherever they stand: for "core1",
// "REF_int" the answer is 1, not 0. The match is a substring test, null entries are skipped, and
// -1 means there is no reference pattern.
int reference_pattern_index(Pattern* const* list, int count) {
    for (int k = 0; k < count; ++k)
        if (list[k] && (std::strstr(list[k]->name, "REF") || std::strstr(list[k]->name, "Ref") ||
                        std::strstr(list[k]->name, "ref")))
            return k;
    for (int k = 0; k < count; ++k)
        if (list[k] && std::strstr(list[k]->name, "core")) return k;
    return -1;
}

std::string overlap_short_name(const std::string& path) {
    char out[kVuvodPathSize] = "";
    spectrum_short_name(path.c_str(), out);
    return out;
}

// The description field is where the choice of a reference spectrum is stored. Callers pass the
// short spectrum name, because run_decide_by_reference compares descriptions with the short names
// of the library's paths.
void set_description(Pattern* p, const std::string& text) { str_copy_n(p->description, text, sizeof p->description); }

// Asks in both orders, so the answer does not depend on which box is passed first.
bool boxes_overlap(const PatternItem& a, const PatternItem& b) {
    return pattern_items_overlap(a, b) || pattern_items_overlap(b, a);
}

// One spectrum whose code contains the fragment being processed. The spectrum member indexes both
// paths and codes; quality stays 0 when there is no reference pattern or when reference_quality
// rejects the spectrum.
struct Candidate {
    int spectrum = 0;
    int overlap = 0;
    double quality = 0.0;
    std::string details;
};

}  // namespace

Pattern* pattern_list_find(Pattern* const* list, int count, const std::string& name) {
    for (int k = 0; k < count; ++k)
        if (list[k] && name == list[k]->name) return list[k];
    return nullptr;
}

// Sums the overlap of the fragment's pattern with the patterns of the other words of one code. The
// fragment itself is skipped, since it would overlap itself; a word that occurs twice counts
// twice. With counts of 2 for one neighbour and 0 for another the result is 2.
int pattern_code_overlap(const std::string& fragment, const std::vector<std::string>& words, Pattern* const* list,
                         int count) {
    const Pattern* p = pattern_list_find(list, count, fragment);
    int sum = 0;
    for (const std::string& w : words)
        if (w != fragment) sum += patterns_overlap_count(p, pattern_list_find(list, count, w));
    return sum;
}

// Returns the integral of the reference pattern as the quality of a spectrum, or 0 when a pattern
// of the code is too weak beside it. Words without a pattern in the list have no influence. The
// details keep the integrals read up to the point of return.
double reference_quality(Pattern* const* list, int count, int reference, const std::vector<std::string>& words,
                         const std::string& path, std::string* details) {
    details->clear();
    if (reference < 0 || reference >= count) return 0.0;
    const double r = pattern_total_integral(list[reference], path.c_str());
    *details = overlap_format("ref: %-12.0f  ", r);
    for (const std::string& w : words)
        for (int k = 0; k < count; ++k) {
            if (!list[k] || w != list[k]->name) continue;
            const double i = pattern_total_integral(list[k], path.c_str());
            *details += overlap_format("%s %-12.0f  ", w.c_str(), i);
            // Each pattern must reach a tenth of the reference: with r = 1000 an integral of 150
            // passes, while 80 gives 0.08 and rejects the spectrum.
            if (i / r < 0.1) return 0.0;
        }
    return r;
}

// Collects the alternatives at the fragment's place in the code. For codes with the words A1 B1,
// A1 B2 and A2 B1, the fragment A1 stands at position 0 and the result is A2 alone.
int fragment_position_codes(const std::string& fragment, const std::vector<std::string>& codes,
                            std::vector<std::string>* out) {
    out->clear();
    int holder = -1;
    // There is no break, so the last code that contains the fragment determines its position.
    for (int i = 0; i < static_cast<int>(codes.size()); ++i)
        if (code_has_word(codes[static_cast<std::size_t>(i)], fragment)) holder = i;
    // A fragment that no code uses is not an error: the list stays empty and the answer is 1.
    if (holder < 0) return 1;
    const std::vector<std::string> words = split_words(codes[static_cast<std::size_t>(holder)]);
    const auto at = std::find(words.begin(), words.end(), fragment);
    if (at == words.end()) {
        std::printf("position %s not found in %s\n", fragment.c_str(), codes[static_cast<std::size_t>(holder)].c_str());
        return -1;
    }
    const auto position = static_cast<std::size_t>(at - words.begin());
    for (const std::string& code : codes) {
        if (code_has_word(code, fragment)) continue;
        const std::vector<std::string> w = split_words(code);
        // Codes may have different numbers of words; one too short to have this position
        // contributes nothing.
        if (position >= w.size()) continue;
        if (std::find(out->begin(), out->end(), w[position]) == out->end() &&
            static_cast<int>(out->size()) < kMaxPositionCodes)
            out->push_back(w[position]);
    }
    return 1;
}

// Builds one report line: fragment, number of boxes, total overlap, then each overlapping
// alternative with its count. Returns the total, or -1 with text left untouched when the position
// cannot be determined.
int pattern_binding_site_overlap(const std::string& fragment, const std::vector<std::string>& codes,
                                 Pattern* const* list, int count, std::string* text) {
    const Pattern* p = pattern_list_find(list, count, fragment);
    std::vector<std::string> others;
    if (fragment_position_codes(fragment, codes, &others) < 0) return -1;
    int total = 0;
    // Collected apart from the line's start, because the total printed before it is known only
    // after the loop.
    std::string tail;
    for (const std::string& code : others) {
        const Pattern* q = pattern_list_find(list, count, code);
        if (!q) continue;
        const int c = patterns_overlap_count(p, q);
        total += c;
        if (c > 0) tail += overlap_format("  %s [%d]", code.c_str(), c);
    }
    *text = overlap_format("%-12s %2d   %2d", fragment.c_str(), p ? p->count : 0, total) + tail;
    return total;
}

// Appends a report on the named patterns and returns one verdict for each of them found in the
// list: 1 if at least one box is free, -1 if none is. Verdicts follow the order of the list, not
// of names, and a name without a pattern gets none.
std::vector<int> pattern_overlap_report(const std::vector<std::string>& names, Pattern* const* list, int count,
                                        std::string* out) {
    std::vector<const Pattern*> chosen;
    for (int k = 0; k < count; ++k)
        if (list[k] && std::find(names.begin(), names.end(), list[k]->name) != names.end()) chosen.push_back(list[k]);
    std::vector<int> verdicts;
    for (const Pattern* p : chosen) {
        int k = 0;
        std::vector<const Pattern*> noted;
        for (int b = 0; b < p->count; ++b) {
            bool any = false;
            for (const Pattern* q : chosen) {
                // The comparison is by pointer, so two different patterns with the same name are
                // still tested against each other.
                if (q == p) continue;
                for (int c = 0; c < q->count; ++c)
                    if (boxes_overlap(p->items[static_cast<std::size_t>(b)], q->items[static_cast<std::size_t>(c)])) {
                        any = true;
                        if (std::find(noted.begin(), noted.end(), q) == noted.end()) noted.push_back(q);
                    }
            }
            // Counts a box once, however many foreign boxes touch it. With 5 boxes of which 3 are
            // touched, k is 3 and the report says that 2 don't overlap.
            k += any ? 1 : 0;
        }
        // A pattern without boxes also gets -1, as 0 equals 0.
        if (k == p->count) {
            *out += overlap_format("%-12s %2d   **  all boxes overlap !\n", p->name, p->count);
            *out += overlap_format("%-12s  ", " ") + "    ";
            for (const Pattern* q : noted) *out += overlap_format("%s, ", q->name);
            *out += "\n";
            verdicts.push_back(-1);
        } else {
            *out += overlap_format("%-12s %2d   ok, %d boxes don't overlap\n", p->name, p->count, p->count - k);
            verdicts.push_back(1);
        }
    }
    return verdicts;
}

// Stores a reference spectrum in the description of each pattern that is a fragment. A name from
// the input file goes first; otherwise the spectra containing the fragment compete by overlap and,
// if a reference pattern exists, by quality. With a null report the descriptions are still set,
// but no file is written.
void zanthe_reference_search(const std::vector<std::string>& paths, const std::vector<std::string>& codes,
                             const std::vector<std::string>& fragments, const std::vector<std::string>& references,
                             Pattern* const* list, int count, const char* report, int overwrite) {
    const int reference = reference_pattern_index(list, count);
    std::string text;
    if (report) {
        set_info_line("Calculating ..");
        file_history_add(report, "ZANTHE overlap analysis (reference spectra calculaton)");
        text = "\nLooking for reference data sets\n\npattern  ref-spectrum   structcode\n\n";
    }
    // The first pattern whose reference came from the input file or from a candidate without
    // overlap. Choices made by the fallback further down are not remembered.
    const Pattern* remembered = nullptr;
    std::vector<std::string> with_fragment;
    show_progress("calculating ...", 0, count);
    for (int j = 0; j < count; ++j) {
        if (j > 0) show_progress("calculating ...", j, count);
        Pattern* p = list[j];
        if (!p) continue;
        const auto f = std::find(fragments.begin(), fragments.end(), p->name);
        if (f == fragments.end()) {
            std::printf("WARNING: pattern %s not found in input file\n", p->name);
            continue;
        }
        const std::string& code = *f;
        with_fragment.push_back(code);
        const auto fi = static_cast<std::size_t>(f - fragments.begin());
        // Fragments and references are parallel lists, but references may be shorter, hence the
        // test of the index.
        if (fi < references.size() && !references[fi].empty()) {
            const std::string name = overlap_short_name(references[fi]);
            set_description(p, name);
            text += overlap_format("%-8s  %s, taken from input file\n\n", code.c_str(), name.c_str());
            if (!remembered) remembered = p;
            continue;
        }
        std::vector<Candidate> found;
        for (int i = 0; i < static_cast<int>(codes.size()) && i < static_cast<int>(paths.size()); ++i) {
            const std::string& c = codes[static_cast<std::size_t>(i)];
            if (!code_has_word(c, code)) continue;
            Candidate k;
            k.spectrum = i;
            const std::vector<std::string> words = split_words(c);
            k.overlap = pattern_code_overlap(code, words, list, count);
            if (reference >= 0)
                k.quality = reference_quality(list, count, reference, words, paths[static_cast<std::size_t>(i)],
                                              &k.details);
            found.push_back(k);
        }
        // No spectrum contains the fragment, so its pattern keeps the description it had.
        if (found.empty()) {
            text += overlap_format("%-8s  %-10s    %s\n", code.c_str(), "", "");
            continue;
        }
        // The stable sort keeps the library order among equal overlaps: overlaps 2, 0, 0 put the
        // second spectrum first. The choices below rely on found[0] being the earliest spectrum
        // with the least overlap.
        std::stable_sort(found.begin(), found.end(),
                         [](const Candidate& a, const Candidate& b) { return a.overlap < b.overlap; });
        const auto pick = [&](const Candidate& c) {
            const std::string name = overlap_short_name(paths[static_cast<std::size_t>(c.spectrum)]);
            set_description(p, name);
            return name;
        };
        const std::string& first_code = codes[static_cast<std::size_t>(found[0].spectrum)];
        // Without a reference pattern every quality is 0, so overlap alone decides.
        if (reference < 0) {
            const std::string name = pick(found[0]);
            text += overlap_format("%-8s  %-10s    %s\n", code.c_str(), name.c_str(), first_code.c_str());
            continue;
        }
        const Candidate* best = nullptr;
        // Only candidates without overlap and with a positive quality compete here; the strict
        // comparison keeps the earlier one on a tie.
        for (const Candidate& c : found)
            if (c.overlap == 0 && c.quality > 0.0 && (!best || c.quality > best->quality)) best = &c;
        if (best) {
            const std::string name = pick(*best);
            text += overlap_format("%-8s  %-10s    %s   %f\n", code.c_str(), name.c_str(),
                                   codes[static_cast<std::size_t>(best->spectrum)].c_str(), best->quality);
            if (!remembered) remembered = p;
            continue;
        }
        text += overlap_format("         checking %s\n", code.c_str());
        // Fallback when no candidate passes both tests: the highest quality wins whatever its
        // overlap, and if all qualities are 0 the least overlap stays chosen. Pairs of overlap and
        // quality (1, 0), (2, 500), (4, 900) select the third.
        best = &found[0];
        for (const Candidate& c : found) {
            text += overlap_format("         %s / %s, overlap = %d, quality = %12.0f\n",
                                   paths[static_cast<std::size_t>(c.spectrum)].c_str(),
                                   codes[static_cast<std::size_t>(c.spectrum)].c_str(), c.overlap, c.quality);
            text += "details: " + c.details + "\n";
            if (c.quality > best->quality) best = &c;
        }
        const std::string name = pick(*best);
        text += overlap_format("%-8s  %-10s    %s \n\n", code.c_str(), name.c_str(),
                               codes[static_cast<std::size_t>(best->spectrum)].c_str());
    }
    show_progress("", count, count);
    // The reference pattern receives the description of the remembered one, as run_choose_patterns
    // in the run refuses patterns without a description.
    if (reference >= 0 && remembered) set_description(list[reference], remembered->description);
    if (!report) return;
    clear_info_line();
    text += "\npattern overlap analysis, same binding site\npatterns    boxes  overlap\n";
    for (const std::string& code : with_fragment) {
        std::string line;
        pattern_binding_site_overlap(code, codes, list, count, &line);
        text += line + "\n";
    }
    text += "\ntotal overlap analysis\n";
    pattern_overlap_report(fragments, list, count, &text);
    bool written = false;
    if (overwrite) {
        written = replace_file_atomically(report, text) == 0;
    } else {
        written = append_file_whole(report, text) == 0;
    }
    if (written) show_text_window(report, 0, -1);
}

// Asks for the files, reads the input file and starts the search. Returns -1 when the user cancels
// or the input has no usable spectra, otherwise 0, whether or not the report could be written.
int zanthe_overlap_analysis(Pattern* const* list, int count) {
    char report[kSettingsTextSize] = "reference_names.txt";
    // A failed load may have touched the buffer, so the default name is put back.
    if (settings_load("overlap_file", "%s", report) != 0) str_copy_n(report, "reference_names.txt", sizeof report);
    combichem_parameter p;
    combichem_parameter_load(&p);
    int overwrite = p.overwrite;
    if (!edit_reference_search_files(std::span<char>(p.input_file), std::span<char>(report), &overwrite)) return -1;
    p.overwrite = overwrite;
    settings_save("overlap_file", "%s", report);
    struct stat st {};
    if (!overwrite && ::stat(report, &st) == 0) {
        if (ask_yes_no("overwrite existing result files")) {
            // Consent at this question holds for this run only: the local flag changes, while
            // p.overwrite, which is saved below, keeps the choice made in the dialog.
            overwrite = 1;
        } else if (ask_file_remembered("overlap analysis", "overlap analysis", report, sizeof report, nullptr) != 1 ||
                   !report[0]) {
            return -1;
        }
    }
    combichem_parameter_save(&p);
    CombiInput in;
    in.want_codes = in.want_references = in.want_paths = in.want_structure_codes = true;
    in.path_capacity = kRunMaxSpectra;
    combi_input_read(p.input_file, &in);
    // These pointers borrow the strings of in.paths, which must not change while they are in use.
    std::vector<const char*> paths;
    for (int i = 0; i < in.path_count; ++i) paths.push_back(in.paths[static_cast<std::size_t>(i)].c_str());
    if (in.path_count < 1 || datasets_common_dim(paths.data(), in.path_count) < 1) {
        file_error("error in Zanthe input file", p.input_file);
        return -1;
    }
    const auto n = static_cast<std::size_t>(in.path_count);
    const auto first = [](const std::vector<std::string>& v, std::size_t k) {
        return std::vector<std::string>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(k, v.size())));
    };
    // A negative count would become a huge size in the conversion, so it is clamped first; the
    // first() helper then also limits it to the entries that exist.
    const auto nf = static_cast<std::size_t>(std::clamp(in.fragment_count, 0, kRunMaxSpectra));
    zanthe_reference_search(first(in.paths, n), first(in.structure_codes, n), first(in.codes, nf),
                            first(in.references, nf), list, count, report, overwrite);
    return 0;
}
