/*
 * Parses sum formulas into element lists, writes such lists back as text, sums their masses and
 * searches for formulas that fit a mass. sum_formula_parse ends in formula_text, which orders the
 * elements and fills the record's text; formula_apply_adduct and formula_compare send their own
 * input through the same parser. mass_has_sum_formula takes element limits from
 * average_composition and runs formula_fast_enumeration until the first hit. Elements are held as
 * indexes into an element table, so calls that share a record must share the table. Parsed and
 * adduct counts are formed in 64 bits and checked against kCountLimit before they are narrowed.
 */
#include "chemistry/mol2sum.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>

#include "data/ms_records.h"

#include "toolkit/l_proc_lib.h"
#include "chemistry/msCommonFunctions.h"

namespace {


bool is_opener(char c) { return c == '(' || c == '[' || c == '{'; }
bool is_closer(char c) { return c == ')' || c == ']' || c == '}'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_condition(char c) { return c == '.' || c == '-' || c == '>' || c == '<' || c == '='; }

// Integer value of a count text as atoi reads it (">=3" is 0).
long long leading_int(const char* s) {
    long long v = 0;
    int digits = 0;
    while (is_digit(*s) && digits < 18) {
        v = v * 10 + (*s - '0');
        ++s;
        ++digits;
    }
    return v;
}

// Largest count or bracket product (they are formed in 64 bits and must fit
// an int32).
constexpr long long kCountLimit = 2147483647LL;

// The running product is cut off as soon as it passes the limit. It is at most 2147483647 before a
// step and a bracket multiplier has at most five digits, so the step cannot overflow 64 bits.
// kCountLimit + 1 stands for "too large".
long long stack_product(const std::vector<long long>& stack) {
    long long p = 1;
    for (long long m : stack) {
        p *= m;
        if (p > kCountLimit) return kCountLimit + 1;
    }
    return p;
}

// --- composition-limit table ------------------------------------------------------------

struct TellingRow {
    // The columns are C, H, O, N, S, P, as composition_column numbers them; this is not the order
    // of the counts in the enumeration.
    int row;
    int values[6];
};

constexpr TellingRow kTellingRows[] = {
    {1, {0, 0, 0, 0, 0, 0}},
    {2, {0, 2, 0, 0, 0, 0}},
    {12, {1, 4, 1, 1, 1, 1}},
    {17, {2, 4, 1, 1, 1, 1}},
    {32, {2, 5, 2, 2, 1, 1}},
    {100, {7, 14, 4, 4, 2, 1}},
    {200, {15, 28, 7, 6, 5, 2}},
    {500, {34, 68, 18, 12, 6, 4}},
    {1000, {63, 98, 31, 15, 6, 7}},
    {1999, {98, 192, 52, 21, 6, 7}},
};

// Rows between telling rows: linear interpolation, rounded up.
constexpr std::array<std::array<int, 6>, kCompositionRows> make_composition_table() {
    std::array<std::array<int, 6>, kCompositionRows> t{};
    for (std::size_t k = 0; k + 1 < std::size(kTellingRows); ++k) {
        const TellingRow& a = kTellingRows[k];
        const TellingRow& b = kTellingRows[k + 1];
        const int span = b.row - a.row;
        for (int r = a.row; r <= b.row; ++r)
            for (int c = 0; c < 6; ++c) {
                // The added span - 1 turns the integer division into a round-up. For H between
                // rows 2 and 12, d is 2 and span 10, so row 3 gets 2 + (2 + 9) / 10 = 3. Both ends
                // come out exact, so a row that two sections share gets the same value twice. This
                // relies on columns that do not fall from one telling row to the next.
                const int d = b.values[c] - a.values[c];
                t[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
                    a.values[c] + (d * (r - a.row) + span - 1) / span;
            }
    }
    return t;
}

constexpr auto kComposition = make_composition_table();

// Accepts a one-letter symbol that ends in a null or a blank, so "C H O" reads as C, while "Cl"
// gives -1 and is left to the element table.
int composition_column(const char* symbol) {
    if (!symbol || !symbol[0]) return -1;
    if (symbol[1] != '\0' && symbol[1] != ' ') return -1;
    switch (symbol[0]) {
        case 'C': return 0;
        case 'H': return 1;
        case 'O': return 2;
        case 'N': return 3;
        case 'S': return 4;
        case 'P': return 5;
        default: return -1;
    }
}

// --- element-ratio rules ------------------------------------------------------------------

struct RatioRule {
    // table[n - 1] is the largest count of second that passes with n atoms of first; length is the
    // size of that table and has to match it.
    int bit;
    int first;   // FastElement index
    int second;
    const char* first_symbol;
    const char* second_symbol;
    int length;
    const int* table;
};

constexpr int kCN[50] = {6, 10, 7, 8, 8, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
                         7, 7, 7, 7, 8, 7, 8, 8, 8, 8, 10, 9, 11, 10, 12, 10, 12, 12, 12, 13, 13, 14, 15, 14, 15};
constexpr int kCH[50] = {19, 20, 16, 20, 16, 22, 19, 22, 22, 24, 24, 28, 27, 29, 30, 32, 31,
                         34, 33, 36, 36, 38, 38, 42, 42, 45, 47, 50, 50, 56, 55, 62, 62, 68,
                         68, 75, 74, 78, 78, 82, 82, 86, 85, 91, 88, 93, 90, 100, 96, 101};
constexpr int kCO[50] = {11, 9, 9, 9, 8, 12, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                         26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50};
constexpr int kCP[50] = {3, 3, 4, 3, 4, 6, 3, 4, 3, 4, 3, 4, 3, 3, 3, 4, 3, 6, 3, 5, 3, 3, 3, 4, 3,
                         3, 3, 4, 3, 5, 3, 4, 3, 4, 3, 6, 5, 4, 8, 5, 4, 6, 4, 4, 4, 4, 5, 6, 8, 5};
constexpr int kCS[50] = {4, 5, 4, 4, 4, 5, 4, 4, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                         3, 3, 3, 3, 4, 3, 4, 4, 4, 4, 6, 4, 5, 4, 6, 4, 6, 4, 6, 6, 5, 4, 6, 6, 5};
constexpr int kON[20] = {7, 7, 7, 7, 6, 7, 7, 9, 10, 13, 14, 16, 17, 17, 18, 18, 18, 20, 23, 20};
constexpr int kOP[20] = {3, 3, 2, 2, 2, 3, 2, 4, 3, 4, 4, 4, 4, 4, 5, 4, 6, 6, 5, 10};
constexpr int kOS[20] = {3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 6, 4, 6, 5, 8, 5, 6, 6, 6};

constexpr RatioRule kRules[] = {
    {kRuleCN, kFastC, kFastN, "C", "N", 50, kCN}, {kRuleCH, kFastC, kFastH, "C", "H", 50, kCH},
    {kRuleCO, kFastC, kFastO, "C", "O", 50, kCO}, {kRuleCP, kFastC, kFastP, "C", "P", 50, kCP},
    {kRuleCS, kFastC, kFastS, "C", "S", 50, kCS}, {kRuleON, kFastO, kFastN, "O", "N", 20, kON},
    {kRuleOP, kFastO, kFastP, "O", "P", 20, kOP}, {kRuleOS, kFastO, kFastS, "O", "S", 20, kOS},
};

void append_count(std::string& s, const char* symbol, int n) {
    if (n == 0) return;
    s += symbol;
    if (n != 1) s += std::to_string(n);
}

std::string charged_text(const std::string& plain, int z) {
    if (z == 0) return plain;
    char buf[96];
    if (z == 1)
        std::snprintf(buf, sizeof buf, "[%s]+", plain.c_str());
    else if (z == -1)
        std::snprintf(buf, sizeof buf, "[%s]-", plain.c_str());
    else if (z > 1)
        std::snprintf(buf, sizeof buf, "[%s]%d+", plain.c_str(), z);
    else
        std::snprintf(buf, sizeof buf, "[%s]%d-", plain.c_str(), -z);
    return buf;
}

}  // namespace

void molecule_free(FormulaPattern* record) {
    if (!record) return;
    *record = FormulaPattern{};
}

// Characters and brackets are checked first, and a failure there leaves record untouched (25
// empty, 26 bad character, 27 brackets, 28 no element at the start). After that record is reset,
// so a later failure leaves it empty; text must therefore not point into record. Later codes add
// 26 for a count beyond int32, 28 for an unknown element, 6 for a text that does not fit and -1
// for lack of memory.
int sum_formula_parse(FormulaPattern* record, const ElementRecord* table, int count, int allow_conditions,
                      int compact, const char* text) {
    if (!record) return -1;
    if (!text || !text[0]) return 25;
    const std::size_t n = std::strlen(text);
    int opened = 0, closed = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (is_opener(c))
            ++opened;
        else if (is_closer(c))
            ++closed;
        else if (!(is_blank(c) || is_digit(c) || is_upper(c) || is_lower(c) || (allow_conditions && is_condition(c))))
            return 26;
    }
    if (opened != closed) return 27;
    {
        std::size_t i = 0;
        while (i < n && (is_blank(text[i]) || is_opener(text[i]))) ++i;
        if (i >= n || !is_upper(text[i])) return 28;
    }

    molecule_free(record);
    std::vector<FormulaElement> elements;
    try {
        // stack holds the multipliers of the open brackets and factor their product. In
        // "((CH2)2O)3" the inner part has factor 3 * 2 = 6, giving 6 C and 12 H, and O gets 3.
        std::vector<long long> stack{1};
        long long factor = 1;
        std::size_t i = 0;
        while (i < n) {
            const char c = text[i];
            if (is_blank(c)) {
                ++i;
            } else if (is_opener(c)) {
                // The multiplier stands behind the closing bracket, so it is looked up ahead,
                // before the contents are counted. Without digits it is 1.
                int depth = 0;
                std::size_t j = i;
                bool matched = false;
                for (; j < n; ++j) {
                    if (is_opener(text[j])) ++depth;
                    if (is_closer(text[j]) && --depth == 0) {
                        matched = true;
                        break;
                    }
                }
                if (!matched) return 27;
                long long mult = 0;
                int digits = 0;
                for (std::size_t k = j + 1; k < n && digits < 5 && is_digit(text[k]); ++k, ++digits)
                    mult = mult * 10 + (text[k] - '0');
                stack.push_back(digits ? mult : 1);
                factor = stack_product(stack);
                if (factor > kCountLimit) return 26;
                ++i;
            } else if (is_closer(c)) {
                // Equal numbers of brackets do not prove their order: "C)(H" passes the first
                // check and ends here.
                if (stack.size() <= 1) return 27;
                stack.pop_back();
                factor = stack_product(stack);
                ++i;
                while (i < n && (is_blank(text[i]) || is_digit(text[i]) || text[i] == '-')) ++i;
            } else if (is_upper(c)) {
                FormulaElement e{};
                std::size_t len = 0;
                e.symbol[len++] = c;
                ++i;
                while (i < n && is_lower(text[i])) {
                    if (len >= 31) return 28;
                    e.symbol[len++] = text[i++];
                }
                std::size_t cl = 0;
                // At most five characters are taken; a sixth digit, as in "C123456", falls to the
                // last branch and gives 26.
                while (i < n && cl < 5 && (is_digit(text[i]) || (allow_conditions && is_condition(text[i]))))
                    e.count_text[cl++] = text[i++];
                long long v = factor;
                // A condition such as ">=3" starts with no digit, so its count is 0 and count_text
                // carries the meaning; "2..5" counts as 2.
                if (cl > 0) v = factor * leading_int(e.count_text);
                if (v > kCountLimit) return 26;
                e.count = static_cast<std::int32_t>(v);
                elements.push_back(e);
            } else {
                return 26;  // a count, letter or condition that follows nothing
            }
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }

    for (auto& e : elements) {
        e.element = element_index(table, count, e.symbol);
        if (e.element < 0) return 28;
    }
    // Repeats are added to the first occurrence and set to 0: "CH3CH2OH" ends with C 2, H 6, O 1.
    // The test on 0 skips repeats merged already.
    for (std::size_t a = 0; a < elements.size(); ++a)
        for (std::size_t b = a + 1; b < elements.size(); ++b)
            if (elements[b].element == elements[a].element && elements[b].count != 0) {
                const long long sum = static_cast<long long>(elements[a].count) + elements[b].count;
                if (sum > kCountLimit) return 26;
                elements[a].count = static_cast<std::int32_t>(sum);
                elements[b].count = 0;
            }
    // Compacting removes the merged repeats, and also elements whose count is 0 because of a
    // condition like ">=3"; a pattern with such conditions has to be parsed without it to serve
    // formula_compare.
    if (compact)
        elements.erase(std::remove_if(elements.begin(), elements.end(),
                                      [](const FormulaElement& e) { return e.count < 1; }),
                       elements.end());
    record->elements = std::move(elements);
    const int code = formula_text(record);
    if (code != 0) molecule_free(record);
    return code;
}

// A positive charge takes electrons off and a negative one adds them, so the sign of z counts in
// the mass but not in the division. With z 0 the mass comes back as it is.
double ion_mz(double mass, int z) {
    if (z == 0) return mass;
    return (mass - z * kElectronMass) / std::abs(z);
}

std::string formula_charged_text(const std::string& plain, int z) { return charged_text(plain, z); }

// Reorders the record's elements in place: C, H, O, N, S move to the front in that order by
// swapping, which can change the order among the rest. Counts below 1 are left out. A null record
// gives 0; a text that does not fit is emptied and gives 6.
int formula_text(FormulaPattern* record) {
    if (!record) return 0;
    auto& el = record->elements;
    std::size_t front = 0;
    for (const char* sym : {"C", "H", "O", "N", "S"}) {
        for (std::size_t i = front; i < el.size(); ++i)
            if (std::strcmp(el[i].symbol, sym) == 0) {
                std::swap(el[i], el[front]);
                ++front;
                break;
            }
    }
    std::string s;
    if (record->charge != 0) s += '[';
    for (const auto& e : el) {
        if (e.count < 1) continue;
        s += e.symbol;
        if (e.count > 1) s += std::to_string(e.count);
    }
    const int z = record->charge;
    if (z == -1)
        s += "]-";
    else if (z == 1)
        s += "]+";
    else if (z != 0) {
        s += ']';
        s += std::to_string(std::abs(z));
        s += z < 1 ? '-' : '+';
    }
    if (s.size() >= sizeof record->text) {
        record->text[0] = '\0';
        return 6;
    }
    str_copy_n(record->text, s, sizeof record->text);
    return 0;
}

// table must be the one the record was parsed with, as element is an index into it. The charge
// plays no part here; ion_mz accounts for the electrons. A null record or table gives a mass of
// 0.0, and the return value is 0 even then.
int formula_pattern_mono_mass(const FormulaPattern* record, const ElementRecord* table, double* mass_out) {
    double m = 0.0;
    if (record && table)
        for (const auto& e : record->elements)
            if (e.element >= 0) m += e.count * table[e.element].mono_mass;
    if (mass_out) *mass_out = m;
    return 0;
}

int formula_pattern_avg_mass(const FormulaPattern* record, const ElementRecord* table, double* mass_out) {
    double m = 0.0;
    if (record && table)
        for (const auto& e : record->elements)
            if (e.element >= 0) m += e.count * table[e.element].average_mass;
    if (mass_out) *mass_out = m;
    return 0;
}

// --- rules and fast enumeration ---------------------------------------------------------------

int formula_rule_mask(const char* elements) {
    if (!elements) return 0;
    // The added blank lets the last symbol match too. Searching for "C " with its blank keeps "Cl"
    // from counting as C.
    const std::string t = std::string(elements) + ' ';
    auto has = [&](const char* s) { return t.find(s) != std::string::npos; };
    int mask = 0;
    if (has("C ")) {
        if (has("N ")) mask |= kRuleCN;
        if (has("H ")) mask |= kRuleCH;
        if (has("O ")) mask |= kRuleCO;
        if (has("P ")) mask |= kRuleCP;
        if (has("S ")) mask |= kRuleCS;
    }
    if (has("O ")) {
        if (has("N ")) mask |= kRuleON;
        if (has("P ")) mask |= kRuleOP;
        if (has("S ")) mask |= kRuleOS;
    }
    return mask;
}

// flags counts the broken rules and flag_text names them, as in "C/N C/H"; the candidate is
// marked, not refused. One C with 7 N exceeds the table's 6 and is flagged. With more atoms of the
// first element than the table is long, the rule does not apply.
void formula_apply_rules(FormulaCandidate* candidate, int rules, const int counts[kFastCount]) {
    if (!candidate) return;
    candidate->flags = 0;
    std::string text;
    for (const RatioRule& r : kRules) {
        if (!(rules & r.bit)) continue;
        const int nfirst = counts[r.first];
        const int nsecond = counts[r.second];
        if (nfirst >= 1 && nfirst <= r.length && nsecond != 0 && nsecond > r.table[nfirst - 1]) {
            ++candidate->flags;
            text += r.first_symbol;
            text += '/';
            text += r.second_symbol;
            text += ' ';
        }
    }
    if (!text.empty()) text.pop_back();
    str_copy_n(candidate->flag_text, text, sizeof candidate->flag_text);
}

int formula_fast_enumeration(const FastEnumeration& q, std::vector<FormulaCandidate>* list) {
    double m[kFastCount] = {12.0, 1.007825032, 14.003074005, 15.994914622, 30.973761512, 31.97207069};
    const int z = q.charge;
    // Dividing the masses by the charge turns the sums below into m/z values, which compare with
    // low and high directly.
    if (z != 0)
        for (double& v : m) v /= std::abs(z);
    double low = q.low, high = q.high;
    if (low > high) std::swap(low, high);
    double dmin = q.dbe_min, dmax = q.dbe_max;
    if (dmin > dmax) std::swap(dmin, dmax);
    // dbe is computed from the ion's atoms, so the bounds move by half the charge. Protonated
    // ethanol, C2H7O, has dbe -0.5, which just meets a minimum of 0 shifted by charge 1.
    dmin -= 0.5 * z;
    dmax -= 0.5 * z;
    const bool odd_charge = (z % 2) != 0;
    int found = 0;
    const int* lo = q.min_counts;
    const int* hi = q.max_counts;

    for (int P = lo[kFastP]; P <= hi[kFastP]; ++P) {
        // The electron correction goes in once, with the outermost sum. More atoms mean more mass,
        // so a sum above high ends its loop and the deeper loops need not be entered.
        const double pP = P * m[kFastP] + ion_mz(0.0, z);
        if (pP > high) break;
        for (int S = lo[kFastS]; S <= hi[kFastS]; ++S) {
            const double pS = pP + S * m[kFastS];
            if (pS > high) break;
            for (int N = lo[kFastN]; N <= hi[kFastN]; ++N) {
                const double pN = pS + N * m[kFastN];
                if (pN > high) break;
                for (int O = lo[kFastO]; O <= hi[kFastO]; ++O) {
                    const double pO = pN + O * m[kFastO];
                    if (pO > high) break;
                    for (int C = lo[kFastC]; C <= hi[kFastC]; ++C) {
                        const double pC = pO + C * m[kFastC];
                        if (pC > high) break;
                        // Hydrogen is limited to four per carbon, so without carbon no hydrogen is
                        // tried.
                        const int cap = std::min(4 * C, hi[kFastH]);
                        // Truncation starts the loop at or just below the window, and the tests
                        // inside settle the edges. For C6O6 at 167.9695 and a neutral window of
                        // 180.06 to 180.07, first is 11 and last 13: 11 H is too light, 12 gives
                        // 180.0634, 13 is too heavy.
                        int first = truncate_i32((low - pC) / m[kFastH]);
                        if (first < lo[kFastH]) first = lo[kFastH];
                        if (first > cap) continue;
                        int last = std::abs(truncate_i32((high - pC) / m[kFastH] + 1.0));
                        if (last > cap) last = cap;
                        for (int H = first; H <= last; ++H) {
                            const double total = pC + H * m[kFastH];
                            if (total > high) break;
                            if (total < low) continue;
                            const int twice = 2 * C + N + P - H;
                            const double dbe = twice / 2.0 + 1.0;
                            // dbe falls as H grows: below the minimum no further H can fit, above
                            // the maximum a larger one still may.
                            if (dbe < dmin) break;
                            if (dbe > dmax) continue;
                            const bool integral = (twice % 2) == 0;
                            // An even charge needs a whole dbe and an odd charge a half one:
                            // C6H12O6 gives twice = 0 and passes as neutral, C2H7O gives -3 and
                            // passes with charge 1.
                            if (odd_charge == integral) continue;
                            if (q.stop_at_first) return 1;
                            FormulaCandidate cand{};
                            std::string plain;
                            append_count(plain, "C", C);
                            append_count(plain, "H", H);
                            append_count(plain, "O", O);
                            append_count(plain, "N", N);
                            append_count(plain, "S", S);
                            append_count(plain, "P", P);
                            str_copy_n(cand.text, charged_text(plain, z), sizeof cand.text);
                            cand.mz = total;
                            cand.intensity = 1.0;
                            cand.dbe = dbe;
                            cand.mass_diff = q.mass - total;
                            cand.rank = total - q.mass;
                            const int counts[kFastCount] = {C, H, N, O, P, S};
                            formula_apply_rules(&cand, q.rules, counts);
                            if (list) {
                                try {
                                    list->push_back(cand);
                                } catch (const std::bad_alloc&) {
                                    return -1;
                                }
                            }
                            ++found;
                        }
                    }
                }
            }
        }
    }
    return found;
}

// --- element count limits -----------------------------------------------------------------------

int composition_limit(int row, int column) {
    if (row < 0 || row >= kCompositionRows || column < 0 || column >= 6) return -1;
    return kComposition[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

// The row is the whole part of the mass plus 1, so 16.04 reads row 17 and gives 2 for C and 4 for
// H. Masses beyond the table and other elements fall back to the mass divided by the element's
// lightest_mass. Negative or NaN masses and unknown symbols give -1.
int average_composition(double mass, const char* symbol, const ElementRecord* table, int count) {
    if (!symbol || !(mass >= 0.0)) return -1;
    const int column = composition_column(symbol);
    if (column >= 0 && mass < kCompositionRows - 1) {
        const int row = static_cast<int>(mass) + 1;
        if (row >= 0 && row < kCompositionRows) return composition_limit(row, column);
    }
    if (!table) table = periodic_table_builtin(&count);
    // The symbol may end at a blank (element lists).
    char sym[32] = {};
    for (std::size_t i = 0; i < sizeof sym - 1 && symbol[i] && symbol[i] != ' '; ++i) sym[i] = symbol[i];
    const int idx = element_index(table, count, sym);
    if (idx < 0) return -1;
    const double lightest = table[idx].lightest_mass;
    if (lightest == 0.0) return -1;
    return truncate_i32(mass / lightest);
}

int mass_has_sum_formula(double mass, double tolerance, int charge) {
    if (!(mass >= 0.0) || !std::isfinite(mass) || !std::isfinite(tolerance)) return 0;
    const double M = charge != 0 ? (mass + tolerance) * std::abs(charge) : mass + tolerance;
    static constexpr const char* kSymbols[kFastCount] = {"C", "H", "N", "O", "P", "S"};
    static constexpr double kMasses[kFastCount] = {12.0, 1.007825032, 14.003074005,
                                                   15.994914622, 30.973761512, 31.97207069};
    FastEnumeration q;
    q.mass = mass;
    q.low = mass - tolerance;
    q.high = mass + tolerance;
    q.charge = charge;
    for (int k = 0; k < kFastCount; ++k) {
        const int table_max = average_composition(M, kSymbols[k]);
        const double by_mass = M / kMasses[k];
        // The comparison comes before the cast because a double beyond the range of int has no
        // defined conversion.
        int n = by_mass < 2.0e9 ? static_cast<int>(by_mass) : 2000000000;
        // The smaller bound wins. For 16.03 with tolerance 0.01, C gets 1 (table 2, by mass 1) and
        // H gets 4 (table 4, by mass 15), which is enough to find CH4 at 16.0313.
        if (table_max >= 0 && table_max <= n) n = table_max;
        q.max_counts[k] = n;
    }
    q.dbe_min = 0.0;
    q.dbe_max = 2000.0;
    q.stop_at_first = 1;
    return formula_fast_enumeration(q, nullptr) == 1 ? 1 : 0;
}

// --- adducts and search conditions ---------------------------------------------------------

int formula_apply_adduct(const MsAdduct& adduct, const ElementRecord* table, int count, FormulaPattern* record) {
    if (!record || !table || adduct.nMolecule < 1) return -1;
    FormulaPattern ion;
    if (sum_formula_parse(&ion, table, count, 0, 1, adduct.ion) != 0) return -1;
    // The ion is built on a copy: a failed adduct leaves the molecule as it was.
    std::vector<FormulaElement> elements;
    try {
        elements = record->elements;
        for (FormulaElement& e : elements) {
            const long long n = static_cast<long long>(e.count) * adduct.nMolecule;
            if (n > kCountLimit) return -1;
            e.count = static_cast<std::int32_t>(n);
        }
        for (const FormulaElement& a : ion.elements) {
            auto it = std::find_if(elements.begin(), elements.end(),
                                   [&](const FormulaElement& e) { return e.element == a.element; });
            if (it == elements.end()) {
                // An element the molecule lacks cannot be taken away from it.
                if (adduct.sign == '-') return -1;
                elements.push_back(a);
                continue;
            }
            // A count may drop to 0 and stays in the list; formula_text leaves it out. Removing
            // one H from neutral C2H6O with charge -1 gives "[C2H5O]-".
            const long long n = static_cast<long long>(it->count) + (adduct.sign == '+' ? a.count : -a.count);
            if (n < 0 || n > kCountLimit) return -1;
            it->count = static_cast<std::int32_t>(n);
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The text is built first, since that can still fail; the record is changed after it, where
    // nothing returns early.
    FormulaPattern ionised;
    ionised.elements = std::move(elements);
    ionised.charge = record->charge + adduct.charge;
    if (formula_text(&ionised) != 0) return -1;
    record->elements = std::move(ionised.elements);
    record->charge = ionised.charge;
    record->ion_charge += adduct.charge;
    std::memcpy(record->text, ionised.text, sizeof record->text);
    return 0;
}

namespace {

// The integer after a marker in a count text (0 when nothing scans).
long long int_after(const char* text, const char* marker) {
    const char* p = std::strstr(text, marker);
    return p ? leading_int(p + std::strlen(marker)) : 0;
}

// from_chars takes no leading '+', hence the step past it. Text without a number gives the
// smallest positive normal double, so "..5" accepts 1 to 5 but not 0.
double real_of(std::string_view text) {
    double v = 0.0;
    const char* b = text.data();
    const char* e = b + text.size();
    if (b < e && *b == '+') ++b;
    const auto r = std::from_chars(b, e, v);
    return r.ec == std::errc() ? v : std::numeric_limits<double>::min();
}

// Whether count n meets a condition's count text.
bool count_meets(long long n, const FormulaElement& c) {
    // ">=" and "<=" are tested before '>' and '<', which would match them as well and then read 0
    // at the '='. "2..5" takes in both ends, and "5..2" is turned round. Without a text the count
    // itself must agree.
    const char* t = c.count_text;
    if (!t[0]) return n == c.count;
    if (std::strstr(t, ">=")) return n >= int_after(t, ">=");
    if (std::strchr(t, '>')) return n > int_after(t, ">");
    if (std::strstr(t, "<=")) return n <= int_after(t, "<=");
    if (std::strchr(t, '<')) return n < int_after(t, "<");
    if (const char* dots = std::strstr(t, "..")) {
        double low = real_of(std::string_view(t, static_cast<std::size_t>(dots - t)));
        double high = real_of(std::string_view(dots + 2));
        if (high < low) std::swap(low, high);
        return low <= static_cast<double>(n) && static_cast<double>(n) <= high;
    }
    return n == leading_int(t);
}

}  // namespace

// condition must come from the same table, as elements are compared by index. Gives 1 for a match,
// 0 for a mismatch or a formula that does not parse, and -1 for lack of memory. The condition
// "C2..5H>3" accepts C3H8; C3H8O needs allow_other_elements.
int formula_compare(const FormulaPattern* condition, const char* formula_text, const ElementRecord* table, int count,
                    int allow_other_elements) {
    if (!condition || !formula_text) return 0;
    FormulaPattern f;
    const int code = sum_formula_parse(&f, table, count, 1, 1, formula_text);
    if (code == -1) return -1;
    if (code != 0) return 0;
    // The condition's elements with a symbol (merged repeats keep count 0).
    std::size_t wanted = 0;
    for (const FormulaElement& c : condition->elements)
        if (c.count != 0 || c.count_text[0]) ++wanted;
    if (wanted > f.elements.size()) return 0;
    if (!allow_other_elements && wanted != f.elements.size()) return 0;
    for (const FormulaElement& c : condition->elements) {
        if (c.count == 0 && !c.count_text[0]) continue;
        auto it = std::find_if(f.elements.begin(), f.elements.end(),
                               [&](const FormulaElement& e) { return e.element == c.element; });
        if (it == f.elements.end() || !count_meets(it->count, c)) return 0;
    }
    return 1;
}
