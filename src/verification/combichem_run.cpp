// The fragment-based verification run: integrating the chosen patterns in
// every spectrum of the library, deciding presence and the verdict per
// spectrum, the result tables and files, and the LC-MS check.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "chemistry/ms_compound_search.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_base_2.h"
#include "data/io_ms_2.h"
#include "data/io_panel.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_ms.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "platform/file_replace.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "toolkit/spectrum_name.h"
#include "verification/combichem.h"
#include "verification/dov_plot.h"
#include "verification/dov_io.h"
#include "vuvod/match_cache.h"

namespace {

// Accepts the same three spellings as reference_pattern_index, but has no fallback to "core".
bool run_is_reference_name(const char* name) {
    return std::strstr(name, "ref") || std::strstr(name, "REF") || std::strstr(name, "Ref");
}

// Any failure of stat counts as absent, and a folder counts as present.
bool run_file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string run_short_name(const std::string& path) {
    char out[kVuvodPathSize] = "";
    spectrum_short_name(path.c_str(), out);
    return out;
}

template <typename... Args>
std::string run_format(const char* format, Args... args) {
    // Each piece is cut to 1023 characters, so the tables are built by appending many short pieces
    // rather than by one large call.
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// The format must contain exactly one %s, which receives the value.
void run_message(const char* format, const std::string& value) { msg_info(run_format(format, value.c_str()).c_str()); }

// Replacement for the built-in compound search, set through combichem_set_compound_search. While
// it is null, run_lcms_check uses ms_compound_search_in_file.
RunCompoundSearch g_compound_search = nullptr;

}  // namespace

// --- decision of presence and verdicts ----------------------------------------------------------

char run_verdict_char(int code) {
    switch (code) {
        case kRunVerified: return '+';
        case kRunNotVerified: return '-';
        // The 'E' marks a check that was never carried out; kRunUnclear has no case of its own and
        // comes out as '?'.
        case kRunNotTried: return 'E';
        default: return '?';
    }
}

// A pattern is present only if each of its boxes lies strictly above the threshold: with threshold
// 5, the values 5.1 and 5.0 give 0. Indices outside the table also give 0 instead of an error.
int pattern_present(const ScoreTable& table, int spectrum, int pattern, int pattern_count, float threshold) {
    if (spectrum < 0 || spectrum >= static_cast<int>(table.size()) || pattern < 0 || pattern >= pattern_count)
        return 0;
    const auto& row = table[static_cast<std::size_t>(spectrum)];
    if (pattern >= static_cast<int>(row.size())) return 0;
    const PatternScore& s = row[static_cast<std::size_t>(pattern)];
    // Without this test a pattern with no boxes would pass the loop unchecked and count as
    // present.
    if (s.box_count < 1) return 0;
    for (int k = 0; k < s.box_count && k < static_cast<int>(s.values.size()); ++k)
        if (s.values[static_cast<std::size_t>(k)] <= static_cast<double>(threshold)) return 0;
    return 1;
}

// Removes the first column from the rows, the names and the descriptions together, so that index j
// keeps meaning the same pattern in all of them. The reference pattern must stand at index 0,
// which run_choose_patterns arranges.
void run_drop_reference_pattern(ScoreTable* table, std::vector<std::string>* names,
                                std::vector<std::string>* descriptions, int* pattern_count) {
    if (!table || !pattern_count || *pattern_count < 1) return;
    for (auto& row : *table)
        if (!row.empty()) row.erase(row.begin());
    if (names && !names->empty()) names->erase(names->begin());
    if (descriptions && !descriptions->empty()) descriptions->erase(descriptions->begin());
    --*pattern_count;
}

namespace {

// Indexes the table directly, so it needs at least spectrum_count rows with pattern_count entries
// each.
void run_decide_all(ScoreTable* table, int spectrum_count, int pattern_count, float threshold) {
    for (int i = 0; i < spectrum_count; ++i)
        for (int j = 0; j < pattern_count; ++j)
            (*table)[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)].decision =
                pattern_present(*table, i, j, pattern_count, threshold) ? '+' : '-';
}

double run_sum(const PatternScore& s) {
    double sum = 0.0;
    for (double v : s.values) sum += v;
    return sum;
}

// Mode 1: values as fractions of the reference pattern's sum, then as
// percentages of each pattern's reference spectrum.
void run_decide_by_reference(ScoreTable* table, const combichem_parameter& p, const std::vector<std::string>& paths,
                             std::vector<std::string>* descriptions, std::vector<std::string>* names,
                             int spectrum_count, int* pattern_count, std::vector<int>* weak) {
    // Returns before any decision is made and before the reference column is dropped, so names and
    // pattern_count stay as they were.
    if (names->empty() || !run_is_reference_name((*names)[0].c_str())) {
        msg_info("Error: No special REF_int pattern found");
        return;
    }
    for (int i = 0; i < spectrum_count; ++i) {
        auto& row = (*table)[static_cast<std::size_t>(i)];
        // Taken as a copy before the loop, because row[0] is itself divided by this sum.
        const double reference = run_sum(row[0]);
        // Nothing can be related to a reference sum of zero, so the whole row is set to 0 and the
        // division is skipped.
        if (reference <= 0.0) {
            for (PatternScore& s : row) std::fill(s.values.begin(), s.values.end(), 0.0);
            continue;
        }
        double largest = 0.0;
        for (PatternScore& s : row) {
            // The sum has to be read before the next line scales the values, otherwise the
            // reference would be divided out twice.
            const double ratio = std::fabs(run_sum(s)) / reference;
            for (double& v : s.values) v /= reference;
            largest = std::max(largest, ratio);
        }
        // A pattern more than 50 times as strong as the reference marks the spectrum as weak: a
        // reference sum of 10 and a pattern sum of 600 give 60. zanthe_spectrum_verdict then
        // answers unclear for this spectrum. The ratios are per pattern, not per box.
        if (largest > 50.0) {
            std::printf("WARNING: Ref pattern too weak in %s\n", paths[static_cast<std::size_t>(i)].c_str());
            (*weak)[static_cast<std::size_t>(i)] = 1;
        }
    }
    // Must come after the division, which needs the reference column, and before the loop below,
    // whose j indexes the remaining patterns and their descriptions alike.
    run_drop_reference_pattern(table, names, descriptions, pattern_count);
    // Descriptions hold short spectrum names, so the paths are shortened in the same way before
    // they are compared.
    std::vector<std::string> short_names;
    for (int i = 0; i < spectrum_count; ++i) short_names.push_back(run_short_name(paths[static_cast<std::size_t>(i)]));
    for (int j = 0; j < *pattern_count; ++j) {
        const std::string description =
            descriptions && j < static_cast<int>(descriptions->size()) ? (*descriptions)[static_cast<std::size_t>(j)]
                                                                       : std::string();
        const auto found = std::find(short_names.begin(), short_names.end(), description);
        // Without a matching spectrum in the library there are no factors, and the pattern's
        // values stay fractions of the reference sum.
        if (description.empty() || found == short_names.end()) continue;
        const std::size_t r = static_cast<std::size_t>(found - short_names.begin());
        // Factors from the reference spectrum before any box is changed.
        const std::vector<double> ref_values = (*table)[r][static_cast<std::size_t>(j)].values;
        for (std::size_t k = 0; k < ref_values.size(); ++k) {
            // Scales each box so that the reference spectrum shows 100: a reference value of 0.25
            // gives the factor 400, and 0.1 in another spectrum becomes 40. A reference box of 0
            // gives the factor 0, which clears that box in all spectra.
            const double factor = ref_values[k] != 0.0 ? 100.0 / ref_values[k] : 0.0;
            for (int i = 0; i < spectrum_count; ++i) {
                auto& values = (*table)[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)].values;
                if (k < values.size()) values[k] *= factor;
            }
        }
    }
    run_decide_all(table, spectrum_count, *pattern_count, p.verification_threshold);
}

}  // namespace

