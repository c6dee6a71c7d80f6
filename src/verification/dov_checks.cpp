// Quality checks of the fragment patterns of a library: the relative box
// integrals of each pattern in the spectra of its fragment, and the
// comparison of each pattern with the chemistry description of its
// fragment, with the reports and the pattern check status.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_3.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pattern.h"
#include "platform/file_replace.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "verification/combichem.h"
#include "verification/dov_common.h"
#include "verification/dov_io.h"
#include "vuvod/vuvod_msg.h"
#include "verification/dov_util.h"
#include "vuvod/match_cache.h"

namespace {

// Three spellings are accepted and no others, so a code such as "cOre" is treated as an ordinary
// fragment and looked up in the pool.
bool chk_is_core(const std::string& code) { return code == "core" || code == "Core" || code == "CORE"; }

bool chk_exists(const char* path) {
    struct stat st {};
    return path && path[0] && ::stat(path, &st) == 0;
}


// The number of boxes the checks look at, with a message once per pattern
// above the limit.
int chk_box_count(const Pattern* p) {
    // The count and the item vector are kept apart, so the smaller one limits the loops that index
    // items; a negative count becomes 0.
    const int n = std::min<int>(std::max(p->count, 0), static_cast<int>(p->items.size()));
    if (n <= kCheckMaxBoxes) return n;
    msg_info(vuvod_format("pattern %s: more than %d boxes, only the first %d are checked", p->name, kCheckMaxBoxes,
                        kCheckMaxBoxes)
                 .c_str());
    return kCheckMaxBoxes;
}

// The open data of one spectrum with its tile cache; closed on leaving.
struct CheckSpectrum {
    SpectrumHeader header{};
    SpectrumCache cache;
    MatchCacheBuffer buffer;
    int fd = -1;
    // Kept apart from fd because the cache may have been set up although the data file then failed
    // to open; the destructor must free the buffer in that case too.
    bool cached = false;
    // Failure is not thrown: a null path or an unreadable header leaves fd at -1 and cached false,
    // so callers must ask open() before integrate().
    explicit CheckSpectrum(const char* path) {
        if (!path || fb_read(&header, path) != 0) return;
        // The cache first: it may re-order the tiles the data file then shows.
        match_cache_spectra(&header, &cache, &buffer, 0);
        cached = true;
        fd = io_open_2d_data(&header);
    }
    // The object owns a file descriptor and the cache buffer; a copy would close and free both a
    // second time.
    CheckSpectrum(const CheckSpectrum&) = delete;
    CheckSpectrum& operator=(const CheckSpectrum&) = delete;
    ~CheckSpectrum() {
        if (fd >= 0) ::close(fd);
        if (cached) match_cache_free(&buffer, 0);
    }
    bool open() const { return fd >= 0; }
    // The box integrals with scale 1 and no noise threshold; false when the
    // data cannot be read.
    bool integrate(const Pattern* p, const combichem_parameter& parameters, std::vector<double>* out) {
        return pattern_box_integrals(&header, fd, p, &parameters, 1.0, 0.0, *out, &cache.slots) == 1;
    }
};

// Settles the report's name (missing folders made) and starts its
// replacement, so that a report that cannot be made stops a check before it
// changes anything; false then.
bool chk_open_report(char* name, FileReplacement* out) {
    // The settled name is written back into the caller's buffer, so later messages, the file
    // history and the display use the name really opened.
    if (io_ask_file_name("check report", name, 0, nullptr) != 1) return false;
    if (out->open(name) == 0) return true;
    msg_info((std::string(name) + " could not be opened for w access").c_str());
    return false;
}

// Puts the report in place with text; false with the old report as it was.
bool chk_commit_report(FileReplacement* out, const std::string& text) {
    out->write(text.data(), text.size());
    return out->commit() == 0;
}

}  // namespace

// --- relative box integrals -----------------------------------------------------------------------

Pattern* dov_pool_pattern_by_name(const char* name, Pattern* const* list, int count) {
    if (!name || !list) return nullptr;
    return pattern_list_find(list, count, name);
}

