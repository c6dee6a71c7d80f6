/*
 * Searches an LC-MS run for the ions a compound would form with a set of adducts. The neutral mass
 * and its ppm tolerance give one m/z window per adduct, and a formula or molfile also gives an
 * isotope pattern per adduct. The run's peaks are picked, cut to the windows, sorted by time and
 * assigned to scan rows. Adjacent rows with the same adducts found form blocks, which are rated by
 * pattern score, merged and filtered by width. Adducts, windows and patterns share one index
 * throughout, so a step that changes the adduct list has to come before the windows are computed.
 */
#include "chemistry/ms_compound_search.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "chemistry/mol2sum.h"
#include "chemistry/msCommonFunctions.h"
#include "chemistry/msInterface.h"
#include "chemistry/msIsotopeDistribution.h"
#include "data/fb_lib.h"
#include "data/io_ms.h"
#include "data/shared_records.h"
#include "display/window_lib.h"
#include "patterns/list_lib.h"
#include "toolkit/WUtils.h"
#include "toolkit/l_proc_lib.h"

namespace {

// Relative to the strongest peak of a pattern: isotope peaks under 1 percent are left out.
constexpr double kPatternThreshold = 0.01;
constexpr double kPatternGrid = 0.001;
// Mass units kept above the highest window, because the heavier isotope peaks lie beyond the
// window of the ion itself and are needed for scoring.
constexpr double kPeakMarginAbove = 5.5;
// Rows with up to this many peaks are marked in an array on the stack; larger ones use a vector.
constexpr int kUsedMarksFixed = 1024;

void set_message(std::string* message, const char* text) {
    if (message) *message = text;
}

int fail(std::string* message, const char* text) {
    set_message(message, text);
    return -1;
}

// A formula written with its charge ("[C2H7O]+", "[C4H4O4]2-") as its
// body and charge; other texts are the body with charge 0.
std::string formula_body(const char* text, int* charge) {
    *charge = 0;
    const std::string t = text ? text : "";
    const std::size_t close = t.rfind(']');
    // The text counts as charged only if something follows the closing bracket, so "[C2H7O]" comes
    // back unchanged with charge 0.
    if (t.empty() || t[0] != '[' || close == std::string::npos || close + 1 >= t.size()) return t;
    const char sign = t.back();
    if (sign != '+' && sign != '-') return t;
    // The digits stand between the bracket and the sign: "[C4H4O4]2-" has the bracket at 7 and
    // length 10, which leaves the one character "2". With no digits the charge is 1.
    const std::string digits = t.substr(close + 1, t.size() - close - 2);
    int z = 1;
    if (!digits.empty()) {
        // At most three digits keep std::stoi within range. A longer or non-numeric part returns
        // the whole text, brackets included, with charge 0.
        if (digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) return t;
        z = std::stoi(digits);
    }
    *charge = sign == '+' ? z : -z;
    return t.substr(1, close - 1);
}

// The neutral mass of the molecule; the formula text of a molfile molecule
// goes into formula (64 bytes). 0, or -1 with the message.
int neutral_mass(int source, double given, const char* formula_in, const char* molfile, int record, char* formula,
                 double* mass, std::string* message) {
    char table_path[256];
    periodic_table_path(table_path, sizeof table_path);
    switch (source) {
    // The formula buffer is left untouched for a given mass, and the search computes no patterns
    // for this source.
    case kCompoundFromMass: *mass = given; return 0;
    case kCompoundFromFormula: {
        // The buffer keeps the formula with its brackets and charge, because
        // compound_adduct_patterns takes the charge from it again. Only the mass calculation uses
        // the bare body.
        str_copy_n(formula, formula_in ? formula_in : "", 64);
        int charge = 0;
        const std::string body = formula_body(formula, &charge);
        if (formula_monoisotopic_mass(body.c_str(), nullptr, 0, mass, table_path) != 0)
            return fail(message, "Could not create sum formula");
        return 0;
    }
    case kCompoundFromMolfile:
        if (!molfile ||
            mol_sum_formula(molfile, record, std::span<char>(formula, 64), nullptr, mass, nullptr) != 0) {
            char text[512];
            std::snprintf(text, sizeof text, "Could not read MOL file %s", molfile ? molfile : "");
            return fail(message, text);
        }
        return 0;
    default: return fail(message, "invalid molecule source");
    }
}

// Work of the pattern workers: item i fills patterns[i] only.
struct PatternWork {
    // Borrowed from a string in compound_adduct_patterns, which has to outlive the workers.
    const char* formula = nullptr;  // without its charge
    int charge = 0;
    const ElementRecord* table = nullptr;
    int count = 0;
    std::span<const MsAdduct> adducts;
    std::span<FormulaPattern> patterns;
};

// Sorts a list of indices and then applies it to both vectors, so each mass stays with its
// intensity: intensities 0.5, 1.0, 0.2 at 100, 101, 102 become 1.0, 0.5, 0.2 at 101, 100, 102. The
// stable sort keeps equal intensities in their previous order. isotope_pattern_score depends on
// this order, since the strongest isotope peaks then choose their measured peaks first.
bool by_falling_intensity(FormulaPattern* p) {
    const std::size_t n = std::min(p->peak_masses.size(), p->peak_intensities.size());
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [p](std::size_t a, std::size_t b) {
        return p->peak_intensities[a] > p->peak_intensities[b];
    });
    std::vector<double> masses(n), intensities(n);
    for (std::size_t i = 0; i < n; ++i) {
        masses[i] = p->peak_masses[order[i]];
        intensities[i] = p->peak_intensities[order[i]];
    }
    p->peak_masses = std::move(masses);
    p->peak_intensities = std::move(intensities);
    return true;
}

