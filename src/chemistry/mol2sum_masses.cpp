// Sum formula, masses and ion masses of the molecule of a molfile through
// the MS tools, with the periodic table the user configured.
#include <atomic>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "chemistry/mol2sum.h"
#include "chemistry/msCommonFunctions.h"
#include "chemistry/msInterface.h"
#include "toolkit/l_proc_lib.h"

namespace {

// Mass of the hydrogen atom the ion masses add or take away.
constexpr double kHydrogenMass = 1.007825032;

// An empty span means the caller wants no formula, so nothing is written; otherwise the span's
// size bounds the copy.
void copy_formula(std::span<char> out, const char* text) {
    if (!out.empty()) str_copy_n(out.data(), text, out.size());
}

void set(double* out, double value) {
    if (out) *out = value;
}

// Null selects the built-in computation. Atomic, so a swap may overlap with calls on other
// threads.
std::atomic<MolSumFormulaRun> g_mol_sum_formula_run{nullptr};

}  // namespace

MolSumFormulaRun mol_sum_formula_set_run(MolSumFormulaRun run) { return g_mol_sum_formula_run.exchange(run); }

int mol_sum_formula(const char* molfile, int record, std::span<char> formula_out, double* average_out,
                    double* mono_out, int* charge_out) {
    // Loaded once, so the pointer tested is the one called even if a swap comes in between. The
    // hook runs before any output is cleared or argument checked, so it has to do both itself.
    if (const MolSumFormulaRun hook = g_mol_sum_formula_run.load())
        return hook(molfile, record, formula_out, average_out, mono_out, charge_out);
    // Cleared ahead of the checks so that each error return below leaves an empty formula, not
    // stale text.
    copy_formula(formula_out, "");
    if (molfile == nullptr || !*molfile) return 4;
    std::array<char, 1024> table_path{};
    periodic_table_path(table_path.data(), table_path.size());
    std::array<char, 64> formula{};
    const int code = ms_formula_info(molfile, record, formula.data(), average_out, mono_out, nullptr, nullptr,
                                     nullptr, charge_out, table_path.data());
    if (code == 0) copy_formula(formula_out, formula.data());
    return code;
}

// Calls ms_formula_info directly, so a run set with mol_sum_formula_set_run has no effect here.
int mol_ion_masses(const char* molfile, int record, std::span<char> formula_out, double* neutral_out,
                   double* plus_out, double* minus_out) {
    copy_formula(formula_out, "");
    if (molfile == nullptr || !*molfile) return -1;
    std::array<char, 1024> table_path{};
    periodic_table_path(table_path.data(), table_path.size());
    std::array<char, 64> formula{};
    double m = 0.0;
    std::vector<std::string> names;
    std::vector<int> counts;
    int charge = 0;
    if (ms_formula_info(molfile, record, formula.data(), nullptr, &m, &names, &counts, nullptr, &charge,
                        table_path.data()) != 0)
        return -1;
    // Outputs are written only from here on: after a -1 return the three masses still hold the
    // caller's values, while formula_out is empty.
    copy_formula(formula_out, formula.data());
    set(neutral_out, -1.0);
    set(plus_out, -1.0);
    set(minus_out, -1.0);
    if (charge > 0) {
        set(plus_out, m);
    } else if (charge < 0) {
        set(minus_out, m);
    } else {
        set(neutral_out, m);
        set(plus_out, m + kHydrogenMass - kElectronMass);
        // Only a molecule with a hydrogen atom gives up a proton.
        bool has_h = false;
        // names and counts run in parallel; the shorter one bounds the loop, and an H entry with
        // count 0 does not qualify.
        for (std::size_t i = 0; i < names.size() && i < counts.size(); ++i)
            if (names[i] == "H" && counts[i] >= 1) has_h = true;
        // With m = 100.0, plus_out is 101.007276 and minus_out 98.992724.
        if (has_h) set(minus_out, m - kHydrogenMass + kElectronMass);
    }
    return 0;
}