// A box votes 1 when its integral, relative to the largest, reaches the factor. A factor above 1
// is read as its inverse: with integrals 8, 1, 3 and factor 4 the limit is 0.25, the ratios are 1,
// 0.125 and 0.375, and the votes are 1, 0, 1. The result is -1, with all votes 0, when there is
// nothing to compare or no positive integral.
int box_votes_from_integrals(std::span<const double> integrals, double factor, std::span<int> votes) {
    std::fill(votes.begin(), votes.end(), 0);
    const std::size_t n = std::min(integrals.size(), votes.size());
    if (n < 1) return -1;
    // Inverting lets users give the ratio either way round; exactly 1 stays 1, and then a box must
    // equal the largest integral to get a vote.
    if (factor > 1.0) factor = 1.0 / factor;
    double largest = integrals[0];
    for (std::size_t k = 1; k < n; ++k)
        if (integrals[k] > largest) largest = integrals[k];
    // Written as a negated comparison so that a NaN in the first place, which no later value can
    // replace, also ends here instead of reaching the division.
    if (!(largest > 0.0)) return -1;
    // The second test matters when the factor is 0 or below: a zero integral is then not under the
    // limit, yet it must still get no vote.
    for (std::size_t k = 0; k < n; ++k) votes[k] = integrals[k] / largest < factor ? 0 : (integrals[k] != 0.0 ? 1 : 0);
    return 0;
}

// One spectrum's votes for the pattern, one per checked box. The votes are sized and zeroed before
// the spectrum is opened, so after a -1 that comes from the spectrum the caller finds zeros, not
// old values.
int pattern_box_votes(const Pattern* pattern, const char* path, const combichem_parameter& parameters, double factor,
                      std::vector<int>* votes) {
    if (!pattern || !votes) return -1;
    const int n = chk_box_count(pattern);
    votes->assign(static_cast<std::size_t>(n), 0);
    CheckSpectrum s(path);
    if (!s.open()) return -1;
    std::vector<double> integrals(static_cast<std::size_t>(n), 0.0);
    if (!s.integrate(pattern, parameters, &integrals) || n < 1) return -1;
    return box_votes_from_integrals(integrals, factor, *votes);
}

// Lets the spectra whose structure code contains the pattern's name vote on each box, then renames
// the boxes without enough votes to "-". Returns how many were renamed, 0 if every checked box
// passed, or -1 if the pattern is empty or no spectrum gave votes, in which case no name is
// changed. Passing boxes keep their names, so a "-" from an earlier run is not cleared here.
int pattern_relative_integral_check(Pattern* pattern, const std::vector<std::string>& paths, int count,
                                    const std::vector<std::string>& codes, const combichem_parameter& parameters,
                                    double factor) {
    if (!pattern || pattern->count < 1) return -1;
    std::vector<int> sums;
    int rows = 0;
    // The three lengths are reduced to the shortest because paths and codes are parallel lists
    // read by the same index.
    const int n = std::min({count, static_cast<int>(paths.size()), static_cast<int>(codes.size())});
    for (int i = 0; i < n; ++i) {
        if (!code_has_word(codes[static_cast<std::size_t>(i)], pattern->name)) continue;
        std::vector<int> votes;
        // A spectrum that cannot be read or has no positive integral is left out of the vote
        // altogether; it does not add to rows and so does not raise the number of votes needed.
        if (pattern_box_votes(pattern, paths[static_cast<std::size_t>(i)].c_str(), parameters, factor, &votes) != 0)
            continue;
        if (sums.empty()) sums.assign(votes.size(), 0);
        for (std::size_t k = 0; k < votes.size() && k < sums.size(); ++k) sums[k] += votes[k];
        ++rows;
    }
    if (rows == 0) return -1;
    // Half of the rows, rounded up: 4 spectra need 2 votes and 5 need 3, so a tie among an even
    // number passes the box.
    const int needed = rows % 2 == 0 ? rows / 2 : (rows + 1) / 2;
    int failed = 0;
    for (std::size_t k = 0; k < sums.size(); ++k) {
        if (sums[k] >= needed) continue;
        str_copy_n(pattern->items[k].name, "-", sizeof pattern->items[k].name);
        ++failed;
    }
    return failed;
}