// Handles the items from up to but not including to and returns how many failed. A failed item is
// skipped and the rest of the range still runs. Items share the formula, the table and the adducts
// for reading and write to their own pattern, so ranges can run side by side.
int pattern_item(void* argument, int from, int to) {
    auto* w = static_cast<PatternWork*>(argument);
    int failures = 0;
    for (int i = from; i < to; ++i) {
        FormulaPattern& p = w->patterns[static_cast<std::size_t>(i)];
        // Pattern 0 was already parsed, and given its charge, by compound_adduct_patterns as the
        // check of the formula; parsing is repeated for the others only.
        if (i > 0) {
            if (sum_formula_parse(&p, w->table, w->count, 0, 1, w->formula) != 0) {
                ++failures;
                continue;
            }
            if (w->charge != 0) {
                p.charge = w->charge;
                formula_text(&p);
            }
        }
        const MsAdduct& a = w->adducts[static_cast<std::size_t>(i)];
        // An adduct without ion text leaves the composition as parsed.
        if (a.ion[0] != '\0' && formula_apply_adduct(a, w->table, w->count, &p) != 0) {
            ++failures;
            continue;
        }
        if (isotope_pattern(&p, w->table, w->count, kPatternThreshold, kPatternGrid) != 0) {
            ++failures;
            continue;
        }
        by_falling_intensity(&p);
    }
    return failures;
}

}  // namespace

// Fills one pattern per adduct, in adduct order, each sorted by falling intensity. A formula that
// carries its own charge replaces the caller's adduct list, so windows must be computed after this
// call. On failure of the calculation the patterns are cleared, as a partial set would no longer
// match the adducts.
int compound_adduct_patterns(const char* formula, std::vector<MsAdduct>* adducts,
                             std::vector<FormulaPattern>* patterns, std::string* message) {
    PeriodicTable table;
    if (periodic_table_read(&table, nullptr, 0.0, 1) != 0)
        return fail(message, "could not read element information");
    patterns->assign(1, FormulaPattern{});
    int charge = 0;
    const std::string body = formula_body(formula, &charge);
    // Parsing once before the workers start lets a bad formula be told apart from a failed pattern
    // calculation.
    if (sum_formula_parse(&(*patterns)[0], table.records, table.count, 0, 1, body.c_str()) != 0) {
        periodic_table_free(&table);
        return fail(message, "Invalid sum formula");
    }
    if (charge != 0) {
        (*patterns)[0].charge = charge;
        formula_text(&(*patterns)[0]);
    }
    // A charged formula already describes the ion, so the chosen adducts give way to a single
    // "[M]" that holds one molecule and the charge of the formula.
    if (charge != 0) {
        MsAdduct m{};
        str_copy_n(m.name, "[M]", sizeof m.name);
        m.sign = charge >= 1 ? '+' : '-';
        m.nMolecule = 1;
        m.charge = charge;
        m.ranking = 1;
        adducts->assign(1, m);
    }
    // The vector gets its final size before the work takes a span of it; resizing while the
    // workers run would leave them with dangling memory.
    patterns->resize(adducts->size());
    PatternWork work{body.c_str(), charge, table.records, table.count, *adducts, *patterns};
    int failures = 0;
    const int rc = AppParallelItems(pattern_item, &work, 0, static_cast<int>(adducts->size()),
                                    "calculating isotopic distribution of adducts", &failures);
    // The workers read the table through plain pointers, so it is freed after they have finished
    // and before the result is tested, which covers both outcomes.
    periodic_table_free(&table);
    if (rc != 0 || failures != 0) {
        patterns->clear();
        return fail(message, "Error calculating isotopic distribution");
    }
    return 0;
}

