#include "chemistry/msFormulaFromPeak.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "chemistry/mol2sum.h"
#include "chemistry/msCommonFunctions.h"
#include "toolkit/WReport.h"
#include "toolkit/WUtils.h"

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
    return static_cast<int>(i / e.signature_ratio + 0.999);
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
        const int n = static_cast<int>(rest / lightest[k]);
        if (max_counts[k] == 0 || n < max_counts[k]) max_counts[k] = n;
        const int table_limit = average_composition(rest, symbols[k].c_str(), table, count);
        if (table_limit >= 0) max_counts[k] = std::min(max_counts[k], table_limit);
    }
    if (hc_ratio > 0.0 && c_at >= 0 && h_at >= 0)
        max_counts[h_at] = static_cast<int>(std::min(max_counts[c_at] * hc_ratio, static_cast<double>(max_counts[h_at])));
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