// Runs the integral vote for each fragment of the input file and records the outcome in the status
// list and a report. Everything that can be cancelled or refused by the user comes before the
// loop, because the loop renames boxes in the pool patterns themselves.
void dov_check_relative_box_integrals(DovState* state) {
    if (!state) return;
    if (pattern_pool_count() < 1) {
        msg_info("no patterns defined");
        return;
    }
    double factor = settings_load_double("rel_box_int_fac", 1.0);
    char report[kFileNameSize] = "relative_box_integrals.txt";
    // The fallback is copied again after a failed load, so the dialog does not depend on what the
    // load left in the buffer.
    if (settings_load("rel_box_integral", "%s", std::span<char>(report)) != 0)
        str_copy_n(report, "relative_box_integrals.txt", sizeof report);
    combichem_parameter p;
    combichem_parameter_load(&p);
    int overwrite = p.overwrite;
    if (edit_fragment_integral_check(std::span<char>(p.input_file), std::span<char>(report),
                                     &overwrite, &factor) != 1)
        return;
    p.overwrite = overwrite;
    CombiInput in;
    // The codes name the fragments' patterns, while the paths and structure codes, parallel to
    // each other, tell which spectra belong to which pattern.
    in.want_codes = in.want_paths = in.want_structure_codes = true;
    in.path_capacity = kRunMaxSpectra;
    combi_input_read(p.input_file, &in);
    // Tested before the settings are saved, so an input file that yields no spectra does not
    // become the stored choice.
    if (in.path_count < 1) {
        file_error("error reading Zanthe input file", p.input_file);
        return;
    }
    combichem_parameter_save(&p);
    settings_save("rel_box_integral", "%s", static_cast<const char*>(report));
    settings_save_double("rel_box_int_fac", factor);
    dov_sync_pattern_status(state);
    // The question comes up just when the file exists and overwriting is not set. Declining leads
    // to a second name, and leaving that one out ends the check with the patterns unchanged; the
    // name saved above under rel_box_integral stays the one from the dialog.
    if (chk_exists(report) && !p.overwrite && !ask_yes_no("overwrite existing result files")) {
        if (ask_file_remembered("new output file name", "rel_box_integral_new", report, kSettingsTextSize, nullptr) !=
                1 ||
            !report[0])
            return;
    }
    FileReplacement out;
    if (!chk_open_report(report, &out)) {
        file_error("unable to open file for writing", report);
        return;
    }
    std::string text = "relative box integrals\n\npattern            status\n-------------------------\n";
    Pattern** pool = pattern_pool_list();
    const int pool_count = pattern_pool_count();
    const int fragments = in.fragment_count;
    for (int i = 0; i < fragments; ++i) {
        const std::string& code = in.codes[static_cast<std::size_t>(i)];
        morvena_info("calculating relative box integrals");
        show_progress("Calculating ...", i, fragments);
        // Core fragments are passed over without a line in the report, unlike codes that have no
        // pattern, which are listed as not found.
        if (chk_is_core(code)) continue;
        Pattern* pattern = dov_pool_pattern_by_name(code.c_str(), pool, pool_count);
        if (!pattern) {
            text += vuvod_format("%-18s not found\n", code.c_str());
            continue;
        }
        if (pattern->count < 1) {
            text += vuvod_format("%-18s pattern is empty\n", pattern->name);
            continue;
        }
        // A pattern can be in the pool and still have no status entry; without this index there is
        // nowhere to record the result, so the fragment is reported as not found and its boxes are
        // not checked.
        const int k = dov_pattern_status_index(state, code.c_str());
        if (k < 0) {
            text += vuvod_format("%-18s not found\n", code.c_str());
            continue;
        }
        PatternCheckStatus& status = state->checks[static_cast<std::size_t>(k)];
        status.integral_result = 0;
        status.checks |= kCheckIntegrals;
        const int failed = pattern_relative_integral_check(pattern, in.paths, in.path_count, in.structure_codes, p,
                                                           factor);
        // Both outcomes other than 0 are a failure: boxes that lost the vote, and -1 when no
        // spectrum of the fragment could be used. The report does not tell them apart.
        status.integral_result = failed == 0 ? 1 : -1;
        text += vuvod_format(failed == 0 ? "%-18s OK\n" : "%-18s not OK\n", code.c_str());
    }
    show_progress("", fragments, fragments);
    if (!chk_commit_report(&out, text)) {
        file_error("unable to open file for writing", report);
        return;
    }
    file_history_add(report, "ZANTHE relative box integral check result");
    dov_pattern_status_texts(state);
    display_text_file(report, -1);
}