namespace {

// Picks (or refreshes) and reads the run's peaks. 0, or -1 with the message.
int read_run_peaks(const char* run, int auto_noise, double noise, std::vector<MsPeakEntry>* peaks,
                   std::string* message) {
    char text[512];
    std::snprintf(text, sizeof text, "Could not create peak list for %s", run);
    BucketParams params{};
    params.trMode = auto_noise;
    params.trMin = static_cast<float>(noise);
    if (ms_pick_peaks(run, &params, 1) != 0) return fail(message, text);
    const std::string file = ms_peaks_path(run);
    // With automatic noise the reader gets a limit of 0 instead of the caller's value. An empty
    // peak list is treated as a failure, like a read error.
    if (ms_read_peaks(file.c_str(), peaks, auto_noise ? 0.0 : noise, 0.0) <= 0) return fail(message, text);
    return 0;
}

// Row of a retention time: the nearest point of axis 1 minus 1.
int time_row(const SpectrumHeader* header, double time) {
    std::int32_t point = 0;
    unit_value_to_point_int(header, 1, static_cast<float>(time), &point);
    return point - 1;
}

}  // namespace

// Compares the first n flags; n of 0 counts as equal.
int adduct_flags_equal(const std::int32_t* a, const std::int32_t* b, int n) {
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i]) return 0;
    return 1;
}

// Cosine similarity between the pattern and the measured peaks, so the absolute scale of the run
// does not matter. Pattern 1.0 and 0.5 against intensities 100 and 50 gives 125 / (111.8 * 1.118)
// = 1; without the second peak it is 100 / (100 * 1.118), about 0.89. An empty pattern gives -1,
// and no peaks or no match gives 0.
double isotope_pattern_score(const FormulaPattern& pattern, std::span<const MsPeakEntry> peaks, double tolerance) {
    const std::size_t n = std::min(pattern.peak_masses.size(), pattern.peak_intensities.size());
    if (n == 0) return -1.0;
    if (peaks.empty()) return 0.0;
    bool fixed[kUsedMarksFixed] = {};
    std::vector<char> more;
    // The vector stays empty for smaller rows, and the two lambdas below use that to decide which
    // set of marks is in use.
    if (peaks.size() > static_cast<std::size_t>(kUsedMarksFixed)) more.assign(peaks.size(), 0);
    auto taken = [&](std::size_t k) -> bool { return more.empty() ? fixed[k] : more[k] != 0; };
    auto take = [&](std::size_t k) {
        if (more.empty()) fixed[k] = true;
        else more[k] = 1;
    };
    double s_ii = 0.0, s_pp = 0.0, s_ip = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double mass = pattern.peak_masses[i];
        // An index equal to the size means that no peak has been found yet.
        std::size_t best = peaks.size();
        double best_diff = 0.0;
        for (std::size_t k = 0; k < peaks.size(); ++k) {
            const double d = std::fabs(peaks[k].mass - mass);
            // A measured peak serves one isotope peak at most, and a distance equal to the
            // tolerance still counts. On equal distances the earlier peak is kept.
            if (taken(k) || d > tolerance) continue;
            if (best == peaks.size() || d < best_diff) {
                best = k;
                best_diff = d;
            }
        }
        // An isotope peak without a partner stays at intensity 0 but still adds to s_pp, which is
        // how missing peaks lower the score.
        double intensity = 0.0;
        if (best < peaks.size()) {
            take(best);
            intensity = peaks[best].intensity;
        }
        const double p = pattern.peak_intensities[i];
        s_ii += intensity * intensity;
        s_pp += p * p;
        s_ip += intensity * p;
    }
    if (s_ii == 0.0 || s_pp == 0.0) return 0.0;
    return s_ip / std::sqrt(s_ii) / std::sqrt(s_pp);
}