void zanthe_decide_patterns(ScoreTable* table, const combichem_parameter& parameters,
                            const std::vector<std::string>& paths, std::vector<std::string>* descriptions,
                            std::vector<std::string>* names, int spectrum_count, int* pattern_count,
                            std::vector<int>* weak) {
    // The descriptions are not tested here because they may be null: mode 1 then finds no
    // reference spectra and leaves the fractions unscaled.
    if (!table || !names || !pattern_count || !weak) return;
    // Limits the count to the rows and paths that exist, since the functions called below index
    // both without further tests.
    spectrum_count = std::min({spectrum_count, static_cast<int>(table->size()), static_cast<int>(paths.size())});
    // Sized and cleared in every mode, so later calls can read it even when only mode 1 sets
    // entries.
    weak->assign(static_cast<std::size_t>(std::max(spectrum_count, 0)), 0);
    // Negative integrals are cleared first, so that in mode 1 a negative box cannot cancel a
    // positive one in run_sum.
    for (auto& row : *table)
        for (PatternScore& s : row)
            for (double& v : s.values) v = std::max(v, 0.0);
    // Only modes 0 and 1 decide anything; for other modes the decisions stay as they came in. In
    // mode 1 the names, the descriptions and pattern_count can lose the reference pattern, so
    // callers must use the changed values afterwards.
    if (parameters.verification_mode == 0)
        run_decide_all(table, spectrum_count, *pattern_count, parameters.verification_threshold);
    else if (parameters.verification_mode == 1)
        run_decide_by_reference(table, parameters, paths, descriptions, names, spectrum_count, pattern_count, weak);
}