// --- chemistry check --------------------------------------------------------------------------------

int chemistry_settings_load(std::span<char> description_file, std::span<char> report_file, double* value) {
    if (!description_file.empty() && settings_load("cc_chemistry_list", "%s", description_file) != 0)
        str_copy_n(description_file.data(), "chemistry_def.txt", description_file.size());
    if (!report_file.empty() && settings_load("cc_chemistry_out", "%s", report_file) != 0)
        str_copy_n(report_file.data(), "chemistry_result.txt", report_file.size());
    if (value) *value = settings_load_double("cc_chemistry_int", 20.0);
    return 0;
}

void chemistry_settings_save(const char* description_file, const char* report_file, double value) {
    settings_save_double("cc_chemistry_int", value);
    settings_save("cc_chemistry_list", "%s", description_file ? description_file : "");
    settings_save("cc_chemistry_out", "%s", report_file ? report_file : "");
}

// Tests overlap, not containment, and touching edges count. On both axes the area's left and
// bottom are the high ends and its right and top the low ends: for left 4.0 and right 3.0, an item
// from 2.9 to 3.1 is inside and one from 4.1 to 4.3 is not. The w1 axis counts in two dimensions
// alone.
int chemistry_item_in_area(const Pattern* pattern, int item, const ChemistryArea& area, int dimension) {
    if (!pattern || item < 0 || item >= static_cast<int>(pattern->items.size())) return 0;
    const PatternItem& it = pattern->items[static_cast<std::size_t>(item)];
    if (!(it.w2_high >= area.right && it.w2_low <= area.left)) return 0;
    if (dimension == 2 && !(it.w1_high >= area.top && it.w1_low <= area.bottom)) return 0;
    return 1;
}

// Adds to the counters without clearing them, so calls for several areas accumulate and an item in
// two overlapping areas ends at 2. The counters are enlarged with zeros when shorter than the item
// list; the return value is for this area alone.
int chemistry_count_items_in_area(const Pattern* pattern, const ChemistryArea& area, std::vector<int>* counters,
                                  int dimension) {
    if (!pattern || !counters) return 0;
    const int n = std::min<int>(pattern->count, static_cast<int>(pattern->items.size()));
    if (static_cast<int>(counters->size()) < n) counters->resize(static_cast<std::size_t>(n), 0);
    int inside = 0;
    for (int k = 0; k < n; ++k)
        if (chemistry_item_in_area(pattern, k, area, dimension)) {
            ++(*counters)[static_cast<std::size_t>(k)];
            ++inside;
        }
    return inside;
}

// Names "-" each item whose counter is 0 or absent; other names are left as they are, so the order
// relative to the naming steps around it matters.
void chemistry_mark_unmatched(Pattern* pattern, const std::vector<int>& counters) {
    if (!pattern) return;
    const int n = std::min<int>(pattern->count, static_cast<int>(pattern->items.size()));
    for (int k = 0; k < n; ++k)
        if (static_cast<std::size_t>(k) >= counters.size() || counters[static_cast<std::size_t>(k)] == 0)
            str_copy_n(pattern->items[static_cast<std::size_t>(k)].name, "-", sizeof pattern->items[0].name);
}

// Collects one row of box integrals for each spectrum that belongs to the pattern and can be
// opened, and returns how many were opened. The rows may be null when just the number is wanted.
int chemistry_integrate_spectra(const Pattern* pattern, const std::vector<std::string>& paths, int count,
                                const std::vector<std::string>& codes, std::vector<std::vector<double>>* rows,
                                const combichem_parameter& parameters) {
    if (!pattern) return 0;
    int opened = 0;
    const int n = std::min({count, static_cast<int>(paths.size()), static_cast<int>(codes.size())});
    const auto boxes = static_cast<std::size_t>(std::max(pattern->count, 0));
    for (int i = 0; i < n; ++i) {
        if (!code_has_word(codes[static_cast<std::size_t>(i)], pattern->name)) continue;
        CheckSpectrum s(paths[static_cast<std::size_t>(i)].c_str());
        if (!s.open()) continue;
        std::vector<double> row(boxes, 0.0);
        s.integrate(pattern, parameters, &row);
        if (rows) rows->push_back(std::move(row));
        ++opened;
    }
    return opened;
}