// Converts the neutral mass window to m/z for each adduct, in the same order. For 180.062 to
// 180.064 with two molecules, an ion mass of 1.007 and charge 1 the window is 361.131 to 361.135.
// A higher charge narrows it, as both ends are divided by the charge.
std::vector<AdductWindow> compound_adduct_windows(std::span<const MsAdduct> adducts, double low, double high) {
    std::vector<AdductWindow> windows;
    for (const MsAdduct& a : adducts) {
        AdductWindow w;
        // Charge 0 yields polarity 0, which row_findings skips, so such an adduct has a window but
        // no matches.
        w.polarity = a.charge > 0 ? '+' : a.charge < 0 ? '-' : 0;
        // A ranking below 1 counts as 1 (no division by zero in the rank sum).
        w.ranking = std::max(1, a.ranking);
        const int z = a.charge == 0 ? 1 : std::abs(a.charge);
        const double mid = (low + high) / 2.0;
        w.mz = (a.nMolecule * mid + a.ionMass) / z;
        w.low = (a.nMolecule * low + a.ionMass) / z;
        w.high = (a.nMolecule * high + a.ionMass) / z;
        windows.push_back(w);
    }
    return windows;
}

namespace {

// The findings of one row: found flags, scores and matches.
struct RowFindings {
    std::int32_t found[kCompoundSearchMaxAdducts] = {};
    double score[kCompoundSearchMaxAdducts] = {};
    int matches = 0;
};

// Tests every peak of a row against every window of the row's polarity. The matches count pairs of
// peak and window, so two peaks in one window count twice.
RowFindings row_findings(const CompoundRowScan& scan, std::span<const MsPeakEntry> row_peaks, char polarity) {
    RowFindings f;
    const int n = std::min(static_cast<int>(scan.windows.size()), kCompoundSearchMaxAdducts);
    for (const MsPeakEntry& peak : row_peaks)
        for (int a = 0; a < n; ++a) {
            const AdductWindow& w = scan.windows[static_cast<std::size_t>(a)];
            if (w.polarity == 0 || w.polarity != polarity || peak.mass < w.low || peak.mass > w.high) continue;
            // The score depends on the whole row and not on the peak that hit, so it is computed
            // at the first hit of an adduct only. Without patterns a hit scores 1.0.
            if (!f.found[a] && !scan.patterns.empty())
                f.score[a] = isotope_pattern_score(scan.patterns[static_cast<std::size_t>(a)], row_peaks,
                                                   scan.tolerance);
            else if (!f.found[a])
                f.score[a] = 1.0;
            f.found[a] = 1;
            ++f.matches;
        }
    return f;
}

// Adds a weight for each adduct found, the largest ranking divided by its own in whole numbers.
// With rankings 1, 2 and 3 the weights are 3, 1 and 1, so finding the first and the third gives 4.
// The largest ranking is taken over all windows, found or not.
int rank_sum(const CompoundRowScan& scan, const RowFindings& f) {
    int largest = 1;
    for (const AdductWindow& w : scan.windows) largest = std::max(largest, w.ranking);
    int sum = 0;
    const int n = std::min(static_cast<int>(scan.windows.size()), kCompoundSearchMaxAdducts);
    for (int a = 0; a < n; ++a)
        if (f.found[a]) sum += largest / scan.windows[static_cast<std::size_t>(a)].ranking;
    return sum;
}

}  // namespace