// Checks that each word of the code with a known pattern was decided '+'. Words without a pattern
// or column are passed over, so a code made only of such words answers 1.
int code_fragments_present(const std::vector<PatternScore>& row, const std::string& code,
                           const std::vector<std::string>& names) {
    for (const std::string& word : split_words(code)) {
        const int k = name_list_index(names, word);
        if (k >= 0 && k < static_cast<int>(row.size()) && row[static_cast<std::size_t>(k)].decision != '+') return 0;
    }
    return 1;
}

// Turns the decisions of one spectrum into a verdict and, on request, the text for the result
// table. The spectrum index must be valid for the table; missing entries in weak count as not
// weak.
int zanthe_spectrum_verdict(const ScoreTable& table, const std::string& code, const std::vector<std::string>& names,
                            int spectrum, int pattern_count, const std::vector<int>& weak, std::string* summary) {
    const auto& row = table[static_cast<std::size_t>(spectrum)];
    const int n = std::min(pattern_count, static_cast<int>(row.size()));
    int present = 0;
    for (int j = 0; j < n; ++j) present += row[static_cast<std::size_t>(j)].decision == '+' ? 1 : 0;
    const bool is_weak = spectrum < static_cast<int>(weak.size()) && weak[static_cast<std::size_t>(spectrum)];
    int verdict = kRunNotVerified;
    // This test comes before the code is looked at: a spectrum with no pattern present, or with a
    // weak reference, is unclear rather than refuted.
    if (present == 0 || is_weak) verdict = kRunUnclear;
    else if (!code.empty()) {
        // The copy is cut to n columns, so that names beyond pattern_count cannot influence the
        // check.
        const std::vector<PatternScore> shown(row.begin(), row.begin() + n);
        verdict = code_fragments_present(shown, code, names) ? kRunVerified : kRunNotVerified;
    }
    // For an empty code the text shows '-' whatever verdict is returned.
    if (summary) {
        *summary = code.empty() ? run_format("%3d   %c", present, '-')
                                : run_format("%3d   %c    %s", present, run_verdict_char(verdict), code.c_str());
    }
    return verdict;
}

std::vector<int> zanthe_spectrum_verdicts(const std::vector<std::string>& codes,
                                          const std::vector<std::string>& names, const ScoreTable& table,
                                          int spectrum_count, int pattern_count, const std::vector<int>& weak) {
    std::vector<int> verdicts;
    for (int i = 0; i < spectrum_count && i < static_cast<int>(table.size()); ++i) {
        // Spectra beyond the end of codes are judged with an empty code, so the result still has
        // one verdict per spectrum.
        const std::string code = i < static_cast<int>(codes.size()) ? codes[static_cast<std::size_t>(i)] : "";
        verdicts.push_back(zanthe_spectrum_verdict(table, code, names, i, pattern_count, weak, nullptr));
    }
    return verdicts;
}

// --- result tables ------------------------------------------------------------------------------

std::string zanthe_result_header(const combichem_parameter& p) {
    std::string out = run_format("noise-factor          : %f\n", static_cast<double>(p.noise_factor));
    out += run_format("left of noise area    : %-7.4f\n", static_cast<double>(p.noise_left));
    out += run_format("right of noise area   : %-7.4f\n", static_cast<double>(p.noise_right));
    out += run_format("bottom of noise area  : %7.4f\n", static_cast<double>(p.noise_bottom));
    out += run_format("top of noise area     : %7.4f\n", static_cast<double>(p.noise_top));
    out += "type of verification  : ";
    if (p.verification_mode == 0) out += "a) simple thresholding\n";
    else if (p.verification_mode == 1) out += "b) thresholding via reference\n";
    else if (p.verification_mode == 2) out += "c) thresholding via ratios\n";
    // Mode 2 prints no threshold, as zanthe_decide_patterns applies it only in modes 0 and 1.
    if (p.verification_mode == 0 || p.verification_mode == 1)
        out += run_format("threshold             : %3.3f\n", static_cast<double>(p.verification_threshold));
    return out;
}

namespace {

// An undecided pattern is written '?' (a NUL byte would end the line for
// every reader).
char run_decision_char(char decision) { return decision != 0 ? decision : '?'; }

}  // namespace