namespace {

int chk_counter_sum(const std::vector<int>& counters) {
    int sum = 0;
    for (int c : counters) sum += c;
    return sum;
}

// Every item's counter 0, then counted over all areas; true when an area
// holds more items than its signals.
bool chk_count_all(const Pattern* pattern, const std::vector<ChemistryArea>& areas, int dimension,
                   std::vector<int>* counters) {
    // The counting adds up, so a second call on the same vector would carry over the first totals
    // without this reset.
    std::fill(counters->begin(), counters->end(), 0);
    bool conflict = false;
    for (const ChemistryArea& a : areas)
        if (chemistry_count_items_in_area(pattern, a, counters, dimension) > a.signals) conflict = true;
    return conflict;
}

}  // namespace

// Replaces the item names by verdicts: "+" for accounted for, "-" for outside every area, "?" for
// undecided. If no area holds more items than its signals, position alone decides. Otherwise at
// least one spectrum of the pattern must open, and the areas then claim items step by step.
void chemistry_correct_pattern(Pattern* pattern, const std::vector<ChemistryArea>& areas, int dimension,
                               const std::vector<std::string>& paths, int count,
                               const std::vector<std::string>& codes, const combichem_parameter& parameters) {
    if (!pattern || areas.empty() || pattern->count < 1) return;
    const int n = std::min<int>(pattern->count, static_cast<int>(pattern->items.size()));
    auto name_of = [pattern](int k) -> char* { return pattern->items[static_cast<std::size_t>(k)].name; };
    auto set_name = [pattern](int k, const char* text) {
        str_copy_n(pattern->items[static_cast<std::size_t>(k)].name, text, sizeof pattern->items[0].name);
    };
    // All items start undecided, which also discards names left by earlier checks; the "?" that
    // survive the marking below are exactly the items inside some area.
    pattern_set_item_names(pattern, "?");
    std::vector<int> counters(static_cast<std::size_t>(n), 0);
    const bool conflict = chk_count_all(pattern, areas, dimension, &counters);
    chemistry_mark_unmatched(pattern, counters);
    // Too few items in an area is no conflict: 1 item for 3 signals still ends as "+".
    if (!conflict) {
        for (int k = 0; k < n; ++k)
            if (std::strcmp(name_of(k), "?") == 0) set_name(k, "+");
        return;
    }
    std::vector<std::vector<double>> rows;
    if (chemistry_integrate_spectra(pattern, paths, count, codes, &rows, parameters) == 0) {
        pattern_set_item_names(pattern, "?");
        return;
    }
    // Each area claims the items only it can still account for, while the
    // claims change anything.
    pattern_set_item_names(pattern, "?");
    chk_count_all(pattern, areas, dimension, &counters);
    // The claims below set counters to 0, so the first counts are kept; they are the one record of
    // which items lay in an area at all.
    const std::vector<int> in_areas = counters;
    std::vector<int> allowance;
    for (const ChemistryArea& a : areas) allowance.push_back(a.signals);
    int sum = chk_counter_sum(counters);
    int before = 0;
    // Repeats because a claim can free an area visited earlier. Say B (1 signal) holds items 0 and
    // 1, and A (1 signal) holds item 0, in that order; the sum starts at 3. In the first pass B
    // has 2 candidates and waits, and A claims item 0, leaving a sum of 1. In the second, B has
    // item 1 alone and claims it, and the sum is 0. A pass without claims leaves the sum as it was
    // and ends the loop.
    do {
        before = sum;
        for (std::size_t a = 0; a < areas.size(); ++a) {
            if (allowance[a] == 0) continue;
            std::vector<int> candidates;
            for (int k = 0; k < n; ++k)
                if (counters[static_cast<std::size_t>(k)] != 0 && chemistry_item_in_area(pattern, k, areas[a], dimension))
                    candidates.push_back(k);
            // An area with more candidates than signals left cannot tell which are its own, so it
            // claims none. This also keeps the allowance from going below 0.
            if (candidates.empty() || static_cast<int>(candidates.size()) > allowance[a]) continue;
            for (int k : candidates) {
                set_name(k, "+");
                // A zero counter takes the item out of the candidates of every other area, while
                // the allowance is charged to the claiming area alone.
                counters[static_cast<std::size_t>(k)] = 0;
                --allowance[a];
            }
        }
        sum = chk_counter_sum(counters);
    } while (sum != before && sum != 0);
    // Every area accounted for: its items are "+"; an item outside every area
    // is accounted for by none and stays "-".
    if (sum == 0) {
        pattern_set_item_names(pattern, "+");
        // Uses the saved counts: the current ones are all 0 here and would turn every item into
        // "-".
        chemistry_mark_unmatched(pattern, in_areas);
    }
}