// Walks the rows once and joins neighbouring rows with identical findings into blocks. The peak
// rows must be in ascending order, because the position in the peak list moves only forward.
std::vector<CompoundSearchBlock> compound_scan_rows(const CompoundRowScan& scan) {
    std::vector<CompoundSearchBlock> blocks;
    const int adducts = std::min(static_cast<int>(scan.windows.size()), kCompoundSearchMaxAdducts);
    const int rows = static_cast<int>(std::min(scan.row_polarity.size(), scan.row_level.size()));
    const std::size_t n = std::min(scan.peaks.size(), scan.peak_rows.size());
    std::size_t at = 0;
    // Starts at -2 because row 0 compares it with -1 and must not appear to follow a match.
    int last_matched = -2;
    for (int row = std::max(0, scan.first_row); row < scan.end_row && row < rows; ++row) {
        while (at < n && scan.peak_rows[at] < row) ++at;
        const std::size_t begin = at;
        while (at < n && scan.peak_rows[at] == row) ++at;
        // The peaks of a skipped row have already been passed over. Skipping leaves last_matched
        // alone, so a row of higher level between two matches splits the block here;
        // compound_rate_blocks can join the parts again.
        if (scan.row_level[static_cast<std::size_t>(row)] > 1 || begin == at) continue;
        const RowFindings f = row_findings(scan, scan.peaks.subspan(begin, at - begin),
                                           scan.row_polarity[static_cast<std::size_t>(row)]);
        if (f.matches == 0) continue;
        CompoundSearchBlock* last = blocks.empty() ? nullptr : &blocks.back();
        // A block grows only if the row directly before matched with the same flags and the same
        // number of matches. Equal rows 5, 6 and 8 give the blocks 5 to 6 and 8 to 8.
        if (last && last_matched == row - 1 && last->matches == f.matches &&
            adduct_flags_equal(last->found, f.found, adducts)) {
            last->last_row = row;
            // A block carries the best score each adduct reached in one of its rows.
            for (int a = 0; a < adducts; ++a) last->score[a] = std::max(last->score[a], f.score[a]);
        } else {
            CompoundSearchBlock b;
            b.first_row = b.last_row = row;
            b.matches = f.matches;
            std::copy(f.found, f.found + kCompoundSearchMaxAdducts, b.found);
            std::copy(f.score, f.score + kCompoundSearchMaxAdducts, b.score);
            b.rank_sum = rank_sum(scan, f);
            blocks.push_back(b);
        }
        last_matched = row;
    }
    return blocks;
}

// Rates each block, merges neighbours of equal quality and drops blocks narrower than min_width.
// Ratings must be complete before merging, which compares them. A merged block keeps the matches
// and rank sum of its first part.
void compound_rate_blocks(std::vector<CompoundSearchBlock>* blocks, std::span<const int> row_level, int adduct_count,
                          int min_width) {
    const int n = std::min(adduct_count, kCompoundSearchMaxAdducts);
    for (CompoundSearchBlock& b : *blocks) {
        // The width is the distance between the rows, so a block of one row has width 0 and a
        // min_width of 1 removes it.
        b.width = b.last_row - b.first_row;
        b.quality = -1;
        for (int a = 0; a < n; ++a) {
            // One score of 0.8 settles the quality at 1. A score from 0.5 gives 0 but the loop
            // goes on, as a later adduct may still reach 0.8; otherwise the quality stays -1.
            if (b.score[a] >= 0.8) {
                b.quality = 1;
                break;
            }
            if (b.score[a] >= 0.5) b.quality = 0;
        }
    }
    // Neighbours of equal quality merge; scans of level 3 or more between
    // them do not count.
    CompoundSearchBlock* kept = nullptr;
    for (CompoundSearchBlock& b : *blocks) {
        if (kept && kept->quality == b.quality) {
            // If the kept block ends at row 10 and rows 11 and 12 have level 3, next becomes 13,
            // and a block starting there is merged.
            int next = kept->last_row + 1;
            while (next < static_cast<int>(row_level.size()) && row_level[static_cast<std::size_t>(next)] >= 3)
                ++next;
            if (b.first_row == next) {
                kept->last_row = b.last_row;
                kept->width = kept->last_row - kept->first_row;
                for (int a = 0; a < n; ++a)
                    if (b.score[a] > kept->score[a]) {
                        kept->score[a] = b.score[a];
                        kept->found[a] = b.found[a];
                    }
                // Marks the absorbed block for removal below. Erasing it here would shift the
                // elements that kept and the loop refer to.
                b.width = -1;
                continue;
            }
        }
        kept = &b;
    }
    std::erase_if(*blocks, [min_width](const CompoundSearchBlock& b) { return b.width < min_width; });
}

