#include "chemistry/msFormulaFromPeak.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chemistry/mol2sum.h"
#include "chemistry/msCommonFunctions.h"
#include "chemistry/msIsotopeDistribution.h"
#include "chemistry/msWriteSpectrum.h"
#include "toolkit/WReport.h"
#include "toolkit/WUtils.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/w_gr_events.h"

namespace {

// The symbols of a blank-separated list; false when it is too long or a
// symbol is longer than its limit.
bool split_elements(const char* elements, std::vector<std::string>& out) {
    std::istringstream in(elements ? elements : "");
    for (std::string s; in >> s;) {
        if (s.size() > static_cast<std::size_t>(kElementSymbolMax) || out.size() >= kElementListMax) return false;
        out.push_back(s);
    }
    return true;
}

// The largest count from the isotope signature (0 when the element has none
// or isotopes are not used).
int signature_limit(const ElementRecord& e, int use_isotopes, double i1, double i2) {
    if (!use_isotopes || e.signature == 0 || e.signature_ratio == 0.0) return 0;
    const double i = e.signature == 1 ? i1 : i2;
    return truncate_i32(i / e.signature_ratio + 0.999);
}

struct MassCheckRun {
    const double* masses;
    int* flags;
    double ppm;
    int charge;
    int count;
};

constexpr const char* kCheckingMasses = "checking masses ...";

int check_chunk(void* argument, int from, int to) {
    const MassCheckRun& run = *static_cast<const MassCheckRun*>(argument);
    for (int i = from; i < to; ++i) {
        // The chunk that starts at 0 runs on the calling (GUI) thread.
        if (from == 0 && i % 32 == 0) show_progress(kCheckingMasses, i, to);
        const double m = run.masses[i];
        run.flags[i] = mass_has_sum_formula(m, m * run.ppm * 1e-6, run.charge);
    }
    return 0;
}

}  // namespace

int element_count_limits(double mass, double tolerance, double m1_percent, double m2_percent, double error_percent,
                         int use_isotopes, double hc_ratio, const char* elements, const int* min_counts,
                         int* max_counts, const ElementRecord* table, int count) {
    if (!table || !min_counts || !max_counts || mass < 0.0) return -1;
    std::vector<std::string> symbols;
    if (!split_elements(elements, symbols)) return -1;
    const double upper = mass + tolerance;
    const double factor = 1.0 + error_percent / 100.0;
    const double i1 = m1_percent * factor, i2 = m2_percent * factor;
    std::vector<double> lightest(symbols.size());
    int c_at = -1, h_at = -1;
    for (std::size_t k = 0; k < symbols.size(); ++k) {
        const int e = element_index(table, count, symbols[k].c_str());
        if (e < 0) return -1;
        lightest[k] = table[e].lightest_mass;
        if (lightest[k] <= 0.0) return -1;
        const int from_isotopes = signature_limit(table[e], use_isotopes, i1, i2);
        if (from_isotopes != 0) max_counts[k] = from_isotopes;
        if (symbols[k] == "C") c_at = static_cast<int>(k);
        if (symbols[k] == "H") h_at = static_cast<int>(k);
    }
    double rest = upper;
    for (std::size_t k = 0; k < symbols.size(); ++k) rest -= min_counts[k] * lightest[k];
    if (rest < 0.0) return -1;
    for (std::size_t k = 0; k < symbols.size(); ++k) {
        const int n = truncate_i32(rest / lightest[k]);
        if (max_counts[k] == 0 || n < max_counts[k]) max_counts[k] = n;
        const int table_limit = average_composition(rest, symbols[k].c_str(), table, count);
        if (table_limit >= 0) max_counts[k] = std::min(max_counts[k], table_limit);
    }
    if (hc_ratio > 0.0 && c_at >= 0 && h_at >= 0)
        max_counts[h_at] = truncate_i32(std::min(max_counts[c_at] * hc_ratio, static_cast<double>(max_counts[h_at])));
    return 0;
}