namespace {

// What both the check and the table read: descriptions, the input file and
// the spectra's common dimension.
struct ChemistryInputs {
    std::vector<ChemistryDescription> descriptions;
    CombiInput input;
    int dimension = -1;
    // The first description with exactly this name wins. The pointer leads into the descriptions
    // vector and holds only while that vector is unchanged.
    const ChemistryDescription* find(const std::string& name) const {
        for (const ChemistryDescription& d : descriptions)
            if (d.name == name) return &d;
        return nullptr;
    }
};

// The dimension stays -1 when the input file lists no spectra; both callers treat anything below 1
// as unusable.
void chk_read_inputs(const char* description_file, const char* input_file, ChemistryInputs* out) {
    pattern_name_file_read(description_file, &out->descriptions);
    out->input.want_codes = out->input.want_names = out->input.want_paths = out->input.want_structure_codes = true;
    out->input.path_capacity = kRunMaxSpectra;
    combi_input_read(input_file, &out->input);
    std::vector<const char*> paths;
    // These pointers borrow the text of the input's path strings, so the input must not change
    // before the dimension is determined.
    for (int i = 0; i < out->input.path_count; ++i) paths.push_back(out->input.paths[static_cast<std::size_t>(i)].c_str());
    out->dimension = paths.empty() ? -1 : datasets_common_dim(paths.data(), static_cast<int>(paths.size()));
}

// Sums up the verdict names by their first character. One "-" outweighs any "?", so "+", "?", "-"
// gives -1; "+", "?" gives 0; an empty pattern gives -1. The text is "not OK" for both -1 and 0,
// so the difference shows in the result alone.
const char* chk_status_of(const Pattern* pattern, int* result) {
    int minus = 0, unknown = 0;
    const int n = std::min<int>(pattern->count, static_cast<int>(pattern->items.size()));
    for (int k = 0; k < n; ++k) {
        const char c = pattern->items[static_cast<std::size_t>(k)].name[0];
        if (c == '-') ++minus;
        else if (c == '?') ++unknown;
    }
    if (n < 1 || minus > 0) {
        *result = -1;
        return "not OK";
    }
    if (unknown > 0) {
        *result = 0;
        return "not OK";
    }
    *result = 1;
    return "OK";
}

}  // namespace