namespace {

// Everything the search owns between its steps.
struct SearchState {
    // Adducts and windows correspond by index, as do the patterns unless they are empty, which is
    // the case for a search from a mass.
    std::vector<MsAdduct> adducts;
    std::vector<FormulaPattern> patterns;
    std::vector<AdductWindow> windows;
    std::vector<MsPeakEntry> peaks;
    MsScanTable table;
    SpectrumHeader run_header{};
    char formula[64] = {};
    double mass = 0.0, low = 0.0, high = 0.0;
};

// Keeps the peaks inside the union of the adduct windows (plus the isotope
// margin above).
void cut_to_windows(SearchState* s) {
    double lowest = 0.0, highest = 0.0;
    bool first = true;
    for (const AdductWindow& w : s->windows) {
        lowest = first ? w.low : std::min(lowest, w.low);
        highest = first ? w.high : std::max(highest, w.high);
        first = false;
    }
    // The margin is added once to the top of the whole range: windows reaching from 181.06 to
    // 203.05 keep the peaks from 181.06 to 208.55. Peaks between the windows stay as well.
    highest += kPeakMarginAbove;
    std::erase_if(s->peaks, [&](const MsPeakEntry& p) { return p.mass < lowest || p.mass > highest; });
}

// The rows scanned: [first, end). 0, or -1 with the message.
int row_range(const SpectrumHeader* header, int rows, int time_range, double start, double end, int* first_row,
              int* end_row, std::string* message) {
    *first_row = 0;
    *end_row = rows;
    if (!time_range) return 0;
    *first_row = std::max(0, time_row(header, start));
    *end_row = std::min(rows, time_row(header, end));
    // Checked after both ends are clamped to the run. Equal borders pass and give an empty range,
    // which finds no blocks.
    if (*first_row > *end_row) return fail(message, "Retention time borders outside spectrum");
    return 0;
}

// Peaks, rows and blocks of the prepared search. 1 or 0 (the blocks in
// *blocks), 2 when no peak lies near a window, -1 with the message.
int scan_run(const SpectrumHeader* header, SearchState* s, int neighbouring, int time_range, double start,
             double end, int auto_noise, double noise, std::vector<CompoundSearchBlock>* blocks,
             std::string* message) {
    char run[kFbPathSize];
    str_copy_n(run, header->path, sizeof run);
    // The peak functions are given the path of the run, while the header's path may carry the
    // "2rr" suffix.
    strip_companion_suffix(run, "2rr");
    if (read_run_peaks(run, auto_noise, noise, &s->peaks, message) != 0) return -1;
    cut_to_windows(s);
    if (s->peaks.empty()) return 2;
    // Sorting by time puts the rows computed below in ascending order, as compound_scan_rows
    // needs, and has to come before the spans are taken.
    qsort_ms_peaks_by_time(s->peaks.data(), 0, static_cast<int>(s->peaks.size()) - 1);
    DataSetMSView view{&s->run_header, nullptr, &s->table};
    if (ms_params_load_copy(header, &view) != 0) {
        char text[512];
        std::snprintf(text, sizeof text, "Could not read parameter of\n%s", header->path);
        return fail(message, text);
    }
    const int rows = s->table.scan_count;
    // With fewer than two scans there is no time axis to look up, and every peak belongs to row 0.
    std::vector<int> peak_rows(s->peaks.size(), 0);
    if (rows >= 2)
        for (std::size_t i = 0; i < s->peaks.size(); ++i) peak_rows[i] = time_row(header, s->peaks[i].retention_time);
    CompoundRowScan scan;
    // The scan holds views of the peaks, rows, windows and patterns, so none of these may be
    // changed until the blocks are built.
    scan.peaks = s->peaks;
    scan.peak_rows = peak_rows;
    scan.row_polarity = std::span<const char>(s->table.scan_polarity.data(), static_cast<std::size_t>(rows));
    scan.row_level = s->table.scan_level;
    if (row_range(header, rows, time_range, start, end, &scan.first_row, &scan.end_row, message) != 0) return -1;
    scan.windows = s->windows;
    scan.patterns = s->patterns;
    // Half the width of the neutral mass window, in mass units and the same for every adduct: 500
    // at 10 ppm gives 0.005.
    scan.tolerance = (s->high - s->low) / 2.0;
    *blocks = compound_scan_rows(scan);
    // Requiring neighbouring rows means a width of at least 1. A run with a single scan could not
    // meet that, so the limit is then 0.
    compound_rate_blocks(blocks, s->table.scan_level, static_cast<int>(s->windows.size()),
                         rows >= 2 && neighbouring ? 1 : 0);
    return std::any_of(blocks->begin(), blocks->end(), [](const CompoundSearchBlock& b) { return b.quality == 1; })
               ? 1
               : 0;
}

}  // namespace