// Appends a table to out. Mode 0 writes one line per spectrum with a sign per pattern; other modes
// write a block per spectrum with a line of box values per pattern. Names and rows need at least
// pattern_count entries, so the table must be made after zanthe_decide_patterns has adjusted them.
void zanthe_result_table(const combichem_parameter& parameters, const std::vector<std::string>& paths,
                         const std::vector<std::string>* codes, const std::vector<std::string>& names,
                         const ScoreTable& table, int spectrum_count, int pattern_count, int mode,
                         std::string* out, const std::vector<int>& weak) {
    if (!out) return;
    std::size_t longest = 0;
    bool any_code = false;
    if (codes)
        for (const std::string& c : *codes) {
            longest = std::max(longest, c.size());
            any_code = any_code || !c.empty();
        }
    // The summary puts 11 characters before the code, so 13 leaves two blanks after the longest
    // one. The minimum of 23 leaves two after the 21 characters of the heading. A longest code of
    // 20 gives 33, one of 6 gives 23.
    const int width = any_code ? std::max(static_cast<int>(longest) + 13, 23) : 1;
    // Builds a format at run time; the percent sign goes in as a character, so a width of 33
    // yields %-33s.
    const std::string format_b = run_format("%c-%ds", '%', width);
    *out += "\n\n";
    *out += run_format("%-14s", "data");
    *out += run_format(format_b.c_str(), any_code ? "sum result structcode" : "\n");
    if (mode == 0) {
        for (int j = 0; j < pattern_count; ++j) *out += run_format("%-8s", names[static_cast<std::size_t>(j)].c_str());
    }
    *out += "\n";
    // Modes 1 and 2 print whole numbers, other modes two decimals. Both columns are 8 characters
    // wide for values that fit.
    const char* value_format = parameters.verification_mode == 1 || parameters.verification_mode == 2 ? "%-7.0f "
                                                                                                      : "%-7.2f ";
    spectrum_count = std::min({spectrum_count, static_cast<int>(table.size()), static_cast<int>(paths.size())});
    for (int i = 0; i < spectrum_count; ++i) {
        const auto& row = table[static_cast<std::size_t>(i)];
        const std::string code = codes && i < static_cast<int>(codes->size()) ? (*codes)[static_cast<std::size_t>(i)]
                                                                              : std::string();
        std::string summary;
        zanthe_spectrum_verdict(table, code, names, i, pattern_count, weak, &summary);
        // Without any codes the detailed table shows just the spectrum name; the compact one keeps
        // the number of patterns present.
        if (!any_code && mode == 2) summary.clear();
        *out += run_format("%-14s", run_short_name(paths[static_cast<std::size_t>(i)]).c_str());
        *out += run_format(format_b.c_str(), summary.c_str());
        if (mode == 0) {
            for (int j = 0; j < pattern_count; ++j)
                *out += run_format("%-8c", run_decision_char(row[static_cast<std::size_t>(j)].decision));
            *out += "\n";
            continue;
        }
        *out += "\n";
        for (int j = 0; j < pattern_count; ++j) {
            const PatternScore& s = row[static_cast<std::size_t>(j)];
            *out += run_format("%-8s", names[static_cast<std::size_t>(j)].c_str());
            *out += run_format("%-8c", run_decision_char(s.decision));
            // Exact zeros, including the negative values cleared earlier, appear as dots that fill
            // the same 8 characters as a number.
            for (double v : s.values) *out += v == 0.0 ? std::string("......  ") : run_format(value_format, v);
            *out += "\n";
        }
    }
}

// --- integrating one spectrum -------------------------------------------------------------------

int run_integrate_spectrum(const char* path, const combichem_parameter& parameters,
                           const std::vector<const Pattern*>& patterns, std::vector<PatternScore>* row) {
    SpectrumHeader header{};
    // Returns 0 when the header cannot be read, and below when the data file cannot be opened; the
    // row is untouched in both cases.
    if (!path || !row || fb_read(&header, path) != 0) return 0;
    // The cache first: it may re-order the tiles of the data file, which the
    // data file opened afterwards then shows.
    SpectrumCache cache;
    MatchCacheBuffer buffer;
    match_cache_spectra(&header, &cache, &buffer, 0);
    const int fd = io_open_2d_data(&header);
    if (fd < 0) {
        // The cache buffer is already filled at this point, so this exit has to release it as
        // well.
        match_cache_free(&buffer, 0);
        return 0;
    }
    double scale = 1.0, noise = 0.0;
    // Scale and noise are determined once per spectrum and shared by all its patterns, so their
    // integrals stay comparable.
    spectrum_scale_and_noise(&header, fd, &parameters, &scale, &noise);
    for (std::size_t j = 0; j < patterns.size() && j < row->size(); ++j) {
        PatternScore& s = (*row)[j];
        // The values must already have one entry per box, as combichem_verify prepares them; null
        // patterns and those without boxes are skipped.
        if (patterns[j] && !s.values.empty())
            pattern_box_integrals(&header, fd, patterns[j], &parameters, scale, noise, s.values, &cache.slots);
    }
    ::close(fd);
    // Released only now, because the integrals above still work with the cache slots.
    match_cache_free(&buffer, 0);
    return 1;
}