int ms_element_count_limits(double mass, double tolerance, int charge, double m1_percent, double m2_percent,
                            double error_percent, int use_isotopes, const char* elements, const int* min_counts,
                            int* max_counts, const ElementRecord* table, int count, double hc_ratio) {
    if (charge != 0) {
        mass *= std::abs(charge);
        tolerance *= std::abs(charge);
    }
    return element_count_limits(mass, tolerance, m1_percent, m2_percent, error_percent, use_isotopes, hc_ratio,
                                elements, min_counts, max_counts, table, count) == 0
               ? 0
               : 13;
}

void ms_check_masses(const double* masses, int* flags_out, int count, double ppm, int charge) {
    if (!masses || !flags_out || count <= 0) return;
    // average_composition reads the built-in table past the composition rows:
    // fill it before the workers start.
    int table_count = 0;
    periodic_table_builtin(&table_count);
    MassCheckRun run{masses, flags_out, ppm, charge, count};
    int result = 0;
    if (AppParallelChunks(check_chunk, &run, 0, count, &result) != 0) check_chunk(&run, 0, count);
    show_progress(kCheckingMasses, count, count);
}

// --- sum formulas from an accurate mass ------------------------------------------------

namespace {

// The windows and the elements of one search, fixed before it runs.
struct SearchPlan {
    double low = 0.0, high = 0.0;  // m/z window
    double limit = 0.0;            // neutral mass limit
    int z = 0;
    int abs_z = 1;                 // 1 for charge 0
    bool isotopes = false;         // M+1 or M+2 given
    double m1_low = 0.0, m1_high = 0.0, m2_low = 0.0, m2_high = 0.0;
    double dbe_min = 0.0, dbe_max = 0.0;  // shifted by the charge
    int rule_mask = 0;
    std::vector<FormulaEnumElement> listed;
    int carbon = -1;               // position of C in listed
    bool h_allowed = false;
    int h_min = 0, h_max = 0;
    int h_index = -1;
    int h_valence = 1;
    double h_mono = 0.0, h_lightest = 0.0, h_heaviest = 0.0;  // divided by |z|
};

// Where the search polls for ESC: the thread that owns the windows (static
// initialisation runs on it). Workers and job threads never poll.
const std::thread::id g_search_gui_thread = std::this_thread::get_id();

bool search_cancelled() {
    if (std::this_thread::get_id() != g_search_gui_thread) return false;
    return gr_wait_event(2) == kEventEscape;
}

// A non-negative count from a quotient, truncated and held within int.
int count_from(double v) {
    if (!(v > 0.0)) return 0;
    return v < 2.0e9 ? static_cast<int>(v) : 2000000000;
}

// Symbols and windows of the search; false when no element can be
// enumerated or the inputs are refused.
bool plan_search(const FormulaSearch& s, const ElementRecord* table, int count, SearchPlan& p) {
    std::vector<std::string> symbols;
    if (!table || !s.elements || !split_elements(s.elements, symbols)) return false;
    if (symbols.size() > s.min_counts.size() || symbols.size() > s.max_counts.size()) return false;
    p.low = s.mass - s.tolerance;
    p.high = s.mass + s.tolerance;
    if (p.low > p.high) std::swap(p.low, p.high);
    p.z = s.charge;
    p.abs_z = s.charge != 0 ? std::abs(s.charge) : 1;
    p.limit = p.high * p.abs_z;
    p.isotopes = s.m1_intensity != 0.0 || s.m2_intensity != 0.0;
    p.m1_low = p.low + 1.0 / p.abs_z, p.m1_high = p.high + 1.0 / p.abs_z;
    p.m2_low = p.low + 2.0 / p.abs_z, p.m2_high = p.high + 2.0 / p.abs_z;
    p.dbe_min = std::min(s.dbe_min, s.dbe_max) - 0.5 * p.z;
    p.dbe_max = std::max(s.dbe_min, s.dbe_max) - 0.5 * p.z;
    p.rule_mask = s.rules ? formula_rule_mask(s.elements) : 0;
    for (std::size_t k = 0; k < symbols.size(); ++k) {
        const int e = element_index(table, count, symbols[k].c_str());
        if (e < 0) continue;  // unknown symbols are skipped with their counts
        const ElementRecord& rec = table[e];
        if (symbols[k] == "H") {
            p.h_allowed = true;
            p.h_min = std::max(0, s.min_counts[k]);
            p.h_max = s.max_counts[k];
            p.h_index = e;
            p.h_valence = rec.valence;
            p.h_mono = rec.mono_mass;
            // With monoisotopic masses only the H counts that can reach the
            // window are bounded by the mono mass (no other count can).
            p.h_lightest = (s.monoisotopic_only ? rec.mono_mass : rec.lightest_mass) / p.abs_z;
            p.h_heaviest = (s.monoisotopic_only ? rec.mono_mass : rec.heaviest_mass) / p.abs_z;
            continue;
        }
        const bool repeated = std::any_of(p.listed.begin(), p.listed.end(),
                                          [&](const FormulaEnumElement& l) { return l.index == e; });
        FormulaEnumElement el{};
        str_copy_n(el.symbol, symbols[k], sizeof el.symbol);
        el.mono_mass = rec.mono_mass;
        el.lightest = s.monoisotopic_only ? rec.mono_mass : rec.lightest_mass;
        el.heaviest = s.monoisotopic_only ? rec.mono_mass : rec.heaviest_mass;
        el.index = e;
        el.valence = rec.valence;
        el.smallest = std::max(0, s.min_counts[k]);
        el.largest = std::min(s.max_counts[k], count_from(p.limit / el.lightest));
        if (repeated || !(el.lightest > 0.0) || el.largest <= 0) continue;
        p.listed.push_back(el);
    }
    if (p.listed.empty()) return false;
    // Room left for each element beside the smallest counts of all.
    double base = 0.0;
    for (const FormulaEnumElement& el : p.listed) base += el.smallest * el.lightest;
    for (std::size_t k = 0; k < p.listed.size(); ++k) {
        FormulaEnumElement& el = p.listed[k];
        const double room = (p.limit - base) / el.lightest;
        if (room < 0.0)
            el.largest = std::min(el.largest, el.smallest - 1);
        else
            el.largest = std::min(el.largest, el.smallest + count_from(room));
        el.current = el.smallest;
        el.count_heaviest = el.current * el.heaviest;
        el.count_lightest = el.current * el.lightest;
        if (std::strcmp(el.symbol, "C") == 0) p.carbon = static_cast<int>(k);
    }
    return true;
}

// --- general enumeration ---

enum class SearchStep { Go, Stop, Cancel, Fail };

struct GeneralRun {
    const FormulaSearch& search;
    const SearchPlan& plan;
    const ElementRecord* table;
    int count;
    std::vector<FormulaCandidate>& list;
};

// Symbols of the fast elements in their index order.
constexpr const char* kFastSymbols[kFastCount] = {"C", "H", "N", "O", "P", "S"};

// Index of a C, H, N, O, P or S symbol, else -1.
int fast_index(const char* symbol) {
    for (int k = 0; k < kFastCount; ++k)
        if (std::strcmp(kFastSymbols[k], symbol) == 0) return k;
    return -1;
}

bool is_chnops(const char* symbol) { return fast_index(symbol) >= 0; }

// Twice the DBE of the current counts with h hydrogens.
long long twice_dbe(const std::vector<FormulaEnumElement>& elements, int h, int h_valence) {
    long long t = 2 + static_cast<long long>(h) * (h_valence - 2);
    for (const FormulaEnumElement& e : elements) t += static_cast<long long>(e.current) * (e.valence - 2);
    return t;
}

// The H counts to try for the current counts; false when the combination
// cannot reach the window.
bool hydrogen_range(const GeneralRun& run, const std::vector<FormulaEnumElement>& elements, int& h_lo, int& h_hi) {
    const SearchPlan& p = run.plan;
    double heavy = 0.0, light = 0.0;
    for (const FormulaEnumElement& e : elements) {
        heavy += e.count_heaviest;
        light += e.count_lightest;
    }
    heavy /= p.abs_z;
    light /= p.abs_z;
    if (!p.h_allowed) {
        h_lo = h_hi = 0;
        return !(p.low > heavy || p.high < light);
    }
    // Below the window with no hydrogen at all: start at none.
    const double short_of_low = p.low - heavy;
    h_lo = short_of_low < 0.0 ? 0 : count_from(short_of_low / p.h_heaviest);
    if (h_lo != 0) --h_lo;
    h_hi = count_from(std::fabs((p.high - light) / p.h_lightest)) + 1;
    if (h_lo > h_hi) std::swap(h_lo, h_hi);
    if (h_hi < p.h_min || h_lo > p.h_max) return false;
    h_lo = std::max(h_lo, p.h_min);
    h_hi = std::min(h_hi, p.h_max);
    // The DBE falls as hydrogens are added.
    const double dbe_lo = twice_dbe(elements, h_lo, p.h_valence) / 2.0;
    const double dbe_hi = twice_dbe(elements, h_hi, p.h_valence) / 2.0;
    return (dbe_lo >= std::numeric_limits<double>::min() && dbe_lo <= p.dbe_max) ||
           (dbe_hi >= p.dbe_min && dbe_hi <= std::numeric_limits<double>::max());
}

// The H/C ratio, DBE and electron parity tests of a formula.
bool formula_plausible(const GeneralRun& run, const std::vector<FormulaEnumElement>& elements, int h,
                       double& dbe) {
    const SearchPlan& p = run.plan;
    if (p.carbon >= 0) {
        const int c = elements[static_cast<std::size_t>(p.carbon)].current;
        if (c == 0) return false;
        const double ratio = static_cast<double>(h) / c;
        if (ratio < run.search.hc_min || ratio > run.search.hc_max) return false;
    }
    const long long twice = twice_dbe(elements, h, p.h_valence);
    dbe = twice / 2.0;
    if (dbe < p.dbe_min || dbe > p.dbe_max) return false;
    const bool integral = twice % 2 == 0;
    const bool odd_charge = p.z % 2 != 0;
    if (run.search.electron_mode == kElectronsEven) return integral != odd_charge;
    if (run.search.electron_mode == kElectronsOdd) return integral == odd_charge;
    return true;
}

// The formula of the current counts as a pattern record (no peaks yet).
bool formula_record(const GeneralRun& run, const std::vector<FormulaEnumElement>& elements, int h,
                    FormulaPattern& r) {
    try {
        for (const FormulaEnumElement& e : elements) {
            if (e.current == 0) continue;
            FormulaElement fe{};
            str_copy_n(fe.symbol, e.symbol, sizeof fe.symbol);
            fe.element = e.index;
            fe.count = e.current;
            r.elements.push_back(fe);
        }
        if (h > 0) {
            FormulaElement fe{};
            str_copy_n(fe.symbol, "H", sizeof fe.symbol);
            fe.element = run.plan.h_index;
            fe.count = h;
            r.elements.push_back(fe);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    r.ion_charge = run.plan.z;
    r.mass_decimals = 6;
    r.probability_decimals = 6;
    return true;
}

// The candidate text: the listed elements in list order, then H.
std::string general_text(const std::vector<FormulaEnumElement>& elements, int h, int z) {
    std::string plain;
    auto add = [&](const char* symbol, int n) {
        if (n == 0) return;
        plain += symbol;
        if (n != 1) plain += std::to_string(n);
    };
    for (const FormulaEnumElement& e : elements) add(e.symbol, e.current);
    add("H", h);
    return formula_charged_text(plain, z);
}

// The formula's peaks: one monoisotopic peak, or the pattern on the 0.1 u
// grid. False when the pattern cannot be computed.
bool formula_peaks(const GeneralRun& run, FormulaPattern& r, bool monoisotopic) {
    if (!monoisotopic) return isotope_pattern(&r, run.table, run.count, run.search.pattern_threshold, 0.1) == 0;
    double mass = 0.0;
    for (const FormulaElement& fe : r.elements) mass += fe.count * run.table[fe.element].mono_mass;
    try {
        r.peak_masses.assign(1, ion_mz(mass, run.plan.z));
        r.peak_intensities.assign(1, 1.0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The strongest peak of the pattern within [from, to] (the first of equal
// ones), 0 when there is none.
double strongest_in(const FormulaPattern& r, double from, double to) {
    double best = 0.0;
    for (std::size_t i = 0; i < r.peak_masses.size(); ++i)
        if (r.peak_masses[i] >= from && r.peak_masses[i] <= to && r.peak_intensities[i] > best)
            best = r.peak_intensities[i];
    return best;
}

// How the pattern's M+1 and M+2 peaks meet the measured intensities.
double isotope_score(const GeneralRun& run, const FormulaPattern& pattern) {
    const SearchPlan& p = run.plan;
    const double main = strongest_in(pattern, p.low, p.high);
    if (main == 0.0) return 0.0;
    double p1 = strongest_in(pattern, p.m1_low, p.m1_high);
    double p2 = strongest_in(pattern, p.m2_low, p.m2_high);
    if (p1 == 0.0 && p2 == 0.0) return 1.0;
    p1 /= main;
    p2 /= main;
    if (run.search.m2_intensity != 0.0) return p2 / run.search.m2_intensity;
    return p1 / run.search.m1_intensity;
}

// Nitrogen rule: for C H N O P S formulas the nominal m/z and the N count
// have the same parity exactly when the DBE is an integer.
bool nitrogen_rule(const std::vector<FormulaEnumElement>& elements, double mz, double dbe) {
    int n_count = 0;
    for (const FormulaEnumElement& e : elements) {
        if (e.current == 0) continue;
        if (!is_chnops(e.symbol)) return true;
        if (std::strcmp(e.symbol, "N") == 0) n_count = e.current;
    }
    const long long nominal = static_cast<long long>(mz + 0.5);
    const bool same = (n_count % 2) == (nominal % 2);
    const bool integral = dbe == std::floor(dbe);
    return integral == same;
}

// Counts of C, H, N, O, P and S of the current formula (for the rules).
void chnops_counts(const std::vector<FormulaEnumElement>& elements, int h, int counts[kFastCount]) {
    for (int k = 0; k < kFastCount; ++k) counts[k] = 0;
    for (const FormulaEnumElement& e : elements)
        if (const int k = fast_index(e.symbol); k >= 0) counts[k] += e.current;
    counts[kFastH] = h;
}

// The peaks of one formula that become candidates.
SearchStep formula_candidates(const GeneralRun& run, const std::vector<FormulaEnumElement>& elements, int h,
                              double dbe, const FormulaPattern& r) {
    const SearchPlan& p = run.plan;
    const FormulaSearch& s = run.search;
    FormulaPattern full;  // the whole pattern for the score of a monoisotopic search
    bool have_full = false;
    int counts[kFastCount];
    chnops_counts(elements, h, counts);
    for (std::size_t i = 0; i < r.peak_masses.size(); ++i) {
        const double mz = r.peak_masses[i];
        const double intensity = r.peak_intensities[i];
        if (intensity < s.pattern_threshold || mz < p.low || mz > p.high) continue;
        if (!nitrogen_rule(elements, mz, dbe)) continue;
        double rank = mz - s.mass;
        if (p.isotopes) {
            if (s.monoisotopic_only && !have_full) {
                full.elements = r.elements;
                full.ion_charge = r.ion_charge;
                if (!formula_peaks(run, full, false)) return SearchStep::Fail;
                have_full = true;
            }
            rank = isotope_score(run, s.monoisotopic_only ? full : r);
        }
        FormulaCandidate c{};
        str_copy_n(c.text, general_text(elements, h, p.z), sizeof c.text);
        c.mz = mz;
        c.intensity = intensity;
        c.dbe = dbe;
        c.mass_diff = mz - s.mass;
        c.rank = rank;
        formula_apply_rules(&c, p.rule_mask, counts);
        try {
            run.list.push_back(c);
        } catch (const std::bad_alloc&) {
            continue;  // a candidate that cannot be kept is skipped
        }
        if (s.stop_at_first) return SearchStep::Stop;
        if (s.monoisotopic_only) break;
    }
    return SearchStep::Go;
}

// Every H count of the current combination.
// Whether the single peak of a monoisotopic formula can be a candidate (no
// record is made for the others).
bool mono_peak_in_window(const GeneralRun& run, const std::vector<FormulaEnumElement>& elements, int h) {
    double mass = h * run.plan.h_mono;
    for (const FormulaEnumElement& e : elements) mass += e.current * e.mono_mass;
    const double mz = ion_mz(mass, run.plan.z);
    return mz >= run.plan.low && mz <= run.plan.high && 1.0 >= run.search.pattern_threshold;
}

SearchStep try_combination(const GeneralRun& run, const std::vector<FormulaEnumElement>& elements) {
    const bool mono = run.search.monoisotopic_only != 0;
    int h_lo = 0, h_hi = 0;
    if (!hydrogen_range(run, elements, h_lo, h_hi)) return SearchStep::Go;
    for (int h = h_lo; h <= h_hi; ++h) {
        double dbe = 0.0;
        if (!formula_plausible(run, elements, h, dbe)) continue;
        if (search_cancelled()) return SearchStep::Cancel;
        if (mono && !mono_peak_in_window(run, elements, h)) continue;
        FormulaPattern r;
        if (!formula_record(run, elements, h, r)) return SearchStep::Fail;
        if (r.elements.empty()) continue;
        if (!formula_peaks(run, r, mono)) return SearchStep::Fail;
        const SearchStep step = formula_candidates(run, elements, h, dbe, r);
        if (step != SearchStep::Go) return step;
    }
    return SearchStep::Go;
}

// Next combination of counts, the last element turning fastest; false after
// the last one.
bool odometer_step(std::vector<FormulaEnumElement>& elements, double limit) {
    for (std::size_t k = elements.size(); k-- > 0;) {
        FormulaEnumElement& e = elements[k];
        ++e.current;
        e.count_heaviest = e.current * e.heaviest;
        e.count_lightest = e.current * e.lightest;
        double light = 0.0;
        for (const FormulaEnumElement& o : elements) light += o.count_lightest;
        if (e.current <= e.largest && light <= limit) return true;
        e.current = e.smallest;
        e.count_heaviest = e.current * e.heaviest;
        e.count_lightest = e.current * e.lightest;
    }
    return false;
}

int general_enumeration(const GeneralRun& run) {
    std::vector<FormulaEnumElement> elements = run.plan.listed;
    // No combination fits when a smallest count is above its largest.
    for (const FormulaEnumElement& e : elements)
        if (e.smallest > e.largest) return 0;
    do {
        switch (try_combination(run, elements)) {
            case SearchStep::Go: break;
            case SearchStep::Stop: return 0;
            case SearchStep::Cancel: return 23;
            case SearchStep::Fail: return -1;
        }
    } while (odometer_step(elements, run.plan.limit));
    return 0;
}

// --- fast enumeration ---

// True when the fast C H N O P S enumeration answers the search.
bool fast_path(const FormulaSearch& s, const SearchPlan& p) {
    if (p.isotopes || s.electron_mode != kElectronsEven) return false;
    return std::all_of(p.listed.begin(), p.listed.end(),
                       [](const FormulaEnumElement& e) { return is_chnops(e.symbol); });
}

int fast_search(const FormulaSearch& s, const SearchPlan& p, std::vector<FormulaCandidate>& list) {
    FastEnumeration q;
    q.mass = s.mass;
    q.low = p.low;
    q.high = p.high;
    q.charge = p.z;
    for (const FormulaEnumElement& e : p.listed)
        if (const int k = fast_index(e.symbol); k >= 0) {
            q.min_counts[k] = e.smallest;
            q.max_counts[k] = e.largest;
        }
    if (p.h_allowed) {
        q.min_counts[kFastH] = p.h_min;
        q.max_counts[kFastH] = p.h_max;
    }
    q.dbe_min = s.dbe_min;
    q.dbe_max = s.dbe_max;
    q.rules = p.rule_mask;
    // The fast enumeration's own stop hands no candidate over: keep the
    // first of the full list instead.
    const std::size_t before = list.size();
    if (formula_fast_enumeration(q, &list) < 0) return -1;
    if (s.stop_at_first && list.size() > before + 1) list.resize(before + 1);
    return 0;
}

// The summary of the sorted candidates.
std::string candidate_summary(const std::vector<FormulaCandidate>& list, bool rules, int size) {
    std::string out;
    const std::size_t room = size > 5 ? static_cast<std::size_t>(size - 5) : 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (rules && list[i].flags != 0) continue;
        std::string piece = i > 0 ? " " : "";
        piece += list[i].text;
        if (out.size() + piece.size() > room) {
            out += " ...";
            break;
        }
        out += piece;
    }
    return out;
}

}  // namespace

int formulas_from_mass(const FormulaSearch& search, const ElementRecord* table, int count,
                       std::vector<FormulaCandidate>* list) {
    std::vector<FormulaCandidate> scratch;
    std::vector<FormulaCandidate>& out = list ? *list : scratch;
    const std::size_t before = out.size();
    try {
        SearchPlan plan;
        if (!plan_search(search, table, count, plan)) return -1;
        if (fast_path(search, plan)) return fast_search(search, plan, out);
        const int result = general_enumeration(GeneralRun{search, plan, table, count, out});
        if (result == 23) out.resize(before);
        return result;
    } catch (const std::bad_alloc&) {
        out.resize(before);
        return -1;
    }
}

void formula_candidates_sort(std::span<FormulaCandidate> list) {
    // Not-a-number ranks go last.
    auto key = [](const FormulaCandidate& c) {
        const double a = std::fabs(c.rank);
        return std::isnan(a) ? std::numeric_limits<double>::infinity() : a;
    };
    std::sort(list.begin(), list.end(),
              [&](const FormulaCandidate& a, const FormulaCandidate& b) { return key(a) < key(b); });
}

int ms_formulas_from_mass(double mass, double tolerance, double pattern_threshold, int charge, char* report_file,
                          const char* elements, std::span<const int> min_counts, std::span<const int> max_counts,
                          int electron_mode, double dbe_min, double dbe_max, double hc_min, double hc_max,
                          double m1_intensity, double m2_intensity, int monoisotopic_only, int rules,
                          const char* table_path, char* summary_buffer, int summary_size,
                          std::vector<FormulaCandidate>* list_out, int* count_out) {
    if (list_out) list_out->clear();
    if (count_out) *count_out = 0;
    if (summary_buffer && summary_size > 0) summary_buffer[0] = '\0';
    PeriodicTable table;
    if (periodic_table_read(&table, table_path, 0.0, periodic_table_use_builtin(table_path)) != 0) return 3;
    FormulaSearch s;
    s.mass = mass;
    s.tolerance = tolerance;
    s.pattern_threshold = pattern_threshold;
    s.charge = charge;
    s.elements = elements;
    s.min_counts = min_counts;
    s.max_counts = max_counts;
    s.electron_mode = electron_mode;
    s.dbe_min = dbe_min;
    s.dbe_max = dbe_max;
    s.hc_min = hc_min;
    s.hc_max = hc_max;
    s.m1_intensity = m1_intensity;
    s.m2_intensity = m2_intensity;
    s.monoisotopic_only = monoisotopic_only;
    s.rules = rules;
    std::vector<FormulaCandidate> list;
    const int result = formulas_from_mass(s, table.records, table.count, &list);
    periodic_table_free(&table);
    if (result == -1) return 11;
    if (result != 0) return result;
    formula_candidates_sort(list);
    int code = 0;
    if (report_file && report_file[0] &&
        formula_report_write(report_file, list.data(), static_cast<int>(list.size()), mass, tolerance, dbe_min,
                             dbe_max, hc_min, hc_max, charge, monoisotopic_only, electron_mode) != 0)
        code = 12;
    if (summary_buffer && summary_size > 0)
        str_copy_n(summary_buffer, candidate_summary(list, rules != 0, summary_size),
                   static_cast<std::size_t>(summary_size));
    if (count_out) *count_out = static_cast<int>(list.size());
    if (list_out) *list_out = std::move(list);
    return code;
}