// Returns 1 if a block reached quality 1, 0 if none did, and -1 on failure with the text in
// message when one is given. The steps build on each other: mass, limits, patterns, windows, then
// the scan.
int ms_compound_search(const SpectrumHeader* header, int source, double mass, const char* formula,
                       const char* molfile, int record, double ppm, int neighbouring, int time_range, double start,
                       double end, int auto_noise, double noise, std::span<const MsAdduct> adducts,
                       const char* result_file, std::vector<CompoundSearchBlock>* blocks_out, int,
                       std::string* message) {
    if (blocks_out) blocks_out->clear();
    if (adducts.empty()) return fail(message, "No adducts selected");
    if (adducts.size() > static_cast<std::size_t>(kCompoundSearchMaxAdducts)) {
        char text[128];
        std::snprintf(text, sizeof text, "Too many Adducts selected.\nA maximum of %d is allowed",
                      kCompoundSearchMaxAdducts);
        return fail(message, text);
    }
    if (!header) return fail(message, "invalid molecule source");
    auto s = std::make_unique<SearchState>();
    s->adducts.assign(adducts.begin(), adducts.end());
    if (neutral_mass(source, mass, formula, molfile, record, s->formula, &s->mass, message) != 0) return -1;
    // The tolerance applies to the neutral mass: 500 at 10 ppm gives limits of 499.995 and
    // 500.005.
    const double half = s->mass * ppm * 1e-6;
    s->low = s->mass - half;
    s->high = s->mass + half;
    if (source != kCompoundFromMass && compound_adduct_patterns(s->formula, &s->adducts, &s->patterns, message) != 0)
        return -1;
    // Uses the list in the state and not the caller's, since a charged formula may have replaced
    // it just before.
    s->windows = compound_adduct_windows(s->adducts, s->low, s->high);
    std::vector<CompoundSearchBlock> blocks;
    int result = scan_run(header, s.get(), neighbouring, time_range, start, end, auto_noise, noise, &blocks, message);
    // No peak near a window is a valid negative result: no report is written and blocks_out stays
    // empty.
    if (result == 2) return 0;
    if (result < 0) return -1;
    // A failed report turns the result into -1, but the blocks are still handed to the caller
    // below.
    if (result_file) {
        CompoundReport report;
        report.header = header;
        report.source = source;
        report.mass = s->mass;
        report.low = s->low;
        report.high = s->high;
        report.ppm = ppm;
        report.formula = s->formula;
        report.molfile = molfile;
        report.record = record;
        report.adducts = s->adducts;
        report.windows = s->windows;
        report.patterns = s->patterns;
        report.kind = s->table.scan_count >= 2 ? 2 : 1;
        if (ms_compound_search_report(result_file, report, blocks) != 0)
            result = fail(message, "error writing resultfile to disk");
    }
    if (blocks_out) *blocks_out = std::move(blocks);
    return result;
}

// Converts a raw run and searches it for a molfile molecule, passing back just the result code,
// without report, blocks or message. Blocks of a single row are dropped if the run has at least
// two scans.
int ms_compound_search_in_file(const char* run_file, const char* molfile, int record, double ppm, int time_range,
                               double start, double end, int auto_noise, double noise, const MsAdduct* adducts,
                               int adduct_count) {
    if (!run_file || !adducts || adduct_count < 0) return -1;
    auto header = std::make_unique<SpectrumHeader>();
    header->DataTypeCode = 4;
    MsScanTable table;
    DataSetMSView view{header.get(), nullptr, &table};
    if (ms_convert_to_2rr(run_file, header.get(), &view, 0.0, "keltaMS", 0) != 0) return -1;
    // The scan table of the conversion is not needed any more, as scan_run loads its own through
    // the header.
    ms_free_buffers(&table);
    return ms_compound_search(header.get(), kCompoundFromMolfile, 0.0, nullptr, molfile, record, ppm, 1, time_range,
                              start, end, auto_noise, noise,
                              std::span<const MsAdduct>(adducts, static_cast<std::size_t>(adduct_count)), nullptr,
                              nullptr, 0, nullptr);
}