// Corrects the listed patterns by their chemistry descriptions and reports the verdicts. Returns 0
// when done, -2 when the dialog is left without confirmation, and -1 for other failures. The two
// strings may be null; they receive the file names chosen in the dialog.
int dov_check_chemistry(DovState* state, Pattern* const* list, int count, std::string* description_file,
                        std::string* input_file) {
    if (!state || !list || count < 1) {
        msg_info("no patterns defined");
        return -1;
    }
    combichem_parameter p;
    combichem_parameter_load(&p);
    char descriptions[kSettingsTextSize] = "";
    char report[kFileNameSize] = "";
    // The dialog does not get this value; it is loaded so that saving the settings writes it back
    // unchanged.
    double value = 20.0;
    chemistry_settings_load(std::span<char>(descriptions), std::span<char>(report), &value);
    int overwrite = p.overwrite;
    if (edit_fragment_check_options(std::span<char>(p.input_file), std::span<char>(report),
                                    &overwrite, std::span<char>(descriptions)) != 1)
        return -2;
    p.overwrite = overwrite;
    chemistry_settings_save(descriptions, report, value);
    // Opening the report may rewrite the buffer, so the name as entered is kept for the error
    // message.
    const std::string report_name = report;
    const auto cannot_create = [&] {
        msg_info(vuvod_format("can not create %s/%s", p.result_path, report_name.c_str()).c_str());
        return -1;
    };
    FileReplacement out;
    if (!chk_open_report(report, &out)) return cannot_create();
    combichem_parameter_save(&p);
    dov_sync_pattern_status(state);
    // Clears the results of every pattern, including those the input file does not mention, so no
    // verdict of an earlier run is mixed with this one.
    for (PatternCheckStatus& s : state->checks) s.chemistry_result = 0;

    ChemistryInputs inputs;
    chk_read_inputs(descriptions, p.input_file, &inputs);
    if (description_file) *description_file = descriptions;
    if (input_file) *input_file = p.input_file;
    // Without a common dimension the areas cannot be compared, so an empty report is put in place
    // and the patterns stay as they were, with their chemistry results already at 0.
    if (inputs.dimension < 1) {
        chk_commit_report(&out, "");
        return -1;
    }
    std::string text = "compared patterns\n\npattern            status\n-------------------------\n";
    const CombiInput& in = inputs.input;
    for (int i = 0; i < in.fragment_count; ++i) {
        morvena_info("correcting patterns by chemistry");
        const std::string& code = in.codes[static_cast<std::size_t>(i)];
        Pattern* pattern = dov_pool_pattern_by_name(code.c_str(), list, count);
        const int k = pattern ? dov_pattern_status_index(state, code.c_str()) : -1;
        if (!pattern || k < 0) {
            text += vuvod_format("%-18s not found\n", code.c_str());
            continue;
        }
        if (pattern->count < 1) {
            text += vuvod_format("%-18s empty\n", pattern->name);
            continue;
        }
        const std::string& name = in.names[static_cast<std::size_t>(i)];
        // Two keys are in use: the fragment's code finds the pattern, its name finds the
        // description. A fragment without a name or description gets no report line, and its
        // result stays 0.
        const ChemistryDescription* d = name.empty() ? nullptr : inputs.find(name);
        if (!d) continue;
        PatternCheckStatus& status = state->checks[static_cast<std::size_t>(k)];
        status.checks |= kCheckChemistry;
        chemistry_correct_pattern(pattern, d->areas, inputs.dimension, in.paths, in.path_count, in.structure_codes, p);
        const char* verdict = chk_status_of(pattern, &status.chemistry_result);
        text += vuvod_format("%-18s %s\n", pattern->name, verdict);
    }
    text += "\n\n";
    if (!chk_commit_report(&out, text)) return cannot_create();
    file_history_add(report, "ZANTHE chemistry check result");
    dov_pattern_status_texts(state);
    display_text_file(report, -1);
    return 0;
}

// Builds one record per described fragment for the state's table. The old table is cleared first,
// so a -1 for missing patterns or inputs leaves it empty, not outdated.
int dov_load_chemistry_table(DovState* state, const char* description_file, const char* input_file) {
    if (!state) return -1;
    state->chemistry.clear();
    if (pattern_pool_count() < 1) return -1;
    ChemistryInputs inputs;
    chk_read_inputs(description_file, input_file, &inputs);
    if (inputs.dimension < 1) return -1;
    const CombiInput& in = inputs.input;
    Pattern** pool = pattern_pool_list();
    for (int i = 0; i < in.fragment_count; ++i) {
        const std::string& name = in.names[static_cast<std::size_t>(i)];
        const ChemistryDescription* d = name.empty() ? nullptr : inputs.find(name);
        if (!d) continue;
        DovChemistryRecord r;
        // Fragments whose code matches no pool pattern still get a record, so users of the table
        // must expect a null pattern. The pointer is borrowed from the pool.
        r.pattern = dov_pool_pattern_by_name(in.codes[static_cast<std::size_t>(i)].c_str(), pool, pattern_pool_count());
        // The name is cut for the record only after the full name was used for the search.
        r.description = dov_cut(name, kDovChemistryTextChars);
        r.areas = d->areas;
        // One-dimensional data has no w1 limits of its own, so the record's copy gets a fixed
        // range from -20 to 20, with top as the low end as in the overlap test.
        if (inputs.dimension == 1)
            for (ChemistryArea& a : r.areas) {
                a.bottom = 20.0f;
                a.top = -20.0f;
            }
        state->chemistry.push_back(std::move(r));
    }
    return 0;
}