// Scales a spectrum so that its largest box becomes 100: 20 and 50 turn into 40 and 100. If no
// value is positive the factor is 0 and all values become 0, which avoids a division by zero.
void run_normalise_row(std::vector<PatternScore>* row) {
    double largest = 0.0;
    for (const PatternScore& s : *row)
        for (double v : s.values) largest = std::max(largest, v);
    const double factor = largest > 0.0 ? 100.0 / largest : 0.0;
    for (PatternScore& s : *row)
        for (double& v : s.values) v *= factor;
}

// --- the run ------------------------------------------------------------------------------------

void combichem_set_compound_search(RunCompoundSearch search) { g_compound_search = search; }

namespace {


// Parallel lists describing the chosen patterns. The pattern pointers belong to the caller's list.
// In mode 1 the names and descriptions lose their first entry during the decision while patterns
// keeps it, so the indices no longer agree afterwards.
struct RunChoice {
    std::vector<Pattern*> patterns;  // reference pattern first
    std::vector<std::string> names, descriptions;
};

// Steps before any file is written: the choice, its names and the
// reference pattern. -1 to stop.
int run_choose_patterns(Pattern* const* list, int count, ZantheRunResult* result, RunChoice* c) {
    const int max = std::min(count, kRunMaxPatterns);
    std::vector<Pattern*> chosen(static_cast<std::size_t>(std::max(max, 0)) + 1, nullptr);
    const int n = max > 0 ? select_patterns(list, max, chosen.data(), max) : 0;
    // Covers an empty list as well as a selection that returned nothing.
    if (n < 1) return -1;
    // Stored before the reordering, so the result keeps the order of the selection, which the plot
    // uses.
    result->selected.assign(chosen.begin(), chosen.begin() + n);
    c->patterns = result->selected;
    const auto ref = std::find_if(c->patterns.begin(), c->patterns.end(),
                                  [](const Pattern* p) { return run_is_reference_name(p->name); });
    // Moves the first reference pattern to the front and keeps the order of the rest: A, B, REF, C
    // becomes REF, A, B, C. The later steps look for it at index 0.
    if (ref != c->patterns.end()) std::rotate(c->patterns.begin(), ref, ref + 1);
    for (const Pattern* p : c->patterns) {
        if (p->name[0] == '\0') {
            msg_info("Error, pattern without name found");
            return -1;
        }
        // Required in every mode, although only mode 1 uses the description to find the reference
        // spectrum.
        if (p->description[0] == '\0') {
            msg_info("Error, pattern without description file found");
            return -1;
        }
        c->names.emplace_back(p->name);
        c->descriptions.emplace_back(p->description);
    }
    // This is a warning and does not stop the run. It also appears when a single pattern is
    // chosen, as the condition then holds trivially.
    if (std::all_of(c->descriptions.begin(), c->descriptions.end(),
                    [&](const std::string& d) { return d == c->descriptions[0]; }))
        msg_info("Warning: all patterns have the same reference file ???");
    return 0;
}

// Parameters, result path and the copy of the input file. -1 to stop.
int run_prepare_result_path(combichem_parameter* p) {
    if (combichem_edit_parameters(0) != 1) {
        msg_info("verification not started");
        return -1;
    }
    // Loaded after the dialog, so that the run works with the parameters as stored by then.
    combichem_parameter_load(p);
    if (p->result_path[0] == '\0') {
        msg_info("result path not valid");
        return -1;
    }
    // Repeats until the folder has no Zanthe_Result.all, the user agrees to overwrite, or the user
    // gives up. Only this one file is taken as the sign of an earlier run.
    while (!p->overwrite && run_file_exists(std::string(p->result_path) + "/Zanthe_Result.all") &&
           !ask_yes_no("overwrite existing result files")) {
        char path[kCombichemTextSize];
        // The dialog edits a copy, so giving up leaves the stored result path unchanged.
        str_copy_n(path, p->result_path, sizeof path);
        if (ask_file_remembered("new result path", "result path", path, sizeof path, nullptr) != 1 || !path[0])
            return -1;
        str_copy_n(p->result_path, path, sizeof p->result_path);
        combichem_parameter_save(p);
    }
    // The folder has to exist before the input file is copied into it.
    if (io_make_dirs(p->result_path, 0775) != 0) {
        run_message("Error: can not create %s", p->result_path);
        return -1;
    }
    if (io_copy_file(p->input_file, (std::string(p->result_path) + "/Zanthe.input").c_str()) < 0) {
        run_message("can not copy Zanthe input file into %s", p->result_path);
        return -1;
    }
    return 0;
}

// Integrates every spectrum; -1 when the user stops at a spectrum that
// cannot be opened.
int run_integrate_all(const combichem_parameter& p, const CombiInput& in, const RunChoice& c, ScoreTable* table) {
    // Same order as the columns of the table, reference first; run_integrate_spectrum pairs the
    // two by index.
    const std::vector<const Pattern*> patterns(c.patterns.begin(), c.patterns.end());
    const int n = in.path_count;
    show_progress("Integrating ...", 0, n);
    for (int i = 0; i < n; ++i) {
        if (i > 0) show_progress("Integrating ...", i, n);
        auto& row = (*table)[static_cast<std::size_t>(i)];
        if (!run_integrate_spectrum(in.paths[static_cast<std::size_t>(i)].c_str(), p, patterns, &row)) {
            // If the user continues, the row keeps the zeros from its preparation and the spectrum
            // stays in the tables, so the indices of paths, codes and rows still agree.
            if (!ask_yes_no("Continue, anyway ?")) {
                show_progress("", n, n);
                return -1;
            }
            continue;
        }
        // Only simple thresholding works with percentages of the spectrum's largest box. Mode 1
        // needs the integrals unscaled, as it relates them to the reference itself.
        if (p.verification_mode == 0) run_normalise_row(&row);
    }
    show_progress("", n, n);
    return 0;
}

// A failure is shown to the user but not returned, so the run goes on with its other files. The
// failure text needs one %s for the path.
void run_write_file(const std::string& path, const std::string& text, const char* failure) {
    if (replace_file_atomically(path, text) != 0) run_message(failure, path);
}

// The LC-MS check of the run's compounds.
void run_lcms_check(const combichem_parameter& p, ZantheRunResult* r) {
    // Stays 0 on each early return below; the MS verdicts then keep the kRunNotTried that
    // combichem_verify assigned.
    r->ms_done = 0;
    const std::string example = std::string(install_dir()) + "examples/Zanthe.txt";
    int use_standard = 1, noise_mode = 1;
    double accuracy = 15.0, noise_level = 200.0;
    char adducts[kSettingsTextSize] = "";
    if (settings_load("combi_ms_verify", "%d %F %s %d %F", &use_standard, &accuracy, adducts, &noise_mode,
                      &noise_level) != 0) {
        // A failed load may have filled some of the variables, so all of them are set again.
        use_standard = 1;
        accuracy = 15.0;
        ms_adducts_path(adducts, sizeof adducts);
        noise_mode = 1;
        noise_level = 200.0;
    }
    const int n = r->spectrum_count;
    if (n < 1) return;
    std::vector<char*> spectra(kRunMaxSpectra + 1), lcms(kRunMaxSpectra + 1), molecules(kRunMaxSpectra + 1);
    std::vector<int> records(kRunMaxSpectra + 1, 0);
    std::vector<char> sb(kRunMaxSpectra * kPanelPathSize), lb(kRunMaxSpectra * kPanelPathSize),
        mb(kRunMaxSpectra * kPanelPathSize);
    // Goes in as the number of spectra in the run and is read back as the count for the check.
    int count = n;
    if (read_panel_input_file(r->input_file.c_str(), spectra.data(), lcms.data(), molecules.data(), records.data(),
                              &count, sb.data(), lb.data(), mb.data(), nullptr, nullptr, example.c_str()) <= 0 ||
        count < 1)
        return;
    // The vectors in the result have n entries, so a larger count from the file must not be used
    // as an index.
    count = std::min(count, n);
    for (int i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // Null pointers become empty strings, which the loop further down recognises as nothing to
        // search. The copies also outlive the local buffers.
        r->ms_files[k] = lcms[k] ? lcms[k] : "";
        r->molecule_files[k] = molecules[k] ? molecules[k] : "";
        r->molecule_records[k] = records[k];
    }
    if (!edit_molecule_ms_search(&accuracy, &noise_mode, &noise_level, &use_standard, std::span<char>(adducts))) return;
    // The standard table replaces whatever path the dialog returned, and this path is the one
    // saved with the settings.
    if (use_standard) ms_adducts_path(adducts, sizeof adducts);
    settings_save("combi_ms_verify", "%d %F %s %d %F", use_standard, accuracy, adducts, noise_mode, noise_level);
    // A table that cannot be read leaves no adducts: every search then fails.
    std::vector<MsAdduct> table;
    int adduct_count = 0;
    if (ms_read_adducts(adducts, &table, &adduct_count, 1, 1, 0) != 0) adduct_count = 0;
    // Keeps the count passed to the search within the entries the table really has.
    adduct_count = std::min(adduct_count, static_cast<int>(table.size()));
    // Hides which search is in use. A replacement gets the same files and limits but no adduct
    // table, so it has to provide adducts itself if it needs them.
    const auto search = [&](const char* run, const char* mol, int record) {
        if (g_compound_search) return g_compound_search(run, mol, record, accuracy, noise_mode, noise_level);
        return ms_compound_search_in_file(run, mol, record, accuracy, 0, 0.0, 0.0, noise_mode, noise_level,
                                          table.data(), adduct_count);
    };
    show_progress("Verifing MS spectra", 0, count);
    for (int i = 0; i < count; ++i) {
        if (i > 0) show_progress("Verifing MS spectra", i, count);
        const auto k = static_cast<std::size_t>(i);
        // Set before the files are tested, so an entry with a missing run or molecule file keeps
        // 'E' in the result.
        r->ms_verdicts[k] = kRunNotTried;
        const std::string& run = r->ms_files[k];
        const std::string& mol = r->molecule_files[k];
        if (run.empty() || mol.empty() || !run_file_exists(run) || !run_file_exists(mol)) continue;
        const int found = search(run.c_str(), mol.c_str(), r->molecule_records[k]);
        // A search answers 1 for found and 0 for not found; any other value, such as an error
        // code, counts as unclear.
        r->ms_verdicts[k] = found == 1 ? kRunVerified : found == 0 ? kRunNotVerified : kRunUnclear;
    }
    show_progress("", count, count);
    r->ms_done = 1;
    std::string text = "EXTERN_RESULTS\n";
    // Runs over all n spectra, not just count, so the file has one line per spectrum; those
    // without a check show 'E'.
    for (int i = 0; i < n; ++i)
        text += run_format("%c %s\n", run_verdict_char(r->ms_verdicts[static_cast<std::size_t>(i)]),
                           r->ms_files[static_cast<std::size_t>(i)].c_str());
    text += "END\n";
    replace_file_atomically(std::string(p.result_path) + "/Zanthe_Result.ms", text);
}

}  // namespace

// Runs the whole verification: choice, parameters, integration, decision, tables, plot and LC-MS
// check. Returns -1 when the user or an unusable input stops it before the decision, and 0
// afterwards, even if a result file could not be written. After -1 the result may already hold the
// selected patterns.
int combichem_verify(Pattern* const* list, int count, ZantheRunResult* result) {
    if (!result) return -1;
    *result = ZantheRunResult{};
    RunChoice choice;
    if (!list || run_choose_patterns(list, count, result, &choice) != 0) return -1;
    combichem_parameter p{};
    if (run_prepare_result_path(&p) != 0) return -1;
    const bool has_reference = run_is_reference_name(choice.patterns[0]->name);
    // Tested here so that mode 1 stops before the input is read and the spectra are integrated.
    if (p.verification_mode == 1 && !has_reference) {
        msg_info("Error: No special Ref_int pattern found");
        return -1;
    }
    CombiInput in;
    in.want_codes = in.want_paths = in.want_structure_codes = true;
    in.path_capacity = kRunMaxSpectra;
    combi_input_read(p.input_file, &in);
    // Not constant: zanthe_decide_patterns lowers it by one when it drops the reference pattern.
    int pattern_count = static_cast<int>(choice.patterns.size());
    // Every row gets a column per pattern and a zero per box in advance, because the integration
    // only fills existing values.
    ScoreTable table(static_cast<std::size_t>(std::max(in.path_count, 0)));
    for (auto& row : table) {
        row.resize(static_cast<std::size_t>(pattern_count));
        for (int j = 0; j < pattern_count; ++j) {
            const int boxes = std::max(choice.patterns[static_cast<std::size_t>(j)]->count, 0);
            row[static_cast<std::size_t>(j)].box_count = boxes;
            row[static_cast<std::size_t>(j)].values.assign(static_cast<std::size_t>(boxes), 0.0);
        }
    }
    std::vector<const char*> paths;
    for (int i = 0; i < in.path_count; ++i) paths.push_back(in.paths[static_cast<std::size_t>(i)].c_str());
    // The common dimension is requested only if there are paths; an empty input gets its own
    // message below.
    const int dimension = in.path_count > 0 ? datasets_common_dim(paths.data(), in.path_count) : 0;
    if (in.path_count > 0 && dimension < 1) {
        msg_info("verification not started, error in Zanthe input file");
        return -1;
    }
    if (in.path_count < 1) {
        msg_info("verification not started, no spectra");
        return -1;
    }
    int recognised = 0;
    // Counts the chosen patterns whose name is one of the input file's fragments; a reference
    // pattern that is not a fragment adds nothing. With 5 fragments and 4 matches the user is
    // asked whether to continue.
    for (const std::string& name : choice.names)
        recognised += std::find(in.codes.begin(), in.codes.begin() + in.fragment_count, name) !=
                              in.codes.begin() + in.fragment_count
                          ? 1
                          : 0;
    if (recognised < in.fragment_count &&
        !ask_yes_no(run_format("Only %d patterns (of %d) recognized. Continue?", recognised, in.fragment_count).c_str()))
        return -1;
    if (run_integrate_all(p, in, choice, &table) != 0) return -1;

    const std::string dir = p.result_path;
    std::string patterns_text;
    // Written before the decision, while pattern_count still matches choice.patterns including the
    // reference. Success is 1 here, unlike the 0 of the file functions.
    if (pattern_write_all_text(choice.patterns.data(), pattern_count, &patterns_text) != 1)
        run_message("can not write the patterns to file %s", dir + "/Patterns.used");
    else
        run_write_file(dir + "/Patterns.used", patterns_text, "can not create the pattern file %s");

    // The lists are cut to path_count, so that spectra, codes and table rows share one index from
    // here on.
    const std::vector<std::string> spectra(in.paths.begin(), in.paths.begin() + in.path_count);
    const std::vector<std::string> codes(in.structure_codes.begin(), in.structure_codes.begin() + in.path_count);
    std::vector<int> weak;
    // Has to come before the tables, since in mode 1 it removes the reference from the table, the
    // names and the count together.
    zanthe_decide_patterns(&table, p, spectra, &choice.descriptions, &choice.names, in.path_count, &pattern_count,
                           &weak);
    std::string all = zanthe_result_header(p), summary;
    zanthe_result_table(p, spectra, &codes, choice.names, table, in.path_count, pattern_count, 2, &all, weak);
    // The compact table forms the short file alone and is also appended to the detailed one, so
    // the .all file holds both.
    zanthe_result_table(p, spectra, &codes, choice.names, table, in.path_count, pattern_count, 0, &summary, weak);
    all += summary;
    const std::string all_file = dir + "/Zanthe_Result.all", short_file = dir + "/Zanthe_Result.short";
    if (replace_file_atomically(all_file, all) == 0) show_text_window(all_file.c_str(), 0, -1);
    else run_message("Can't append to %s", all_file);
    run_write_file(short_file, summary, "Can't append to %s");
    const std::vector<int> verdicts = zanthe_spectrum_verdicts(codes, choice.names, table, in.path_count,
                                                               pattern_count, weak);
    // Gets the patterns in the order of the selection, with the reference included even when the
    // decision has dropped it.
    if (p.plot_option != 0) combichem_plot_patterns(&p, spectra, codes, result->selected, &verdicts);

    const auto n = static_cast<std::size_t>(in.path_count);
    result->spectra = spectra;
    result->verdicts = verdicts;
    result->structure_codes = codes;
    // The per-spectrum lists all get n entries at once, because run_lcms_check writes into them by
    // index without resizing.
    result->spare_texts.assign(n, "");
    result->ms_files.assign(n, "");
    result->molecule_files.assign(n, "");
    result->molecule_records.assign(n, 0);
    result->ms_verdicts.assign(n, kRunNotTried);
    result->spectrum_count = in.path_count;
    // Judged from the path of the first spectrum alone, separately from the common dimension
    // passed to zanthe_parameter_write.
    result->dimension = spectra[0].find("2rr") != std::string::npos ? 2 : 1;
    result->input_file = p.input_file;
    result->result_file = short_file;
    zanthe_parameter_write(dimension);
    // Comes last because it reads the input file name, the spectrum count and the lists from the
    // result. Its outcome shows only in ms_done and ms_verdicts, not in the return value.
    run_lcms_check(p, result);
    return 0;
}
